/*
 * Evaluates comparisons and null tests, and answers the planner's questions about join equalities
 * and column operands. GetDataValue and GetBooleanValue both go through Evaluate, which settles
 * null tests first, then tries CompareInPlace on the stored bytes, and falls back to comparing two
 * variants. Either way the outcome is a comparison state that ResultOf turns into true or false
 * for the operator. FNode1 and FNode2 say which child is the first and which the second operand,
 * so code that depends on operand order must use Node1 and Node2 rather than child positions.
 */
#include "dbengine/expressions/vlr_expr_node_comparison.h"

#include <cstring>
#include <exception>

#include "dbengine/expressions/vlr_expr_node_const.h"
#include "dbengine/expressions/vlr_expr_node_field.h"
#include "dbengine/expressions/vlr_expressions_messages.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_field_compare.h"
#include "dbengine/foundation/vlr_integer_array.h"
#include "dbengine/foundation/vlr_memory_manager.h"

namespace vlr {

namespace comparison_node {

bool IsColumn(const TVLRExprNode* node) { return NodeAs<TVLRExprNodeField>(node) != nullptr; }

}  // namespace comparison_node

using comparison_node::IsColumn;

TVLRExprNodeComparison::TVLRExprNodeComparison(TVLRExpression* parent_expr, TVLRDataOperator op, TVLRExprNodePtr node1,
                                               TVLRExprNodePtr node2, bool three_value_logic, bool case_insensitive,
                                               bool partial_key)
    : TVLRExprNode(parent_expr, op, case_insensitive, partial_key), F3ValueLogic(three_value_logic) {
  // Taken before the moves below, which leave node1 empty.
  const bool left_is_column = IsColumn(node1.get());
  AddChild(std::move(node1));
  AddChild(std::move(node2));
  if (GetChildrenCount() == 2) {
    // For 5 = a the operands become a and 5, which also makes the constant the second operand, the
    // one a partial key takes its length from. Only equality may be swapped without changing its
    // meaning: 5 < a is not a < 5.
    const bool swap = op == doEQ && !left_is_column;
    FNode1 = swap ? 1 : 0;
    FNode2 = swap ? 0 : 1;
  } else if (GetChildrenCount() == 1) {
    // A null test has one operand. FNode2 stays -1, and Evaluate raises 12384 if such a node
    // carries a two-operand operator.
    FNode1 = 0;
  }
  FValue.SetAsBoolean(false);
}

// Both operand indexes stay -1 until Assign copies them from the source.
TVLRExprNodeComparison::TVLRExprNodeComparison(TVLRExpression* parent_expr) : TVLRExprNode(parent_expr, true, false) {
  FValue.SetAsBoolean(false);
}

TVLRExprNodeComparison::~TVLRExprNodeComparison() {
  // The block comes from KeptKeyBuffers and is still null if the node never became a key
  // condition.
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
    if (auto* c = NodeAs<TVLRExprNodeField>(child.get())) column = c;
    if (auto* c = NodeAs<TVLRExprNodeConst>(child.get())) constant = c;
  }
  // Only a column paired with a constant is adjusted, on whichever side each stands.
  if (column == nullptr || constant == nullptr) return;
  const TVLRAdvancedFieldType column_type = column->GetDataType();
  if ((column_type == aftChar || column_type == aftString) && IsWideAdvancedFieldType(constant->GetDataType())) {
    constant->Value().Cast(bftVarchar);
  }
}

// Under three-valued logic a null operand gives a state that is none of equal, lower or greater.
// That is why NE tests for anything but equal and comes out true, while the other five come out
// false.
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
  // Checked only after the null tests, which need no second operand.
  if (FNode1 < 0 || FNode2 < 0) RaiseVLR(12384, SExprNilPointerOccured);
  TVLRCompareResult in_place;
  // False from CompareInPlace means undecided, not unequal; the variants below then decide, nulls
  // included.
  if (CompareInPlace(in_place)) return ResultOf(in_place);
  const TVLRVariant& first = ValueOf(*Node1());
  const TVLRVariant& second = ValueOf(*Node2());
  // The typed value compares in the engine's one order: the common type of
  // both, a memo against text as text, the locale's rules for text.
  return ResultOf(first.Compare(second, F3ValueLogic, FCaseInsensitive, FPartialKey));
}

namespace comparison_node {

// One counter per thread, so counting needs no lock and a thread sees only its own comparisons.
thread_local int64_t t_typed_comparisons = 0;

// Numbers, dates and times: CompareFieldData orders their stored bytes
// without a locale, a case rule or a partial length.
bool ComparesInPlace(TVLRBaseFieldType type) {
  switch (type) {
    case bftSignedInt8:
    case bftSignedInt16:
    case bftSignedInt32:
    case bftSignedInt64:
    case bftUnsignedInt8:
    case bftUnsignedInt16:
    case bftUnsignedInt32:
    case bftSingle:
    case bftDouble:
    case bftCurrency:
    case bftDate:
    case bftTime:
    case bftDateTime:
    case bftLogical:
      return true;
    default:
      return false;
  }
}

// A stored signed integer of width bytes (the machine's order, as stored).
int64_t ReadSigned(const uint8_t* data, int32_t width) {
  // The bytes are copied out with memcpy because a field in a row buffer need not be aligned for
  // its type. Any width other than 1, 2 or 4 reads eight bytes, so the caller must have checked
  // that they are there.
  switch (width) {
    // The cast keeps the sign when widening: the byte 0xFF becomes -1, not 255.
    case 1: return static_cast<int8_t>(data[0]);
    case 2: {
      int16_t v;
      std::memcpy(&v, data, sizeof(v));
      return v;
    }
    case 4: {
      int32_t v;
      std::memcpy(&v, data, sizeof(v));
      return v;
    }
    default: {
      int64_t v;
      std::memcpy(&v, data, sizeof(v));
      return v;
    }
  }
}

}  // namespace comparison_node

int64_t TVLRExprNodeComparison::TypedComparisonsOfThread() { return comparison_node::t_typed_comparisons; }

bool TVLRExprNodeComparison::CompareInPlace(TVLRCompareResult& result) {
  TVLRExprNode* const first = Node1();
  TVLRExprNode* const second = Node2();
  // The findings are kept per pair of child pointers. A pair that does not qualify is remembered
  // too, as a null FInPlaceColumn, so later calls leave at once.
  if (first != FSeen1 || second != FSeen2) {
    // The children are looked at once; a held statement's runs keep them.
    FSeen1 = first;
    FSeen2 = second;
    FInPlaceColumn = nullptr;
    FInPlaceConstant = nullptr;
    auto* column = NodeAs<TVLRExprNodeField>(first);
    TVLRExprNode* constant = second;
    // Recorded before the second operand is tried as the column, because the sign below must
    // describe the first operand against the second.
    FColumnFirst = column != nullptr;
    if (column == nullptr) {
      column = NodeAs<TVLRExprNodeField>(second);
      constant = first;
    }
    // Two columns fail here, as the other operand is then no constant; a variable fails as well.
    if (column != nullptr && NodeAs<TVLRExprNodeConst>(constant) != nullptr) {
      FInPlaceColumn = column;
      FInPlaceConstant = constant;
    }
  }
  if (FInPlaceColumn == nullptr) return false;
  // A parameter's value and type may change between runs: looked at each time.
  const TVLRVariant& constant = FInPlaceConstant->Value();
  const TVLRBaseFieldType type = FInPlaceColumn->BaseFieldType();
  // How a null compares depends on F3ValueLogic, which only the variant comparison takes into
  // account.
  if (constant.IsNull()) return false;
  const TVLRBaseFieldType constant_type = constant.DataType();
  const int32_t column_width = SignedIntegerWidth(type);
  const int32_t constant_width = SignedIntegerWidth(constant_type);
  const bool integers = column_width > 0 && constant_width > 0;
  // A 16-bit column against a 64-bit constant may go on, both being signed integers. A double
  // column against an integer constant may not, since outside signed integers the two types must
  // be identical.
  if (!integers && (constant_type != type || !comparison_node::ComparesInPlace(type))) return false;
  const uint8_t* row = FInPlaceColumn->RowBytes();
  if (row == nullptr) return false;
  const auto* value = static_cast<const uint8_t*>(constant.PData());
  const int32_t row_size = FInPlaceColumn->RowBytesSize();
  int32_t sign = 0;
  if (integers) {
    // Signed integers of any widths compare as 64-bit values, as the
    // narrower one widened would.
    if (row_size < column_width || constant.DataSize() < constant_width) return false;
    const int64_t a = comparison_node::ReadSigned(row, column_width);
    const int64_t b = comparison_node::ReadSigned(value, constant_width);
    // The sign is built from two tests because a - b could overflow. For qty < 10 with qty 7, a is
    // 7 and b is 10, giving -1, lower, so the test holds. For 10 > qty the constant comes first
    // and the mirrored form gives 1, greater, so it holds too.
    sign = FColumnFirst ? (a > b) - (a < b) : (b > a) - (b < a);
  } else {
    // Swapping the arguments, rather than negating the result, keeps the sign that of the first
    // operand against the second.
    sign = FColumnFirst ? CompareFieldData(type, row, row_size, value, constant.DataSize(), false, -1)
                        : CompareFieldData(type, value, constant.DataSize(), row, row_size, false, -1);
  }
  result = sign < 0 ? cmprLower : sign > 0 ? cmprGreater : cmprEqual;
  ++comparison_node::t_typed_comparisons;
  return true;
}

TVLRVariant* TVLRExprNodeComparison::GetDataValue() {
  FValue.SetAsBoolean(Evaluate());
  return &FValue;
}

// Leaves FValue untouched, so the node's stored value is that of the last GetDataValue call.
bool TVLRExprNodeComparison::GetBooleanValue() { return Evaluate(); }

bool TVLRExprNodeComparison::IsJoinCondition(IVLRAO* ao1, IVLRAO* ao2) {
  if (FOperator != doEQ || GetChildrenCount() != 2 || ao1 == nullptr || ao2 == nullptr) return false;
  auto* a = NodeAs<TVLRExprNodeField>(GetChild(0));
  auto* b = NodeAs<TVLRExprNodeField>(GetChild(1));
  if (a == nullptr || b == nullptr) return false;
  // Looks the column up by its field and table name among the fields of one operand of the join;
  // the numbers array is only scratch space for the call.
  auto found = [](TVLRExprNodeField& column, IVLRAO& ao) {
    TVLRIntegerArray numbers(0, 4, 64);
    return ao.FieldExists(column.FieldName(), column.TableName(), false, &numbers, false) > 0;
  };
  // The two columns must be found on different sides. With ao1 holding c and ao2 holding o, both
  // c.id = o.id and o.id = c.id qualify, while an equality of two columns found only in ao1 does
  // not.
  return (found(*a, *ao1) && found(*b, *ao2)) || (found(*a, *ao2) && found(*b, *ao1));
}

TVLRExprNodePtr TVLRExprNodeComparison::MakeEmptyCopy(TVLRExpression* parent_expr) const {
  return std::make_unique<TVLRExprNodeComparison>(parent_expr);
}

// The key block and the operands remembered by CompareInPlace are not copied. Each node frees its
// own block, so sharing one would free it twice, and the remembered pointers refer to the source's
// children.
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

// Only the first operand is examined. As the constructor puts the column first in an equality, 5 =
// a is found under a's CRC, but a = b is not found under b's. When null is returned, node1 and
// node2 keep what the caller had in them.
TVLRExprNode* TVLRExprNodeComparison::FindComaprisonEQWithField(uint32_t field_name_crc, TVLRExprNode*& node1,
                                                                TVLRExprNode*& node2) {
  auto* column = NodeAs<TVLRExprNodeField>(Node1());
  if (column == nullptr || column->FieldNameCRC() != field_name_crc) return nullptr;
  node1 = Node1();
  node2 = Node2();
  return this;
}

}  // namespace vlr
