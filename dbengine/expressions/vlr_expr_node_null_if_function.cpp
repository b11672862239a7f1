/*
 * Computes NULLIF by putting x's value into FValue and clearing it there when y compares equal.
 * Result type and size are asked of x alone; y only decides whether the value is kept.
 */
#include "dbengine/expressions/vlr_expr_node_null_if_function.h"

#include <utility>

#include "dbengine/expressions/vlr_expr_value_helpers.h"

namespace vlr {

TVLRExprNodeNullIfFunction::TVLRExprNodeNullIfFunction(TVLRExpression* parent_expr, TVLRDataOperator op,
                                                       TVLRExprNodePtr node1, TVLRExprNodePtr node2)
    : TVLRExprNode(parent_expr, op, std::move(node1), std::move(node2), true, false) {}

TVLRVariant* TVLRExprNodeNullIfFunction::GetDataValue() {
  if (GetChildrenCount() < 2) return &FValue;
  CopyValue(FValue, ValueOf(*GetChild(0)));
  const TVLRVariant& other = ValueOf(*GetChild(1));
  // Clear is given the type FValue already has, so the null stays typed. For x = 5, y = 5 gives a
  // null and y = 6 leaves the 5.
  if (FValue.Compare(other, false, FCaseInsensitive, FPartialKey) == cmprEqual) FValue.Clear(FValue.DataType());
  return &FValue;
}

TVLRAdvancedFieldType TVLRExprNodeNullIfFunction::GetDataType() {
  return FChildren.empty() ? aftUnknown : GetChild(0)->GetDataType();
}

int32_t TVLRExprNodeNullIfFunction::GetDataSize() { return FChildren.empty() ? 0 : GetChild(0)->GetDataSize(); }

bool TVLRExprNodeNullIfFunction::HasNullValues() { return !FChildren.empty() && GetChild(0)->HasNullValues(); }

TVLRExprNodePtr TVLRExprNodeNullIfFunction::MakeEmptyCopy(TVLRExpression* parent_expr) const {
  return std::make_unique<TVLRExprNodeNullIfFunction>(parent_expr, doNULLIFFUNCTION, nullptr, nullptr);
}

}  // namespace vlr
