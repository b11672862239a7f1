// Stand-ins for the table object's tests: index and constraint managers and
// a record manager that record what they are asked, and a table object of a
// test engine (TTestEngineTableData) that makes them and records the
// foreign-key operations it is asked for.
//
// Rows live in TTestRecordManager, in storage order of their ids (PageNo =
// the row's number from 1, PageItemNo 0; a deleted row leaves a gap). The
// index manager is a model: every index is the table's live rows sorted by
// the index's columns (nulls first, descending columns reversed), then by
// record id, worked out again at each call.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/tables/vlr_table_data.h"
#include "tests/dbengine/tables/support/vlr_test_sequence_manager.h"

namespace vlr::test_support {

class TTestEngineTableData;

// Every definition call appends one line to Calls ("DropIndex 1 7": session
// 1, index 7), and so do InsertRecord, UpdateRecord and DeleteRecord.
class TTestIndexManager : public IVLRIndexManager {
 public:
  explicit TTestIndexManager(TTestEngineTableData* table = nullptr) : FTable(table) {}

  TVLRIndexDefs& IndexDefs() override { return FIndexDefs; }
  void CreateIndexDefs(const TVLRIndexDefs& index_defs) override;
  // Keeps a copy of index_def, which takes the next id from 1000 on.
  int32_t CreateIndex(TVLRCursor& cursor, TVLRIndexDef& index_def) override;
  void DropIndex(int32_t session_id, int32_t index_id) override;
  void EmptyIndex(int32_t session_id, int32_t index_id) override;
  void EmptyAllIndexes(int32_t session_id) override;
  void ClearIndexCache(int32_t session_id) override;
  // The index whose columns are the field names in order; -1 when none, or
  // FindAnswer when set.
  int32_t FindIndex(const TVLRWideStringList* field_names, const TVLRWideStringList* asc_desc_list,
                    const TVLRWideStringList* case_sensitivity_list) const override;

  void GetRecordBuffer(int32_t session_id, TVLRNavigationInfo& info) override;
  void InsertRecord(TVLRCursor& cursor) override;
  // Records the ids of the indexes asked to change in UpdatedIndexes (every
  // index's when none are named).
  void UpdateRecord(TVLRCursor& cursor, const std::vector<int32_t>* index_ids) override;
  // Reads the row as stored into the cursor's current buffer first.
  void DeleteRecord(TVLRCursor& cursor) override;
  int32_t CompareRecordBuffersByIndex(int32_t index_id, const void* buffer1, const void* buffer2,
                                      int32_t index_field_count) override;
  std::unique_ptr<TVLRIndexSearchInfo> CreateSearchInfo(int32_t index_id) override;
  bool FindRecord(int32_t index_id, int32_t session_id, bool restart, bool go_forward,
                  const TVLRScanSearchCondition* start_condition, const TVLRScanSearchCondition* end_condition,
                  const void* record_buffer, TVLRRecordID& record_id, TVLRIndexSearchInfo* search_info) override;
  int32_t CompareConditions(int32_t index_id, const TVLRScanSearchCondition& condition1,
                            const TVLRScanSearchCondition& condition2) override;
  // The exact count, or Estimate's answer when set.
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

  std::vector<std::string> Calls;
  std::optional<int32_t> FindAnswer;
  bool FailCreate = false;
  std::function<int64_t(int32_t index_id, const TVLRScanSearchCondition&, const TVLRScanSearchCondition&)> Estimate;
  // Scan steps asked of FindRecord, per index.
  std::vector<int32_t> ScannedIndexes;
  // The indexes each UpdateRecord call was asked to change.
  std::vector<std::vector<int32_t>> UpdatedIndexes;

 private:
  const TVLRIndexDef& Def(int32_t index_id) const;
  // The live rows in index order.
  std::vector<TVLRRecordID> Ordered(int32_t index_id) const;
  // The row (key, then id) against another.
  int32_t CompareEntries(int32_t index_id, const void* buffer1, const TVLRRecordID& id1, const void* buffer2,
                         const TVLRRecordID& id2) const;
  bool Meets(int32_t index_id, const void* row, const TVLRScanSearchCondition* condition) const;
  const void* Row(const TVLRRecordID& record_id) const;

  TTestEngineTableData* FTable;
  TVLRIndexDefs FIndexDefs;
  int32_t FNextID = 1000;
};

class TTestConstraintManager : public IVLRConstraintManager {
 public:
  TVLRConstraintDefs& ConstraintDefs() override { return FConstraintDefs; }
  void LinkObjectIds() override { Calls.push_back("LinkObjectIds"); }
  void FillConstraintAutoNames() override { Calls.push_back("FillConstraintAutoNames"); }
  void AddConstraintFromIndex(const TVLRIndexDef& index_def) override;
  void DeleteConstraintForIndexID(int32_t index_id) override;
  bool Empty() const override { return FConstraintDefs.Count() == 0; }
  TVLRConstraintDefForeignKeyAction* AddForeignKeyAction(const TVLRConstraintDefForeignKeyAction& foreign_key,
                                                         WideStringView referenced_table_name,
                                                         int32_t referenced_table_object_id) override;
  void CheckConstraints(TVLRCursor& cursor, int32_t session_id, const void* new_record_buffer,
                        const void* old_record_buffer, bool to_insert, const TVLRRecordID& current_record_id,
                        bool skip_fk_check) override;

  std::vector<std::string> Calls;

 private:
  TVLRConstraintDefs FConstraintDefs;
};

// Rows as record images of RecordBufferSize bytes (none while it is 0).
class TTestRecordManager : public TVLRBaseRecordManager {
 public:
  void Empty(int32_t) override;
  bool AddRecord(const void* record_buffer, TVLRRecordID& record_id, int32_t) override;
  bool UpdateRecord(const void* record_buffer, const TVLRRecordID& record_id, int32_t) override;
  bool DeleteRecord(TVLRRecordID& record_id, int32_t) override;
  bool IsRecordExists(TVLRRecordID& record_id, int32_t) override { return Row(record_id) != nullptr; }
  // grmCurrent: the row record_id (grrError when gone or FailRead); steps
  // in id order, grrBOF / grrEOF at the ends.
  void GetRecordBuffer(TVLRNavigationInfo& info) override;
  // The row's place among the live rows, from 1.
  int64_t GetApproximateRecNo(const TVLRRecordID& record_id, int32_t) override;

  // The live row record_id, or null.
  const uint8_t* Row(const TVLRRecordID& record_id) const;
  std::vector<TVLRRecordID> LiveRecordIDs() const;
  // A read of this row fails.
  std::optional<TVLRRecordID> FailRead;
  int32_t ReadCount = 0;

 private:
  struct TRow {
    std::vector<uint8_t> Image;
    bool Deleted = false;
  };
  std::vector<TRow> FRows;
};

class TTestEngineTableData : public TVLRTableData {
 public:
  TTestEngineTableData(TVLRDatabaseData* database_data, WideStringView table_name);

  TVLRPageManager* PageManager() override;
  void CreateRecordManager() override;
  // The checks, then the definitions built in the engines' order.
  void CreateTable(TVLRCursor& cursor, TVLRFieldDefs& field_defs, TVLRIndexDefs& index_defs,
                   TVLRConstraintDefs& constraint_defs) override;
  void DeleteReferencedForeignKey(TVLRBaseSession* session,
                                  const TVLRConstraintDefForeignKeyAction& constraint_def) override;
  void RenameReferencesToTable(TVLRCursor* cursor, WideStringView new_table_name) override;

  // Records: bitmap record numbers are storage-order places; no engine
  // locks; the single-row operations store through the managers.
  int64_t GetBitmapRecNoByRecordID(const TVLRRecordID& record_id) override;
  TVLRRecordID GetRecordIDByBitmapRecNo(int64_t record_no) override;
  int32_t CompareRecordID(const TVLRRecordID& record_id1, const TVLRRecordID& record_id2) override;
  // Records each call in ConstraintCalls; fails with 30026 when
  // FailConstraintOn names the row.
  void CheckConstraints(TVLRCursor& cursor, int32_t session_id, const void* new_record_buffer,
                        const void* old_record_buffer, bool to_insert, const TVLRRecordID& current_record_id,
                        bool skip_fk_check) override;
  // The cursor's current buffer as a new row (constraints, record manager,
  // indexes), its id then current.
  bool InsertRecord(TVLRCursor& cursor) override;
  bool DeleteRecord(TVLRCursor& cursor) override;
  bool UpdateRecord(TVLRCursor& cursor) override;
  void InternalSetRecNo(TVLRCursor& cursor, int64_t rec_no) override;
  int64_t InternalGetRecNo(TVLRCursor& cursor) override;
  void ExecuteForeignKeyActions(TVLRCursor& cursor, bool to_update) override;

  TTestIndexManager& Indexes() { return static_cast<TTestIndexManager&>(*FIndexManager); }
  TTestRecordManager& Rows() { return static_cast<TTestRecordManager&>(*FRecordManager); }
  TTestConstraintManager& Constraints() { return static_cast<TTestConstraintManager&>(*FConstraintManager); }
  TTestSequenceManager& Sequences() { return static_cast<TTestSequenceManager&>(*FSequenceManager); }

  // The foreign-key operations asked for, one line each.
  std::vector<std::string> ForeignKeyCalls;
  std::vector<std::string> ConstraintCalls;
  std::optional<TVLRRecordID> FailConstraintOn;

 protected:
  std::unique_ptr<IVLRSequenceManager> NewSequenceManager() override;
  std::unique_ptr<IVLRIndexManager> NewIndexManager() override;
  std::unique_ptr<IVLRConstraintManager> NewConstraintManager() override;
};

}  // namespace vlr::test_support
