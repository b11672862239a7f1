// TVLRExprNodeNullIfFunction: NULLIF(x, y), x, or null of x's type when x
// equals y. Children [x, y]. The comparison is two-valued (so NULLIF(NULL,
// NULL) is null as x is) and follows the node's case and partial-key rules.
#pragma once

#include "dbengine/expressions/vlr_expr_node.h"

namespace vlr {

class TVLRExprNodeNullIfFunction : public TVLRExprNode {
 public:
  // Children [node1, node2]; case-insensitive, no partial key.
  TVLRExprNodeNullIfFunction(TVLRExpression* parent_expr, TVLRDataOperator op, TVLRExprNodePtr node1,
                             TVLRExprNodePtr node2);

  const char* ClassName() const override { return "TVLRExprNodeNullIfFunction"; }
  TVLRVariant* GetDataValue() override;
  // Type, size and null test are x's.
  TVLRAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;
  bool HasNullValues() override;
  TVLRExprNodePtr MakeEmptyCopy(TVLRExpression* parent_expr) const override;
};

}  // namespace vlr
