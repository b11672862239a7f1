// The constraint half of the table object: row checks handed to the
// constraint manager, and foreign keys (adding, linking, checking, deleting
// and renaming both halves, and the actions a parent's row changes run on
// its children).
//
// Another table is reached through an auxiliary cursor (TVLRReferencedTable)
// opened on it in the same database; the table object behind it is the
// database's one object of that name. The cursor, its record buffer and its
// filter are freed on every path.
#include "dbengine/tables/vlr_table_data.h"

#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "dbengine/foundation/vlr_crc.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/foundation/vlr_undo_on_failure.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/foundation/vlr_variant_conversions.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/tables/vlr_base_session.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_database_data.h"
#include "dbengine/tables/vlr_engine_factories.h"
#include "dbengine/tables/vlr_expression_interface.h"
#include "dbengine/tables/vlr_field_data.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "support/log_calls.h"

namespace vlr {

namespace {

// The array's size counts its terminating zero, hence the minus one: a prefix of 4 characters
// takes 10 bytes, and 10 / 2 - 1 = 4. This works only while the prefix is declared as an array;
// for a pointer, sizeof would give the pointer's own size.
constexpr size_t kTemporaryFKPrefixLength = sizeof(kTemporaryForeignKeyPrefix) / sizeof(char16_t) - 1;

// Returns the first index marked primary, or null when there is none, which callers have to test.
// The pointer leads into index_defs and is good only as long as that list keeps the index.
const TVLRIndexDef* PrimaryIndexOf(const TVLRIndexDefs& index_defs) {
  for (int32_t i = 0; i < index_defs.Count(); ++i) {
    const TVLRIndexDef* index = index_defs.GetIndexDef(i);
    if (index->Primary()) return index;
  }
  return nullptr;
}

// Signed, so that it compares directly with the int32_t loop counters and with an index's
// ColumnCount().
int32_t ColumnCount(const TVLRConstraintDefForeignKeyAction& def) { return static_cast<int32_t>(def.Columns.size()); }

// The cursor reads rows into a buffer of its own while the scope lasts;
// its current buffer and its position come back at the end, also after a
// failure.
class TScratchRow {
 public:
  // Position and current buffer are recorded by the initializers, before the body swaps in the
  // scratch buffer; afterwards the caller's buffer could no longer be asked for.
  explicit TScratchRow(TVLRCursor& cursor)
      : FCursor(cursor), FPosition(cursor.SavePosition()), FSavedBuffer(cursor.CurrentRecordBuffer()) {
    FCursor.SetCurrentRecordBuffer(FCursor.AllocateRecordBuffer());
  }
  // Undoes the constructor in an order that matters: the caller's buffer is put back before the
  // scratch one is freed, so the cursor is not left pointing at freed memory. A failing
  // RestorePosition is only logged, because an exception leaving a destructor ends the program,
  // and the saved position is freed in either case.
  ~TScratchRow() {
    // The scratch buffer is taken from the cursor, not from a member, so code inside the scope
    // must leave the cursor's current buffer as it found it. Nested scopes on one cursor meet this
    // by unwinding in reverse order.
    uint8_t* scratch = FCursor.CurrentRecordBuffer();
    FCursor.SetCurrentRecordBuffer(FSavedBuffer);
    FCursor.FreeRecordBuffer(scratch);
    try {
      FCursor.RestorePosition(FPosition);
    } catch (const std::exception& e) {
      LogError(u"Restoring a cursor's position after a foreign-key check", e);
    }
    FCursor.FreePosition(FPosition);
  }
  TScratchRow(const TScratchRow&) = delete;
  TScratchRow& operator=(const TScratchRow&) = delete;

 private:
  TVLRCursor& FCursor;
  void* FPosition;
  uint8_t* FSavedBuffer;
};

// The cursor's current buffer is its edit buffer (the row as stored) while
// the scope lasts, when active.
class TOldValuesAsCurrent {
 public:
  // The current buffer is remembered in both cases, but with active false neither the constructor
  // nor the destructor touches the cursor, so callers can declare the scope unconditionally.
  TOldValuesAsCurrent(TVLRCursor& cursor, bool active)
      : FCursor(cursor), FSaved(cursor.CurrentRecordBuffer()), FActive(active) {
    if (FActive) FCursor.SetCurrentRecordBuffer(FCursor.EditRecordBuffer());
  }
  ~TOldValuesAsCurrent() {
    if (FActive) FCursor.SetCurrentRecordBuffer(FSaved);
  }
  TOldValuesAsCurrent(const TOldValuesAsCurrent&) = delete;
  TOldValuesAsCurrent& operator=(const TOldValuesAsCurrent&) = delete;

 private:
  TVLRCursor& FCursor;
  uint8_t* FSaved;
  bool FActive;
};

// Whether some row of the cursor's table satisfies the expression. The
// rows are read into a scratch buffer; the cursor's position and buffer are
// kept, so the cursor may be the one whose rows are being checked.
bool FindRowMatching(TVLRCursor& cursor, IVLRExpression& expression) {
  const TScratchRow scratch(cursor);
  // Marks the cursor as standing before its first row, so that the first grmNext yields row one
  // wherever the caller had left it.
  cursor.FirstPosition = true;
  cursor.LastPosition = false;
  // Has to follow the scratch scope, which changes the current buffer. One assignment serves the
  // whole walk, since each row is read into that same buffer.
  expression.AssignCursorBuffer(cursor.CurrentRecordBuffer());
  // Any result other than grrOK ends the walk and counts as no match; an empty table therefore
  // gives false at once.
  while (cursor.GetRecordBuffer(grmNext) == grrOK) {
    if (expression.GetResult()) return true;
  }
  return false;
}

}  // namespace

// An auxiliary cursor opened on another table of the database: read-only,
// exclusive and without the existence check as the operation asks, of the
// given session. Closed and freed with the object, also after a failure;
// a filter set through it is cleared before it is freed.
class TVLRReferencedTable {
 public:
  // The cursor's properties are set before the table is opened. When a later step throws, the
  // destructor does not run for the half-built object, so the catch block calls Close() itself
  // before passing the error on.
  TVLRReferencedTable(TVLRDatabaseData* database_data, TVLRBaseSession* session, bool in_memory, bool design_mode,
                      WideStringView table_name, bool exclusive, bool skip_table_exists_check)
      : FCursor(CreateLocalCursor()) {
    FCursor->SetTableName(table_name);
    FCursor->SetReadOnly(true);
    FCursor->SetExclusive(exclusive);
    FCursor->SetSkipTableExistsCheck(skip_table_exists_check);
    FCursor->SetSession(session);
    FCursor->SetInMemory(in_memory);
    FCursor->SetIsDesignMode(design_mode);
    try {
      FCursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
      // Set directly after the opening succeeded, so Close() closes the table if one of the
      // following steps fails, but not if the opening itself did.
      FOpened = true;
      FCursor->InternalInitFieldDefs();
      FCursor->InternalFirst();
      // Rows need a buffer to be read into. One is allocated only when the cursor has none, and
      // FOwnBuffer remembers that it is this object's to free.
      if (FCursor->CurrentRecordBuffer() == nullptr) {
        FOwnBuffer = FCursor->AllocateRecordBuffer();
        FCursor->SetCurrentRecordBuffer(FOwnBuffer);
      }
      // Without a database object, or when the table found is not a TVLRTableData, FTable stays
      // null and error 11484 is raised. Table() can therefore dereference it unchecked once
      // construction is over.
      IVLRTableData* table = database_data != nullptr ? database_data->FindTableData(*FCursor) : nullptr;
      FTable = dynamic_cast<TVLRTableData*>(table);
      if (FTable == nullptr) RaiseVLR(11484, STableNotFound, {table_name});
    } catch (...) {
      Close();
      throw;
    }
  }
  ~TVLRReferencedTable() { Close(); }
  TVLRReferencedTable(const TVLRReferencedTable&) = delete;
  TVLRReferencedTable& operator=(const TVLRReferencedTable&) = delete;

  TVLRCursor& Cursor() const { return *FCursor; }
  TVLRTableData& Table() const { return *FTable; }
  const WideString& TableName() const { return FCursor->TableName(); }
  // The cursor shows only the rows the expression accepts (and builds its
  // record bitmap for them when asked for its count).
  void SetFilter(std::unique_ptr<IVLRExpression> filter) {
    // The cursor gets the new filter first; only then does the move destroy the previous one. In
    // the other order the cursor would for a moment refer to a freed expression.
    FCursor->SetSQLFilter(filter.get());
    FFilter = std::move(filter);
  }

 private:
  // Takes things down in reverse dependency: filter off the cursor, buffer off the cursor, table
  // closed, cursor freed, and the filter expression last. Clearing the filter and closing the
  // table each have their own try block, so a failure in one is logged and the later steps still
  // run.
  void Close() noexcept {
    try {
      if (FFilter) FCursor->SetSQLFilter(nullptr);
    } catch (const std::exception& e) {
      LogError(u"Clearing the filter of an auxiliary cursor", e);
    }
    if (FOwnBuffer != nullptr) {
      // The buffer is detached only if it is still the current one; another buffer set in the
      // meantime is left in place.
      if (FCursor->CurrentRecordBuffer() == FOwnBuffer) FCursor->SetCurrentRecordBuffer(nullptr);
      FCursor->FreeRecordBuffer(FOwnBuffer);
    }
    if (FOpened) {
      FOpened = false;
      try {
        FCursor->CloseTable();
      } catch (const std::exception& e) {
        LogError(u"Closing an auxiliary cursor", e);
      }
    }
    FCursor.reset();
    FFilter.reset();
  }

  std::unique_ptr<TVLRCursor> FCursor;
  std::unique_ptr<IVLRExpression> FFilter;  // outlives its use as the cursor's filter
  // Not owned: it is the database's table object, and it is not freed here.
  TVLRTableData* FTable = nullptr;
  uint8_t* FOwnBuffer = nullptr;
  bool FOpened = false;
};

namespace {

// An auxiliary cursor of the calling cursor's session, in-memory flag and
// design mode.
std::unique_ptr<TVLRReferencedTable> OpenReferencedTable(TVLRDatabaseData* database_data, const TVLRCursor& cursor,
                                                         WideStringView table_name, bool exclusive,
                                                         bool skip_table_exists_check) {
  return std::make_unique<TVLRReferencedTable>(database_data, cursor.Session(), cursor.InMemory(),
                                               cursor.IsDesignMode(), table_name, exclusive,
                                               skip_table_exists_check);
}

}  // namespace

// ---- row checks ---------------------------------------------------------------------------

void TVLRTableData::CheckConstraints(TVLRCursor& cursor, int32_t session_id, const void* new_record_buffer,
                                     const void* old_record_buffer, bool to_insert,
                                     const TVLRRecordID& current_record_id, bool skip_fk_check) {
  // Also tells CheckUniqueIndexes whether it may use FConstraintManager, which can be null when
  // this is false.
  const bool constraints_checked = FConstraintManager && !FConstraintManager->Empty();
  if (constraints_checked) {
    FConstraintManager->CheckConstraints(cursor, session_id, new_record_buffer, old_record_buffer, to_insert,
                                         current_record_id, skip_fk_check);
  }
  // Runs after the constraints, so a duplicate key covered by a primary-key or unique constraint
  // is reported by that constraint, and this pass deals with the unique indexes that have none.
  CheckUniqueIndexes(cursor, session_id, new_record_buffer, old_record_buffer, to_insert, constraints_checked);
}

// Goes through the unique and primary indexes, skips those a constraint already covers, and probes
// the rest with IsUniqueConstraintFailed. A duplicate raises an error unless the cursor keeps
// duplicates.
void TVLRTableData::CheckUniqueIndexes(TVLRCursor& cursor, int32_t session_id, const void* new_record_buffer,
                                       const void* old_record_buffer, bool to_insert, bool constraints_checked) {
  if (!FIndexManager) return;
  const TVLRIndexDefs& indexes = FIndexManager->IndexDefs();
  for (int32_t i = 0; i < indexes.Count(); ++i) {
    const TVLRIndexDef& index = *indexes.GetIndexDef(i);
    if (!index.Unique() && !index.Primary()) continue;
    // The constraint on the index has checked it, under its own name.
    bool constrained = false;
    if (constraints_checked) {
      const TVLRConstraintDefs& constraints = FConstraintManager->ConstraintDefs();
      for (int32_t c = 0; c < constraints.Count() && !constrained; ++c) {
        const TVLRConstraintDef& def = *constraints.GetDef(c);
        // The type test comes first because the cast to TVLRConstraintDefUnique is valid only for
        // these two kinds. Index and constraint are matched by the index's object ID, not by name.
        constrained = (def.ConstraintType() == ctPK || def.ConstraintType() == ctUnique) &&
                      static_cast<const TVLRConstraintDefUnique&>(def).IndexObjectID() == index.ObjectID();
      }
    }
    // The order saves work: for a constrained index the short circuit skips the probe of the
    // index.
    if (constrained || !IsUniqueConstraintFailed(session_id, index.ObjectID(), new_record_buffer, old_record_buffer,
                                                 to_insert, TVLRRecordID())) {
      continue;
    }
    // Such a cursor has the index's name noted and the loop goes on, so several indexes can be
    // noted for one row.
    if (cursor.KeepsIndexDuplicates()) {
      cursor.NoteKeptIndexDuplicate(index.Name());
      continue;
    }
    // Primary is tested first, so an index that is both primary and unique is reported as a
    // duplicate primary key (30319).
    if (index.Primary()) RaiseVLR(30319, SPrimaryKeyDuplicate, {index.Name()});
    RaiseVLR(30320, SUniqueDuplicate, {index.Name()});
  }
}

// True means the new row would duplicate a key. For an insert the old buffer is not looked at.
bool TVLRTableData::IsUniqueConstraintFailed(int32_t session_id, int32_t index_id, const void* new_record_buffer,
                                             const void* old_record_buffer, bool to_insert,
                                             const TVLRRecordID& /*current_record_id*/) {
  // A table without records cannot hold a duplicate, so the index is not asked.
  if (BitmapRecordCount() <= 0) return false;
  if (to_insert) return !FIndexManager->CanInsertRecord(index_id, session_id, new_record_buffer);
  // Mind the order: this method takes the new buffer before the old one, CanUpdateRecord the old
  // one before the new.
  return !FIndexManager->CanUpdateRecord(index_id, session_id, old_record_buffer, new_record_buffer);
}

// Compares the cursor's current buffer (the new values) with its edit buffer (the row as stored)
// by the primary index; a nonzero result means the key changed. Without a primary index there is
// no key to change. It must not be called while TOldValuesAsCurrent is active, since both buffers
// would then be the same one.
bool TVLRTableData::IsPrimaryKeyUpdated(TVLRCursor& cursor) {
  const TVLRIndexDef* primary = FIndexManager ? PrimaryIndexOf(FIndexManager->IndexDefs()) : nullptr;
  if (primary == nullptr) return false;
  return FIndexManager->CompareRecordBuffersByIndex(primary->ObjectID(), cursor.CurrentRecordBuffer(),
                                                    cursor.EditRecordBuffer(), 0) != 0;
}

// Decides from the NULLs in the current row whether a parent row has to be looked up at all: true
// means the row passes without one. For two columns, default matching skips the lookup as soon as
// one is NULL. Full matching skips it for (NULL, NULL), demands it for (5, 7) and sets invalid for
// (5, NULL). Partial matching skips it only for (NULL, NULL). The row must be in the cursor's
// current buffer.
bool TVLRTableData::EvaluateForeignKeyNulls(TVLRCursor& cursor,
                                            const TVLRConstraintDefForeignKeyAction& constraint_def,
                                            bool& invalid) {
  invalid = false;
  const TVLRConstraintForeignKeyMatchType match_type = constraint_def.MatchType();
  // Full and partial matching start from "no lookup" and drop it at the first value found; default
  // matching starts from "lookup needed" and leaves early at the first NULL.
  bool no_lookup = match_type != cfkmtDefault;
  bool seen_null = false;
  bool seen_value = false;
  for (int32_t i = 0; i < ColumnCount(constraint_def); ++i) {
    const TVLRConstraintColumn& column = constraint_def.Columns[static_cast<size_t>(i)];
    // Columns are found by object ID, so the IDs must have been filled in before rows are checked;
    // AddForeignKey does that ahead of its row check.
    const int32_t field_no = FFieldManager->FieldDefs().GetDefNumberByObjectId(column.ColumnObjectID);
    if (field_no < 0) {
      RaiseVLR(11422, SForeignKeyInvalidColumn, {constraint_def.Name(), FTableName, i, column.ColumnObjectID});
    }
    const bool is_null = IsFieldNull(cursor.CurrentRecordBuffer(), field_no);
    switch (match_type) {
      case cfkmtDefault:
        if (is_null) return true;
        break;
      case cfkmtFull:
        // seen_null and seen_value cover only the earlier columns here, because they are updated
        // after the switch. With (5, NULL) the second column is NULL while seen_value is already
        // true, which makes the row invalid.
        if ((is_null && seen_value) || (!is_null && seen_null)) invalid = true;
        if (!is_null) no_lookup = false;
        break;
      case cfkmtPartial:
        if (!is_null) return false;
        break;
      default:
        RaiseVLR(11421, SForeignKeyInvalidMatchType, {constraint_def.Name(), FTableName, int32_t{match_type}});
    }
    seen_null = seen_null || is_null;
    seen_value = seen_value || !is_null;
  }
  return no_lookup;
}

// The condition that finds the parent row of the cursor's current row.
static std::unique_ptr<IVLRExpression> CreateForeignKeyCheckExpression(
    TVLRCursor& parent_cursor, TVLRCursor& cursor, const TVLRConstraintDefForeignKeyAction& constraint_def,
    const WideString& table_name) {
  const TVLRIndexDef* primary = PrimaryIndexOf(parent_cursor.IndexDefs());
  if (primary == nullptr) {
    RaiseVLR(11424, SForeignKeyNoPrimaryKey,
             {constraint_def.Name(), table_name, constraint_def.ReferencedTableName()});
  }
  // Columns are paired by position, so the primary key must offer at least one column for each
  // foreign-key column. ValidateForeignKeyDef is stricter and wants equal counts when the key is
  // defined.
  if (primary->ColumnCount() < ColumnCount(constraint_def)) {
    RaiseVLR(11425, SForeignKeyPrimaryKeyColumns,
             {constraint_def.Name(), table_name, primary->Name(), constraint_def.ReferencedTableName()});
  }
  // The expression is bound to both cursors: it tests the parent's rows against the values in the
  // child cursor's current row, so that row has to be loaded before this function is called.
  std::unique_ptr<IVLRExpression> expression = CreateExpression(cursor.Session());
  expression->PrepareForeignKeyCheck(parent_cursor, cursor, *primary, constraint_def);
  return expression;
}

// Checks the one row in the cursor's current buffer: first its NULLs, then, if still needed, a
// search of the parent for the matching row. The parent is opened through an auxiliary cursor even
// when the table refers to itself.
bool TVLRTableData::IsForeignKeyConstraintFailed(TVLRCursor& cursor,
                                                 const TVLRConstraintDefForeignKey& constraint_def) {
  bool invalid = false;
  const bool no_lookup = EvaluateForeignKeyNulls(cursor, constraint_def, invalid);
  // Has to come before the no_lookup test and the search: a partly NULL key under full matching,
  // such as (5, NULL), has no_lookup false and would otherwise go on to the parent.
  if (invalid) return true;
  if (no_lookup) return false;
  std::unique_ptr<TVLRReferencedTable> parent;
  // Only the opening is wrapped, so a parent that cannot be opened is reported as 11423 with the
  // constraint's name and the original message, while errors from building the condition keep
  // their own numbers.
  try {
    parent = OpenReferencedTable(FDatabaseData, cursor, constraint_def.ReferencedTableName(), false, true);
  } catch (const std::exception& e) {
    RaiseVLR(11423, SForeignKeyCannotOpenReferenced, {constraint_def.Name(), FTableName, ExceptionMessage(e)});
  }
  const std::unique_ptr<IVLRExpression> check =
      CreateForeignKeyCheckExpression(parent->Cursor(), cursor, constraint_def, FTableName);
  return !FindRowMatching(parent->Cursor(), *check);
}

// Checks the rows a table already holds against a foreign key about to be added, and raises 11586
// at the first violation. Each row needing a lookup walks the parent from its start until a match,
// so 1000 rows against a parent of 200 can take 200,000 reads.
void TVLRTableData::CheckForeignKeyRows(TVLRCursor& cursor, TVLRCursor& parent_cursor,
                                        const TVLRConstraintDefForeignKeyAction& constraint_def) {
  const TScratchRow scratch(cursor);
  cursor.FirstPosition = true;
  cursor.LastPosition = false;
  while (cursor.GetRecordBuffer(grmNext) == grrOK) {
    bool invalid = false;
    const bool no_lookup = EvaluateForeignKeyNulls(cursor, constraint_def, invalid);
    bool violated = invalid;
    if (!violated && !no_lookup) {
      // The condition takes this row's values, so it is made for each row.
      const std::unique_ptr<IVLRExpression> check =
          CreateForeignKeyCheckExpression(parent_cursor, cursor, constraint_def, FTableName);
      // For a key that refers to its own table, parent_cursor is the very cursor this loop walks.
      // FindRowMatching then nests a second scratch scope on it and puts position and buffer back,
      // which lets the outer walk continue with the next row.
      violated = !FindRowMatching(parent_cursor, *check);
    }
    if (violated) RaiseVLR(11586, SForeignKeyViolated, {constraint_def.Name(), FTableName});
  }
}

// ---- definitions of foreign keys -------------------------------------------------------------

void TVLRTableData::ValidateForeignKeyDef(const TVLRConstraintDefForeignKeyAction& constraint_def,
                                          TVLRCursor& parent_cursor, bool self_reference) {
  const WideString& parent_name = constraint_def.ReferencedTableName();
  // For a self-reference the definitions come from this table's own managers, and otherwise from
  // the parent's cursor.
  const TVLRIndexDefs& parent_indexes = self_reference ? FIndexManager->IndexDefs() : parent_cursor.IndexDefs();
  const TVLRFieldDefs& parent_fields = self_reference ? FFieldManager->FieldDefs() : parent_cursor.FieldDefs();
  const TVLRIndexDef* primary = PrimaryIndexOf(parent_indexes);
  if (primary == nullptr) RaiseVLR(11442, SForeignKeyDefNoPrimaryKey, {constraint_def.Name(), FTableName, parent_name});
  // The counts must be equal because the loop below pairs column i of the foreign key with column
  // i of the primary key: (a, b) against (x, y) compares a with x and b with y. This check also
  // keeps GetIndexColumn(i) in range.
  if (primary->ColumnCount() != ColumnCount(constraint_def)) {
    RaiseVLR(11443, SForeignKeyDefColumnCount, {constraint_def.Name(), FTableName, parent_name});
  }
  for (int32_t i = 0; i < ColumnCount(constraint_def); ++i) {
    const WideString& column_name = constraint_def.Columns[static_cast<size_t>(i)].ColumnName;
    const TVLRFieldDef* field = FFieldManager->FieldDefs().GetFieldDefByName(column_name);
    if (field == nullptr) RaiseVLR(11444, SForeignKeyDefNoField, {constraint_def.Name(), FTableName, column_name});
    const WideString& key_field_name = primary->GetIndexColumn(i).FieldName();
    const TVLRFieldDef* key_field = parent_fields.GetFieldDefByName(key_field_name);
    if (key_field == nullptr) {
      RaiseVLR(11445, SForeignKeyDefNoPrimaryKeyField, {constraint_def.Name(), FTableName, key_field_name, parent_name});
    }
    // bftUnknown means the two base types have no common type to compare in. Both fields must also
    // be scalar.
    if (GetCommonBaseFieldType(field->BaseFieldType(), key_field->BaseFieldType()) == bftUnknown ||
        !IsScalarAdvancedFieldType(field->AdvancedFieldType()) ||
        !IsScalarAdvancedFieldType(key_field->AdvancedFieldType())) {
      RaiseVLR(11446, SForeignKeyDefTypesMismatch,
               {constraint_def.Name(), FTableName, field->Name(), key_field->Name(), parent_name});
    }
  }
}

// Called on the parent's table object: stores the mirror of a child's foreign key there and counts
// a metadata change. The referenced table name passed in is the child's, since seen from the
// parent the child is the other side. The returned definition belongs to the constraint manager.
TVLRConstraintDefForeignKeyAction* TVLRTableData::AddForeignKeyAction(
    TVLRCursor& /*cursor*/, const TVLRConstraintDefForeignKeyAction& constraint_def,
    WideStringView referenced_table_name, int32_t referenced_table_object_id) {
  TVLRConstraintDefForeignKeyAction* action =
      FConstraintManager->AddForeignKeyAction(constraint_def, referenced_table_name, referenced_table_object_id);
  if (action == nullptr) RaiseVLR(11875, SNilPointerOccured);
  IncTableMetaDataState(ltoAddForeignKey);
  return action;
}

namespace {

// Takes an action definition away from its parent again when the foreign
// key it mirrors could not be made: left behind, it would refuse the
// parent's changes for a key that does not exist.
void RemoveOrphanAction(TVLRTableData& parent_table, TVLRCursor& parent_cursor, const WideString& action_name) {
  try {
    // The last argument limits the deletion to this half; without it DeleteConstraint would go
    // looking for the foreign key that was not made. Errors are only logged, because this runs
    // while the original failure is still on its way out.
    parent_table.DeleteConstraint(parent_cursor, action_name, false, true);
  } catch (const std::exception& e) {
    LogError(u"Removing the action definition of a foreign key that was not added", e);
  }
}

}  // namespace

// Does all its checks before the first change: name free, columns present, definition valid,
// existing rows conforming. Then it adds the action to the parent and the foreign key to this
// table, each holding the other's name. constraint_def is the caller's object and is filled in
// along the way.
void TVLRTableData::AddForeignKey(TVLRCursor& cursor, TVLRConstraintDefForeignKey& constraint_def) {
  const bool self_reference = SameNameWithoutCase(constraint_def.ReferencedTableName(), FTableName);
  std::unique_ptr<TVLRReferencedTable> parent;
  // A self-reference uses the calling cursor; the table is not opened exclusively a second time.
  // Another parent is opened exclusively because its definitions are going to change.
  if (!self_reference) {
    parent = OpenReferencedTable(FDatabaseData, cursor, constraint_def.ReferencedTableName(), true, false);
  }
  TVLRCursor& parent_cursor = parent ? parent->Cursor() : cursor;
  TVLRTableData& parent_table = parent ? parent->Table() : *this;

  TVLRConstraintDefs& defs = FConstraintManager->ConstraintDefs();
  // The undo below relies on this check too: it deletes by name, and as the name was free,
  // whatever it finds under it was added here.
  if (defs.GetDefByName(constraint_def.Name()) != nullptr) {
    RaiseVLR(11588, SForeignKeyNameTaken, {constraint_def.Name(), FTableName});
  }
  for (TVLRConstraintColumn& column : constraint_def.Columns) {
    const TVLRFieldDef* field = FFieldManager->FieldDefs().GetFieldDefByName(column.ColumnName);
    if (field == nullptr) {
      RaiseVLR(11587, SForeignKeyColumnNotInTable, {constraint_def.Name(), column.ColumnName, FTableName});
    }
    column.ColumnObjectID = field->ObjectID();
  }
  // Comes before the row check, which needs a parent with a fitting primary key to build its
  // condition.
  ValidateForeignKeyDef(constraint_def, parent_cursor, self_reference);
  CheckForeignKeyRows(cursor, parent_cursor, constraint_def);

  const TVLRConstraintDefForeignKeyAction* action =
      parent_table.AddForeignKeyAction(parent_cursor, constraint_def, FTableName, -1);
  // Copied, so that the undo has the name without reading it from the definition it is taking
  // away.
  const WideString action_name = action->Name();
  // Declared after parent and therefore run before parent is destroyed, while the parent's cursor
  // is still open. The definition's number is looked up at that moment, since the key may not have
  // been added yet.
  TUndoOnFailure undo([&] {
    const int32_t added = defs.GetDefNumberByName(constraint_def.Name());
    if (added >= 0) defs.Delete(added);
    RemoveOrphanAction(parent_table, parent_cursor, action_name);
  });
  // The link must be set before Assign copies the definition into the table's list; the stored key
  // would otherwise lack the name DeleteConstraint needs to find its other half.
  constraint_def.SetReferencedFKName(action_name);
  constraint_def.SetReferencedFKObjectID(action->ObjectID());
  defs.AddFK()->Assign(constraint_def);
  IncTableMetaDataState(ltoCreateTable);
  // Set after IncTableMetaDataState, which is given a different operation, so that
  // ltoAddForeignKey is what remains recorded.
  FTableState.LastTableOperation = ltoAddForeignKey;
  undo.Dismiss();
}

// Gives each foreign key already in this table's definitions its mirror action in the parent and
// stores the action's name and ID in the key. If any key fails, all actions added so far are
// removed again. Only when every key is linked are the other parents saved.
void TVLRTableData::LinkForeignKeys(TVLRCursor& cursor) {
  // Holds plain pointers into the opened parents or to this table, so parents is declared first
  // and outlives both this list and the undo that reads it.
  struct TLinked {
    TVLRTableData* Table;
    TVLRCursor* Cursor;
    WideString ActionName;
  };
  std::vector<std::unique_ptr<TVLRReferencedTable>> parents;  // in the order of opening
  std::vector<TLinked> linked;
  TUndoOnFailure undo([&] {
    for (const TLinked& link : linked) RemoveOrphanAction(*link.Table, *link.Cursor, link.ActionName);
  });
  TVLRConstraintDefs& defs = FConstraintManager->ConstraintDefs();
  // Count() is read anew in each round: a self-reference adds its action to this same list, and
  // the loop later reaches that entry and skips it as not being ctFK.
  for (int32_t i = 0; i < defs.Count(); ++i) {
    if (defs.GetDef(i)->ConstraintType() != ctFK) continue;
    auto& def = static_cast<TVLRConstraintDefForeignKey&>(*defs.GetDef(i));
    const bool self_reference = SameNameWithoutCase(def.ReferencedTableName(), FTableName);
    TVLRReferencedTable* parent = nullptr;
    if (!self_reference) {
      // A parent already opened for an earlier key is reused. Two keys to one parent thus share a
      // single exclusive opening and the parent is saved once.
      for (const auto& opened : parents) {
        if (SameNameWithoutCase(opened->TableName(), def.ReferencedTableName())) parent = opened.get();
      }
      if (parent == nullptr) {
        parents.push_back(OpenReferencedTable(FDatabaseData, cursor, def.ReferencedTableName(), true, false));
        parent = parents.back().get();
      }
    }
    TVLRCursor& parent_cursor = parent != nullptr ? parent->Cursor() : cursor;
    TVLRTableData& parent_table = parent != nullptr ? parent->Table() : *this;
    ValidateForeignKeyDef(def, parent_cursor, self_reference);
    const TVLRConstraintDefForeignKeyAction* action =
        parent_table.AddForeignKeyAction(parent_cursor, def, FTableName, -1);
    linked.push_back({&parent_table, &parent_cursor, action->Name()});
    def.SetReferencedFKName(action->Name());
    def.SetReferencedFKObjectID(action->ObjectID());
  }
  // From here on the links stand. A failure to save one parent is logged and the loop goes on to
  // the next one.
  undo.Dismiss();
  for (const auto& parent : parents) {
    try {
      TVLRTableData& table = parent->Table();
      const TVLRBaseSession* session = parent->Cursor().Session();
      table.SaveMetaData(session != nullptr ? session->SessionID() : -1);
      table.IncTableMetaDataState(ltoAddForeignKey);
      // Copied after the increment, so that ApplyChanges is given the raised metadata state.
      const TVLRTableState state = table.TableState();
      table.ApplyChanges(state.TableState, dbstTableMetaData, state.TableMetaDataState);
    } catch (const std::exception& e) {
      LogError(u"Saving the definitions of a table that a new foreign key refers to", e);
    }
  }
}

// Deletes by kind. A primary key takes along the actions of its referencing keys and its index; a
// foreign key or action takes along its other half, unless fk_partial_delete limits the work to
// this table; other constraints are simply removed. cascade matters only for a primary key, where
// it permits deletion although actions exist.
void TVLRTableData::DeleteConstraint(TVLRCursor& cursor, WideStringView name, bool cascade, bool fk_partial_delete) {
  TVLRConstraintDefs& defs = FConstraintManager->ConstraintDefs();
  const TVLRConstraintDef* def = static_cast<const TVLRConstraintDef*>(defs.GetDefByName(name));
  if (def == nullptr) RaiseVLR(11482, SConstraintDoesNotExist, {name, FTableName});

  if (def->ConstraintType() == ctPK) {
    if (!cascade && defs.ForeignKeysActionsExists()) RaiseVLR(11483, SPrimaryKeyReferenced, {name, FTableName});
    const int32_t index_id = static_cast<const TVLRConstraintDefPrimary*>(def)->IndexObjectID();
    // Names are collected first because each deletion below changes the list and would upset a
    // loop over it by number. The index ID is read beforehand for the same reason.
    std::vector<WideString> actions;
    for (int32_t i = 0; i < defs.Count(); ++i) {
      if (defs.GetDef(i)->ConstraintType() == ctFKAction) actions.push_back(defs.GetDef(i)->Name());
    }
    // Passing false for the partial flag removes the children's foreign keys together with the
    // actions.
    for (const WideString& action : actions) DeleteConstraint(cursor, action, true, false);
    // The index takes its primary-key definition with it.
    DeleteIndex(index_id, &cursor);
    // Going on would search for a name that is already gone and raise 12172.
    return;
  }

  if (def->IsForeignKey() && !fk_partial_delete) {
    const auto& link = static_cast<const TVLRConstraintDefForeignKeyAction&>(*def);
    // Both names are copied out of the definition before the lists are changed.
    const WideString mirror = link.ReferencedFKName();
    const WideString other_table = link.ReferencedTableName();
    // The checksum is a quick first test; since different names can share one, the name comparison
    // decides.
    if (WideStringCRC32(other_table, true) == FTableNameCRC && SameNameWithoutCase(other_table, FTableName)) {
      const int32_t at = defs.GetDefNumberByName(mirror);
      if (at < 0) RaiseVLR(12364, SConstraintDoesNotExist, {mirror, FTableName});
      defs.Delete(at);
    } else {
      const auto other = OpenReferencedTable(FDatabaseData, cursor, other_table, true, false);
      // The partial flag stops the recursion: the other table removes only its own half and does
      // not call back here. As this happens first, a table that cannot be opened leaves this half
      // in place.
      other->Table().DeleteConstraint(other->Cursor(), mirror, false, true);
    }
  }
  // The number is looked up only now because deleting the mirror from the same list shifts later
  // entries: a key at 3 with its mirror at 1 is found at 2 afterwards.
  const int32_t at = defs.GetDefNumberByName(name);
  if (at < 0) RaiseVLR(12172, SConstraintDoesNotExist, {name, FTableName});
  defs.Delete(at);
  IncTableMetaDataState(ltoCreateTable);
  FTableState.LastTableOperation = ltoDeleteConstraint;
}

// Removes only the half that lives in the other table; the definition passed in stays where it is.
// There is no calling cursor to copy settings from, so the session is a parameter and the
// in-memory flag is the table's own.
void TVLRTableData::DeleteReferencedForeignKey(TVLRBaseSession* session,
                                               const TVLRConstraintDefForeignKeyAction& constraint_def) {
  TVLRReferencedTable other(FDatabaseData, session, FInMemory, false, constraint_def.ReferencedTableName(), true,
                            false);
  other.Table().DeleteConstraint(other.Cursor(), constraint_def.ReferencedFKName(), false, true);
}

// ---- names ------------------------------------------------------------------------------------

WideString TVLRTableData::StripTemporaryFKName(WideStringView name) {
  // Only the name is upper-cased, so the comparison ignores case as long as the constant itself is
  // in upper case. For a name shorter than the prefix, substr yields what there is, the comparison
  // fails and the name comes back whole.
  if (UpperCaseWide(name.substr(0, kTemporaryFKPrefixLength)) != kTemporaryForeignKeyPrefix) return WideString(name);
  // A name consisting of the prefix alone would become empty, so it is refused.
  if (name.size() <= kTemporaryFKPrefixLength) RaiseVLR(11585, SInvalidTemporaryForeignKeyName, {name});
  return WideString(name.substr(kTemporaryFKPrefixLength));
}

// Changes the definitions in this table only. Links to old_name get the new name, while the
// temporary prefix is stripped from every foreign key and action, whichever table it refers to.
// The metadata change is counted even if no link matched.
void TVLRTableData::RenameReferenceTableName(TVLRCursor& /*cursor*/, WideStringView old_name,
                                             WideStringView new_name) {
  TVLRConstraintDefs& defs = FConstraintManager->ConstraintDefs();
  for (int32_t i = 0; i < defs.Count(); ++i) {
    if (!defs.GetDef(i)->IsForeignKey()) continue;
    auto& link = static_cast<TVLRConstraintDefForeignKeyAction&>(*defs.GetDef(i));
    if (SameNameWithoutCase(link.ReferencedTableName(), old_name)) link.SetReferencedTableName(new_name);
    link.SetName(StripTemporaryFKName(link.Name()));
    link.SetReferencedFKName(StripTemporaryFKName(link.ReferencedFKName()));
  }
  IncTableMetaDataState(ltoCreateTable);
  FTableState.LastTableOperation = ltoRenameReferencedTableName;
}

// Opens all the tables at the other end of a link first and renames afterwards, so a table that
// cannot be opened stops the operation before any definition has changed. With keys to A, to A
// again and to the table itself, A is opened once.
void TVLRTableData::RenameForeignKeyReferences(TVLRCursor& cursor, WideStringView old_name,
                                               WideStringView new_name) {
  std::vector<std::unique_ptr<TVLRReferencedTable>> others;
  const TVLRConstraintDefs& defs = FConstraintManager->ConstraintDefs();
  for (int32_t i = 0; i < defs.Count(); ++i) {
    if (!defs.GetDef(i)->IsForeignKey()) continue;
    const WideString& other = static_cast<const TVLRConstraintDefForeignKeyAction&>(*defs.GetDef(i)).ReferencedTableName();
    // Links to itself are handled by the last call, on this table's own definitions.
    if (SameNameWithoutCase(other, FTableName)) continue;
    bool opened = false;
    for (const auto& table : others) opened = opened || SameNameWithoutCase(table->TableName(), other);
    if (!opened) others.push_back(OpenReferencedTable(FDatabaseData, cursor, other, true, false));
  }
  for (const auto& table : others) table->Table().RenameReferenceTableName(table->Cursor(), old_name, new_name);
  RenameReferenceTableName(cursor, old_name, new_name);
}

// FTableName serves as the old name and to recognise self-references, so this has to run before
// the table object takes its new name; it does not change FTableName itself.
void TVLRTableData::RenameReferencesToTable(TVLRCursor* cursor, WideStringView new_table_name) {
  if (cursor == nullptr) RaiseVLR(11506, SNilPointerOccured);
  const WideString old_name = FTableName;
  RenameForeignKeyReferences(*cursor, old_name, new_table_name);
}

// ---- actions on the children ----------------------------------------------------------------

namespace {

struct TActionContext {
  // The parent's action definition, so its ReferencedTableName is the child table and its
  // ReferencedFKName the child's foreign key. Both members are references and the context is built
  // just for one call.
  const TVLRConstraintDefForeignKeyAction& Def;
  const WideString& TableName;  // the parent's
};

}  // namespace

// Whether no child row refers to the cursor's current row (its stored key
// for an update); the child cursor keeps the filter that shows the children.
static bool NoReferencingRecords(TVLRReferencedTable& child, TVLRCursor& cursor, bool to_update,
                                 const TVLRIndexDef* primary, const TActionContext& context) {
  const TVLRConstraintDefForeignKeyAction& def = context.Def;
  if (primary == nullptr) {
    RaiseVLR(11457, SForeignKeyNoPrimaryKey, {def.ReferencedFKName(), def.ReferencedTableName(), context.TableName});
  }
  if (primary->ColumnCount() < ColumnCount(def)) {
    RaiseVLR(11458, SForeignKeyPrimaryKeyColumns,
             {def.ReferencedFKName(), def.ReferencedTableName(), primary->Name(), context.TableName});
  }
  // In an update the current buffer already holds the new key while the children still carry the
  // old one. When a key goes from 5 to 8, the filter must look for 5. The scope lasts until the
  // count in the return statement has been taken.
  const TOldValuesAsCurrent old_values(cursor, to_update);
  std::unique_ptr<IVLRExpression> filter = CreateExpression(child.Cursor().Session());
  filter->PrepareForeignKeyActionFilter(child.Cursor(), cursor, *primary, def);
  // The child cursor keeps this filter after the return, and the later update or deletion of
  // "visible" records depends on it to reach only the referencing rows.
  child.SetFilter(std::move(filter));
  return child.Cursor().GetRecordCount() == 0;
}

// The children shown by the child cursor take NULL, their defaults, or the
// parent's new key values (cascade) in their key columns.
static void ApplyForeignKeyUpdateAction(TVLRCursor& child_cursor, TVLRCursor& cursor,
                                        TVLRConstraintForeignKeyAction action, const TVLRIndexDef* primary,
                                        const TActionContext& context) {
  const TVLRConstraintDefForeignKeyAction& def = context.Def;
  // Only a cascade reads key values from the parent; the other actions can do without the primary
  // index.
  if (action == cfkaCascade && primary == nullptr) {
    RaiseVLR(11460, SForeignKeyNoPrimaryKey, {def.ReferencedFKName(), def.ReferencedTableName(), context.TableName});
  }
  TVLRWideStringList names(0, 4, 64);
  std::vector<std::unique_ptr<TVLRVariant>> values;
  for (int32_t i = 0; i < ColumnCount(def); ++i) {
    const WideString& column_name = def.Columns[static_cast<size_t>(i)].ColumnName;
    const TVLRFieldDef* field = child_cursor.FieldDefs().GetFieldDefByName(column_name);
    if (field == nullptr) {
      RaiseVLR(11458, SForeignKeyDefNoField, {def.ReferencedFKName(), def.ReferencedTableName(), column_name});
    }
    names.Add(field->Name());
    auto value = std::make_unique<TVLRVariant>(field->BaseFieldType());
    switch (action) {
      // The value stays as constructed, with nothing assigned to it.
      case cfkaSetNull:
        break;
      case cfkaSetDefault:
        value->Assign(&field->DefaultValue(), true);
        break;
      case cfkaCascade: {
        // Column i of the foreign key takes column i of the primary key, the same pairing that
        // ValidateForeignKeyDef checks. The cursor's current buffer is the new row again by now,
        // so children found by the old key 5 receive the new key 8.
        const WideString& key_field_name = primary->GetIndexColumn(i).FieldName();
        const int32_t key_field_no = cursor.FieldDefs().GetDefNumberByName(key_field_name);
        if (key_field_no < 0) {
          RaiseVLR(11461, SForeignKeyDefNoField, {def.ReferencedFKName(), def.ReferencedTableName(), key_field_name});
        }
        cursor.GetFieldValue(*value, key_field_no, true, true);
        break;
      }
      // Reached by the values that have no column update, such as cfkaNoAction and cfkaDefault;
      // ExecuteForeignKeyActions filters those out beforehand.
      default:
        RaiseVLR(11462, SForeignKeyInvalidAction,
                 {int32_t{action}, context.TableName, def.ReferencedFKName(), def.ReferencedTableName()});
    }
    values.push_back(std::move(value));
  }
  // The pointers run parallel to names, entry by entry, and values keeps the variants alive until
  // the update is done.
  std::vector<TVLRVariant*> value_pointers;
  for (const auto& value : values) value_pointers.push_back(value.get());
  child_cursor.UpdateVisibleRecords(names, std::span<TVLRVariant* const>(value_pointers), action == cfkaCascade);
}

// Works in two passes over the parent's actions for the cursor's current row. If one child would
// cascade and another refuses, the error comes in the first pass and the first child's rows are
// still untouched.
void TVLRTableData::ExecuteForeignKeyActions(TVLRCursor& cursor, bool to_update) {
  const TVLRConstraintDefs& defs = FConstraintManager->ConstraintDefs();
  const TVLRIndexDef* primary = PrimaryIndexOf(FIndexManager->IndexDefs());
  struct TPending {
    const TVLRConstraintDefForeignKeyAction* Def;
    TVLRConstraintForeignKeyAction Action;
  };
  std::vector<TPending> pending;
  // First every action is asked whether it refuses: no child may change
  // before all of them agreed.
  for (int32_t i = 0; i < defs.Count(); ++i) {
    if (defs.GetDef(i)->ConstraintType() != ctFKAction) continue;
    const auto& def = static_cast<const TVLRConstraintDefForeignKeyAction&>(*defs.GetDef(i));
    const TVLRConstraintForeignKeyAction action = to_update ? def.UpdateAction() : def.DeleteAction();
    // With cfkaNoAction the children are not even searched, whereas cfkaDefault refuses the change
    // if any child row exists.
    if (action == cfkaNoAction) continue;
    // Changes to other columns do not concern the children, so no child table is opened for them.
    if (to_update && !IsPrimaryKeyUpdated(cursor)) continue;
    const auto child = OpenReferencedTable(FDatabaseData, cursor, def.ReferencedTableName(), false, false);
    if (NoReferencingRecords(*child, cursor, to_update, primary, {def, FTableName})) continue;
    if (action == cfkaDefault) {
      RaiseVLR(to_update ? 11454 : 11455, to_update ? SForeignKeyRefusesUpdate : SForeignKeyRefusesDelete,
               {FTableName, def.ReferencedFKName(), def.ReferencedTableName()});
    }
    // Relies on the order of the enumeration: cfkaSetDefault has to stay the highest valid action.
    if (action > cfkaSetDefault) {
      RaiseVLR(11456, SForeignKeyInvalidAction,
               {int32_t{action}, FTableName, def.ReferencedFKName(), def.ReferencedTableName()});
    }
    // Keeps a pointer into the definitions, which must therefore not be changed until the second
    // pass is over.
    pending.push_back({&def, action});
  }
  // Then the children change. Each child cursor is opened afresh, so that
  // it sees what an earlier action changed.
  for (const TPending& item : pending) {
    const auto child = OpenReferencedTable(FDatabaseData, cursor, item.Def->ReferencedTableName(), false, false);
    // This is more than a repeated test: it sets the filter on the newly opened cursor, without
    // which the calls below would not be confined to the referencing rows. It also drops an action
    // whose children an earlier one has already removed or changed.
    if (NoReferencingRecords(*child, cursor, to_update, primary, {*item.Def, FTableName})) continue;
    // Only a cascading delete removes rows. A cascading update and the two "set" actions rewrite
    // the key columns instead.
    if (!to_update && item.Action == cfkaCascade) {
      child->Cursor().DeleteVisibleRecords();
    } else {
      ApplyForeignKeyUpdateAction(child->Cursor(), cursor, item.Action, primary, {*item.Def, FTableName});
    }
  }
}

}  // namespace vlr
