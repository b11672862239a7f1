/*
 * Evaluates ISNULL in both of its forms, told apart at each call by the number of children. The
 * result is built in FValue, whose address GetDataValue returns, so the next evaluation overwrites
 * it. FType1 and FType2 outlive an evaluation: the first null x fills them, later ones reuse them.
 */
#include "dbengine/expressions/vlr_expr_node_is_null_function.h"

#include <algorithm>
#include <utility>

#include "dbengine/expressions/vlr_expr_value_helpers.h"
#include "dbengine/expressions/vlr_expressions_messages.h"
#include "dbengine/foundation/vlr_exception.h"

namespace vlr {

TVLRExprNodeIsNullFunction::TVLRExprNodeIsNullFunction(TVLRExpression* parent_expr, TVLRDataOperator op,
                                                       TVLRExprNodePtr node1, TVLRExprNodePtr node2)
    : TVLRExprNode(parent_expr, op, std::move(node1), std::move(node2), true, false) {}

TVLRVariant* TVLRExprNodeIsNullFunction::GetDataValue() {
  if (GetChildrenCount() < 2) {
    const bool is_null = ValueOf(*GetChild(0)).IsNull();
    FValue.Clear(bftLogical);
    FValue.SetAsBoolean(is_null);
    return &FValue;
  }
  // The second child is neither evaluated nor type-checked while x has a value.
  CopyValue(FValue, ValueOf(*GetChild(0)));
  if (!FValue.IsNull()) return &FValue;
  if (FType1 == aftUnknown && FType2 == aftUnknown) {
    FType1 = GetChild(0)->GetDataType();
    FType2 = GetChild(1)->GetDataType();
  }
  if (FType1 != FType2 && !(IsScalarAdvancedFieldType(FType1) && IsScalarAdvancedFieldType(FType2))) {
    RaiseVLR(11600, STypesMismatchesInSQLFunction,
             {GetOperatorName(doISNULLFUNCTION), static_cast<int32_t>(FType1), static_cast<int32_t>(FType2)});
  }
  CopyValue(FValue, ValueOf(*GetChild(1)));
  // The cast gives a replacement the base type x itself would have had.
  FValue.Cast(AdvancedFieldTypeToBaseFieldType(FType1));
  return &FValue;
}

TVLRAdvancedFieldType TVLRExprNodeIsNullFunction::GetDataType() {
  return GetChildrenCount() < 2 ? aftBoolean : TVLRExprNode::GetDataType();
}

int32_t TVLRExprNodeIsNullFunction::GetDataSize() {
  if (GetChildrenCount() < 2) return 0;
  // Either argument may become the result: sizes 10 and 25 give 25.
  return std::max(GetChild(0)->GetDataSize(), GetChild(1)->GetDataSize());
}

bool TVLRExprNodeIsNullFunction::HasNullValues() {
  // A null x is replaced, so a null can come only from y.
  return GetChildrenCount() >= 2 && GetChild(1)->HasNullValues();
}

TVLRExprNodePtr TVLRExprNodeIsNullFunction::MakeEmptyCopy(TVLRExpression* parent_expr) const {
  return std::make_unique<TVLRExprNodeIsNullFunction>(parent_expr, doISNULLFUNCTION, nullptr);
}

void TVLRExprNodeIsNullFunction::Assign(const TVLRExprNode* source) {
  TVLRExprNode::Assign(source);
  // Holds only when source is a node of this same class.
  const auto& other = static_cast<const TVLRExprNodeIsNullFunction&>(*source);
  FType1 = other.FType1;
  FType2 = other.FType2;
}

}  // namespace vlr
