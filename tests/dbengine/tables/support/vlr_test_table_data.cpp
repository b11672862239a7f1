#include "tests/dbengine/tables/support/vlr_test_table_data.h"

#include <stdexcept>

#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/tables/vlr_database_data.h"
#include "platform/rtl/text.h"

namespace vlr::test_support {

namespace {

std::string Line(const char* call, int64_t a, int64_t b = -1) {
  std::string line = std::string(call) + " " + std::to_string(a);
  if (b >= 0) line += " " + std::to_string(b);
  return line;
}

}  // namespace

void TTestIndexManager::CreateIndexDefs(const TVLRIndexDefs& index_defs) {
  FIndexDefs.Assign(index_defs);
  Calls.push_back("CreateIndexDefs " + std::to_string(index_defs.Count()));
}

int32_t TTestIndexManager::CreateIndex(TVLRCursor&, TVLRIndexDef& index_def) {
  if (FailCreate) throw std::runtime_error("index build failed");
  index_def.SetObjectID(FNextID++);
  auto copy = std::make_unique<TVLRIndexDef>();
  copy->Assign(index_def);
  FIndexDefs.Add(std::move(copy));
  Calls.push_back(Line("CreateIndex", index_def.ObjectID()));
  return index_def.ObjectID();
}

void TTestIndexManager::DropIndex(int32_t session_id, int32_t index_id) {
  const int32_t at = FIndexDefs.GetDefNumberByObjectId(index_id);
  if (at >= 0) FIndexDefs.Delete(at);
  Calls.push_back(Line("DropIndex", session_id, index_id));
}

void TTestIndexManager::EmptyIndex(int32_t session_id, int32_t index_id) {
  Calls.push_back(Line("EmptyIndex", session_id, index_id));
}

void TTestIndexManager::EmptyAllIndexes(int32_t session_id) { Calls.push_back(Line("EmptyAllIndexes", session_id)); }

void TTestIndexManager::ClearIndexCache(int32_t session_id) { Calls.push_back(Line("ClearIndexCache", session_id)); }

int32_t TTestIndexManager::FindIndex(const TVLRWideStringList* field_names, const TVLRWideStringList*,
                                     const TVLRWideStringList*) const {
  if (FindAnswer) return *FindAnswer;
  for (int32_t i = 0; i < FIndexDefs.Count(); ++i) {
    const TVLRIndexDef& index = *FIndexDefs.GetIndexDef(i);
    bool same = index.ColumnCount() == field_names->Count();
    for (int32_t c = 0; same && c < index.ColumnCount(); ++c) {
      same = UpperCaseWide(index.GetIndexColumn(c).FieldName()) == UpperCaseWide(field_names->GetStrings(c));
    }
    if (same) return index.ObjectID();
  }
  return -1;
}

void TTestConstraintManager::AddConstraintFromIndex(const TVLRIndexDef& index_def) {
  Calls.push_back("AddConstraintFromIndex " + U8(index_def.Name()));
}

void TTestConstraintManager::DeleteConstraintForIndexID(int32_t index_id) {
  Calls.push_back(Line("DeleteConstraintForIndexID", index_id));
}

bool TTestRecordManager::AddRecord(const void*, TVLRRecordID& record_id, int32_t) {
  record_id = {static_cast<int32_t>(FRecordCount++), 0};
  return true;
}

TTestEngineTableData::TTestEngineTableData(TVLRDatabaseData* database_data, WideStringView table_name)
    : TVLRTableData(database_data) {
  SetTableName(table_name);
}

TVLRPageManager* TTestEngineTableData::PageManager() { return FDatabaseData->PageManager(); }

void TTestEngineTableData::CreateTable(TVLRCursor& cursor, TVLRFieldDefs& field_defs, TVLRIndexDefs& index_defs,
                                       TVLRConstraintDefs& constraint_defs) {
  ValidateFieldDefs(field_defs);
  ValidateIndexDefs(index_defs);
  ValidateConstraintDefs(constraint_defs);
  CreateSequenceManager();
  CreateFieldManager(field_defs);
  CreateIndexManager(index_defs);
  CreateConstraintManager(constraint_defs);
  CreateAutoincSequences();
  CreateRecordManager();
  InitCursorRecordLayout(cursor);
  FTableState.TableState = NewTableStateValue();
  FTableState.TableMetaDataState = NewMetaDataStateValue();
  FTableState.TableFailureFlags = 0;
  FTableState.LastTableOperation = ltoCreateTable;
}

void TTestEngineTableData::DeleteReferencedForeignKey(TVLRBaseSession*,
                                                      const TVLRConstraintDefForeignKeyAction& constraint_def) {
  ForeignKeyCalls.push_back("DeleteReferencedForeignKey " + U8(constraint_def.ReferencedTableName()) + " " +
                            U8(constraint_def.ReferencedFKName()));
}

void TTestEngineTableData::RenameReferencesToTable(TVLRCursor*, WideStringView new_table_name) {
  ForeignKeyCalls.push_back("RenameReferencesToTable " + U8(TableName()) + " " + U8(new_table_name));
}

std::unique_ptr<IVLRSequenceManager> TTestEngineTableData::NewSequenceManager() {
  return std::make_unique<TTestSequenceManager>();
}

std::unique_ptr<IVLRIndexManager> TTestEngineTableData::NewIndexManager() {
  return std::make_unique<TTestIndexManager>();
}

std::unique_ptr<IVLRConstraintManager> TTestEngineTableData::NewConstraintManager() {
  return std::make_unique<TTestConstraintManager>();
}

}  // namespace vlr::test_support
