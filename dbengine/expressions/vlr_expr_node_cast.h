// TVLRExprNodeCast: CAST(x AS type [(size)]). Children [x] or [x, size];
// the size operand limits a text result to that many characters.
#pragma once

#include "dbengine/expressions/vlr_expr_node.h"

namespace vlr {

class TVLRExprNodeCast : public TVLRExprNode {
 public:
  // Children [node] or [node, size_node]; case-insensitive, no partial key.
  TVLRExprNodeCast(TVLRExpression* parent_expr, TVLRExprNodePtr node, TVLRAdvancedFieldType cast_type,
                   TVLRExprNodePtr size_node = nullptr);

  const char* ClassName() const override { return "TVLRExprNodeCast"; }
  // x's value converted to the base type of the cast type; a null size
  // raises the null-value error (30016).
  TVLRVariant* GetDataValue() override;
  TVLRAdvancedFieldType GetDataType() override { return FCastType; }
  TVLRExprNodePtr MakeEmptyCopy(TVLRExpression* parent_expr) const override;
  // Also the cast type.
  void Assign(const TVLRExprNode* source) override;

  TVLRAdvancedFieldType CastType() const { return FCastType; }

 private:
  TVLRAdvancedFieldType FCastType;
};

}  // namespace vlr
