#include "tests/dbengine/tables/support/vlr_test_database_data.h"

#include "dbengine/foundation/vlr_crc.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/tables/vlr_cursor.h"

namespace vlr::test_support {

TTestDatabaseData::TTestDatabaseData(AnsiStringView name, WideStringView name_unicode, bool in_memory,
                                     bool temporary) {
  FDatabaseName = AnsiString(name);
  FDatabaseNameUnicode = WideString(name_unicode);
  FInMemory = in_memory;
  FTemporary = temporary;
}

IVLRTableData* TTestDatabaseData::CreateTableData(TVLRCursor& cursor) {
  // Runs before the count and the new object, so if it throws, neither is there.
  if (OnCreate) OnCreate();
  ++CreateCount;
  return AddTableData(std::make_unique<TTestTableData>(this, cursor.TableName(), FileServer));
}

void TTestDatabaseData::FlushFileBuffers() {
  ++FlushCount;
  if (FailFlush) RaiseVLR(1, u"flush failed");
}

TTestTableData::TTestTableData(TVLRDatabaseData* database_data, WideStringView table_name, bool file_server)
    : FDatabaseData(database_data),
      FTableName(table_name),
      FTableNameCRC(WideStringCRC32(table_name, true)),
      FLockManager(std::make_unique<TVLRTableLockManager>(this, file_server)) {}

void TTestTableData::WriteInTransaction(int32_t session_id) {
  if (!FLockManager->LockTable(session_id, ltIS, nullptr, false)) RaiseVLR(2, u"IS refused");
  if (!FLockManager->LockTable(session_id, ltIRW, nullptr, true)) RaiseVLR(2, u"IRW refused");
  FTransactionSessionID = session_id;
}

void TTestTableData::Commit(int32_t session_id) {
  ++CommitCount;
  // Failing here leaves the transaction count, the session and the locks as they were, so a
  // rollback can still end the transaction.
  if (FailCommit) RaiseVLR(3, u"commit failed");
  if (TransactionCount > 0) --TransactionCount;
  // Another session's note is left in place.
  if (FTransactionSessionID == session_id) FTransactionSessionID = -1;
  FLockManager->FinishTransaction(session_id);
  if (AfterCommit) AfterCommit();
}

void TTestTableData::Rollback(int32_t session_id) {
  ++RollbackCount;
  if (TransactionCount > 0) --TransactionCount;
  if (FTransactionSessionID == session_id) FTransactionSessionID = -1;
  FLockManager->FinishTransaction(session_id);
}

}  // namespace vlr::test_support
