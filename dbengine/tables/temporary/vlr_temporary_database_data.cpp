/*
 * Hands out uniquely named temporary tables and registers them in the list inherited from the base
 * database. Creating a table, choosing its name and adding it to the list happen under one lock,
 * and the cursor learns the name before the table joins the list. Loading and saving the database
 * as a whole both raise 20172.
 */
#include "dbengine/tables/temporary/vlr_temporary_database_data.h"

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/tables/temporary/vlr_temporary_messages.h"
#include "dbengine/tables/temporary/vlr_temporary_table_data.h"
#include "dbengine/tables/vlr_base_session.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "platform/rtl/text.h"

namespace vlr {

TVLRTemporaryDatabaseData::TVLRTemporaryDatabaseData() {
  FTemporary = true;
  FInMemory = false;
  FDatabaseName = kTemporaryDatabaseName;
}

// The tables use the database's list while they go.
TVLRTemporaryDatabaseData::~TVLRTemporaryDatabaseData() { FreeAllTableData(); }

void TVLRTemporaryDatabaseData::ConnectSession(TVLRBaseSession* session) {
  TVLRDatabaseData::ConnectSession(session);
  // Comes after the base call, so that 0 stands whatever id the base connection left in the
  // session.
  session->SetSessionID(0);
}

void TVLRTemporaryDatabaseData::LoadDatabaseFromStream(TVLRBaseSession* /*session*/, TStream& /*stream*/) {
  RaiseVLR(20172, SOperationNotSupported);
}

void TVLRTemporaryDatabaseData::SaveDatabaseToStream(TVLRBaseSession* /*session*/, TStream& /*stream*/,
                                                     TVLRCompressionAlgorithm /*compression_algorithm*/,
                                                     uint8_t /*compression_mode*/, int32_t /*block_size*/) {
  RaiseVLR(20172, SOperationNotSupported);
}

WideString TVLRTemporaryDatabaseData::NewTableName() {
  // CreateTableData calls this with the same lock already held, so FThreadSync must let its owning
  // thread enter again.
  TVLRLockGuard guard(FThreadSync, true);
  WideString name;
  do {
    name = AnsiToWide(GenerateUniqueName(kTemporaryTableNamePrefix));
  } while (FindTableDataByName(name) != nullptr);
  return name;
}

IVLRTableData* TVLRTemporaryDatabaseData::CreateTableData(TVLRCursor& cursor) {
  auto table = std::make_unique<TVLRTemporaryTableData>(this, kTemporaryRecordsPerPage, kTemporaryAllocRecordsBy);
  // Held from the choice of the name until the table is listed; otherwise another thread could
  // take the same name in between. The unique_ptr frees the table if naming raises.
  TVLRLockGuard guard(FThreadSync, true);
  table->SetTableName(NewTableName());
  cursor.SetTableName(table->TableName());
  return AddTableData(std::move(table));
}

}  // namespace vlr
