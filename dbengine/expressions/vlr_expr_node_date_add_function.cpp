/*
 * Evaluates DATEADD by copying the date operand into the node's own FValue and moving that copy.
 * FDate and FNumber are plain pointers to nodes the child list owns, so a copied node has to find
 * its own operands again, which Assign does.
 */
#include "dbengine/expressions/vlr_expr_node_date_add_function.h"

#include <utility>

#include "dbengine/expressions/vlr_expr_value_helpers.h"
#include "dbengine/expressions/vlr_expressions_messages.h"
#include "dbengine/foundation/vlr_exception.h"

namespace vlr {

TVLRExprNodeDateAddFunction::TVLRExprNodeDateAddFunction(TVLRExpression* parent_expr, TVLRDatePart date_part,
                                                         TVLRExprNodePtr number, TVLRExprNodePtr date)
    : TVLRExprNode(parent_expr, true, false), FDatePart(date_part), FNumber(number.get()), FDate(date.get()) {
  // The raw pointers were taken in the initializer list, before these moves empty the parameters.
  // The date goes in first although it is the last parameter.
  AddChild(std::move(date));
  AddChild(std::move(number));
}

TVLRVariant* TVLRExprNodeDateAddFunction::GetDataValue() {
  if (FDate == nullptr || FNumber == nullptr) RaiseVLR(12438, SExprNilPointerOccured);
  CopyValue(FValue, ValueOf(*FDate));
  const int32_t number = ValueOf(*FNumber).GetAsInteger();
  // Works in place on the copy, so the date child's own value is not changed.
  FValue.DateAdd(FDatePart, number);
  return &FValue;
}

TVLRAdvancedFieldType TVLRExprNodeDateAddFunction::GetDataType() {
  if (FDate == nullptr) RaiseVLR(12439, SExprNilPointerOccured);
  return FDate->GetDataType();
}

TVLRExprNodePtr TVLRExprNodeDateAddFunction::MakeEmptyCopy(TVLRExpression* parent_expr) const {
  return std::make_unique<TVLRExprNodeDateAddFunction>(parent_expr, dpUNDEFINED, nullptr, nullptr);
}

void TVLRExprNodeDateAddFunction::Assign(const TVLRExprNode* source) {
  TVLRExprNode::Assign(source);
  // The cast is unchecked: source must be a node of this class.
  const auto& other = static_cast<const TVLRExprNodeDateAddFunction&>(*source);
  FDatePart = other.FDatePart;
  // The copied children stand where the source's operands stand.
  const int32_t date_index = other.IndexOfChild(other.FDate);
  // Positions are carried over, not pointers, since the source's pointers name nodes of its own
  // tree. With the date at 0 and the number at 1, the copy takes its own children 0 and 1; a
  // negative index leaves the operand null.
  const int32_t number_index = other.IndexOfChild(other.FNumber);
  FDate = date_index < 0 ? nullptr : GetChild(date_index);
  FNumber = number_index < 0 ? nullptr : GetChild(number_index);
}

}  // namespace vlr
