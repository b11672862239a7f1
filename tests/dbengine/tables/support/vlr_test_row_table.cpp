/*
 * Keeps a table in memory as a vector of optional record images, with a cursor that walks it by
 * row number. A record ID's PageNo is the position in the vector, and a deleted row leaves an
 * empty slot, so the IDs of other rows stay valid. Writes take the cursor's current record buffer,
 * and constraint checks and foreign-key actions run before the vector changes. Reads copy an image
 * into that buffer and skip rows the cursor's filter expression rejects. The index manager stores
 * definitions only and answers uniqueness questions by comparing rows.
 */
#include "tests/dbengine/tables/support/vlr_test_row_table.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_field_compare.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/tables/vlr_base_constraint_manager.h"
#include "dbengine/tables/vlr_base_session.h"
#include "dbengine/tables/vlr_expression_interface.h"
#include "dbengine/tables/vlr_field_data.h"

namespace vlr::test_support {

// ---- index manager ---------------------------------------------------------------------------

void TTestRowIndexManager::NotHere() { throw std::logic_error("not offered by the test row index"); }

int32_t TTestRowIndexManager::CreateIndex(TVLRCursor&, TVLRIndexDef& index_def) {
  // The ID goes into the caller's definition before the copy is made, so both carry the same one.
  index_def.SetObjectID(FNextID++);
  auto copy = std::make_unique<TVLRIndexDef>();
  copy->Assign(index_def);
  FIndexDefs.Add(std::move(copy));
  return index_def.ObjectID();
}

void TTestRowIndexManager::DropIndex(int32_t, int32_t index_id) {
  // An unknown ID is ignored.
  const int32_t at = FIndexDefs.GetDefNumberByObjectId(index_id);
  if (at >= 0) FIndexDefs.Delete(at);
}

int32_t TTestRowIndexManager::CompareRecordBuffersByIndex(int32_t index_id, const void* buffer1, const void* buffer2,
                                                          int32_t index_field_count) {
  const auto* index = static_cast<const TVLRIndexDef*>(FIndexDefs.GetDefByObjectId(index_id));
  if (index == nullptr) throw std::logic_error("no index of that id in the test index manager");
  const TVLRFieldDefs& fields = FTable.FieldManager()->FieldDefs();
  // A count of 0 or less means all columns, and a larger one is capped: 5 on a two-column index
  // compares 2.
  const int32_t columns =
      index_field_count > 0 ? std::min(index_field_count, index->ColumnCount()) : index->ColumnCount();
  for (int32_t c = 0; c < columns; ++c) {
    const int32_t field_no = fields.GetDefNumberByName(index->GetIndexColumn(c).FieldName());
    const TVLRFieldDef& field = *fields.GetDef(field_no);
    const bool null1 = IsFieldNull(buffer1, field_no);
    const bool null2 = IsFieldNull(buffer2, field_no);
    // Two NULLs count as equal and a NULL sorts before any value, so (NULL, 3) against (NULL, 5)
    // is decided by the second column.
    if (null1 && null2) continue;
    if (null1 != null2) return null1 ? -1 : 1;
    const auto* data1 = static_cast<const uint8_t*>(buffer1) + field.MemoryOffset();
    const auto* data2 = static_cast<const uint8_t*>(buffer2) + field.MemoryOffset();
    const int32_t result =
        CompareFieldData(field.BaseFieldType(), data1, field.MemoryDataSize(), data2, field.MemoryDataSize(), false);
    if (result != 0) return result;
  }
  return 0;
}

bool TTestRowIndexManager::CanInsertRecord(int32_t index_id, int32_t, const void* record_buffer) {
  for (const auto& row : FTable.Rows) {
    // A scan over all rows stands in for a key lookup. Empty slots are skipped, and since NULLs
    // compare equal, a second all-NULL key is refused too.
    if (row && CompareRecordBuffersByIndex(index_id, row->data(), record_buffer, 0) == 0) return false;
  }
  return true;
}

bool TTestRowIndexManager::CanUpdateRecord(int32_t index_id, int32_t session_id, const void* old_record_buffer,
                                           const void* new_record_buffer) {
  // An unchanged key must be accepted here: the scan below would find the row's own stored image
  // and refuse it.
  if (CompareRecordBuffersByIndex(index_id, old_record_buffer, new_record_buffer, 0) == 0) return true;
  return CanInsertRecord(index_id, session_id, new_record_buffer);
}

// ---- table object -----------------------------------------------------------------------------

TTestRowTable::TTestRowTable(TVLRDatabaseData* database_data, WideStringView table_name)
    : TVLRTableData(database_data) {
  SetTableName(table_name);
  FInMemory = true;
}

void TTestRowTable::CreateTable(TVLRCursor& cursor, TVLRFieldDefs& field_defs, TVLRIndexDefs& index_defs,
                                TVLRConstraintDefs& constraint_defs) {
  ValidateFieldDefs(field_defs);
  ValidateIndexDefs(index_defs);
  ValidateConstraintDefs(constraint_defs);
  BuildDefinitions(cursor, field_defs, index_defs, constraint_defs);
  FTableState.LastTableOperation = ltoCreateTable;
}

void TTestRowTable::IncTableMetaDataState(TVLRLastTableOperation operation) {
  if (FailNextMetaDataChange) {
    // Cleared before raising, so one change fails and a retry goes through. The base class has not
    // been called yet, so its state does not advance.
    FailNextMetaDataChange = false;
    RaiseVLR(1, u"saving the definitions of '%s' failed", {FTableName});
  }
  TVLRTableData::IncTableMetaDataState(operation);
}

// An image is this many bytes from the start of a cursor's buffer, which must be at least that
// long.
int32_t TTestRowTable::RecordImageSize() const { return FFieldManager->FieldDefs().GetMemoryRecordBufferSize(); }

// The result is packed, so its positions are not row numbers: with slot 1 empty, the row with
// PageNo 2 comes back at position 1.
std::vector<std::vector<uint8_t>> TTestRowTable::LiveRows() const {
  std::vector<std::vector<uint8_t>> rows;
  for (const auto& row : Rows) {
    if (row) rows.push_back(*row);
  }
  return rows;
}

void TTestRowTable::UpdateRecordCount() {
  // Counted afresh after each insert and delete; an update leaves the number of filled slots
  // alone. The cast is unchecked and relies on the record manager being a TTestRowRecordManager.
  static_cast<TTestRowRecordManager&>(*FRecordManager)
      .SetRecordCount(std::count_if(Rows.begin(), Rows.end(), [](const auto& row) { return row.has_value(); }));
}

void TTestRowTable::InsertRow(TVLRCursor& cursor) {
  uint8_t* buffer = cursor.CurrentRecordBuffer();
  // Runs before the row is appended: a failed check leaves the table as it was, and a uniqueness
  // scan cannot meet the new row itself.
  CheckConstraints(cursor, cursor.Session()->SessionID(), buffer, nullptr, true, cursor.CurrentRecordID, false);
  Rows.emplace_back(std::vector<uint8_t>(buffer, buffer + RecordImageSize()));
  // Rows are appended and empty slots are not reused: with three slots in the vector, the new row
  // gets PageNo 3.
  cursor.CurrentRecordID = TVLRRecordID{static_cast<int32_t>(Rows.size()) - 1, 0};
  UpdateRecordCount();
}

void TTestRowTable::UpdateRow(TVLRCursor& cursor) {
  uint8_t* buffer = cursor.CurrentRecordBuffer();
  // The current buffer holds the new values and the edit buffer the old ones.
  CheckConstraints(cursor, cursor.Session()->SessionID(), buffer, cursor.EditRecordBuffer(), false,
                   cursor.CurrentRecordID, false);
  // The vector still holds the old image while the actions run, and an exception from them leaves
  // this row unchanged.
  if (FConstraintManager->ConstraintDefs().ForeignKeysActionsUpdateExists()) ExecuteForeignKeyActions(cursor, true);
  Rows.at(static_cast<size_t>(cursor.CurrentRecordID.PageNo)) =
      std::vector<uint8_t>(buffer, buffer + RecordImageSize());
}

void TTestRowTable::DeleteRow(TVLRCursor& cursor) {
  auto& row = Rows.at(static_cast<size_t>(cursor.CurrentRecordID.PageNo));
  if (!row) throw std::logic_error("the test row is already deleted");
  // The actions read the key from the cursor's current record, so it has to hold the row being
  // deleted, whatever the caller left there.
  std::memcpy(cursor.CurrentRecordBuffer(), row->data(), row->size());
  if (FConstraintManager->ConstraintDefs().ForeignKeysActionsDeleteExists()) ExecuteForeignKeyActions(cursor, false);
  // Looked up again instead of through row, since an action that adds rows could move the vector's
  // elements.
  Rows.at(static_cast<size_t>(cursor.CurrentRecordID.PageNo)).reset();
  UpdateRecordCount();
}

bool TTestRowTable::InsertRecord(TVLRCursor& cursor) {
  InsertRow(cursor);
  // Failure arrives as an exception, so true is the only value returned.
  return true;
}

bool TTestRowTable::DeleteRecord(TVLRCursor& cursor) {
  DeleteRow(cursor);
  return true;
}

bool TTestRowTable::UpdateRecord(TVLRCursor& cursor) {
  UpdateRow(cursor);
  return true;
}

int32_t TTestRowTable::CompareRecordID(const TVLRRecordID& record_id1, const TVLRRecordID& record_id2) {
  if (record_id1.PageNo != record_id2.PageNo) return record_id1.PageNo < record_id2.PageNo ? -1 : 1;
  if (record_id1.PageItemNo != record_id2.PageItemNo) return record_id1.PageItemNo < record_id2.PageItemNo ? -1 : 1;
  return 0;
}

std::vector<int32_t> TTestRowTable::VisibleRows(TVLRCursor& cursor) {
  // A cursor of another class makes this throw std::bad_cast.
  auto& row_cursor = dynamic_cast<TTestRowCursor&>(cursor);
  // The row numbers are collected before the caller changes anything, so an update of a filtered
  // column cannot bring rows into the statement or drop them from it midway.
  std::vector<int32_t> rows;
  for (int32_t row = 0; row < static_cast<int32_t>(Rows.size()); ++row) {
    if (Rows[static_cast<size_t>(row)] && row_cursor.RowVisible(row)) rows.push_back(row);
  }
  return rows;
}

int64_t TTestRowTable::DeleteVisibleRecords(TVLRCursor& cursor) {
  // IsRecordExists answers false while either flag is set, and the rows below are addressed
  // through CurrentRecordID.
  cursor.FirstPosition = false;
  cursor.LastPosition = false;
  int64_t deleted = 0;
  for (int32_t row : VisibleRows(cursor)) {
    if (!Rows[static_cast<size_t>(row)]) continue;  // gone through an action of an earlier row
    cursor.CurrentRecordID = TVLRRecordID{row, 0};
    DeleteRow(cursor);
    // Counts the rows deleted by this loop, not those removed by foreign-key actions.
    ++deleted;
  }
  return deleted;
}

int64_t TTestRowTable::UpdateVisibleRecords(TVLRCursor& cursor, const TVLRWideStringList& field_names,
                                            std::span<TVLRVariant* const> values, bool skip_fk_check,
                                            const TVLRRowValues& row_values) {
  if (static_cast<int32_t>(values.size()) != field_names.Count()) throw std::logic_error("one value per name");
  cursor.FirstPosition = false;
  cursor.LastPosition = false;
  // A temporary buffer holds each row's old image. The cursor's own edit buffer is put back on
  // both ways out, as the cursor would otherwise point to freed memory.
  uint8_t* saved_edit = cursor.EditRecordBuffer();
  uint8_t* edit = cursor.AllocateRecordBuffer();
  cursor.SetEditRecordBuffer(edit);
  int64_t updated = 0;
  try {
    for (int32_t row : VisibleRows(cursor)) {
      const auto& image = Rows[static_cast<size_t>(row)];
      if (!image) continue;
      ++updated;
      std::memcpy(cursor.CurrentRecordBuffer(), image->data(), image->size());
      cursor.CurrentRecordID = TVLRRecordID{row, 0};
      // The old image must be saved before SetFieldValue writes into the current buffer, because
      // the constraint check compares the two.
      std::memcpy(edit, cursor.CurrentRecordBuffer(), static_cast<size_t>(cursor.RecordBufferSize()));
      // Runs before the values are read, so a callback can recompute them from the old row: for n
      // + 1 with n = 4 it can supply 5.
      if (row_values) row_values(edit);
      for (int32_t i = 0; i < field_names.Count(); ++i) {
        const int32_t field_no = cursor.VisibleFieldDefs().GetDefNumberByName(field_names.GetStrings(i));
        cursor.SetFieldValue(*values[static_cast<size_t>(i)], field_no, false, cursor.CurrentRecordBuffer());
      }
      uint8_t* buffer = cursor.CurrentRecordBuffer();
      CheckConstraints(cursor, cursor.Session()->SessionID(), buffer, edit, false, cursor.CurrentRecordID,
                       skip_fk_check);
      if (FConstraintManager->ConstraintDefs().ForeignKeysActionsUpdateExists()) {
        ExecuteForeignKeyActions(cursor, true);
      }
      // Stored once checks and actions have passed. If a later row fails, the rows already stored
      // keep their new values.
      Rows[static_cast<size_t>(row)] = std::vector<uint8_t>(buffer, buffer + RecordImageSize());
    }
  } catch (...) {
    cursor.SetEditRecordBuffer(saved_edit);
    cursor.FreeRecordBuffer(edit);
    throw;
  }
  cursor.SetEditRecordBuffer(saved_edit);
  cursor.FreeRecordBuffer(edit);
  return updated;
}

std::unique_ptr<IVLRSequenceManager> TTestRowTable::NewSequenceManager() {
  return std::make_unique<TTestSequenceManager>();
}

std::unique_ptr<IVLRIndexManager> TTestRowTable::NewIndexManager() {
  return std::make_unique<TTestRowIndexManager>(*this);
}

std::unique_ptr<IVLRConstraintManager> TTestRowTable::NewConstraintManager() {
  return std::make_unique<TVLRBaseConstraintManager>(this);
}

// ---- database and cursor ------------------------------------------------------------------------

IVLRTableData* TTestRowDatabase::CreateTableData(TVLRCursor& cursor) {
  // Rows exist only inside a table object, so there is nothing a missing one could be created from
  // by name.
  RaiseVLR(1, u"Table '%s' does not exist", {cursor.TableName()});
}

TTestRowCursor::~TTestRowCursor() {
  try {
    // An exception that left the destructor would end the program.
    CloseTable();
  } catch (const std::exception&) {
    // A cursor without a session: the table has already forgotten it.
  }
}


void TTestRowCursor::OpenTableByFieldDefs(TVLRFieldDefs*, TVLRIndexDefs*, TVLRConstraintDefs*) {
  // The definitions passed in are ignored; the cursor takes copies of the table's own. Both checks
  // come before the cursor is changed.
  auto* table = dynamic_cast<TTestRowTable*>(FDatabase.FindTableData(*this));
  if (table == nullptr) RaiseVLR(1, u"Table '%s' does not exist", {FTableName});
  if (table->CheckCannotOpenExclusive(this)) RaiseVLR(2, u"Table '%s' is in use", {FTableName});
  FTable = table;
  FFieldDefs.Assign(table->FieldManager()->FieldDefs());
  FIndexDefs.Assign(table->IndexManager()->IndexDefs());
  FConstraintDefs.Assign(table->ConstraintManager()->ConstraintDefs());
  // The field layout and buffer geometry must be set before the record buffers are allocated.
  InternalInitFieldDefs();
  FCurrentRecordBuffer = AllocateRecordBuffer();
  FEditRecordBuffer = AllocateRecordBuffer();
  InternalInitRecord(FCurrentRecordBuffer, false);
  table->OpenTable(*this);
  InternalFirst();
}

void TTestRowCursor::InternalInitFieldDefs() {
  // Offsets are computed first because the visible definitions copy them. Each visible field i
  // refers back to field i.
  FFieldDefs.RecalcFieldOffsets();
  FVisibleFieldDefs.Clear();
  for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
    TVLRFieldDef* visible = FVisibleFieldDefs.AddCreated();
    visible->Assign(*FFieldDefs.GetDef(i));
    visible->SetFieldNoReference(i);
  }
  SetBufferGeometry(0);
}

void TTestRowCursor::CloseTable() {
  FreeRecordBuffer(FCurrentRecordBuffer);
  FreeRecordBuffer(FEditRecordBuffer);
  if (FTable != nullptr && FIsOpen) {
    // Cleared before the call so that if it throws, a second CloseTable, such as the destructor's,
    // does not close the table again.
    FIsOpen = false;
    FTable->CloseTable(*this);
  }
  FIsOpen = false;
}

bool TTestRowCursor::RowVisible(int32_t row) {
  // Without a filter even an empty slot counts as visible, so callers test the slot first.
  if (FSQLFilterExpression == nullptr) return true;
  const auto& image = FTable->Rows.at(static_cast<size_t>(row));
  if (!image) return false;
  // The filter works on a scratch buffer so that testing a row leaves the cursor's current record
  // alone.
  uint8_t* scratch = AllocateRecordBuffer();
  std::memcpy(scratch, image->data(), image->size());
  FSQLFilterExpression->AssignCursorBuffer(scratch);
  bool visible = false;
  try {
    visible = FSQLFilterExpression->GetResult();
  } catch (...) {
    FreeRecordBuffer(scratch);
    throw;
  }
  FreeRecordBuffer(scratch);
  return visible;
}

bool TTestRowCursor::IsRecordExists() {
  const int32_t row = CurrentRecordID.PageNo;
  return !FirstPosition && !LastPosition && row >= 0 && row < static_cast<int32_t>(FTable->Rows.size()) &&
         FTable->Rows[static_cast<size_t>(row)].has_value();
}

int64_t TTestRowCursor::GetRecordCount() {
  int64_t count = 0;
  for (int32_t row = 0; row < static_cast<int32_t>(FTable->Rows.size()); ++row) {
    // The filter runs on each live row at every call, so the count follows changes at once.
    if (FTable->Rows[static_cast<size_t>(row)] && RowVisible(row)) ++count;
  }
  return count;
}

TVLRGetRecordResult TTestRowCursor::GetRecordBuffer(TVLRGetRecordMode get_record_mode) {
  const auto rows = static_cast<int32_t>(FTable->Rows.size());
  auto read = [&](int32_t row) {
    const auto& image = *FTable->Rows[static_cast<size_t>(row)];
    std::memcpy(FCurrentRecordBuffer, image.data(), image.size());
    CurrentRecordID = TVLRRecordID{row, 0};
    FirstPosition = false;
    LastPosition = false;
    return grrOK;
  };
  auto live = [&](int32_t row) { return FTable->Rows[static_cast<size_t>(row)].has_value() && RowVisible(row); };
  switch (get_record_mode) {
    case grmCurrent:
      // The row is copied from the table again, so changes stored since the last read show up.
      return IsRecordExists() ? read(CurrentRecordID.PageNo) : grrError;
    case grmNext:
      // With slot 2 empty, a step from row 1 lands on row 3. After a delete the ID still names the
      // emptied slot, so the walk goes on from there.
      for (int32_t row = FirstPosition ? 0 : CurrentRecordID.PageNo + 1; !LastPosition && row < rows; ++row) {
        if (live(row)) return read(row);
      }
      InternalLast();
      return grrEOF;
    case grmPrior:
      // Starts at the last slot when the cursor stands past the end. While FirstPosition is set
      // the loop does not run and the answer is grrBOF again.
      for (int32_t row = LastPosition ? rows - 1 : CurrentRecordID.PageNo - 1; !FirstPosition && row >= 0; --row) {
        if (live(row)) return read(row);
      }
      InternalFirst();
      return grrBOF;
  }
  return grrError;
}

void TTestRowCursor::InternalPost(bool to_insert) {
  if (to_insert) {
    FTable->InsertRow(*this);
  } else {
    FTable->UpdateRow(*this);
  }
}

TTestRowTables::TTestRowTables(TVLRDatabaseData& database)
    : FCursors(SetLocalCursorFactory([&database] { return std::make_unique<TTestRowCursor>(database); })),
      FExpressions(SetExpressionFactory([](TVLRBaseSession*) { return std::make_unique<TTestExpression>(); })) {}

TTestRowTables::~TTestRowTables() {
  // Puts back what the constructor replaced; nested scopes have to end in reverse order.
  SetLocalCursorFactory(std::move(FCursors));
  SetExpressionFactory(std::move(FExpressions));
}

}  // namespace vlr::test_support
