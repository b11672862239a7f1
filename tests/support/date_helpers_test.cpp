/*
 * Checks the conversion between TDateTime values and ISO texts, the parts of a date, the next
 * start of an hour, day, week or month, and the shift between local time and UTC. A TDateTime
 * counts days from 1899-12-30, with the time of day as a fraction. The parser reports failure as
 * -1, which is also the value of a real day, so several checks deal with telling the two apart.
 */
#include "support/date_helpers.h"

#include <gtest/gtest.h>

#include "platform/rtl/clock.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/text.h"

namespace {

TEST(DateHelpersTest, IsoTexts) {
  // The 900 milliseconds are cut off, not rounded up to 14:03:03.
  const TDateTime t = EncodeDateTime(2015, 11, 6, 14, 3, 2, 900);
  EXPECT_EQ(DateTimeToIsoText(t), u"2015-11-06 14:03:02");
  EXPECT_EQ(DateToIsoText(t), u"2015-11-06");
  EXPECT_EQ(DateTimeToIsoTextOrEmpty(0), u"");
  EXPECT_EQ(DateTimeToIsoTextOrEmpty(t), u"2015-11-06 14:03:02");
  EXPECT_EQ(DateTimeToIsoText(EncodeDate(987, 1, 2)), u"0987-01-02 00:00:00");
}

TEST(DateHelpersTest, ReadingIsoTexts) {
  const TDateTime base = EncodeDateTime(2015, 11, 6, 12, 30, 0, 0);
  // A value of -1 marks a rejected text. For 1899-12-29 06:00:00 the day is -1 and the quarter of
  // a day counts away from zero, which gives -1.25.
  const struct {
    const char16_t* text;
    TDateTime value;
  } cases[] = {
      {u"2015-11-06 12:30:00", base},
      {u"2015-11-06T12:30:00.250", base + EncodeTime(0, 0, 0, 250)},
      {u"2015/11/06 12:30:00.x", base},
      {u"2015-11-06", EncodeDate(2015, 11, 6)},
      {u"2015-13-01 00:00:00", -1},
      {u"2015-02-29", -1},
      {u"0000-01-01", -1},
      {u"2015-11-0", -1},
      {u"2015-1a-06", -1},
      {u"2015-11-06 25:00:00", -1},
      {u"2015-11-06 12:30:00.1000", -1},
      // Before day 0 a date-time is negative, the time counting away from 0.
      {u"1850-06-01 12:30:00", EncodeDateTime(1850, 6, 1, 12, 30, 0, 0)},
      {u"1899-12-29 06:00:00", -1.25},
      {u"0001-01-01 23:59:59", EncodeDateTime(1, 1, 1, 23, 59, 59, 0)},
      {u"1850-06-01 24:00:00", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.text));
    EXPECT_DOUBLE_EQ(IsoTextToDateTime(c.text), c.value);
    // The check goes by the sign, so a readable date before day 0, such as the one in 1850, is
    // expected to give false too.
    EXPECT_EQ(IsIsoDateTimeText(c.text), c.value >= 0);
    EXPECT_DOUBLE_EQ(IsoTextToDateTimeOrZero(c.text), c.value == -1 ? 0 : c.value);
  }
  // The day before day 0 is -1 and a valid value, not the failure.
  EXPECT_DOUBLE_EQ(IsoTextToDateTimeOrZero(u"1899-12-29 00:00:00"), -1);
  // Text after the ten characters of the date does not matter here.
  EXPECT_TRUE(IsIsoDateText(u"2015-11-06 garbage"));
  EXPECT_FALSE(IsIsoDateText(u"2015-11-31"));
  const TDateTime t = EncodeDateTime(2024, 2, 29, 23, 59, 59, 0);
  EXPECT_DOUBLE_EQ(IsoTextToDateTime(DateTimeToIsoText(t)), t);
}

TEST(DateHelpersTest, PartsAndSeconds) {
  const TDateTime t = EncodeDateTime(2015, 11, 6, 10, 0, 0, 0);
  EXPECT_EQ(YearOf(t), 2015);
  EXPECT_EQ(HourOf(t), 10);
  // 10:00:00 plus 90 seconds is 10:01:30.
  EXPECT_EQ(MinuteOf(IncSeconds(90, t)), 1);
  EXPECT_EQ(SecondOf(IncSeconds(90, t)), 30);
  const TDateTime later = EncodeDateTime(2015, 11, 6, 10, 0, 30, 0);
  EXPECT_EQ(SecondsDiff(t, later), 30);
  EXPECT_EQ(SecondsDiff(later, t), -30);
  // The gap is 29.999 seconds and only whole seconds count.
  EXPECT_EQ(SecondsDiff(t, later - EncodeTime(0, 0, 0, 1)), 29);
  EXPECT_TRUE(IsDateTimeText(u"11/6/2015 10:00:00 AM"));
  EXPECT_FALSE(IsDateTimeText(u"2015-13-40"));
}

TEST(DateHelpersTest, NextRollingMoments) {
  // Each start lies strictly after the value: Monday 9 November at 00:00 gives Monday the 16th as
  // its next week. The value of 31 January 2016 is a Sunday at 23:30, so all four starts fall on 1
  // February.
  const struct {
    TDateTime value, hour, day, week, month;
  } cases[] = {
      // Sunday 8 Nov 2015 13:45
      {EncodeDateTime(2015, 11, 8, 13, 45, 0, 0), EncodeDateTime(2015, 11, 8, 14, 0, 0, 0), EncodeDate(2015, 11, 9),
       EncodeDate(2015, 11, 9), EncodeDate(2015, 12, 1)},
      // Monday 9 Nov 2015 00:00
      {EncodeDate(2015, 11, 9), EncodeDateTime(2015, 11, 9, 1, 0, 0, 0), EncodeDate(2015, 11, 10),
       EncodeDate(2015, 11, 16), EncodeDate(2015, 12, 1)},
      // 31 January, 23:30
      {EncodeDateTime(2016, 1, 31, 23, 30, 0, 0), EncodeDate(2016, 2, 1), EncodeDate(2016, 2, 1),
       EncodeDate(2016, 2, 1), EncodeDate(2016, 2, 1)},
      // 15 December, a Thursday
      {EncodeDate(2016, 12, 15), EncodeDateTime(2016, 12, 15, 1, 0, 0, 0), EncodeDate(2016, 12, 16),
       EncodeDate(2016, 12, 19), EncodeDate(2017, 1, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(DateTimeToIsoText(c.value)));
    // Hours are fractions of a day and may be inexact in binary, hence the tolerance; the other
    // starts are whole numbers.
    EXPECT_NEAR(NextHourStart(c.value), c.hour, 1e-9);
    EXPECT_EQ(NextDayStart(c.value), c.day);
    EXPECT_EQ(NextWeekStart(c.value), c.week);
    EXPECT_EQ(NextMonthStart(c.value), c.month);
  }
}

TEST(DateHelpersTest, UtcBiasComesFromTheClock) {
  TFakeClock clock(0, EncodeDateTime(2015, 7, 1, 12, 0, 0, 0));
  // The bias is the minutes to add to local time to reach UTC: with -120, 12:00 local becomes
  // 10:00.
  clock.SetUtcBias(-120);
  EXPECT_EQ(UtcBiasMinutes(), -120);
  const TDateTime local = EncodeDateTime(2015, 7, 1, 12, 0, 0, 0);
  EXPECT_NEAR(LocalToUtc(local), EncodeDateTime(2015, 7, 1, 10, 0, 0, 0), 1e-9);
  EXPECT_NEAR(UtcToLocal(LocalToUtc(local)), local, 1e-9);
}

}  // namespace
