// TVLRDataSet: life, the database, opening and closing, definitions.
#include "dbengine/components/vlr_data_set.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <utility>

#include "dbengine/components/vlr_components_messages.h"
#include "dbengine/components/vlr_data_set_list.h"
#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_definition_conversions.h"
#include "dbengine/components/vlr_local_session.h"
#include "dbengine/components/vlr_main.h"
#include "dbengine/components/vlr_session.h"
#include "dbengine/components/vlr_session_list.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_variant.h"
#include "dbengine/tables/vlr_database_data.h"
#include "platform/db/database_error.h"
#include "platform/rtl/exception.h"
#include "platform/ui/form.h"
#include "support/log_calls.h"

namespace vlr {

namespace data_set_main {

// Has to equal the name under which the components' start-up adopts the in-memory database, since
// SetInMemory stores it as the name to open.
constexpr char kMemoryDatabaseName[] = "MEMORY";

// What OpenCursor throws when it ends silently inside a form still being
// created; SetActive swallows it, leaving the dataset closed.
class ESilentOpenFailure : public EAbort {
 public:
  ESilentOpenFailure() : EAbort(u"") {}
};

}  // namespace data_set_main

// The owner is only remembered here and not passed to the base class, which is why
// OwnerBeingCreated falls back on FOwnerComponent while GetOwner still gives null.
TVLRDataSet::TVLRDataSet(TComponent* owner)
    : FOwnerComponent(owner),
      FLogComponent(this),
      FIndexDefs(std::make_unique<TIndexDefs>(this)),
      FRestructureIndexDefs(std::make_unique<TIndexDefs>(nullptr)) {
  DataSetList().Add(*this);
  if (owner != nullptr && owner->ComponentState().Contains(csDesigning)) SetDataSetDesignMode(true);
}

TVLRDataSet::~TVLRDataSet() {
  Destroying();
  // An exception leaving a destructor would end the process, so a failed close is logged, and the
  // steps after the handler run either way.
  try {
    FreeEditRecordBuffer();
    Close();
    // A dataset on an outside cursor, or one in a table operation, still
    // holds its database: the database must not keep a freed dataset.
    FDBFlags = 0;
    DetachDatabase();
  } catch (const std::exception& e) {
    LogError(u"Closing a freed dataset", e);
  }
  // The Close above may have put definitions, buffers and fields aside for a next open; none will
  // come, so they are freed here.
  ForgetKeptDefinitions();
  DataSetList().Remove(*this);
}

bool TVLRDataSet::OwnerBeingCreated() const {
  // An owner the component was inserted into goes before the one given to the constructor. Only a
  // form that is still loading counts.
  const TComponent* owner = GetOwner() != nullptr ? GetOwner() : FOwnerComponent;
  return dynamic_cast<const TForm*>(owner) != nullptr && owner->ComponentState().Contains(csLoading);
}

TVLRCursor& TVLRDataSet::RequireHandle(int32_t code) const {
  if (FHandle == nullptr) RaiseVLR(code, SCompNilPointerOccured);
  return *FHandle;
}

// ---- the new virtual operations ----------------------------------------------------------------

void TVLRDataSet::CloseConnection() { Close(); }

// Works as a count of reasons kept in bits. Opening sets flag 0 and takes FDBFlags from 0 to 1,
// which attaches the database; a table operation sets flag 3 and makes it 9 without attaching
// again. Closing leaves 8, and only clearing flag 3 reaches 0 and detaches. Numbers outside the
// range are ignored.
void TVLRDataSet::SetUsageFlag(int32_t flag, bool value) {
  if (flag < 0 || flag > 15) return;
  const auto bit = static_cast<uint16_t>(1u << flag);
  if (value) {
    if ((FDBFlags & bit) != 0) return;
    if (FDBFlags == 0) {
      AttachDatabase();
      // AttachDatabase comes back without a database only inside a form still being created. The
      // flag stays clear then, so the next call tries to attach again.
      if (FDatabase == nullptr) return;
    }
    FDBFlags = static_cast<uint16_t>(FDBFlags | bit);
    return;
  }
  if ((FDBFlags & bit) == 0) return;
  FDBFlags = static_cast<uint16_t>(FDBFlags & ~bit);
  if (FDBFlags == 0) DetachDatabase();
}

TVLRDataSet::TUsageFlagHold::TUsageFlagHold(TVLRDataSet& data_set, int32_t flag)
    : FDataSet(data_set), FFlag(flag), FWasSet((data_set.DBFlags() & (1u << flag)) != 0) {
  // FWasSet has to be read before this call. Read after it, it would be true for every hold, and
  // the destructor would leave the flag set.
  FDataSet.SetUsageFlag(FFlag, true);
}

TVLRDataSet::TUsageFlagHold::~TUsageFlagHold() {
  if (FWasSet) return;
  try {
    FDataSet.SetUsageFlag(FFlag, false);
  } catch (const std::exception& e) {
    LogError(u"Handing back a dataset's database", e);
  }
}

TVLRCursor* TVLRDataSet::CreateCursorHandle() { return FExternalHandle; }

TVLRCursor* TVLRDataSet::AdoptCursorHandle(std::unique_ptr<TVLRCursor> cursor) {
  // Frees a cursor still held from before, so FHandle must no longer point to that one. The plain
  // pointer returned is what a CreateCursorHandle override passes on to OpenCursor.
  FOwnedHandle = std::move(cursor);
  return FOwnedHandle.get();
}

void TVLRDataSet::FreeCursorHandle() {
  if (FHandle != nullptr) {
    // Clears the back pointer only while it names this dataset, as an outside cursor may have been
    // given to another one.
    if (FHandle->Dataset == this) FHandle->Dataset = nullptr;
    if (FExternalHandle == nullptr) {
      // A cursor freed while setting a projection would keep its visible
      // fields; freed for good, it drops them.
      FHandle->SetSettingProjection(false);
      FOwnedHandle.reset();
    }
  }
  FHandle = nullptr;
}

// ---- the database ---------------------------------------------------------------------------

void TVLRDataSet::CheckDatabaseSession() {
  // Without both names, or without a session list, there is nothing to move and OpenDatabase
  // decides alone.
  if (FSessionName.empty() || FDatabaseName.empty() || Sessions() == nullptr) return;
  TVLRSession* named = Sessions()->FindSession(FSessionName);
  TVLRSession* default_session = DefaultSession();
  if (named == nullptr || default_session == nullptr || named == default_session) return;
  // A database the named session already finds stays where it is. Otherwise the default session is
  // searched, and only a closed component that carries a session name of its own is moved.
  if (named->FindDatabase(FDatabaseName, FInMemory, nullptr, FTemporary) != nullptr) return;
  TVLRDatabase* database = default_session->FindDatabase(FDatabaseName, FInMemory, nullptr, FTemporary);
  if (database == nullptr || database->GetSessionName().empty() || database->GetConnected()) return;
  // The database was made before its session existed: it joins the
  // session its own SessionName names.
  TVLRSession& target = Sessions()->OpenSession(database->GetSessionName());
  if (database->Session() == &target) return;
  // A copy is needed because the next line empties the component's own name before it is given
  // back.
  const AnsiString name = database->GetSessionName();
  database->SetSessionName("");
  database->SetSessionName(name);
  target.Open();
}

TVLRDatabase* TVLRDataSet::OpenDatabase() {
  // Without a session list there is no database. AttachDatabase turns the null into error 11245,
  // or into silence in a form still being created.
  if (Sessions() == nullptr) return nullptr;
  TVLRSession& session = Sessions()->OpenSession(FSessionName);
  return session.OpenDatabase(FDatabaseName, FInMemory, FTemporary);
}

void TVLRDataSet::CloseDatabase(TVLRDatabase* database) {
  if (database == nullptr || database->Session() == nullptr) return;
  database->Session()->CloseDatabase(database);
}

void TVLRDataSet::AttachDatabase() {
  // Comes before the open because it may move the database component into another session, which
  // changes what OpenDatabase finds.
  CheckDatabaseSession();
  TVLRDatabase* database = OpenDatabase();
  if (database == nullptr) {
    if (OwnerBeingCreated()) return;
    RaiseVLR(11245, SCannotOpenDatabase, {FDatabaseName});
  }
  // The pointer is stored only after the component has taken the dataset; if this call raises,
  // FDatabase stays null.
  database->AddDataSet(*this);
  FDatabase = database;
}

void TVLRDataSet::DetachDatabase() {
  TVLRDatabase* database = FDatabase;
  if (database == nullptr) return;
  if (!FIsTable) ReleaseVanishedDatabase(*database);
  // Cleared before the component and the session are told, so that a detach entered again from
  // those calls returns at once. The local copy carries the pointer through the rest.
  FDatabase = nullptr;
  database->RemoveDataset(*this);
  CloseDatabase(database);
}

void TVLRDataSet::ReleaseVanishedDatabase(TVLRDatabase& database) {
  auto* session = dynamic_cast<TVLRLocalSession*>(database.Handle());
  if (session == nullptr || session->DatabaseData() == nullptr) return;
  // The session's pointer may refer to an object that is gone, so it is only compared with the
  // listed objects and not followed.
  const std::vector<TVLRDatabaseData*> listed = DatabaseDataList().Items();
  if (std::find(listed.begin(), listed.end(), session->DatabaseData()) != listed.end()) return;
  // A statement of the query took the database object: the session lets it
  // go without a word to it, and the component closes without its handle.
  session->CloseLocalSessionWithoutDatabase();
  database.SetHandle(nullptr);
}

TVLRBaseSession* TVLRDataSet::GetBaseSession() const { return FDatabase != nullptr ? FDatabase->Handle() : nullptr; }

TVLRSession* TVLRDataSet::DBSession() const {
  if (FDatabase != nullptr && FDatabase->Session() != nullptr) return FDatabase->Session();
  if (Sessions() != nullptr) {
    if (TVLRSession* session = Sessions()->FindSession(FSessionName)) return session;
  }
  return DefaultSession();
}

std::unique_ptr<TVLRCursor> TVLRDataSet::ResetHandle() {
  // The cursor has to be in place here, because InternalClose takes the edit copy and the key
  // buffers off it. The usage flags are not touched, so the database stays attached after the
  // cursor has been given away.
  InternalClose();
  if (FHandle != nullptr && FHandle->Dataset == this) FHandle->Dataset = nullptr;
  FHandle = nullptr;
  return std::move(FOwnedHandle);
}

TVLRRecordID TVLRDataSet::GetCurrentRecordID() const { return RequireHandle(11352).CurrentRecordID; }

void TVLRDataSet::LockTable(bool write_mode) {
  CheckActive();
  RequireHandle(11892).LockTable(write_mode);
}

void TVLRDataSet::UnlockTable(bool write_mode) {
  CheckActive();
  RequireHandle(11892).UnlockTable(write_mode);
}

bool TVLRDataSet::IsBeforeInsertRecordAssigned() const {
  return FDatabase != nullptr && static_cast<bool>(FDatabase->BeforeInsertRecord);
}
bool TVLRDataSet::IsAfterInsertRecordAssigned() const {
  return FDatabase != nullptr && static_cast<bool>(FDatabase->AfterInsertRecord);
}
bool TVLRDataSet::IsBeforeUpdateRecordAssigned() const {
  return FDatabase != nullptr && static_cast<bool>(FDatabase->BeforeUpdateRecord);
}
bool TVLRDataSet::IsAfterUpdateRecordAssigned() const {
  return FDatabase != nullptr && static_cast<bool>(FDatabase->AfterUpdateRecord);
}
bool TVLRDataSet::IsBeforeDeleteRecordAssigned() const {
  return FDatabase != nullptr && static_cast<bool>(FDatabase->BeforeDeleteRecord);
}
bool TVLRDataSet::IsAfterDeleteRecordAssigned() const {
  return FDatabase != nullptr && static_cast<bool>(FDatabase->AfterDeleteRecord);
}
bool TVLRDataSet::IsBeforeExecuteSQLAssigned() const {
  return FDatabase != nullptr && static_cast<bool>(FDatabase->BeforeExecuteSQL);
}
bool TVLRDataSet::IsAfterExecuteSQLAssigned() const {
  return FDatabase != nullptr && static_cast<bool>(FDatabase->AfterExecuteSQL);
}

// ---- properties -----------------------------------------------------------------------------

void TVLRDataSet::SetDatabaseName(AnsiStringView value) {
  if (ComponentState().Contains(csReading)) {
    FDatabaseName = AnsiString(value);
    return;
  }
  if (value != FDatabaseName) {
    CheckInactive();
    if (FDatabase != nullptr) DatabaseError(WideString(SDatabaseOpen) + u" 1", this);
    FDatabaseName = AnsiString(value);
    DataEvent(dePropertyChange, 0);
  }
  // With a database attached this is reached only for an unchanged name, since a different one was
  // refused above; the case rule is then read from the database again.
  if (FDatabase != nullptr) FCaseInsensitive = FDatabase->GetCaseInsensitive();
}

void TVLRDataSet::SetSessionName(AnsiStringView value) {
  if (ComponentState().Contains(csReading)) {
    FSessionName = AnsiString(value);
    return;
  }
  // Unlike SetDatabaseName, this checks and sends the change event even when the name is the same.
  CheckInactive();
  FSessionName = AnsiString(value);
  DataEvent(dePropertyChange, 0);
}

void TVLRDataSet::SetInMemory(bool value) {
  CheckInactive();
  // Only the step from off to on renames the database. Setting true again keeps a name chosen
  // since, and setting false leaves "MEMORY" in place.
  const bool to_memory = value && !FInMemory;
  FInMemory = value;
  if (to_memory) SetDatabaseName(data_set_main::kMemoryDatabaseName);
  if (FDatabase != nullptr) FCaseInsensitive = FDatabase->GetCaseInsensitive();
}

void TVLRDataSet::SetReadOnly(bool value) {
  CheckInactive();
  FReadOnly = value;
}

void TVLRDataSet::SetCaseInsensitive(bool value) {
  FCaseInsensitive = value;
  if (FHandle != nullptr) FHandle->SetCaseInsensitive(value);
}

WideString TVLRDataSet::GetCurrentVersion() const { return GetEngineVersionText(); }

// ---- opening and closing --------------------------------------------------------------------

void TVLRDataSet::SetActive(bool value) {
  // A pending edit or insert is cancelled, not posted, when the dataset closes, and that happens
  // while the cursor is still open.
  if (!value && GetActive() && (State() == dsEdit || State() == dsInsert)) InternalCancel();
  try {
    TDataSet::SetActive(value);
  } catch (const data_set_main::ESilentOpenFailure&) {
    // The owner is a form still being created: it opens what it can.
  }
}

void TVLRDataSet::OpenCursor(bool info_query) {
  FDeleteRecordFlag = false;
  // Attaches the database before a cursor is made on it. In a form still being created it may
  // leave FDatabase null, hence the test on the next line.
  SetUsageFlag(kDBFlagOpen, true);
  // Changes the dataset's own property, which CloseCursor does not set back.
  if (FDatabase != nullptr && FDatabase->GetReadOnly()) FReadOnly = true;
  if (FHandle == nullptr) FHandle = CreateCursorHandle();
  if (FHandle == nullptr) {
    if (OwnerBeingCreated()) throw data_set_main::ESilentOpenFailure();
    RaiseVLR(20001, SErrorCreatingTableHandle);
  }
  TDataSet::OpenCursor(info_query);
}

void TVLRDataSet::InternalOpen() {
  if (FHandle == nullptr) return;
  try {
    SetBookmarkSize(kBookmarkSize);
    // Marked stale first, so that Update works the definitions out for this cursor and does not
    // keep those of an earlier open.
    OwnFieldDefs().SetUpdated(false);
    OwnFieldDefs().Update();
    BuildIndexFieldMap();
    FreeEditRecordBuffer();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    FHandle->Dataset = this;
  } catch (...) {
    // The fields made for this open go with it, so that the next open
    // makes them again.
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    FreeCursorHandle();
    throw;
  }
  // Added in 64 bits, so that a sum above 2147483647 is refused and does not wrap. With a record
  // image of 100 bytes, the bookmark and its flag take 7 more, the calculated fields start at 107,
  // and 20 bytes of them make a buffer of 127.
  const int64_t buffer_size = int64_t{FHandle->CalculatedFieldsOffset()} + CalcFieldsSize();
  if (buffer_size > std::numeric_limits<int32_t>::max()) {
    RaiseVLR(kRecordBufferTooLargeCode, SRecordBufferTooLarge, {FHandle->TableName(), CalcFieldsSize()});
  }
  FHandle->SetRecordBufferSize(static_cast<int32_t>(buffer_size));
  if (Filtered()) ActivateFilters();
  AllocKeyBuffers();
  // Runs once the filters and key buffers are in place and before the cursor is positioned, so
  // what a descendant sets up here already holds for InternalFirst.
  PrepareOpenedCursor();
  FInsertOrEditComplete = false;
  FHandle->InternalFirst();
}

void TVLRDataSet::InternalClose() {
  FStraightRow = nullptr;
  // A held result opened again on the same definitions takes them back.
  if (!FClosingKeepsDefinitions) FreeFieldValueArrays();
  if (FHandle != nullptr) {
    FreeEditRecordBuffer();
    if (FClosingKeepsDefinitions) {
      // Moves the key buffers aside and leaves null in their slots, so that FreeKeyBuffers below
      // does not free them. The cursor drops its pointer to a moved buffer, and the size is noted
      // for the open that may take them back.
      for (size_t i = 0; i < FKeyBuffers.size(); ++i) {
        if (FHandle->KeyBuffer() == FKeyBuffers[i]) FHandle->SetKeyBuffer(nullptr);
        FKeptKeyBuffers[i] = std::exchange(FKeyBuffers[i], nullptr);
      }
      FKeyBuffer = nullptr;
      FKeptKeyBufferSize = FHandle->KeyBufferSize();
    }
    FreeKeyBuffers();
  }
  BindFields(false);
  // The default fields go aside with the definitions, for the open that
  // takes those back.
  if (DefaultFields()) DestroyFields(FClosingKeepsDefinitions);
  FIndexFieldCount = 0;
  FIndexFieldMap.clear();
  FKeySize = 0;
  FIsProjectionSet = false;
}

void TVLRDataSet::CloseCursor() {
  FDeleteRecordFlag = false;
  // Drops what an earlier close kept, so at most one set of definitions is held at a time.
  ForgetKeptDefinitions();
  // Decided before the base class closes, because the answer depends on the cursor and the fields,
  // which are gone afterwards. A true answer implies a cursor, so the stamp can be read from it on
  // the next line.
  FClosingKeepsDefinitions = KeepsDefinitionsAtClose();
  const uint64_t stamp = FClosingKeepsDefinitions ? FHandle->HeldResultStamp() : 0;
  // The cursor goes also when closing the rest fails: the dataset is
  // inactive by then, and a cursor it kept would outlive its database.
  std::exception_ptr failure;
  try {
    TDataSet::CloseCursor();
  } catch (...) {
    failure = std::current_exception();
  }
  FClosingKeepsDefinitions = false;
  const bool outside = FExternalHandle != nullptr;
  FreeCursorHandle();
  // Comes after the cursor is freed, because clearing the last flag hands back the database the
  // cursor works on. With an outside cursor the flag stays set and the dataset goes on holding its
  // database.
  if (!outside) SetUsageFlag(kDBFlagOpen, false);
  // Swapping moves the lists without copying them; the Clear calls below then empty what was
  // swapped in. After a failure, whatever InternalClose had already put aside is released instead.
  if (stamp != 0 && !failure) {
    FKeptDefinitionsStamp = stamp;
    FKeptAdvFieldDefs.Swap(FAdvFieldDefs);
    FKeptAdvIndexDefs.Swap(FAdvIndexDefs);
  } else {
    ForgetKeptDefinitions();
  }
  FAdvFieldDefs.Clear();
  FAdvIndexDefs.Clear();
  // Raised again only now, when the cursor, the usage flag and the lists have been settled.
  if (failure) std::rethrow_exception(failure);
}

bool TVLRDataSet::KeepsDefinitionsAtClose() const {
  // Lists that were handed out may have been changed by their holder, a projection alters the
  // visible columns, and fields that are not the default ones are not made by the open. In each of
  // these cases nothing is kept. A stamp of 0 means that the cursor holds no result to match
  // later.
  return FHandle != nullptr && FHandle->HeldResultStamp() != 0 && !FDefinitionsReached && !FieldDefsReached() &&
         !FIsProjectionSet && DefaultFields();
}

bool TVLRDataSet::TakeKeptDefinitions() {
  // The stamp is used up by this attempt whether it succeeds or not. A kept stamp of 7 matches
  // only a cursor that reports 7; with 8 or 0 the caller builds the definitions anew.
  const uint64_t stamp = std::exchange(FKeptDefinitionsStamp, 0);
  if (stamp == 0 || FHandle == nullptr || FHandle->HeldResultStamp() != stamp || FDefinitionsReached ||
      FieldDefsReached()) {
    return false;
  }
  // Only these two lists are swapped back because only they are cleared by CloseCursor; the
  // engine's field definitions, the foreign keys and the constraints stay filled across a close.
  FAdvFieldDefs.Swap(FKeptAdvFieldDefs);
  FAdvIndexDefs.Swap(FKeptAdvIndexDefs);
  FKeptAdvFieldDefs.Clear();
  FKeptAdvIndexDefs.Clear();
  OwnFieldDefs().SetUpdated(true);
  FIndexDefs->SetUpdated(true);
  return true;
}

// Releases all that a close put aside, the spare default fields included. It also runs when
// nothing is kept, as at the start of a close, and leaves zero counts and sizes so that no later
// open takes a stale buffer.
void TVLRDataSet::ForgetKeptDefinitions() {
  FKeptDefinitionsStamp = 0;
  FKeptAdvFieldDefs.Clear();
  FKeptAdvIndexDefs.Clear();
  for (TRecordBuffer& buffer : FKeptKeyBuffers) MemoryManager()->FreeAndNilMem(buffer);
  FKeptKeyBufferSize = 0;
  while (FKeptRecordBufferCount > 0) MemoryManager()->FreeAndNilMem(FKeptRecordBuffers[--FKeptRecordBufferCount]);
  FKeptRecordBufferSize = 0;
  FreeSpareFields();
}

void TVLRDataSet::FreeEditRecordBuffer() {
  if (FEditRecordBuffer == nullptr) return;
  // The cursor lets go of the buffer before its memory is freed, and only if it is this buffer
  // that it points to.
  if (FHandle != nullptr && FHandle->EditRecordBuffer() == FEditRecordBuffer) FHandle->SetEditRecordBuffer(nullptr);
  MemoryManager()->FreeAndNilMem(FEditRecordBuffer);
}

// ---- definitions ----------------------------------------------------------------------------

void TVLRDataSet::InternalInitFieldDefs() {
  // Opening the same held result again ends here: only the event value arrays still have to be
  // brought to their empty state.
  if (TakeKeptDefinitions()) {
    AllocFieldValueArrays();
    return;
  }
  // Key buffers kept with the definitions go with them.
  ForgetKeptDefinitions();
  OwnFieldDefs().Clear();
  // Without a cursor the definitions stay empty and are not marked as up to date.
  if (FHandle == nullptr) return;
  GetTableDefinitions(*FHandle);
  AllocFieldValueArrays();
}

void TVLRDataSet::GetTableDefinitions(TVLRCursor& cursor) {
  // The lists are rebuilt from the cursor below, so changes made through references handed out
  // earlier no longer count against keeping them.
  FDefinitionsReached = false;
  ClearFieldDefsReached();
  FVLRFieldDefs.Assign(cursor.VisibleFieldDefs());
  EngineDefsToFieldDefs(cursor.VisibleFieldDefs(), cursor.ConstraintDefs(), OwnFieldDefs());
  // Takes all the cursor's columns, those a projection hides too, whereas the framework's
  // definitions above cover the visible ones only.
  EngineDefsToAdvFieldDefs(cursor.FieldDefs(), cursor.FieldDefs(), cursor.ConstraintDefs(), FAdvFieldDefs);
  UpdateIndexDefinitions(cursor);
  ConstraintDefsToForeignKeyDefs(cursor.ConstraintDefs(), FForeignKeyDefs, true);
  FVLRConstraintDefs.Assign(cursor.ConstraintDefs());
  // The restructure lists start as copies of the lists just built, so these lines have to follow
  // them. The index list's copy is made in UpdateIndexDefinitions.
  FRestructureFieldDefs.Assign(FAdvFieldDefs);
  FRestructureForeignKeyDefs.Assign(FForeignKeyDefs);
  OwnFieldDefs().SetUpdated(true);
  FIndexDefs->SetUpdated(true);
}

void TVLRDataSet::UpdateIndexDefinitions(TVLRCursor& cursor) {
  // Each step feeds the next: the cursor's definitions fill the engine list, that fills the
  // framework's list, and that fills the restructure copy.
  FAdvIndexDefs.Assign(cursor.IndexDefs());
  EngineIndexDefsToIndexDefs(FAdvIndexDefs, *FIndexDefs);
  IndexDefsAssign(*FIndexDefs, *FRestructureIndexDefs);
  FIndexDefs->SetUpdated(true);
}

void TVLRDataSet::IndexDefsAssign(const TIndexDefs& source, TIndexDefs& dest) {
  dest.Assign(source);
  for (int32_t i = 0; i < source.Count() && i < dest.Count(); ++i) {
    // An empty list in the source leaves whatever Assign put into the new item.
    if (!source[i].DescFields.empty()) dest[i].DescFields = source[i].DescFields;
    if (!source[i].CaseInsFields.empty()) dest[i].CaseInsFields = source[i].CaseInsFields;
  }
}

void TVLRDataSet::ClearDefinitions() {
  FieldDefs().Clear();
  FIndexDefs->Clear();
  FAdvFieldDefs.Clear();
  FAdvIndexDefs.Clear();
  FForeignKeyDefs.Clear();
}

void TVLRDataSet::AssignDefinitions(TVLRDataSet& source) {
  // Reads the source's members and not its accessors, which would mark its lists as handed out and
  // stop its next close from keeping them.
  FAdvFieldDefs.Assign(source.FAdvFieldDefs);
  IndexDefsAssign(*source.FIndexDefs, *FIndexDefs);
  FForeignKeyDefs.Assign(source.FForeignKeyDefs);
}

void TVLRDataSet::BuildIndexFieldMap() {
  FIndexFieldMap.clear();
  FIndexFieldCount = 0;
  FKeySize = 0;
  // Without a current index the map stays empty, and GetIsIndexField answers false for every
  // field.
  if (FHandle == nullptr || FHandle->IndexName().empty()) return;
  const TVLRIndexDef* index = FHandle->IndexDefs().GetIndexDefByName(FHandle->IndexName());
  if (index == nullptr) RaiseVLR(10325, SCannotFindIndex, {FHandle->IndexName()});
  FIndexFieldCount = index->ColumnCount();
  const TVLRFieldDefs& fields = FHandle->VisibleFieldDefs();
  for (int32_t i = 0; i < FIndexFieldCount; ++i) {
    const int32_t number = fields.GetDefNumberByName(index->GetIndexColumn(i).FieldName());
    // The map is 1-based like TField::FieldNo: a column found at 2 is stored as 3. A 0 holds the
    // place of an index column that is not visible or whose number does not fit; 65534 still gives
    // 65535, the largest 16-bit value, while 65535 would wrap.
    FIndexFieldMap.push_back(static_cast<uint16_t>(number < 0 || number >= 65535 ? 0 : number + 1));
    // Columns that are not visible add nothing to the key size, though FIndexFieldCount counts
    // them.
    if (number >= 0) FKeySize += fields.GetDef(number)->MemoryDataSize();
  }
}

bool TVLRDataSet::GetIsIndexField(const TField& field) const {
  // Needed because the map may hold 0 for a column that is not visible, and a field numbered 0
  // would match it.
  if (field.FieldNo() <= 0) return false;
  for (uint16_t number : FIndexFieldMap) {
    if (number == field.FieldNo()) return true;
  }
  return false;
}

// ---- record-event value arrays ------------------------------------------------------------------

void TVLRDataSet::AllocFieldValueArrays() {
  // The count comes from the visible definitions, so these have to be in place before the call, as
  // they are in both branches of InternalInitFieldDefs.
  const auto count = static_cast<size_t>(FVLRFieldDefs.Count());
  if (FOldFieldValues.size() == count && FNewFieldValues.size() == count) {
    // Kept from the last open: made as new ones would be, unless nothing
    // wrote them since they last were.
    if (!FFieldValuesUsed) return;
    for (auto* values : {&FOldFieldValues, &FNewFieldValues}) {
      for (auto& value : *values) {
        value->Clear(bftUnknown);
        value->SetMaxStrLen(0);
      }
    }
    // Each column has an old and a new value, so 5 columns count as 10 resets.
    CountOpenBufferResets(2 * static_cast<int64_t>(count));
    FFieldValuesUsed = false;
    return;
  }
  FreeFieldValueArrays();
  FFieldValuesUsed = false;
  // The two arrays run in parallel with the visible columns, one old and one new value at each
  // column's index.
  for (int32_t i = 0; i < FVLRFieldDefs.Count(); ++i) {
    FOldFieldValues.push_back(std::make_unique<TVLRVariant>(bftUnknown));
    FNewFieldValues.push_back(std::make_unique<TVLRVariant>(bftUnknown));
  }
}

void TVLRDataSet::FreeFieldValueArrays() {
  FOldFieldValues.clear();
  FNewFieldValues.clear();
}

// ---- sizes ----------------------------------------------------------------------------------

int32_t TVLRDataSet::GetDiskRecordSize() {
  if (!GetActive()) RaiseVLR(11627, SDataSetIsNotOpened);
  const int32_t size = RequireHandle(11628).GetDiskRecordSize();
  if (size <= 0) RaiseVLR(11629, SInvalidRecordSizeZero);
  return size;
}

int32_t TVLRDataSet::GetOptimalPageSize() {
  // A page holds 65535 bytes, 21 of them its header.
  constexpr int32_t kPageHeaderSize = 21;
  constexpr int32_t kPageDataSize = 65535 - kPageHeaderSize;
  if (!GetActive()) RaiseVLR(11623, SDataSetIsNotOpened);
  const int32_t size = RequireHandle(11624).GetDiskRecordSize();
  // Also keeps a zero out of the division below.
  if (size <= 0) RaiseVLR(11626, SInvalidRecordSizeZero);
  // Integer division rounds down to whole records. For 100 bytes, 65514 / 100 is 655, which gives
  // 65500 bytes of data and a page of 65521. A record of 70000 bytes exceeds the limit and gets a
  // page of 70021 for itself.
  const int32_t data = size > kPageDataSize ? size : kPageDataSize / size * size;
  return data + kPageHeaderSize;
}

}  // namespace vlr
