// TVLRAOTable: the leaf of a query plan, reading one table through a table
// component and exposing its fields as hidden field links until a select
// list or a name resolution shows them.
//
// Not thread-safe: a plan belongs to one statement.
#pragma once

#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include "dbengine/sql/vlr_ao.h"
#include "platform/rtl/types.h"

// The data-access framework's parameter list of a query component.
class TParams;

namespace vlr {

struct TToken;
class TVLRDataSet;
class TVLRQuery;
class TVLRTable;
class TVLRFieldDefs;

// The column names a statement's text mentions, anywhere in it (its
// sub-queries, conditions, groups and orders too): a table read for the
// statement need not load the varchar values of the other columns. Taken
// from the tokens, so it holds every name the statement can use; "*" (other
// than as "(*)") and NATURAL, which use columns they do not name, make it
// name every column.
class TVLRNamedColumns {
 public:
  static std::shared_ptr<const TVLRNamedColumns> FromTokens(const std::vector<TToken>& tokens);
  bool AllColumns() const { return FAll; }
  bool Names(WideStringView column_name) const;
  // By number in defs, the fields whose varchar values a row read for the
  // statement must hold: every field but the varchar ones it never names.
  // Empty when that is every field.
  std::vector<bool> StoredValuesRead(const TVLRFieldDefs& defs) const;

 private:
  bool FAll = false;
  // ASCII names upper-cased; the names with other characters as written,
  // matched by the rule names are matched by.
  std::unordered_set<WideString> FAsciiNames;
  std::vector<WideString> FOtherNames;
};

class TVLRAOTable : public TVLRAO {
 public:
  // Opens table_name of the database and session named (in memory with
  // in_memory): 11505 for an in-memory table that does not exist, 10303
  // with the table, database, session and the failure's message for any
  // failure to open. The system table "TABLES" is a temporary listing of
  // the database's tables, made now.
  TVLRAOTable(TVLRBaseSession* session, TVLRSQLParams* params, AnsiStringView database_name,
              AnsiStringView session_name, WideStringView table_name, WideStringView table_alias, bool in_memory,
              bool request_live, bool system_table = false);
  // A sub-query source: the query text run through a query component of the
  // database and session named, with sub_query_params (null for none). Its
  // rows always go into a result table. 10303 for any failure to open.
  // With query_params (the statement's query parameters, null for none) its
  // parameters take their values instead, at this run and at every later
  // run of the tree, which runs the query again.
  TVLRAOTable(TVLRBaseSession* session, TVLRSQLParams* params, AnsiStringView database_name,
              AnsiStringView session_name, WideStringView table_alias, bool in_memory,
              WideStringView sub_query_sql, const TParams* sub_query_params,
              const TVLRSQLParams* query_params = nullptr);

  // ORDER BY of the listing goes to an index "OrderByIndex" on it (GET
  // TABLES n: 11666 for n outside the columns); other tables order as any
  // operator does.
  void SetOrderBy(const TVLRSortSpecifications& specifications, int32_t count, WideStringView index_name) override;
  ~TVLRAOTable() override;

  bool SourceDatasetFieldExists(WideStringView field_name) override;
  TVLRCursor* SourceCursor() override;

  // ---- execution (vlr_ao_table_execution.cpp) ----
  // The source itself while it serves live or is not yet copied, else the
  // result table.
  TVLRTable* ResultDataset() const override;
  // Answered from the source, the first row its cursor finds decides.
  bool HasRows() override;
  void LockTable(bool write_mode) override;
  void UnlockTable() override;
  void EnumerateExpressions(const TVLRExpressionVisitor& visit) override;
  void GetTableNames(TVLRBaseSession* session, TVLRWideStringList& table_names) override;
  std::unique_ptr<TVLRCursor> ResetRootAOCursorInResultDataset() override;
  void SetRestartMaterialization(bool value) override;
  void RestoreMaterializationData() override;
  // A result answered from the source without computed columns keeps its
  // links, cursor and filter; only the filter's constants take their types.
  bool RerunInPlace() override;
  // How often table sources of this process bound their pushed filter to
  // their cursor's columns.
  static int64_t FilterBindingCount();

  // The rows of the source table leave out the varchar values of the
  // columns named does not name (null: none are left out). Not for a live
  // source, which may write its rows back.
  void ReadColumnsNamed(const TVLRNamedColumns* named);

  // Only a join that reads the rows by their columns' numbers takes them
  // (it keeps them in memory or scans them): served live, the source
  // shows its columns unprojected.
  void SetReadByColumnNumbers(bool value) { FReadByColumnNumbers = value; }
  TVLRTable* SourceDataset() const { return FSourceDataset.get(); }
  bool InMemory() const { return FInMemory; }
  bool SystemTable() const { return FSystemTable; }
  // Whether the rows were copied into a result table (false: served live).
  bool MaterializationRequired() const { return FMaterializationRequired; }
  bool Live() const { return FLive; }

 protected:
  void InternalFirst() override;
  void InternalNext() override;
  bool InternalEof() override;
  int64_t InternalGetRecordCount() override;
  void Materialize() override;
  void ReleaseSourcesBeforeCopy() override;
  // Whether the rows must be copied: a root without live request, TOP,
  // computed columns, DISTINCT, INTO, a condition the cursor cannot take,
  // or an order no index of the table gives (an index that gives it
  // becomes the source's current index).
  bool IsMaterializationRequired();

 private:
  void OpenSource(WideStringView table_name);
  // The dataset rows are read from: the source while there is one.
  TVLRDataSet& ReadDataset() const;
  void AddSourceFieldLinks(TVLRDataSet& dataset);
  [[noreturn]] void RaiseCannotOpen(WideStringView table_name, WideStringView sub_query_sql,
                                    WideStringView message) const;
  // The listing's definition and one row per table of the database.
  void FillTablesListing();
  // The conditions on this table alone go to the source's cursor.
  void PushFilterToSource();
  // The pushed filter on the source's cursor for a run again: a cursor that
  // holds it from the last run keeps its columns bound, only the constants
  // are typed for this run's values.
  void RestoreSourceFilter();
  // The pushed filter (or none) on the source's cursor, its columns bound.
  void BindSourceFilter();
  // The source serves the output columns, projected and renamed.
  void ServeLive();
  // For a result of which only the first row matters: the source under its
  // filter is the result, unprojected and not copied.
  void AnswerFromSource();
  void FinishTableSource(bool live);
  // The sub-query's parameters take the values their names have in
  // LQueryParams.
  void TakeSubQueryParamValues();
  // The sub-query opened after prepare and with the values of this run
  // (closed first when open); 10303 for any failure but the nesting limit.
  void OpenSubQuery(const std::function<void()>& prepare);

  std::unique_ptr<TVLRTable> FSourceDataset;
  std::unique_ptr<TVLRQuery> FSubQueryDataset;
  const TVLRSQLParams* LQueryParams = nullptr;
  std::unique_ptr<TVLRExpression> FSQLFilter;
  bool FLive = false;
  bool FSystemTable = false;
  bool FTableLocked = false;
  bool FTableLockedInWriteMode = false;
  bool FMaterializationRequired = false;
  // The source under its filter is the result (AnswerFromSource).
  bool FAnsweredFromSource = false;
  bool FInMemory = false;
  bool FReadByColumnNumbers = false;
  WideString FSubQuerySQL;
  AnsiString FSessionName;
  AnsiString FDatabaseName;
};

}  // namespace vlr
