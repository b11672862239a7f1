/*
 * Keeps one literal or parameter value in the node's own FValue. SetDataValue replaces it, and the
 * type and size are worked out from it at each call, so they follow the last value given.
 */
#include "dbengine/expressions/vlr_expr_node_const.h"

#include "dbengine/foundation/vlr_crc.h"

namespace vlr {

TVLRExprNodeConst::TVLRExprNodeConst(TVLRExpression* parent_expr) : TVLRExprNode(parent_expr, true, false) {}

TVLRAdvancedFieldType TVLRExprNodeConst::GetDataType() { return BaseFieldTypeToAdvancedFieldType(FValue.DataType()); }

int32_t TVLRExprNodeConst::GetDataSize() {
  if (FValue.IsNull() || !IsStringBaseFieldType(FValue.DataType())) return 0;
  // The stored size counts the terminator, two bytes for wide text and one otherwise: a wide "abc"
  // takes 8 bytes and gives 6, a narrow one 4 and gives 3.
  return FValue.DataSize() - (IsWideBaseFieldType(FValue.DataType()) ? 2 : 1);
}

bool TVLRExprNodeConst::CanBeAssigned(IVLRAO* /*ao*/) { return true; }

void TVLRExprNodeConst::ExtractAllParameterNodes(std::vector<TVLRExprNode*>& node_list) {
  if (FIsParameter) node_list.push_back(this);
}

TVLRExprNodePtr TVLRExprNodeConst::MakeEmptyCopy(TVLRExpression* parent_expr) const {
  return std::make_unique<TVLRExprNodeConst>(parent_expr);
}

void TVLRExprNodeConst::SetDataValue(const TVLRVariant& value) { FValue.Assign(&value, true); }

void TVLRExprNodeConst::SetParameter(WideStringView param_name) {
  FIsParameter = true;
  FParamName = WideString(param_name);
  FParamCRC = WideStringCRC32(param_name, true);
}

}  // namespace vlr
