// TVLRExprNodeDateFunction: the current date and time (SYSDATE,
// CURRENT_DATE, CURRENT_TIME), TODATE(text, format), TOSTRING(date,
// format) and the date parts (YEAR .. MSECOND, DAYOFYEAR, ISOWEEK, WEEK).
// Children [operand], none for the current date and time.
//
// Date parts are 16-bit unsigned numbers, DAYNAME and MONTHNAME English
// names whatever the locale; a null operand gives a null of the declared
// type's base type. TODATE gives a time when the text had no date part, a
// date when it had no time part, else a date-time. The clock is the
// platform's wall clock, local time.
#pragma once

#include <memory>

#include "dbengine/expressions/vlr_expr_node.h"
#include "dbengine/foundation/vlr_date_formater.h"

namespace vlr {

class TVLRExprNodeDateFunction : public TVLRExprNode {
 public:
  // node may be null (the current date and time); format_str is the format
  // of TODATE and TOSTRING, empty for the others. Case-insensitive, no
  // partial key.
  TVLRExprNodeDateFunction(TVLRExpression* parent_expr, TVLRDataOperator op, TVLRExprNodePtr node,
                           WideStringView format_str);

  const char* ClassName() const override { return "TVLRExprNodeDateFunction"; }
  // 11606 for a date part without operand, 30130 for another operator.
  TVLRVariant* GetDataValue() override;
  // 30287 for an operator of no date function.
  TVLRAdvancedFieldType GetDataType() override;
  // TOSTRING the format's longest text, DAYNAME and MONTHNAME 9, else 0.
  int32_t GetDataSize() override;
  // With an empty format.
  TVLRExprNodePtr MakeEmptyCopy(TVLRExpression* parent_expr) const override;
  // Also the format.
  void Assign(const TVLRExprNode* source) override;

  const TDateFormater& DateFormater() const { return *FDateFormater; }

 private:
  void EvaluateToDate();
  void EvaluateToString();
  void EvaluateDatePart();

  std::unique_ptr<TDateFormater> FDateFormater;
};

}  // namespace vlr
