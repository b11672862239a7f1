// TVLRTable: properties, opening the cursor, definitions, index selection
// and table information.
#include "dbengine/components/vlr_table.h"

#include <exception>
#include <utility>

#include "dbengine/components/vlr_components_messages.h"
#include "dbengine/components/vlr_data_set_list.h"
#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_definition_conversions.h"
#include "dbengine/components/vlr_session.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/tables/vlr_base_session.h"
#include "platform/db/data_source.h"
#include "platform/db/database_error.h"
#include "platform/db/db_consts.h"
#include "platform/rtl/format.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/threads.h"
#include "support/log_calls.h"

namespace vlr {

TVLRTable::TVLRTable(TComponent* owner) : TVLRDataSet(owner) {
  FIsTable = true;
  // The link is a member of the table, so the captured pointer is valid for as long as the link
  // can call back.
  FMasterLink.OnMasterChange = [this] { MasterChanged(); };
  FMasterLink.OnMasterDisable = [this] { MasterDisabled(); };
}

TVLRTable::~TVLRTable() {
  // Closed here: closing reaches this class's operations.
  Destroying();
  // Once this body ends, virtual calls no longer reach TVLRTable, which is too late for closing.
  // An error is logged and not passed on, because an exception leaving a destructor ends the
  // program.
  try {
    Close();
  } catch (const std::exception& e) {
    LogError(u"Closing a freed table", e);
  }
}

TVLRTable& TVLRTable::Create(TComponent& owner) { return owner.CreateComponent<TVLRTable>(&owner); }

// ---- properties -----------------------------------------------------------------------------

void TVLRTable::SetTableName(WideStringView value) {
  // While properties are being loaded or edited in the designer the name is just stored, without
  // the check for an open table and without a change event.
  if (ComponentState().Contains(csReading) || ComponentState().Contains(csDesigning)) {
    FTableName = WideString(value);
    return;
  }
  if (value == FTableName) return;
  // Reached only for a different name, so assigning the current name to an open table is no error.
  // The event sent below lets DataEvent mark the index definitions as out of date.
  CheckInactive();
  FTableName = WideString(value);
  DataEvent(dePropertyChange, 0);
}

void TVLRTable::SetExclusive(bool value) {
  CheckInactive();
  FExclusive = value;
}

// Switching this on also replaces the database name by one made from the calling thread's id:
// thread 1234 gives TEMP_1234. Switching it off leaves that name in place.
void TVLRTable::SetTemporary(bool value) {
  CheckInactive();
  FTemporary = value;
  if (value) SetDatabaseName(WideToAnsi(u"TEMP_" + IntToStr(GetCurrentThreadId())));
}

// Null is accepted and unlinks the table. A source that already depends on this table is refused
// before the link changes, since the table would become its own master.
void TVLRTable::SetMasterSource(TDataSource* value) {
  if (value != nullptr && IsLinkedTo(value)) DatabaseError(SCircularDataLink, this);
  FMasterLink.SetDataSource(value);
}

// ---- opening ----------------------------------------------------------------------------------

void TVLRTable::CheckTableName() {
  // A temporary table may go without a name.
  if (!FTemporary && FTableName.empty()) DatabaseError(SMissingTableName, this);
}

// An external handle takes precedence over opening a cursor. The index is resolved only after
// that, because a list of field names has to be matched against the definitions of the open
// cursor.
TVLRCursor* TVLRTable::CreateCursorHandle() {
  CheckTableName();
  TVLRCursor* cursor = ExternalHandle() != nullptr ? ExternalHandle() : AdoptCursorHandle(OpenTableCursor());
  if (cursor == nullptr) return nullptr;
  const WideString index_name = ResolveIndexName(FIndexName, FFieldsIndex, cursor);
  if (!index_name.empty()) cursor->SetIndexName(index_name);
  return cursor;
}

// Creates and configures a cursor but does not open the table. Null is a regular result while the
// owner is still being created, so callers have to test for it.
std::unique_ptr<TVLRCursor> TVLRTable::CreateTableCursor(bool open_view) {
  TVLRBaseSession* session = GetBaseSession();
  if (session == nullptr) {
    if (OwnerBeingCreated()) return nullptr;
    RaiseVLR(10915, SCompNilPointerOccured);
  }
  std::unique_ptr<TVLRCursor> cursor = session->CreateCursor(FTableName, open_view);
  if (!cursor) return nullptr;
  cursor->SetIsDesignMode(DataSetDesignMode());
  cursor->SetCaseInsensitive(GetCaseInsensitive());
  cursor->SetRepair(Repair());
  return cursor;
}

std::unique_ptr<TVLRCursor> TVLRTable::OpenTableCursor() {
  VLRFieldDefs().Clear();
  AdvIndexDefs().Clear();
  VLRConstraintDefs().Clear();
  std::unique_ptr<TVLRCursor> cursor = CreateTableCursor();
  if (!cursor) {
    if (OwnerBeingCreated()) return nullptr;
    RaiseVLR(10916, SCannotCreateCursor);
  }
  // A view returns here, before the table-only settings and the opening by definitions below.
  if (cursor->IsView()) return cursor;
  // These settings have to be in place before OpenTableByFieldDefs, which does the actual opening.
  cursor->SetExclusive(FExclusive);
  cursor->SetReadOnly(GetReadOnly());
  cursor->SetInMemory(GetInMemory());
  cursor->SetMemoryTableAllocBy(FMemoryTableAllocBy);
  cursor->SetTemporary(FTemporary);
  // Done before the conversion below, so that the added definitions are handed to the engine too.
  AddFieldDefsOfDataFields();
  TVLRFieldDefs field_defs;
  TVLRIndexDefs index_defs;
  if (FieldDefs().Count() > 0) FieldDefsToEngineFieldDefs(FieldDefs(), field_defs);
  if (IndexDefs().Count() > 0) IndexDefsToEngineIndexDefs(IndexDefs(), index_defs, &FieldDefs(), &AdvFieldDefs());
  IndexDefsAssign(IndexDefs(), RestructureIndexDefs());
  // Null stands for "no definitions given" and is passed instead of an empty list.
  cursor->OpenTableByFieldDefs(field_defs.Count() > 0 ? &field_defs : nullptr,
                               index_defs.Count() > 0 ? &index_defs : nullptr, &VLRConstraintDefs());
  // The cursor's state after opening is taken back into the table, so the property shows what the
  // opening led to and not just what was asked for.
  SetReadOnly(cursor->ReadOnly());
  FComment = cursor->Comment();
  return cursor;
}

void TVLRTable::AddFieldDefsOfDataFields() {
  // Fields made for columns the definitions do not list yet.
  for (int32_t i = 0; i < FieldCount(); ++i) {
    const TField& field = *Fields().Fields(i);
    // Only data fields without a definition are added; calculated and lookup fields have no column
    // in the table.
    if (field.FieldKind() != fkData || FieldDefs().IndexOf(field.FieldName()) >= 0) continue;
    FieldDefs().Add(field.FieldName(), field.DataType(), field.Size(), field.Required);
  }
}

template <class Work>
auto TVLRTable::WithDatabase(Work work) {
  // The hold lives until work has returned its result, and its scope also ends when work throws.
  TUsageFlagHold hold(*this, kDBFlagTableOperation);
  return work();
}

// Uses a cursor of its own that is closed on both ways out, leaving the table's handle alone. No
// cursor, as during creation of the owner, means nothing is read.
void TVLRTable::ReadTableDefinitions() {
  std::unique_ptr<TVLRCursor> cursor = OpenTableCursor();
  if (!cursor) return;
  try {
    GetTableDefinitions(*cursor);
  } catch (...) {
    cursor->CloseTable();
    throw;
  }
  cursor->CloseTable();
}

void TVLRTable::UpdateIndexDefs() {
  // An open table is left as it is; the reading below is for a closed one.
  if (Handle() != nullptr) return;
  SetUsageFlag(kDBFlagIndexDefs, true);
  try {
    ReadTableDefinitions();
  } catch (...) {
    // The flag has to be cleared on failure too, or the table would go on counting as busy with
    // its index definitions.
    SetUsageFlag(kDBFlagIndexDefs, false);
    throw;
  }
  SetUsageFlag(kDBFlagIndexDefs, false);
}

// With an open cursor the fields are read from it; otherwise the table is opened for its
// definitions only and closed again at once.
void TVLRTable::InitFieldDefs() {
  if (Handle() != nullptr) {
    InternalInitFieldDefs();
    return;
  }
  try {
    OpenCursor(true);
  } catch (...) {
    // Opening may fail halfway, so the cursor is closed before the error goes on.
    CloseCursor();
    throw;
  }
  CloseCursor();
}

void TVLRTable::DataEvent(TDataEvent event, intptr_t info) {
  // Marked stale before the base class handles the event, so the next Update reads the definitions
  // of the newly named table.
  if (event == dePropertyChange) IndexDefs().SetUpdated(false);
  TVLRDataSet::DataEvent(event, info);
}

void TVLRTable::DoOnNewRecord() {
  // A new detail row takes over the master's values: the first master field goes to the first
  // index field, and so on. This runs before the base class step, which therefore already finds
  // them set. More master fields than index fields raise an error in GetIndexField.
  if (FMasterLink.Active() && !FMasterLink.Fields().empty()) {
    const std::vector<TField*>& masters = FMasterLink.Fields();
    for (size_t i = 0; i < masters.size(); ++i) GetIndexField(static_cast<int32_t>(i)).Assign(*masters[i]);
  }
  TVLRDataSet::DoOnNewRecord();
}

// ---- index selection ----------------------------------------------------------------------------

WideString TVLRTable::ResolveIndexName(WideStringView name, bool by_fields, TVLRCursor* cursor) {
  if (name.empty()) return WideString();
  // An open cursor supplies the definitions directly. Without one they are marked stale first, as
  // Update would otherwise keep what it has.
  if (cursor != nullptr) {
    UpdateIndexDefinitions(*cursor);
  } else {
    IndexDefs().SetUpdated(false);
    IndexDefs().Update();
  }
  // A plain index name is returned as given; only a list of field names is looked up and replaced
  // by the name of a matching index.
  if (!by_fields) return WideString(name);
  return IndexDefs().FindIndexForFields(name).Name;
}

void TVLRTable::SetIndexName(WideStringView value) { SetIndex(value, false); }

// Index name and field list share one stored text, so setting either replaces the other. An empty
// list counts as an empty index name.
void TVLRTable::SetIndexFieldNames(WideStringView value) { SetIndex(value, !value.empty()); }

void TVLRTable::SetIndex(WideStringView given, bool by_fields) {
  // The name may stand in the table's own index definitions, which reading
  // them again replaces.
  const WideString value(given);
  // Settles a pending edit first, since the current record must not be in mid-change when the
  // order changes.
  if (GetActive()) CheckBrowseMode();
  if (value == FIndexName && by_fields == FFieldsIndex) return;
  if (GetActive()) {
    // The cursor is switched before the two members are stored, so a failure here leaves the
    // properties at their old values.
    SelectCursorIndex(ResolveIndexName(value, by_fields, Handle()));
    CheckMasterRange();
  }
  FIndexName = WideString(value);
  FFieldsIndex = by_fields;
  if (GetActive()) Resync({});
}

// The order counts: the range belongs to the old index and goes first, then the cursor is brought
// to the current record while the old index still applies. The field map is built last because it
// describes the new index.
void TVLRTable::SelectCursorIndex(WideStringView index_name) {
  TVLRCursor& cursor = RequireHandle(10381);
  ClearRange();
  UpdateCursorPos();
  cursor.DisableRecordBitmap();
  cursor.SetIndexName(index_name);
  BuildIndexFieldMap();
}

TField& TVLRTable::GetIndexField(int32_t index) {
  if (index < 0 || index >= IndexFieldCount()) DatabaseError(SFieldIndexOutOfRange, this);
  // The map holds field numbers that start at 1, while definitions start at 0: number 3 belongs to
  // FieldDefs()[2]. That is why the message below looks up field_no - 1.
  const int32_t field_no = IndexFieldMap()[static_cast<size_t>(index)];
  TField* field = FieldByNumber(field_no);
  // An index can use a column for which the table has no field object; the definitions then supply
  // the name for the error message.
  if (field == nullptr) {
    const WideString name =
        field_no >= 1 && field_no <= FieldDefs().Count() ? FieldDefs()[field_no - 1].Name : WideString();
    DatabaseError(Format(SCannotAccessIndexField, {name}), this);
  }
  return *field;
}

void TVLRTable::GetIndexNames(TStringList& list) {
  // Updated before the list is cleared, so a failure leaves the caller's list unchanged.
  IndexDefs().Update();
  list.Clear();
  for (int32_t i = 0; i < IndexDefs().Count(); ++i) list.Add(IndexDefs()[i].Name);
}

void TVLRTable::GetTableNames(TStringList& list) {
  // Without a session the list is not touched, not even cleared.
  if (TVLRSession* session = DBSession()) session->GetTableNames(GetDatabaseName(), GetInMemory(), FTemporary, list);
}

WideString TVLRTable::FindIndex(const TVLRWideStringList& field_names, const TVLRWideStringList& asc_desc_list,
                                const TVLRWideStringList& case_sensitivity_list) {
  return RequireHandle(11382).FindIndex(&field_names, &asc_desc_list, &case_sensitivity_list);
}

// ---- auto-increment values, table information --------------------------------------------------

int64_t TVLRTable::LastAutoincValue(int32_t field_index) {
  // A closed table answers -1 instead of raising an error, unlike the setter below.
  if (Handle() == nullptr) return -1;
  return Handle()->LastAutoincValue(field_index);
}

int64_t TVLRTable::LastAutoincValue(WideStringView field_name) { return LastAutoincValue(FieldByName(field_name).Index()); }

void TVLRTable::SetLastAutoincValue(int64_t value, int32_t field_index) {
  // Raises the usual error for a closed dataset before RequireHandle gets to report a missing
  // handle.
  if (Handle() == nullptr) CheckActive();
  RequireHandle(10915).SetLastAutoincValue(value, field_index);
}

void TVLRTable::SetLastAutoincValue(int64_t value, WideStringView field_name) {
  SetLastAutoincValue(value, FieldByName(field_name).Index());
}

TVLRTableState TVLRTable::GetTableState() {
  if (GetActive() && Handle() != nullptr) return Handle()->GetTableState();
  // A closed table asks the database by name under the table-operation flag; without a database
  // the state is a default one.
  return WithDatabase([this] { return Database() != nullptr ? Database()->GetTableState(FTableName) : TVLRTableState{}; });
}

bool TVLRTable::Exists() {
  // An open handle is proof enough, so the database is asked only for a closed table with a name.
  if (Handle() != nullptr) return true;
  if (FTableName.empty()) return false;
  return WithDatabase([this] { return Database() != nullptr && Database()->TableExists(FTableName); });
}

bool TVLRTable::IsSystemTable() {
  // A user table that happens to be called TABLES does not count. Exists stands last because it
  // may reach the database, so it runs only when the cheaper tests have passed.
  return !GetActive() && UpperCaseWide(FTableName) == u"TABLES" && !Exists();
}

void TVLRTable::DoProgress(double progress, TVLRTableOperation operation, bool& abort) {
  // Without a handler abort keeps the value the caller gave it, so the operation is not stopped
  // from here.
  if (OnProgress) OnProgress(*this, progress, operation, abort);
}

}  // namespace vlr
