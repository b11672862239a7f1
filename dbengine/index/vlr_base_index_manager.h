// The index manager of one table (TVLRBaseIndexManager): the table's index
// definitions, the index objects made for them (lazily, at most one per
// definition, found by the definition's object id), creating, dropping and
// emptying indexes, and keeping every index in step when the table
// inserts, updates or deletes a row. Disk, memory and temporary tables all
// use this class.
//
// The root page number lives in two places, the index object's copy of its
// definition and the manager's; operations that make a root copy it back.
//
// Stream form: the index definitions (temporary ones left out), then the
// table's page manager's own stream form, which carries the index pages of
// tables kept in memory.
//
// A failure in the loop over the indexes stops it: the indexes handled
// before keep their change in the session's change set, which the caller
// cancels.
//
// It is the table objects' IVLRIndexManager: the operations on one index
// named by its object id open that index and forward to it; positions are
// key paths wrapped in a TVLRIndexPosition.
//
// Not thread-safe: callers hold the table's lock (and, for transactional
// tables, its table locks) while they use the manager.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/foundation/vlr_navigation_info.h"
#include "dbengine/index/vlr_index.h"
#include "dbengine/tables/vlr_index_def.h"
#include "dbengine/tables/vlr_table_manager_interfaces.h"
#include "platform/rtl/streams.h"

namespace vlr {

class IVLRIndexTable;
class TVLRCursor;
class TVLRWideStringList;

class TVLRBaseIndexManager : public IVLRIndexManager {
 public:
  explicit TVLRBaseIndexManager(IVLRIndexTable* table_data) : LTableData(table_data) {}
  // Closes every open index.
  ~TVLRBaseIndexManager() override;
  TVLRBaseIndexManager(const TVLRBaseIndexManager&) = delete;
  TVLRBaseIndexManager& operator=(const TVLRBaseIndexManager&) = delete;

  // ---- virtual operations, in slot order ----
  // The definitions, then the page manager's stream; open indexes are
  // closed first, as their definitions are replaced.
  virtual void LoadFromStream(TStream& stream);
  virtual void SaveToStream(TStream& stream);
  // The definitions become a copy of index_defs (open indexes are closed).
  void CreateIndexDefs(const TVLRIndexDefs& index_defs) override;

  IVLRIndexTable* TableData() const { return LTableData; }
  TVLRIndexDefs& IndexDefs() override { return FIndexDefs; }
  const TVLRIndexDefs& IndexDefs() const { return FIndexDefs; }

  bool IsIndexExists(const TVLRWideStringList* field_names, const TVLRWideStringList* asc_desc_list,
                     const TVLRWideStringList* case_sensitivity_list) const;
  int32_t FindIndex(const TVLRWideStringList* field_names, const TVLRWideStringList* asc_desc_list,
                    const TVLRWideStringList* case_sensitivity_list) const override;

  // The open index object of that object id, or null.
  TVLRIndex* FindOpenIndex(int32_t index_id) const;
  // The open object, else a new one opened on the definition (20018 when no
  // definition has that object id).
  TVLRIndex& OpenIndex(int32_t index_id);
  // Frees the open object (its remembered positions go with it).
  void CloseIndex(int32_t index_id);

  // A new index over the table's rows: index_def takes a new object id and
  // the root page; the manager keeps a copy. A failed build leaves no
  // definition behind. The object id.
  int32_t CreateIndex(TVLRCursor& cursor, TVLRIndexDef& index_def) override;
  // The index's pages freed and its definition deleted.
  void DropIndex(int32_t session_id, int32_t index_id) override;
  void DropAllIndexes(int32_t session_id);
  // The index's pages freed but the root, which is an empty root again.
  void EmptyIndex(int32_t session_id, int32_t index_id) override;
  void EmptyAllIndexes(int32_t session_id) override;
  // For a new table: one page per definition added in one call, each made
  // the empty root of its index.
  void CreateAllIndexes(int32_t session_id);

  // ---- deferred indexes: rows added to a table nothing else reads yet ----
  // The index index_id takes no key while rows are inserted, updated or
  // deleted, until BuildDeferredIndexes: a table filled whole (a database
  // being rebuilt) builds it once from its rows instead of key by key.
  // REQUIRES: nothing searches or moves by the index meanwhile.
  void DeferIndex(int32_t index_id);
  bool IsIndexDeferred(int32_t index_id) const;
  // Each deferred index emptied and filled again from the table's rows
  // (TVLRBTreeIndex::FillFromRows); none is deferred afterwards, also when
  // this fails.
  void BuildDeferredIndexes(int32_t session_id);

  // Forgets the session's remembered positions in every open index.
  void ClearIndexCache(int32_t session_id) override;
  // One navigation step in the order of the index info.IndexID. Unless
  // moving to the first or last row, the current row is read first (its
  // values place it in the index); when it cannot be read the result is
  // grrError.
  void GetRecordBuffer(int32_t session_id, TVLRNavigationInfo& info) override;

  // Every index takes the cursor's current row.
  void InsertRecord(TVLRCursor& cursor) override;
  // Every index moves the row from the key of the cursor's edit buffer to
  // the key of its current buffer.
  void UpdateRecord(TVLRCursor& cursor, const std::vector<int32_t>* index_ids) override;
  // The row is read again as stored, into the cursor's current buffer, and
  // every index drops it; a row already gone changes nothing.
  void DeleteRecord(TVLRCursor& cursor) override;

  // The two rows by the index's leading index_field_count columns (0: all;
  // 11497 for an unknown index then).
  int32_t CompareRecordBuffersByIndex(int32_t index_id, const void* buffer1, const void* buffer2,
                                      int32_t index_field_count) override;

  // ---- one index's searches, positions and record numbers (it is opened) ----
  std::unique_ptr<TVLRIndexSearchInfo> CreateSearchInfo(int32_t index_id) override;
  bool FindRecord(int32_t index_id, int32_t session_id, bool restart, bool go_forward,
                  const TVLRScanSearchCondition* start_condition, const TVLRScanSearchCondition* end_condition,
                  const void* record_buffer, TVLRRecordID& record_id, TVLRIndexSearchInfo* search_info) override;
  int32_t CompareConditions(int32_t index_id, const TVLRScanSearchCondition& condition1,
                            const TVLRScanSearchCondition& condition2) override;
  int64_t GetApproxRangeRecordCount(int32_t index_id, int32_t session_id, int64_t table_record_count,
                                    const TVLRScanSearchCondition& range_condition1,
                                    const TVLRScanSearchCondition& range_condition2) override;
  std::unique_ptr<TVLRIndexPosition> CreateIndexPosition(int32_t index_id) override;
  bool GetIndexPosition(int32_t index_id, int32_t session_id, const TVLRRecordID& record_id,
                        const void* record_buffer, TVLRIndexPosition& position) override;
  int32_t CompareRecordPositionsInIndex(int32_t index_id, const TVLRIndexPosition* position1,
                                        const TVLRIndexPosition* position2) override;
  int64_t GetRecNoByRecordID(int32_t index_id, int32_t session_id, const TVLRRecordID& record_id,
                             const void* record_buffer, const IVLRVisibleRecords* visible) override;
  TVLRRecordID GetRecordIDByRecNo(int32_t index_id, int32_t session_id, int64_t rec_no,
                                  const IVLRVisibleRecords* visible) override;
  bool CanInsertRecord(int32_t index_id, int32_t session_id, const void* record_buffer) override;
  bool CanUpdateRecord(int32_t index_id, int32_t session_id, const void* old_record_buffer,
                       const void* new_record_buffer) override;

 private:
  TVLRIndexDef& DefinitionAt(int32_t index) const { return *FIndexDefs.GetIndexDef(index); }
  // Runs action on the open index index_id and closes it afterwards, also
  // when action fails.
  template <class Action>
  void WithIndexClosedAfter(int32_t index_id, Action action);
  void CloseAllIndexes() { FOpenIndexList.clear(); }

  IVLRIndexTable* LTableData;
  TVLRIndexDefs FIndexDefs;
  std::vector<std::unique_ptr<TVLRIndex>> FOpenIndexList;
  std::vector<int32_t> FDeferredIndexIDs;
};

}  // namespace vlr
