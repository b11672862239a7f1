// DATEADD and DATEDIFF: the calendar's edge cases, and random moments checked
// against a reference that steps one unit at a time with carries over
// calendar parts, as the functions are defined.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <tuple>

#include "dbengine/foundation/vlr_variant.h"
#include "platform/rtl/datetime.h"
#include "vlr_variant_test_util.h"

namespace vlr {
namespace vlr_variant_date_functions_test {

using namespace testing_variant;

// A moment split into calendar fields, so that the reference can carry from one unit to the next
// without day-number arithmetic. The time fields default to zero, which lets the case tables leave
// them out.
struct TParts {
  int y, mo, d, h = 0, mi = 0, s = 0, ms = 0;

  // The fields are tied from the largest unit to the smallest, which makes the tuple comparison
  // chronological. The tuple holds references, so it must not outlive the object.
  auto Key() const { return std::tie(y, mo, d, h, mi, s, ms); }
  bool operator<(const TParts& o) const { return Key() < o.Key(); }
  bool operator==(const TParts& o) const { return Key() == o.Key(); }
};

// Turns a calendar date into the day number stored in a variant by shifting the platform's date by
// kDateDelta. The expectation records an invalid date as a test failure but does not stop, so a
// number is still returned.
int32_t DayNumber(int y, int mo, int d) {
  TDateTime date = 0;
  EXPECT_TRUE(TryEncodeDate(y, mo, d, date)) << y << "-" << mo << "-" << d;
  return static_cast<int32_t>(date) + kDateDelta;
}

int32_t MsOf(const TParts& p) { return ((p.h * 60 + p.mi) * 60 + p.s) * 1000 + p.ms; }

// The reverse of DayNumber and MsOf. The time must lie within one day and not be negative: 3661001
// ms gives 1 hour, 1 minute, 1 second and 1 millisecond.
TParts PartsOf(int32_t day, int32_t ms) {
  TParts p{0, 0, 0};
  DecodeDate(static_cast<TDateTime>(day - kDateDelta), p.y, p.mo, p.d);
  p.h = ms / 3600000;
  p.mi = ms / 60000 % 60;
  p.s = ms / 1000 % 60;
  p.ms = ms % 1000;
  return p;
}

void SetDateTime(TVLRVariant& v, const TParts& p) {
  v.Clear(bftDateTime);
  v.SetAsVLRDateTime({DayNumber(p.y, p.mo, p.d), MsOf(p)});
}

// Puts the type code in front, so each comparison checks the type along with the moment. A value
// that became null and lost its type reads "0:null".
std::string ShowDateTime(const TVLRVariant& v) {
  if (v.IsNull()) return std::to_string(v.DataType()) + ":null";
  const TVLRDateTime dt = v.GetAsVLRDateTime();
  const TParts p = PartsOf(dt.Date, dt.Time);
  char text[48];
  std::snprintf(text, sizeof text, "%d:%04d-%02d-%02d %02d:%02d:%02d.%03d", v.DataType(), p.y, p.mo, p.d, p.h,
                p.mi, p.s, p.ms);
  return text;
}

// A DATEDIFF result: "7:<count>" or "<type>:null".
std::string Show(const TVLRVariant& v) {
  return std::to_string(v.DataType()) + ":" + (v.IsNull() ? std::string("null") : std::to_string(v.GetAsInteger()));
}

// ---- The stepping reference ------------------------------------------------

void StepMonth(TParts& p, int dir) {
  // Takes single steps, with dir 1 or -1, since the carry sets the month to 1 or 12 regardless of
  // the overshoot. The day is left alone and may not exist in the new month, so ReferenceAdd
  // clamps it afterwards.
  p.mo += dir;
  if (p.mo > 12) p.mo = 1, ++p.y;
  if (p.mo < 1) p.mo = 12, --p.y;
}

void StepDay(TParts& p, int dir) {
  p.d += dir;
  if (p.d > DaysInAMonth(p.y, p.mo)) p.d = 1, StepMonth(p, 1);
  // Going back, the month must change before its length is asked for: from 1 March 2016 the day
  // becomes 0, the month February, and then the day 29. Forward, the length of the old month
  // decides whether to carry.
  if (p.d < 1) StepMonth(p, -1), p.d = DaysInAMonth(p.y, p.mo);
}

// Moves one unit of the time part `field` (0 hour .. 3 millisecond), carrying.
void StepTime(TParts& p, int field, int dir) {
  int* const units[] = {&p.h, &p.mi, &p.s, &p.ms};
  const int limits[] = {23, 59, 59, 999};
  int& u = *units[field];
  u += dir;
  if (u > limits[field] || u < 0) {
    // The unit wraps to the far end of its range, then the next larger unit takes one step in the
    // same direction. One millisecond after 23:59:59.999 this runs through all four units and ends
    // in StepDay.
    u = u < 0 ? limits[field] : 0;
    if (field == 0) {
      StepDay(p, dir);
    } else {
      StepTime(p, field - 1, dir);
    }
  }
}

// Pulls a day that the month lacks back to the month's last day, such as 31 February 2015 to the
// 28th. Days up to 28 exist in every month, so they skip the length lookup.
void ClampDay(TParts& p) {
  if (p.d > 28 && p.d > DaysInAMonth(p.y, p.mo)) p.d = DaysInAMonth(p.y, p.mo);
}

std::optional<TParts> ReferenceAdd(TParts p, TVLRDatePart part, int n) {
  const int dir = n < 0 ? -1 : 1;
  const int steps = std::abs(n);
  switch (part) {
    case dpYEAR: p.y += n; ClampDay(p); break;
    case dpQUARTER:
    case dpMONTH:
      // The clamp comes once, after the last step. Clamping on the way would lose days for good:
      // 31 January plus two months is 31 March, but would become the 28th or 29th by passing
      // through February.
      for (int i = 0; i < steps * (part == dpQUARTER ? 3 : 1); ++i) StepMonth(p, dir);
      ClampDay(p);
      break;
    case dpDAY:
    case dpWEEK:
      for (int i = 0; i < steps * (part == dpWEEK ? 7 : 1); ++i) StepDay(p, dir);
      break;
    default:
      // The subtraction yields the field index that StepTime expects, so the enum must list hour,
      // minute, second and millisecond in a row.
      for (int i = 0; i < steps; ++i) StepTime(p, part - dpHOUR, dir);
      break;
  }
  // The year is checked after the stepping is done. An empty result means that the moment left the
  // years 1 to 9999, for which the tests expect a null variant.
  if (p.y < 1 || p.y > 9999) return std::nullopt;
  return p;
}

// Steps from a to the later b, counting as each unit is defined.
int64_t ReferenceCountForward(TParts a, TParts b, TVLRDatePart part) {
  int64_t count = 0;
  switch (part) {
    case dpYEAR: return b.y - a.y;
    case dpQUARTER:
    case dpMONTH:
      while (std::tie(a.y, a.mo) < std::tie(b.y, b.mo)) {
        // Quarters are numbered 0 to 3 within a year, and a step counts when that number changes:
        // March to April goes from 0 to 1, December to January from 3 to 0.
        const int quarter = (a.mo - 1) / 3;
        StepMonth(a, 1);
        if (part == dpMONTH || (a.mo - 1) / 3 != quarter) ++count;
      }
      return count;
    case dpDAY:
    case dpWEEK: {
      TDateTime first = 0;
      TryEncodeDate(a.y, a.mo, a.d, first);
      // The weekday is looked up once and then advanced with each day, 7 wrapping to 1. A week is
      // counted on arriving at a Sunday, so Saturday to Sunday is one week while Sunday to the
      // next Saturday is none.
      int weekday = DayOfWeek(first);  // 1 Sunday .. 7 Saturday
      while (std::tie(a.y, a.mo, a.d) < std::tie(b.y, b.mo, b.d)) {
        StepDay(a, 1);
        weekday = weekday % 7 + 1;
        if (part == dpDAY || weekday == 1) ++count;
      }
      return count;
    }
    default: {
      // Ignore the units smaller than the one counted.
      const int field = part - dpHOUR;
      int* const a_units[] = {&a.h, &a.mi, &a.s, &a.ms};
      int* const b_units[] = {&b.h, &b.mi, &b.s, &b.ms};
      // Both moments are cut to the unit counted, so the loop counts boundaries and not started
      // units. For hours, 10:59 and 11:01 become 10:00 and 11:00, which is one step; without the
      // cut, 10:00 to 10:30 would count as one too.
      for (int f = field + 1; f < 4; ++f) *a_units[f] = *b_units[f] = 0;
      while (a < b) {
        StepTime(a, field, 1);
        ++count;
      }
      return count;
    }
  }
}

int64_t ReferenceDiff(const TParts& start, const TParts& end, TVLRDatePart part) {
  // The forward count needs its arguments in order, because its loops stop at once when the first
  // moment is the later one. Swapping them and negating covers the other direction.
  if (end < start) return -ReferenceCountForward(end, start, part);
  return ReferenceCountForward(start, end, part);
}

// ---- Tests -------------------------------------------------------------------

class TDateFunctionsTest : public TVariantTest {};

struct TAddCase {
  TParts from;
  TVLRDatePart part;
  int32_t number;
  const char* expected;
};

// Covers clamping, carries and both ends of the calendar, where a result outside years 1 to 9999
// becomes null without an error. INT32_MAX milliseconds are 24 days and 73883647 ms, hence 25
// January 20:31:23.647. An undefined part leaves the moment unchanged.
TEST_F(TDateFunctionsTest, DateAddClampsMonthEndsAndCarries) {
  const TAddCase cases[] = {
      {{2015, 1, 31}, dpMONTH, 1, "17:2015-02-28 00:00:00.000"},
      {{2016, 3, 1}, dpDAY, -1, "17:2016-02-29 00:00:00.000"},
      {{2016, 2, 29}, dpYEAR, 1, "17:2017-02-28 00:00:00.000"},
      {{2016, 2, 29}, dpYEAR, 4, "17:2020-02-29 00:00:00.000"},
      {{2015, 12, 31, 23}, dpMINUTE, 90, "17:2016-01-01 00:30:00.000"},
      {{2016, 3, 1, 0, 30}, dpHOUR, -1, "17:2016-02-29 23:30:00.000"},
      {{2015, 11, 30}, dpQUARTER, 1, "17:2016-02-29 00:00:00.000"},
      {{2015, 5, 31}, dpQUARTER, -1, "17:2015-02-28 00:00:00.000"},
      {{2015, 12, 28}, dpWEEK, 1, "17:2016-01-04 00:00:00.000"},
      {{1999, 12, 31, 23, 59, 59, 999}, dpMILLISECOND, 1, "17:2000-01-01 00:00:00.000"},
      {{2000, 1, 1}, dpSECOND, -1, "17:1999-12-31 23:59:59.000"},
      // Before the platform's day 0, where its date-time reads a day + time
      // sum as another day.
      {{1500, 6, 15, 10}, dpHOUR, 1, "17:1500-06-15 11:00:00.000"},
      {{1, 1, 1, 0, 0, 0, 1}, dpMILLISECOND, -1, "17:0001-01-01 00:00:00.000"},
      {{1, 1, 1}, dpMILLISECOND, -1, "0:null"},
      {{9999, 12, 31, 23, 59, 59, 999}, dpMILLISECOND, 1, "0:null"},
      {{9999, 6, 1}, dpYEAR, 1, "0:null"},
      {{1, 6, 1}, dpMONTH, -6, "0:null"},
      {{2000, 1, 1}, dpMILLISECOND, INT32_MAX, "17:2000-01-25 20:31:23.647"},
      {{2000, 1, 1}, dpWEEK, INT32_MAX, "0:null"},
      {{2000, 1, 1}, dpYEAR, INT32_MIN, "0:null"},
      {{2000, 1, 1}, dpUNDEFINED, 5, "17:2000-01-01 00:00:00.000"},
  };
  for (const TAddCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.part) + " " + std::to_string(c.number) + " " + std::to_string(c.from.y));
    TVLRVariant v;
    SetDateTime(v, c.from);
    v.DateAdd(c.part, c.number);
    EXPECT_EQ(ShowDateTime(v), c.expected);
  }
}

TEST_F(TDateFunctionsTest, DateAddKeepsTheValuesTypeAndCastsOthers) {
  TVLRVariant date;
  date.Clear(bftDate);
  date.SetAsVLRDate(DayNumber(2016, 2, 28));
  // The sum is 29 February 01:00, but a date has no room for the hour, so the day alone is kept.
  date.DateAdd(dpHOUR, 25);
  EXPECT_EQ(date.DataType(), bftDate);
  EXPECT_EQ(date.GetAsVLRDate(), DayNumber(2016, 2, 29));

  TVLRVariant time;
  time.Clear(bftTime);
  time.SetAsVLRTime(23 * 3600000);
  // A time has no day to carry into, so 23:00 plus 90 minutes wraps round midnight to 00:30, which
  // is 1800000 ms.
  time.DateAdd(dpMINUTE, 90);
  EXPECT_EQ(time.DataType(), bftTime);
  EXPECT_EQ(time.GetAsVLRTime(), 30 * 60000);

  TVLRVariant text;
  text.SetAsString("1/31/2015");
  text.DateAdd(dpMONTH, 1);
  EXPECT_EQ(ShowDateTime(text), "17:2015-02-28 00:00:00.000");

  TVLRVariant null_value(bftDateTime);
  null_value.DateAdd(dpDAY, 1);
  EXPECT_EQ(ShowDateTime(null_value), "0:null");

  TVLRVariant not_a_date;
  not_a_date.SetAsString("tomorrow");
  not_a_date.DateAdd(dpDAY, 1);
  EXPECT_EQ(ShowDateTime(not_a_date), "0:null");
}

struct TDiffCase {
  TParts start;
  TParts end;
  TVLRDatePart part;
  const char* expected;
};

// The result counts boundaries crossed, not full units elapsed, so one day across New Year is
// already one year. Results must fit a signed 32-bit integer: 2147483648 ms forward gives null,
// while the same distance backward fits as -2147483648.
TEST_F(TDateFunctionsTest, DateDiffCountsBoundaries) {
  const TDiffCase cases[] = {
      {{2014, 12, 31}, {2015, 1, 1}, dpYEAR, "7:1"},
      {{2014, 12, 31}, {2015, 1, 1}, dpMONTH, "7:1"},
      {{2015, 1, 2}, {2015, 1, 1}, dpDAY, "7:-1"},
      {{2016, 1, 2}, {2016, 1, 3}, dpWEEK, "7:1"},  // a Saturday to the Sunday
      {{2016, 1, 3}, {2016, 1, 9}, dpWEEK, "7:0"},  // Sunday to Saturday
      {{2016, 3, 15}, {2016, 4, 1}, dpQUARTER, "7:1"},
      {{2016, 1, 1}, {2016, 3, 31}, dpQUARTER, "7:0"},
      {{2016, 5, 1, 10, 59}, {2016, 5, 1, 11, 1}, dpHOUR, "7:1"},
      {{2016, 5, 1, 1}, {2016, 5, 1, 23}, dpDAY, "7:0"},
      {{2016, 5, 1, 23, 59, 59, 999}, {2016, 5, 2}, dpMILLISECOND, "7:1"},
      {{2016, 5, 2}, {2016, 5, 1, 23, 59, 59}, dpSECOND, "7:-1"},
      {{1, 1, 1}, {9999, 12, 31}, dpDAY, "7:3652058"},
      {{1, 1, 1}, {9999, 12, 31}, dpHOUR, "7:87649392"},
      // 2^31 - 1 milliseconds fit; one more does not.
      {{2000, 1, 1}, {2000, 1, 25, 20, 31, 23, 647}, dpMILLISECOND, "7:2147483647"},
      {{2000, 1, 1}, {2000, 1, 25, 20, 31, 23, 648}, dpMILLISECOND, "0:null"},
      {{2000, 1, 25, 20, 31, 23, 648}, {2000, 1, 1}, dpMILLISECOND, "7:-2147483648"},
      {{1, 1, 1}, {9999, 12, 31}, dpMILLISECOND, "0:null"},
  };
  for (const TDiffCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.part) + " from " + std::to_string(c.start.y));
    TVLRVariant start;
    TVLRVariant end;
    SetDateTime(start, c.start);
    SetDateTime(end, c.end);
    TVLRVariant v;
    v.DateDiff(c.part, start, end);
    EXPECT_EQ(Show(v), c.expected);
  }
}

TEST_F(TDateFunctionsTest, DateDiffCastsItsDatesInPlaceAndFailsToNull) {
  TVLRVariant start;
  TVLRVariant end;
  start.SetAsString("12/31/2014");
  end.Clear(bftDate);
  end.SetAsVLRDate(DayNumber(2015, 3, 1));
  TVLRVariant v;
  v.SetAsInteger(99);
  v.DateDiff(dpMONTH, start, end);
  EXPECT_EQ(Show(v), "7:3");
  // The text operand itself has been turned into a date-time, so callers see their argument
  // change. The operand that was already a date keeps its type.
  EXPECT_EQ(start.DataType(), bftDateTime);
  EXPECT_EQ(end.DataType(), bftDate);

  TVLRVariant null_end(bftDateTime);
  v.DateDiff(dpDAY, start, null_end);
  EXPECT_EQ(Show(v), "0:null");

  v.SetAsInteger(5);
  // An undefined part leaves the earlier content of the value alone, so the 5 stored above must
  // still be there.
  v.DateDiff(dpUNDEFINED, start, end);
  EXPECT_EQ(Show(v), "7:5");

  // The value may be one of its own dates.
  start.DateDiff(dpDAY, start, end);
  // The result replaces one of its own operands, so both dates must be read before anything is
  // written. From 31 December to 1 March 2015 is 1 + 31 + 28 = 60 days.
  EXPECT_EQ(Show(start), "7:60");
}

// Random moments around the calendar's awkward places.
class TSteppingReferenceTest : public TDateFunctionsTest {
 protected:
  // The fixed seed makes a failure repeatable. Google Test builds a new fixture for each test, so
  // both tests start from the same generator state.
  std::mt19937 FRandom{20240229};

  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(FRandom); }

  TParts RandomMoment() {
    // Leap days, century years with and without one, year ends, the platform's day 0 and both ends
    // of the calendar. Random moments spread over ten thousand years would seldom come near them.
    static const TParts anchors[] = {{1, 1, 1},      {1, 3, 1},       {1899, 12, 30}, {1900, 2, 28},
                                     {1999, 12, 31}, {2000, 2, 29},   {2016, 2, 29},  {2100, 2, 28},
                                     {9999, 12, 31}, {9999, 10, 15}};
    const TParts& anchor = anchors[Uniform(0, std::size(anchors) - 1)];
    // Days 1 to 3652059 are the valid calendar, 0001-01-01 to 9999-12-31. An anchor near either
    // end could otherwise drift out and give PartsOf a day with no date.
    const int64_t day = std::clamp<int64_t>(DayNumber(anchor.y, anchor.mo, anchor.d) + Uniform(-400, 400), 1, 3652059);
    return PartsOf(static_cast<int32_t>(day), Uniform(0, 86399999));
  }
};

TEST_F(TSteppingReferenceTest, DateAddMatchesStepping) {
  // Largest count per date part, indexed by the enum value, so the order must match the enum. The
  // reference walks one unit at a time, and these bounds keep its loops short.
  const int limits[] = {30, 40, 100, 800, 120, 3000, 20000, 60000, 200000};
  for (int part = dpYEAR; part <= dpMILLISECOND; ++part) {
    for (int i = 0; i < 60; ++i) {
      const TParts from = RandomMoment();
      const int n = Uniform(-limits[part], limits[part]);
      SCOPED_TRACE(std::to_string(part) + " " + std::to_string(n) + " from " + std::to_string(from.y) + "-" +
                   std::to_string(from.mo) + "-" + std::to_string(from.d));
      TVLRVariant v;
      SetDateTime(v, from);
      v.DateAdd(static_cast<TVLRDatePart>(part), n);
      const std::optional<TParts> expected = ReferenceAdd(from, static_cast<TVLRDatePart>(part), n);
      if (!expected) {
        EXPECT_EQ(ShowDateTime(v), "0:null");
        continue;
      }
      TVLRVariant reference;
      SetDateTime(reference, *expected);
      EXPECT_EQ(ShowDateTime(v), ShowDateTime(reference));
    }
  }
}

TEST_F(TSteppingReferenceTest, DateDiffMatchesStepping) {
  // The reach of the second moment, in milliseconds, per unit.
  const int64_t day = 86400000;
  // Indexed by date part like the limits above. Finer units get a shorter reach, because the
  // reference takes one step per unit; this also keeps the counts well inside 32 bits.
  const int64_t reach[] = {1500 * day, 1500 * day, 1500 * day, 1500 * day, 1500 * day,
                           100 * day,  10 * day,   day,        200000};
  std::uniform_real_distribution<double> fraction(-1, 1);
  for (int part = dpYEAR; part <= dpMILLISECOND; ++part) {
    for (int i = 0; i < 60; ++i) {
      const TParts start = RandomMoment();
      const int64_t start_ms = int64_t{DayNumber(start.y, start.mo, start.d)} * day + MsOf(start);
      const int64_t end_ms = start_ms + static_cast<int64_t>(fraction(FRandom) * static_cast<double>(reach[part]));
      // Day numbers start at 1, so the calendar begins at 86400000 ms on this scale and not at 0.
      // An end outside it is dropped without a new draw, so a part may get fewer than 60
      // comparisons.
      if (end_ms < day || end_ms >= (int64_t{3652059} + 1) * day) continue;
      const TParts end = PartsOf(static_cast<int32_t>(end_ms / day), static_cast<int32_t>(end_ms % day));
      SCOPED_TRACE(std::to_string(part) + " from " + std::to_string(start.y) + "-" + std::to_string(start.mo) + "-" +
                   std::to_string(start.d) + " " + std::to_string(MsOf(start)) + " to " + std::to_string(end_ms));
      TVLRVariant a;
      TVLRVariant b;
      SetDateTime(a, start);
      SetDateTime(b, end);
      TVLRVariant v;
      v.DateDiff(static_cast<TVLRDatePart>(part), a, b);
      EXPECT_EQ(Show(v), "7:" + std::to_string(ReferenceDiff(start, end, static_cast<TVLRDatePart>(part))));
    }
  }
}

}  // namespace vlr_variant_date_functions_test
}  // namespace vlr
