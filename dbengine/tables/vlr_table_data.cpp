/*
 * Holds what the cursors of one table share: its field, index, constraint and sequence
 * definitions, its state counters, the list of open cursors and the page cache. BuildDefinitions
 * sets up the managers in a fixed order, because later ones use what earlier ones made. OpenTable
 * and CloseTable maintain FCursorList, and deleting, emptying, renaming, loading and saving the
 * table consult it before they go on. Adding or deleting an index changes the managers first, then
 * the open cursors' copies of the definitions, then the counters. Page requests go to FCache.
 */
#include "dbengine/tables/vlr_table_data.h"

#include <algorithm>
#include <exception>
#include <set>
#include <unordered_map>

#include "dbengine/codecs/vlr_memory_stream.h"
#include "dbengine/foundation/vlr_crc.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/foundation/vlr_stream_routines.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/storage/vlr_page_manager.h"
#include "dbengine/tables/vlr_base_session.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_database_data.h"
#include "dbengine/tables/vlr_saved_cursor_position.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "platform/rtl/clock.h"
#include "support/log_calls.h"

namespace vlr {

namespace {

// The largest values of the 32-bit table counter and the 8-bit metadata counter; each counter
// starts again at 0 after its own.
constexpr uint32_t kMaxTableState = 0xFFFFFFFFu;
constexpr uint8_t kMaxMetaDataState = 0xFF;

}  // namespace

// FCache is made only when the database has a page manager. With a null database, or one without a
// page manager, it stays null and the page methods at the end cannot be used.
TVLRTableData::TVLRTableData(TVLRDatabaseData* database_data)
    : FThreadSync(this, "TVLRTableData", "Main"),
      FDatabaseData(database_data),
      FCursorListThreadSync(this, "TVLRTableData", "CursorList") {
  FTableState.LastModificationDate = Now();
  TVLRPageManager* page_manager = database_data != nullptr ? database_data->PageManager() : nullptr;
  if (page_manager != nullptr) FCache = std::make_unique<TVLRTableCache>(*page_manager, &page_manager->Cache());
}

// The order matters: the field manager was given a plain pointer to the sequence manager, so it
// goes before it. The page cache goes after the managers and record caches, and the database is
// told last.
TVLRTableData::~TVLRTableData() {
  FRecordBufferCache.reset();
  FFindRecordCache.reset();
  FIndexManager.reset();
  FFieldManager.reset();
  FConstraintManager.reset();
  FRecordManager.reset();
  FSequenceManager.reset();
  FCursorList.clear();
  FCache.reset();
  // With FDoNotLockDatabaseData set the database is left alone entirely, so whoever set the flag
  // answers for the database's list.
  if (FDoNotLockDatabaseData || FDatabaseData == nullptr) return;
  // This object is already going: the list's ownership is given up, not
  // used.
  static_cast<void>(FDatabaseData->RemoveTableData(this).release());
}

// ---- state counters --------------------------------------------------------------

void TVLRTableData::IncTableState(TVLRLastTableOperation operation) {
  // The state wraps explicitly: 0xFFFFFFFF is followed by 0. Compare states for equality only, as
  // a later state can be the smaller number.
  FTableState.TableState = FTableState.TableState == kMaxTableState ? 0 : FTableState.TableState + 1;
  FTableState.LastTableOperation = operation;
  FTableState.LastModificationDate = Now();
}

void TVLRTableData::IncTableMetaDataState(TVLRLastTableOperation operation) {
  // The counter has 8 bits, so 254 goes to 255 and then to 0; after 256 changes it shows the same
  // value again.
  FTableState.TableMetaDataState =
      FTableState.TableMetaDataState == kMaxMetaDataState ? 0 : FTableState.TableMetaDataState + 1;
  FTableState.LastModificationDate = Now();
  FTableState.LastTableOperation = operation;
}

uint32_t TVLRTableData::NewTableStateValue() { return static_cast<uint32_t>(GenerateRandomID()); }

uint8_t TVLRTableData::NewMetaDataStateValue() {
  const auto r1 = static_cast<uint32_t>(GenerateRandomID());
  const auto r2 = static_cast<uint32_t>(GenerateRandomID());
  // The mask keeps the shift between 0 and 31, since shifting a 32-bit value by 32 or more is
  // undefined. With r2 = 37 the shift is 37 & 31 = 5, and bits 5 to 12 of r1 become the result.
  return static_cast<uint8_t>((r1 >> (r2 & 31)) & 0xFF);
}

void TVLRTableData::SetTableFailureFlag(bool failed, bool skip) {
  if (skip) return;
  // Clears the page-writing bit first and sets it again only on failure, so one expression serves
  // both cases and the other flag bits keep their values.
  FTableState.TableFailureFlags = static_cast<uint16_t>((FTableState.TableFailureFlags & ~kTableFailureWritingPages) |
                                                        (failed ? kTableFailureWritingPages : 0));
}

void TVLRTableData::SetTableName(WideStringView value) {
  WideString name(value);
  const uint32_t crc = WideStringCRC32(name, true);
  // The database finds its table objects by name and CRC under its lock.
  const bool lock = FDatabaseData != nullptr && !FDoNotLockDatabaseData;
  // The copy and its CRC are made before the lock is taken, which keeps the locked part to two
  // assignments. Both change under one lock, so a search under that lock cannot meet the new name
  // with the old CRC.
  if (lock) FDatabaseData->Lock(true);
  FTableName = std::move(name);
  FTableNameCRC = crc;
  if (lock) FDatabaseData->Unlock();
}

// ---- creation checks ---------------------------------------------------------------

void TVLRTableData::ValidateFieldDefs(const TVLRFieldDefs& field_defs) const {
  if (field_defs.Count() == 0) RaiseVLR(11429, SNoFieldsDefined, {FTableName});
  // Each name counted once, so that a table of many columns is checked in
  // time linear in them.
  std::unordered_map<WideString, int32_t> uses;
  // Names are counted in upper case, so "Id" and "ID" give one entry with a count of 2. Counting
  // ends before checking starts, so a duplicate is already reported at its first occurrence.
  for (int32_t i = 0; i < field_defs.Count(); ++i) ++uses[UpperCaseWide(field_defs.GetDef(i)->Name())];
  for (int32_t i = 0; i < field_defs.Count(); ++i) {
    const WideString& name = field_defs.GetDef(i)->Name();
    // This test comes before the duplicate test: two unnamed fields share the empty key with a
    // count of 2, and should be reported as unnamed.
    if (name.empty()) RaiseVLR(11432, SUnnamedField, {FTableName});
    if (uses[UpperCaseWide(name)] > 1) RaiseVLR(11430, SDuplicateFieldNameInTable, {FTableName, UpperCaseWide(name)});
  }
}

// Raises at the first definition that breaks a rule, in list order. The count of primary indexes
// is judged only after the loop, so a missing name, an index without columns or a duplicate name
// is reported before a second primary index.
void TVLRTableData::ValidateIndexDefs(const TVLRIndexDefs& index_defs) const {
  int32_t primary_count = 0;
  for (int32_t i = 0; i < index_defs.Count(); ++i) {
    const TVLRIndexDef& index = *index_defs.GetIndexDef(i);
    if (index.Name().empty()) RaiseVLR(11433, SUnnamedIndex, {FTableName});
    if (index.ColumnCount() < 1) RaiseVLR(11434, SNoFieldsInIndex, {FTableName, UpperCaseWide(index.Name())});
    for (int32_t j = 0; j < index_defs.Count(); ++j) {
      if (j != i && SameNameWithoutCase(index_defs.GetIndexDef(j)->Name(), index.Name())) {
        RaiseVLR(11428, SDuplicateIndexName, {FTableName, index.Name()});
      }
    }
    if (index.Primary()) ++primary_count;
  }
  if (primary_count > 1) RaiseVLR(11427, SMultiplePrimaryIndexes, {FTableName});
}

void TVLRTableData::ValidateConstraintDefs(const TVLRConstraintDefs& constraint_defs) const {
  for (int32_t i = 0; i < constraint_defs.Count(); ++i) {
    const WideString& name = constraint_defs.GetDef(i)->Name();
    // Constraints may be unnamed, and several of them are no duplicates of each other.
    // CreateConstraintManager calls FillConstraintAutoNames later.
    if (name.empty()) continue;
    for (int32_t j = 0; j < constraint_defs.Count(); ++j) {
      if (j != i && SameNameWithoutCase(constraint_defs.GetDef(j)->Name(), name)) {
        RaiseVLR(11431, SDuplicateConstraintName, {FTableName, name});
      }
    }
  }
}

// ---- building the definitions ---------------------------------------------------------

void TVLRTableData::AssignNewObjectIDs(TVLRMetaObjectDefs& defs) {
  // Writes the new IDs into the list it is given, so the Create methods below change their
  // caller's definitions too. Needs a database, which hands out the IDs.
  for (int32_t i = 0; i < defs.Count(); ++i) defs.GetDef(i)->SetObjectID(FDatabaseData->GetNewObjectId());
}

void TVLRTableData::CreateSequenceManager() {
  FSequenceManager.reset();
  FSequenceManager = NewSequenceManager();
}

void TVLRTableData::CreateFieldManager(TVLRFieldDefs& field_defs) {
  FFieldManager.reset();
  // The new manager receives the sequence manager's plain pointer, so CreateSequenceManager must
  // have run before, and replacing the sequence manager later means rebuilding this one.
  FFieldManager = std::make_unique<TVLRBaseFieldManager>(this, FSequenceManager.get());
  AssignNewObjectIDs(field_defs);
  TVLRFieldDefs& defs = FFieldManager->FieldDefs();
  defs.Assign(field_defs);
  // The record layout depends on this step: InitCursorRecordLayout and GetRecordBufferSize read
  // the fields' MemoryOffset values.
  defs.RecalcFieldOffsets();
  FBLOBFieldsPresent = false;
  for (int32_t i = 0; i < defs.Count(); ++i) {
    if (IsBLOBBaseFieldType(defs.GetDef(i)->BaseFieldType())) FBLOBFieldsPresent = true;
  }
  // Runs over the manager's own definitions, after FBLOBFieldsPresent is known. A BLOB field with
  // a block size of 0 ends the creation with error 10421.
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const TVLRFieldDef& field = *defs.GetDef(i);
    if (IsBLOBBaseFieldType(field.BaseFieldType()) && field.BLOBBlockSize() == 0) {
      RaiseVLR(10421, SBLOBBlockSizeZero, {field.Name()});
    }
  }
}

void TVLRTableData::CreateIndexManager(TVLRIndexDefs& index_defs) {
  FIndexManager.reset();
  AssignNewObjectIDs(index_defs);
  FIndexManager = NewIndexManager();
  FIndexManager->CreateIndexDefs(index_defs);
}

void TVLRTableData::CreateConstraintManager(TVLRConstraintDefs& constraint_defs) {
  FConstraintManager.reset();
  // The IDs are given before the manager takes the definitions over; linking and automatic naming
  // then work on the manager's own list, not on the caller's.
  AssignNewObjectIDs(constraint_defs);
  FConstraintManager = NewConstraintManager();
  FConstraintManager->ConstraintDefs().Assign(constraint_defs);
  FConstraintManager->LinkObjectIds();
  FConstraintManager->FillConstraintAutoNames();
}

// Makes one sequence for each auto-increment field, with the limits, step and starting value the
// field declares. It works on the field manager's own definitions, so both managers must exist by
// now.
void TVLRTableData::CreateAutoincSequences() {
  TVLRFieldDefs& fields = FFieldManager->FieldDefs();
  for (int32_t i = 0; i < fields.Count(); ++i) {
    TVLRFieldDef& field = *fields.GetDef(i);
    if (!IsAutoIncAdvancedFieldType(field.AdvancedFieldType())) continue;
    TVLRSequenceDef& sequence = *FSequenceManager->SequenceDefs().AddCreated();
    sequence.SetName(FSequenceManager->GenerateSequenceName(true, field.Name(), FTableName));
    sequence.SetObjectID(FDatabaseData->GetNewObjectId());
    sequence.SetDataType(field.BaseFieldType());
    sequence.SetMinValue(field.AutoincMinValue());
    sequence.SetMaxValue(field.AutoincMaxValue());
    sequence.SetLastValue(field.AutoincInitialValue());
    sequence.SetIncrement(field.AutoincIncrement());
    sequence.SetCycled(field.AutoincCycled());
    // This ID is the only link from the field to its sequence; SavedSequences follows it, and a
    // sequence no field points to would not be saved.
    field.SetSequenceDefObjectId(sequence.ObjectID());
  }
}

// The order is binding. The field manager needs the sequence manager's pointer, the auto-increment
// sequences need the finished fields, and the cursor's layout needs the computed field offsets.
void TVLRTableData::BuildDefinitions(TVLRCursor& cursor, TVLRFieldDefs& field_defs, TVLRIndexDefs& index_defs,
                                     TVLRConstraintDefs& constraint_defs) {
  CreateSequenceManager();
  CreateFieldManager(field_defs);
  CreateIndexManager(index_defs);
  CreateConstraintManager(constraint_defs);
  CreateAutoincSequences();
  CreateRecordManager();
  InitCursorRecordLayout(cursor);
}

void TVLRTableData::InitCursorRecordLayout(TVLRCursor& cursor) {
  const TVLRFieldDefs* fields = FFieldManager ? &FFieldManager->FieldDefs() : nullptr;
  // The field values start where the first field lies; whatever precedes it in the record buffer
  // is skipped. Without fields the offset is set to 0, but GetRecordBufferSize then raises 10131.
  cursor.SetFieldValuesOffset(fields != nullptr && fields->Count() > 0 ? fields->GetDef(0)->MemoryOffset() : 0);
  cursor.SetRecordSize(GetRecordBufferSize());
}

int32_t TVLRTableData::GetRecordBufferSize() const {
  if (!FFieldManager || FFieldManager->FieldDefs().Count() == 0) RaiseVLR(10131, SNoFieldsSpecified);
  const TVLRFieldDefs& fields = FFieldManager->FieldDefs();
  const TVLRFieldDef& last = *fields.GetDef(fields.Count() - 1);
  // The record ends where its last field ends: an offset of 24 and a size of 8 give 32 bytes. This
  // relies on the last definition in the list also lying last in memory.
  return last.MemoryOffset() + last.MemoryDataSize();
}

// The count says how many definitions follow, so a sequence that two fields
// share, or that is missing, is neither written twice nor counted.
std::vector<const TVLRSequenceDef*> TVLRTableData::SavedSequences() const {
  std::vector<const TVLRSequenceDef*> sequences;
  std::set<int32_t> written;
  if (FFieldManager && FSequenceManager) {
    const TVLRFieldDefs& fields = FFieldManager->FieldDefs();
    for (int32_t i = 0; i < fields.Count(); ++i) {
      const TVLRFieldDef& field = *fields.GetDef(i);
      if (!IsAutoIncAdvancedFieldType(field.AdvancedFieldType())) continue;
      const auto* sequence = static_cast<const TVLRSequenceDef*>(
          FSequenceManager->SequenceDefs().GetDefByObjectId(field.SequenceDefObjectId()));
      // insert(...).second is false for an ID already seen. If two fields both point to sequence
      // 7, the first adds it and the second is passed over, so the order is that of first use.
      if (sequence != nullptr && written.insert(sequence->ObjectID()).second) sequences.push_back(sequence);
    }
  }
  return sequences;
}

// Writes a 4-byte little-endian count, then the definitions one after the other.
// LoadSequencesFromStream reads the same layout, so the two must change together.
void TVLRTableData::SaveSequencesToStream(TStream& stream) const {
  const std::vector<const TVLRSequenceDef*> sequences = SavedSequences();
  uint8_t count[4];
  PutLE(count, static_cast<int32_t>(sequences.size()));
  SaveBufferToStream(count, 4, stream, 10205);
  for (const TVLRSequenceDef* sequence : sequences) sequence->SaveToStream(stream);
}

// Appends the bytes SaveSequencesToStream would write and leaves what the vector already holds in
// front of them.
void TVLRTableData::AppendSequencesTo(std::vector<uint8_t>& bytes) const {
  // The definitions' flag, which giving a row its auto-increment values
  // trusts too, spares a walk over the fields once a row.
  const bool auto_inc = FFieldManager && FFieldManager->FieldDefs().AutoIncFieldsExists();
  if (auto_inc) {
    TVLRMemoryStream stream;
    SaveSequencesToStream(stream);
    const auto* saved = static_cast<const uint8_t*>(stream.Buffer());
    bytes.insert(bytes.end(), saved, saved + stream.StreamSize());
    return;
  }
  // Most tables have no sequence: a count of 0 without a stream.
  const size_t start = bytes.size();
  // Grows the vector by exactly the count field: 10 bytes become 14, and the last four hold 0. The
  // pointer is taken after resize, which may move the storage.
  bytes.resize(start + 4);
  PutLE<int32_t>(bytes.data() + start, 0);
}

void TVLRTableData::LoadSequencesFromStream(TStream& stream) {
  TVLRSequenceDefs& defs = FSequenceManager->SequenceDefs();
  // The old definitions go before anything is read, so a failed load does not bring them back. A
  // count of 0 or less leaves the list empty, as the loop below does not run.
  defs.Clear();
  uint8_t bytes[4];
  LoadBufferFromStream(bytes, 4, stream, 10218);
  const int32_t count = GetLE<int32_t>(bytes);
  // Each definition is made as it is read, so a damaged count fails at the
  // stream's end without allocating for it.
  for (int32_t i = 0; i < count; ++i) defs.AddCreated()->LoadFromStream(stream);
}

// ---- locks --------------------------------------------------------------------------

void TVLRTableData::LockTableData(bool b_write_mode) { FThreadSync.Lock(b_write_mode); }

void TVLRTableData::UnlockTableData() { FThreadSync.Unlock(); }

void TVLRTableData::LockTableForCursor(TVLRCursor& cursor, bool b_write_mode, int32_t error_code) {
  LockTable(b_write_mode, cursor.Session(), error_code, true);
}

void TVLRTableData::UnlockTableForCursor(TVLRCursor& cursor, bool b_write_mode) {
  UnlockTable(b_write_mode, cursor.Session(), true);
}

// ---- opening and closing ----------------------------------------------------------------

void TVLRTableData::OpenTable(TVLRCursor& cursor) {
  // The first cursor to open makes both caches and later ones share them. The buffer cache is
  // sized from the field definitions, so those must exist; without fields this raises 10131 before
  // the cursor is listed.
  if (!FRecordBufferCache) FRecordBufferCache = std::make_unique<TVLRRecordBufferCache>(GetRecordBufferSize());
  if (!FFindRecordCache) FFindRecordCache = std::make_unique<TVLRFindRecordCache>(this);
  FCursorList.push_back(&cursor);
  try {
    cursor.SetIsOpen(true);
    cursor.UpdateTableDefinitions();
    cursor.SetComment(FComment);
  } catch (...) {
    // A cursor that did not open leaves the list: it may go at once.
    std::erase(FCursorList, &cursor);
    cursor.SetIsOpen(false);
    throw;
  }
}

// The cursor leaves the list first, so the loop below looks only at the remaining ones. A cursor
// without a session is therefore already off the list when error 11631 is raised.
void TVLRTableData::CloseTable(TVLRCursor& cursor) {
  std::erase(FCursorList, &cursor);
  if (cursor.Session() == nullptr) RaiseVLR(11631, SNilPointerOccured);
  const int32_t session_id = cursor.Session()->SessionID();
  if (FIndexManager && FIndexManager->IndexDefs().Count() > 0) {
    bool session_still_uses_table = false;
    bool exclusive = false;
    for (const TVLRCursor* other : FCursorList) {
      if (other->Session() == nullptr) continue;
      if (other->Session()->SessionID() == session_id) {
        session_still_uses_table = true;
      } else {
        exclusive = exclusive || other->Exclusive();
      }
    }
    // A session may have several cursors on the table. If session 5 closes one of two, its index
    // cache stays for the other; closing the second clears it.
    if (!session_still_uses_table) FIndexManager->ClearIndexCache(session_id);
    FExclusive = exclusive;
  }
  // The caches live from the first open to the last close, so the next open makes new ones with
  // the record size valid then.
  if (FCursorList.empty()) {
    FRecordBufferCache.reset();
    FFindRecordCache.reset();
  }
}

// Answers true only when this cursor asks for exclusive use and another session has the table
// open. Other cursors of the same session do not stand in the way, and a request that is not
// exclusive gets false without a look at the list.
bool TVLRTableData::CheckCannotOpenExclusive(const TVLRCursor* cursor) {
  if (cursor == nullptr || !cursor->Exclusive() || cursor->Session() == nullptr) return false;
  TVLRLockGuard guard(FCursorListThreadSync, false);
  const int32_t session_id = cursor->Session()->SessionID();
  return std::any_of(FCursorList.begin(), FCursorList.end(), [&](const TVLRCursor* other) {
    return other->Session() != nullptr && other->Session()->SessionID() != session_id;
  });
}

// ---- deleting, emptying, renaming ---------------------------------------------------------

void TVLRTableData::DeleteTable(TVLRBaseSession* session, bool cascade, bool design_mode) {
  // design_mode lifts only the ban on open cursors; the foreign-key test below still applies
  // unless cascade is set.
  if (!design_mode && !FCursorList.empty()) RaiseVLR(20017, STableOpenCannotDelete, {FTableName});
  if (!FConstraintManager) return;
  TVLRConstraintDefs& defs = FConstraintManager->ConstraintDefs();
  // Either flag is enough to count the table as linked, and without cascade a linked table is
  // refused before anything is changed.
  const bool linked = defs.ForeignKeysExists() || defs.ForeignKeysActionsExists();
  if (!cascade && linked) RaiseVLR(11481, SForeignKeyViolatedOnDelete, {FTableName});
  if (session != nullptr && linked) {
    for (int32_t i = 0; i < defs.Count(); ++i) {
      const TVLRConstraintDef& def = *defs.GetDef(i);
      if (!def.IsForeignKey()) continue;
      const auto& link = static_cast<const TVLRConstraintDefForeignKeyAction&>(def);
      // A key that points back to this same table has no other table to clean up, so it is passed
      // over.
      if (!SameNameWithoutCase(link.ReferencedTableName(), FTableName)) DeleteReferencedForeignKey(session, link);
    }
  }
  // With both flags off, a repeated call without cascade no longer stops at error 11481, and
  // RenameTable no longer looks for references.
  defs.SetForeignKeysExists(false);
  defs.SetForeignKeysActionsExists(false);
}

// The cursor serves only to supply the session and must not be open on the table itself, since a
// single entry in FCursorList is enough to refuse. What is emptied here is the indexes.
void TVLRTableData::EmptyTable(TVLRCursor* cursor, bool /*skip_fk_check*/) {
  if (!FCursorList.empty()) RaiseVLR(10072, STableOpenCannotDelete, {FTableName});
  if (cursor == nullptr || cursor->Session() == nullptr) RaiseVLR(11887, SNilPointerOccured);
  EmptyAllIndexes(cursor->Session()->SessionID());
}

void TVLRTableData::RenameTable(TVLRCursor* cursor, WideStringView new_table_name) {
  if (!FCursorList.empty()) RaiseVLR(10150, STableOpenCannotRename, {FTableName});
  if (FConstraintManager) {
    const TVLRConstraintDefs& defs = FConstraintManager->ConstraintDefs();
    // The references are renamed while FTableName still holds the old name, so both names are at
    // hand during that step; SetTableName must stay after it.
    if (defs.ForeignKeysExists() || defs.ForeignKeysActionsExists()) RenameReferencesToTable(cursor, new_table_name);
  }
  SetTableName(new_table_name);
  IncTableMetaDataState(ltoCreateTable);
  // Replaces the ltoCreateTable that IncTableMetaDataState has just recorded, so the counter has
  // moved and the last operation reads as a rename.
  FTableState.LastTableOperation = ltoRename;
}

// This part only refuses to load over a table that cursors have open; it reads nothing from the
// stream.
void TVLRTableData::LoadTableFromStream(TVLRCursor* /*cursor*/, TStream& /*stream*/) {
  if (!FCursorList.empty()) RaiseVLR(10152, STableOpenCannotLoad, {FTableName});
}

void TVLRTableData::SaveTableToStream(TStream& /*stream*/, TVLRCompressionAlgorithm /*compression_algorithm*/,
                                      uint8_t /*compression_mode*/, int32_t /*block_size*/,
                                      bool skip_check_is_table_opened) {
  // A caller that passes skip_check_is_table_opened may save while cursors are open.
  if (!skip_check_is_table_opened && !FCursorList.empty()) RaiseVLR(10153, STableOpenCannotSave, {FTableName});
}

// Every check comes before the first change, so a refused rename leaves the definitions and
// counters as they were.
void TVLRTableData::RenameField(TVLRCursor* /*cursor*/, WideStringView field_name, WideStringView new_field_name) {
  TVLRFieldDefs& fields = FFieldManager->FieldDefs();
  TVLRFieldDef* field = fields.GetFieldDefByName(field_name);
  if (field == nullptr) RaiseVLR(30343, SFieldNotFound, {field_name});
  // The field itself is found here too, so renaming a field to its present name is also refused.
  if (fields.GetFieldDefByName(new_field_name) != nullptr) {
    RaiseVLR(30344, SCannotRenameField, {field_name, new_field_name});
  }
  if (FIndexManager) {
    const TVLRIndexDefs& indexes = FIndexManager->IndexDefs();
    for (int32_t i = 0; i < indexes.Count(); ++i) {
      const TVLRIndexDef& index = *indexes.GetIndexDef(i);
      for (int32_t c = 0; c < index.ColumnCount(); ++c) {
        // Index columns refer to their field by name, so a renamed field would leave the index
        // pointing at a name that is gone. Any index that includes the field therefore blocks the
        // rename.
        if (SameNameWithoutCase(index.GetIndexColumn(c).FieldName(), field->Name())) {
          RaiseVLR(11489, SIndexIncludesField, {field->Name(), FTableName, index.Name()});
        }
      }
    }
  }
  if (FConstraintManager && FConstraintManager->ConstraintDefs().ForeignKeysExists()) {
    const TVLRConstraintDefs& defs = FConstraintManager->ConstraintDefs();
    for (int32_t i = 0; i < defs.Count(); ++i) {
      if (!defs.GetDef(i)->IsForeignKey()) continue;
      const auto& link = static_cast<const TVLRConstraintDefForeignKeyAction&>(*defs.GetDef(i));
      for (const TVLRConstraintColumn& column : link.Columns) {
        // Foreign-key columns are matched by object ID instead of name, so the comparison does not
        // depend on how the name is written.
        if (column.ColumnObjectID == field->ObjectID()) {
          RaiseVLR(11488, SForeignKeyIncludesField, {field->Name(), FTableName, link.Name()});
        }
      }
    }
  }
  field->SetName(new_field_name);
  IncTableMetaDataState(ltoCreateTable);
  FTableState.LastTableOperation = ltoRenameField;
}

// ---- indexes ----------------------------------------------------------------------------

void TVLRTableData::RefreshCursorsIndexDefs() {
  // Open cursors have their own index definitions, which must follow each change in the index
  // manager; otherwise a cursor could go on using an index that was dropped.
  for (TVLRCursor* cursor : FCursorList) {
    cursor->GetIndexDefs().Assign(FIndexManager->IndexDefs());
    cursor->UpdateIndexDefinitions();
  }
}

void TVLRTableData::AddIndex(TVLRIndexDef& index_def, TVLRCursor& cursor) {
  const TVLRSavedCursorPosition position(cursor);
  FIndexManager->CreateIndex(cursor, index_def);
  // A temporary index, or any index on a temporary cursor, gets no constraint; DeleteIndex applies
  // the same rule when it removes one.
  const bool constrained = !index_def.Temporary() && !cursor.Temporary();
  bool constraint_added = false;
  try {
    if (constrained) FConstraintManager->AddConstraintFromIndex(index_def);
    // Records how far the work got. If AddConstraintFromIndex raises, this is still false and only
    // the index is dropped; if the refresh raises, the constraint is taken back as well.
    constraint_added = constrained;
    RefreshCursorsIndexDefs();
  } catch (...) {
    DropFailedIndex(index_def, cursor, constraint_added);
    throw;
  }
  // The counters move only once the index, its constraint and the cursors' copies are in place, so
  // a failed attempt leaves them unchanged.
  IncTableMetaDataState(ltoCreateTable);
  IncTableState(ltoAddIndex);
}

void TVLRTableData::DropFailedIndex(const TVLRIndexDef& index_def, TVLRCursor& cursor, bool with_constraint) {
  // The index goes again: its definition would stay without the pages the
  // caller's cancel takes back (a memory table keeps no copy to reload).
  try {
    if (with_constraint) FConstraintManager->DeleteConstraintForIndexID(index_def.ObjectID());
    FIndexManager->DropIndex(cursor.Session() != nullptr ? cursor.Session()->SessionID() : 0, index_def.ObjectID());
    RefreshCursorsIndexDefs();
  } catch (const std::exception& e) {
    // The failure is logged and not passed on, because AddIndex is about to rethrow the error that
    // stopped the creation, and that one must reach the caller.
    LogError(u"Dropping the index of table '" + FTableName + u"' whose creation failed", e);
  }
}

void TVLRTableData::DeleteIndex(int32_t index_id, TVLRCursor* cursor) {
  if (cursor == nullptr || cursor->Session() == nullptr) RaiseVLR(11888, SNilPointerOccured);
  // The definition is looked up before the drop, while its Temporary flag can still be read. An
  // unknown ID counts as not temporary and is passed on to DropIndex.
  const auto* index = static_cast<const TVLRIndexDef*>(FIndexManager->IndexDefs().GetDefByObjectId(index_id));
  const bool temporary_index = index != nullptr && index->Temporary();
  if (!temporary_index && !cursor->Temporary()) FConstraintManager->DeleteConstraintForIndexID(index_id);
  FIndexManager->DropIndex(cursor->Session()->SessionID(), index_id);
  RefreshCursorsIndexDefs();
  IncTableMetaDataState(ltoCreateTable);
  IncTableState(ltoDeleteIndex);
}

void TVLRTableData::EmptyIndex(int32_t index_id, int32_t session_id) {
  FIndexManager->EmptyIndex(session_id, index_id);
  // Only the data state moves here: the index keeps its definition, so the metadata state stays.
  IncTableState(ltoEmptyIndex);
}

void TVLRTableData::DeleteAllIndexes(TVLRCursor& cursor) {
  if (!FIndexManager) return;
  TVLRIndexDefs& defs = FIndexManager->IndexDefs();
  // Each pass must remove the first definition; one that stays ends the
  // loop instead of repeating it forever.
  for (int32_t count = defs.Count(); count > 0; count = defs.Count()) {
    // Goes through DeleteIndex, so constraints go too and the cursors are refreshed after each
    // removal. Deleting three indexes moves both counters three times.
    DeleteIndex(defs.GetIndexDef(0)->ObjectID(), &cursor);
    if (defs.Count() >= count) break;
  }
}

// Does nothing without an index manager and, unlike EmptyIndex, does not move the table state.
void TVLRTableData::EmptyAllIndexes(int32_t session_id) {
  if (FIndexManager) FIndexManager->EmptyAllIndexes(session_id);
}

WideString TVLRTableData::FindIndex(TVLRCursor* /*cursor*/, const TVLRWideStringList* field_names,
                                    const TVLRWideStringList* asc_desc_list,
                                    const TVLRWideStringList* case_sensitivity_list) {
  const int32_t id = FIndexManager->FindIndex(field_names, asc_desc_list, case_sensitivity_list);
  // No matching index is a normal answer and gives an empty name. An ID that the same manager
  // cannot resolve afterwards is an error and raises 11384.
  if (id == -1) return {};
  const TVLRMetaObjectDef* index = FIndexManager->IndexDefs().GetDefByObjectId(id);
  if (index == nullptr) RaiseVLR(11384, SCannotFindIndexByID, {id});
  return index->Name();
}

// ---- page hooks ------------------------------------------------------------------------------

void TVLRTableData::ApplyChanges(uint32_t state1, TVLRDBStateType state_type2, uint32_t state2) {
  // The page methods from here on hand their arguments to FCache as they are. They need a table
  // whose database had a page manager at construction, as FCache is null otherwise.
  FCache->ApplyChanges(state1, state_type2, state2);
}

TVLRPage* TVLRTableData::AddPage(int32_t session_id, TVLRDBStateType state_type, uint32_t state, bool do_not_use) {
  return FCache->AddPage(session_id, state_type, state, do_not_use);
}

void TVLRTableData::RemovePage(int32_t session_id, int32_t page_no, TVLRDBStateType state_type, uint32_t state) {
  FCache->RemovePage(session_id, page_no, state_type, state);
}

void TVLRTableData::AddPages(TVLRPageArray& pages, uint32_t num_pages_to_add, bool consecutive_order,
                             int32_t session_id, TVLRDBStateType state_type, uint32_t state, bool do_not_use) {
  FCache->AddPages(pages, num_pages_to_add, consecutive_order, session_id, state_type, state, do_not_use);
}

void TVLRTableData::RemovePages(const TVLRPageArray& pages, int32_t session_id, TVLRDBStateType state_type,
                                uint32_t state, uint32_t num_pages_from_end) {
  FCache->RemovePages(pages, session_id, state_type, state, num_pages_from_end);
}

TVLRPage* TVLRTableData::GetPage(int32_t session_id, int32_t page_no, TVLRDBStateType state_type, uint32_t state,
                                 bool read_page, bool update_page, bool make_copy) {
  return FCache->GetPage(session_id, page_no, state_type, state, read_page, update_page, make_copy);
}

void TVLRTableData::PutPage(TVLRPage* page) { FCache->PutPage(page); }

void TVLRTableData::UpdatePage(int32_t session_id, TVLRPage* page, TVLRDBStateType state_type, uint32_t state,
                               bool make_copy) {
  FCache->UpdatePage(session_id, page, state_type, state, make_copy);
}

void TVLRTableData::UpdatePageRanges(int32_t session_id, TVLRPage* page, TVLRDBStateType state_type, uint32_t state,
                                     std::span<const TVLRPageRange> ranges) {
  FCache->UpdatePageRanges(session_id, page, state_type, state, ranges);
}

// Passes the changed ranges of several pages in one call. Unlike UpdatePageRanges it takes a state
// without a state type.
void TVLRTableData::UpdatePagesRanges(int32_t session_id, uint32_t state, std::span<const TVLRPageRanges> pages) {
  FCache->UpdatePagesRanges(session_id, state, pages);
}

// Concerns the page cache only. Definitions in the managers and the counters in FTableState are
// not taken back here, which is why AddIndex undoes a failed index itself.
void TVLRTableData::CancelChanges() { FCache->CancelChanges(); }

}  // namespace vlr
