// A stand-in of the SQL layer's statement processor, for the tests of the
// query component below that layer: installed as the processor factory for
// a scope, it records what a query hands it (text, context, the engine
// parameters of each run) and answers each run with what the test's script
// makes: a result cursor, or none and a count of rows affected.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/tables/vlr_engine_factories.h"
#include "dbengine/tables/vlr_sql_processor.h"

namespace vlr::components_test {

class TTestSQLProcessor;

// What one run was given. Each parameter as "name:type=value", the type the
// engine's SQL name of its base type ("NULL" for a null value).
struct TTestSQLRun {
  WideString SQLText;
  std::vector<std::string> Params;
  bool ParamsChanged = false;
};

struct TTestSQLLog {
  int32_t Made = 0;
  int32_t Freed = 0;
  std::vector<TTestSQLRun> Runs;
  // The context of the last processor made, as it was at its first run.
  TVLRSQLDatabaseParams Defaults;
  bool CaseInsensitive = false;
  bool RequestLive = false;
  bool InMemory = false;
};

// Makes a run's result: a cursor the processor keeps until its next run or
// its end, or none (SetRowsAffected tells the count). May raise.
using TTestSQLScript = std::function<std::unique_ptr<TVLRCursor>(TTestSQLProcessor& processor)>;

class TTestSQLProcessor : public TVLRSQLProcessor {
 public:
  TTestSQLProcessor(TTestSQLLog& log, TTestSQLScript script);
  ~TTestSQLProcessor() override;

  // The base's part, then the script; a failure leaves the processor as
  // never opened.
  TVLRCursor* OpenQuery(TVLRWideStringList* table_names) override;

  void SetRowsAffected(int64_t value) { FRowsAffected = value; }
  // The value of the engine parameter of that name as text; "" for none.
  std::string ParamText(WideStringView name);

 private:
  TTestSQLLog& FLog;
  TTestSQLScript FScript;
  std::unique_ptr<TVLRCursor> FResult;
};

// Installs the stand-in as the processor factory; the previous factory
// comes back at the scope's end.
class TTestSQLProcessorScope {
 public:
  explicit TTestSQLProcessorScope(TTestSQLScript script);
  ~TTestSQLProcessorScope();
  TTestSQLProcessorScope(const TTestSQLProcessorScope&) = delete;
  TTestSQLProcessorScope& operator=(const TTestSQLProcessorScope&) = delete;

  TTestSQLLog& Log() { return *FLog; }

 private:
  std::unique_ptr<TTestSQLLog> FLog;
  TVLRSQLProcessorFactory FPrevious;
};

// For scripts: a cursor of the processor's session on the table, opened,
// with the filter text applied when one is given.
std::unique_ptr<TVLRCursor> OpenResultTable(TVLRSQLProcessor& processor, WideStringView table_name,
                                            WideStringView filter = u"");

}  // namespace vlr::components_test
