// TVLRSQLInsert: INSERT INTO target [( columns )] then
//   VALUES ( value { , value } )   one row; with a column list of as many
//                                  names each value goes to its column, else
//                                  value i to column i (20511 for a value
//                                  past the last column)
//   SELECT ...                     every row of the query, by position
//   DEFAULT VALUES                 one row of defaults
//   nothing (no column list)       one row of defaults
// It works through a table component of the target, open while it runs.
// The statement ends where its grammar ends (20461, "Unexpected token").
//
// Not thread-safe: a statement belongs to one processor or routine.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "dbengine/expressions/vlr_expressions.h"
#include "dbengine/sql/vlr_fields.h"
#include "dbengine/sql/vlr_sql_command.h"

namespace vlr {

class TVLRSQLUnion;
class TVLRTable;
class TVLRWideStringList;

// 20461: words after a complete INSERT.
inline constexpr int32_t kSqlTokensAfterInsertCode = 20461;

class TVLRSQLInsert final : public TVLRSQLCommand {
 public:
  // Made with the lexer on INSERT.
  TVLRSQLInsert(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params, TVLRStoredFunction* stored_function);
  ~TVLRSQLInsert() override;

  void Parse() override;
  // The parameter nodes of the values (and of the query) take new values.
  void UpdateParams(const TVLRSQLParams& sql_params) override;
  // VALUES taken from the statement's own query parameters.
  bool TakesParamsEachRun(const TVLRSQLParams& params) const override {
    return FInternalSelecter == nullptr && LQueryParams == &params;
  }
  void ExecSQL(bool is_root, bool request_live, bool& read_only) override;
  void UpdateExpressionParams() override;
  std::unique_ptr<TVLRSQLCommand> CreateCopy() const override;
  void Assign(const TVLRSQLCommand* source) override;
  const char* ClassName() const override { return "TVLRSQLInsert"; }

  const TVLRWideStringList& FieldNames() const { return *FFieldNames; }
  const TVLRExpressions& FieldValues() const { return FFieldValues; }
  // Null unless the rows come from a query.
  TVLRSQLUnion* InternalSelecter() const { return FInternalSelecter.get(); }

 private:
  void ParseColumnList();
  void ParseValues();
  void InsertValues(TVLRTable& table);
  void InsertFromSelect(TVLRTable& table);

  std::unique_ptr<TVLRWideStringList> FFieldNames;
  TVLRExpressions FFieldValues;
  // Where each value begins: line and column.
  std::vector<std::pair<int32_t, int32_t>> FValuePlaces;
  std::unique_ptr<TVLRSQLUnion> FInternalSelecter;
  // The values' parameter nodes, bound once for the runs of a held INSERT.
  TVLRParamNodeBinding FParamBinding;
};

}  // namespace vlr
