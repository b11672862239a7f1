// Stateless date helpers over TDateTime (days since 1899-12-30, the fraction
// the time of day): locale-independent ISO texts, UTC bias and the starts of
// the next hour, day, ISO week and month (the log's rolling moments).
#pragma once

#include <cstdint>

#include "platform/rtl/types.h"

// Converts under the current locale's format settings.
bool IsDateTimeText(WideStringView text);
int32_t YearOf(TDateTime value);
int32_t HourOf(TDateTime value);
int32_t MinuteOf(TDateTime value);
int32_t SecondOf(TDateTime value);
TDateTime IncSeconds(int64_t seconds, TDateTime value);
// Whole seconds from a to b, truncated toward 0 (after rounding both to the
// millisecond, so that 30 s apart is 30 and not 29).
int64_t SecondsDiff(TDateTime a, TDateTime b);

// "yyyy-mm-dd hh:nn:ss" and "yyyy-mm-dd".
WideString DateTimeToIsoText(TDateTime value);
WideString DateToIsoText(TDateTime value);
// "" for 0.
WideString DateTimeToIsoTextOrEmpty(TDateTime value);
// Year, month and day from characters 1-4, 6-7 and 9-10 (separators not
// checked); -1 for a short text, a part that is no integer or an invalid
// date (years 1 to 9999).
TDateTime IsoTextToDate(WideStringView text);
bool IsIsoDateText(WideStringView text);
// Adds hour, minute and second from 12-13, 15-16 and 18-19 and milliseconds
// from character 21 on; -1 on failure. A valid date-time before 1899-12-30
// gives its negative value.
TDateTime IsoTextToDateTime(WideStringView text);
bool IsIsoDateTimeText(WideStringView text);
// 0 for a text IsoTextToDateTime cannot read; any date-time it can read,
// earlier ones included, comes back as it is.
TDateTime IsoTextToDateTimeOrZero(WideStringView text);

// UTC - local time in minutes, daylight saving included.
int32_t UtcBiasMinutes();
TDateTime UtcToLocal(TDateTime value);
TDateTime LocalToUtc(TDateTime value);

TDateTime NextHourStart(TDateTime value);
TDateTime NextDayStart(TDateTime value);
// Monday 00:00 of the ISO week after the date's week.
TDateTime NextWeekStart(TDateTime value);
TDateTime NextMonthStart(TDateTime value);
