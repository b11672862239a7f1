// TVLRExprNodeDateAddFunction: DATEADD(part, number, date), the date moved
// by number units of part, in the date's own type. Children [date, number].
// A failed move (a null date, a result outside years 1 to 9999) is a null
// result, never an error.
#pragma once

#include "dbengine/expressions/vlr_expr_node.h"

namespace vlr {

class TVLRExprNodeDateAddFunction : public TVLRExprNode {
 public:
  // Children [date, number] (those given); case-insensitive, no partial key.
  TVLRExprNodeDateAddFunction(TVLRExpression* parent_expr, TVLRDatePart date_part, TVLRExprNodePtr number,
                              TVLRExprNodePtr date);

  const char* ClassName() const override { return "TVLRExprNodeDateAddFunction"; }
  // 12438 without date or number; a null number raises the null-value
  // error (30016).
  TVLRVariant* GetDataValue() override;
  // The date's type; 12439 without date.
  TVLRAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override { return 0; }
  // No operands, dpUNDEFINED.
  TVLRExprNodePtr MakeEmptyCopy(TVLRExpression* parent_expr) const override;
  // Also the date part; the copied operands take their places.
  void Assign(const TVLRExprNode* source) override;

  TVLRDatePart DatePart() const { return FDatePart; }

 private:
  TVLRDatePart FDatePart;
  TVLRExprNode* FNumber = nullptr;  // a child
  TVLRExprNode* FDate = nullptr;    // a child
};

}  // namespace vlr
