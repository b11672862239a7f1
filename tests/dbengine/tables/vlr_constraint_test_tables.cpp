/*
 * Builds in-memory tables with constraints for tests and moves rows in and out of them through
 * cursors. Make turns short field and key lists into definitions and creates the table in the
 * fixture's database; Open then gives a cursor on it by name. Insert, Update and Delete drive that
 * cursor's internal post and delete calls, and Rows and Names turn the outcome into strings that a
 * test can compare.
 */
#include "tests/dbengine/tables/vlr_constraint_test_tables.h"

#include <cstring>

#include "dbengine/foundation/vlr_variant.h"
#include "dbengine/tables/vlr_field_data.h"
#include "platform/rtl/text.h"

namespace vlr::tables_test {

using test_support::TTestRowCursor;
using test_support::TTestRowTable;

ConstraintTablesTest::ConstraintTablesTest() {
  session_.SetSessionID(1);
  // Make passes this cursor to CreateTable, so it gets its session before a test body can run.
  creator_.SetSession(&session_);
}

// The cursors are destroyed while the database and the session they were given still exist.
ConstraintTablesTest::~ConstraintTablesTest() { cursors_.clear(); }

// Definitions are collected in a fixed order, primary key, unique constraints, then those of
// extra, and the table is created from them in one call. Without key fields there is neither a
// primary index nor a primary-key constraint.
TTestRowTable& ConstraintTablesTest::Make(const WideString& name, std::initializer_list<TFieldSpec> fields,
                                          std::initializer_list<const char16_t*> key_fields,
                                          const std::function<void(TVLRConstraintDefs&)>& extra,
                                          std::initializer_list<const char16_t*> unique_fields) {
  TVLRFieldDefs field_defs;
  for (const TFieldSpec& field : fields) {
    TVLRFieldDef* def = field_defs.AddCreated();
    def->SetName(field.Name);
    def->SetFieldDefDataType(field.Type, field.Size);
  }
  TVLRIndexDefs index_defs;
  TVLRConstraintDefs constraint_defs;
  if (key_fields.size() > 0) {
    auto index = std::make_unique<TVLRIndexDef>();
    index->SetName(u"PK_" + name);
    index->SetPrimary(true);
    index->SetUnique(true);
    index->SetColumnCount(static_cast<int32_t>(key_fields.size()));
    TVLRConstraintDefPrimary* key = constraint_defs.AddPK();
    key->SetName(u"PK_" + name);
    // The constraint finds its index by name, so this must equal the name given to the index
    // above.
    key->SetIndexName(u"PK_" + name);
    int32_t c = 0;
    for (const char16_t* field : key_fields) {
      // c counts the index columns in step with the key's own column list, so both have the same
      // field order.
      index->GetIndexColumn(c++).SetFieldName(field);
      key->Columns.push_back({field, 0});
    }
    index_defs.Add(std::move(index));
  }
  for (const char16_t* field : unique_fields) {
    const WideString unique_name = u"UQ_" + WideString(field);
    // Each unique field gets a single-column index of its own; two fields listed here do not form
    // one combined key.
    auto index = std::make_unique<TVLRIndexDef>();
    index->SetName(unique_name);
    index->SetUnique(true);
    index->SetColumnCount(1);
    index->GetIndexColumn(0).SetFieldName(field);
    index_defs.Add(std::move(index));
    TVLRConstraintDefUnique* unique = constraint_defs.AddUnique();
    unique->SetName(unique_name);
    unique->SetIndexName(unique_name);
    unique->Columns.push_back({field, 0});
  }
  // An empty function would throw if called, hence the test.
  if (extra) extra(constraint_defs);
  auto table = std::make_unique<TTestRowTable>(&database_, name);
  // The reference is taken before the move, which leaves table empty. It stays valid for as long
  // as the database keeps the table.
  TTestRowTable& made = *table;
  database_.AddTableData(std::move(table));
  made.CreateTable(creator_, field_defs, index_defs, constraint_defs);
  return made;
}

TTestRowCursor& ConstraintTablesTest::Open(const WideString& table_name) {
  cursors_.push_back(std::make_unique<TTestRowCursor>(database_));
  // The vector holds pointers, so this reference survives later calls of Open that make the vector
  // grow.
  TTestRowCursor& cursor = *cursors_.back();
  cursor.SetTableName(table_name);
  cursor.SetSession(&session_);
  cursor.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
  return cursor;
}

namespace {

void PutCell(TVLRCursor& cursor, int32_t field_no, const TCell& cell) {
  TVLRVariant value;
  switch (cell.Kind) {
    case TCell::kNull:
      // NULL needs the flag alone; there is no value to convert.
      SetFieldNull(cursor.CurrentRecordBuffer(), field_no, true);
      return;
    case TCell::kInt:
      value.SetAsInteger(cell.Int);
      break;
    case TCell::kText:
      value.SetAsWideString(cell.Text);
      break;
  }
  // The number counts the table's own fields, not the visible ones, and the null buffer selects
  // the current record.
  cursor.SetFieldValue(value, field_no, true, nullptr);
}

}  // namespace

void ConstraintTablesTest::Fill(TVLRCursor& cursor, std::initializer_list<TCell> cells) {
  // No defaults are applied, so fields beyond the given cells stay NULL.
  cursor.InternalInitRecord(cursor.CurrentRecordBuffer(), false);
  int32_t field_no = 0;
  for (const TCell& cell : cells) PutCell(cursor, field_no++, cell);
}

void ConstraintTablesTest::Insert(TVLRCursor& cursor, std::initializer_list<TCell> cells) {
  Fill(cursor, cells);
  cursor.InternalPost(true);
}

void ConstraintTablesTest::Update(TVLRCursor& cursor, int32_t row,
                                  std::initializer_list<std::pair<int32_t, TCell>> changes) {
  // A test row's number is the first part of its record ID, with 0 as the second. Both position
  // flags are cleared so that the read takes the record at this ID.
  cursor.CurrentRecordID = TVLRRecordID{row, 0};
  cursor.FirstPosition = false;
  cursor.LastPosition = false;
  // A failed assertion leaves this function only; the calling test goes on.
  ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
  // The edit buffer must receive the row before the cells change, or the old image would already
  // contain the new values.
  std::memcpy(cursor.EditRecordBuffer(), cursor.CurrentRecordBuffer(), static_cast<size_t>(cursor.RecordBufferSize()));
  for (const auto& [field_no, cell] : changes) PutCell(cursor, field_no, cell);
  cursor.InternalPost(false);
}

void ConstraintTablesTest::Delete(TVLRCursor& cursor, int32_t row) {
  cursor.CurrentRecordID = TVLRRecordID{row, 0};
  cursor.FirstPosition = false;
  cursor.LastPosition = false;
  cursor.InternalDelete();
}

std::vector<std::string> ConstraintTablesTest::Rows(const TTestRowTable& table) {
  const TVLRFieldDefs& fields = table.FieldManager()->FieldDefs();
  std::vector<std::string> rows;
  for (const std::vector<uint8_t>& image : table.LiveRows()) {
    std::string text;
    for (int32_t f = 0; f < fields.Count(); ++f) {
      if (f > 0) text += ",";
      // The flag is tested first because the bytes of a NULL field carry no value. A row of 1,
      // NULL and x reads "1,-,x".
      if (IsFieldNull(image.data(), f)) {
        text += "-";
        continue;
      }
      const TVLRFieldDef& field = *fields.GetDef(f);
      TVLRVariant value;
      value.SetData(const_cast<uint8_t*>(image.data()) + field.MemoryOffset(), field.MemoryDataSize(),
                    field.BaseFieldType(), true);
      text += U8(value.GetAsWideString());
    }
    rows.push_back(text);
  }
  return rows;
}

std::vector<std::string> ConstraintTablesTest::Names(const TVLRTableData& table, TVLRConstraintType kind) {
  const TVLRConstraintDefs& defs = table.ConstraintManager()->ConstraintDefs();
  std::vector<std::string> names;
  for (int32_t i = 0; i < defs.Count(); ++i) {
    // Names come out in definition order, so a test can compare the whole vector.
    if (defs.GetDef(i)->ConstraintType() == kind) names.push_back(U8(defs.GetDef(i)->Name()));
  }
  return names;
}

std::unique_ptr<TVLRConstraintDefForeignKey> ConstraintTablesTest::ForeignKey(
    const char16_t* name, const char16_t* parent, std::initializer_list<const char16_t*> columns,
    TVLRConstraintForeignKeyAction delete_action, TVLRConstraintForeignKeyAction update_action,
    TVLRConstraintForeignKeyMatchType match) {
  // The definition belongs to the caller and is not part of a table until it is added to one.
  auto def = std::make_unique<TVLRConstraintDefForeignKey>();
  def->SetName(name);
  def->SetReferencedTableName(parent);
  for (const char16_t* column : columns) def->Columns.push_back({column, 0});
  def->SetDeleteAction(delete_action);
  def->SetUpdateAction(update_action);
  def->SetMatchType(match);
  return def;
}

}  // namespace vlr::tables_test
