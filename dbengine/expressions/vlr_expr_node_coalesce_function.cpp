/*
 * Returns the first argument that is not null, after bringing it to the type and size detected
 * over the arguments. The work is done on a copy in FValue, and the loop evaluates no argument
 * after the one it takes.
 */
#include "dbengine/expressions/vlr_expr_node_coalesce_function.h"

#include <utility>

#include "dbengine/expressions/vlr_expr_value_helpers.h"

namespace vlr {

TVLRExprNodeCoalesceFunction::TVLRExprNodeCoalesceFunction(TVLRExpression* parent_expr,
                                                           std::vector<TVLRExprNodePtr> node_list)
    : TVLRExprNodeVarcharResultFunction(parent_expr, true, false) {
  FChildren = std::move(node_list);
}

TVLRVariant* TVLRExprNodeCoalesceFunction::GetDataValue() {
  // Has to come first: the loop uses the FSize and FBaseType found here.
  DetectResultType();
  for (const TVLRExprNodePtr& child : FChildren) {
    CopyValue(FValue, ValueOf(*child));
    if (FValue.IsNull()) continue;
    // The limit must be in place before the cast that applies it.
    FValue.SetMaxStrLen(FSize);
    CastWithTextLimit(FValue, FBaseType);
    return &FValue;
  }
  // When every argument is null, FValue holds the null copied from the last one, which has not
  // been cast to the common type.
  return &FValue;
}

TVLRAdvancedFieldType TVLRExprNodeCoalesceFunction::GetDataType() {
  DetectResultType();
  return FType;
}

int32_t TVLRExprNodeCoalesceFunction::GetDataSize() {
  DetectResultType();
  return FSize;
}

bool TVLRExprNodeCoalesceFunction::HasNullValues() { return GetDataValue()->IsNull(); }

TVLRExprNodePtr TVLRExprNodeCoalesceFunction::MakeEmptyCopy(TVLRExpression* parent_expr) const {
  return std::make_unique<TVLRExprNodeCoalesceFunction>(parent_expr, std::vector<TVLRExprNodePtr>{});
}

}  // namespace vlr
