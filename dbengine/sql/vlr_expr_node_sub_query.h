// TVLRExprNodeSubQuery: a query inside an expression. Its kind is its
// operator: doSubQuery (the first column of the first row, null without
// rows), doSubQueryIN ([NOT] IN), doSubQueryEXISTS ([NOT] EXISTS),
// doSubQueryANY (ANY and SOME) and doSubQueryALL with a comparison. IN, ANY
// and ALL own their tested operand as their only child.
//
// On first use the node builds the query's tree and learns whether it
// refers to the outer query. A query that does not runs once per run of the
// statement holding it (UpdateParams: a held statement's next run, with that
// run's parameter values); a correlated one runs again for each evaluation
// with the outer values copied in, unless (the reuse switch on) its outer values
// equal the last run's in type, null state and bytes, the statement holding
// it only reads rows, and nothing in the query changes between calls
// (RANDOM, the current date and time, CUMSUM, CUMPROD, nested sub-queries).
//
// IN finds the probe by a key search on the result ordered by its first
// column, and a hit counts only when the found value equals the probe as an
// IN list compares (case-sensitive; a NULL probe is in nothing). ANY and ALL
// compare each row three-valued with the node's case rule.
//
// Not thread-safe: a node belongs to its expression's one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/expressions/vlr_expr_node.h"
#include "dbengine/expressions/vlr_expression_parser_hooks.h"

namespace vlr {

class TVLRLexer;
class TVLRSQLParams;
class TVLRSQLUnion;

class TVLRExprNodeSubQuery final : public TVLRExprNode {
 public:
  static constexpr TVLRExprNodeKind kKind = TVLRExprNodeKind::SubQuery;
  // 10850 for IN, ANY and ALL without source_node.
  TVLRExprNodeSubQuery(TVLRExpression* parent_expr, TVLRDataOperator op, std::unique_ptr<TVLRSQLUnion> query,
                       bool negated, TVLRExprNodePtr source_node, TVLRDataOperator comparison_op,
                       bool case_insensitive, bool partial_key);
  ~TVLRExprNodeSubQuery() override;

  const char* ClassName() const override { return "TVLRExprNodeSubQuery"; }
  TVLRExprNodeKind Kind() const override { return kKind; }
  TVLRVariant* GetDataValue() override;
  bool GetBooleanValue() override;
  // A correlated query belongs to an operator that has every outer column
  // it reads (below a join, neither input may have them all).
  bool CanBeAssigned(IVLRAO* ao) override;
  void AssignAO(IVLRAO* ao) override;
  // An outer column of a correlated query that ao, the outermost query's
  // operator, does not have: 12432; then the tested operand's columns.
  void CheckInvalidFieldNames(IVLRAO* ao) override;
  // The outer columns the bound operator reads through cursor (named by
  // its table or its alias) read the cursor's record buffers from now on.
  void AssignCursor(TVLRCursor* cursor) override;
  void AssignCursorBuffer(void* buffer) override;
  TVLRAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;
  TVLRExprNodePtr MakeEmptyCopy(TVLRExpression* parent_expr) const override;
  void Assign(const TVLRExprNode* source) override;
  void UpdateExpressionParams() override;
  // The parameter nodes of the node's operand, and the node itself when its
  // query is parsed with query parameters: it stands for theirs.
  void ExtractAllParameterNodes(std::vector<TVLRExprNode*>& node_list) override;
  // The query's parameter nodes take the values; its result is forgotten,
  // so that the query runs again at the node's next use.
  void UpdateParams(const TVLRSQLParams& params);
  // The node's value (boolean_only false) or only its Boolean result.
  void Evaluate(bool boolean_only);

  // Prepares when needed.
  bool GetCorrelated();
  TVLRSQLUnion* Query() const { return FQuery.get(); }

  // Whether correlated sub-queries may reuse their last result; on by
  // default (tests switch it off to compare).
  static void SetReuseCorrelatedResults(bool value);
  static bool ReuseCorrelatedResults();
  // How many evaluations of correlated queries in this process kept the
  // last result instead of running the query again.
  static int64_t ReusedCorrelatedResultCount();
  // How many runs of correlated queries in this process ran the tree of
  // the last run again in place, without restoring it.
  static int64_t CorrelatedRunsInPlaceCount();

 protected:
  // Prepares when needed: whether a query refers to the outer one is known
  // once its tree is built.
  bool IsCorrelatedSubQuery() const override;

 private:
  TVLRExprNode* SourceNode() const { return FChildren.empty() ? nullptr : FChildren.front().get(); }
  void PrepareNode();
  // Prepared, and an uncorrelated query's result at hand.
  void PrepareResult();
  // Runs an uncorrelated query; scalar and EXISTS keep their answer.
  void RunUncorrelated();
  // The case rule of the statement that holds this node (fallback without
  // one): a copy of the query takes its context from a session, whose rule
  // need not be that statement's.
  bool HolderCaseInsensitive(bool fallback) const;
  // Whether the statement that holds this node is a query of its own, not
  // a sub-query: an outer column it lacks is in no query further out.
  bool HolderIsOutermost() const;
  // Runs a correlated query for the current outer row (or keeps the last
  // result): 12423 without a tree, 12426 without an operator bound.
  void RunCorrelated();
  bool MayReuse();
  bool OuterValuesUnchanged();
  void KeepOuterValues();
  bool ValueReadsTrue() const;
  bool EvaluateIn();
  // ANY (all false) or ALL (all true); null_met tells whether a null row or
  // probe took part.
  bool EvaluateQuantified(bool all, bool& null_met);

  bool FResult = false;
  std::unique_ptr<TVLRSQLUnion> FQuery;
  bool FNot = false;
  bool FPrepared = false;
  // An uncorrelated query's result is of an earlier run of the statement.
  bool FRunAgain = false;
  TVLRAdvancedFieldType FDataType = aftUnknown;
  TVLRBaseFieldType FBaseType = bftUnknown;
  int32_t FDataSize = 0;
  bool FCorrelated = false;
  IVLRAO* LAO = nullptr;
  int32_t FResultFieldNo = -1;
  int32_t FResultDatasetFieldNo = -1;
  TVLRDataOperator FComparisonOperator = doUNDEFINED;
  // The reuse of a correlated result: allowed for this query, and the outer
  // values of the last run.
  bool FReuseAllowed = false;
  bool FHasRun = false;
  std::vector<std::unique_ptr<TVLRVariant>> FLastOuterValues;
};

// The expression parser's sub-query hook: the query at the lexer's SELECT
// (or "(" before it, closed by ")": 20510 otherwise) parsed in the context
// of the statement holding expression, case-insensitive for ANY and ALL.
TVLRExprNodePtr ParseSubQueryNode(TVLRExpression& expression, TVLRLexer& lexer, TVLRSubQueryForm form);

// Whether node or a node below it may read tables the statement does not
// name: a sub-query or a stored routine.
bool ReadsOtherTables(TVLRExprNode& node);

}  // namespace vlr
