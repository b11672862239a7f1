/*
 * Converts TDateTime values to and from fixed-position ISO texts and computes time differences,
 * UTC shifts and the start of the next period. The formatting and next-period functions break a
 * value into calendar fields with Split and build their result from those. The ISO readers share
 * two Try functions that report failure separately from the value; the public wrappers then turn a
 * failure into -1 or 0.
 */
#include "date_helpers.h"

#include <cmath>

#include "platform/rtl/clock.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/sysutils.h"
#include "support/number_helpers.h"

namespace {

struct TParts {
  int year, month, day, hour, minute, second, msec;
};

TParts Split(TDateTime value) {
  TParts p{};
  DecodeDateTime(value, p.year, p.month, p.day, p.hour, p.minute, p.second, p.msec);
  return p;
}

// Characters [first, first + count) of the text (1-based) as an integer.
bool PartOf(WideStringView text, size_t first, size_t count, int32_t& value) {
  // Checked before substr, which throws when the start lies past the end and silently shortens a
  // part that is cut off.
  if (text.size() < first - 1 + count) return false;
  return TryStrToInt(text.substr(first - 1, count), value);
}

// Reads year, month and day; the value alone cannot tell failure apart, as
// the valid day before day 0 is -1 too.
bool TryIsoTextToDate(WideStringView text, TDateTime& date) {
  int32_t year, month, day;
  return text.size() >= 10 && PartOf(text, 1, 4, year) && PartOf(text, 6, 2, month) && PartOf(text, 9, 2, day) &&
         TryEncodeDate(year, month, day, date);
}

// A text of 10 to 18 characters gives the date alone, even when it holds part of a time. Example
// before day 0: 1899-12-29 06:00:00 is day -1 with time 0.25, giving -1.25.
bool TryIsoTextToDateTime(WideStringView text, TDateTime& value) {
  TDateTime date;
  if (!TryIsoTextToDate(text, date)) return false;
  if (text.size() < 19) {
    value = date;
    return true;
  }
  int32_t hour, minute, second;
  if (!PartOf(text, 12, 2, hour) || !PartOf(text, 15, 2, minute) || !PartOf(text, 18, 2, second)) return false;
  int32_t msec = 0;
  // Character 20 is skipped as the separator. The rest is read as a whole number of milliseconds,
  // so ".250" gives 250; a rest that is no integer counts as 0 instead of failing the text.
  if (text.size() > 20 && !TryStrToInt(text.substr(20), msec)) msec = 0;
  TDateTime time;
  if (!TryEncodeTime(hour, minute, second, msec, time)) return false;
  // Before day 0 the value is negative and the time of day counts away from 0.
  value = date >= 0 ? date + time : date - time;
  return true;
}

}  // namespace

bool IsDateTimeText(WideStringView text) {
  TDateTime ignored;
  return TryStrToDateTime(text, ignored);
}

int32_t YearOf(TDateTime value) { return Split(value).year; }
int32_t HourOf(TDateTime value) { return Split(value).hour; }
int32_t MinuteOf(TDateTime value) { return Split(value).minute; }
int32_t SecondOf(TDateTime value) { return Split(value).second; }

TDateTime IncSeconds(int64_t seconds, TDateTime value) { return value + static_cast<double>(seconds) / 86400.0; }

int64_t SecondsDiff(TDateTime a, TDateTime b) {
  // Each end is rounded before subtracting because a second has no exact binary fraction of a day:
  // a difference of 29.9999999 s would otherwise truncate to 29.
  const int64_t ms = std::llround(b * kMSecsPerDay) - std::llround(a * kMSecsPerDay);
  return ms / 1000;  // truncates toward 0
}

WideString DateToIsoText(TDateTime value) {
  const TParts p = Split(value);
  return IntToZeroPadded(p.year, 4) + u"-" + IntToZeroPadded(p.month, 2) + u"-" + IntToZeroPadded(p.day, 2);
}

WideString DateTimeToIsoText(TDateTime value) {
  const TParts p = Split(value);
  return DateToIsoText(value) + u" " + IntToZeroPadded(p.hour, 2) + u":" + IntToZeroPadded(p.minute, 2) + u":" +
         IntToZeroPadded(p.second, 2);
}

// Treats 0 as "no date-time", the counterpart of IsoTextToDateTimeOrZero, so an empty text and 0
// convert into each other.
WideString DateTimeToIsoTextOrEmpty(TDateTime value) { return value == 0 ? WideString() : DateTimeToIsoText(value); }

TDateTime IsoTextToDate(WideStringView text) {
  TDateTime date;
  return TryIsoTextToDate(text, date) ? date : -1;
}

bool IsIsoDateText(WideStringView text) { return IsoTextToDate(text) >= 0; }

TDateTime IsoTextToDateTime(WideStringView text) {
  TDateTime value;
  return TryIsoTextToDateTime(text, value) ? value : -1;
}

bool IsIsoDateTimeText(WideStringView text) { return IsoTextToDateTime(text) >= 0; }

TDateTime IsoTextToDateTimeOrZero(WideStringView text) {
  TDateTime value;
  return TryIsoTextToDateTime(text, value) ? value : 0;
}

int32_t UtcBiasMinutes() { return GetUtcBiasMinutes(Now()); }

// The bias is UTC minus local time, hence the subtraction: at UTC+1 it is -60, which adds an hour.
// It is the bias in force now, whatever moment is converted; 1440 is the minutes in a day.
TDateTime UtcToLocal(TDateTime value) { return value - UtcBiasMinutes() / 1440.0; }

TDateTime LocalToUtc(TDateTime value) { return value + UtcBiasMinutes() / 1440.0; }

TDateTime NextHourStart(TDateTime value) {
  const TParts p = Split(value);
  // Hour 23 needs no special case: 24 / 24.0 adds a whole day and gives 00:00 of the next date.
  return EncodeDate(p.year, p.month, p.day) + (p.hour + 1) / 24.0;
}

TDateTime NextDayStart(TDateTime value) {
  const TParts p = Split(value);
  return EncodeDate(p.year, p.month, p.day) + 1;
}

TDateTime NextWeekStart(TDateTime value) {
  const TParts p = Split(value);
  const TDateTime day = EncodeDate(p.year, p.month, p.day);
  // DayOfWeek counts from Sunday = 1. Monday (2) becomes 7 % 7 + 1 = 1 and Sunday (1) becomes 6 %
  // 7 + 1 = 7, so the step below is 7 days from a Monday and 1 from a Sunday.
  const int iso_day = (DayOfWeek(day) + 5) % 7 + 1;  // Monday 1 ... Sunday 7
  return day + (8 - iso_day);
}

TDateTime NextMonthStart(TDateTime value) {
  const TParts p = Split(value);
  return p.month == 12 ? EncodeDate(p.year + 1, 1, 1) : EncodeDate(p.year, p.month + 1, 1);
}
