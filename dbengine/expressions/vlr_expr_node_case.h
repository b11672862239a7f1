// TVLRExprNodeCase: CASE in its two forms. Children:
//   simple   [operand, value1, result1, value2, result2, ..., else]
//   searched [condition1, result1, condition2, result2, ..., else]
// the else child present when the list is one longer than the WHEN pairs
// (and the operand) need.
//
// The result is the chosen result child's value in that child's own type:
// the detected common type is only declared (GetDataType, GetDataSize),
// and a CASE without a matching branch or ELSE is null of it once it has
// been declared. A simple CASE compares two-valued with the node's case
// rule; a null operand matches no branch.
#pragma once

#include <vector>

#include "dbengine/expressions/vlr_expr_node_varchar_result_function.h"

namespace vlr {

class TVLRExprNodeCase : public TVLRExprNodeVarcharResultFunction {
 public:
  // The nodes become the children, in order; num_when counts the WHEN
  // branches. Case-insensitive, no partial key. REQUIRES: no node is null.
  TVLRExprNodeCase(TVLRExpression* parent_expr, bool simple_form, int32_t num_when,
                   std::vector<TVLRExprNodePtr> node_list);

  const char* ClassName() const override { return "TVLRExprNodeCase"; }
  TVLRVariant* GetDataValue() override;
  TVLRAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;
  // Evaluates the node: whether its result is null.
  bool HasNullValues() override;
  // The same form and number of branches, no children.
  TVLRExprNodePtr MakeEmptyCopy(TVLRExpression* parent_expr) const override;
  // Also the form and the number of branches.
  void Assign(const TVLRExprNode* source) override;
  // The operand, the compared values and the conditions.
  bool IsResultTypeSkipped(int32_t index) override;

  bool SimpleForm() const { return FSimpleForm; }
  bool ElseExists() const { return FElseExists; }
  int32_t NumWhen() const { return FNumWhen; }

 private:
  // The result child, or null when no branch is taken.
  TVLRExprNode* ChosenResult();

  bool FSimpleForm;
  bool FElseExists = false;
  int32_t FNumWhen;
};

}  // namespace vlr
