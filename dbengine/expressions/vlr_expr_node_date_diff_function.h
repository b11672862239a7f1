// TVLRExprNodeDateDiffFunction: DATEDIFF(part, start, end), the number of
// part boundaries from start to end (negative when start is later), a
// 32-bit integer. Children [start, end]. A failed difference (a null or
// unreadable date, a count beyond 32 bits) is a null result.
#pragma once

#include "dbengine/expressions/vlr_expr_node.h"

namespace vlr {

class TVLRExprNodeDateDiffFunction : public TVLRExprNode {
 public:
  // Children [start_date, end_date] (those given); case-insensitive, no
  // partial key.
  TVLRExprNodeDateDiffFunction(TVLRExpression* parent_expr, TVLRDatePart date_part, TVLRExprNodePtr start_date,
                               TVLRExprNodePtr end_date);

  const char* ClassName() const override { return "TVLRExprNodeDateDiffFunction"; }
  // 12449 without start, 12450 without end.
  TVLRVariant* GetDataValue() override;
  TVLRAdvancedFieldType GetDataType() override { return aftInteger; }
  int32_t GetDataSize() override { return 0; }
  // No operands, the same date part.
  TVLRExprNodePtr MakeEmptyCopy(TVLRExpression* parent_expr) const override;
  // Also the date part; the copied operands take their places.
  void Assign(const TVLRExprNode* source) override;

  TVLRDatePart DatePart() const { return FDatePart; }

 private:
  TVLRDatePart FDatePart;
  TVLRExprNode* FStartDate = nullptr;  // a child
  TVLRExprNode* FEndDate = nullptr;    // a child
};

}  // namespace vlr
