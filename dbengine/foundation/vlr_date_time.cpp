/*
 * Converts between the stored pair of day number and milliseconds and the platform's TDateTime,
 * and derives calendar parts from a TDateTime. The two day counts differ by the constant
 * kVLRDateDelta, so a date converts by addition, while a time is scaled to or from a fraction of a
 * day. The year-day and weekday functions work on whole day numbers, and WeekOfYearFromJan1 builds
 * on both. No state is kept between calls.
 */
#include "vlr_date_time.h"

#include <cmath>

#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"

namespace vlr {

namespace {

constexpr double kDateTimeMsPerDay = 86400000.0;

int32_t DayNumber(TDateTime x) { return DateTimeToTimeStamp(x).Date; }

}  // namespace

TDateTime VLRDateToDateTime(int32_t date) {
  if (date == kVLRNullDate) return 0;
  return static_cast<double>(date) - kVLRDateDelta;
}

int32_t DateTimeToVLRDate(TDateTime x) {
  const double day = std::trunc(x) + kVLRDateDelta;
  // Written as a negated range test so that NaN, which fails both comparisons, is rejected too;
  // casting such a double to int32_t would be undefined.
  if (!(day >= std::numeric_limits<int32_t>::min() && day <= std::numeric_limits<int32_t>::max())) {
    throw ERangeError(SRangeError);
  }
  return static_cast<int32_t>(day);
}

TDateTime VLRTimeToDateTime(int32_t time) {
  if (time == kVLRNoTime) return 0;
  const double days = time / kDateTimeMsPerDay;
  // Whole days are dropped: 90,000,000 ms is 1.0417 days and gives 0.0417, one hour.
  return days - std::trunc(days);
}

int32_t DateTimeToVLRTime(TDateTime x) {
  // Infinity minus its own truncation is NaN, which has no integer value to cast to.
  if (!std::isfinite(x)) throw ERangeError(SRangeError);
  // nearbyint rounds half to even in the default rounding mode.
  return static_cast<int32_t>(std::nearbyint((x - std::trunc(x)) * kDateTimeMsPerDay));
}

TDateTime VLRDateTimeToDateTime(const TVLRDateTime& dt) {
  const TDateTime date = VLRDateToDateTime(dt.Date);
  return dt.Time == kVLRNoTime ? date : date + VLRTimeToDateTime(dt.Time);
}

TVLRDateTime DateTimeToVLRDateTime(TDateTime x) { return {DateTimeToVLRDate(x), DateTimeToVLRTime(x)}; }

int YearOfDate(TDateTime x) {
  int year, month, day;
  DecodeDate(x, year, month, day);
  return year;
}

int MonthOfDate(TDateTime x) {
  int year, month, day;
  DecodeDate(x, year, month, day);
  return month;
}

int HourOfTime(TDateTime x) {
  int hour, minute, second, msec;
  DecodeTime(x, hour, minute, second, msec);
  return hour;
}

TDateTime StartOfTheYear(TDateTime x) { return EncodeDate(YearOfDate(x), 1, 1); }

int DayOfTheYear(TDateTime x) {
  // By day numbers: before 1899 a time of day makes a TDateTime more
  // negative, so subtracting TDateTimes would lose a day.
  return DayNumber(x) - DayNumber(StartOfTheYear(x)) + 1;
}

// The remainder takes the dividend's sign in C++, so 7 is added before the second modulo. Day 0
// gives -1, then 6, then 7, a Sunday.
int DayOfTheWeek(TDateTime x) {
  // Day 1 (1 January of year 1) was a Monday.
  return ((DayNumber(x) - 1) % 7 + 7) % 7 + 1;
}

int DayOfWeek(TDateTime x) { return ::DayOfWeek(x); }

int WeekOfTheYear(TDateTime x) {
  int iso_year;
  return ::WeekOfTheYear(x, iso_year);
}

int WeekOfYearFromJan1(TDateTime x) {
  const TDateTime jan1 = StartOfTheYear(x);
  const int days_after = DayOfTheYear(x) - 1;
  // If 1 January is a Wednesday (3), the first Monday is 5 days later: days 0 to 4 are week 1 and
  // day 5 starts week 2. If it is a Monday, the result is 7, so week 1 is a full week.
  const int first_monday = 8 - DayOfTheWeek(jan1);  // days after 1 January
  return days_after < first_monday ? 1 : (days_after - first_monday) / 7 + 2;
}

int DaysInMonth(int month, int year) {
  switch (month) {
    case 2:
      return IsLeapYear(year) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    default:
      return 31;
  }
}

}  // namespace vlr
