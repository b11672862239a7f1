// TVLRQuery: the dataset component that runs SQL text against a database. A
// statement that gives rows opens as a dataset over its result cursor; any
// statement runs with ExecSQL, after which RowsAffected tells how many rows
// it changed (-1 until a count is known).
//
// The text runs through the SQL layer's statement processor, which this
// layer knows only as the abstract TVLRSQLProcessor and makes through the
// factory the SQL layer installs (vlr_engine_factories.h). The processor
// owns the result cursor: the query's Handle only refers to it.
//
// Parameters: each "?" of the text becomes a named parameter ":VLR_MS_Param"
// followed by 0, 1, ... as the text is taken (through the SQL lexer, so a
// "?" inside quotes stays); with ParamCheck the parameter list follows the
// names the text marks, keeping the values of the names it had. A master
// data source (DataSource) gives the parameters that were not given a value
// its current record's fields of the same names, and its moves reopen the
// query, except while it edits a key.
//
// States: unprepared -> prepared (Prepare, Open or ExecSQL) -> open (a result
// cursor) -> closed -> unprepared once no usage flag remains, or by
// UnPrepare / CloseConnection. An explicit Prepare (usage flag 1) keeps the
// statement over ExecSQL; a changed text always closes and unprepares.
// Closing a query without parameters frees its processor (a parameterised
// statement stays for the next run, and so does a lone query without
// parameters that the caller prepared, while its processor holds it).
//
// Stored parameters: "ParamData" holds Params in the stored form of a
// component (ParamDataStored, WriteParamData, ReadParamData; layout in
// vlr_query.cpp).
//
// Ownership, threads: as TVLRDataSet; the processor, the SQL list, the
// parameters and the master link are the query's own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/components/vlr_data_set.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "platform/db/params.h"
#include "platform/rtl/streams.h"

class TDataSource;

namespace vlr {

class TVLRQueryDataLink;
class TVLRSQLProcessor;

class TVLRQuery : public TVLRDataSet {
 public:
  // IsTable false; the SQL list with QueryChanged as its change event;
  // ParamCheck true, RequestLive false, RowsAffected -1. A constructor that
  // is given an owner expects to be inserted into it (TVLRQuery::Create).
  explicit TVLRQuery(TComponent* owner = nullptr);
  // CloseConnection; the text kept is wiped. Never raises.
  ~TVLRQuery() override;
  // A query made on and owned by owner.
  static TVLRQuery& Create(TComponent& owner);
  const char* ClassName() const override { return "TVLRQuery"; }

  // ---- running ----
  // CheckInactive; runs the statement with usage flag 2 (cleared also on
  // failure), which unprepares it unless another flag remains.
  void ExecSQL();
  // Usage flag 1, then prepared.
  void Prepare();
  // Unprepared, then flag 1 cleared.
  void UnPrepare();
  // A new statement processor for the query prepares value; a failure
  // leaves none. "Error - SQL processor is switched off by compiler
  // directives" for a database that is not local.
  void PrepareSQL(WideStringView value);
  // EDatabaseError "Parameter '%s' not found" when there is none.
  TParam& ParamByName(WideStringView value) { return FParams.ParamByName(value); }

  // ---- master parameters ----
  // Each parameter without a value of its own takes the master's field of
  // its name (the framework's error when there is none) and stays unbound.
  void SetParamsFromMaster();
  // With the controls disabled: an active master that is not editing a key
  // closes and reopens the query.
  void RefreshParams();
  // For each parameter naming a master field: that field, and the query's
  // field of the name when it has one.
  void GetDetailLinkFields(std::vector<TField*>& master_fields, std::vector<TField*>& detail_fields) override;

  // ---- properties ----
  TVLRWideStringList& SQL() { return FSQL; }
  // A different text closes and unprepares the query, then the list takes
  // the lines.
  void SetSQL(const TVLRWideStringList& value);
  TParams& Params() { return FParams; }
  // Values assigned by name.
  void SetParams(const TParams& value) { FParams.AssignValues(value); }
  // ERangeError above 65535 parameters.
  uint16_t ParamCount() const;
  bool GetPrepared() const { return FPrepared; }
  // true: Prepare; false: UnPrepare.
  void SetPrepared(bool value);
  TVLRSQLProcessor* StmtHandle() const { return FStmtHandle.get(); }
  // The SQL text as last taken.
  const WideString& Text() const { return FText; }
  // While prepared the statement's count (ERangeError beyond 32 bits);
  // otherwise the count saved when it was unprepared, -1 when none.
  int32_t RowsAffected() const;
  bool GetRequestLive() const { return FRequestLive; }
  void SetRequestLive(bool value) { FRequestLive = value; }
  bool GetParamCheck() const { return FParamCheck; }
  void SetParamCheck(bool value) { FParamCheck = value; }
  TDataSource* GetDataSource() const override;
  // "Circular datalinks are not allowed" for a source that leads back here.
  void SetDataSource(TDataSource* value);

  // ---- provider support ----
  // A text that is not empty becomes the SQL text.
  void PSSetCommandText(WideStringView command_text) override;
  void PSExecute() override { ExecSQL(); }
  // The index the ORDER BY clause of the text gives; nullptr without one.
  std::unique_ptr<TIndexDef> PSGetDefaultOrder() override;
  TParams* PSGetParams() override { return &FParams; }
  // The one table a plain SELECT of the text reads; empty for any other.
  // A table the text reads from MEMORY is named without the word.
  WideString PSGetTableName() override;
  // A text that reads its table from MEMORY has the provider's statements
  // run on the in-memory database, where that table is; any other text on
  // this query's database.
  int32_t PSExecuteStatement(WideStringView sql, const TParams& params,
                             std::unique_ptr<TDataSet>* result_set) override;
  // With parameters, Params becomes a copy of them; the query is closed.
  void PSSetParams(const TParams& params) override;

  // ---- stored parameters ----
  // Written with an ancestor whose parameters differ or, without one, when
  // there is a parameter.
  bool ParamDataStored(const TVLRQuery* ancestor) const;
  void WriteParamData(TStream& stream) const;
  // Replaces Params by the stored ones; 20441 for a damaged form.
  void ReadParamData(TStream& stream);

  // ---- the new virtual operations ----
  // Closes, then unprepares.
  void CloseConnection() override;
  // Clearing the last flag unprepares first.
  void SetUsageFlag(int32_t flag, bool value) override;
  // The outside cursor when set, else the query's result cursor.
  TVLRCursor* CreateCursorHandle() override;
  // Nothing but the reference while the cursor sets a projection;
  // otherwise the reference is dropped and, for a query without
  // parameters, the processor freed and the query unprepared.
  void FreeCursorHandle() override;

 private:
  // The SQL list's change event.
  void QueryChanged();
  // Rewrites "?" marks into named parameters in the SQL list.
  void ConvertParamMarks();
  // 30141 on an open query; 30142 for an empty text.
  void SetPrepare(bool prepared);
  // 20034 without lines; the database's SQL events around the run.
  TVLRCursor* RunQuery(bool open);
  TVLRCursor* BindAndRun(bool open);
  // The framework's parameters as the processor's.
  void BindParams();

  std::unique_ptr<TVLRSQLProcessor> FStmtHandle;
  TVLRWideStringList FSQL{0, 100, 10};
  bool FPrepared = false;
  TParams FParams;
  WideString FText;
  std::unique_ptr<TVLRQueryDataLink> FDataLink;
  int32_t FRowsAffected = -1;
  bool FRequestLive = false;
  bool FParamCheck = true;
  // Set while the statement is prepared for a run without result.
  bool FExecSQL = false;
  // The last run made no cursor: its count is saved when unprepared.
  bool FCheckRowsAffected = false;
  // Set while the text is rewritten, so the change event does not rewrite
  // it again.
  bool FDoNotCallFixParam = false;
};

}  // namespace vlr
