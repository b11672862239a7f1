// TVLRTable: the structure operations (create, delete, empty and rename the
// table, rename a column, foreign keys and constraints, indexes).
#include "dbengine/components/vlr_table.h"

#include <memory>

#include "dbengine/components/vlr_components_messages.h"
#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_definition_conversions.h"
#include "dbengine/codecs/vlr_compression.h"
#include "dbengine/foundation/vlr_exception.h"
#include "platform/db/database_error.h"
#include "platform/rtl/format.h"
#include "platform/rtl/text.h"

namespace vlr {

namespace table_structure {

// A column whose algorithm cannot write at its mode would refuse every value
// but an empty one: the definition is refused instead. Without an algorithm
// the mode is not used.
void CheckCompressionModes(const TVLRFieldDefs& field_defs) {
  for (int32_t i = 0; i < field_defs.Count(); ++i) {
    const TVLRFieldDef& def = *field_defs.GetDef(i);
    const TVLRCompressionAlgorithm algorithm = def.BLOBCompressionAlgorithm();
    const uint8_t mode = def.BLOBCompressionMode();
    if (algorithm == acaNone) continue;
    // Mode 0 is refused only for acaBZIP and acaPPM; other algorithms accept 0 to 9. So mode 0
    // with acaBZIP raises, mode 1 with it passes, and mode 10 raises for every algorithm except
    // acaNone, which was skipped above.
    if (mode > 9 || (mode == 0 && (algorithm == acaBZIP || algorithm == acaPPM))) {
      RaiseVLR(kCompressionModeInvalidCode, SCompressionModeInvalid,
               {def.Name(), AnsiToWide(GetCompressionAlgorithmName(algorithm)), static_cast<int32_t>(mode)});
    }
  }
}

}  // namespace table_structure

// ---- the maintenance cursor -------------------------------------------------------------------

void TVLRTable::CheckDatabaseWritable() {
  // A table without a database component passes, as there is no read-only setting to consult.
  if (Database() != nullptr && Database()->GetReadOnly()) DatabaseError(SDatabaseReadOnlyMode, this);
}

// Runs one operation on a cursor made for it alone. The checks come first, so a refused call
// creates no cursor, and steps selects which of the optional ones apply. The cursor is declared
// after hold and is therefore destroyed before it, which keeps the table flagged as busy until the
// cursor is gone.
void TVLRTable::RunMaintenance(const TMaintenanceSteps& steps, const std::function<void(TVLRCursor&)>& work) {
  CheckInactive();
  if (steps.CheckName) CheckTableName();
  TUsageFlagHold hold(*this, kDBFlagTableOperation);
  if (steps.CheckWritable) CheckDatabaseWritable();
  std::unique_ptr<TVLRCursor> cursor = CreateTableCursor(steps.OpenView);
  if (!cursor) RaiseVLR(steps.CursorCode, SCannotCreateCursor);
  // The cursor's modes are set before work runs, because work is what opens, creates or changes
  // the table through it. Exclusive is set here regardless of the component's own FExclusive,
  // which stays untouched.
  cursor->SetTemporary(FTemporary);
  cursor->SetInMemory(GetInMemory());
  cursor->SetReadOnly(false);
  cursor->SetExclusive(true);
  work(*cursor);
}

// ---- creating ---------------------------------------------------------------------------------

void TVLRTable::CreateTable(bool new_table_only) {
  // The definitions pass through three forms: the component's FieldDefs and IndexDefs, the richer
  // AdvFieldDefs and AdvIndexDefs, and the engine's lists that the cursor takes. Each step needs
  // the one before it to be filled.
  RunMaintenance({10919, true, true, true}, [&](TVLRCursor& cursor) {
    cursor.SetCreateTableStarted(true);
    cursor.SetComment(FComment);
    cursor.SetMemoryTableAllocBy(FMemoryTableAllocBy);
    cursor.SetCreateNewTableOnly(new_table_only);
    AddFieldDefsOfDataFields();
    // AdvFieldDefs win when both lists are set: FieldDefs are then rewritten from them. Only an
    // empty AdvFieldDefs is filled from FieldDefs.
    if (AdvFieldDefs().Count() == 0) {
      FieldDefsToAdvFieldDefs(FieldDefs(), AdvFieldDefs());
    } else {
      AdvFieldDefsToFieldDefs(AdvFieldDefs(), FieldDefs());
    }
    // With no IndexDefs the conversion is skipped, so definitions placed directly in AdvIndexDefs
    // are kept and used. It follows the field step because it looks at both field lists.
    if (IndexDefs().Count() > 0) IndexDefsToEngineIndexDefs(IndexDefs(), AdvIndexDefs(), &FieldDefs(), &AdvFieldDefs());
    TVLRFieldDefs field_defs;
    TVLRConstraintDefs constraint_defs;
    // A temporary table holds results: what its columns came from may
    // require a value or a key that a result row does not have.
    AdvFieldDefsToEngineDefs(AdvFieldDefs(), field_defs, AdvIndexDefs(), constraint_defs, FTemporary);
    // Needs the engine form that the conversion above has just filled, and must precede
    // cursor.CreateTable so that a refused mode leaves no table behind.
    table_structure::CheckCompressionModes(field_defs);
    ForeignKeyDefsToConstraintDefs(ForeignKeyDefs(), constraint_defs);
    // The cursor's table layer writes into the index definitions it is
    // given (root pages, object ids): a copy keeps AdvIndexDefs as set.
    TVLRIndexDefs index_defs;
    index_defs.Assign(AdvIndexDefs());
    cursor.CreateTable(&field_defs, &index_defs, &constraint_defs);
    // A temporary table may end up under a name other than the one requested, so it is read back.
    // RebuildTable depends on this when it asks its copy for the name after creating it.
    if (FTemporary) FTableName = cursor.TableName();
  });
}

// ---- deleting, emptying, renaming -------------------------------------------------------------

void TVLRTable::DeleteTable(bool cascade) {
  // RebuildTable passes true for cascade both when it drops the old table and when it drops a
  // failed copy, so that tables still referencing them do not stop the drop.
  RunMaintenance({10920, true, true, false}, [&](TVLRCursor& cursor) { cursor.DeleteTable(cascade); });
}

void TVLRTable::EmptyTable() {
  RunMaintenance({10921, false, true, false}, [](TVLRCursor& cursor) { cursor.EmptyTable(); });
}

// FTableName changes only after the cursor's rename has returned, so a rename that throws leaves
// the component on the old name.
void TVLRTable::RenameTable(WideStringView new_table_name) {
  CheckDatabaseWritable();
  RunMaintenance({10922, false, true, false}, [&](TVLRCursor& cursor) {
    cursor.RenameTable(new_table_name);
    FTableName = WideString(new_table_name);
  });
}

void TVLRTable::RenameField(WideStringView field_name, WideStringView new_field_name) {
  RunMaintenance({10959, false, false, true},
                 [&](TVLRCursor& cursor) { cursor.RenameField(field_name, new_field_name); });
}

// ---- foreign keys and constraints -------------------------------------------------------------

void TVLRTable::OpenForConstraints(TVLRCursor& cursor) {
  // The constraint operations need an open table, while RunMaintenance hands over a cursor that
  // has not been opened yet. Existence is tested first to give an error that names the table;
  // having no database counts as not existing.
  if (Database() == nullptr || !Database()->TableExists(FTableName)) {
    DatabaseError(Format(SCompTableDoesNotExist, {FTableName}), this);
  }
  cursor.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
  cursor.InternalInitFieldDefs();
}

// The definition is converted before the table is opened, so one that cannot be converted fails
// without opening it. RedirectReferencingForeignKeys uses this to add its twin keys to the
// referencing tables.
void TVLRTable::AddForeignKey(const TVLRForeignKeyDef& foreign_key_def) {
  RunMaintenance({11580, false, false, true}, [&](TVLRCursor& cursor) {
    TVLRConstraintDefForeignKey constraint_def;
    ForeignKeyDefToConstraintDef(foreign_key_def, constraint_def);
    OpenForConstraints(cursor);
    cursor.AddForeignKey(constraint_def);
  });
}

void TVLRTable::DeleteConstraint(WideStringView name, bool cascade) {
  RunMaintenance({11579, false, false, true}, [&](TVLRCursor& cursor) {
    OpenForConstraints(cursor);
    cursor.DeleteConstraint(name, cascade, false);
  });
}

// ---- indexes ----------------------------------------------------------------------------------

void TVLRTable::RunIndexOperation(int32_t exclusive_code, const std::function<void(TVLRCursor&)>& work) {
  // Unlike RunMaintenance, this also works on an active table, through the cursor it already has.
  // The field definitions are brought up to date first because AddIndex resolves its columns
  // against them.
  FieldDefs().Update();
  TUsageFlagHold hold(*this, kDBFlagIndexDefs);
  // Puts back the caller's FExclusive on every way out, since the branch for an inactive table
  // overrides it.
  struct TExclusiveRestored {
    TVLRTable& Table;
    bool Exclusive;
    ~TExclusiveRestored() { Table.FExclusive = Exclusive; }
  } exclusive_restored{*this, FExclusive};
  if (GetActive()) {
    CheckBrowseMode();
    CursorPosChanged();
    // An open table cannot be made exclusive here, so it must have been opened that way. In-memory
    // and temporary tables are exempt.
    if (!GetInMemory() && !FTemporary && !FExclusive) RaiseVLR(exclusive_code, SCompTableNotExclusive, {FTableName});
    work(RequireHandle(exclusive_code));
  } else {
    // Must be set before OpenTableCursor, so that the cursor is opened while the component counts
    // as exclusive. The cursor ends with this branch, before the old setting returns.
    FExclusive = true;
    std::unique_ptr<TVLRCursor> cursor = OpenTableCursor();
    if (cursor) work(*cursor);
  }
  // The index list read before no longer holds.
  IndexDefs().SetUpdated(false);
}

void TVLRTable::AddIndex(WideStringView name, WideStringView fields, TIndexOptions options,
                         WideStringView desc_fields, WideStringView case_ins_fields) {
  RunIndexOperation(11617, [&](TVLRCursor& cursor) {
    // These checks run inside the callback, so they come after the table's state has been checked
    // and its cursor obtained, but before anything is changed.
    if (name.empty()) RaiseVLR(20046, SInvalidIndexName, {u""});
    if (fields.empty()) RaiseVLR(20047, SCompCannotFindIndexField, {u""});
    // A scratch list holding just this index lets the list conversion of CreateTable be reused.
    // Its only entry is therefore number 0 in engine_defs, and the descending and case-insensitive
    // fields must be set before the conversion reads them.
    TIndexDefs defs(nullptr);
    TIndexDef& def = defs.Add(name, fields, options);
    def.DescFields = WideString(desc_fields);
    def.CaseInsFields = WideString(case_ins_fields);
    TVLRIndexDefs engine_defs;
    IndexDefsToEngineIndexDefs(defs, engine_defs, &FieldDefs(), &AdvFieldDefs());
    cursor.AddIndex(*engine_defs.GetIndexDef(0));
  });
}

void TVLRTable::DeleteIndex(WideStringView name) {
  RunIndexOperation(11618, [&](TVLRCursor& cursor) { cursor.DeleteIndex(name); });
}

// As with the other index operations, a table that is already open has to be exclusive, in memory
// or temporary.
void TVLRTable::DeleteAllIndexes() {
  RunIndexOperation(11619, [&](TVLRCursor& cursor) { cursor.DeleteAllIndexes(); });
}

}  // namespace vlr
