// TVLRSQLUpdate and TVLRSQLDelete: UPDATE target SET column = value {, ...}
// [WHERE ... [ORDER BY ...]] and DELETE FROM target [WHERE ...]. Each
// rewrites its own command into the query of the rows it changes, "select *
// from [MEMORY] [db .] table [alias] <rest of the statement>", which must
// end where a query ends (20460, "Unexpected token"), and changes the rows
// of that query's live result, which are the rows of the base table (12431
// when the rows are a copy). UPDATE with constants and no update handlers
// changes every row in one call; otherwise it fixes the rows first and
// changes each once, its values taken from the row as it was. DELETE
// deletes every row in one call unless delete handlers must hear of each.
// Another session may change the rows between the query and the change:
// the one call takes the rows the conditions take once the table is locked
// for it, and a row changed by itself is locked and read again before its
// values are worked out; a row gone by then or no longer taken by the
// conditions is passed over, and no other session's change is lost.
//
// Not thread-safe: a statement belongs to one processor or routine.
#pragma once

#include <cstdint>
#include <memory>

#include "dbengine/expressions/vlr_expressions.h"
#include "dbengine/sql/vlr_sql_command.h"

namespace vlr {

class TVLRNamedColumns;
class TVLRSQLSelect;
class TVLRTable;
class TVLRWideStringList;

// 20460: words after a complete UPDATE or DELETE (after their query).
inline constexpr int32_t kSqlTokensAfterUpdateCode = 20460;

class TVLRSQLUpdate final : public TVLRSQLCommand {
 public:
  // Made with the lexer on UPDATE.
  TVLRSQLUpdate(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params, TVLRStoredFunction* stored_function);
  ~TVLRSQLUpdate() override;

  void Parse() override;
  // The parameter nodes of the values and of the query take new values.
  void UpdateParams(const TVLRSQLParams& sql_params) override;
  void ExecSQL(bool is_root, bool request_live, bool& read_only) override;
  void UpdateExpressionParams() override;
  std::unique_ptr<TVLRSQLCommand> CreateCopy() const override;
  void Assign(const TVLRSQLCommand* source) override;
  const char* ClassName() const override { return "TVLRSQLUpdate"; }
  // Empties the column and value lists.
  void Clear();

  const TVLRWideStringList& FieldNames() const { return *FFieldNames; }
  const TVLRExpressions& FieldValues() const { return FFieldValues; }
  TVLRSQLSelect* InternalSelecter() const { return FInternalSelecter.get(); }

 private:
  void ParseAssignments();
  bool CanUpdateAllAtOnce(TVLRTable& result) const;
  void UpdateAllAtOnce(TVLRTable& result);
  bool CanUpdateFromStoredRows(TVLRTable& result) const;
  bool UpdateFromStoredRows(TVLRTable& result);
  void UpdateRowByRow(TVLRTable& result);
  // The command becomes the query of the rows to change, from the current
  // token (WHERE or the end) on.
  void RewriteIntoQuery();

  std::unique_ptr<TVLRWideStringList> FFieldNames;
  TVLRExpressions FFieldValues;
  std::unique_ptr<TVLRSQLSelect> FInternalSelecter;
  // The columns the whole statement names, its values and conditions.
  std::shared_ptr<const TVLRNamedColumns> FNamedColumns;
};

class TVLRSQLDelete final : public TVLRSQLCommand {
 public:
  // Made with the lexer on DELETE.
  TVLRSQLDelete(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params, TVLRStoredFunction* stored_function);
  ~TVLRSQLDelete() override;

  void Parse() override;
  void UpdateParams(const TVLRSQLParams& sql_params) override;
  void ExecSQL(bool is_root, bool request_live, bool& read_only) override;
  void UpdateExpressionParams() override;
  std::unique_ptr<TVLRSQLCommand> CreateCopy() const override;
  void Assign(const TVLRSQLCommand* source) override;
  const char* ClassName() const override { return "TVLRSQLDelete"; }

  TVLRSQLSelect* InternalSelecter() const { return FInternalSelecter.get(); }
  bool FullDelete() const { return FFullDelete; }

 private:
  std::unique_ptr<TVLRSQLSelect> FInternalSelecter;
  bool FFullDelete = false;
};

}  // namespace vlr
