// TVLRSQLCursorCommand: the base of the statements that produce rows (every
// query). It adds the ORDER BY of the statement, the live-result request and
// the sub-query flags; BuildAOTree makes the statement's tree of operators,
// which ExecSQL runs.
//
// Not thread-safe: a statement belongs to one processor or routine.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "dbengine/sql/vlr_ao.h"
#include "dbengine/sql/vlr_fields.h"
#include "dbengine/sql/vlr_sql_command.h"

namespace vlr {

class TVLRAOTable;

class TVLRSQLCursorCommand : public TVLRSQLCommand {
 public:
  TVLRSQLCursorCommand(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                       TVLRStoredFunction* stored_function);
  ~TVLRSQLCursorCommand() override;

  // Builds the tree (or, re-executed, runs the one built before again),
  // locks its tables, names the INTO table, executes and unlocks. A root
  // result is writable only when live was asked and the base table serves.
  void ExecSQL(bool is_root, bool request_live, bool& read_only) override;
  // The parameter nodes of the tree take the values of the parameters of
  // their names.
  void UpdateParams(const TVLRSQLParams& sql_params) override;
  // A run sets the tree's parameter nodes from the statement's own query
  // parameters (a held tree at each run again, a new one as it is built).
  bool TakesParamsEachRun(const TVLRSQLParams& params) const override { return LQueryParams == &params; }
  TVLRCursor* GetResultCursor() override;
  // The result table component (null before execution).
  TVLRTable* GetResultDataset() const;
  // The query-command part: ORDER BY and the live request besides the base's.
  void Assign(const TVLRSQLCommand* source) override;
  const char* ClassName() const override { return "TVLRSQLCursorCommand"; }
  // The statement's operator tree for session and params.
  virtual std::unique_ptr<TVLRAO> BuildAOTree(TVLRBaseSession* session, TVLRSQLParams* params) = 0;

  // A sub-query's tree, built afresh (12424 when none is built); ordered by
  // its first column for IN (in). Whether it refers to the outer query.
  bool PrepareSubQuery(bool in);
  // Runs the prepared tree with the outer row's values (12426 without a
  // tree, 12427 without a result); true when the tree that ran before ran
  // again in place.
  bool ExecuteSubQuery();
  TVLRAO* RootAO() const { return FRootAO.get(); }

  const TVLRSortSpecifications& OrderBySpecs() const { return FOrderBySpecs; }
  const WideString& OrderByIndex() const { return FOrderByIndex; }
  bool SubQuery() const { return FSubQuery; }
  void SetSubQuery(bool value) { FSubQuery = value; }
  // The statement changes the rows it reads (UPDATE's and DELETE's query).
  bool LockTablesInWriteMode() const { return FLockTablesInWriteMode; }
  void SetLockTablesInWriteMode(bool value) { FLockTablesInWriteMode = value; }
  bool Correlated() const { return FCorrelated; }
  bool RequestLive() const { return FRequestLive; }
  void SetRequestLive(bool value) { FRequestLive = value; }
  // Takes source's specifications and index name when it has specifications.
  void CopyOrderBy(const TVLRSQLCursorCommand& source);
  // Lets go of the tree and its result (the statement stays parsed and
  // builds again when it runs).
  void ReleaseTree() { FRootAO.reset(); }
  // Asks that a tree without query parameters built at the next run be
  // kept for runs again when it reads only tables of the statement's own
  // database, each through its own cursor, and no sub-query, routine,
  // variable or system value; TreeHeld tells whether the last tree built was.
  void SetHoldPlainTree(bool value) { FHoldPlainTree = value; }
  bool TreeHeld() const { return FTreeHeld; }
  // Trees ExecSQL built in the process (test seam).
  static int64_t TreesBuilt();
  // Asked of a root table source that a run without live request builds:
  // one it approves is served from its table all the same (its reader
  // takes each row once, straight from the table). The choice holds for
  // the tree's later runs.
  using TLiveSourceCheck = std::function<bool(TVLRAOTable& source)>;
  void SetLiveSourceCheck(TLiveSourceCheck check) { FLiveSourceCheck = std::move(check); }
  // Releases query's tree when the scope ends unless keep: a statement with
  // query parameters runs the same tree again with new values.
  class TTreeRelease {
   public:
    TTreeRelease(TVLRSQLCursorCommand& query, bool keep) : FQuery(query), FKeep(keep) {}
    ~TTreeRelease() {
      if (!FKeep) FQuery.ReleaseTree();
    }
    TTreeRelease(const TTreeRelease&) = delete;
    TTreeRelease& operator=(const TTreeRelease&) = delete;

   private:
    TVLRSQLCursorCommand& FQuery;
    bool FKeep;
  };

 protected:
  // ORDER BY INDEX name | ORDER BY item [, item]... at the current token
  // (nothing unless it is ORDER); the token after it stays current.
  void ParseOrderBy();
  void ParseSortSpecification();
  // ORDER BY of the statement on root.
  void ApplyOrderBy(TVLRAO& root);
  // The INTO table (its database defaulted) as the tree's result table.
  void ApplyIntoTable();
  // The parameter nodes of the tree take the query's values of this run:
  // a tree built now copies the statement's clauses as they were parsed,
  // and a tree run again runs its sub-queries again.
  void TakeTreeParamValues(bool built);
  // Whether a tree built without query parameters may run again as it is
  // (SetHoldPlainTree).
  static bool PlainTreeCanBeHeld(TVLRAO& root, const TVLRSQLDatabaseParams& params);

  std::unique_ptr<TVLRAO> FRootAO;
  bool FLockTablesInWriteMode = false;
  bool FSubQuery = false;
  bool FCorrelated = false;
  bool FRequestLive = false;
  TVLRSortSpecifications FOrderBySpecs;
  WideString FOrderByIndex;
  TLiveSourceCheck FLiveSourceCheck;
  bool FHoldPlainTree = false;
  bool FTreeHeld = false;
};

}  // namespace vlr
