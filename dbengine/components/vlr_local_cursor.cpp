/*
 * Runs a cursor's table operations on a table object that it finds or creates through the
 * session's TVLRDatabaseData. Creating, dropping, emptying and renaming close the cursor first,
 * look the object up, let it do the work and release or free it on success and failure alike.
 * Opening keeps the object in FTableData and copies its field, index and constraint definitions
 * into the cursor. Reading and index calls then reach it through OpenTableData, which raises while
 * no table is attached. CloseTable undoes the opening and can also be called on a closed cursor.
 */
#include "dbengine/components/vlr_local_cursor.h"

#include <exception>
#include <utility>

#include "dbengine/components/vlr_components_messages.h"
#include "dbengine/components/vlr_local_session.h"
#include "dbengine/components/vlr_sql_script_export.h"
#include "dbengine/foundation/vlr_crc.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/tables/memory/vlr_memory_table_stream.h"
#include "dbengine/tables/vlr_expression_interface.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "platform/rtl/text.h"
#include "support/log_calls.h"

namespace vlr {

namespace {

// Names match as the engine matches them: by the CRC of the upper-cased
// name, confirmed by the upper-cased names themselves.
bool SameDefinitionName(WideStringView a, WideStringView b) {
  return WideStringCRC32(a, true) == WideStringCRC32(b, true) && UpperCaseWide(a) == UpperCaseWide(b);
}

}  // namespace

// A table object may open and close the table for the cursor while it works
// (a disk table's structure operations do): the cursor is closed afterwards.
#define VLR_CLOSED_AFTER_OPERATION                   \
  struct TClosedAfter {                              \
    TVLRLocalCursor& Cursor;                         \
    ~TClosedAfter() { Cursor.FIsOpen = false; }      \
  } closed_after{*this}

TVLRLocalCursor::TVLRLocalCursor() = default;

TVLRLocalCursor::~TVLRLocalCursor() {
  // An exception leaving a destructor would end the program, so a failed close is logged instead.
  try {
    CloseTable();
  } catch (const std::exception& e) {
    LogError(u"Closing the table of a freed local cursor", e);
  }
  FreeSavedPosition();
}

// ---- helpers ------------------------------------------------------------------------------

void TVLRLocalCursor::TakeDatabaseData() {
  // A missing session and a session of another class both end as null, because dynamic_cast of a
  // null pointer is null as well.
  const auto* session = dynamic_cast<const TVLRLocalSession*>(FSession);
  FDatabaseData = session != nullptr ? session->DatabaseData() : nullptr;
}

// Takes the data from the session anew on each call, so a cursor given another session does not go
// on with the old one's. The caller passes its own error code, which tells the operations apart.
TVLRDatabaseData& TVLRLocalCursor::RequireDatabaseData(int32_t code) {
  TakeDatabaseData();
  if (FDatabaseData == nullptr) RaiseVLR(code, SCompNilPointerOccured);
  return *FDatabaseData;
}

bool TVLRLocalCursor::SessionInTransaction() const { return FSession != nullptr && FSession->InTransaction(); }

// With create_disk a disk table is taken through HoldTableData, and the caller must give it back
// with ReleaseTableObject. In the other cases the object is only looked up. The result may be
// null, and FDatabaseData must be set before the call.
TVLRTableData* TVLRLocalCursor::FindTable(bool create_disk) {
  IVLRTableData* found = IsMemoryOrTemporary() || !create_disk ? FDatabaseData->FindTableData(*this)
                                                               : FDatabaseData->HoldTableData(*this);
  return dynamic_cast<TVLRTableData*>(found);
}

void TVLRLocalCursor::ReleaseTableObject(TVLRTableData* table) {
  // Only disk tables are held, so for a memory or temporary table there is nothing to give back.
  if (table != nullptr && !IsMemoryOrTemporary()) table->DatabaseData()->ReleaseTableData(table);
}

// Destroys the object of a memory or temporary table: RemoveTableData hands back its owner, which
// ends with this scope. A disk table's object is only released. The pointer must not be used after
// the call in either case.
void TVLRLocalCursor::FreeTableObject(TVLRTableData* table) {
  if (table == nullptr || FDatabaseData == nullptr) return;
  if (!IsMemoryOrTemporary()) {
    ReleaseTableObject(table);
    return;
  }
  std::unique_ptr<IVLRTableData> freed = FDatabaseData->RemoveTableData(table);
}

TVLRTableData& TVLRLocalCursor::OpenTableData() const {
  if (FTableData == nullptr) RaiseVLR(kTableNotOpenCode, STableNotOpen, {FTableName});
  return *FTableData;
}

// A manager the table object does not have leaves the cursor's matching copy as it was.
void TVLRLocalCursor::TakeIndexAndConstraintCopies() {
  if (FTableData == nullptr) return;
  if (FTableData->IndexManager() != nullptr) FIndexDefs.Assign(FTableData->IndexManager()->IndexDefs());
  if (FTableData->ConstraintManager() != nullptr) {
    FConstraintDefs.Assign(FTableData->ConstraintManager()->ConstraintDefs());
  }
}

void TVLRLocalCursor::FreeSavedPosition() {
  if (FSavedPosition != nullptr) FreePosition(FSavedPosition);
  MemoryManager()->FreeAndNilMem(FSavedRecordBuffer);
}

// Takes over both the position and the buffer; they are freed when the next one is set and when
// the table is opened or closed. The buffer must come from the engine's memory manager, which
// frees it.
void TVLRLocalCursor::SetSavedPosition(void* position, uint8_t* record_buffer) {
  FreeSavedPosition();
  FSavedPosition = position;
  FSavedRecordBuffer = record_buffer;
}

WideString TVLRLocalCursor::ExportTableToSQL(bool export_structure, bool add_drop_table_command, bool export_indexes,
                                             bool add_drop_index_command, bool export_data, bool export_blob_fields,
                                             bool use_brackets_for_names, bool export_foreign_keys) {
  // A view has no table object to check, so only a table must be open here.
  if (!FIsView) OpenTableData();
  const TVLRSQLExportOptions options{export_structure, add_drop_table_command, export_indexes, add_drop_index_command,
                                     export_data,      export_blob_fields,     use_brackets_for_names,
                                     export_foreign_keys};
  WideString sql;
  WideString foreign_keys_sql;
  ExportTableScript(*this, options, sql, foreign_keys_sql);
  // The foreign keys are gathered in a text of their own so that they follow all the other
  // statements.
  return sql + foreign_keys_sql;
}

// ---- creating, dropping, emptying, renaming ---------------------------------------------------

void TVLRLocalCursor::CreateTable(TVLRFieldDefs* field_defs, TVLRIndexDefs* index_defs,
                                  TVLRConstraintDefs* constraint_defs) {
  CloseTable();
  VLR_CLOSED_AFTER_OPERATION;
  TVLRDatabaseData& database = RequireDatabaseData(10523);
  // A create of a new table only finds the name free and takes it in one
  // step here; a disk table asks its catalog (CreateNewTableOnly).
  const bool new_memory_table = IsMemoryOrTemporary() && FCreateNewTableOnly;
  // Creating over an existing memory or temporary table replaces it, so the old one is dropped
  // first. With FCreateNewTableOnly set this is skipped, and a taken name raises instead.
  if (IsMemoryOrTemporary() && !new_memory_table && database.FindTableData(*this) != nullptr) DeleteTable(false);
  TakeDatabaseData();
  bool existed = false;
  if (new_memory_table) {
    FTableData = dynamic_cast<TVLRTableData*>(database.CreateNewTableData(*this));
    if (FTableData == nullptr) RaiseVLR(kTableAlreadyExistsCode, STableAlreadyExists, {FTableName});
  } else {
    // Remembers whether the object was there before this call, because the failure path below
    // removes a memory or temporary object only when it was made here.
    existed = database.FindTableData(*this) != nullptr;
    FTableData = dynamic_cast<TVLRTableData*>(IsMemoryOrTemporary() ? database.FindOrCreateTableData(*this)
                                                                     : database.HoldTableData(*this));
    if (FTableData == nullptr) RaiseVLR(10523, SCompNilPointerOccured);
  }
  TVLRFieldDefs no_fields;
  TVLRIndexDefs no_indexes;
  TVLRConstraintDefs no_constraints;
  TVLRIndexDefs& indexes = index_defs != nullptr ? *index_defs : no_indexes;
  // This changes the caller's definitions: a root page number they bring along does not belong to
  // the table about to be created.
  for (int32_t i = 0; i < indexes.Count(); ++i) indexes.GetIndexDef(i)->SetRootPageNo(-1);
  TVLRTableData* table = FTableData;
  // The cursor lets go of the object before the creation starts, so it is not left pointing at one
  // that the failure path frees.
  FTableData = nullptr;
  try {
    table->CreateTable(*this, field_defs != nullptr ? *field_defs : no_fields, indexes,
                       constraint_defs != nullptr ? *constraint_defs : no_constraints);
  } catch (...) {
    // An object left without definitions would stand for a table that is not there.
    if (IsMemoryOrTemporary() && !existed) {
      FreeTableObject(table);
    } else {
      ReleaseTableObject(table);
    }
    throw;
  }
  ReleaseTableObject(table);
}

void TVLRLocalCursor::DeleteTable(bool cascade) {
  CloseTable();
  VLR_CLOSED_AFTER_OPERATION;
  TVLRDatabaseData& database = RequireDatabaseData(10027);
  TVLRTableData* table = nullptr;
  if (IsMemoryOrTemporary()) {
    table = FindTable(false);
  } else {
    // The check comes before FindTable, so raising here leaves no hold on the disk table behind.
    if (SessionInTransaction()) RaiseVLR(10838, SCompInsideTransaction);
    table = FindTable(true);
  }
  if (table == nullptr) {
    // A name without a table object may still be a view's. Views are looked for only when the
    // cursor is in-memory and not temporary; any other cursor gets 10027 at once.
    if (!FInMemory || FTemporary || !database.FindView(FSession, FTableName)) {
      RaiseVLR(10027, SCompTableNotFound, {FTableName});
    }
    database.DropView(FSession, FTableName, cascade);
    return;
  }
  try {
    table->DeleteTable(FSession, cascade, false);
  } catch (...) {
    // A failed delete only releases the object, so a memory table that could not be dropped stays
    // registered. FreeTableObject is kept for success.
    ReleaseTableObject(table);
    throw;
  }
  FreeTableObject(table);
}

void TVLRLocalCursor::EmptyTable() {
  CloseTable();
  VLR_CLOSED_AFTER_OPERATION;
  RequireDatabaseData(10073);
  // For a disk table this takes a hold, which both the failure path and the normal end give back.
  TVLRTableData* table = FindTable(true);
  if (table == nullptr) RaiseVLR(10073, SCompTableNotFound, {FTableName});
  try {
    table->EmptyTable(this, false);
  } catch (...) {
    ReleaseTableObject(table);
    throw;
  }
  ReleaseTableObject(table);
}

void TVLRLocalCursor::RenameTable(WideStringView new_table_name) {
  CloseTable();
  VLR_CLOSED_AFTER_OPERATION;
  RequireDatabaseData(10151);
  if (!IsMemoryOrTemporary() && SessionInTransaction()) RaiseVLR(10839, SCompInsideTransaction);
  TVLRTableData* table = FindTable(true);
  if (table == nullptr) RaiseVLR(10151, SCompTableNotFound, {FTableName});
  try {
    table->RenameTable(this, new_table_name);
  } catch (...) {
    ReleaseTableObject(table);
    throw;
  }
  // The cursor follows to the new name only once the rename has succeeded; after a failure it
  // still names the old table.
  FTableName = WideString(new_table_name);
  ReleaseTableObject(table);
}

void TVLRLocalCursor::RenameField(WideStringView field_name, WideStringView new_field_name) {
  CloseTable();
  RequireDatabaseData(11166);
  if (!IsMemoryOrTemporary() && SessionInTransaction()) RaiseVLR(11165, SCompInsideTransaction);
  TVLRTableData* table = FindTable(true);
  if (table == nullptr) RaiseVLR(11166, SCompTableNotFound, {FTableName});
  // The table is opened for this cursor only for the rename.
  auto close = [&] {
    // The cursor is detached and the hold given back whether or not the close succeeds; a failure
    // still reaches the caller of the lambda.
    try {
      table->CloseTable(*this);
    } catch (...) {
      FTableData = nullptr;
      FIsOpen = false;
      ReleaseTableObject(table);
      throw;
    }
    FTableData = nullptr;
    FIsOpen = false;
    ReleaseTableObject(table);
  };
  // The table object opens for this cursor, so the cursor must already point at it; a failed open
  // takes the pointer back.
  FTableData = table;
  try {
    table->OpenTable(*this);
  } catch (...) {
    FTableData = nullptr;
    FIsOpen = false;
    ReleaseTableObject(table);
    throw;
  }
  try {
    table->RenameField(this, field_name, new_field_name);
  } catch (...) {
    // The caller should see why the rename failed, so an error of this close is only logged, and
    // the throw below passes on the rename's own exception.
    try {
      close();
    } catch (const std::exception& e) {
      LogError(u"Closing a table after a failed field rename", e);
    }
    throw;
  }
  // After a successful rename a failing close is not swallowed: it reaches the caller.
  close();
}

// Unlike the renames above, this neither opens nor closes the table: the cursor must already have
// it open, and exclusively.
void TVLRLocalCursor::AddForeignKey(TVLRConstraintDefForeignKey& constraint_def) {
  if (FTableData == nullptr) RaiseVLR(11582, SCompTableNotFound, {FTableName});
  if (!FExclusive) RaiseVLR(11583, SCompTableNotExclusive, {FTableName});
  FTableData->AddForeignKey(*this, constraint_def);
}

// Needs an open and exclusive table as AddForeignKey does, with error codes of its own.
void TVLRLocalCursor::DeleteConstraint(WideStringView name, bool cascade, bool fk_partial_delete) {
  if (FTableData == nullptr) RaiseVLR(11484, SCompTableNotFound, {FTableName});
  if (!FExclusive) RaiseVLR(11486, SCompTableNotExclusive, {FTableName});
  FTableData->DeleteConstraint(*this, name, cascade, fk_partial_delete);
}

// ---- table streams ------------------------------------------------------------------------

void TVLRLocalCursor::LoadTableFromStream(TStream& stream) {
  CloseTable();
  VLR_CLOSED_AFTER_OPERATION;
  RequireDatabaseData(10154);
  // Only memory and temporary tables travel as streams: a disk table is
  // refused before anything of it changes.
  if (!IsMemoryOrTemporary()) RaiseVLR(11668, SOperationNotSupported);
  // The flag must cover the whole load and fall on every way out. Locals are destroyed in reverse
  // order, so it is cleared before the cursor is marked closed.
  struct TStarted {
    TVLRLocalCursor& Cursor;
    ~TStarted() { Cursor.FCreateTableStarted = false; }
  } started{*this};
  FCreateTableStarted = true;
  LoadMemoryTableFromStream(stream);
}

void TVLRLocalCursor::LoadMemoryTableFromStream(TStream& stream) {
  TVLRDatabaseData& database = *FDatabaseData;
  // The cursor's own name is the starting value; a temporary table keeps it, while a memory table
  // may take the name found in the stream.
  WideString target_name = FTableName;
  if (!FTemporary) ReadTableNameFromStream(stream, target_name);
  // FindTable looks up by the cursor itself, so the cursor must carry the target name at this
  // point to find the table being replaced.
  FTableName = target_name;
  TVLRTableData* old_table = FindTable(false);
  // The stream loads into a table object of its own; the table it names
  // goes only once it has loaded whole.
  FTableName = target_name + u"_LOADING_" + AnsiToWide(GenerateUniqueName(""));
  // For a target T the new object is created under T_LOADING_ followed by a generated name, so
  // both tables can exist side by side during the load.
  TVLRTableData* new_table = dynamic_cast<TVLRTableData*>(database.CreateTableData(*this));
  if (new_table == nullptr) {
    FTableName = target_name;
    RaiseVLR(10154, SCompTableNotFound, {target_name});
  }
  try {
    new_table->LoadTableFromStream(this, stream);
    // The name read ahead chose the table to replace: a load that came to
    // another name (the read ahead failed) would leave two tables of one name.
    if (!FTemporary && new_table->TableName() != target_name) {
      RaiseVLR(kTableStreamNameChangedCode, STableStreamNameChanged, {target_name, new_table->TableName()});
    }
    if (old_table != nullptr) {
      // The old table goes only after the load and the name check. A failure before this point
      // frees the new object alone and leaves the old table with its records.
      old_table->DeleteTable(FSession, true, false);
      FreeTableObject(old_table);
    }
  } catch (...) {
    FreeTableObject(new_table);
    // The loading name must not stay on the cursor, or its next operation would look for a table
    // that is gone.
    FTableName = target_name;
    throw;
  }
  // Replaces the loading name with the one the loaded object carries.
  FTableName = new_table->TableName();
}

void TVLRLocalCursor::SaveTableToStream(TStream& stream, TVLRCompressionAlgorithm compression_algorithm,
                                        uint8_t compression_mode, int32_t block_size, bool skip_check_is_table_opened,
                                        bool do_not_close_table) {
  if (FSession == nullptr) RaiseVLR(11762, SCompNilPointerOccured);
  TakeDatabaseData();
  if (FDatabaseData == nullptr) {
    RaiseVLR(11761, SDatabaseDataNotFound,
             {FSession->DatabaseName(), FSession->DatabaseFileName(), FSession->DatabaseFileNameUnicode(),
              FInMemory ? u"True" : u"False", FTemporary ? u"True" : u"False"});
  }
  // As a load: a disk table is refused, whether its object is loaded or not.
  if (!IsMemoryOrTemporary()) RaiseVLR(11669, SOperationNotSupported);
  TVLRTableData* table = FindTable(false);
  if (table == nullptr) RaiseVLR(10154, SCompTableNotFound, {FTableName});
  table->SaveTableToStream(stream, compression_algorithm, compression_mode, block_size, skip_check_is_table_opened);
  // Saving closes an open cursor by default; a caller that wants to go on reading must pass
  // do_not_close_table.
  if (!do_not_close_table && FIsOpen) CloseTable();
}

// ---- opening and closing ------------------------------------------------------------------

void TVLRLocalCursor::InternalInitFieldDefs() {
  TVLRTableData& table = OpenTableData();
  FFieldDefs.Assign(table.FieldManager()->FieldDefs());
  FFieldDefs.RecalcFieldOffsets();
  // While a projection is being set, the visible definitions belong to it and must survive.
  // Otherwise all fields are visible and each refers to its own position: visible field 2 to field
  // 2.
  if (!FSettingProjection) {
    FVisibleFieldDefs.Assign(FFieldDefs);
    for (int32_t i = 0; i < FVisibleFieldDefs.Count(); ++i) FVisibleFieldDefs.GetDef(i)->SetFieldNoReference(i);
  }
  SetBufferGeometry(0);
  if (table.ConstraintManager() != nullptr) FConstraintDefs.Assign(table.ConstraintManager()->ConstraintDefs());
}

void TVLRLocalCursor::UpdateTableDefinitions() {
  // On a closed cursor this returns quietly, where InternalInitFieldDefs would raise.
  if (!FIsOpen || FTableData == nullptr || FTableData->FieldManager() == nullptr) return;
  TakeIndexAndConstraintCopies();
  InternalInitFieldDefs();
}

// Compares the lists position by position, so the same fields in another order count as different.
// The counts are compared first, which keeps the loops within both lists.
bool TVLRLocalCursor::DefinitionsDiffer(const TVLRFieldDefs& field_defs, const TVLRIndexDefs* index_defs,
                                        const TVLRConstraintDefs* constraint_defs) const {
  if (field_defs.Count() != FFieldDefs.Count()) return true;
  for (int32_t i = 0; i < field_defs.Count(); ++i) {
    const TVLRFieldDef& given = *field_defs.GetDef(i);
    const TVLRFieldDef& own = *FFieldDefs.GetDef(i);
    if (!SameDefinitionName(given.Name(), own.Name()) || given.AdvancedFieldType() != own.AdvancedFieldType() ||
        given.FieldSize() != own.FieldSize()) {
      return true;
    }
  }
  // A null index or constraint list counts as empty, so it differs as soon as the table has one.
  const int32_t index_count = index_defs != nullptr ? index_defs->Count() : 0;
  if (index_count != FIndexDefs.Count()) return true;
  for (int32_t i = 0; i < index_count; ++i) {
    const TVLRIndexDef& given = *index_defs->GetIndexDef(i);
    const TVLRIndexDef& own = *FIndexDefs.GetIndexDef(i);
    if (!SameDefinitionName(given.Name(), own.Name()) || given.ColumnCount() != own.ColumnCount() ||
        given.IndexType() != own.IndexType() || given.Primary() != own.Primary() || given.Unique() != own.Unique()) {
      return true;
    }
  }
  const int32_t constraint_count = constraint_defs != nullptr ? constraint_defs->Count() : 0;
  if (constraint_count != FConstraintDefs.Count()) return true;
  for (int32_t i = 0; i < constraint_count; ++i) {
    const TVLRConstraintDef& given = *constraint_defs->GetDef(i);
    const TVLRConstraintDef& own = *FConstraintDefs.GetDef(i);
    if (!SameDefinitionName(given.Name(), own.Name()) || given.ConstraintType() != own.ConstraintType()) return true;
  }
  return false;
}

void TVLRLocalCursor::OpenTableByFieldDefs(TVLRFieldDefs* field_defs, TVLRIndexDefs* index_defs,
                                           TVLRConstraintDefs* constraint_defs) {
  if (FIsView || FIsOpen) return;
  FreeSavedPosition();
  TVLRDatabaseData& database = RequireDatabaseData(12434);
  TVLRTableData* table = FindTable(true);
  // A missing memory table is created here only when fields are given. With three field
  // definitions it is created; with none, the existence check below decides.
  const bool create_on_open = FInMemory && table == nullptr && field_defs != nullptr && field_defs->Count() > 0;
  TVLRIndexDefs no_indexes;
  TVLRConstraintDefs no_constraints;
  auto create = [&](TVLRTableData* created) {
    try {
      TVLRIndexDefs& indexes = index_defs != nullptr ? *index_defs : no_indexes;
      for (int32_t i = 0; i < indexes.Count(); ++i) indexes.GetIndexDef(i)->SetRootPageNo(-1);
      created->CreateTable(*this, *field_defs, indexes, constraint_defs != nullptr ? *constraint_defs : no_constraints);
    } catch (...) {
      // The object passed in was made just before, so a failed creation removes it instead of
      // leaving one without definitions.
      FreeTableObject(created);
      throw;
    }
  };
  if (table == nullptr) {
    // A table may exist without a loaded object. Asking the database first makes an unknown name
    // raise before any object is made for it.
    if (!create_on_open && !database.TableExists(FSession, FTableName)) {
      RaiseVLR(12434, SCompTableDoesNotExist, {FTableName});
    }
    table = dynamic_cast<TVLRTableData*>(database.CreateTableData(*this));
    if (table == nullptr) RaiseVLR(12434, SCompTableDoesNotExist, {FTableName});
    if (create_on_open) create(table);
  }
  // table is captured by reference, so the second call below opens the object that has replaced
  // the first.
  auto open = [&] {
    FTableData = table;
    bool listed = false;
    try {
      // The table object's opening takes the cursor's copies of its
      // definitions while it holds the table.
      table->OpenTable(*this);
      listed = true;
    } catch (...) {
      // The table object lists the cursor once it opened: it leaves the
      // list before it can go.
      if (listed) {
        try {
          table->CloseTable(*this);
        } catch (const std::exception& e) {
          LogError(u"Closing a table whose cursor could not open", e);
        }
      }
      FTableData = nullptr;
      FIsOpen = false;
      if (create_on_open) {
        FreeTableObject(table);
      } else {
        ReleaseTableObject(table);
      }
      throw;
    }
  };
  open();
  // A table just created from these definitions needs no comparison, and one that holds records
  // keeps its old definitions even in design mode.
  if (!create_on_open && FInMemory && FIsDesignMode && field_defs != nullptr && field_defs->Count() > 0 &&
      DefinitionsDiffer(*field_defs, index_defs, constraint_defs) && table->InternalGetRecordCount() == 0) {
    // An empty memory table takes the designer's changed definitions.
    table->CloseTable(*this);
    FTableData = nullptr;
    FIsOpen = false;
    try {
      table->DeleteTable(FSession, false, true);
    } catch (...) {
      ReleaseTableObject(table);
      throw;
    }
    FreeTableObject(table);
    table = dynamic_cast<TVLRTableData*>(database.CreateTableData(*this));
    if (table == nullptr) RaiseVLR(12434, SCompTableDoesNotExist, {FTableName});
    create(table);
    open();
  }
  // Remembers the hold taken by FindTable so that CloseTable can give it back.
  if (!IsMemoryOrTemporary()) FHeldTableData = table;
  FinishOpening(false);
}

// FTableData must be set, as the record bitmap is built on it. The flag tells CloseTable whether
// to call the table object's own CloseTable or merely to detach from it.
void TVLRLocalCursor::FinishOpening(bool do_not_close_table_data) {
  FirstPosition = true;
  LastPosition = false;
  FHasBLOBStreamList = true;
  FOwnedRecordBitmap = std::make_unique<TVLRRecordBitmap>(FTableData);
  FRecordBitmap = FOwnedRecordBitmap.get();
  FIsOpen = true;
  FDoNotCloseTableData = do_not_close_table_data;
}

// Attaches the cursor to a given table object without calling that object's OpenTable or taking a
// hold, and so passes true to FinishOpening. A null table_data raises from InternalInitFieldDefs.
void TVLRLocalCursor::OpenTable(TVLRTableData* table_data) {
  if (FIsView) return;
  FreeSavedPosition();
  FTableData = table_data;
  FDatabaseData = table_data != nullptr ? table_data->DatabaseData() : nullptr;
  FirstPosition = true;
  LastPosition = false;
  TakeIndexAndConstraintCopies();
  FHasBLOBStreamList = true;
  InternalInitFieldDefs();
  FinishOpening(true);
}

// Goes through all of its steps even when ending the streams or closing the table fails. The first
// failure is kept and rethrown at the end, when the cursor is already fully reset.
void TVLRLocalCursor::CloseTable() {
  FreeSavedPosition();
  MemoryManager()->FreeAndNilMem(FTempRecordBuffer);
  std::exception_ptr failure;
  // Streams end first: a wrapped writer's close puts its value into the
  // record through the table object.
  if (FHasBLOBStreamList) {
    try {
      ClearBLOBStreams(false);
    } catch (...) {
      failure = std::current_exception();
    }
    FBLOBStreams.clear();
    FHasBLOBStreamList = false;
  }
  if (FTableData != nullptr) {
    TVLRTableData* table = FTableData;
    // Detached before the calls below, so the cursor does not keep the pointer when one of them
    // throws.
    FTableData = nullptr;
    try {
      if (!FDoNotCloseTableData) table->CloseTable(*this);
      // An object this cursor holds is left out: it must still be alive when the hold is given
      // back below.
      if (!FTemporary && table != FHeldTableData) table->FreeIfNoSessionsConnected();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  // The hold goes also when closing failed: the object stays while open.
  if (FHeldTableData != nullptr) {
    TVLRTableData* held = FHeldTableData;
    FHeldTableData = nullptr;
    held->DatabaseData()->ReleaseTableData(held);
  }
  // The plain pointers are cleared along with the owners, as they may point at what the owners
  // free.
  FRecordBitmap = nullptr;
  FOwnedRecordBitmap.reset();
  FFilterExpression = nullptr;
  FOwnedFilterExpression.reset();
  FSQLFilterExpression = nullptr;
  FFieldDefs.Clear();
  if (!FSettingProjection) FVisibleFieldDefs.Clear();
  FIndexDefs.Clear();
  FConstraintDefs.Clear();
  FDoNotCloseTableData = false;
  FIsOpen = false;
  if (failure) std::rethrow_exception(failure);
}

// ---- indexes and reading ------------------------------------------------------------------

TVLRIndexDefs& TVLRLocalCursor::GetIndexDefs() {
  // Copies the list again on each call, so it reflects index changes made through other cursors.
  // Pointers to single definitions should not be kept across calls.
  if (FTableData != nullptr && FTableData->IndexManager() != nullptr) {
    FIndexDefs.Assign(FTableData->IndexManager()->IndexDefs());
  }
  return TVLRCursor::GetIndexDefs();
}

void TVLRLocalCursor::AddIndex(TVLRIndexDef& index_def) {
  TVLRTableData& table = OpenTableData();
  // The name is checked against the cursor's copy, which is why each index change here ends by
  // refreshing the copies.
  if (FIndexDefs.GetDefByName(index_def.Name()) != nullptr) RaiseVLR(20022, SIndexAlreadyExists, {index_def.Name()});
  table.AddIndex(index_def, *this);
  // Constraints are taken again as well, since a primary or unique index also stands as a
  // constraint.
  TakeIndexAndConstraintCopies();
}

void TVLRLocalCursor::DeleteIndex(WideStringView name) {
  TVLRTableData& table = OpenTableData();
  const TVLRMetaObjectDef* def = FIndexDefs.GetDefByName(name);
  if (def == nullptr) RaiseVLR(20021, SIndexNotFoundForDelete, {name});
  // def points into FIndexDefs, so its object id must be read before the refresh below replaces
  // the list.
  table.DeleteIndex(def->ObjectID(), this);
  TakeIndexAndConstraintCopies();
}

void TVLRLocalCursor::DeleteAllIndexes() {
  OpenTableData().DeleteAllIndexes(*this);
  TakeIndexAndConstraintCopies();
}

WideString TVLRLocalCursor::FindIndex(const TVLRWideStringList* field_names, const TVLRWideStringList* asc_desc_list,
                                      const TVLRWideStringList* case_sensitivity_list) {
  return OpenTableData().FindIndex(this, field_names, asc_desc_list, case_sensitivity_list);
}

// Asks the attached table object and not the cursor's own flags, so a closed cursor answers false
// even when it is set up for a temporary table.
bool TVLRLocalCursor::IsTemporaryTable() { return FTableData != nullptr && FTableData->Temporary(); }

bool TVLRLocalCursor::IsMemoryTable() { return FTableData != nullptr && FTableData->InMemory(); }

bool TVLRLocalCursor::IsRecordExists() { return OpenTableData().IsRecordExists(*this); }

int64_t TVLRLocalCursor::GetRecordCount() { return OpenTableData().GetRecordCount(*this, false); }

TVLRGetRecordResult TVLRLocalCursor::GetRecordBuffer(TVLRGetRecordMode get_record_mode) {
  const TVLRGetRecordResult result = OpenTableData().GetRecordBuffer(*this, get_record_mode);
  // Calculated fields and bookmark data are filled only when a record was really read; any other
  // result is returned as it is.
  if (result == grrOK) GetCalcFieldsAndBookMarkData(false);
  return result;
}

void TVLRLocalCursor::SetRecNo(int64_t value) { OpenTableData().SetRecNo(*this, value); }

int64_t TVLRLocalCursor::GetRecNo() { return OpenTableData().GetRecNo(*this); }

}  // namespace vlr

#undef VLR_CLOSED_AFTER_OPERATION
