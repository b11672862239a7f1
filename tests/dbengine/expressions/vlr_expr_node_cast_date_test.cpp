// CAST, the date functions, DATEADD and DATEDIFF, the BLOB literal and
// LAST_AUTOINC over a stand-in table.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "dbengine/expressions/vlr_expr_node_blob_function.h"
#include "dbengine/expressions/vlr_expr_node_cast.h"
#include "dbengine/expressions/vlr_expr_node_date_add_function.h"
#include "dbengine/expressions/vlr_expr_node_date_diff_function.h"
#include "dbengine/expressions/vlr_expr_node_date_function.h"
#include "dbengine/expressions/vlr_expr_node_system.h"
#include "dbengine/foundation/vlr_utils.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/datetime.h"
#include "tests/dbengine/expressions/vlr_expressions_test_util.h"
#include "tests/dbengine/expressions/vlr_function_cases.h"

namespace vlr::expressions_test {
namespace vlr_expr_node_cast_date_test {

// Checks casts, date functions, BLOB literals and last autoincrement values by building single
// nodes and evaluating them. Short factory functions make the constants and the nodes, and most
// tests list them in tables whose builders are run later by CheckFunctionCases or
// CheckFunctionFailures. Two things live outside the nodes: a fake clock that supplies the current
// time, and TAutoincTables, which supplies column values and records each table opened. Both must
// outlive the nodes that read them, so the tests declare them first.
TVLRExprNodePtr I(int64_t v) { return Const(Typed(bftSignedInt64, v)); }
// The conversion is applied to the variant before Const takes it. The Cyrillic row of the Cast
// test passes Wide to Const directly and so skips this step.
TVLRExprNodePtr S(const char16_t* v) {
  auto value = Wide(v);
  value->ConvertWideStringToAnsiStringIfNotUnicode();
  return Const(value);
}
// The null carries a type. The DATEADD and DATEDIFF rows ask for a bftDate null in the date
// position, while the default serves where a number or an untyped operand would stand.
TVLRExprNodePtr N(TVLRBaseFieldType type = bftSignedInt32) { return Const(Null(type)); }
// Starting from a null of type bftDate fixes the kind of value before the day is stored. This
// matters to DATEADD, whose result is a bftDate for this operand and a bftDateTime for one made by
// Stamp.
TVLRExprNodePtr Date(int y, int m, int d) {
  auto value = Null(bftDate);
  value->SetAsTDate(EncodeDate(y, m, d));
  return Const(value);
}
TVLRExprNodePtr Stamp(int y, int m, int d, int h, int n, int s, int ms) {
  auto value = Null(bftDateTime);
  value->SetAsTDateTime(EncodeDateTime(y, m, d, h, n, s, ms));
  return Const(value);
}
// The operand may be null, as for SYSDATE and CURRENT_DATE, which take none. The format is used by
// the TODATE and TOSTRING rows; the other callers leave it empty.
TVLRExprNodePtr Fn(TVLRDataOperator op, TVLRExprNodePtr node, const char16_t* format = u"") {
  return std::make_unique<TVLRExprNodeDateFunction>(nullptr, op, std::move(node), format);
}
// Leaving size out passes a null node, meaning no length was given. That differs from a size node
// whose value is NULL, which the Failures test expects to raise 30016.
TVLRExprNodePtr Cast(TVLRExprNodePtr node, TVLRAdvancedFieldType type, TVLRExprNodePtr size = nullptr) {
  return std::make_unique<TVLRExprNodeCast>(nullptr, std::move(node), type, std::move(size));
}
// Null operands are passed on unchecked, and the Failures test relies on that to reach the node's
// own errors.
TVLRExprNodePtr DateAdd(TVLRDatePart part, TVLRExprNodePtr number, TVLRExprNodePtr date) {
  return std::make_unique<TVLRExprNodeDateAddFunction>(nullptr, part, std::move(number), std::move(date));
}
// The order of the operands sets the sign: the result counts from start to end, so an end in an
// earlier year gives a negative number of years.
TVLRExprNodePtr DateDiff(TVLRDatePart part, TVLRExprNodePtr start, TVLRExprNodePtr end) {
  return std::make_unique<TVLRExprNodeDateDiffFunction>(nullptr, part, std::move(start), std::move(end));
}
// The text is decoded while the node is being constructed, so malformed input raises here, before
// any evaluation.
TVLRExprNodePtr Blob(const char16_t* text, TVLRBLOBValueFormat format) {
  return std::make_unique<TVLRExprNodeBLOBFunction>(nullptr, doTOBLOB, text, format);
}

class CastDateTest : public ExpressionsTest {};

TEST_F(CastDateTest, Cast) {
  // After the label and the builder, a row gives the shown text, the value's base type, the node's
  // advanced type and a size. The length in the cast cuts the text but is not that size:
  // VARCHAR(3) and VARCHAR(5) both report 2048. CHAR without a length reports 3, the length of
  // 'abc'.
  const TFunctionCase cases[] = {
      {"CAST('abcdef' AS VARCHAR(3))", [] { return Cast(S(u"abcdef"), aftString, I(3)); }, "abc", bftVarchar,
       aftString, 2048},
      // The limit holds for a value that becomes text only by the cast.
      {"CAST(12345 AS VARCHAR(3))", [] { return Cast(I(12345), aftString, I(3)); }, "123", bftVarchar, aftString,
       2048},
      {"CAST(N'\u0436\u0437\u0438\u0439' AS WIDECHAR(2))", [] { return Cast(Const(Wide(u"жзий")), aftWideChar, I(2)); },
       "жз", bftWideChar, aftWideChar, 1032},
      {"CAST('abc' AS CHAR)", [] { return Cast(S(u"abc"), aftChar); }, "abc", bftChar, aftChar, 3},
      {"CAST('42' AS INTEGER)", [] { return Cast(S(u"42"), aftInteger); }, "42", bftSignedInt32, aftInteger, 0},
      {"CAST(NULL AS VARCHAR(5))", [] { return Cast(N(), aftString, I(5)); }, "NULL", bftVarchar, aftString, 2048},
      {"CAST('2015-11-06' AS DATE)", [] { return Cast(Date(2015, 11, 6), aftString); }, "11/6/2015", bftVarchar,
       aftString, 1024},
  };
  CheckFunctionCases(cases);
}

TEST_F(CastDateTest, CurrentDateAndTimeComeFromTheWallClock) {
  // No node is handed this clock, yet the nodes read their time from it, so it has to exist before
  // the first evaluation and last until the final one.
  TFakeClock clock(0, EncodeDateTime(2015, 11, 6, 13, 45, 30, 250));
  const TFunctionCase cases[] = {
      {"SYSDATE", [] { return Fn(doSYSDATE, nullptr); }, "11/6/2015 1:45:30 PM", bftDateTime, aftDateTime, 0},
      {"CURRENT_DATE", [] { return Fn(doCURRENT_DATE, nullptr); }, "11/6/2015", bftDate, aftDateTime, 0},
      {"CURRENT_TIME", [] { return Fn(doCURRENT_TIME, nullptr); }, "1:45:30 PM", bftTime, aftDateTime, 0},
  };
  CheckFunctionCases(cases);
  TVLRExprNodePtr now = Fn(doSYSDATE, nullptr);
  // Time counts milliseconds since midnight: 13:45:30.250 is 49530 seconds and 250 ms, or
  // 49530250. The shown text stops at seconds, so this is the check that the milliseconds survive.
  EXPECT_EQ(now->GetDataValue()->GetAsVLRDateTime().Time, ((13 * 60 + 45) * 60 + 30) * 1000 + 250);
  clock.Advance(1000);
  // The same node is evaluated again after the clock has moved from 30.250 to 31.250 seconds. A
  // node that kept its first result would still show 30.
  EXPECT_EQ(Shown(*now->GetDataValue()), "11/6/2015 1:45:31 PM");
}

TEST_F(CastDateTest, ToDateAndToString) {
  // The parts named in a TODATE format choose the result type: time parts give bftTime, date parts
  // bftDate and both together bftDateTime. A null gives bftDateTime even with the format 'YYYY'.
  // For TOSTRING the size follows the result: 16 is the length of '06.11.2015 13:45', while its
  // format has 18 characters.
  const TFunctionCase cases[] = {
      {"TODATE('12:30', 'HH24:NN')", [] { return Fn(doTODATE, S(u"12:30"), u"HH24:NN"); }, "12:30:00 PM", bftTime,
       aftDateTime, 0},
      {"TODATE('2015-11-06', 'YYYY-MM-DD')", [] { return Fn(doTODATE, S(u"2015-11-06"), u"YYYY-MM-DD"); },
       "11/6/2015", bftDate, aftDateTime, 0},
      {"TODATE('2015-11-06 12:30', 'YYYY-MM-DD HH24:NN')",
       [] { return Fn(doTODATE, S(u"2015-11-06 12:30"), u"YYYY-MM-DD HH24:NN"); }, "11/6/2015 12:30:00 PM",
       bftDateTime, aftDateTime, 0},
      {"TODATE(NULL, 'YYYY')", [] { return Fn(doTODATE, N(), u"YYYY"); }, "NULL", bftDateTime, aftDateTime, 0},
      {"TOSTRING(6 Nov 2015, 'YYYY-MM-DD')", [] { return Fn(doTOString, Date(2015, 11, 6), u"YYYY-MM-DD"); },
       "2015-11-06", bftChar, aftString, 10},
      {"TOSTRING(6 Nov 2015 13:45, 'DD.MM.YYYY HH24:NN')",
       [] { return Fn(doTOString, Stamp(2015, 11, 6, 13, 45, 0, 0), u"DD.MM.YYYY HH24:NN"); }, "06.11.2015 13:45",
       bftChar, aftString, 16},
      {"TOSTRING(NULL, 'YYYY')", [] { return Fn(doTOString, N(), u"YYYY"); }, "NULL", bftVarchar, aftString, 4},
  };
  CheckFunctionCases(cases);
}

TEST_F(CastDateTest, DateParts) {
  const TDateTime moment = EncodeDateTime(2015, 9, 30, 13, 45, 30, 250);  // a Wednesday
  // Returns a builder for a table row. The inner lambda copies op and moment because it runs after
  // this call has returned, when a reference to op would dangle.
  const auto at = [moment](TVLRDataOperator op) {
    return [op, moment] {
      auto value = Null(bftDateTime);
      value->SetAsTDateTime(moment);
      return Fn(op, Const(value));
    };
  };
  // Quarters are probed at their edges: 30 September is still 3, 1 April is already 2 and 31
  // December is 4. The names report size 9 whatever the result, so 'Sunday' and NULL have the same
  // size as 'Wednesday'.
  const TFunctionCase cases[] = {
      {"YEAR", at(doYEAR), "2015", bftUnsignedInt16, aftWord, 0},
      {"QUARTER of 30 September", at(doQUARTER), "3", bftUnsignedInt16, aftWord, 0},
      {"MONTH", at(doMONTH), "9", bftUnsignedInt16, aftWord, 0},
      {"DAY", at(doDAY), "30", bftUnsignedInt16, aftWord, 0},
      {"HOUR", at(doHOUR), "13", bftUnsignedInt16, aftWord, 0},
      {"MINUTE", at(doMINUTE), "45", bftUnsignedInt16, aftWord, 0},
      {"SECOND", at(doSECOND), "30", bftUnsignedInt16, aftWord, 0},
      {"MSECOND", at(doMSECOND), "250", bftUnsignedInt16, aftWord, 0},
      {"DAYNAME", at(doDAYNAME), "Wednesday", bftVarchar, aftString, 9},
      {"MONTHNAME", at(doMONTHNAME), "September", bftVarchar, aftString, 9},
      {"DAYNAME of a Sunday", [] { return Fn(doDAYNAME, Date(2023, 1, 1)); }, "Sunday", bftVarchar, aftString, 9},
      {"QUARTER of 31 December", [] { return Fn(doQUARTER, Date(2022, 12, 31)); }, "4", bftUnsignedInt16, aftWord,
       0},
      {"QUARTER of 1 April", [] { return Fn(doQUARTER, Date(2022, 4, 1)); }, "2", bftUnsignedInt16, aftWord, 0},
      // A date part of a text reads the text as a date-time.
      {"MONTH('3/15/2024')", [] { return Fn(doMONTH, S(u"3/15/2024")); }, "3", bftUnsignedInt16, aftWord, 0},
      {"YEAR(NULL)", [] { return Fn(doYEAR, N()); }, "NULL", bftUnsignedInt16, aftWord, 0},
      {"DAYNAME(NULL)", [] { return Fn(doDAYNAME, N()); }, "NULL", bftVarchar, aftString, 9},
  };
  CheckFunctionCases(cases);
}

TEST_F(CastDateTest, WeekNumbersAroundTheYearsEnds) {
  // 1 January on each weekday (2018 Monday .. 2023 Sunday), the days
  // around it, 29 February and 31 December. WEEK counts from 1 January with
  // a new week each Monday; ISOWEEK's week 1 holds the first Thursday.
  const struct {
    int y, m, d;
    // weekday counts from Sunday as 1 and day_of_week from Monday as 1, so Sunday 1 January 2023
    // is 1 in one and 7 in the other. As an example of week, 2016 began on a Friday, so week 2
    // started on 4 January and 29 February falls in week 10. Its iso_week is 9, because 1 January
    // 2016 still belonged to ISO week 53 of the year before.
    int week, iso_week, day_of_year, weekday, day_of_week;
  } days[] = {
      {2017, 12, 31, 53, 52, 365, 1, 7}, {2018, 1, 1, 1, 1, 1, 2, 1},      {2018, 1, 7, 1, 1, 7, 1, 7},
      {2018, 1, 8, 2, 2, 8, 2, 1},       {2018, 12, 31, 53, 1, 365, 2, 1}, {2019, 1, 1, 1, 1, 1, 3, 2},
      {2019, 12, 31, 53, 1, 365, 3, 2},  {2020, 1, 1, 1, 1, 1, 4, 3},      {2020, 2, 29, 9, 9, 60, 7, 6},
      {2020, 12, 31, 53, 53, 366, 5, 4}, {2014, 12, 31, 53, 1, 365, 4, 3}, {2015, 1, 1, 1, 1, 1, 5, 4},
      {2015, 12, 31, 53, 53, 365, 5, 4}, {2016, 1, 1, 1, 53, 1, 6, 5},     {2016, 2, 29, 10, 9, 60, 2, 1},
      {2016, 12, 31, 53, 52, 366, 7, 6}, {2021, 12, 31, 53, 52, 365, 6, 5}, {2022, 1, 1, 1, 52, 1, 7, 6},
      {2022, 1, 2, 1, 52, 2, 1, 7},      {2022, 1, 3, 2, 1, 3, 2, 1},      {2022, 12, 31, 53, 52, 365, 7, 6},
      {2023, 1, 1, 1, 52, 1, 1, 7},      {2023, 1, 2, 2, 1, 2, 2, 1},      {2023, 12, 31, 53, 52, 365, 1, 7},
      {2024, 2, 29, 9, 9, 60, 5, 4},
  };
  for (const auto& day : days) {
    SCOPED_TRACE(testing::Message() << day.y << "-" << day.m << "-" << day.d);
    // An operator is fixed when its node is built, so each part needs a new node. The number is
    // copied out before the node is destroyed on return, and as an int it compares directly with
    // the table's fields.
    const auto part = [&](TVLRDataOperator op) {
      TVLRExprNodePtr node = Fn(op, Date(day.y, day.m, day.d));
      EXPECT_EQ(node->GetDataType(), aftWord);
      return static_cast<int>(node->GetDataValue()->GetAsWord());
    };
    EXPECT_EQ(part(doWEEK), day.week);
    EXPECT_EQ(part(doISOWEEK), day.iso_week);
    EXPECT_EQ(part(doDAYOFYEAR), day.day_of_year);
    EXPECT_EQ(part(doWEEKDAY), day.weekday);
    EXPECT_EQ(part(doDAYOFWEEK), day.day_of_week);
  }
}

TEST_F(CastDateTest, DateAddAndDateDiff) {
  // A month added to 31 January 2016 stops at 29 February, the last day there is. Passing the year
  // 9999 gives NULL, not an error. DATEDIFF counts calendar boundaries for YEAR: 1 January 2016 to
  // 31 December 2015 is one day but gives -1. NULL results have the base type bftUnknown, while
  // the node still reports its declared type.
  const TFunctionCase cases[] = {
      {"DATEADD(DAY, 5, date)", [] { return DateAdd(dpDAY, I(5), Date(2015, 11, 6)); }, "11/11/2015", bftDate,
       aftDate, 0},
      {"DATEADD(MONTH, 1, 31 Jan 2016)", [] { return DateAdd(dpMONTH, I(1), Date(2016, 1, 31)); }, "2/29/2016",
       bftDate, aftDate, 0},
      {"DATEADD(HOUR, -2, datetime)", [] { return DateAdd(dpHOUR, I(-2), Stamp(2015, 11, 6, 1, 0, 0, 0)); },
       "11/5/2015 11:00:00 PM", bftDateTime, aftDateTime, 0},
      {"DATEADD(YEAR, 1, 9999-01-01)", [] { return DateAdd(dpYEAR, I(1), Date(9999, 1, 1)); }, "NULL", bftUnknown,
       aftDate, 0},
      {"DATEADD(DAY, 1, NULL)", [] { return DateAdd(dpDAY, I(1), N(bftDate)); }, "NULL", bftUnknown, aftDate, 0},
      {"DATEDIFF(DAY, 6 Nov, 11 Nov)", [] { return DateDiff(dpDAY, Date(2015, 11, 6), Date(2015, 11, 11)); }, "5",
       bftSignedInt32, aftInteger, 0},
      {"DATEDIFF(YEAR, 2016, 2015)", [] { return DateDiff(dpYEAR, Date(2016, 1, 1), Date(2015, 12, 31)); }, "-1",
       bftSignedInt32, aftInteger, 0},
      {"DATEDIFF(MINUTE, 23:59, 00:01)",
       [] { return DateDiff(dpMINUTE, Stamp(2015, 11, 5, 23, 59, 0, 0), Stamp(2015, 11, 6, 0, 1, 0, 0)); }, "2",
       bftSignedInt32, aftInteger, 0},
      {"DATEDIFF(DAY, NULL, date)", [] { return DateDiff(dpDAY, N(bftDate), Date(2015, 11, 6)); }, "NULL",
       bftUnknown, aftInteger, 0},
  };
  CheckFunctionCases(cases);
}

TEST_F(CastDateTest, BLOBLiteralsDecodeOnce) {
  const TFunctionCase cases[] = {
      {"TOBLOB('414243', HEX)", [] { return Blob(u"414243", bvfHEX); }, "ABC", bftBlob, aftBlob, 0},
      {"TOBLOB('QUJD')", [] { return Blob(u"QUJD", bvfMIME64); }, "ABC", bftBlob, aftBlob, 0},
      {"TOBLOB('')", [] { return Blob(u"", bvfMIME64); }, "NULL", bftBlob, aftBlob, 0},
  };
  CheckFunctionCases(cases);
  // Both notations of the same bytes give the same bytes.
  const uint8_t bytes[] = {0x00, 0xFF, 0x10, 0x80, 0x7F};
  // Both nodes are held in named variables because the loop below works with raw pointers to them.
  TVLRExprNodePtr hex = Blob(u"00FF10807F", bvfHEX);
  TVLRExprNodePtr mime = Blob(u"AP8QgH8=", bvfMIME64);
  for (TVLRExprNode* node : {hex.get(), mime.get()}) {
    const TVLRVariant& value = *node->GetDataValue();
    // This must stop the test on a mismatch, since the comparison below reads five bytes and would
    // run past a shorter value.
    ASSERT_EQ(value.DataSize(), 5);
    // The bytes are compared as raw memory because the first one is zero, which would end a
    // comparison of C strings at once.
    EXPECT_EQ(std::memcmp(value.PData(), bytes, 5), 0);
  }
}

// A table of the components layer as LAST_AUTOINC sees it: its columns and
// last values, and a count of the tables open now.
struct TAutoincTables {
  // Maps a column name to its field number and type. Keys must be in upper case, because
  // FindColumn converts the requested name before looking it up.
  std::map<WideString, std::pair<int32_t, TVLRAdvancedFieldType>> Columns{{u"ID", {0, aftAutoInc}},
                                                                          {u"BIG", {1, aftAutoIncLargeint}}};
  // Keyed by the field number from Columns. The second value exceeds 2147483647, so it would not
  // survive a 32-bit path.
  std::map<int32_t, int64_t> LastValues{{0, 41}, {1, 5000000000}};
  int32_t Open = 0;
  // Grows with each opening and is not shortened when a table closes, so index 1 still describes
  // the second opening after that table is gone.
  std::vector<TVLRLastAutoincTableParams> Opened;

  // Counts itself in Open on construction and out again on destruction, which lets a test see a
  // leaked table as a count above zero. It keeps a reference to its owner, so the owner has to
  // outlive it.
  class TTable : public IVLRLastAutoincTable {
   public:
    explicit TTable(TAutoincTables& tables) : FTables(tables) { ++FTables.Open; }
    ~TTable() override { --FTables.Open; }
    // On a miss the two output arguments are left untouched, so the caller may use them only after
    // a true result.
    bool FindColumn(WideStringView name, int32_t& field_no, TVLRAdvancedFieldType& type) override {
      const auto found = FTables.Columns.find(UpperCaseWide(name));
      if (found == FTables.Columns.end()) return false;
      field_no = found->second.first;
      type = found->second.second;
      return true;
    }
    // Looks the value up at each call, so a test can change LastValues while a table is open.
    // Using at raises for an unknown field number, where the index operator would add a zero
    // entry.
    int64_t LastAutoincValue(int32_t field_no) override { return FTables.LastValues.at(field_no); }

   private:
    TAutoincTables& FTables;
  };

  // The returned function captures this, so the object must stay in place for as long as any node
  // may call it, including to open a table for a copy.
  TVLRLastAutoincTableOpener Opener() {
    return [this](const TVLRLastAutoincTableParams& params) {
      Opened.push_back(params);
      return std::make_unique<TTable>(*this);
    };
  }
};

TEST_F(CastDateTest, LastAutoincKeepsItsOwnTableOpenWhileItLives) {
  TAutoincTables tables;
  {
    TVLRExprNodeSystem node(nullptr, doLASTAUTOINC, u"orders", u"id", true, "S1", "db", tables.Opener());
    // The table is already open although nothing has been evaluated: the constructor opens it and
    // looks up the column.
    EXPECT_EQ(tables.Open, 1);
    ASSERT_EQ(tables.Opened.size(), 1u);
    EXPECT_EQ(tables.Opened[0].TableName, u"orders");
    EXPECT_EQ(tables.Opened[0].SessionName, "S1");
    EXPECT_EQ(tables.Opened[0].DatabaseName, "db");
    EXPECT_TRUE(tables.Opened[0].InMemory);
    EXPECT_EQ(node.GetDataType(), aftAutoInc);
    EXPECT_EQ(node.GetDataSize(), 0);
    EXPECT_EQ(node.GetDataValue()->DataType(), bftSignedInt32);
    EXPECT_EQ(node.GetDataValue()->GetAsInteger(), 41);
    // The value is read at each evaluation.
    tables.LastValues[0] = 42;
    // Only the map changed between the two readings, so 42 shows that the node did not keep the
    // earlier 41.
    EXPECT_EQ(node.GetDataValue()->GetAsInteger(), 42);
    {
      // A copy opens a table of its own.
      TVLRExprNodePtr copy = node.MakeCopy(nullptr);
      // Two open tables show that the copy does not share its source's table, so either node can
      // be destroyed without closing the other's.
      EXPECT_EQ(tables.Open, 2);
      EXPECT_EQ(tables.Opened[1].TableName, u"orders");
      EXPECT_EQ(copy->GetDataValue()->GetAsInteger(), 42);
    }
    // The copy has closed its own table and left the original's open.
    EXPECT_EQ(tables.Open, 1);
    // The column's type decides the width of the value: aftAutoIncLargeint gives a 64-bit result,
    // where the id column gave a 32-bit one.
    TVLRExprNodeSystem big(nullptr, doLASTAUTOINC, u"orders", u"big", false, "S1", "", tables.Opener());
    EXPECT_EQ(big.GetDataValue()->DataType(), bftSignedInt64);
    EXPECT_EQ(big.GetDataValue()->GetAsInt64(), 5000000000);
  }
  // Both nodes have left the inner block by now, so their tables must be closed.
  EXPECT_EQ(tables.Open, 0);
}

TEST_F(CastDateTest, Failures) {
  // Declared before the table of cases because some of its lambdas capture it by reference and run
  // later.
  TAutoincTables tables;
  // The codes tell apart places that share a message: a missing DATEADD date gives 12438 when the
  // value is asked for and 12439 when the type is. A NULL number of days raises 30016, whereas a
  // NULL date makes the result NULL, as the DATEADD rows above show.
  const TFunctionFailure cases[] = {
      {"a date part without operand", [] { Fn(doYEAR, nullptr)->GetDataValue(); }, 11606,
       "Argument expected in SQL function YEAR"},
      {"a date function of another operator", [] { Fn(doADD, I(1))->GetDataValue(); }, 30130,
       "Unknown operator: '+'"},
      {"its type", [] { Fn(doADD, I(1))->GetDataType(); }, 30287, "Unknown operator: '+'"},
      {"DATEADD without date", [] { DateAdd(dpDAY, I(1), nullptr)->GetDataValue(); }, 12438, "Nil pointer occured"},
      {"DATEADD without date: type", [] { DateAdd(dpDAY, I(1), nullptr)->GetDataType(); }, 12439,
       "Nil pointer occured"},
      {"DATEADD(DAY, NULL, date)", [] { DateAdd(dpDAY, N(), Date(2015, 1, 1))->GetDataValue(); }, 30016,
       "Value is Null"},
      {"DATEDIFF without start", [] { DateDiff(dpDAY, nullptr, Date(2015, 1, 1))->GetDataValue(); }, 12449,
       "Nil pointer occured"},
      {"DATEDIFF without end", [] { DateDiff(dpDAY, Date(2015, 1, 1), nullptr)->GetDataValue(); }, 12450,
       "Nil pointer occured"},
      {"CAST with a NULL size", [] { Cast(S(u"abc"), aftString, N())->GetDataValue(); }, 30016, "Value is Null"},
      {"TOBLOB of a text that is no hexadecimal", [] { Blob(u"4G", bvfHEX); }, 11344,
       "Error - cannot convert BLOB value \"4G\", format = 1"},
      {"TOBLOB of another operator",
       [] { TVLRExprNodeBLOBFunction(nullptr, doCAST, u"QUJD", bvfMIME64).GetDataValue(); }, 11343,
       "Unknown operator: 'unknown'"},
      // Found while the expression is parsed: the node is never made.
      {"LAST_AUTOINC of a missing column",
       [&] { TVLRExprNodeSystem(nullptr, doLASTAUTOINC, u"orders", u"nope", false, "", "", tables.Opener()); }, 30337,
       "Field 'nope' not found"},
      {"LAST_AUTOINC of another operator",
       [&] {
         TVLRExprNodeSystem(nullptr, doCAST, u"orders", u"id", false, "", "", tables.Opener()).GetDataValue();
       },
       30338, "Unknown operator: 'unknown'"},
  };
  CheckFunctionFailures(cases);
  // The row with the missing column fails inside the node's constructor, after the table was
  // opened. A count of zero shows that the table is closed even though no finished node existed to
  // do it.
  EXPECT_EQ(tables.Open, 0);
}

}  // namespace vlr_expr_node_cast_date_test
}  // namespace vlr::expressions_test
