/*
 * Checks date-times held as a double: whole days counted from 30 December 1899, with the time of
 * day as the fraction. Encoding and decoding come first, then ISO weeks, formatting and parsing,
 * which build their expected values with EncodeDate and EncodeDateTime. The parsing test changes
 * the format settings partway, so the order of its steps matters.
 */
#include "platform/rtl/datetime.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/rtl/exception.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/text.h"

namespace {

TEST(DateTimeTest, EncodeAndDecodeAgreeAcrossTheCalendar) {
  const struct {
    int y, m, d;
    double serial;
  } cases[] = {{1899, 12, 30, 0},       {1900, 1, 1, 2},         {2000, 2, 29, 36585},
               {1, 1, 1, -693593},      {9999, 12, 31, 2958465}, {1600, 3, 1, -109511},
               {2015, 11, 6, 42314}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serial);
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.serial);
    int y, m, d;
    DecodeDate(c.serial, y, m, d);
    // Packs the date into one number, 20151106 for 6 November 2015, so that a single comparison
    // covers all three parts.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
  }
  EXPECT_THROW(EncodeDate(2001, 2, 29), EConvertError);
  EXPECT_THROW(EncodeDate(0, 1, 1), EConvertError);
  int y, m, d;
  // A serial too large for the calendar, or not a number, must raise before it is turned into an
  // integer day.
  EXPECT_THROW(DecodeDate(1e300, y, m, d), EInvalidOp);
  EXPECT_THROW(DecodeDate(std::nan(""), y, m, d), EInvalidOp);
}

TEST(DateTimeTest, TimeIsRoundedToTheMillisecond) {
  // The .999 is there because a time stored as a fraction of a day may fall just short of its
  // millisecond; cutting off instead of rounding could then give 998.
  const TDateTime t = EncodeDateTime(2015, 11, 6, 14, 3, 22, 999);
  int h, n, s, ms;
  DecodeTime(t, h, n, s, ms);
  EXPECT_EQ(h * 10000000 + n * 100000 + s * 1000 + ms, 140322999);
  // Negative serials keep the time as a positive fraction.
  DecodeTime(-1.25, h, n, s, ms);
  // 0.25 of a day is 6 hours. Taking the fraction above the next lower whole day, -2, would give
  // 18.
  EXPECT_EQ(h, 6);
}

TEST(DateTimeTest, IsoWeeksAtTheYearEdges) {
  // An ISO week belongs to the year that holds its Thursday, so the year is returned beside the
  // week. 1 January 2021 is a Friday and falls in week 53 of 2020; 31 December 2024 is a Tuesday
  // and falls in week 1 of 2025.
  const struct {
    int y, m, d, week, iso_year;
  } cases[] = {{2021, 1, 1, 53, 2020}, {2024, 12, 31, 1, 2025}, {2016, 1, 3, 53, 2015},
               {2016, 1, 4, 1, 2016},  {2015, 12, 31, 53, 2015}, {2018, 1, 1, 1, 2018},
               {9999, 12, 31, 52, 9999}, {1, 1, 1, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.y * 10000 + c.m * 100 + c.d);
    int iso_year = 0;
    EXPECT_EQ(WeekOfTheYear(EncodeDate(c.y, c.m, c.d), iso_year), c.week);
    EXPECT_EQ(iso_year, c.iso_year);
  }
  EXPECT_EQ(DayOfWeek(EncodeDate(2015, 11, 6)), 6);  // a Friday
  // The week after the last encodable day belongs to the year 10000.
  int iso_year = 0;
  // 31 December 9999 is a Friday, so three days on is Monday, 3 January 10000.
  EXPECT_EQ(WeekOfTheYear(EncodeDate(9999, 12, 31) + 3, iso_year), 1);
  EXPECT_EQ(iso_year, 10000);
}

TEST(DateTimeTest, FormatDateTimeTokens) {
  const TDateTime t = EncodeDateTime(2015, 11, 6, 14, 3, 2, 50);
  // The meaning of mm depends on its place: month after yyyy, minutes after hh. An am/pm token
  // anywhere turns the hour to the 12-hour form, even though it comes after the hour. Text in
  // either kind of quotes is copied, and z is not padded where zzz is.
  const struct {
    const char* format;
    const char* text;
  } cases[] = {
      {"yyyy-mm-dd; hh:nn:ss", "2015-11-06; 14:03:02"},
      {"yyyy-mm-dd hh:mm:ss.zzz", "2015-11-06 14:03:02.050"},
      {"d/m/yy", "6/11/15"},
      {"ddd dddd mmm mmmm", "Fri Friday Nov November"},
      {"h:nn am/pm", "2:03 pm"},
      {"hh AMPM", "02 PM"},
      {"h a/p", "2 p"},
      {"'quoted yyyy' yyyy", "quoted yyyy 2015"},
      {"\"dd\"dd", "dd06"},
      {"c", "11/6/2015 2:03:02 PM"},
      {"ddddd", "11/6/2015"},
      {"tt", "2:03:02 PM"},
      {"z", "50"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(U8(FormatDateTime(W(c.format), t)), c.text);
  }
  // At midnight the c format leaves the time out.
  EXPECT_EQ(FormatDateTime(u"c", EncodeDate(2015, 11, 6)), u"11/6/2015");
  EXPECT_EQ(FormatDateTime(u"hh AMPM", EncodeDateTime(2015, 1, 1, 0, 5, 0, 0)), u"12 AM");
}

TEST(DateTimeTest, ParsingFollowsTheShortDateFormat) {
  TDateTime v = 0;
  EXPECT_TRUE(TryStrToDate(u"11/6/2015", v));
  EXPECT_EQ(v, EncodeDate(2015, 11, 6));
  // Month comes first here; 13 is refused, not tried as a day.
  EXPECT_FALSE(TryStrToDate(u"13/6/2015", v));
  EXPECT_TRUE(TryStrToDateTime(u"11/6/2015 2:03:02 PM", v));
  EXPECT_EQ(v, EncodeDateTime(2015, 11, 6, 14, 3, 2, 0));
  const struct {
    const char16_t* text;
    TDateTime date;
  } years[] = {
      {u"1/1/0001", EncodeDate(1, 1, 1)},    // four digits: as written
      {u"1/1/099", EncodeDate(99, 1, 1)},    // three digits: as written
      {u"1/1/1", EncodeDate(2001, 1, 1)},    // one or two digits: 1950 to 2049
      {u"1/1/49", EncodeDate(2049, 1, 1)},
      {u"1/1/50", EncodeDate(1950, 1, 1)},
      {u"1/1/00", EncodeDate(2000, 1, 1)},
  };
  for (const auto& c : years) {
    SCOPED_TRACE(U8(c.text));
    ASSERT_TRUE(TryStrToDate(c.text, v));
    EXPECT_EQ(v, c.date);
  }
  EXPECT_EQ(DateToStr(EncodeDate(1, 1, 1)), u"1/1/0001");
  // The round trip works because the year is written with four digits; a bare 1 would be read back
  // as 2001.
  EXPECT_EQ(StrToDate(DateToStr(EncodeDate(1, 1, 1))), EncodeDate(1, 1, 1));
  EXPECT_TRUE(TryStrToTime(u"14:03", v));
  EXPECT_FALSE(TryStrToTime(u"25:00", v));
  TFormatSettingsScope scope;
  // These settings apply to all that follows, so the month-first checks have to stay above.
  FormatSettings().ShortDateFormat = u"dd.mm.yyyy";
  FormatSettings().DateSeparator = u'.';
  EXPECT_TRUE(TryStrToDate(u"06.11.2015", v));
  EXPECT_EQ(v, EncodeDate(2015, 11, 6));
  EXPECT_EQ(DateToStr(v), u"06.11.2015");
  // The separator is still the point set above; only the order of the parts changes.
  FormatSettings().ShortDateFormat = u"yyyy.mm.dd";
  EXPECT_TRUE(TryStrToDate(u"0012.01.02", v));
  EXPECT_EQ(v, EncodeDate(12, 1, 2));
  EXPECT_TRUE(TryStrToDate(u"12.01.02", v));
  EXPECT_EQ(v, EncodeDate(2012, 1, 2));
}

}  // namespace
