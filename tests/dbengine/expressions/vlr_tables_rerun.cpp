// The table layer's tests of searches, Locate and foreign keys run in this
// program too (CMakeLists.txt compiles them in), on the real expression:
// every test expression of theirs builds its condition in a TVLRExpression
// as well, which lends its comparisons to the index scans and must answer
// as the stand-in does on every row evaluated, and the foreign-key
// conditions are the real builders'.
#include "dbengine/expressions/vlr_expr_node_boolean.h"
#include "dbengine/expressions/vlr_expr_node_comparison.h"
#include "dbengine/expressions/vlr_expr_node_const.h"
#include "dbengine/expressions/vlr_expr_node_field.h"
#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/tables/vlr_cursor.h"
#include "tests/dbengine/tables/support/vlr_test_expression.h"

namespace vlr::expressions_test {
namespace {

using test_support::TTestCondition;
using test_support::TTestOperator;

TVLRDataOperator OperatorOf(TTestOperator op) {
  switch (op) {
    case TTestOperator::Equal: return doEQ;
    case TTestOperator::NotEqual: return doNE;
    case TTestOperator::Lower: return doLT;
    case TTestOperator::LowerEqual: return doLE;
    case TTestOperator::Greater: return doGT;
    case TTestOperator::GreaterEqual: return doGE;
  }
  return doUNDEFINED;
}

// The conditions as a filter's parsed tree would have them: three-valued
// comparisons with case, a NULL allowed by OR ... IS NULL.
std::unique_ptr<IVLRExpression> RealExpressionOf(TVLRCursor* cursor, const std::vector<TTestCondition>& conditions) {
  auto expression = std::make_unique<TVLRExpression>(cursor != nullptr ? cursor->Session() : nullptr, nullptr);
  TVLRExpression* parent = expression.get();
  for (const TTestCondition& condition : conditions) {
    auto constant = std::make_unique<TVLRExprNodeConst>(parent);
    constant->SetDataValue(*condition.Value);
    TVLRExprNodePtr part = std::make_unique<TVLRExprNodeComparison>(
        parent, OperatorOf(condition.Op), std::make_unique<TVLRExprNodeField>(parent, cursor, condition.FieldName, u""),
        std::move(constant), true, false, false);
    if (condition.OrNull) {
      part = std::make_unique<TVLRExprNodeBoolean>(
          parent, doOR, std::move(part),
          std::make_unique<TVLRExprNodeBoolean>(
              parent, doISNULL, std::make_unique<TVLRExprNodeField>(parent, cursor, condition.FieldName, u""), false,
              false),
          false, false);
    }
    expression->AddNode(std::move(part));
  }
  return expression;
}

// Installed before any test runs, for the whole program.
[[maybe_unused]] const bool kMirrorInstalled = (test_support::SetTestExpressionMirror(RealExpressionOf), true);

}  // namespace
}  // namespace vlr::expressions_test
