// TVLRExprNodeIsNullFunction: ISNULL(x), the null test, and ISNULL(x, y),
// x or, when x is null, y in x's type. Children [x] or [x, y].
//
// The replacement is only examined when x is null; then x's and y's
// declared types must be equal or both scalar (11600 otherwise, so a null
// BLOB cannot be replaced), and y's value is cast to x's base type.
#pragma once

#include "dbengine/expressions/vlr_expr_node.h"

namespace vlr {

class TVLRExprNodeIsNullFunction final : public TVLRExprNode {
 public:
  static constexpr TVLRExprNodeKind kKind = TVLRExprNodeKind::IsNullFunction;
  // Children [node1] or [node1, node2] (node2 null: the one-argument form);
  // case-insensitive, no partial key.
  TVLRExprNodeIsNullFunction(TVLRExpression* parent_expr, TVLRDataOperator op, TVLRExprNodePtr node1,
                             TVLRExprNodePtr node2 = nullptr);

  const char* ClassName() const override { return "TVLRExprNodeIsNullFunction"; }
  TVLRExprNodeKind Kind() const override { return kKind; }
  TVLRVariant* GetDataValue() override;
  // aftBoolean for the null test, else the children's common type.
  TVLRAdvancedFieldType GetDataType() override;
  // The larger of the two children's sizes; 0 for the null test.
  int32_t GetDataSize() override;
  // The replacement's; false for the null test.
  bool HasNullValues() override;
  TVLRExprNodePtr MakeEmptyCopy(TVLRExpression* parent_expr) const override;
  // Also the argument types.
  void Assign(const TVLRExprNode* source) override;

 private:
  // The declared types of both arguments, taken at the first null x.
  TVLRAdvancedFieldType FType1 = aftUnknown;
  TVLRAdvancedFieldType FType2 = aftUnknown;
};

}  // namespace vlr
