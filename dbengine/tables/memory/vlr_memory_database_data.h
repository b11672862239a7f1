// TVLRMemoryDatabaseData: the in-memory database ("MEMORY"): its tables
// (TVLRMemoryTableData), its views and the save and load of all its tables
// as one stream.
//
// Database stream (little-endian):
//   Int32 table count (11759 / 11760), then one memory-table stream per
//   table, in the order of the table list. Only tables are saved: views are
//   not part of the stream, and a table object without definitions is left
//   out. A load reads the count and that many table streams.
//
// A session of the memory database is known by the id of the thread that
// connects it.
//
// Locks: the database object's reader/writer lock (FThreadSync) for reading
// in GetTablesInfo, GetTableComment and FindView, for writing around the
// view list's changes and the database save and load. FViewDefs is guarded
// by FThreadSync.
#pragma once

#include <cstdint>
#include <memory>

#include "dbengine/tables/vlr_database_data.h"
#include "dbengine/tables/vlr_view_def.h"

namespace vlr {

class TVLRMemoryDatabaseData : public TVLRDatabaseData {
 public:
  // Not temporary, in memory, no page manager, lock parameters RetryCount
  // 1000 and Delay 1, no views.
  TVLRMemoryDatabaseData();
  ~TVLRMemoryDatabaseData() override;

  const char* ClassName() const override { return "TVLRMemoryDatabaseData"; }

  // ---- operations of the database object, in slot order ----
  // The table objects' names, then every view's.
  void InternalGetTablesList(TVLRBaseSession* session, TVLRWideStringList& list) override;
  // The session takes the calling thread's id.
  void ConnectSession(TVLRBaseSession* session) override;
  // One row per table object, then one per view (LastTableOperation
  // ltoCreateView, dated with the view's creation).
  TVLRTableInfoArray GetTablesInfo(bool sort_by_table_name) override;
  // A table object or a view of the name.
  bool TableExists(TVLRBaseSession* session, WideStringView table_name) override;
  // 11760 for the count; every table as its stream says (a table of a name
  // already open elsewhere is refused by the table). A table that fails
  // leaves no half-built table behind.
  void LoadDatabaseFromStream(TVLRBaseSession* session, TStream& stream) override;
  void SaveDatabaseToStream(TVLRBaseSession* session, TStream& stream, TVLRCompressionAlgorithm compression_algorithm,
                            uint8_t compression_mode, int32_t block_size) override;
  // A new memory table of the cursor's name, growing by the cursor's
  // MemoryTableAllocBy slots.
  IVLRTableData* CreateTableData(TVLRCursor& cursor) override;
  WideString GetTableComment(WideStringView table_name) override;
  void SetTableComment(WideStringView table_name, WideStringView comment) override;
  // 12623 when a table or view has the name.
  void CreateView(TVLRBaseSession* session, WideStringView view_name, const TVLRViewDef& view_def) override;
  // 12624 when no table or view has the name; 12625 without cascade when
  // views refer to it (with cascade those views go, and the views over them).
  void DropView(TVLRBaseSession* session, WideStringView view_name, bool cascade) override;
  std::unique_ptr<TVLRViewDef> FindView(TVLRBaseSession* session, WideStringView view_name) override;

  // Before a table or view name is deleted: the views referring to it, and
  // the views over them, go with cascade, else 12626 when there are any;
  // then a view of the name is deleted (true), or false when there is none.
  bool CheckDeleteTableOrView(WideStringView name, bool cascade);

  // The last value of the object-id sequence; a loaded table's value moves
  // it on, never back.
  int64_t LastObjectID();
  void RaiseLastObjectID(int64_t value);

  int32_t LastSessionID() const { return FLastSessionID; }
  // A copy of the view list's size, for tests and diagnostics.
  int32_t ViewCount();

 private:
  int32_t FLastSessionID = -1;
  TVLRViewDefs FViewDefs;  // guarded by FThreadSync
};

}  // namespace vlr
