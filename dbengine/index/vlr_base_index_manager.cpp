/*
 * Keeps a table's index definitions and the index objects opened from them, and passes each
 * request to the right object. A request by id goes through OpenIndex, which reuses an open object
 * or makes one from the definition in FIndexDefs. Dropping, emptying and building from listed
 * definitions run in WithIndexClosedAfter and leave the index closed, while searches, comparisons
 * and row changes leave it open. Row changes visit the definitions in turn and pass over those in
 * FDeferredIndexIDs, which BuildDeferredIndexes later fills from the rows.
 */
#include "dbengine/index/vlr_base_index_manager.h"

#include <algorithm>
#include <utility>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/index/vlr_btree_index.h"
#include "dbengine/index/vlr_btree_messages.h"
#include "dbengine/storage/vlr_page_manager.h"
#include "dbengine/tables/vlr_base_session.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_index_table_interface.h"
#include "dbengine/tables/vlr_tables_messages.h"

namespace vlr {

TVLRBaseIndexManager::~TVLRBaseIndexManager() { CloseAllIndexes(); }

// ---- definitions and their stream form ---------------------------------------------

void TVLRBaseIndexManager::LoadFromStream(TStream& stream) {
  // Open objects and deferred ids belong to the old definitions, so both go before new ones are
  // read. SaveToStream writes the definitions and then the page manager, and the reading order
  // must match.
  CloseAllIndexes();
  FDeferredIndexIDs.clear();
  FIndexDefs.LoadFromStream(stream);
  LTableData->IndexPageManager().LoadFromStream(stream);
}

void TVLRBaseIndexManager::SaveToStream(TStream& stream) {
  FIndexDefs.SaveToStream(stream);
  LTableData->IndexPageManager().SaveToStream(stream);
}

// Sets definitions only; CreateAllIndexes makes their trees.
void TVLRBaseIndexManager::CreateIndexDefs(const TVLRIndexDefs& index_defs) {
  CloseAllIndexes();
  FDeferredIndexIDs.clear();
  FIndexDefs.Assign(index_defs);
}

bool TVLRBaseIndexManager::IsIndexExists(const TVLRWideStringList* field_names,
                                         const TVLRWideStringList* asc_desc_list,
                                         const TVLRWideStringList* case_sensitivity_list) const {
  return FIndexDefs.IsIndexExists(field_names, asc_desc_list, case_sensitivity_list);
}

int32_t TVLRBaseIndexManager::FindIndex(const TVLRWideStringList* field_names,
                                        const TVLRWideStringList* asc_desc_list,
                                        const TVLRWideStringList* case_sensitivity_list) const {
  return FIndexDefs.FindIndex(field_names, asc_desc_list, case_sensitivity_list);
}

// ---- index objects ----------------------------------------------------------------------

TVLRIndex* TVLRBaseIndexManager::FindOpenIndex(int32_t index_id) const {
  for (const std::unique_ptr<TVLRIndex>& index : FOpenIndexList) {
    if (index->IndexDef().ObjectID() == index_id) return index.get();
  }
  return nullptr;
}

TVLRIndex& TVLRBaseIndexManager::OpenIndex(int32_t index_id) {
  if (TVLRIndex* open = FindOpenIndex(index_id)) return *open;
  const auto* def = static_cast<const TVLRIndexDef*>(FIndexDefs.GetDefByObjectId(index_id));
  if (def == nullptr) RaiseVLR(20018, SIndexNotFound);
  auto index = std::make_unique<TVLRBTreeIndex>(this);
  index->OpenIndex(*def);
  // Listed only after opening succeeded, so a failed open leaves no half-made object. The list
  // holds pointers, so a reference returned earlier stays good as the list grows, until CloseIndex
  // destroys the object.
  FOpenIndexList.push_back(std::move(index));
  return *FOpenIndexList.back();
}

// Does nothing when the index is not open. Otherwise references that OpenIndex returned for it are
// dead afterwards.
void TVLRBaseIndexManager::CloseIndex(int32_t index_id) {
  std::erase_if(FOpenIndexList,
                [&](const std::unique_ptr<TVLRIndex>& index) { return index->IndexDef().ObjectID() == index_id; });
}

// Closes the index whether action returns or throws, even one that was open before the call. The
// next OpenIndex then starts from the definition in FIndexDefs instead of an object that action
// changed or left half done. If OpenIndex itself throws, CloseIndex finds nothing to remove.
template <class Action>
void TVLRBaseIndexManager::WithIndexClosedAfter(int32_t index_id, Action action) {
  try {
    action(OpenIndex(index_id));
  } catch (...) {
    CloseIndex(index_id);
    throw;
  }
  CloseIndex(index_id);
}

// ---- creating, dropping, emptying ------------------------------------------------------

int32_t TVLRBaseIndexManager::CreateIndex(TVLRCursor& cursor, TVLRIndexDef& index_def) {
  index_def.SetObjectID(LTableData->GetNewObjectId());
  auto copy = std::make_unique<TVLRIndexDef>();
  copy->Assign(index_def);
  FIndexDefs.Add(std::move(copy));
  const int32_t position = FIndexDefs.Count() - 1;
  try {
    // Built by an object of its own, outside the open list.
    TVLRBTreeIndex index(this);
    index.CreateIndex(cursor, index_def);
  } catch (...) {
    FIndexDefs.Delete(position);
    throw;
  }
  // The listed copy was taken before the build, which gets index_def by reference; assigning again
  // brings over whatever the build set in it.
  DefinitionAt(position).Assign(index_def);
  return index_def.ObjectID();
}

// Assigns no object ids, unlike CreateIndex: the definitions must already have them, as OpenIndex
// looks them up by id.
void TVLRBaseIndexManager::CreateAllIndexes(int32_t session_id) {
  if (FIndexDefs.Count() == 0) return;
  // One page for each definition, asked for in a single call; definition i is created on pages[i].
  const std::vector<int32_t> pages = LTableData->AddIndexPages(session_id, FIndexDefs.Count());
  for (int32_t i = 0; i < FIndexDefs.Count(); ++i) {
    TVLRIndexDef& def = DefinitionAt(i);
    WithIndexClosedAfter(def.ObjectID(), [&](TVLRIndex& index) {
      index.CreateIndex(session_id, pages[static_cast<size_t>(i)], def);
    });
  }
}

// The tree goes first, because OpenIndex needs the definition to reach it. An unknown id raises
// 20018 there, so Delete is not reached with a position that does not exist.
void TVLRBaseIndexManager::DropIndex(int32_t session_id, int32_t index_id) {
  WithIndexClosedAfter(index_id, [&](TVLRIndex& index) { index.DropIndex(session_id, false); });
  FIndexDefs.Delete(FIndexDefs.GetDefNumberByObjectId(index_id));
  std::erase(FDeferredIndexIDs, index_id);
}

// Each drop shortens the list, so the first definition is taken until none is left; counting a
// position upwards would pass over every second one.
void TVLRBaseIndexManager::DropAllIndexes(int32_t session_id) {
  while (FIndexDefs.Count() > 0) DropIndex(session_id, DefinitionAt(0).ObjectID());
}

void TVLRBaseIndexManager::EmptyIndex(int32_t session_id, int32_t index_id) {
  WithIndexClosedAfter(index_id, [&](TVLRIndex& index) { index.DropIndex(session_id, true); });
}

void TVLRBaseIndexManager::EmptyAllIndexes(int32_t session_id) {
  for (int32_t i = 0; i < FIndexDefs.Count(); ++i) EmptyIndex(session_id, DefinitionAt(i).ObjectID());
}

// ---- deferred indexes -------------------------------------------------------------------

void TVLRBaseIndexManager::DeferIndex(int32_t index_id) {
  if (FIndexDefs.GetDefByObjectId(index_id) == nullptr) RaiseVLR(20018, SIndexNotFound);
  if (!IsIndexDeferred(index_id)) FDeferredIndexIDs.push_back(index_id);
}

bool TVLRBaseIndexManager::IsIndexDeferred(int32_t index_id) const {
  return std::find(FDeferredIndexIDs.begin(), FDeferredIndexIDs.end(), index_id) != FDeferredIndexIDs.end();
}

void TVLRBaseIndexManager::BuildDeferredIndexes(int32_t session_id) {
  // The ids are taken out first, so IsIndexDeferred is already false for an index while it is
  // filled.
  const std::vector<int32_t> deferred = std::move(FDeferredIndexIDs);
  FDeferredIndexIDs.clear();
  for (int32_t index_id : deferred) {
    const int32_t position = FIndexDefs.GetDefNumberByObjectId(index_id);
    if (position < 0) continue;
    TVLRIndexDef& def = DefinitionAt(position);
    WithIndexClosedAfter(index_id, [&](TVLRIndex& index) {
      auto& tree = static_cast<TVLRBTreeIndex&>(index);
      // Emptied first: whatever it took before it was deferred is among the
      // rows again.
      if (tree.RootPageNo() != kNoPage) tree.DropIndex(session_id, true);
      // Tested afresh and not as an else: this covers an index that never had a root as well as
      // one that emptying left without. It gets one new page.
      if (tree.RootPageNo() == kNoPage) {
        tree.CreateIndex(session_id, TableData()->AddIndexPages(session_id, 1).at(0), def);
      }
      // Goes over the rows from the start, not just those added since the deferral. With 100 rows
      // indexed before and 50 after, it enters 150 keys; without the emptying the first 100 would
      // be in twice.
      tree.FillFromRows(session_id);
    });
  }
}

// ---- navigation and comparison ----------------------------------------------------------

void TVLRBaseIndexManager::ClearIndexCache(int32_t session_id) {
  for (const std::unique_ptr<TVLRIndex>& index : FOpenIndexList) index->ClearIndexCache(session_id);
}

void TVLRBaseIndexManager::GetRecordBuffer(int32_t session_id, TVLRNavigationInfo& info) {
  if (!info.FirstPosition && !info.LastPosition) {
    // The row is read through a copy, so info keeps the GetRecordMode that tells the index how to
    // step. First and last positions need no row to start from and skip this.
    TVLRNavigationInfo current = info;
    current.GetRecordMode = grmCurrent;
    LTableData->GetRecordBuffer(current);
    // The row is gone: there is nothing to step from, and the caller must
    // not take what it passed in for a row.
    if (current.GetRecordResult == grrError) {
      info.GetRecordResult = grrError;
      return;
    }
  }
  OpenIndex(info.IndexID).GetRecordBuffer(session_id, info);
}

int32_t TVLRBaseIndexManager::CompareRecordBuffersByIndex(int32_t index_id, const void* buffer1, const void* buffer2,
                                                          int32_t index_field_count) {
  // 0 stands for all the index's columns: with three columns it becomes 3, while a given 2 is
  // passed on as it is. An unknown id raises 11497 here, but 20018 from OpenIndex when a count was
  // given.
  if (index_field_count == 0) {
    const auto* def = static_cast<const TVLRIndexDef*>(FIndexDefs.GetDefByObjectId(index_id));
    if (def == nullptr) RaiseVLR(11497, SCannotFindIndexByID, {index_id});
    index_field_count = def->ColumnCount();
  }
  // The index stays open, as after a scan: opening copies its definition and
  // builds its key layout, too dear for a search that compares every row.
  return OpenIndex(index_id).CompareRecordBuffersByIndex(buffer1, buffer2, index_field_count);
}

// ---- keeping the indexes in step ------------------------------------------------------

void TVLRBaseIndexManager::InsertRecord(TVLRCursor& cursor) {
  for (int32_t i = 0; i < FIndexDefs.Count(); ++i) {
    // A deferred index is passed over, since BuildDeferredIndexes will read this row with the
    // others. The empty() test spares the lookup when nothing is deferred.
    if (!FDeferredIndexIDs.empty() && IsIndexDeferred(DefinitionAt(i).ObjectID())) continue;
    // The open index works on its own copy of the definition. A root page it gains must be copied
    // back to def, or an index opened later from def would start without the tree.
    TVLRIndexDef& def = DefinitionAt(i);
    TVLRIndex& index = OpenIndex(def.ObjectID());
    index.InsertRecord(cursor);
    index.ClearIndexCache(-1);
    // The first row made the index's root.
    if (index.IndexDef().RootPageNo() != def.RootPageNo()) def.SetRootPageNo(index.IndexDef().RootPageNo());
  }
}

// A null index_ids means every index, an empty list none. With indexes 5, 8 and 9 and index_ids
// holding 8, just 8 is updated; a deferred index is passed over even when named.
void TVLRBaseIndexManager::UpdateRecord(TVLRCursor& cursor, const std::vector<int32_t>* index_ids) {
  for (int32_t i = 0; i < FIndexDefs.Count(); ++i) {
    const int32_t index_id = DefinitionAt(i).ObjectID();
    if (!FDeferredIndexIDs.empty() && IsIndexDeferred(index_id)) continue;
    if (index_ids != nullptr && std::find(index_ids->begin(), index_ids->end(), index_id) == index_ids->end()) {
      continue;
    }
    TVLRIndex& index = OpenIndex(index_id);
    index.UpdateRecord(cursor);
    index.ClearIndexCache(-1);
  }
}

void TVLRBaseIndexManager::DeleteRecord(TVLRCursor& cursor) {
  // The keys removed are those of the row as stored.
  TVLRNavigationInfo info;
  info.SessionID = cursor.Session()->SessionID();
  info.GetRecordMode = grmCurrent;
  info.RecordID = cursor.CurrentRecordID;
  // The stored row is read into the cursor's own buffer, replacing what was there, because each
  // index is handed only the cursor to find its key. This must run while the row can still be
  // read.
  info.RecordBuffer = cursor.CurrentRecordBuffer();
  LTableData->GetRecordBuffer(info);
  if (info.GetRecordResult == grrError) return;
  for (int32_t i = 0; i < FIndexDefs.Count(); ++i) {
    if (!FDeferredIndexIDs.empty() && IsIndexDeferred(DefinitionAt(i).ObjectID())) continue;
    TVLRIndex& index = OpenIndex(DefinitionAt(i).ObjectID());
    index.DeleteRecord(cursor);
    index.ClearIndexCache(-1);
  }
}

// ---- one index's searches, positions and record numbers ------------------------------
// The index stays open: search states and positions refer to its pages.

namespace {

// A key path handed out as the table's opaque index position.
class TVLRKeyPathIndexPosition : public TVLRIndexPosition {
 public:
  TVLRKeyPath Path;
};

// The cast is unchecked: a position must come from CreateIndexPosition. Null is tested first and
// stays null, since a member's address cannot be taken through a null pointer.
const TVLRKeyPath* PathOf(const TVLRIndexPosition* position) {
  return position != nullptr ? &static_cast<const TVLRKeyPathIndexPosition*>(position)->Path : nullptr;
}

}  // namespace

// The state goes back in as search_info on the FindRecord calls of a scan. Dropping or rebuilding
// the index closes the object it came from, so the state must not be used after that.
std::unique_ptr<TVLRIndexSearchInfo> TVLRBaseIndexManager::CreateSearchInfo(int32_t index_id) {
  return OpenIndex(index_id).CreateSearchInfo();
}

bool TVLRBaseIndexManager::FindRecord(int32_t index_id, int32_t session_id, bool restart, bool go_forward,
                                      const TVLRScanSearchCondition* start_condition,
                                      const TVLRScanSearchCondition* end_condition, const void* record_buffer,
                                      TVLRRecordID& record_id, TVLRIndexSearchInfo* search_info) {
  return OpenIndex(index_id).FindRecord(session_id, restart, go_forward, start_condition, end_condition,
                                        record_buffer, record_id, search_info);
}

int32_t TVLRBaseIndexManager::CompareConditions(int32_t index_id, const TVLRScanSearchCondition& condition1,
                                                const TVLRScanSearchCondition& condition2) {
  return OpenIndex(index_id).CompareConditions(condition1, condition2);
}

int64_t TVLRBaseIndexManager::GetApproxRangeRecordCount(int32_t index_id, int32_t session_id,
                                                        int64_t table_record_count,
                                                        const TVLRScanSearchCondition& range_condition1,
                                                        const TVLRScanSearchCondition& range_condition2) {
  return OpenIndex(index_id).GetApproxRangeRecordCount(session_id, table_record_count, range_condition1,
                                                       range_condition2);
}

std::unique_ptr<TVLRIndexPosition> TVLRBaseIndexManager::CreateIndexPosition(int32_t index_id) {
  // The result is not used: an unknown id raises 20018 here, and an existing index is open
  // afterwards for GetIndexPosition.
  OpenIndex(index_id);
  return std::make_unique<TVLRKeyPathIndexPosition>();
}

bool TVLRBaseIndexManager::GetIndexPosition(int32_t index_id, int32_t session_id, const TVLRRecordID& record_id,
                                            const void* record_buffer, TVLRIndexPosition& position) {
  return OpenIndex(index_id).GetIndexPosition(session_id, record_id, record_buffer,
                                              static_cast<TVLRKeyPathIndexPosition&>(position).Path);
}

int32_t TVLRBaseIndexManager::CompareRecordPositionsInIndex(int32_t index_id, const TVLRIndexPosition* position1,
                                                            const TVLRIndexPosition* position2) {
  return OpenIndex(index_id).CompareRecordPositionsInIndex(PathOf(position1), PathOf(position2));
}

int64_t TVLRBaseIndexManager::GetRecNoByRecordID(int32_t index_id, int32_t session_id,
                                                 const TVLRRecordID& record_id, const void* record_buffer,
                                                 const IVLRVisibleRecords* visible) {
  return OpenIndex(index_id).GetRecNoByRecordID(session_id, record_id, record_buffer, visible);
}

TVLRRecordID TVLRBaseIndexManager::GetRecordIDByRecNo(int32_t index_id, int32_t session_id, int64_t rec_no,
                                                      const IVLRVisibleRecords* visible) {
  return OpenIndex(index_id).GetRecordIDByRecNo(session_id, rec_no, visible);
}

// Asks one index. InsertRecord does not call this, so a caller that wants every index checked asks
// for each id before inserting.
bool TVLRBaseIndexManager::CanInsertRecord(int32_t index_id, int32_t session_id, const void* record_buffer) {
  return OpenIndex(index_id).CanInsertRecord(session_id, record_buffer);
}

bool TVLRBaseIndexManager::CanUpdateRecord(int32_t index_id, int32_t session_id, const void* old_record_buffer,
                                           const void* new_record_buffer) {
  return OpenIndex(index_id).CanUpdateRecord(session_id, old_record_buffer, new_record_buffer);
}

}  // namespace vlr
