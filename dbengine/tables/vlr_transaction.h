// TVLRTransaction: a session's explicit transaction over the transactional
// tables it touches. There is no journal: until the commit a table's changes
// wait in its table cache, and the commit writes them out table by table.
//
// States: open --Commit | Rollback--> finished. A commit that fails has
// rolled back what it had not written and is finished too.
//
// Ownership: the session owns the transaction; the transaction lists its
// tables (each once, in the order they joined) without owning them.
// Used by its session's thread only; the tables protect themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vlr {

class TVLRBaseSession;
class TVLRDatabaseData;
class IVLRTableData;
class IVLRAdvancedTableData;

class TVLRTransaction {
 public:
  TVLRTransaction(TVLRBaseSession& session, TVLRDatabaseData& database_data);
  // Rolls back when not finished; a failure there is logged.
  ~TVLRTransaction();
  TVLRTransaction(const TVLRTransaction&) = delete;
  TVLRTransaction& operator=(const TVLRTransaction&) = delete;

  // 11908 for null. False for a table that is not transactional or is
  // already listed; else the table joins and the answer is true.
  bool AddTableData(IVLRTableData* table_data);
  // Takes the commit lock of every table written in the transaction within
  // the first such table's wait budget (else rolls everything back and
  // raises 10826), then commits the tables in order. When table k fails,
  // tables k and after are rolled back, the ones written before keep their
  // changes and are named in the log, and k's error is raised again.
  // A failed final flush is ignored.
  void Commit(bool flush_file_buffers);
  void Rollback();

  TVLRBaseSession& Session() const { return FSession; }
  bool IsFinished() const { return FIsFinished; }
  int32_t SessionID() const { return FSessionID; }
  const std::vector<IVLRAdvancedTableData*>& Tables() const { return FTableDataList; }

 private:
  bool LockTablesForCommit();
  // Rolls back tables from index first on; every table is tried.
  void RollbackFrom(size_t first);

  TVLRBaseSession& FSession;
  int32_t FSessionID;
  TVLRDatabaseData& FDatabaseData;
  bool FIsFinished = false;
  std::vector<IVLRAdvancedTableData*> FTableDataList;
};

}  // namespace vlr
