/*
 * Evaluates both CASE forms through ChosenResult, which walks the flat child list in pairs and
 * returns the child whose value is the answer, or null. GetDataValue copies that child's value
 * into the node's own FValue and does not run type detection. The declared type and size come from
 * DetectResultType, with IsResultTypeSkipped marking the children that are not results. All index
 * arithmetic rests on FSimpleForm and FNumWhen, so both must match the child list.
 */
#include "dbengine/expressions/vlr_expr_node_case.h"

#include <utility>

#include "dbengine/expressions/vlr_expr_value_helpers.h"

namespace vlr {

TVLRExprNodeCase::TVLRExprNodeCase(TVLRExpression* parent_expr, bool simple_form, int32_t num_when,
                                   std::vector<TVLRExprNodePtr> node_list)
    : TVLRExprNodeVarcharResultFunction(parent_expr, true, false), FSimpleForm(simple_form), FNumWhen(num_when) {
  FChildren = std::move(node_list);
  // A simple CASE with two WHENs needs 1 + 4 = 5 children, so a sixth is the ELSE. An empty copy
  // has no children and gets false here; Assign then brings the source's flag.
  FElseExists = GetChildrenCount() > 2 * FNumWhen + (FSimpleForm ? 1 : 0);
}

// Stops at the first branch taken, so the conditions, compared values and results after it are not
// evaluated.
TVLRExprNode* TVLRExprNodeCase::ChosenResult() {
  const int32_t count = GetChildrenCount();
  if (FSimpleForm) {
    if (count == 0) return nullptr;
    const TVLRVariant& operand = ValueOf(*GetChild(0));
    for (int32_t i = 1; i < count; i += 2) {
      // With two WHENs the values sit at 1 and 3 and the ELSE at 5. This test has to precede the
      // pair check below: the ELSE has no child after it, so that check would turn it into a null
      // result. A null operand also gets here, because it skips only the comparisons.
      if (i == 2 * FNumWhen + 1) return GetChild(i);  // ELSE
      if (i + 1 >= count) return nullptr;
      // Two-valued comparison would let a null operand equal a null value.
      if (operand.IsNull()) continue;
      if (operand.Compare(ValueOf(*GetChild(i)), false, FCaseInsensitive, false) == cmprEqual) return GetChild(i + 1);
    }
    return nullptr;
  }
  for (int32_t i = 0; i < count; i += 2) {
    // With two WHENs the conditions sit at 0 and 2 and the ELSE at 4, again tested before the
    // check for a missing partner.
    if (i == 2 * FNumWhen) return GetChild(i);  // ELSE
    if (i + 1 >= count) return nullptr;
    if (GetChild(i)->GetBooleanValue()) return GetChild(i + 1);
  }
  return nullptr;
}

TVLRVariant* TVLRExprNodeCase::GetDataValue() {
  TVLRExprNode* result = ChosenResult();
  if (result == nullptr) {
    FValue.Clear(FBaseType);
  } else {
    CopyValue(FValue, ValueOf(*result));
  }
  return &FValue;
}

TVLRAdvancedFieldType TVLRExprNodeCase::GetDataType() {
  DetectResultType();
  return FType;
}

int32_t TVLRExprNodeCase::GetDataSize() {
  DetectResultType();
  return FSize;
}

bool TVLRExprNodeCase::HasNullValues() { return GetDataValue()->IsNull(); }

// For two WHENs the simple form skips 0, 1 and 3 and keeps 2, 4 and the ELSE at 5, which is odd
// but above the limit of 3. The searched form skips 0 and 2 and keeps 1, 3 and the ELSE at 4.
bool TVLRExprNodeCase::IsResultTypeSkipped(int32_t index) {
  if (FSimpleForm) return index == 0 || (index % 2 == 1 && index <= 2 * FNumWhen - 1);
  return index % 2 == 0 && index < 2 * FNumWhen;
}

TVLRExprNodePtr TVLRExprNodeCase::MakeEmptyCopy(TVLRExpression* parent_expr) const {
  return std::make_unique<TVLRExprNodeCase>(parent_expr, FSimpleForm, FNumWhen, std::vector<TVLRExprNodePtr>{});
}

// The source must itself be a CASE node, since the cast below is unchecked.
void TVLRExprNodeCase::Assign(const TVLRExprNode* source) {
  TVLRExprNodeVarcharResultFunction::Assign(source);
  const auto& other = static_cast<const TVLRExprNodeCase&>(*source);
  FSimpleForm = other.FSimpleForm;
  FElseExists = other.FElseExists;
  FNumWhen = other.FNumWhen;
}

}  // namespace vlr
