/*
 * Runs statements that yield a result set by building a tree of TVLRAO nodes, locking its tables,
 * executing it and handing out the root's result table. ExecSQL serves statements run directly; a
 * sub-query instead goes through PrepareSubQuery once and then ExecuteSubQuery for its runs.
 * FRootAO is the state they share: it is kept after a successful run so that a repeat can restart
 * it, and dropped when ExecSQL fails. The ORDER BY parser at the end fills the sort fields that
 * ApplyOrderBy hands to a tree's root.
 */
#include "dbengine/sql/vlr_sql_cursor_command.h"

#include <atomic>
#include <cstring>

#include "dbengine/components/vlr_table.h"
#include "dbengine/expressions/vlr_expr_node.h"
#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/foundation/vlr_constants.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/sql/vlr_ao_table.h"
#include "dbengine/tables/vlr_cursor.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "dbengine/sql/vlr_sql_messages.h"

namespace vlr {

TVLRSQLCursorCommand::TVLRSQLCursorCommand(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                                           TVLRStoredFunction* stored_function)
    : TVLRSQLCommand(lexer, database_params, stored_function), FRequestLive(database_params.RequestLive) {}

TVLRSQLCursorCommand::~TVLRSQLCursorCommand() = default;

namespace sql_cursor_command {

std::atomic<int64_t> gTreesBuilt{0};

// Nodes whose value may differ from run to run without a parameter telling:
// a tree holding one is built again at every run.
bool ReadsOutsideTheRow(const TVLRExprNode& node) {
  // Works the opposite way to IsRunFreeNode: classes not named here pass. A new node class whose
  // value can change between runs must be added, or a held tree would go on being used with it.
  static constexpr const char* kOutside[] = {"TVLRExprNodeSubQuery", "TVLRExprNodeStoredFunction",
                                             "TVLRExprNodeVariable", "TVLRExprNodeSystem"};
  for (const char* name : kOutside) {
    if (std::strcmp(node.ClassName(), name) == 0) return true;
  }
  for (int32_t i = 0; i < node.GetChildrenCount(); ++i) {
    if (node.GetChild(i) != nullptr && ReadsOutsideTheRow(*node.GetChild(i))) return true;
  }
  return false;
}

// Whether every leaf reads a table of the statement's own database through
// its own cursor (no view's result, sub-query or listing).
bool LeavesReadOwnTables(TVLRAO* ao, const TVLRSQLDatabaseParams& params) {
  // A missing child passes, so that a node with one child is judged by that child alone.
  if (ao == nullptr) return true;
  if (auto* table = dynamic_cast<TVLRAOTable*>(ao)) {
    TVLRTable* source = table->SourceDataset();
    // A source must be open, neither a system nor a temporary table, and match the statement in
    // both in-memory flag and database name.
    if (table->SystemTable() || source == nullptr || source->Handle() == nullptr ||
        source->Handle()->IsTemporaryTable() || source->GetInMemory() != params.InMemory ||
        !SameText(AnsiToWide(source->GetDatabaseName()), AnsiToWide(params.DatabaseName))) {
      return false;
    }
  } else if (ao->Left() == nullptr && ao->Right() == nullptr) {
    // A leaf that is not a TVLRAOTable has a source unknown to this check, so it rules the tree
    // out.
    return false;
  }
  return LeavesReadOwnTables(ao->Left(), params) && LeavesReadOwnTables(ao->Right(), params);
}

}  // namespace sql_cursor_command

int64_t TVLRSQLCursorCommand::TreesBuilt() { return sql_cursor_command::gTreesBuilt.load(); }

void TVLRSQLCursorCommand::ExecSQL(bool is_root, bool request_live, bool& read_only) {
  FRowsAffected = 0;
  FRequestLive = request_live;
  // The tree may be gone even on a repeat run, since a failure drops it; the statement then builds
  // a new one as on its first run.
  if (FReopen && FRootAO != nullptr) {
    FRootAO->SetRestartMaterialization(true);
    TakeTreeParamValues(false);
  } else {
    // The old tree goes, and the held flag with it, before the new one is built, so a failing
    // build leaves neither behind.
    FRootAO.reset();
    FTreeHeld = false;
    FRootAO = BuildAOTree(FDatabaseParams.Session, LParams);
    sql_cursor_command::gTreesBuilt.fetch_add(1, std::memory_order_relaxed);
    // Query parameters alone suffice to hold the tree. Without them it must be a root statement
    // with no live request, INTO table, write lock or sub-query role, and its tree must pass
    // PlainTreeCanBeHeld.
    FTreeHeld = HasQueryParams() ||
                (FHoldPlainTree && is_root && !request_live && FIntoTable.empty() && !FLockTablesInWriteMode &&
                 !FSubQuery && PlainTreeCanBeHeld(*FRootAO, FDatabaseParams));
    // A held statement runs this tree again, with or without parameters.
    if (FTreeHeld) FRootAO->SetParametrized();
    TakeTreeParamValues(true);
    // Applies only when the root is itself a table node. The source is then opened live although
    // the caller did not ask for it; read_only below still follows the caller's request, so the
    // result stays read-only.
    if (FLiveSourceCheck && !request_live) {
      auto* source = dynamic_cast<TVLRAOTable*>(FRootAO.get());
      if (source != nullptr && FLiveSourceCheck(*source)) source->SetRequestLive(true);
    }
  }
  try {
    FRootAO->LockTable(FLockTablesInWriteMode);
  } catch (...) {
    // The lock was not obtained, so the tree is dropped without UnlockTable; the handler further
    // down unlocks because it runs only after a successful lock.
    FRootAO.reset();
    throw;
  }
  try {
    ApplyIntoTable();
    FRootAO->Execute(true);
    if (is_root) {
      TVLRTable* result = FRootAO->ResultDataset();
      TVLRCursor* cursor = result != nullptr ? result->Handle() : nullptr;
      // A result served by the base table itself is the one a live request
      // can write.
      read_only = !request_live || cursor == nullptr || cursor->IsTemporaryTable();
      if (cursor != nullptr) cursor->SetReadOnly(read_only);
    }
  } catch (...) {
    try {
      FRootAO->UnlockTable();
    } catch (const Exception&) {
      // The statement's own failure is the one to report.
    }
    // A tree that failed half-way is not run again.
    FRootAO.reset();
    throw;
  }
  FRootAO->UnlockTable();
}


// Both tests are needed: the first looks at where the rows come from, the second at the
// expressions computed over them. Without a session the tree is not held.
bool TVLRSQLCursorCommand::PlainTreeCanBeHeld(TVLRAO& root, const TVLRSQLDatabaseParams& params) {
  if (params.Session == nullptr || !sql_cursor_command::LeavesReadOwnTables(&root, params)) return false;
  bool outside = false;
  root.EnumerateExpressions([&outside](TVLRExpression& expression, TVLRAO&) {
    if (expression.RootExprNode() != nullptr && sql_cursor_command::ReadsOutsideTheRow(*expression.RootExprNode())) {
      outside = true;
    }
  });
  return !outside;
}

// Before the first run there is no tree and nothing happens; a tree built later takes its values
// from LQueryParams.
void TVLRSQLCursorCommand::UpdateParams(const TVLRSQLParams& sql_params) {
  if (FRootAO != nullptr) SetParamNodeValues(FRootAO->AllParamNodes(), sql_params);
}

void TVLRSQLCursorCommand::TakeTreeParamValues(bool built) {
  if (LQueryParams == nullptr || FRootAO == nullptr) return;
  // A tree run before gathered its nodes at that run: its list is read in
  // place, not copied.
  if (built) {
    SetParamNodeValues(FRootAO->AllParamNodes(), *LQueryParams);
  } else {
    SetParamNodeValues(FRootAO->ParamNodes(), *LQueryParams);
  }
}

TVLRCursor* TVLRSQLCursorCommand::GetResultCursor() {
  TVLRTable* result = GetResultDataset();
  return result != nullptr ? result->Handle() : nullptr;
}

TVLRTable* TVLRSQLCursorCommand::GetResultDataset() const {
  return FRootAO != nullptr ? FRootAO->ResultDataset() : nullptr;
}

// The database name is filled in once and stays for later runs: MEMORY for an in-memory target,
// else the default database. It must be called before Execute, which produces the result.
void TVLRSQLCursorCommand::ApplyIntoTable() {
  if (FIntoTable.empty()) return;
  if (FIntoDatabase.empty()) FIntoDatabase = FIntoMemory ? AnsiString("MEMORY") : GetDefaultDatabaseName();
  FRootAO->SetResultTable(FIntoMemory, FIntoTable, FIntoDatabase);
}

void TVLRSQLCursorCommand::ApplyOrderBy(TVLRAO& root) {
  if (FOrderBySpecs.empty() && FOrderByIndex.empty()) return;
  root.SetOrderBy(FOrderBySpecs, static_cast<int32_t>(FOrderBySpecs.size()), FOrderByIndex);
}

// Builds the tree without locking or running it, and returns whether it refers to fields of an
// outer query. For in, the result is ordered by its first column.
bool TVLRSQLCursorCommand::PrepareSubQuery(bool in) {
  FRootAO.reset();
  FRootAO = BuildAOTree(FDatabaseParams.Session, LParams);
  if (FRootAO == nullptr) RaiseVLR(12424, SSqlNilPointerOccured);
  TakeTreeParamValues(true);
  FRootAO->SetupSubQuery();
  const bool correlated = FRootAO->FindExternalFieldNodes();
  ApplyIntoTable();
  if (in) {
    TVLRSortSpecifications first_column(1);
    first_column[0].ColumnNumber = 1;
    FRootAO->SetOrderBy(first_column, 1, u"");
  }
  return correlated;
}

// Returns true when the existing result could be run again in place, false when the tree was
// executed anew.
bool TVLRSQLCursorCommand::ExecuteSubQuery() {
  if (FRootAO == nullptr) RaiseVLR(12426, SSqlNilPointerOccured);
  FRootAO->LockTable(false);
  struct TUnlock {
    TVLRAO& AO;
    // A destructor that lets an exception out ends the program, so a failing unlock is swallowed
    // here.
    ~TUnlock() {
      try {
        AO.UnlockTable();
      } catch (const Exception&) {
        // The sub-query's own failure, if any, is the one to report.
      }
    }
  } unlock{*FRootAO};
  // The outer row's values must be in the tree before either way of running it, or the result
  // would belong to the previous outer row.
  FRootAO->SetExternalFieldValues();
  if (FRootAO->IsMaterialized() && FRootAO->RerunInPlace()) return true;
  // A first run has no result yet and needs no restart; a later one that could not be rerun in
  // place must build its result again.
  if (FRootAO->IsMaterialized()) FRootAO->SetRestartMaterialization(true);
  FRootAO->Execute(true);
  if (FRootAO->ResultDataset() == nullptr) RaiseVLR(12427, SSqlNilPointerOccured);
  return false;
}

void TVLRSQLCursorCommand::Assign(const TVLRSQLCommand* source) {
  TVLRSQLCommand::Assign(source);
  FRootAO.reset();
  // The cast relies on the base Assign above having raised for null or another class. The copy
  // starts without a tree and builds its own when it runs.
  const auto& cursor_source = static_cast<const TVLRSQLCursorCommand&>(*source);
  FRequestLive = cursor_source.FRequestLive;
  CopyOrderBy(cursor_source);
}

void TVLRSQLCursorCommand::CopyOrderBy(const TVLRSQLCursorCommand& source) {
  if (source.FOrderBySpecs.empty()) return;
  FOrderBySpecs = source.FOrderBySpecs;
  FOrderByIndex = source.FOrderByIndex;
}

void TVLRSQLCursorCommand::ParseOrderBy() {
  if (!IsWord(rwORDER)) return;
  if (!ReadNextToken()) RaiseEndOfCommand();
  if (!IsWord(rwBY)) RaiseTokenExpected(30188, GetReservedWordText(rwBY));
  if (!ReadNextToken()) RaiseEndOfCommand();
  // An index name takes the place of a column list: this branch returns at once, so one clause
  // fills either FOrderByIndex or FOrderBySpecs.
  if (IsWord(rwINDEX)) {
    ExpectNextToken(kNameKinds, 11244, SUnexpectedToken);
    FOrderByIndex = Token.Text;
    ReadNextToken();
    return;
  }
  for (;;) {
    ParseSortSpecification();
    if (Token.TokenType != tktComma) return;
    ExpectNextToken(kNameKeywordOrNumberKinds, 30189, SUnexpectedToken);
  }
}

// For t.name DESC NOCASE, t is first stored as the column, the dot moves it to TableName, name
// becomes the column, and both flags are set. For 2 only ColumnNumber is set, to 2.
void TVLRSQLCursorCommand::ParseSortSpecification() {
  if (!IsTokenOfKinds(Token, kNameKeywordOrNumberKinds)) RaiseAtToken(30187, SSqlFieldNameExpected);
  TVLRSortSpecification sort_item;
  if (Token.TokenType == tktInt) {
    // A number that cannot be converted, such as one too large, becomes 0 here instead of raising.
    sort_item.ColumnNumber = StrToIntDef(Token.Text, 0);
  } else {
    sort_item.ColumnName = Token.Text;
  }
  if (ReadNextToken() && Token.TokenType == tktDot) {
    ExpectNextToken(kNameOrKeywordKinds, 30186, SUnexpectedToken);
    sort_item.TableName = sort_item.ColumnName;
    sort_item.ColumnName = Token.Text;
    sort_item.ColumnNumber = -1;
    ReadNextToken();
  }
  if (IsWord(rwASC) || IsWord(rwDESC)) {
    sort_item.Descending = IsWord(rwDESC);
    if (ReadNextToken() && IsWord(rwNOCASE)) {
      sort_item.CaseInsensitive = true;
      ReadNextToken();
    }
  } else if (IsWord(rwNOCASE)) {
    // NOCASE may stand without a direction, but after one it must come second: in NOCASE DESC the
    // DESC is left unread for the caller.
    sort_item.CaseInsensitive = true;
    ReadNextToken();
  }
  FOrderBySpecs.push_back(std::move(sort_item));
}

}  // namespace vlr
