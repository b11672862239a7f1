/*
 * Logs each run of a query and answers it from the test's script. The scope installs a factory
 * whose processors share the scope's log, so it has to outlive them. OpenQuery records the run
 * before calling the script, so a run that raises is logged too. The processor owns the result,
 * and the base's FCursor merely points at it.
 */
#include "tests/dbengine/components/support/vlr_test_sql_processor.h"

#include <utility>

#include "dbengine/foundation/vlr_field_types.h"
#include "dbengine/foundation/vlr_undo_on_failure.h"
#include "dbengine/tables/vlr_base_session.h"
#include "platform/rtl/text.h"

namespace vlr::components_test {

TTestSQLProcessor::TTestSQLProcessor(TTestSQLLog& log, TTestSQLScript script)
    : FLog(log), FScript(std::move(script)) {
  ++FLog.Made;
}

TTestSQLProcessor::~TTestSQLProcessor() {
  // Freed first, so a raised Freed count also means the result cursor is gone.
  FResult.reset();
  ++FLog.Freed;
}

TVLRCursor* TTestSQLProcessor::OpenQuery(TVLRWideStringList* table_names) {
  TVLRSQLProcessor::OpenQuery(table_names);
  // A failed run sets the flag again, so the next attempt logs the context anew.
  if (FNeverOpened) {
    FLog.Defaults = FDefaultDatabaseParams;
    FLog.CaseInsensitive = FCaseInsensitive;
    FLog.RequestLive = FRequestLive;
    FLog.InMemory = FInMemory;
  }
  TTestSQLRun run;
  run.SQLText = FSqlText;
  run.ParamsChanged = FParamsChanged;
  for (int32_t i = 0; i < FSQLParams->Count(); ++i) {
    const TVLRSQLParam& param = FSQLParams->Items(i);
    std::string text = WideToUtf8(param.Name()) + ":" + std::string(BaseFieldTypeToSQLName(param.DataType())) + "=";
    text += param.IsNull() ? "NULL" : WideToUtf8(param.GetAsWideString());
    run.Params.push_back(std::move(text));
  }
  FLog.Runs.push_back(std::move(run));
  FResult.reset();
  // FCursor pointed into the result just freed; cleared here, it cannot dangle if the script
  // raises.
  FCursor = nullptr;
  // Acts when the script or InternalFirst throws; Dismiss calls it off after success.
  TUndoOnFailure never_opened([this] { FNeverOpened = true; });
  FResult = FScript(*this);
  FCursor = FResult.get();
  if (FCursor != nullptr) FCursor->InternalFirst();
  FNeverOpened = false;
  never_opened.Dismiss();
  return FCursor;
}

std::string TTestSQLProcessor::ParamText(WideStringView name) {
  TVLRSQLParam* param = FSQLParams->GetParamByName(name);
  if (param == nullptr || param->IsNull()) return "";
  return WideToUtf8(param->GetAsWideString());
}

TTestSQLProcessorScope::TTestSQLProcessorScope(TTestSQLScript script) : FLog(std::make_unique<TTestSQLLog>()) {
  TTestSQLLog* log = FLog.get();
  FPrevious = SetSQLProcessorFactory([log, script = std::move(script)]() -> std::unique_ptr<TVLRSQLProcessor> {
    return std::make_unique<TTestSQLProcessor>(*log, script);
  });
}

TTestSQLProcessorScope::~TTestSQLProcessorScope() { SetSQLProcessorFactory(std::move(FPrevious)); }

std::unique_ptr<TVLRCursor> OpenResultTable(TVLRSQLProcessor& processor, WideStringView table_name,
                                            WideStringView filter) {
  std::unique_ptr<TVLRCursor> cursor = processor.DefaultDatabaseParams().Session->CreateCursor(table_name, false);
  cursor->SetInMemory(processor.InMemory());
  cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
  if (!filter.empty()) cursor->ActivateFilters(filter, false, false);
  return cursor;
}

}  // namespace vlr::components_test
