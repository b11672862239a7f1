// Stand-ins for the table object's tests: index and constraint managers and
// a record manager that record what they are asked, and a table object of a
// test engine (TTestEngineTableData) that makes them and records the
// foreign-key operations it is asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/tables/vlr_table_data.h"
#include "tests/dbengine/tables/support/vlr_test_sequence_manager.h"

namespace vlr::test_support {

// Every call appends one line to Calls ("DropIndex 1 7": session 1, index 7).
class TTestIndexManager : public IVLRIndexManager {
 public:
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

  std::vector<std::string> Calls;
  std::optional<int32_t> FindAnswer;
  bool FailCreate = false;

 private:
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

  std::vector<std::string> Calls;

 private:
  TVLRConstraintDefs FConstraintDefs;
};

// Counts rows only.
class TTestRecordManager : public TVLRBaseRecordManager {
 public:
  void Empty(int32_t) override { FRecordCount = 0; }
  bool AddRecord(const void*, TVLRRecordID& record_id, int32_t) override;
  bool IsRecordExists(TVLRRecordID& record_id, int32_t) override { return record_id.PageNo < FRecordCount; }
  void GetRecordBuffer(TVLRNavigationInfo& info) override { info.GetRecordResult = grrError; }
  int64_t GetApproximateRecNo(const TVLRRecordID& record_id, int32_t) override { return record_id.PageNo + 1; }
};

class TTestEngineTableData : public TVLRTableData {
 public:
  TTestEngineTableData(TVLRDatabaseData* database_data, WideStringView table_name);

  TVLRPageManager* PageManager() override;
  void CreateRecordManager() override { FRecordManager = std::make_unique<TTestRecordManager>(); }
  // The checks, then the definitions built in the engines' order.
  void CreateTable(TVLRCursor& cursor, TVLRFieldDefs& field_defs, TVLRIndexDefs& index_defs,
                   TVLRConstraintDefs& constraint_defs) override;
  void DeleteReferencedForeignKey(TVLRBaseSession* session,
                                  const TVLRConstraintDefForeignKeyAction& constraint_def) override;
  void RenameReferencesToTable(TVLRCursor* cursor, WideStringView new_table_name) override;

  TTestIndexManager& Indexes() { return static_cast<TTestIndexManager&>(*FIndexManager); }
  TTestConstraintManager& Constraints() { return static_cast<TTestConstraintManager&>(*FConstraintManager); }
  TTestSequenceManager& Sequences() { return static_cast<TTestSequenceManager&>(*FSequenceManager); }

  // The foreign-key operations asked for, one line each.
  std::vector<std::string> ForeignKeyCalls;

 protected:
  std::unique_ptr<IVLRSequenceManager> NewSequenceManager() override;
  std::unique_ptr<IVLRIndexManager> NewIndexManager() override;
  std::unique_ptr<IVLRConstraintManager> NewConstraintManager() override;
};

}  // namespace vlr::test_support
