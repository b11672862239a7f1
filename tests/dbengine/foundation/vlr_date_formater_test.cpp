/*
 * Checks the date formatter in both directions. The constructor splits a format into tokens and
 * literal text; TOString renders a date through that list, and ToDate walks the same list over a
 * text to rebuild the value. GetStringMaxSize gives an upper bound on the rendered length. Output
 * names come from the process-wide format settings, while parsing skips names without reading
 * them, so a format meant for reading back must carry the month as a number or a Roman numeral.
 */
#include "dbengine/foundation/vlr_date_formater.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/text.h"

namespace vlr {
namespace {

using TTokens = std::vector<TDateFormatToken>;

TEST(DateFormaterTest, Tokenizes) {
  // Matching ignores case, keeps the spelling of the format and takes the longest token first:
  // MONTHS becomes MONTH and S, not MON and leftovers. Either quote character opens literal text
  // that runs to the same character, or to the end of the format if it is never closed. An empty
  // pair of quotes still yields an empty text token.
  const struct {
    const char16_t* format;
    TTokens tokens;
  } cases[] = {
      {u"YYYY-MM-DD", {{dfYYYY, u"YYYY"}, {dfText, u"-"}, {dfMM, u"MM"}, {dfText, u"-"}, {dfDD, u"DD"}}},
      {u"'Date: 'DD.MM", {{dfText, u"Date: "}, {dfDD, u"DD"}, {dfText, u"."}, {dfMM, u"MM"}}},
      {u"Month", {{dfMONTH, u"Month"}}},
      {u"mon", {{dfMON, u"mon"}}},
      {u"Mm", {{dfMM, u"Mm"}}},
      {u"HH24:NN", {{dfHH24, u"HH24"}, {dfText, u":"}, {dfNN, u"NN"}}},
      {u"Dec", {{dfD, u"D"}, {dfText, u"ec"}}},  // letters of unquoted text are tokens
      {u"\"a'b\"x", {{dfText, u"a'b"}, {dfText, u"x"}}},
      {u"''DD", {{dfText, u""}, {dfDD, u"DD"}}},
      {u"DD'open", {{dfDD, u"DD"}, {dfText, u"open"}}},
      {u"YYYYY", {{dfYYYY, u"YYYY"}, {dfText, u"Y"}}},
      {u"MONTHS", {{dfMONTH, u"MONTH"}, {dfS, u"S"}}},
      {u"hh12ampm", {{dfHH12, u"hh12"}, {dfAMPM, u"ampm"}}},
      {u"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.format));
    EXPECT_EQ(TDateFormater(c.format).Tokens(), c.tokens);
  }
}

TEST(DateFormaterTest, FormatsEveryToken) {
  const TDateTime dt = EncodeDateTime(2015, 3, 7, 13, 5, 9, 45);  // a Saturday
  // Seven appears twice for different reasons: DW numbers the weekday with Saturday as 7, and D is
  // the unpadded day of the month. DDD is the day of the year, 31 + 28 + 7 = 66. HH and H without
  // a number use the twelve-hour clock.
  const TDateFormater all(
      u"YYYY|YY|YEAR|Q|MONTH|MON|MM|M|RM|DDD|DD|DAY|DY|DW|D|HH12|HH24|HH|H12|H24|H|NN|N|SS|S|ZZZ|Z|AMPM");
  EXPECT_EQ(U8(all.TOString(dt)),
            "2015|15|2015|1|March|Mar|03|3|III|66|07|Saturday|Sat|7|7|01|13|01|1|13|1|05|5|09|9|045|45|PM");
  EXPECT_EQ(TDateFormater(u"YYYY-MM-DD").TOString(EncodeDate(2015, 3, 7)), u"2015-03-07");
  EXPECT_EQ(TDateFormater(u"RM").TOString(EncodeDate(2015, 4, 1)), u"IV");
  EXPECT_EQ(TDateFormater(u"YYYY").TOString(EncodeDate(33, 1, 1)), u"0033");
  const TDateTime noon = EncodeDateTime(2015, 3, 7, 12, 0, 0, 0);
  // The twelve-hour clock runs from 00 to 11, so noon is 00 PM and midnight is 00 AM.
  EXPECT_EQ(TDateFormater(u"HH12 HH24 AMPM").TOString(noon), u"00 12 PM");
  EXPECT_EQ(TDateFormater(u"HH AMPM").TOString(EncodeDate(2015, 3, 7)), u"00 AM");
  // Day 1 January 0001 is -693593, so this value lies before the first year that can be shown.
  EXPECT_THROW(TDateFormater(u"YYYY").TOString(-700000), EConvertError);
}

TEST(DateFormaterTest, NamesFollowTheLocale) {
  TFormatSettingsScope scope;
  // The name arrays count from zero: index 2 is March, and index 6 is Saturday because the week
  // starts with Sunday.
  FormatSettings().LongMonthNames[2] = u"M\u00e4rz";
  FormatSettings().ShortDayNames[6] = u"Sa";
  EXPECT_EQ(TDateFormater(u"MONTH DY").TOString(EncodeDate(2015, 3, 7)), u"M\u00e4rz Sa");
  // The English tables are separate from the settings and keep their names after the change above.
  EXPECT_EQ(WideString(EnglishMonthNames[2]), u"March");
  EXPECT_EQ(WideString(EnglishDayNames[6]), u"Saturday");
}

TEST(DateFormaterTest, Parses) {
  // Two-digit years fall in a sliding or fixed window in which 15 means 2015 and 35 means 1935. A
  // quarter without a month gives its first month, so quarter 3 is (3 - 1) * 3 + 1 = July. If the
  // year, month or day is not supplied, the date part stays 0.
  const struct {
    const char16_t* format;
    const char16_t* text;
    TDateTime result;
  } cases[] = {
      {u"YY/MM/DD", u"15/03/07", EncodeDate(2015, 3, 7)},
      {u"YY/MM/DD", u"35/03/07", EncodeDate(1935, 3, 7)},
      {u"YYYY Q DD", u"2015 3 01", EncodeDate(2015, 7, 1)},
      {u"YYYY Q DD", u"2015 1 01", EncodeDate(2015, 1, 1)},
      {u"YYYY Q", u"2015 3", 0},  // no day: 30 December 1899
      {u"YYYY-RM-DD", u"2015-IV-05", EncodeDate(2015, 4, 5)},
      {u"YYYY-RM-DD", u"2015-ix-05", EncodeDate(2015, 9, 5)},
      {u"YYYY-RM-DD", u"2015-VIII-05", EncodeDate(2015, 8, 5)},
      {u"HH:NN AMPM", u"01:30 PM", EncodeTime(13, 30, 0, 0)},
      {u"HH AMPM", u"00 PM", EncodeTime(12, 0, 0, 0)},
      {u"'Date: 'DD.MM.YYYY", u"Date: 07.03.2015", EncodeDate(2015, 3, 7)},
      {u"D/M/YYYY H24:N", u"7/3/2015 9:5", EncodeDateTime(2015, 3, 7, 9, 5, 0, 0)},
      {u"DAY, DD.MM.YYYY", u"Sat, 07.03.2015", EncodeDate(2015, 3, 7)},  // names skip their token's length
      {u"DD MON YYYY", u"07 Mar 2015", 0},                                    // the month is skipped
      {u"MONTH DD YYYY", u"March 07 2015", 0},                                   // the month is skipped
      {u"HH24:NN:SS.ZZZ", u"23:59:58.123", EncodeTime(23, 59, 58, 123)},
      {u"YYYY-MM-DD HH24:NN", u"1800-01-01 12:00", EncodeDateTime(1800, 1, 1, 12, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.format) + " / " + U8(c.text));
    try {
      // An exception is turned into a failure of this one case, so the remaining cases still run.
      EXPECT_EQ(TDateFormater(c.format).ToDate(c.text), c.result);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

TEST(DateFormaterTest, ParseFailures) {
  const struct {
    const char16_t* format;
    const char16_t* text;
  } conversion_errors[] = {
      {u"HH AMPM", u"12 PM"},     {u"HH24", u"24"},           {u"YYYY-MM-DD", u"2015-13-01"},
      {u"YYYY-MM-DD", u"2015-04-31"}, {u"DD", u"xx"},         {u"YYYY-RM-DD", u"2015-Q-01"},
      {u"YYYY-MM-DD", u"2015-03"},
  };
  for (const auto& c : conversion_errors) {
    SCOPED_TRACE(U8(c.format) + " / " + U8(c.text));
    EXPECT_THROW(TDateFormater(c.format).ToDate(c.text), EConvertError);
  }
  try {
    // A wrong AM/PM word raises the engine's own exception with a native code, unlike the
    // conversion errors above.
    TDateFormater(u"HH AMPM").ToDate(u"01 xm");
    FAIL() << "no error";
  } catch (const EVLRException& e) {
    EXPECT_EQ(U8(e.Message()), "AM/PM word expected, but 'xm' found - Native error: 30129");
  }
}

TEST(DateFormaterTest, FormattedTextsParseBack) {
  // Each format holds enough to restore the value to the millisecond. The one without separators
  // works because its fields have fixed widths, the twelve-hour ones carry AMPM, and the one with
  // MON also has RM, since the month name is skipped.
  const char16_t* formats[] = {u"YYYY-MM-DD HH24:NN:SS.ZZZ", u"DD.MM.YYYY H24:N:S:Z", u"YYYYMMDDHH24NNSSZZZ",
                               u"D/M/YEAR HH12:NN:SS.ZZZ AMPM", u"MON DD-RM-YYYY h:n:s.z ampm"};
  const TDateTime values[] = {EncodeDateTime(2015, 3, 7, 13, 5, 9, 45), EncodeDateTime(2000, 2, 29, 0, 0, 0, 0),
                              EncodeDateTime(2024, 12, 31, 12, 0, 0, 999),
                              EncodeDateTime(9999, 12, 31, 23, 59, 59, 999),
                              EncodeDateTime(1800, 1, 1, 18, 30, 0, 0), EncodeDateTime(1, 1, 1, 11, 0, 0, 1)};
  for (const char16_t* format : formats) {
    const TDateFormater formater(format);
    for (TDateTime value : values) {
      const WideString text = formater.TOString(value);
      SCOPED_TRACE(U8(format) + " / " + U8(text));
      EXPECT_EQ(formater.ToDate(text), value);
      EXPECT_LE(static_cast<int32_t>(text.size()), formater.GetStringMaxSize());
    }
  }
}

TEST(DateFormaterTest, LongestText) {
  // Sizes count the output, not the token's spelling: HH24 adds two characters, giving
  // 2+1+3+1+4+1+2+1+2 = 17.
  EXPECT_EQ(TDateFormater(u"DD-MON-YYYY HH24:NN").GetStringMaxSize(), 17);
  // Two literal characters plus the nine of "September".
  EXPECT_EQ(TDateFormater(u"'ab'MONTH").GetStringMaxSize(), 11);
  // No date or time gives a longer text than the bound, whatever the token.
  const TDateFormater all(u"MONTH DAY DDD Z ZZZ RM DW H24 AMPM Q");
  int32_t longest = 0;
  for (int day = 0; day < 366; day += 7) {
    // Steps of seven days cover the whole leap year, and the added fraction varies the hour
    // between 0 and 23.
    const TDateTime value = EncodeDate(2020, 1, 1) + day + (day % 24) / 24.0;
    longest = std::max(longest, static_cast<int32_t>(all.TOString(value).size()));
  }
  EXPECT_LE(longest, all.GetStringMaxSize());
}

// Inherits everything but the class name, to show that Assign refuses even a derived class as its
// source.
class TOtherFormater : public TDateFormater {
 public:
  using TDateFormater::TDateFormater;
  const char* ClassName() const override { return "TOtherFormater"; }
};

TEST(DateFormaterTest, Assign) {
  TDateFormater target(u"YYYY");
  const TDateFormater source(u"DD.MM");
  target.Assign(&source);
  EXPECT_EQ(target.Tokens(), source.Tokens());
  try {
    target.Assign(nullptr);
    FAIL() << "no error";
  } catch (const EVLRException& e) {
    EXPECT_EQ(U8(e.Message()), "Nil pointer occured - Native error: 12200");
  }
  const TOtherFormater other(u"HH");
  try {
    target.Assign(&other);
    FAIL() << "no error";
  } catch (const EVLRException& e) {
    EXPECT_EQ(U8(e.Message()),
              "Error in Assign method - invalid source class. Self.ClassName = TDateFormater, "
              "Source.ClassName = TOtherFormater - Native error: 12201");
  }
  // Both refused assignments left the tokens taken from the first source untouched.
  EXPECT_EQ(target.Tokens(), source.Tokens());
}

}  // namespace
}  // namespace vlr
