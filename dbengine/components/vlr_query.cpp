// TVLRQuery: the SQL text and its parameters, preparing, running, the usage
// flags, the master link and the stored parameters.
//
// Stored form of "ParamData" (little-endian):
//   field                    size        meaning
//   Count                    4, signed   number of parameters
//   per parameter: DataType  1           the framework's field type
//   per parameter: ParamType 1           the parameter's direction
//   per parameter: Size      4, signed   the parameter's size
//   per parameter: Bound     1           0 or 1: a value was given
//   per parameter: the name and the value in the stream form of an engine
//   parameter (vlr_sql_params.h); a NULL value is a null of bftUnknown
#include "dbengine/components/vlr_query.h"

#include <array>

#include <exception>
#include <limits>
#include <utility>

#include "dbengine/components/vlr_components_messages.h"
#include "dbengine/components/vlr_data_set_list.h"
#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_provider_statement.h"
#include "dbengine/components/vlr_query_data_link.h"
#include "dbengine/expressions/vlr_lexer.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_field_types.h"
#include "dbengine/foundation/vlr_sql_params.h"
#include "dbengine/foundation/vlr_undo_on_failure.h"
#include "dbengine/foundation/vlr_wipe_routines.h"
#include "dbengine/tables/vlr_engine_factories.h"
#include "dbengine/tables/vlr_sql_processor.h"
#include "platform/db/sql_text.h"
#include "platform/db/data_source.h"
#include "platform/db/database_error.h"
#include "platform/db/db_consts.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"
#include "support/log_calls.h"

namespace vlr {

namespace query_main {

// The smallest stored parameter: the four fixed fields, an empty name's
// length and a null value.
constexpr int64_t kMinStoredParamSize = 1 + 1 + 4 + 1 + 4 + 2;

// The framework's type of a parameter as the engine binds it.
bool IsAnsiTextParam(TFieldType type) { return type == ftString || type == ftFixedChar; }
bool IsWideTextParam(TFieldType type) { return type == ftWideString || type == ftFixedWideChar; }
bool IsBlobParam(TFieldType type) {
  return type == ftBlob || type == ftMemo || type == ftGraphic || type == ftFmtMemo;
}

TVLRBaseFieldType BaseTypeOfParam(TFieldType type) {
  // The type table searched once for every parameter type; a type the table
  // lacks is searched (and refused) every time.
  constexpr size_t kTypes = 64;
  static const std::array<int16_t, kTypes> kBaseTypes = [] {
    std::array<int16_t, kTypes> types;
    types.fill(-1);
    for (size_t i = 0; i < kTypes; ++i) {
      try {
        types[i] = static_cast<int16_t>(
            AdvancedFieldTypeToBaseFieldType(FieldTypeToAdvancedFieldType(static_cast<TFieldType>(i))));
      } catch (const Exception&) {
      }
    }
    return types;
  }();
  const auto index = static_cast<size_t>(type);
  if (index < kTypes && kBaseTypes[index] >= 0) return static_cast<TVLRBaseFieldType>(kBaseTypes[index]);
  return AdvancedFieldTypeToBaseFieldType(FieldTypeToAdvancedFieldType(type));
}

template <class T>
void ReadStored(TStream& stream, T& value) {
  stream.ReadBuffer(&value, static_cast<int32_t>(sizeof(T)));
}

template <class T>
void WriteStored(TStream& stream, const T& value) {
  stream.WriteBuffer(&value, static_cast<int32_t>(sizeof(T)));
}

}  // namespace query_main

TVLRQuery::TVLRQuery(TComponent* owner) : TVLRDataSet(owner), FDataLink(std::make_unique<TVLRQueryDataLink>(*this)) {
  FIsTable = false;
  FSQL.SetOnChange([this](TVLRWideStringList&) { QueryChanged(); });
}

TVLRQuery::~TVLRQuery() {
  // Closed here: closing and unpreparing reach this class's operations.
  Destroying();
  try {
    CloseConnection();
  } catch (const std::exception& e) {
    LogError(u"Closing a freed query", e);
  }
  FSQL.SetOnChange(nullptr);
  FDataLink.reset();
  WipeWideString(FText, false);
}

TVLRQuery& TVLRQuery::Create(TComponent& owner) { return owner.CreateComponent<TVLRQuery>(&owner); }

// ---- the SQL text -------------------------------------------------------------------------------

void TVLRQuery::QueryChanged() {
  if (ComponentState().Contains(csReading)) {
    ConvertParamMarks();
    FParams.ParseSQL(FSQL.Text(), false);
    FText = FSQL.Text();
    return;
  }
  CloseConnection();
  if (!FDoNotCallFixParam) ConvertParamMarks();
  if (FParamCheck || ComponentState().Contains(csDesigning)) {
    TParams list;
    list.ParseSQL(FSQL.Text(), true);
    list.AssignValues(FParams);
    FParams.Assign(list);
  }
  FText = FSQL.Text();
  DataEvent(dePropertyChange, 0);
}

void TVLRQuery::ConvertParamMarks() {
  WideString text = FSQL.SourceText();
  WideString converted;
  TUndoOnFailure wipe([&] {
    WipeWideString(text, true);
    WipeWideString(converted, true);
  });
  if (text.find(u'?') == WideString::npos) return;
  converted = ConvertQuestionMarkParams(text);
  if (converted == text) return;
  FDoNotCallFixParam = true;
  TUndoOnFailure rewriting([this] { FDoNotCallFixParam = false; });
  FSQL.SetText(converted);
}

void TVLRQuery::SetSQL(const TVLRWideStringList& value) {
  if (FSQL.Text() == value.Text()) return;
  Close();
  UnPrepare();
  FSQL.Assign(value);
}

uint16_t TVLRQuery::ParamCount() const {
  if (FParams.Count() > std::numeric_limits<uint16_t>::max()) throw ERangeError(SRangeError);
  return static_cast<uint16_t>(FParams.Count());
}

// ---- preparing ------------------------------------------------------------------------------------

void TVLRQuery::Prepare() {
  SetUsageFlag(kDBFlagPrepared, true);
  SetPrepare(true);
}

void TVLRQuery::UnPrepare() {
  SetPrepare(false);
  SetUsageFlag(kDBFlagPrepared, false);
}

void TVLRQuery::SetPrepared(bool value) {
  if (value) {
    Prepare();
  } else {
    UnPrepare();
  }
}

void TVLRQuery::SetPrepare(bool prepared) {
  if (Handle() != nullptr) RaiseVLR(30141, SQueryDataSetOpen);
  if (prepared == FPrepared) return;
  if (prepared) {
    FRowsAffected = -1;
    FCheckRowsAffected = true;
    // The text as it was given: a script's lines rejoined would turn a lone
    // CR or LF inside a quoted text into CR LF.
    const WideString text = FSQL.SourceText();
    if (text.empty()) RaiseVLR(30142, SNoSQLStatementAvailable);
    PrepareSQL(text);
  } else {
    if (FCheckRowsAffected && FStmtHandle) FRowsAffected = RowsAffected();
    FStmtHandle.reset();
    SetExternalHandle(nullptr);
  }
  FPrepared = prepared;
}

void TVLRQuery::PrepareSQL(WideStringView value) {
  if (Database() != nullptr && !Database()->GetLocalDatabase() && !GetInMemory()) {
    DatabaseError(SSQLProcessorSwitchedOff, this);
  }
  std::unique_ptr<TVLRSQLProcessor> processor = CreateSQLProcessor();
  processor->SetCaseInsensitive(GetCaseInsensitive());
  TVLRSQLDatabaseParams& defaults = processor->DefaultDatabaseParams();
  defaults.Session = GetBaseSession();
  defaults.ParamsSet = true;
  defaults.DatabaseName = GetDatabaseName();
  defaults.SessionName = GetSessionName();
  defaults.InMemory = GetInMemory();
  defaults.RequestLive = FRequestLive;
  defaults.Params = &FParams;
  defaults.CaseInsensitive = GetCaseInsensitive();
  processor->SetRequestLive(FRequestLive);
  processor->SetInMemory(GetInMemory());
  // Prepared by the caller: a lone query without parameters may stay built
  // for the next open.
  processor->SetHoldPlainQuery((DBFlags() & (1u << kDBFlagPrepared)) != 0);
  processor->PrepareStatement(value);
  FStmtHandle = std::move(processor);
}

int32_t TVLRQuery::RowsAffected() const {
  // A statement that has not run to its end has no count yet.
  if (!FPrepared || !FStmtHandle || FStmtHandle->NeverOpened()) return FRowsAffected;
  const int64_t count = FStmtHandle->RowsAffected();
  if (count < std::numeric_limits<int32_t>::min() || count > std::numeric_limits<int32_t>::max()) {
    throw ERangeError(SRangeError);
  }
  return static_cast<int32_t>(count);
}

// ---- running --------------------------------------------------------------------------------------

void TVLRQuery::ExecSQL() {
  CheckInactive();
  SetUsageFlag(kDBFlagExecuting, true);
  {
    TUndoOnFailure clear([this] {
      try {
        SetUsageFlag(kDBFlagExecuting, false);
      } catch (const std::exception& e) {
        LogError(u"Ending a failed statement", e);
      }
    });
    RunQuery(false);
    clear.Dismiss();
  }
  SetUsageFlag(kDBFlagExecuting, false);
}

TVLRCursor* TVLRQuery::RunQuery(bool open) {
  if (FSQL.Count() == 0) RaiseVLR(20034, SNoSQLStatementAvailable);
  if (IsBeforeExecuteSQLAssigned()) {
    bool abort = false;
    Database()->DoBeforeExecuteSQL(*this, abort);
    if (abort) DatabaseError(SExecuteSQLBlockedByEvent, this);
  }
  FExecSQL = !open;
  {
    TUndoOnFailure executing([this] { FExecSQL = false; });
    SetPrepare(true);
  }
  FExecSQL = false;
  if (FDataLink->DataSet() != nullptr) SetParamsFromMaster();
  TVLRCursor* cursor = BindAndRun(open);
  if (cursor != nullptr) cursor->SetIsDesignMode(DataSetDesignMode());
  if (IsAfterExecuteSQLAssigned()) Database()->DoAfterExecuteSQL(*this);
  FCheckRowsAffected = cursor == nullptr;
  return cursor;
}

TVLRCursor* TVLRQuery::BindAndRun(bool open) {
  if (FParams.Count() > 0) BindParams();
  if (!open) {
    FStmtHandle->ExecuteQuery();
    return nullptr;
  }
  TVLRCursor* cursor = FStmtHandle->OpenQuery(nullptr);
  FStmtHandle->SetResultInUse(cursor != nullptr);
  SetReadOnly(FStmtHandle->ReadOnly());
  if (cursor != nullptr) SetIsProjectionSet(cursor->ProjectionSet());
  return cursor;
}

void TVLRQuery::BindParams() {
  using namespace query_main;
  TVLRSQLParams& engine_params = FStmtHandle->SQLParams();
  // A statement run again binds into the parameters of its last run when
  // they have the same names, so that none is made, named and freed per run.
  bool same_names = engine_params.Count() == FParams.Count();
  for (int32_t i = 0; same_names && i < FParams.Count(); ++i) {
    same_names = engine_params.Items(i).Name() == FParams[i].Name;
  }
  if (!same_names) {
    engine_params.Clear();
    for (int32_t i = 0; i < FParams.Count(); ++i) engine_params.AddCreated()->SetName(FParams[i].Name);
  }
  for (int32_t i = 0; i < FParams.Count(); ++i) {
    const TParam& param = FParams[i];
    TVLRSQLParam& value = engine_params.Items(i);
    if (param.IsNull()) {
      value.Clear(bftUnknown);
      continue;
    }
    // A value of the parameter's type already is overwritten as a cleared
    // one of that type would be, in its own buffer where it fits.
    const TVLRBaseFieldType type = BaseTypeOfParam(param.DataType);
    if (value.DataType() != type) value.Clear(type);
    if (IsAnsiTextParam(param.DataType)) {
      // ANSI text is taken as it is held: its round trip through UTF-16
      // gives back the same bytes.
      if (param.Value().VarType() == varString) {
        value.SetAsString(param.Value().AsAnsi());
      } else {
        value.SetAsString(WideToAnsi(param.AsString()));
      }
    } else if (IsBlobParam(param.DataType)) {
      value.Clear(bftBlob);
      TBytes bytes = param.AsBytes();
      if (!bytes.empty()) value.SetData(bytes.data(), static_cast<int32_t>(bytes.size()), bftBlob, true);
    } else if (IsWideTextParam(param.DataType)) {
      value.SetAsWideString(param.AsWideString());
    } else {
      value.SetAsVariant(param.Value());
    }
  }
}

// ---- the new virtual operations --------------------------------------------------------------------

void TVLRQuery::CloseConnection() {
  Close();
  UnPrepare();
}

void TVLRQuery::SetUsageFlag(int32_t flag, bool value) {
  if (!value && flag >= 0 && flag <= 15 && DBFlags() == (1u << flag)) SetPrepare(false);
  TVLRDataSet::SetUsageFlag(flag, value);
}

TVLRCursor* TVLRQuery::CreateCursorHandle() {
  if (ExternalHandle() != nullptr) return ExternalHandle();
  return RunQuery(true);
}

void TVLRQuery::FreeCursorHandle() {
  // The cursor belongs to the processor: the query only lets go of it.
  TVLRCursor* cursor = Handle();
  const bool setting_projection = cursor != nullptr && cursor->SettingProjection();
  TVLRDataSet::FreeCursorHandle();
  if (FStmtHandle && !setting_projection) FStmtHandle->SetResultInUse(false);
  if (setting_projection || FParams.Count() > 0 || !FStmtHandle || FStmtHandle->HoldsCommands()) return;
  // A statement without parameters that its processor does not hold is
  // prepared again at the next run; the query is unprepared with it, so
  // that nothing frees it twice.
  if (FCheckRowsAffected) FRowsAffected = RowsAffected();
  FStmtHandle.reset();
  FPrepared = false;
}

// ---- provider support ------------------------------------------------------------------------------

void TVLRQuery::PSSetCommandText(WideStringView command_text) {
  if (!command_text.empty()) FSQL.SetText(command_text);
}

std::unique_ptr<TIndexDef> TVLRQuery::PSGetDefaultOrder() {
  std::unique_ptr<TIndexDef> order = TVLRDataSet::PSGetDefaultOrder();
  if (!order) order = GetIndexForOrderBy(FSQL.Text(), *this);
  return order;
}

WideString TVLRQuery::PSGetTableName() { return ProviderTableOfSQL(FSQL.Text()).Name; }

int32_t TVLRQuery::PSExecuteStatement(WideStringView sql, const TParams& params,
                                      std::unique_ptr<TDataSet>* result_set) {
  if (ProviderTableOfSQL(FSQL.Text()).InMemory) {
    return ExecuteProviderStatement(sql, params, result_set, true, "MEMORY");
  }
  return TVLRDataSet::PSExecuteStatement(sql, params, result_set);
}

void TVLRQuery::PSSetParams(const TParams& params) {
  if (params.Count() > 0) FParams.Assign(params);
  Close();
}

// ---- master parameters ------------------------------------------------------------------------------

TDataSource* TVLRQuery::GetDataSource() const { return FDataLink->DataSource(); }

void TVLRQuery::SetDataSource(TDataSource* value) {
  if (value != nullptr && IsLinkedTo(value)) DatabaseError(SCircularDataLink, this);
  FDataLink->SetDataSource(value);
}

void TVLRQuery::SetParamsFromMaster() {
  TDataSet* master = FDataLink->DataSet();
  if (master == nullptr) return;
  master->FieldDefs().Update();
  for (int32_t i = 0; i < FParams.Count(); ++i) {
    TParam& param = FParams[i];
    if (param.Bound) continue;
    param.AssignField(master->FieldByName(param.Name));
    param.Bound = false;
  }
}

void TVLRQuery::RefreshParams() {
  DisableControls();
  TUndoOnFailure enable([this] { EnableControls(); });
  TDataSet* master = FDataLink->DataSet();
  if (master != nullptr && master->GetActive() && master->State() != dsSetKey) {
    Close();
    Open();
  }
}

void TVLRQuery::GetDetailLinkFields(std::vector<TField*>& master_fields, std::vector<TField*>& detail_fields) {
  master_fields.clear();
  detail_fields.clear();
  TDataSet* master = FDataLink->DataSet();
  if (master == nullptr) return;
  for (int32_t i = 0; i < FParams.Count(); ++i) {
    const WideString& name = FParams[i].Name;
    TField* master_field = master->FindField(name);
    if (master_field == nullptr) continue;
    master_fields.push_back(master_field);
    if (TField* detail_field = FindField(name)) detail_fields.push_back(detail_field);
  }
}

// ---- stored parameters ----------------------------------------------------------------------------

bool TVLRQuery::ParamDataStored(const TVLRQuery* ancestor) const {
  if (ancestor != nullptr) return !FParams.IsEqual(ancestor->FParams);
  return FParams.Count() > 0;
}

void TVLRQuery::WriteParamData(TStream& stream) const {
  using namespace query_main;
  WriteStored(stream, FParams.Count());
  for (int32_t i = 0; i < FParams.Count(); ++i) {
    const TParam& param = FParams[i];
    WriteStored(stream, static_cast<uint8_t>(param.DataType));
    WriteStored(stream, static_cast<uint8_t>(param.ParamType));
    WriteStored(stream, param.Size);
    WriteStored(stream, static_cast<uint8_t>(param.Bound ? 1 : 0));
    TVLRSQLParam stored;
    stored.SetName(param.Name);
    if (param.IsNull()) {
      stored.Clear(bftUnknown);
    } else {
      stored.SetAsVariant(param.Value());
    }
    stored.SaveToStream(stream);
  }
}

void TVLRQuery::ReadParamData(TStream& stream) {
  using namespace query_main;
  int32_t count = 0;
  ReadStored(stream, count);
  if (count < 0 || count > (stream.GetSize() - stream.GetPosition()) / kMinStoredParamSize) {
    throw EReadError(u"Invalid stream format");
  }
  TParams params;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t data_type = 0;
    uint8_t param_type = 0;
    int32_t size = 0;
    uint8_t bound = 0;
    ReadStored(stream, data_type);
    ReadStored(stream, param_type);
    ReadStored(stream, size);
    ReadStored(stream, bound);
    if (param_type > ptResult || bound > 1) throw EReadError(u"Invalid stream format");
    TVLRSQLParam stored;
    stored.LoadFromStream(stream);
    TParam& param = params.CreateParam(static_cast<TFieldType>(data_type), stored.Name(), static_cast<TParamType>(param_type));
    if (!stored.IsNull()) param.SetValue(stored.GetAsVariant());
    param.DataType = static_cast<TFieldType>(data_type);
    param.Size = size;
    param.Bound = bound != 0;
  }
  FParams.Assign(params);
}

}  // namespace vlr
