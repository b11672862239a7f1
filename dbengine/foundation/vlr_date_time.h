// The engine's stored date and time, its conversions to and from the
// platform's TDateTime (days since 1899-12-30, the time as the fraction), and
// the date parts the SQL date functions and the date formatter use. All dates
// are in the proleptic Gregorian calendar.
#pragma once

#include <cstdint>
#include <limits>

#include "platform/rtl/types.h"

namespace vlr {

// Stored in records (8 bytes, little-endian): a date column holds Date, a
// time column Time.
struct TVLRDateTime {
  int32_t Date;  // day number, 1 = 1 January of year 1; kVLRNullDate: null
  int32_t Time;  // milliseconds since midnight; kVLRNoTime: a date only
};

inline constexpr int32_t kVLRNullDate = std::numeric_limits<int32_t>::min();
inline constexpr int32_t kVLRNoTime = -1;
// Day number of 30 December 1899, the platform's day 0.
inline constexpr int32_t kVLRDateDelta = 693594;

// The null date gives 0.
TDateTime VLRDateToDateTime(int32_t date);
// Trunc(x) + 693,594; ERangeError when it does not fit 32 bits.
int32_t DateTimeToVLRDate(TDateTime x);
// kVLRNoTime gives 0; otherwise the fraction of time / 86,400,000.
TDateTime VLRTimeToDateTime(int32_t time);
// Frac(x) * 86,400,000 rounded half to even (negative for negative x, so the
// pair round-trips with VLRDateTimeToDateTime).
int32_t DateTimeToVLRTime(TDateTime x);
TDateTime VLRDateTimeToDateTime(const TVLRDateTime& dt);
TVLRDateTime DateTimeToVLRDateTime(TDateTime x);

int YearOfDate(TDateTime x);
int MonthOfDate(TDateTime x);
int HourOfTime(TDateTime x);
TDateTime StartOfTheYear(TDateTime x);
// 1 for 1 January.
int DayOfTheYear(TDateTime x);
// 1 = Monday ... 7 = Sunday.
int DayOfTheWeek(TDateTime x);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime x);
// ISO 8601 week, 1 to 53.
int WeekOfTheYear(TDateTime x);
// 1 from 1 January to the first Sunday; one more on every later Monday.
int WeekOfYearFromJan1(TDateTime x);
// 28 or 29 for month 2, 30 for 4, 6, 9, 11, 31 for any other number.
int DaysInMonth(int month, int year);

}  // namespace vlr
