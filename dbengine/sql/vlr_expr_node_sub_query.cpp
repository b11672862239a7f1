/*
 * Turns a parsed query held inside an expression into a value or a Boolean for the row at hand.
 * The kind, data type and correlation are settled once, in PrepareNode, which also runs a query
 * that has no outer columns. After that GetDataValue and GetBooleanValue bring the rows up to date
 * and Evaluate reads the answer off the query's operator tree. A correlated query needs an
 * operator bound through AssignAO before its value is asked for, and its outer column nodes are
 * kept by the tree's root. The reuse switch and both counters are shared by the whole process,
 * while the flags about runs and kept outer values belong to one node.
 */
#include "dbengine/sql/vlr_expr_node_sub_query.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "dbengine/components/vlr_table.h"
#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/sql/vlr_ao.h"
#include "dbengine/sql/vlr_sql_messages.h"
#include "dbengine/sql/vlr_sql_union.h"
#include "dbengine/expressions/vlr_expr_node_stored_function.h"
#include "dbengine/sql/vlr_stored_function.h"
#include "dbengine/expressions/vlr_lexer.h"
#include "platform/rtl/exception.h"

namespace vlr {

namespace vlr_expr_node_sub_query {

// A static local is made at the first call, so the switch works whatever order the program's other
// statics start in. It is atomic because nodes on different threads read the same one.
std::atomic<bool>& ReuseSwitch() {
  static std::atomic<bool> reuse{true};
  return reuse;
}

std::atomic<int64_t>& ReuseCount() {
  static std::atomic<int64_t> count{0};
  return count;
}

std::atomic<int64_t>& InPlaceCount() {
  static std::atomic<int64_t> count{0};
  return count;
}

// A node whose value may change between two calls with the same inputs.
bool ChangesBetweenCalls(TVLRExprNode& node) {
  // These operators give a new value, or add to a running one, without any input changing, so
  // equal outer values would not prove an equal result.
  switch (node.Operator()) {
    case doRANDOM: case doSYSDATE: case doCURRENT_DATE: case doCURRENT_TIME: case doCUMSUM: case doCUMPROD:
      return true;
    default:
      break;
  }
  // A nested sub-query's own inputs are not looked into; a stored routine
  // may read or change what the row does not hold (session variables, tables).
  if (NodeAs<TVLRExprNodeSubQuery>(&node) != nullptr) return true;
  // Whatever the routine is declared to do, one call anywhere in the tree is enough to rule reuse
  // out.
  if (NodeAs<TVLRExprNodeStoredFunction>(&node) != nullptr) return true;
  for (int32_t i = 0; i < node.GetChildrenCount(); ++i) {
    if (ChangesBetweenCalls(*node.GetChild(i))) return true;
  }
  return false;
}

}  // namespace vlr_expr_node_sub_query

void TVLRExprNodeSubQuery::SetReuseCorrelatedResults(bool value) { vlr_expr_node_sub_query::ReuseSwitch() = value; }

bool TVLRExprNodeSubQuery::ReuseCorrelatedResults() { return vlr_expr_node_sub_query::ReuseSwitch(); }

int64_t TVLRExprNodeSubQuery::ReusedCorrelatedResultCount() { return vlr_expr_node_sub_query::ReuseCount(); }

int64_t TVLRExprNodeSubQuery::CorrelatedRunsInPlaceCount() { return vlr_expr_node_sub_query::InPlaceCount(); }

TVLRExprNodeSubQuery::TVLRExprNodeSubQuery(TVLRExpression* parent_expr, TVLRDataOperator op,
                                           std::unique_ptr<TVLRSQLUnion> query, bool negated,
                                           TVLRExprNodePtr source_node, TVLRDataOperator comparison_op,
                                           bool case_insensitive, bool partial_key)
    : TVLRExprNode(parent_expr, op, case_insensitive, partial_key),
      FQuery(std::move(query)),
      FNot(negated),
      FComparisonOperator(comparison_op) {
  // The scalar and EXISTS kinds have nothing to test, so they alone may come without an operand.
  // EvaluateIn and EvaluateQuantified dereference SourceNode without a check and rely on this one.
  if (op != doSubQuery && op != doSubQueryEXISTS && source_node == nullptr) {
    RaiseVLR(10850, SSqlSubQueryNoArgument);
  }
  AddChild(std::move(source_node));
}

TVLRExprNodeSubQuery::~TVLRExprNodeSubQuery() = default;

// Reads the scalar as a condition: NULL counts as false, and so does a value whose conversion to
// Boolean raises, so the exception does not leave the condition.
bool TVLRExprNodeSubQuery::ValueReadsTrue() const {
  if (FValue.IsNull()) return false;
  try {
    return FValue.GetAsBoolean();
  } catch (const Exception&) {
    return false;
  }
}

// Does its work once, until Assign clears FPrepared. For an uncorrelated query it also runs the
// query, so a call that only asks for the type or the correlation can cost a full execution. A
// correlated query is only built and bound here, as it has no outer row to run for yet.
void TVLRExprNodeSubQuery::PrepareNode() {
  if (FPrepared) return;
  if (FQuery == nullptr) RaiseVLR(12424, SSqlNilPointerOccured);
  FCorrelated = FQuery->PrepareSubQuery(FOperator == doSubQueryIN);
  TVLRAO* root = FQuery->RootAO();
  // EXISTS asks for one row, never for the rest.
  if (FOperator == doSubQueryEXISTS) root->SetFirstRowDecides(true);
  // Only the scalar kind takes its type and size from the query's first result column. The others
  // answer true or false whatever the query selects.
  if (FOperator == doSubQuery) {
    if (root == nullptr) RaiseVLR(12422, SSqlNilPointerOccured);
    FResultFieldNo = root->GetFirstResultFieldNo();
    FDataType = root->GetFieldType(FResultFieldNo);
    FDataSize = root->GetFieldSize(FResultFieldNo);
  } else {
    FDataType = aftBoolean;
    FDataSize = 0;
  }
  FBaseType = AdvancedFieldTypeToBaseFieldType(FDataType);
  // Gives FValue its type before any row is read, so a scalar that finds no rows is still a NULL
  // of the column's type.
  FValue.Clear(FBaseType);
  FResultDatasetFieldNo = -1;
  FHasRun = false;
  FLastOuterValues.clear();
  FPrepared = true;
  if (FCorrelated) {
    // Decided before the tree first runs: a materialized tree keeps its
    // expressions aside.
    FReuseAllowed = MayReuse();
    if (LAO != nullptr) root->AssignExternalFieldNodes(LAO, HolderIsOutermost());
    return;
  }
  RunUncorrelated();
}

void TVLRExprNodeSubQuery::PrepareResult() {
  PrepareNode();
  if (FRunAgain) RunUncorrelated();
}

// Executes the query and, for the scalar and EXISTS kinds, stores the answer in both forms, since
// nothing in the outer row can alter it. IN, ANY and ALL get only their rows here: their operand
// may differ from row to row, so they are evaluated at each use.
void TVLRExprNodeSubQuery::RunUncorrelated() {
  FRunAgain = false;
  FQuery->ExecuteSubQuery();
  if (FOperator == doSubQuery || FOperator == doSubQueryEXISTS) {
    Evaluate(false);
    // Evaluate(false) fills only FValue for these two kinds. GetBooleanValue later returns FResult
    // without evaluating again, so it has to be derived now.
    FResult = ValueReadsTrue();
  }
}

bool TVLRExprNodeSubQuery::HolderCaseInsensitive(bool fallback) const {
  const TVLRSQLCommand* holder = LParentExpr != nullptr ? LParentExpr->SQLCommand() : nullptr;
  return holder != nullptr ? holder->DatabaseParams().CaseInsensitive : fallback;
}

bool TVLRExprNodeSubQuery::HolderIsOutermost() const {
  const auto* holder =
      LParentExpr != nullptr ? dynamic_cast<const TVLRSQLCursorCommand*>(LParentExpr->SQLCommand()) : nullptr;
  return holder != nullptr && !holder->SubQuery();
}

// Answers for the query as a whole, once per preparation: one changing node in any expression of
// the tree, or in the tested operand, turns reuse off. Without a cursor command as holder the
// answer is no.
bool TVLRExprNodeSubQuery::MayReuse() {
  // UPDATE and DELETE change rows between two evaluations.
  auto* holder = LParentExpr != nullptr ? dynamic_cast<TVLRSQLCursorCommand*>(LParentExpr->SQLCommand()) : nullptr;
  if (holder == nullptr || holder->LockTablesInWriteMode()) return false;
  bool stable = true;
  FQuery->RootAO()->EnumerateExpressions([&](TVLRExpression& expression, TVLRAO&) {
    if (expression.RootExprNode() != nullptr && vlr_expr_node_sub_query::ChangesBetweenCalls(*expression.RootExprNode())) {
      stable = false;
    }
  });
  if (TVLRExprNode* source = SourceNode(); source != nullptr && vlr_expr_node_sub_query::ChangesBetweenCalls(*source)) {
    stable = false;
  }
  return stable;
}

// Compares the outer columns with the copies of the last run, by bytes and not by the case rule:
// 'abc' after 'ABC' counts as changed and costs a run, never a wrong reuse. Two NULLs of one type
// match without their bytes being looked at. A column that gives no value at all forces a run.
bool TVLRExprNodeSubQuery::OuterValuesUnchanged() {
  const TVLRExternalFieldNodes& nodes = FQuery->RootAO()->ExternalFieldNodes();
  if (!FHasRun || nodes.FieldNodes.size() != FLastOuterValues.size()) return false;
  for (size_t i = 0; i < nodes.FieldNodes.size(); ++i) {
    const TVLRVariant* value = nodes.FieldNodes[i]->GetDataValue();
    const TVLRVariant& last = *FLastOuterValues[i];
    if (value == nullptr) return false;
    if (value->DataType() != last.DataType() || value->IsNull() != last.IsNull()) return false;
    if (value->IsNull()) continue;
    if (value->DataSize() != last.DataSize() || std::memcmp(value->PData(), last.PData(), value->DataSize()) != 0) {
      return false;
    }
  }
  return true;
}

// Copies the outer values instead of pointing at them, as the nodes will show the next row's
// values by the time of the comparison. FHasRun is set last, when the whole set is complete.
void TVLRExprNodeSubQuery::KeepOuterValues() {
  const TVLRExternalFieldNodes& nodes = FQuery->RootAO()->ExternalFieldNodes();
  // The values kept last take the next ones: one of the same size goes
  // into the buffer it had, without a new block per outer row.
  FLastOuterValues.resize(nodes.FieldNodes.size());
  for (size_t i = 0; i < nodes.FieldNodes.size(); ++i) {
    std::unique_ptr<TVLRVariant>& kept = FLastOuterValues[i];
    if (kept == nullptr) kept = std::make_unique<TVLRVariant>();
    if (const TVLRVariant* value = nodes.FieldNodes[i]->GetDataValue(); value != nullptr) {
      kept->Assign(value, true);
    } else {
      kept->Clear(bftUnknown);
    }
  }
  FHasRun = true;
}

// Leaves the rows for the current outer row in the tree; the caller then has to call Evaluate.
// Reuse keeps only those rows, not the answer: for x IN (a query on outer k), two outer rows with
// the same k and different x share one run, but each x is looked up anew.
void TVLRExprNodeSubQuery::RunCorrelated() {
  if (FQuery->RootAO() == nullptr) RaiseVLR(12423, SSqlNilPointerOccured);
  if (LAO == nullptr) RaiseVLR(12426, SSqlNilPointerOccured);
  const bool reuse = FReuseAllowed && ReuseCorrelatedResults();
  if (reuse && OuterValuesUnchanged()) {
    ++vlr_expr_node_sub_query::ReuseCount();
    return;
  }
  // Cleared before the run, so if ExecuteSubQuery raises, the half-made result cannot be taken for
  // that of the kept outer values.
  FHasRun = false;
  if (FQuery->ExecuteSubQuery()) ++vlr_expr_node_sub_query::InPlaceCount();
  if (reuse) KeepOuterValues();
}

bool TVLRExprNodeSubQuery::EvaluateIn() {
  TVLRAO& root = *FQuery->RootAO();
  TVLRTable* rows = root.ResultDataset();
  root.First();
  if (rows == nullptr || root.GetEof()) return false;
  const TVLRVariant& probe = ValueOf(*SourceNode());
  if (probe.IsNull()) return false;
  // Looked up at first use and kept; -1 stands for not yet known, which PrepareNode and Assign
  // restore.
  if (FResultDatasetFieldNo < 0) FResultDatasetFieldNo = root.GetFirstResultDatasetFieldNo();
  // The number counts the table's fields, as the operator's link does: a
  // live result (the base table itself) shows fewer.
  TVLRVariant found;
  // The key holds the probe in the column's type; what it finds must equal
  // the probe itself.
  try {
    if (!rows->FindKey({probe.GetAsVariant()})) return false;
    rows->GetFieldValue(found, FResultDatasetFieldNo, true, true);
    return probe.Compare(found, false, false, false) == cmprEqual;
  } catch (const Exception&) {
    // The probe has no key form in the column's type: compare row by row.
  }
  for (rows->First(); !rows->Eof(); rows->Next()) {
    rows->GetFieldValue(found, FResultDatasetFieldNo, true, true);
    if (probe.Compare(found, false, false, false) == cmprEqual) return true;
  }
  return false;
}

// Walks the rows until one decides: the first that fails for ALL, the first that holds for ANY. 5
// > ANY (7, 3) is false at 7, goes on, and stops as true at 3. Without rows ALL is true and ANY
// false, and the probe is never compared, so a NULL probe then sets no null_met.
bool TVLRExprNodeSubQuery::EvaluateQuantified(bool all, bool& null_met) {
  TVLRAO& root = *FQuery->RootAO();
  TVLRTable* rows = root.ResultDataset();
  null_met = false;
  bool result = all;
  if (rows == nullptr) return result;
  if (FResultDatasetFieldNo < 0) FResultDatasetFieldNo = root.GetFirstResultDatasetFieldNo();
  const TVLRVariant& probe = ValueOf(*SourceNode());
  TVLRVariant row_value;
  for (rows->First(); !rows->Eof(); rows->Next()) {
    rows->GetFieldValue(row_value, FResultDatasetFieldNo, true, true);
    const TVLRCompareResult outcome = probe.Compare(row_value, true, FCaseInsensitive, FPartialKey);
    if (outcome == cmprLeftNull || outcome == cmprRightNull || outcome == cmprBothNull) {
      null_met = true;
      // A null comparison leaves result as it was and the walk goes on, because a later row may
      // still decide.
      continue;
    }
    bool holds = false;
    switch (FComparisonOperator) {
      case doEQ: holds = outcome == cmprEqual; break;
      case doNE: holds = outcome != cmprEqual; break;
      case doGT: holds = outcome == cmprGreater; break;
      case doLT: holds = outcome == cmprLower; break;
      case doGE: holds = outcome == cmprEqual || outcome == cmprGreater; break;
      case doLE: holds = outcome == cmprEqual || outcome == cmprLower; break;
      default: break;
    }
    result = holds;
    if (all ? !holds : holds) break;
  }
  return result;
}

// Reads the answer from rows already in the tree and does not run the query. Which member receives
// it depends on the kind: the scalar fills only FValue, EXISTS fills FResult or FValue by
// boolean_only, and IN, ANY and ALL set FResult and, on request, FValue too.
void TVLRExprNodeSubQuery::Evaluate(bool boolean_only) {
  TVLRAO& root = *FQuery->RootAO();
  switch (FOperator) {
    case doSubQuery:
      root.First();
      if (root.GetEof()) {
        FValue.Clear(FBaseType);
      } else {
        root.GetFieldValue(FValue, FResultFieldNo, true, true);
      }
      return;
    case doSubQueryIN:
      // Comparing with FNot applies the negation: a found probe gives true != true, so NOT IN is
      // false.
      FResult = EvaluateIn() != FNot;
      break;
    case doSubQueryEXISTS: {
      const bool result = root.HasRows() != FNot;
      if (boolean_only) {
        FResult = result;
      } else {
        FValue.Clear(bftLogical);
        FValue.SetAsBoolean(result);
      }
      return;
    }
    case doSubQueryANY:
    case doSubQueryALL: {
      bool null_met = false;
      const bool all = FOperator == doSubQueryALL;
      FResult = EvaluateQuantified(all, null_met) != FNot;
      // A null matters only when no row decided. 5 > ALL (3, NULL) ends true with null_met set, so
      // the value is NULL; 5 > ALL (NULL, 7) is false because of the 7, and stays false.
      if (!boolean_only && null_met && FResult == all) {
        FValue.Clear(bftLogical);
        return;
      }
      break;
    }
    default:
      return;
  }
  if (!boolean_only) {
    FValue.Clear(bftLogical);
    FValue.SetAsBoolean(FResult);
  }
}

// Returns a pointer to the node's own FValue, which a later evaluation overwrites. An uncorrelated
// scalar is returned as the run left it.
TVLRVariant* TVLRExprNodeSubQuery::GetDataValue() {
  PrepareResult();
  if (FCorrelated) {
    RunCorrelated();
    Evaluate(false);
  } else if (FOperator != doSubQuery) {
    Evaluate(false);
  }
  return &FValue;
}

// For an uncorrelated scalar or EXISTS the result kept by RunUncorrelated is returned as it is. A
// correlated scalar has to be read as a value first, since Evaluate sets no Boolean for that kind.
bool TVLRExprNodeSubQuery::GetBooleanValue() {
  PrepareResult();
  if (FCorrelated) {
    RunCorrelated();
    if (FOperator == doSubQuery) {
      Evaluate(false);
      FResult = ValueReadsTrue();
    } else {
      Evaluate(true);
    }
  } else if (FOperator == doSubQueryIN || FOperator == doSubQueryANY || FOperator == doSubQueryALL) {
    Evaluate(true);
  }
  return FResult;
}

bool TVLRExprNodeSubQuery::GetCorrelated() {
  PrepareNode();
  return FCorrelated;
}

bool TVLRExprNodeSubQuery::IsCorrelatedSubQuery() const {
  return const_cast<TVLRExprNodeSubQuery*>(this)->GetCorrelated();
}

// Asking this may build the query's tree, and run it when uncorrelated, because the outer columns
// are known only afterwards. A query without outer columns goes wherever its operand can go.
bool TVLRExprNodeSubQuery::CanBeAssigned(IVLRAO* ao) {
  if (!TVLRExprNode::CanBeAssigned(ao)) return false;
  if (!GetCorrelated()) return true;
  for (const TVLRExprNodePtr& node : FQuery->RootAO()->ExternalFieldNodes().FieldNodes) {
    if (!node->CanBeAssigned(ao)) return false;
  }
  return true;
}

// LAO is set before PrepareNode, which binds the outer columns to it when it builds the tree in
// this call. The binding after it is for a tree built earlier, for example by CanBeAssigned, with
// no operator or another one.
void TVLRExprNodeSubQuery::AssignAO(IVLRAO* ao) {
  LAO = ao;
  if (TVLRExprNode* source = SourceNode()) source->AssignAO(ao);
  PrepareNode();
  if (FCorrelated && ao != nullptr) FQuery->RootAO()->AssignExternalFieldNodes(ao, HolderIsOutermost());
}

// Only the outermost statement may reject an outer column; inside a nested query the column may
// still belong to a query further out.
void TVLRExprNodeSubQuery::CheckInvalidFieldNames(IVLRAO* ao) {
  if (ao != nullptr && GetCorrelated() && HolderIsOutermost()) FQuery->RootAO()->CheckExternalFieldNodes(ao);
  TVLRExprNode::CheckInvalidFieldNames(ao);
}

void TVLRExprNodeSubQuery::AssignCursor(TVLRCursor* cursor) {
  PrepareNode();
  if (FCorrelated) {
    TVLRAO& root = *FQuery->RootAO();
    root.SetExternalFieldNodesCursor(cursor);
    // Columns are tied to the cursor directly only if the bound operator reads from that very
    // cursor; of those, the ones the operator does not have are passed over.
    if (LAO != nullptr && cursor != nullptr && LAO->SourceCursor() == cursor) {
      for (const TVLRExprNodePtr& node : root.ExternalFieldNodes().FieldNodes) {
        if (!node->CanBeAssigned(LAO)) continue;
        try {
          node->AssignCursor(cursor);
        } catch (const Exception&) {
          // The column stays with the operator.
        }
      }
    }
  }
  if (TVLRExprNode* source = SourceNode()) {
    try {
      source->AssignCursor(cursor);
    } catch (const Exception&) {
      // The operand reads from an operator instead.
    }
  }
}

void TVLRExprNodeSubQuery::AssignCursorBuffer(void* buffer) {
  PrepareNode();
  if (FCorrelated) FQuery->RootAO()->SetExternalFieldNodesCursorBuffer(buffer);
  if (TVLRExprNode* source = SourceNode()) source->AssignCursorBuffer(buffer);
}

TVLRAdvancedFieldType TVLRExprNodeSubQuery::GetDataType() {
  PrepareNode();
  return FDataType;
}

int32_t TVLRExprNodeSubQuery::GetDataSize() {
  PrepareNode();
  return FDataSize;
}

// The scalar kind is used because the constructor accepts it without an operand; IN, ANY or ALL
// would raise 10850 here.
TVLRExprNodePtr TVLRExprNodeSubQuery::MakeEmptyCopy(TVLRExpression* parent_expr) const {
  // The copy takes its kind, query and operand in Assign.
  return std::make_unique<TVLRExprNodeSubQuery>(parent_expr, doSubQuery, nullptr, false, nullptr, doUNDEFINED, true,
                                                false);
}

// The source must be a sub-query node, as the cast is unchecked. Everything learned from the old
// query is dropped, so the next use prepares the copied query from the start. The copy shares no
// tree or rows with the source.
void TVLRExprNodeSubQuery::Assign(const TVLRExprNode* source) {
  TVLRExprNode::Assign(source);
  const auto& sub_query = static_cast<const TVLRExprNodeSubQuery&>(*source);
  FPrepared = false;
  FRunAgain = false;
  FDataType = aftUnknown;
  FCorrelated = false;
  FResultDatasetFieldNo = -1;
  FHasRun = false;
  FLastOuterValues.clear();
  FQuery.reset();
  if (sub_query.FQuery != nullptr) {
    const TVLRSQLUnion& query = *sub_query.FQuery;
    std::unique_ptr<TVLRSQLCommand> copy = query.MakeCopy(query.DatabaseParams().Session, query.Params());
    // MakeCopy hands over a general command. The release moves its ownership to FQuery under the
    // union type, which holds because a union was copied.
    FQuery.reset(static_cast<TVLRSQLUnion*>(copy.release()));
    // A copy is made as a statement of its own; it stays a sub-query, or a
    // correlated one would not build.
    FQuery->MarkAsSubQuery();
    // The sub-query compares text as the statement holding it does.
    const bool case_insensitive = HolderCaseInsensitive(query.DatabaseParams().CaseInsensitive);
    if (FQuery->DatabaseParams().CaseInsensitive != case_insensitive) {
      TVLRSQLDatabaseParams params = FQuery->DatabaseParams();
      params.CaseInsensitive = case_insensitive;
      FQuery->SetDatabaseParams(params);
      FQuery->UpdateExpressionParams();
    }
  }
  FNot = sub_query.FNot;
  FComparisonOperator = sub_query.FComparisonOperator;
}

// The query's own parameters, session and case rule are set before its expressions are updated, so
// that a sub-query nested in it finds the new rule when it asks its holder.
void TVLRExprNodeSubQuery::UpdateExpressionParams() {
  if (FQuery != nullptr && LParentExpr != nullptr) {
    FQuery->SetParams(LParentExpr->Params());
    TVLRSQLDatabaseParams params = FQuery->DatabaseParams();
    params.Session = LParentExpr->Session();
    params.CaseInsensitive = HolderCaseInsensitive(params.CaseInsensitive);
    FQuery->SetDatabaseParams(params);
    FQuery->UpdateExpressionParams();
  }
  TVLRExprNode::UpdateExpressionParams();
}

void TVLRExprNodeSubQuery::ExtractAllParameterNodes(std::vector<TVLRExprNode*>& node_list) {
  TVLRExprNode::ExtractAllParameterNodes(node_list);
  if (FQuery != nullptr && FQuery->HasQueryParams()) node_list.push_back(this);
}

void TVLRExprNodeSubQuery::UpdateParams(const TVLRSQLParams& params) {
  if (FQuery != nullptr) FQuery->UpdateParams(params);
  // Parameters are not among the kept outer values, so without this a correlated query could reuse
  // rows made with the old parameters for an equal outer row.
  FHasRun = false;
  FLastOuterValues.clear();
  // The run is put off until PrepareResult. A node not yet prepared needs no mark, as PrepareNode
  // will run its query with the new values.
  if (FPrepared && !FCorrelated) FRunAgain = true;
}

// Starts from the holder's database parameters, if there is a holder, and lets the expression's
// own session, names and case rule override them. On return the lexer stands behind the query, and
// behind its ")" if it began with "(".
TVLRExprNodePtr ParseSubQueryNode(TVLRExpression& expression, TVLRLexer& lexer, TVLRSubQueryForm form) {
  TVLRSQLDatabaseParams params;
  if (TVLRSQLCommand* holder = expression.SQLCommand(); holder != nullptr) params = holder->DatabaseParams();
  params.Session = expression.Session();
  params.ParamsSet = true;
  params.InMemory = expression.InMemory();
  params.DatabaseName = expression.DatabaseName();
  params.SessionName = expression.SessionName();
  params.CaseInsensitive = expression.CaseInsensitive();
  TToken token;
  lexer.GetCurrentToken(token);
  const bool parenthesised = token.TokenType == tktLeftParenthesis;
  if (parenthesised) lexer.GetNextToken(token);
  auto query = std::make_unique<TVLRSQLUnion>(&lexer, params, AsStoredFunction(expression.StoredFunction()), true);
  query->SetParams(expression.Params());
  if (parenthesised) {
    if (!lexer.GetCurrentToken(token) || token.TokenType != tktRightParenthesis) {
      // At the end of the text there is no token to quote, so the message gets an empty one with
      // the position.
      const WideString found = token.TokenType == tktNone ? WideString() : token.Text;
      RaiseVLR(kSqlSubQueryNotClosedCode, STokenExpected, {u")", found, token.LineNum, token.ColumnNum});
    }
    lexer.GetNextToken(token);
  }
  return std::make_unique<TVLRExprNodeSubQuery>(&expression, form.Kind, std::move(query), form.Not,
                                                std::move(form.Left), form.ComparisonOp, true, false);
}

// Looks for the same two node kinds as ChangesBetweenCalls but ignores operators: an expression
// with only RANDOM in it gives false here and true there.
bool ReadsOtherTables(TVLRExprNode& node) {
  if (NodeAs<TVLRExprNodeSubQuery>(&node) != nullptr) return true;
  if (NodeAs<TVLRExprNodeStoredFunction>(&node) != nullptr) return true;
  for (int32_t i = 0; i < node.GetChildrenCount(); ++i) {
    if (ReadsOtherTables(*node.GetChild(i))) return true;
  }
  return false;
}

}  // namespace vlr
