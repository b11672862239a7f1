/*
 * Table-driven checks of two lookups: the text an operator shows, and the mapping between SQL type
 * names and field types. Neither test keeps state, so a new operator or type name needs only a new
 * row, plus the new total in the operator count.
 */
#include "dbengine/expressions/vlr_data_operator.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/text.h"

namespace vlr {
namespace {

TEST(DataOperatorTest, OperatorNamesAndTheCodesWithout) {
  const struct {
    TVLRDataOperator op;
    const char* name;
  } cases[] = {
      {doEQ, "="},
      {doNE, "<>"},
      {doLE, "<="},
      {doNOT, "NOT"},
      {doNOTLIKE, "NOT LIKE"},
      {doISNULLFUNCTION, "ISNULL"},
      {doISNOTNULL, "IS NOT NULL"},
      {doCONCAT, "||"},
      {doDIV, "/"},
      {doCOUNTALL, "COUNT(*)"},
      {doMSECOND, "MSECOND"},
      {doGROUP_CONCAT, "GROUP_CONCAT"},
      {doDAYOFYEAR, "DAYOFYEAR"},
      {doLOG10, "LOG10"},
      {doPI, "PI"},
      // No text of their own.
      {doUNDEFINED, "unknown"},
      {doIN, "unknown"},
      {doMONTH, "unknown"},
      {doLENGTH, "unknown"},
      {doSubQuery, "unknown"},
      {static_cast<TVLRDataOperator>(109), "unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(U8(GetOperatorName(c.op)), c.name);
  }
  // The table above samples the operators, while this count runs over every code, so an operator
  // that gains or loses its text shows up here even without a row of its own.
  int named = 0;
  for (int op = 0; op < kDataOperatorCount; ++op) {
    named += GetOperatorName(static_cast<TVLRDataOperator>(op)) != u"unknown" ? 1 : 0;
  }
  EXPECT_EQ(named, 66);
}

// Names match in any case but only as a whole, so "VARCHAR(10)" with its length is unknown. The
// mapping is not symmetric: "varchar2" gives aftString, which goes back to "STRING".
TEST(DataOperatorTest, SQLTypeNamesByTheFirstMatchingRow) {
  EXPECT_EQ(SQLTypeNameToAdvancedFieldType(u"varchar2"), aftString);
  EXPECT_EQ(SQLTypeNameToAdvancedFieldType(u"Money"), aftCurrency);
  EXPECT_EQ(SQLTypeNameToAdvancedFieldType(u"GUID"), aftChar);
  EXPECT_EQ(SQLTypeNameToAdvancedFieldType(u"VARCHAR(10)"), aftUnknown);
  EXPECT_EQ(SQLTypeNameToAdvancedFieldType(u""), aftUnknown);
  const struct {
    TVLRAdvancedFieldType type;
    const char16_t* name;
  } names[] = {{aftChar, u"CHAR"},       {aftString, u"STRING"}, {aftDouble, u"FLOAT"},        {aftBoolean, u"LOGICAL"},
               {aftAutoInc, u"AUTOINC"}, {aftMemo, u"MEMO"},     {aftTimeStamp, u"TIMESTAMP"}, {aftUnknown, u""}};
  for (const auto& n : names) EXPECT_EQ(AdvancedFieldTypeToSQLTypeName(n.type), n.name) << int{n.type};
}

}  // namespace
}  // namespace vlr
