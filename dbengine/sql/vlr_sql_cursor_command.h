// TVLRSQLCursorCommand: the base of the statements that produce rows (every
// query). It adds the ORDER BY of the statement, the live-result request and
// the sub-query flags; BuildAOTree makes the statement's tree of operators,
// which ExecSQL runs.
//
// Not thread-safe: a statement belongs to one processor or routine.
#pragma once

#include <cstdint>

#include "dbengine/sql/vlr_fields.h"
#include "dbengine/sql/vlr_sql_command.h"

namespace vlr {

class TVLRSQLCursorCommand : public TVLRSQLCommand {
 public:
  TVLRSQLCursorCommand(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                       TVLRStoredFunction* stored_function);

  void ExecSQL(bool is_root, bool request_live, bool& read_only) override;
  // The query-command part: ORDER BY and the live request besides the base's.
  void Assign(const TVLRSQLCommand* source) override;
  const char* ClassName() const override { return "TVLRSQLCursorCommand"; }
  // Builds the statement's operator tree for session and params.
  virtual void BuildAOTree(TVLRBaseSession* session, TVLRSQLParams* params) = 0;

  const TVLRSortSpecifications& OrderBySpecs() const { return FOrderBySpecs; }
  const WideString& OrderByIndex() const { return FOrderByIndex; }
  bool SubQuery() const { return FSubQuery; }
  bool Correlated() const { return FCorrelated; }
  bool RequestLive() const { return FRequestLive; }
  // Takes source's specifications and index name when it has specifications.
  void CopyOrderBy(const TVLRSQLCursorCommand& source);

 protected:
  // ORDER BY INDEX name | ORDER BY item [, item]... at the current token
  // (nothing unless it is ORDER); the token after it stays current.
  void ParseOrderBy();
  void ParseSortSpecification();

  bool FLockTablesInWriteMode = false;
  bool FSubQuery = false;
  bool FCorrelated = false;
  bool FRequestLive = false;
  TVLRSortSpecifications FOrderBySpecs;
  WideString FOrderByIndex;
};

}  // namespace vlr
