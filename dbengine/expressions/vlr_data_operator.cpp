/*
 * Turns operator codes into display text and converts between SQL type names and advanced field
 * types. Each of the three look-ups scans a constant table from the top and returns the first
 * match, so row order decides between duplicates. A miss is an ordinary result with a fixed
 * answer, not an exception. The functions keep no state and can be called in any order.
 */
#include "dbengine/expressions/vlr_data_operator.h"

#include <array>

#include "dbengine/foundation/vlr_utils.h"
#include "platform/rtl/text.h"

namespace vlr {

namespace {

// Each row carries its own code, so rows need not follow the enum's order and a code without text
// can simply be left out.
struct TOperatorName {
  TVLRDataOperator Op;
  const char16_t* Name;
};

// The operators with a text of their own; all others are "unknown".
constexpr TOperatorName kOperatorNames[] = {
    {doEQ, u"="},
    {doNE, u"<>"},
    {doGT, u">"},
    {doLT, u"<"},
    {doGE, u">="},
    {doLE, u"<="},
    {doNOT, u"NOT"},
    {doAND, u"AND"},
    {doOR, u"OR"},
    {doLIKE, u"LIKE"},
    {doNOTLIKE, u"NOT LIKE"},
    {doISNULLFUNCTION, u"ISNULL"},
    {doISNULL, u"IS NULL"},
    {doISNOTNULL, u"IS NOT NULL"},
    {doADD, u"+"},
    {doSUB, u"-"},
    {doMUL, u"*"},
    {doDIV, u"/"},
    {doCONCAT, u"||"},
    {doUPPER, u"UPPER"},
    {doLOWER, u"LOWER"},
    {doTRIM, u"TRIM"},
    {doLTRIM, u"LTRIM"},
    {doRTRIM, u"RTRIM"},
    {doSUM, u"SUM"},
    {doAVG, u"AVG"},
    {doMIN, u"MIN"},
    {doMAX, u"MAX"},
    {doCOUNT, u"COUNT"},
    {doCOUNTALL, u"COUNT(*)"},
    {doYEAR, u"YEAR"},
    {doQUARTER, u"QUARTER"},
    {doDAY, u"DAY"},
    {doWEEKDAY, u"WEEKDAY"},
    {doDAYOFWEEK, u"DAYOFWEEK"},
    {doHOUR, u"HOUR"},
    {doMINUTE, u"MINUTE"},
    {doSECOND, u"SECOND"},
    {doMSECOND, u"MSECOND"},
    {doCUMSUM, u"CUMSUM"},
    {doCUMPROD, u"CUMPROD"},
    {doGROUP_CONCAT, u"GROUP_CONCAT"},
    {doDAYOFYEAR, u"DAYOFYEAR"},
    {doISOWEEK, u"ISOWEEK"},
    {doWEEK, u"WEEK"},
    {doSTDDEV, u"STDDEV"},
    {doASCII, u"ASCII"},
    {doCHR, u"CHR"},
    {doREPEAT, u"REPEAT"},
    {doREPLACE, u"REPLACE"},
    {doEXP, u"EXP"},
    {doLOG, u"LOG"},
    {doLOG10, u"LOG10"},
    {doCOS, u"COS"},
    {doSIN, u"SIN"},
    {doACOS, u"ACOS"},
    {doASIN, u"ASIN"},
    {doATAN, u"ATAN"},
    {doATAN2, u"ATAN2"},
    {doCOT, u"COT"},
    {doTAN, u"TAN"},
    {doSQR, u"SQR"},
    {doSQRT, u"SQRT"},
    {doDEGREES, u"DEGREES"},
    {doRADIANS, u"RADIANS"},
    {doPI, u"PI"},
};

}  // namespace

// A code without a row, such as doBETWEEN, falls out of the loop to the fallback text, so a new
// operator needs a row here to be named in messages.
WideString GetOperatorName(TVLRDataOperator op) {
  for (const TOperatorName& entry : kOperatorNames) {
    if (entry.Op == op) return entry.Name;
  }
  return u"unknown";
}

// Only the argument is upper-cased, so a row can be found only if its SqlName is stored in upper
// case. The whole name must match, and surrounding blanks are not trimmed.
TVLRAdvancedFieldType SQLTypeNameToAdvancedFieldType(WideStringView name) {
  const AnsiString upper = WideToAnsi(UpperCaseWide(name));
  for (const TSQLFieldType& row : SQLFieldTypes) {
    if (upper == row.SqlName) return row.AdvancedFieldType;
  }
  return aftUnknown;
}

// When several rows share a type, the topmost one supplies the name, so converting a name to a
// type and back can give a different spelling.
WideString AdvancedFieldTypeToSQLTypeName(TVLRAdvancedFieldType type) {
  for (const TSQLFieldType& row : SQLFieldTypes) {
    if (row.AdvancedFieldType == type) return AnsiToWide(row.SqlName);
  }
  return {};
}

}  // namespace vlr
