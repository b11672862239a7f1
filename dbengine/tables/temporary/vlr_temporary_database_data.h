// The temporary database "TEMP" (TVLRTemporaryDatabaseData): the one
// database object behind the query results and other short-lived tables of
// every session. It has no file and no page manager; each of its tables
// (TVLRTemporaryTableData) keeps its own pages and takes no locks.
//
// Every session connected to it works with session id 0: a temporary table
// belongs to the cursor that made it, so sessions never meet in it.
//
// Table names are made here, "TEMPORARY_TABLE_" + a random decimal number +
// "_" + the creating thread's id, under the database's write lock, and drawn
// again until no table object of the database has the name's CRC.
//
// Thread safety: as the database object (the table list under FThreadSync).
#pragma once

#include "dbengine/tables/vlr_database_data.h"

namespace vlr {

inline constexpr char kTemporaryDatabaseName[] = "TEMP";
inline constexpr char kTemporaryTableNamePrefix[] = "TEMPORARY_TABLE_";

class TVLRTemporaryDatabaseData : public TVLRDatabaseData {
 public:
  TVLRTemporaryDatabaseData();
  ~TVLRTemporaryDatabaseData() override;

  const char* ClassName() const override { return "TVLRTemporaryDatabaseData"; }

  // The base operation, then the session's id becomes 0.
  void ConnectSession(TVLRBaseSession* session) override;
  // A temporary database is never kept in a stream: 20172.
  void LoadDatabaseFromStream(TVLRBaseSession* session, TStream& stream) override;
  void SaveDatabaseToStream(TVLRBaseSession* session, TStream& stream, TVLRCompressionAlgorithm compression_algorithm,
                            uint8_t compression_mode, int32_t block_size) override;
  // A new table object under a new unique name, which the cursor takes.
  IVLRTableData* CreateTableData(TVLRCursor& cursor) override;

  // A table name no table object of the database has.
  WideString NewTableName();
};

}  // namespace vlr
