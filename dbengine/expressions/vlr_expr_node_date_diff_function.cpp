/*
 * Evaluates DATEDIFF on private copies of its two operands and keeps the result in FValue. The
 * start and end pointers refer to nodes owned by the child list; they are set at construction and
 * set again by Assign after a copy.
 */
#include "dbengine/expressions/vlr_expr_node_date_diff_function.h"

#include <utility>

#include "dbengine/expressions/vlr_expr_value_helpers.h"
#include "dbengine/expressions/vlr_expressions_messages.h"
#include "dbengine/foundation/vlr_exception.h"

namespace vlr {

TVLRExprNodeDateDiffFunction::TVLRExprNodeDateDiffFunction(TVLRExpression* parent_expr, TVLRDatePart date_part,
                                                           TVLRExprNodePtr start_date, TVLRExprNodePtr end_date)
    : TVLRExprNode(parent_expr, true, false),
      FDatePart(date_part),
      FStartDate(start_date.get()),
      FEndDate(end_date.get()) {
  // The members already hold the raw addresses, so ownership can pass to the child list here.
  // Start before end fixes the child order.
  AddChild(std::move(start_date));
  AddChild(std::move(end_date));
}

TVLRVariant* TVLRExprNodeDateDiffFunction::GetDataValue() {
  // Each operand has its own error code, so the number tells which one is absent. An empty copy
  // that has not been through Assign ends here.
  if (FStartDate == nullptr) RaiseVLR(12449, SExprNilPointerOccured);
  if (FEndDate == nullptr) RaiseVLR(12450, SExprNilPointerOccured);
  // The difference casts its operands in place: the children's values stay
  // as they are.
  TVLRVariant start;
  TVLRVariant end;
  CopyValue(start, ValueOf(*FStartDate));
  CopyValue(end, ValueOf(*FEndDate));
  FValue.DateDiff(FDatePart, start, end);
  return &FValue;
}

TVLRExprNodePtr TVLRExprNodeDateDiffFunction::MakeEmptyCopy(TVLRExpression* parent_expr) const {
  return std::make_unique<TVLRExprNodeDateDiffFunction>(parent_expr, FDatePart, nullptr, nullptr);
}

void TVLRExprNodeDateDiffFunction::Assign(const TVLRExprNode* source) {
  // The base call has to come first: the lookups below expect this node's children to be in place
  // already.
  TVLRExprNode::Assign(source);
  const auto& other = static_cast<const TVLRExprNodeDateDiffFunction&>(*source);
  FDatePart = other.FDatePart;
  // An operand is found by its position in the source, as its address belongs to the other tree.
  // An operand the source lacks gives a negative index and stays null here.
  const int32_t start_index = other.IndexOfChild(other.FStartDate);
  const int32_t end_index = other.IndexOfChild(other.FEndDate);
  FStartDate = start_index < 0 ? nullptr : GetChild(start_index);
  FEndDate = end_index < 0 ? nullptr : GetChild(end_index);
}

}  // namespace vlr
