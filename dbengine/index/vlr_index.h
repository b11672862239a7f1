// The abstract index (TVLRIndex): what the index manager and the table ask
// of every index object. The engine's only kind is the B-tree index
// (vlr_btree_index.h). An index is named everywhere by its definition's
// object id.
//
// Positions in an index are key paths; a range scan keeps its state in a
// search state the index makes (CreateSearchInfo).
//
// Not thread-safe: callers hold the table's lock while they use an index.
#pragma once

#include <cstdint>
#include <memory>

#include "dbengine/foundation/vlr_navigation_info.h"
#include "dbengine/foundation/vlr_record_id_array.h"
#include "dbengine/foundation/vlr_scan_search_condition.h"
#include "dbengine/index/vlr_key_path.h"
#include "dbengine/tables/vlr_index_def.h"
#include "dbengine/tables/vlr_table_manager_interfaces.h"

namespace vlr {

class IVLRIndexTable;
class IVLRVisibleRecords;
class TVLRBaseIndexManager;
class TVLRCursor;

class TVLRIndex {
 public:
  // Keeps the manager and its table: 11881 without a manager, 11882 for a
  // manager without a table.
  explicit TVLRIndex(TVLRBaseIndexManager* index_manager);
  virtual ~TVLRIndex() = default;
  TVLRIndex(const TVLRIndex&) = delete;
  TVLRIndex& operator=(const TVLRIndex&) = delete;

  // ---- virtual operations, in slot order ----
  // Forgets the session's remembered position; -1: every session's.
  virtual void ClearIndexCache(int32_t session_id) = 0;
  // A new index over the table's rows; index_def receives the root page.
  // The base keeps a copy of index_def.
  virtual void CreateIndex(TVLRCursor& cursor, TVLRIndexDef& index_def);
  // page_no (already added) becomes the empty root; index_def receives it.
  // The base keeps a copy of index_def.
  virtual void CreateIndex(int32_t session_id, int32_t page_no, TVLRIndexDef& index_def);
  // empty_index: every page but the root freed and the root empty again;
  // else every page freed.
  virtual void DropIndex(int32_t session_id, bool empty_index) = 0;
  // The base keeps a copy of index_def.
  virtual void OpenIndex(const TVLRIndexDef& index_def);
  // One step in index order from info.RecordID (or to the first / last
  // row), the row read into info.RecordBuffer.
  virtual void GetRecordBuffer(int32_t session_id, TVLRNavigationInfo& info) = 0;
  virtual std::unique_ptr<TVLRKeyPath> CreateIndexPosition() = 0;
  // The position of the row record_id whose values record_buffer holds;
  // false when the index does not hold it.
  virtual bool GetIndexPosition(int32_t session_id, const TVLRRecordID& record_id, const void* record_buffer,
                                TVLRKeyPath& position) = 0;
  // -1, 0 or 1 in index order; 10384 / 10385 for a missing position.
  virtual int32_t CompareRecordPositionsInIndex(const TVLRKeyPath* position1, const TVLRKeyPath* position2) = 0;
  // 1-based, counting only rows visible when visible is active; -1 when
  // the index does not hold the row.
  virtual int64_t GetRecNoByRecordID(int32_t session_id, const TVLRRecordID& record_id, const void* record_buffer,
                                     const IVLRVisibleRecords* visible) = 0;
  virtual TVLRRecordID GetRecordIDByRecNo(int32_t session_id, int64_t rec_no, const IVLRVisibleRecords* visible) = 0;
  virtual std::unique_ptr<TVLRIndexSearchInfo> CreateSearchInfo() = 0;
  // One step of a range scan: the next row between the bounds in record_id.
  // REQUIRES: every call of one scan passes the same bounds.
  virtual bool FindRecord(int32_t session_id, bool restart, bool go_forward,
                          const TVLRScanSearchCondition* start_condition,
                          const TVLRScanSearchCondition* end_condition, const void* record_buffer,
                          TVLRRecordID& record_id, TVLRIndexSearchInfo* search_info) = 0;
  // The two rows' keys over their leading index_field_count columns.
  virtual int32_t CompareRecordBuffersByIndex(const void* buffer1, const void* buffer2,
                                              int32_t index_field_count) = 0;
  // -1 for a lower bound (greater, greater-or-equal), 1 for an upper bound
  // (lower, lower-or-equal), else 0: by condition1 alone.
  virtual int32_t CompareConditions(const TVLRScanSearchCondition& condition1,
                                    const TVLRScanSearchCondition& condition2) = 0;
  virtual int64_t GetApproxRangeRecordCount(int32_t session_id, int64_t table_record_count,
                                            const TVLRScanSearchCondition& range_condition1,
                                            const TVLRScanSearchCondition& range_condition2) = 0;
  virtual bool CanInsertRecord(int32_t session_id, const void* record_buffer) = 0;
  virtual bool CanUpdateRecord(int32_t session_id, const void* old_record_buffer, const void* new_record_buffer) = 0;
  // The cursor's current row (CurrentRecordID, CurrentRecordBuffer).
  virtual void InsertRecord(TVLRCursor& cursor) = 0;
  virtual void DeleteRecord(TVLRCursor& cursor) = 0;
  // From the key of the cursor's edit buffer (the row as stored) to the key
  // of its current buffer.
  virtual void UpdateRecord(TVLRCursor& cursor) = 0;

  const TVLRIndexDef& IndexDef() const { return *FIndexDef; }
  TVLRBaseIndexManager& IndexManager() const { return *LIndexManager; }
  IVLRIndexTable& TableData() const { return *LTableData; }

 protected:
  std::unique_ptr<TVLRIndexDef> FIndexDef;

 private:
  void KeepDefinition(const TVLRIndexDef& index_def);

  TVLRBaseIndexManager* LIndexManager;
  IVLRIndexTable* LTableData;
};

}  // namespace vlr
