/*
 * Runs a database whose tables and views are held in memory and can be written to one stream and
 * loaded from it again. Table objects are in FTableDataList and views in FViewDefs; the listing
 * and existence calls ask the base class first and then add the views. FThreadSync guards these
 * lists, taken with false for lookups and with true for changes and for the stream calls, while
 * object ids have a mutex of their own. The stream holds a table count, the tables and then the
 * routines, so saving and loading must keep the same order. Views are not written to it.
 */
#include "dbengine/tables/memory/vlr_memory_database_data.h"

#include <exception>
#include <mutex>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/foundation/vlr_stream_routines.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/tables/memory/vlr_memory_messages.h"
#include "dbengine/tables/memory/vlr_memory_table_data.h"
#include "dbengine/tables/memory/vlr_memory_table_stream.h"
#include "dbengine/tables/vlr_base_session.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_engine_factories.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/threads.h"

namespace vlr {

namespace {

// The lock a table save takes is the one a read takes.
constexpr int32_t kSaveLockCode = 11896;

}  // namespace

TVLRMemoryDatabaseData::TVLRMemoryDatabaseData() {
  FInMemory = true;
  FTemporary = false;
  TVLRLockParams params;
  params.RetryCount = 1000;
  params.Delay = 1;
  FLockParams = params;
}

// Done in the body because this class's own members and overrides are gone once the body ends.
TVLRMemoryDatabaseData::~TVLRMemoryDatabaseData() {
  // The tables reach back to this object while they go.
  FreeAllTableData();
}

void TVLRMemoryDatabaseData::InternalGetTablesList(TVLRBaseSession* session, TVLRWideStringList& list) {
  TVLRDatabaseData::InternalGetTablesList(session, list);
  for (int32_t i = 0; i < FViewDefs.Count(); ++i) list.Add(FViewDefs.GetDef(i)->Name());
}

void TVLRMemoryDatabaseData::ConnectSession(TVLRBaseSession* session) {
  TVLRDatabaseData::ConnectSession(session);
  // Set after the base class's call, so this is the id that stays. It belongs to the thread that
  // connects, so two sessions connected on one thread get the same id.
  session->SetSessionID(static_cast<int32_t>(GetCurrentThreadId()));
}

TVLRTableInfoArray TVLRMemoryDatabaseData::GetTablesInfo(bool sort_by_table_name) {
  // Asked for unsorted, since the views are still to be appended and one sort at the end covers
  // both.
  TVLRTableInfoArray result = TVLRDatabaseData::GetTablesInfo(false);
  {
    TVLRLockGuard guard(FThreadSync, false);
    for (int32_t i = 0; i < FViewDefs.Count(); ++i) {
      const TVLRViewDef& view = *FViewDefs.GetDef(i);
      // A view has no table state, so one is made up: ltoCreateView marks the entry as a view, and
      // the creation date also serves as the modification date.
      TVLRTableState state;
      state.LastTableOperation = ltoCreateView;
      state.LastModificationDate = view.CreationDate();
      result.push_back({view.Name(), view.Comment(), state, view.CreationDate()});
    }
  }
  // Both bounds are inclusive: five entries are sorted from 0 to 4. An empty list is left out
  // because its upper bound would be -1.
  if (sort_by_table_name && !result.empty()) SortTableInfoArray(result, 0, static_cast<int32_t>(result.size()) - 1);
  return result;
}

// Also true for the name of a view, which is how CreateView refuses a name held by either kind.
bool TVLRMemoryDatabaseData::TableExists(TVLRBaseSession* session, WideStringView table_name) {
  if (TVLRDatabaseData::TableExists(session, table_name)) return true;
  TVLRLockGuard guard(FThreadSync, false);
  return FViewDefs.GetDefByName(table_name) != nullptr;
}

IVLRTableData* TVLRMemoryDatabaseData::CreateTableData(TVLRCursor& cursor) {
  auto table = std::make_unique<TVLRMemoryTableData>(this, cursor.MemoryTableAllocBy());
  table->SetTableName(cursor.TableName());
  // The list takes over the object, already named so that it can be found. The returned pointer
  // does not own it and ends with RemoveTableData or FreeAllTableData.
  return AddTableData(std::move(table));
}

WideString TVLRMemoryDatabaseData::GetTableComment(WideStringView table_name) {
  TVLRLockGuard guard(FThreadSync, false);
  const IVLRTableData* table = FindTableDataByName(table_name);
  // An unknown name gives an empty text, the same as a table without a comment.
  return table != nullptr ? table->Comment() : WideString();
}

void TVLRMemoryDatabaseData::SetTableComment(WideStringView table_name, WideStringView comment) {
  TVLRLockGuard guard(FThreadSync, true);
  // The cast of a null pointer is null again, so an unknown name is passed over without an error.
  if (auto* table = dynamic_cast<TVLRTableData*>(FindTableDataByName(table_name))) table->SetComment(comment);
}

// ---- views ----

void TVLRMemoryDatabaseData::CreateView(TVLRBaseSession* session, WideStringView view_name,
                                        const TVLRViewDef& view_def) {
  if (TableExists(session, view_name)) RaiseVLR(12623, SMemoryViewTableAlreadyExists, {view_name});
  auto view = std::make_unique<TVLRViewDef>();
  view->Assign(view_def);
  view->SetComment(view_def.Comment());
  view->SetCreationDate(view_def.CreationDate());
  TVLRLockGuard guard(FThreadSync, true);
  // FViewDefs owns this copy; the caller keeps its own view_def.
  FViewDefs.Add(std::move(view));
}

void TVLRMemoryDatabaseData::DropView(TVLRBaseSession* session, WideStringView view_name, bool cascade) {
  if (!TableExists(session, view_name)) RaiseVLR(12624, SViewOrTableNotFound, {view_name});
  TVLRLockGuard guard(FThreadSync, true);
  if (FViewDefs.FindChildren(view_name)) {
    // Refused before anything is deleted, so the views are unchanged after this error.
    if (!cascade) RaiseVLR(12625, SCannotDeleteViewReferencedByViews, {view_name});
    FViewDefs.DeleteDependents(view_name);
  }
  // Looked up only after the dependents are gone, since deleting them can shift positions. It is
  // negative when the name is a table's, which TableExists also accepts; the table itself is not
  // deleted here.
  const int32_t index = FViewDefs.GetDefNumberByName(view_name);
  if (index >= 0) FViewDefs.Delete(index);
}

std::unique_ptr<TVLRViewDef> TVLRMemoryDatabaseData::FindView(TVLRBaseSession* /*session*/,
                                                              WideStringView view_name) {
  TVLRLockGuard guard(FThreadSync, false);
  const TVLRMetaObjectDef* view = FViewDefs.GetDefByName(view_name);
  if (view == nullptr) return nullptr;
  // The caller gets its own copy, which stays valid after the lock is released and the view
  // dropped.
  auto copy = std::make_unique<TVLRViewDef>();
  copy->Assign(*view);
  return copy;
}

// More than a check: a view of this name is deleted and true returned. False means that no such
// view exists, but with cascade the views depending on the name are gone even then.
bool TVLRMemoryDatabaseData::CheckDeleteTableOrView(WideStringView name, bool cascade) {
  TVLRLockGuard guard(FThreadSync, true);
  if (FViewDefs.FindChildren(name)) {
    if (!cascade) RaiseVLR(12626, SCannotDeleteViewReferencedByViews, {name});
    FViewDefs.DeleteDependents(name);
  }
  const int32_t index = FViewDefs.GetDefNumberByName(name);
  if (index < 0) return false;
  FViewDefs.Delete(index);
  return true;
}

int32_t TVLRMemoryDatabaseData::ViewCount() {
  TVLRLockGuard guard(FThreadSync, false);
  return FViewDefs.Count();
}

// ---- object ids ----

int64_t TVLRMemoryDatabaseData::LastObjectID() {
  std::lock_guard<std::mutex> guard(FObjectIdLock);
  return FObjectIdSequence.LastValue();
}

void TVLRMemoryDatabaseData::RaiseLastObjectID(int64_t value) {
  std::lock_guard<std::mutex> guard(FObjectIdLock);
  // The value only goes up: at 40, a call with 25 changes nothing and one with 60 sets 60.
  // Comparing and setting under one lock keeps a parallel call from lowering it.
  if (value > FObjectIdSequence.LastValue()) FObjectIdSequence.SetLastValue(value);
}

// ---- the database stream ----

void TVLRMemoryDatabaseData::SaveDatabaseToStream(TVLRBaseSession* session, TStream& stream,
                                                  TVLRCompressionAlgorithm compression_algorithm,
                                                  uint8_t compression_mode, int32_t block_size) {
  // Held for the whole save, so the list still matches the count written ahead of the tables.
  TVLRLockGuard guard(FThreadSync, true);
  // Tables only: a view is no table, and a table object without
  // definitions has nothing to save.
  std::vector<TVLRMemoryTableData*> tables;
  for (const auto& table : FTableDataList) {
    auto* memory_table = dynamic_cast<TVLRMemoryTableData*>(table.get());
    if (memory_table != nullptr && memory_table->FieldManager() != nullptr &&
        memory_table->FieldManager()->FieldDefs().Count() > 0) {
      tables.push_back(memory_table);
    }
  }
  uint8_t count[4];
  // Written as four little-endian bytes: three tables give 03 00 00 00.
  PutLE(count, static_cast<int32_t>(tables.size()));
  SaveBufferToStream(count, 4, stream, 11759);
  for (TVLRMemoryTableData* table : tables) {
    // Only one table is locked at a time. Without a session no table lock is taken.
    if (session != nullptr) table->LockTable(false, session, kSaveLockCode, false);
    try {
      table->SaveTableToStream(stream, compression_algorithm, compression_mode, block_size, true);
    } catch (...) {
      // The lock is given back before the failure goes on. What was already written stays in the
      // stream.
      if (session != nullptr) table->UnlockTable(false, session, false);
      throw;
    }
    if (session != nullptr) table->UnlockTable(false, session, false);
  }
  // The routines follow the tables.
  if (IVLRStoredFunctionManager* functions = StoredFunctionsManager()) functions->SaveToStream(stream);
}

void TVLRMemoryDatabaseData::LoadDatabaseFromStream(TVLRBaseSession* session, TStream& stream) {
  TVLRLockGuard guard(FThreadSync, true);
  uint8_t bytes[4];
  LoadBufferFromStream(bytes, 4, stream, 11760);
  const auto count = GetLE<int32_t>(bytes);
  // Every table stream begins with its fixed header.
  if (count < 0) RaiseVLR(11760, SInvalidTableCount, {count});
  // Refuses a count the stream is too short for before any table is made. The product is formed in
  // 64 bits, as a large count would overflow 32.
  RequireStreamBytes(stream, int64_t{count} * kMemoryTableFixedHeaderSize, 11760);
  std::unique_ptr<TVLRCursor> cursor = CreateLocalCursor();
  cursor->SetSession(session);
  cursor->SetInMemory(true);
  try {
    for (int32_t i = 0; i < count; ++i) {
      WideString table_name;
      // The name is needed first, to choose between an existing table object and a new one.
      ReadTableNameFromStream(stream, table_name);
      if (table_name.empty()) {
        // Raises what is wrong with the header (no table has an empty name).
        TVLRMemoryTableHeader header;
        ReadMemoryTableHeader(header, stream);
        RaiseVLR(10163, SInvalidTableName, {table_name});
      }
      cursor->SetTableName(table_name);
      IVLRTableData* found = FindTableDataByName(table_name);
      const bool created = found == nullptr;
      if (created) found = CreateTableData(*cursor);
      auto* table = dynamic_cast<TVLRMemoryTableData*>(found);
      if (table == nullptr) RaiseVLR(11607, SNilPointerOccured);
      try {
        table->LoadTableFromStream(cursor.get(), stream);
      } catch (...) {
        // A table this load made goes again with its failure.
        if (created) RemoveTableData(table);
        // A table that existed before is not removed, and tables loaded earlier from this stream
        // stay too.
        throw;
      }
    }
  } catch (...) {
    // The session is the caller's, so it is taken off the local cursor on both ways out, before
    // the cursor is destroyed.
    cursor->SetSession(nullptr);
    throw;
  }
  cursor->SetSession(nullptr);
  // A stream of tables only (written without routines) leaves the routines.
  if (stream.GetPosition() < stream.GetSize()) {
    // Without a function manager the rest of the stream stays unread.
    if (IVLRStoredFunctionManager* functions = StoredFunctionsManager()) functions->LoadFromStream(stream);
  }
}

}  // namespace vlr
