// TVLRExprNodeConst: a literal or an SQL parameter of an expression tree;
// its value is the node's own value object. A constant always holds a copy
// of what it is given, so it stays valid when the row a value came from is
// gone (the foreign-key, locate and correlated-query constants take values
// straight from record buffers).
#pragma once

#include "dbengine/expressions/vlr_expr_node.h"

namespace vlr {

class TVLRExprNodeConst final : public TVLRExprNode {
 public:
  static constexpr TVLRExprNodeKind kKind = TVLRExprNodeKind::Const;
  // A null constant of unknown type; case-insensitive, no partial key.
  explicit TVLRExprNodeConst(TVLRExpression* parent_expr);

  const char* ClassName() const override { return "TVLRExprNodeConst"; }
  TVLRExprNodeKind Kind() const override { return kKind; }
  TVLRVariant* GetDataValue() override { return &FValue; }
  // The advanced type of the value's base type.
  TVLRAdvancedFieldType GetDataType() override;
  // The bytes of a text value without its terminator; 0 for null and other
  // types.
  int32_t GetDataSize() override;
  bool CanBeAssigned(IVLRAO* ao) override;
  // A parameter adds itself.
  void ExtractAllParameterNodes(std::vector<TVLRExprNode*>& node_list) override;
  TVLRExprNodePtr MakeEmptyCopy(TVLRExpression* parent_expr) const override;

  // The constant becomes a copy of value.
  void SetDataValue(const TVLRVariant& value);
  // Marks the constant as the parameter of that name; its CRC (of the
  // upper-cased name) finds the parameter, the name confirms the find.
  void SetParameter(WideStringView param_name);
};

}  // namespace vlr
