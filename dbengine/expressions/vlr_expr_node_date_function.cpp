/*
 * Evaluates the date functions of SQL, chosen by FOperator: the current moment, text to date, date
 * to text, and single parts of a date. GetDataValue sends the operator to one of the Evaluate
 * methods, which leave their result in FValue. GetDataType and GetDataSize answer from the
 * operator and the format alone, without evaluating the operand. The node owns its formatter,
 * which serves both directions of text conversion.
 */
#include "dbengine/expressions/vlr_expr_node_date_function.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "dbengine/expressions/vlr_expressions_messages.h"
#include "dbengine/foundation/vlr_date_time.h"
#include "dbengine/foundation/vlr_exception.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/datetime.h"

namespace vlr {

namespace {

// The longest of the English day and month names.
constexpr int32_t kNameSize = 9;

// Gatekeeper for GetDataValue and GetDataType: an operator missing here raises an unknown-operator
// error. A new date part has to be added here and, if it is a number, in DatePartNumber too.
bool IsDatePart(TVLRDataOperator op) {
  switch (op) {
    case doYEAR:
    case doQUARTER:
    case doMONTH:
    case doDAY:
    case doWEEKDAY:
    case doDAYOFWEEK:
    case doDAYNAME:
    case doMONTHNAME:
    case doHOUR:
    case doMINUTE:
    case doSECOND:
    case doMSECOND:
    case doDAYOFYEAR:
    case doISOWEEK:
    case doWEEK:
      return true;
    default:
      return false;
  }
}

// The number a date-part function gives for the moment x.
uint16_t DatePartNumber(TVLRDataOperator op, TDateTime x) {
  int year, month, day, hour, minute, second, msec;
  DecodeDateTime(x, year, month, day, hour, minute, second, msec);
  switch (op) {
    case doYEAR: return static_cast<uint16_t>(year);
    // Whole division groups the months by three: May gives (5 - 1) / 3 + 1 = 2, December 11 / 3 +
    // 1 = 4.
    case doQUARTER: return static_cast<uint16_t>((month - 1) / 3 + 1);
    case doMONTH: return static_cast<uint16_t>(month);
    case doDAY: return static_cast<uint16_t>(day);
    case doWEEKDAY: return static_cast<uint16_t>(vlr::DayOfWeek(x));
    case doDAYOFWEEK: return static_cast<uint16_t>(DayOfTheWeek(x));
    case doHOUR: return static_cast<uint16_t>(hour);
    case doMINUTE: return static_cast<uint16_t>(minute);
    case doSECOND: return static_cast<uint16_t>(second);
    case doMSECOND: return static_cast<uint16_t>(msec);
    case doDAYOFYEAR: return static_cast<uint16_t>(DayOfTheYear(x));
    case doISOWEEK: return static_cast<uint16_t>(vlr::WeekOfTheYear(x));
    // Meant for doWEEK, but any operator without a case lands here as well. Callers keep others
    // out by checking IsDatePart and by turning the two name operators into doWEEKDAY and doMONTH.
    default: return static_cast<uint16_t>(WeekOfYearFromJan1(x));
  }
}

}  // namespace

TVLRExprNodeDateFunction::TVLRExprNodeDateFunction(TVLRExpression* parent_expr, TVLRDataOperator op,
                                                   TVLRExprNodePtr node, WideStringView format_str)
    : TVLRExprNode(parent_expr, op, std::move(node), true, false),
      FDateFormater(std::make_unique<TDateFormater>(format_str)) {}

TVLRVariant* TVLRExprNodeDateFunction::GetDataValue() {
  switch (FOperator) {
    case doSYSDATE:
      FValue.Clear(bftDateTime);
      FValue.SetAsTDateTime(Now());
      return &FValue;
    case doCURRENT_DATE:
      FValue.Clear(bftDate);
      FValue.SetAsTDate(Now());
      return &FValue;
    case doCURRENT_TIME:
      FValue.Clear(bftTime);
      FValue.SetAsTTime(Now());
      return &FValue;
    case doTODATE:
      EvaluateToDate();
      return &FValue;
    case doTOString:
      EvaluateToString();
      return &FValue;
    default:
      // The check has to precede the evaluation, as DatePartNumber would answer an unknown
      // operator with a week number.
      if (!IsDatePart(FOperator)) RaiseVLR(30130, SUnknownOperator, {GetOperatorName(FOperator)});
      EvaluateDatePart();
      return &FValue;
  }
}

void TVLRExprNodeDateFunction::EvaluateToDate() {
  // Clearing first gives the result its type, so a null text returns a null date-time and not the
  // value of an earlier row.
  FValue.Clear(bftDateTime);
  const TVLRVariant& text = ValueOf(*GetChild(0));
  if (text.IsNull()) return;
  const TDateTime x = FDateFormater->ToDate(text.GetAsWideString());
  FValue.SetAsTDateTime(x);
  // The whole part of x is the day and the fraction the time of day. So 0.5 becomes a time,
  // 45000.0 a date, and 45000.25 stays a date-time. Zero itself takes the date branch.
  if (x != 0 && std::trunc(x) == 0) {
    FValue.Cast(bftTime);
  } else if (x - std::trunc(x) == 0) {
    FValue.Cast(bftDate);
  }
}

void TVLRExprNodeDateFunction::EvaluateToString() {
  FValue.Clear(bftVarchar);
  const TVLRVariant& date = ValueOf(*GetChild(0));
  if (date.IsNull()) return;
  const WideString text = FDateFormater->TOString(date.GetAsTDateTime());
  // The value was set up as a narrow null for the early return; it changes to a wide type before
  // the wide text is stored, and the last call may then narrow it.
  FValue.Clear(bftWideVarchar);
  FValue.SetAsWideString(text);
  FValue.ConvertWideStringToAnsiStringIfNotUnicode();
}

void TVLRExprNodeDateFunction::EvaluateDatePart() {
  if (FChildren.empty()) RaiseVLR(11606, SArgumentExpectedInSQLFunction, {GetOperatorName(FOperator)});
  const TVLRVariant& date = ValueOf(*GetChild(0));
  if (date.IsNull()) {
    // The null takes its type from GetDataType, so name operators give a null string and the
    // others a null number.
    FValue.Clear(AdvancedFieldTypeToBaseFieldType(GetDataType()));
    return;
  }
  const TDateTime x = date.GetAsTDateTime();
  if (FOperator == doDAYNAME || FOperator == doMONTHNAME) {
    // Names are looked up from the matching number, which counts from 1 while the tables count
    // from 0: month 9 reads entry 8. The at() call throws if the number falls outside the table.
    const uint16_t number = DatePartNumber(FOperator == doDAYNAME ? doWEEKDAY : doMONTH, x);
    const char16_t* name = FOperator == doDAYNAME ? EnglishDayNames.at(number - 1) : EnglishMonthNames.at(number - 1);
    FValue.Clear(bftVarchar);
    FValue.SetAsWideString(name);
    return;
  }
  FValue.Clear(bftUnsignedInt16);
  FValue.SetAsWord(DatePartNumber(FOperator, x));
}

// The declared type is fixed by the operator, so it is date-time even where the evaluated value is
// a plain date or time; for TODATE that depends on the text of each row.
TVLRAdvancedFieldType TVLRExprNodeDateFunction::GetDataType() {
  switch (FOperator) {
    case doSYSDATE:
    case doCURRENT_DATE:
    case doCURRENT_TIME:
    case doTODATE:
      return aftDateTime;
    case doTOString:
    case doDAYNAME:
    case doMONTHNAME:
      return aftString;
    default:
      if (!IsDatePart(FOperator)) RaiseVLR(30287, SUnknownOperator, {GetOperatorName(FOperator)});
      return aftWord;
  }
}

int32_t TVLRExprNodeDateFunction::GetDataSize() {
  switch (FOperator) {
    case doTOString: return FDateFormater->GetStringMaxSize();
    case doDAYNAME:
    // Nine characters hold the longest names, "Wednesday" and "September".
    case doMONTHNAME: return kNameSize;
    default: return 0;
  }
}

TVLRExprNodePtr TVLRExprNodeDateFunction::MakeEmptyCopy(TVLRExpression* parent_expr) const {
  // The operator is needed at once by the constructor; the operand and the format are left empty
  // here, and Assign brings the format.
  return std::make_unique<TVLRExprNodeDateFunction>(parent_expr, FOperator, nullptr, u"");
}

void TVLRExprNodeDateFunction::Assign(const TVLRExprNode* source) {
  TVLRExprNode::Assign(source);
  // Copies the format into this node's own formatter, so the two nodes share no formatter object.
  FDateFormater->Assign(static_cast<const TVLRExprNodeDateFunction&>(*source).FDateFormater.get());
}

}  // namespace vlr
