// What the database object, its transactions and the lock manager ask of a
// table object: the shared per-table object of each engine implements
// IVLRTableData, and the transactional ones (disk and memory tables)
// IVLRAdvancedTableData; tests use stand-ins.
#pragma once

#include <cstdint>

#include "dbengine/foundation/vlr_table_info.h"
#include "platform/rtl/types.h"

namespace vlr {

class TVLRDatabaseData;
class TVLRTableLockManager;

class IVLRTableData {
 public:
  virtual ~IVLRTableData() = default;

  // The database object the table lives in (not owned).
  virtual TVLRDatabaseData* DatabaseData() const = 0;
  virtual const WideString& TableName() const = 0;
  // The name CRC of the upper-cased table name; tables are found by it.
  virtual uint32_t TableNameCRC() const = 0;
  virtual WideString Comment() const = 0;
  virtual TVLRTableState TableState() const = 0;
  virtual TDateTime CreationDate() const = 0;
  // Set before the database object frees the table under its own write
  // lock: the table's destruction then takes no lock of the database object.
  virtual void SetDoNotLockDatabaseData(bool value) = 0;
  // Whether the database may free the object once nobody holds it: no
  // cursor has the table open and no transaction has it. Objects that live
  // as long as their table (memory and temporary tables) never are.
  virtual bool IsUnused() { return false; }
};

// A table whose changes take part in transactions. IVLRTableData is a
// virtual base, so that a table object deriving from TVLRTableData and
// implementing this interface has one IVLRTableData.
class IVLRAdvancedTableData : public virtual IVLRTableData {
 public:
  // The session that writes to the table inside its transaction, -1 none.
  virtual int32_t TransactionSessionID() const = 0;
  // The table is opened exclusively: commits need no lock.
  virtual bool Exclusive() const = 0;
  virtual TVLRTableLockManager& LockManager() = 0;
  // One attempt, without waiting, at the lock a commit needs.
  virtual bool TryToLockRWForCommit(int32_t session_id) = 0;
  // The locks the table's commit takes that a thread handing out its pages
  // may hold: a transaction's commit takes them for every table, in one
  // order, before its change of the file begins, and gives them back after
  // (the change's lock comes after them for everyone). HoldForCommit
  // answers whether it holds anything (and the object lives until
  // ReleaseCommitHold); nothing here.
  virtual bool HoldForCommit() { return false; }
  virtual void ReleaseCommitHold() {}
  // Writes the session's changes out and ends its part of the transaction.
  virtual void Commit(int32_t session_id) = 0;
  // Drops the session's changes and ends its part of the transaction.
  virtual void Rollback(int32_t session_id) = 0;
  // Releases every table and record lock of the session.
  virtual void RemoveAllSessionLocks(int32_t session_id) = 0;
};

}  // namespace vlr
