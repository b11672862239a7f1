// DATEADD and DATEDIFF on TVLRVariant. Both work on a moment: the day number
// (1 = 1 January of year 1) and the milliseconds since midnight, read from
// the stored value directly. They compute in 64-bit integers instead of
// stepping one unit at a time, so a millisecond difference over centuries
// costs the same as one over a second; the results equal those of stepping
// with carries (month ends clamped once at the end for YEAR, QUARTER and
// MONTH).
#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>

#include "platform/rtl/datetime.h"
#include "vlr_variant.h"
#include "vlr_variant_internal.h"

namespace vlr {

using variant_internal::kFirstDay;
using variant_internal::kLastDay;

namespace {

// 64-bit, so that products with counts do not overflow.
constexpr int64_t kMomentMsPerDay = kMSecsPerDay;

struct TMoment {
  int64_t Day;
  int64_t Ms;  // 0 .. kMomentMsPerDay - 1
};

struct TCalendarDate {
  int64_t Year;
  int32_t Month;
  int32_t Day;
};

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }
int64_t FloorMod(int64_t a, int64_t b) { return a - FloorDiv(a, b) * b; }

// REQUIRES: day within kFirstDay .. kLastDay (whole days convert exactly).
TCalendarDate DateOfDay(int64_t day) {
  int year, month, d;
  DecodeDate(static_cast<TDateTime>(day - kDateDelta), year, month, d);
  return {year, month, d};
}

// None outside years 1 to 9999. REQUIRES: a month 1..12 and a day valid in
// it.
std::optional<int64_t> DayOfDate(const TCalendarDate& date) {
  TDateTime value = 0;
  if (date.Year < 1 || date.Year > 9999) return std::nullopt;
  if (!TryEncodeDate(static_cast<int>(date.Year), date.Month, date.Day, value)) return std::nullopt;
  return static_cast<int64_t>(value) + kDateDelta;
}

// The value's moment: a date at midnight, a time on 30 December 1899; a
// stored time outside the day carries into the date. None for a null value
// or a date outside years 1 to 9999.
std::optional<TMoment> ReadMoment(const TVLRVariant& v) {
  if (v.IsNull()) return std::nullopt;
  int64_t day = kDateDelta;
  int64_t ms = 0;
  if (v.DataType() == bftDate) {
    day = v.GetAsVLRDate();
  } else if (v.DataType() == bftTime) {
    ms = v.GetAsVLRTime();
  } else {
    const TVLRDateTime dt = v.GetAsVLRDateTime();
    day = dt.Date;
    ms = dt.Time;
  }
  if (day == kVLRNullDate) day = kDateDelta;  // read as the platform's day 0
  if (ms == kVLRNoTime) ms = 0;
  day += FloorDiv(ms, kMomentMsPerDay);
  ms = FloorMod(ms, kMomentMsPerDay);
  if (day < kFirstDay || day > kLastDay) return std::nullopt;
  return TMoment{day, ms};
}

std::optional<TMoment> AddMonths(const TMoment& m, int64_t months) {
  const TCalendarDate date = DateOfDay(m.Day);
  const int64_t index = date.Year * 12 + (date.Month - 1) + months;
  TCalendarDate moved{FloorDiv(index, 12), static_cast<int32_t>(FloorMod(index, 12)) + 1, date.Day};
  if (moved.Year < 1 || moved.Year > 9999) return std::nullopt;
  moved.Day = std::min(moved.Day, DaysInAMonth(static_cast<int>(moved.Year), moved.Month));
  const std::optional<int64_t> day = DayOfDate(moved);
  if (!day) return std::nullopt;
  return TMoment{*day, m.Ms};
}

std::optional<TMoment> AddMilliseconds(const TMoment& m, int64_t ms) {
  const int64_t total = m.Day * kMomentMsPerDay + m.Ms + ms;
  const TMoment moved{FloorDiv(total, kMomentMsPerDay), FloorMod(total, kMomentMsPerDay)};
  if (moved.Day < kFirstDay || moved.Day > kLastDay) return std::nullopt;
  return moved;
}

std::optional<TMoment> Move(const TMoment& m, TVLRDatePart part, int64_t n) {
  switch (part) {
    case dpYEAR: return AddMonths(m, 12 * n);
    case dpQUARTER: return AddMonths(m, 3 * n);
    case dpMONTH: return AddMonths(m, n);
    case dpDAY: return AddMilliseconds(m, n * kMomentMsPerDay);
    case dpWEEK: return AddMilliseconds(m, 7 * n * kMomentMsPerDay);
    case dpHOUR: return AddMilliseconds(m, n * 3600000);
    case dpMINUTE: return AddMilliseconds(m, n * 60000);
    case dpSECOND: return AddMilliseconds(m, n * 1000);
    case dpMILLISECOND: return AddMilliseconds(m, n);
    default: return m;
  }
}

// How many units of `part` the moment lies from the calendar's start, so
// that two of them differ by the number of unit boundaries between them.
int64_t UnitIndex(const TMoment& m, TVLRDatePart part) {
  switch (part) {
    case dpQUARTER: {
      const TCalendarDate d = DateOfDay(m.Day);
      return d.Year * 4 + (d.Month - 1) / 3;
    }
    case dpMONTH: {
      const TCalendarDate d = DateOfDay(m.Day);
      return d.Year * 12 + d.Month - 1;
    }
    // Day numbers of Sundays are multiples of 7 (day 1 was a Monday), so
    // this counts the Saturday-to-Sunday steps.
    case dpWEEK: return m.Day / 7;
    case dpHOUR: return m.Day * 24 + m.Ms / 3600000;
    case dpMINUTE: return m.Day * 1440 + m.Ms / 60000;
    case dpSECOND: return m.Day * 86400 + m.Ms / 1000;
    case dpMILLISECOND: return m.Day * kMomentMsPerDay + m.Ms;
    default: return m.Day;
  }
}

// The boundaries from `from` to the later `to`. Every unit but YEAR counts
// steps forward from `from`, of which there are none when `to` is not later.
int64_t CountBoundaries(const TMoment& from, const TMoment& to, TVLRDatePart part) {
  if (part == dpYEAR) return DateOfDay(to.Day).Year - DateOfDay(from.Day).Year;
  return std::max<int64_t>(0, UnitIndex(to, part) - UnitIndex(from, part));
}

void WriteMoment(TVLRVariant& v, const TMoment& m) {
  switch (v.DataType()) {
    case bftDate: v.SetAsVLRDate(static_cast<int32_t>(m.Day)); return;
    case bftTime: v.SetAsVLRTime(static_cast<int32_t>(m.Ms)); return;
    default: v.SetAsVLRDateTime({static_cast<int32_t>(m.Day), static_cast<int32_t>(m.Ms)}); return;
  }
}

}  // namespace

void TVLRVariant::DateAdd(TVLRDatePart date_part, int32_t number) {
  if (date_part >= dpUNDEFINED) return;
  try {
    if (!IsDateTimeDataType()) Cast(bftDateTime);
    const std::optional<TMoment> from = ReadMoment(*this);
    const std::optional<TMoment> to = from ? Move(*from, date_part, number) : std::nullopt;
    if (to) {
      WriteMoment(*this, *to);
      return;
    }
  } catch (const std::exception&) {
    // Every failure of a date function is a null result.
  }
  Clear(bftUnknown);
}

void TVLRVariant::DateDiff(TVLRDatePart date_part, TVLRVariant& start_date, TVLRVariant& end_date) {
  if (date_part >= dpUNDEFINED) return;
  try {
    if (!start_date.IsDateTimeDataType()) start_date.Cast(bftDateTime);
    if (!end_date.IsDateTimeDataType()) end_date.Cast(bftDateTime);
    const bool reversed = start_date.Compare(end_date, false, false, false) == cmprGreater;
    const std::optional<TMoment> from = ReadMoment(reversed ? end_date : start_date);
    const std::optional<TMoment> to = ReadMoment(reversed ? start_date : end_date);
    if (from && to) {
      int64_t count = CountBoundaries(*from, *to, date_part);
      if (reversed) count = -count;
      if (count >= std::numeric_limits<int32_t>::min() && count <= std::numeric_limits<int32_t>::max()) {
        Clear(bftSignedInt32);
        SetAsInteger(static_cast<int32_t>(count));
        return;
      }
    }
  } catch (const std::exception&) {
    // Every failure of a date function is a null result.
  }
  Clear(bftUnknown);
}

}  // namespace vlr
