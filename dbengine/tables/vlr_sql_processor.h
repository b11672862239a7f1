// TVLRSQLProcessor: the base of the object that runs one SQL text for a
// query component. The base keeps the text, the parameters and a copy of
// their values at the last open, and tells the implementation when the
// parameter values changed between two opens: a value changed when its
// name, type, null state or bytes differ (1 and 1.0, or 'a' and 'A', are
// changes; a hash of the values could miss one).
//
// The local session makes processors through the SQL layer's factory
// (vlr_engine_factories.h) for its views and knows them only as this class:
// it fills the default database parameters, opens the view's statement and
// detaches the result cursor before it frees the processor. A stored view's
// text is parsed as it was stored: CheckStatementEnd off skips the check for
// words left after a complete statement.
//
// Not thread-safe: a processor serves one query component.
#pragma once

#include <cstdint>
#include <memory>

#include "dbengine/foundation/vlr_sql_params.h"
#include "dbengine/tables/vlr_base_session.h"
#include "dbengine/tables/vlr_cursor.h"
#include "platform/rtl/types.h"

namespace vlr {

class TVLRWideStringList;
// Of the components layer: the query dataset component served.
class TVLRQuery;

class TVLRSQLProcessor {
 public:
  TVLRSQLProcessor() = default;
  explicit TVLRSQLProcessor(TVLRQuery* query) : FVLRQuery(query) {}
  virtual ~TVLRSQLProcessor() = default;
  TVLRSQLProcessor(const TVLRSQLProcessor&) = delete;
  TVLRSQLProcessor& operator=(const TVLRSQLProcessor&) = delete;

  // Virtual operations in slot order.
  // The base part every implementation runs first: clears ParamsChanged;
  // with parameters, while WatchesParams, from the second open on, calls
  // UpdateParams when they differ from the copy of the last open's, then
  // keeps a copy of them; RowsAffected 0. Answers null (the implementation
  // clears NeverOpened and makes the cursor).
  virtual TVLRCursor* OpenQuery(TVLRWideStringList* table_names);
  // Notes that the parameter values changed.
  virtual void UpdateParams() { FParamsChanged = true; }
  // The result cursor of the last OpenQuery leaves the processor, which
  // neither frees nor uses it afterwards; null when there is none (the base
  // makes none).
  virtual std::unique_ptr<TVLRCursor> ResetRootAOCursorInResultDataset() { return nullptr; }
  // Whether the last run's commands are kept for the next run (false here).
  virtual bool HoldsCommands() const { return false; }
  // Whether OpenQuery tells UpdateParams of new parameter values (true
  // here); an implementation whose held commands take every value from the
  // parameters at each run needs neither the comparison nor the copy, and
  // ParamsChanged stays false then.
  virtual bool WatchesParams() const { return true; }

  // Another text than the one held counts as never opened: the next open
  // parses it, and an implementation forgets the commands it held.
  void PrepareStatement(WideStringView sql_text) {
    if (sql_text != FSqlText) FNeverOpened = true;
    FSqlText = WideString(sql_text);
  }
  // OpenQuery without table names, its result dropped.
  void ExecuteQuery() { OpenQuery(nullptr); }

  TVLRQuery* VLRQuery() const { return FVLRQuery; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  bool RequestLive() const { return FRequestLive; }
  void SetRequestLive(bool value) { FRequestLive = value; }
  bool InMemory() const { return FInMemory; }
  void SetInMemory(bool value) { FInMemory = value; }
  int64_t RowsAffected() const { return FRowsAffected; }
  const WideString& SQLText() const { return FSqlText; }
  TVLRSQLParams& SQLParams() { return *FSQLParams; }
  bool CaseInsensitive() const { return FCaseInsensitive; }
  void SetCaseInsensitive(bool value) { FCaseInsensitive = value; }
  bool NeverOpened() const { return FNeverOpened; }
  bool ParamsChanged() const { return FParamsChanged; }
  // The context statements run in unless they name another database.
  TVLRSQLDatabaseParams& DefaultDatabaseParams() { return FDefaultDatabaseParams; }
  // Whether a statement must end where its text ends (on by default).
  bool CheckStatementEnd() const { return FCheckStatementEnd; }
  void SetCheckStatementEnd(bool value) { FCheckStatementEnd = value; }
  // Asked by a caller that runs the text many times: a text of one query
  // without parameters may be kept for the next run as one with them is.
  bool HoldPlainQuery() const { return FHoldPlainQuery; }
  void SetHoldPlainQuery(bool value) { FHoldPlainQuery = value; }
  // Whether the caller reads the result cursor of the last open now: held
  // commands are not let go of then.
  bool ResultInUse() const { return FResultInUse; }
  void SetResultInUse(bool value) { FResultInUse = value; }

 protected:
  TVLRQuery* FVLRQuery = nullptr;
  bool FReadOnly = false;
  bool FRequestLive = false;
  bool FInMemory = false;
  int64_t FRowsAffected = 0;
  WideString FSqlText;
  std::unique_ptr<TVLRSQLParams> FSQLParams = std::make_unique<TVLRSQLParams>();
  TVLRCursor* FCursor = nullptr;  // the result of the last query; the implementation owns it
  bool FNeverOpened = true;  // true until the held text has run to its end
  // The parameters as the last open had them.
  std::unique_ptr<TVLRSQLParams> FLastParams = std::make_unique<TVLRSQLParams>();
  bool FParamsChanged = false;
  bool FCaseInsensitive = false;
  TVLRSQLDatabaseParams FDefaultDatabaseParams;
  bool FCheckStatementEnd = true;
  bool FHoldPlainQuery = false;
  bool FResultInUse = false;
};

}  // namespace vlr
