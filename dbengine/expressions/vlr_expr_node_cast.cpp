/*
 * Converts the first child's value inside the node's own FValue and returns that, with the
 * optional second child giving the text limit. The limit is read afresh at each evaluation, while
 * the target type is fixed per node and carried to copies by Assign.
 */
#include "dbengine/expressions/vlr_expr_node_cast.h"

#include <utility>

#include "dbengine/expressions/vlr_expr_value_helpers.h"

namespace vlr {

TVLRExprNodeCast::TVLRExprNodeCast(TVLRExpression* parent_expr, TVLRExprNodePtr node,
                                   TVLRAdvancedFieldType cast_type, TVLRExprNodePtr size_node)
    : TVLRExprNode(parent_expr, doCAST, std::move(node), std::move(size_node), true, false), FCastType(cast_type) {}

TVLRVariant* TVLRExprNodeCast::GetDataValue() {
  const int32_t max_length = GetChildrenCount() > 1 ? ValueOf(*GetChild(1)).GetAsInteger() : 0;
  FValue.SetMaxStrLen(max_length);
  FValue.Assign(&ValueOf(*GetChild(0)), true);
  // Set again after the copy, so that the cast runs under this node's limit whatever Assign did to
  // it.
  FValue.SetMaxStrLen(max_length);
  CastWithTextLimit(FValue, AdvancedFieldTypeToBaseFieldType(FCastType));
  return &FValue;
}

TVLRExprNodePtr TVLRExprNodeCast::MakeEmptyCopy(TVLRExpression* parent_expr) const {
  return std::make_unique<TVLRExprNodeCast>(parent_expr, nullptr, FCastType);
}

// The source must be a CAST node: the downcast is unchecked.
void TVLRExprNodeCast::Assign(const TVLRExprNode* source) {
  TVLRExprNode::Assign(source);
  FCastType = static_cast<const TVLRExprNodeCast&>(*source).FCastType;
}

}  // namespace vlr
