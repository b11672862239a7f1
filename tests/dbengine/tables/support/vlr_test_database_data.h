// Stand-ins for the database and table objects of the engines, for the
// tests of the database object, transactions and the lock manager: a
// database whose CreateTableData makes TTestTableData, and a transactional
// table with a real lock manager whose commit and rollback are recorded and
// can be made to fail.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

#include "dbengine/tables/vlr_database_data.h"
#include "dbengine/tables/vlr_table_lock_manager.h"

namespace vlr::test_support {

class TTestDatabaseData : public TVLRDatabaseData {
 public:
  TTestDatabaseData(AnsiStringView name, WideStringView name_unicode, bool in_memory, bool temporary);

  const char* ClassName() const override { return "TTestDatabaseData"; }
  void LoadDatabaseFromStream(TVLRBaseSession*, TStream&) override { throw std::logic_error("not here"); }
  void SaveDatabaseToStream(TVLRBaseSession*, TStream&, TVLRCompressionAlgorithm, uint8_t, int32_t) override {
    throw std::logic_error("not here");
  }
  // A TTestTableData named after the cursor's table; runs OnCreate first.
  IVLRTableData* CreateTableData(TVLRCursor& cursor) override;
  void FlushFileBuffers() override;

  std::function<void()> OnCreate;
  std::atomic<int32_t> CreateCount{0};
  int32_t FlushCount = 0;
  bool FailFlush = false;
  // Table objects made with file-server locking.
  bool FileServer = false;
};

class TTestTableData : public IVLRAdvancedTableData {
 public:
  TTestTableData(TVLRDatabaseData* database_data, WideStringView table_name, bool file_server = false);

  TVLRDatabaseData* DatabaseData() const override { return FDatabaseData; }
  const WideString& TableName() const override { return FTableName; }
  uint32_t TableNameCRC() const override { return FTableNameCRC; }
  WideString Comment() const override { return FComment; }
  TVLRTableState TableState() const override { return FState; }
  TDateTime CreationDate() const override { return FCreationDate; }
  void SetDoNotLockDatabaseData(bool value) override { DoNotLockDatabaseData = value; }
  int32_t TransactionSessionID() const override { return FTransactionSessionID; }
  bool Exclusive() const override { return FExclusive; }
  TVLRTableLockManager& LockManager() override { return *FLockManager; }
  bool TryToLockRWForCommit(int32_t session_id) override { return FLockManager->TryToLockRWForCommit(session_id); }
  // Counts, may fail (FailCommit), else ends the session's transaction:
  // the transaction count drops and its locks go.
  void Commit(int32_t session_id) override;
  void Rollback(int32_t session_id) override;
  void RemoveAllSessionLocks(int32_t session_id) override { FLockManager->UnlockSessionAll(session_id); }

  // A write of the session inside its transaction through a cursor: the
  // cursor's IS (kept after the transaction) and IRW held for the transaction.
  void WriteInTransaction(int32_t session_id);

  WideString FComment;
  TVLRTableState FState;
  TDateTime FCreationDate = 0;
  int32_t FTransactionSessionID = -1;
  bool FExclusive = false;
  // Sessions inside a transaction on this table; never below 0.
  int32_t TransactionCount = 0;
  int32_t CommitCount = 0;
  int32_t RollbackCount = 0;
  bool FailCommit = false;
  // Runs last in a commit that succeeded, as a disk table that no cursor
  // holds open frees itself there.
  std::function<void()> AfterCommit;
  bool DoNotLockDatabaseData = false;

 private:
  TVLRDatabaseData* FDatabaseData;
  WideString FTableName;
  uint32_t FTableNameCRC;
  std::unique_ptr<TVLRTableLockManager> FLockManager;
};

}  // namespace vlr::test_support
