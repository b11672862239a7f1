#include "dbengine/expressions/vlr_expr_node_comparison.h"

#include <exception>

#include "dbengine/expressions/vlr_expr_node_const.h"
#include "dbengine/expressions/vlr_expr_node_field.h"
#include "dbengine/expressions/vlr_expressions_messages.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_integer_array.h"
#include "dbengine/foundation/vlr_memory_manager.h"

namespace vlr {

namespace comparison_node {

bool IsColumn(const TVLRExprNode* node) { return dynamic_cast<const TVLRExprNodeField*>(node) != nullptr; }

}  // namespace comparison_node

using comparison_node::IsColumn;

TVLRExprNodeComparison::TVLRExprNodeComparison(TVLRExpression* parent_expr, TVLRDataOperator op, TVLRExprNodePtr node1,
                                               TVLRExprNodePtr node2, bool three_value_logic, bool case_insensitive,
                                               bool partial_key)
    : TVLRExprNode(parent_expr, op, case_insensitive, partial_key), F3ValueLogic(three_value_logic) {
  const bool left_is_column = IsColumn(node1.get());
  AddChild(std::move(node1));
  AddChild(std::move(node2));
  if (GetChildrenCount() == 2) {
    const bool swap = op == doEQ && !left_is_column;
    FNode1 = swap ? 1 : 0;
    FNode2 = swap ? 0 : 1;
  } else if (GetChildrenCount() == 1) {
    FNode1 = 0;
  }
  FValue.SetAsBoolean(false);
}

TVLRExprNodeComparison::TVLRExprNodeComparison(TVLRExpression* parent_expr) : TVLRExprNode(parent_expr, true, false) {
  FValue.SetAsBoolean(false);
}

TVLRExprNodeComparison::~TVLRExprNodeComparison() {
  void* block = FKeyBlock;
  try {
    MemoryManager()->FreeAndNilMem(block);
  } catch (const std::exception&) {
    // An overrun found while freeing cannot be reported from here.
  }
}

void TVLRExprNodeComparison::PrepareConstTypes() {
  TVLRExprNode::PrepareConstTypes();
  TVLRExprNodeField* column = nullptr;
  TVLRExprNodeConst* constant = nullptr;
  for (const TVLRExprNodePtr& child : FChildren) {
    if (auto* c = dynamic_cast<TVLRExprNodeField*>(child.get())) column = c;
    if (auto* c = dynamic_cast<TVLRExprNodeConst*>(child.get())) constant = c;
  }
  if (column == nullptr || constant == nullptr) return;
  const TVLRAdvancedFieldType column_type = column->GetDataType();
  if ((column_type == aftChar || column_type == aftString) && IsWideAdvancedFieldType(constant->GetDataType())) {
    constant->Value().Cast(bftVarchar);
  }
}

bool TVLRExprNodeComparison::ResultOf(TVLRCompareResult state) const {
  switch (FOperator) {
    case doEQ:
      return state == cmprEqual;
    case doNE:
      return state != cmprEqual;
    case doGT:
      return state == cmprGreater;
    case doLT:
      return state == cmprLower;
    case doGE:
      return state == cmprEqual || state == cmprGreater;
    case doLE:
      return state == cmprEqual || state == cmprLower;
    default:
      RaiseVLR(12383, SUnknownOperator, {GetOperatorName(FOperator)});
  }
}

bool TVLRExprNodeComparison::Evaluate() {
  if (FOperator == doISNULL || FOperator == doISNOTNULL) {
    const bool is_null = ValueOf(*Node1()).IsNull();
    return FOperator == doISNULL ? is_null : !is_null;
  }
  if (FNode1 < 0 || FNode2 < 0) RaiseVLR(12384, SExprNilPointerOccured);
  const TVLRVariant& first = ValueOf(*Node1());
  const TVLRVariant& second = ValueOf(*Node2());
  // The typed value compares in the engine's one order: the common type of
  // both, a memo against text as text, the locale's rules for text.
  return ResultOf(first.Compare(second, F3ValueLogic, FCaseInsensitive, FPartialKey));
}

TVLRVariant* TVLRExprNodeComparison::GetDataValue() {
  FValue.SetAsBoolean(Evaluate());
  return &FValue;
}

bool TVLRExprNodeComparison::GetBooleanValue() { return Evaluate(); }

bool TVLRExprNodeComparison::IsJoinCondition(IVLRAO* ao1, IVLRAO* ao2) {
  if (FOperator != doEQ || GetChildrenCount() != 2 || ao1 == nullptr || ao2 == nullptr) return false;
  auto* a = dynamic_cast<TVLRExprNodeField*>(GetChild(0));
  auto* b = dynamic_cast<TVLRExprNodeField*>(GetChild(1));
  if (a == nullptr || b == nullptr) return false;
  auto found = [](TVLRExprNodeField& column, IVLRAO& ao) {
    TVLRIntegerArray numbers(0, 4, 64);
    return ao.FieldExists(column.FieldName(), column.TableName(), false, &numbers, false) > 0;
  };
  return (found(*a, *ao1) && found(*b, *ao2)) || (found(*a, *ao2) && found(*b, *ao1));
}

TVLRExprNodePtr TVLRExprNodeComparison::MakeEmptyCopy(TVLRExpression* parent_expr) const {
  return std::make_unique<TVLRExprNodeComparison>(parent_expr);
}

void TVLRExprNodeComparison::Assign(const TVLRExprNode* source) {
  TVLRExprNode::Assign(source);
  const auto& comparison = static_cast<const TVLRExprNodeComparison&>(*source);
  F3ValueLogic = comparison.F3ValueLogic;
  FCaseInsensitive = comparison.FCaseInsensitive;
  // The copy keeps which child is which operand: a partial key takes its
  // length from the second one.
  FNode1 = comparison.FNode1;
  FNode2 = comparison.FNode2;
}

TVLRExprNode* TVLRExprNodeComparison::FindComaprisonEQWithField(uint32_t field_name_crc, TVLRExprNode*& node1,
                                                                TVLRExprNode*& node2) {
  auto* column = dynamic_cast<TVLRExprNodeField*>(Node1());
  if (column == nullptr || column->FieldNameCRC() != field_name_crc) return nullptr;
  node1 = Node1();
  node2 = Node2();
  return this;
}

}  // namespace vlr
