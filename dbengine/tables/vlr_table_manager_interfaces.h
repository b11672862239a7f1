// What the table objects and the field manager ask of a table's sequence,
// index and constraint managers. The layers that build those managers
// implement these interfaces; the table layer's tests use stand-ins.
//
// None of them locks anything: callers hold the table object's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/foundation/vlr_navigation_info.h"
#include "dbengine/foundation/vlr_record_id_array.h"
#include "dbengine/foundation/vlr_scan_search_condition.h"
#include "dbengine/tables/vlr_constraint_def.h"
#include "dbengine/tables/vlr_index_def.h"
#include "dbengine/tables/vlr_index_table_interface.h"
#include "dbengine/tables/vlr_sequence_def.h"
#include "platform/rtl/types.h"

namespace vlr {

class TVLRBaseSession;
class TVLRCursor;
class TVLRWideStringList;

// The sequences behind a table's auto-increment fields.
class IVLRSequenceManager {
 public:
  virtual ~IVLRSequenceManager() = default;

  // The sequence definitions (owned by the manager).
  virtual TVLRSequenceDefs& SequenceDefs() = 0;
  // The sequence's next value, which also becomes the session's last value
  // of it.
  virtual int64_t GetNextVal(TVLRBaseSession* session, int32_t sequence_object_id) = 0;
  // A value given for the sequence's field: the sequence moves to it when
  // it lies beyond the sequence's last value.
  virtual int64_t GetNextVal(TVLRBaseSession* session, int32_t sequence_object_id, int64_t value) = 0;
  // A name no sequence of the manager has, for the sequence of an
  // auto-increment (is_autoinc) or linked column of a table.
  virtual WideString GenerateSequenceName(bool is_autoinc, WideStringView column_name, WideStringView table_name) = 0;
  // The last value the session drew or used of the sequence.
  virtual int64_t GetLastVal(const TVLRBaseSession* session, int32_t sequence_object_id) const = 0;
  virtual TVLRSequenceDef& GetSequenceDef(int32_t sequence_object_id) const = 0;
};

// The state of one range scan in an index, opaque to its caller but for the
// conditions on the same index that each entry's key must meet besides the
// bounds: an entry whose key fails one is passed over, its row never read.
// Set before the scan's first step.
class TVLRIndexSearchInfo {
 public:
  virtual ~TVLRIndexSearchInfo() = default;
  // Back to the state of a new one, without key checks, for another scan;
  // false when this kind cannot be (a new one is made then).
  virtual bool Restart() { return false; }
  std::vector<TVLRScanSearchCondition> KeyChecks;
};

// A row's place in an index, opaque to its caller; positions of one index
// compare in index order.
class TVLRIndexPosition {
 public:
  virtual ~TVLRIndexPosition() = default;
};

// The index definitions of a table and its index objects. The operations
// that take an index_id work on the index of that object id and raise 20018
// when no definition has it.
class IVLRIndexManager {
 public:
  virtual ~IVLRIndexManager() = default;

  virtual TVLRIndexDefs& IndexDefs() = 0;
  // The definitions become a copy of index_defs.
  virtual void CreateIndexDefs(const TVLRIndexDefs& index_defs) = 0;
  // A new index over the table's rows; the manager keeps a copy of
  // index_def. Its object id.
  virtual int32_t CreateIndex(TVLRCursor& cursor, TVLRIndexDef& index_def) = 0;
  // The index's pages freed and its definition deleted.
  virtual void DropIndex(int32_t session_id, int32_t index_id) = 0;
  // The index's entries removed.
  virtual void EmptyIndex(int32_t session_id, int32_t index_id) = 0;
  virtual void EmptyAllIndexes(int32_t session_id) = 0;
  // Forgets what the session remembered in the indexes (its positions).
  virtual void ClearIndexCache(int32_t session_id) = 0;
  // The object id of the index over those columns, directions and case
  // rules; -1 when none.
  virtual int32_t FindIndex(const TVLRWideStringList* field_names, const TVLRWideStringList* asc_desc_list,
                            const TVLRWideStringList* case_sensitivity_list) const = 0;

  // ---- rows: keeping the indexes in step, moving in index order ----
  // One step in the order of the index info.IndexID from info.RecordID (or
  // to the first / last row), the row read into info.RecordBuffer.
  virtual void GetRecordBuffer(int32_t session_id, TVLRNavigationInfo& info) = 0;
  // Every index takes the cursor's current row.
  virtual void InsertRecord(TVLRCursor& cursor) = 0;
  // Every index moves the row from the key of the cursor's edit buffer to
  // the key of its current buffer; with index_ids, only those indexes (the
  // others' columns are known not to change, so they are not touched).
  virtual void UpdateRecord(TVLRCursor& cursor, const std::vector<int32_t>* index_ids) = 0;
  // The row is read again as stored, into the cursor's current buffer, and
  // every index drops it.
  virtual void DeleteRecord(TVLRCursor& cursor) = 0;
  // -1, 0 or 1: the two rows by the index's leading index_field_count
  // columns (0: all).
  virtual int32_t CompareRecordBuffersByIndex(int32_t index_id, const void* buffer1, const void* buffer2,
                                              int32_t index_field_count) = 0;

  // ---- searches in one index ----
  virtual std::unique_ptr<TVLRIndexSearchInfo> CreateSearchInfo(int32_t index_id) = 0;
  // One step of a range scan: the next row (in go_forward's direction)
  // between the bounds, its id in record_id; false when none is left.
  virtual bool FindRecord(int32_t index_id, int32_t session_id, bool restart, bool go_forward,
                          const TVLRScanSearchCondition* start_condition,
                          const TVLRScanSearchCondition* end_condition, const void* record_buffer,
                          TVLRRecordID& record_id, TVLRIndexSearchInfo* search_info) = 0;
  // -1 when condition1 is a lower bound, 1 when an upper bound, else 0.
  virtual int32_t CompareConditions(int32_t index_id, const TVLRScanSearchCondition& condition1,
                                    const TVLRScanSearchCondition& condition2) = 0;
  // An estimate of the rows between the two bounds (one condition may be
  // given twice).
  virtual int64_t GetApproxRangeRecordCount(int32_t index_id, int32_t session_id, int64_t table_record_count,
                                            const TVLRScanSearchCondition& range_condition1,
                                            const TVLRScanSearchCondition& range_condition2) = 0;
  virtual std::unique_ptr<TVLRIndexPosition> CreateIndexPosition(int32_t index_id) = 0;
  // The place of the row record_id, whose values record_buffer holds; false
  // when the index does not hold it.
  virtual bool GetIndexPosition(int32_t index_id, int32_t session_id, const TVLRRecordID& record_id,
                                const void* record_buffer, TVLRIndexPosition& position) = 0;
  // -1, 0 or 1 in index order.
  virtual int32_t CompareRecordPositionsInIndex(int32_t index_id, const TVLRIndexPosition* position1,
                                                const TVLRIndexPosition* position2) = 0;
  // 1-based in index order, counting only visible rows while visible is
  // active; -1 when the index does not hold the row.
  virtual int64_t GetRecNoByRecordID(int32_t index_id, int32_t session_id, const TVLRRecordID& record_id,
                                     const void* record_buffer, const IVLRVisibleRecords* visible) = 0;
  virtual TVLRRecordID GetRecordIDByRecNo(int32_t index_id, int32_t session_id, int64_t rec_no,
                                          const IVLRVisibleRecords* visible) = 0;
  // Whether the row's key may enter (or move within) a unique index.
  virtual bool CanInsertRecord(int32_t index_id, int32_t session_id, const void* record_buffer) = 0;
  virtual bool CanUpdateRecord(int32_t index_id, int32_t session_id, const void* old_record_buffer,
                               const void* new_record_buffer) = 0;
};

// The constraint definitions of a table and their checks.
class IVLRConstraintManager {
 public:
  virtual ~IVLRConstraintManager() = default;

  virtual TVLRConstraintDefs& ConstraintDefs() = 0;
  // Each constraint column takes the object id of its field.
  virtual void LinkObjectIds() = 0;
  // Constraints without a name get one.
  virtual void FillConstraintAutoNames() = 0;
  // The primary-key or unique constraint that a new index stands for.
  virtual void AddConstraintFromIndex(const TVLRIndexDef& index_def) = 0;
  // Removes the constraint that the index index_id stood for.
  virtual void DeleteConstraintForIndexID(int32_t index_id) = 0;
  // True while the table has no constraint definitions.
  virtual bool Empty() const = 0;
  // Called on the referenced table's manager: the record of what its row
  // changes must do to the rows of the foreign key's table. Owned by the
  // manager.
  virtual TVLRConstraintDefForeignKeyAction* AddForeignKeyAction(const TVLRConstraintDefForeignKeyAction& foreign_key,
                                                                 WideStringView referenced_table_name,
                                                                 int32_t referenced_table_object_id) = 0;
  // Checks a row before it is stored (new_record_buffer; for an update
  // old_record_buffer holds the row as stored): the definitions in their
  // order, the first violation raising its code. skip_fk_check leaves the
  // foreign keys out.
  virtual void CheckConstraints(TVLRCursor& cursor, int32_t session_id, const void* new_record_buffer,
                                const void* old_record_buffer, bool to_insert, const TVLRRecordID& current_record_id,
                                bool skip_fk_check) = 0;
};

}  // namespace vlr
