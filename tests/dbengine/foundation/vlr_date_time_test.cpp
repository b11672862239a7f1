/*
 * Checks the conversions between floating-point date-times and the engine's integer pair of day
 * number and milliseconds, then the functions that extract calendar parts. Day numbers count from
 * 1 January 0001 as day 1, while a TDateTime of 0 is 30 December 1899, so the two differ by
 * 693594. Null dates and missing times convert to 0. Values before 1899 are negative in both parts
 * of the date-time, which is where truncation and sign matter most.
 */
#include "dbengine/foundation/vlr_date_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"

namespace vlr {
namespace {

TEST(VLRDateTimeTest, Conversions) {
  EXPECT_EQ(VLRDateToDateTime(693594), 0.0);
  EXPECT_EQ(VLRDateToDateTime(1), -693593.0);
  EXPECT_EQ(VLRDateToDateTime(kVLRNullDate), 0.0);
  EXPECT_EQ(DateTimeToVLRDate(0), 693594);
  EXPECT_EQ(DateTimeToVLRDate(2.75), 693596);
  EXPECT_EQ(DateTimeToVLRDate(-0.5), 693594);  // truncated toward zero
  EXPECT_EQ(DateTimeToVLRDate(EncodeDate(1, 1, 1)), 1);
  // The day number has to fit in 32 bits; 3e9 is too large and a NaN has no integer value.
  EXPECT_THROW(DateTimeToVLRDate(3e9), ERangeError);
  EXPECT_THROW(DateTimeToVLRDate(std::nan("")), ERangeError);

  EXPECT_EQ(DateTimeToVLRTime(0.5), 43200000);
  EXPECT_EQ(DateTimeToVLRTime(2.75), 64800000);
  // The fraction keeps its sign: -0.25 * 86400000 = -21600000.
  EXPECT_EQ(DateTimeToVLRTime(-1.25), -21600000);
  EXPECT_EQ(VLRTimeToDateTime(kVLRNoTime), 0.0);
  EXPECT_EQ(VLRTimeToDateTime(43200000), 0.5);
  // A full day of milliseconds is not a time within a day and gives 0, not 1.
  EXPECT_EQ(VLRTimeToDateTime(86400000), 0.0);

  EXPECT_EQ(VLRDateTimeToDateTime({693595, kVLRNoTime}), 1.0);
  EXPECT_EQ(VLRDateTimeToDateTime({693596, 64800000}), 2.75);
  EXPECT_EQ(VLRDateTimeToDateTime({kVLRNullDate, kVLRNoTime}), 0.0);
}

TEST(VLRDateTimeTest, TimeRoundsHalfToEven) {
  int checked = 0;
  for (int k = 0; k < 200; ++k) {
    const double x = (k + 0.5) / 86400000.0;
    if (x * 86400000.0 != k + 0.5) continue;  // only exact halves tell
    SCOPED_TRACE(k);
    // For k = 2 the value 2.5 rounds down to 2, and for k = 3 the value 3.5 rounds up to 4.
    EXPECT_EQ(DateTimeToVLRTime(x), k % 2 == 0 ? k : k + 1);
    ++checked;
  }
  // Makes sure that the skip above has not emptied the test.
  EXPECT_GT(checked, 10);
}

TEST(VLRDateTimeTest, RoundTripsIncludingBefore1899) {
  const TDateTime values[] = {0,     45000.25,   -36521.5, EncodeDateTime(1, 1, 1, 0, 0, 0, 0),
                              -1.75, 2958465.5};
  for (TDateTime x : values) {
    SCOPED_TRACE(x);
    const TVLRDateTime dt = DateTimeToVLRDateTime(x);
    EXPECT_EQ(VLRDateTimeToDateTime(dt), x);
  }
}

TDateTime D(int y, int m, int d) { return EncodeDate(y, m, d); }

TEST(DatePartsTest, WeekDaysAndWeeks) {
  // DayOfTheWeek counts from Monday as 1, DayOfWeek from Sunday as 1. ISO weeks can belong to a
  // neighbouring year: 1 January 2021 is in week 53 and 31 December 2024 in week 1. Counted from 1
  // January, week 1 may be short: in 2023 it is a single Sunday, and Monday the 2nd opens week 2.
  const struct {
    TDateTime date;
    int day_of_the_week, day_of_week, iso_week, week_from_jan1;
  } cases[] = {
      {D(2024, 1, 1), 1, 2, 1, 1},   {D(2024, 1, 7), 7, 1, 1, 1},    {D(2024, 1, 8), 1, 2, 2, 2},
      {D(2021, 1, 1), 5, 6, 53, 1},  {D(2024, 12, 31), 2, 3, 1, 53}, {D(2023, 1, 1), 7, 1, 52, 1},
      {D(2023, 1, 2), 1, 2, 1, 2},   {D(2023, 1, 9), 1, 2, 2, 3},    {D(1, 1, 1), 1, 2, 1, 1},
      {D(1800, 1, 5), 7, 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(DayOfTheWeek(c.date), c.day_of_the_week);
    EXPECT_EQ(DayOfWeek(c.date), c.day_of_week);
    EXPECT_EQ(WeekOfTheYear(c.date), c.iso_week);
    EXPECT_EQ(WeekOfYearFromJan1(c.date), c.week_from_jan1);
  }
}

TEST(DatePartsTest, YearMonthHourAndDayOfTheYear) {
  const TDateTime x = EncodeDateTime(2015, 3, 7, 13, 30, 0, 0);
  EXPECT_EQ(YearOfDate(x), 2015);
  EXPECT_EQ(MonthOfDate(x), 3);
  EXPECT_EQ(HourOfTime(x), 13);
  EXPECT_EQ(StartOfTheYear(x), D(2015, 1, 1));
  EXPECT_EQ(DayOfTheYear(x), 66);
  EXPECT_EQ(DayOfTheYear(D(2024, 12, 31)), 366);
  EXPECT_EQ(DayOfTheYear(D(2024, 1, 1)), 1);
  // Before 1899 a time of day makes the value more negative: still 2 January.
  EXPECT_EQ(DayOfTheYear(EncodeDateTime(1800, 1, 2, 12, 0, 0, 0)), 2);
  EXPECT_EQ(HourOfTime(EncodeDateTime(1800, 1, 2, 18, 0, 0, 0)), 18);
}

TEST(DatePartsTest, DaysInMonth) {
  // Century years are leap years only when divisible by 400, hence 28 days for 1900 and 29 for
  // 2000. Months outside 1 to 12 give 31 instead of raising an error.
  const struct {
    int month, year, days;
  } cases[] = {{2, 1900, 28}, {2, 2000, 29}, {2, 2024, 29}, {2, 2023, 28}, {4, 2023, 30},
               {11, 2023, 30}, {1, 2023, 31}, {12, 2023, 31}, {13, 2000, 31}, {0, 2000, 31}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.month);
    EXPECT_EQ(DaysInMonth(c.month, c.year), c.days);
  }
}

}  // namespace
}  // namespace vlr
