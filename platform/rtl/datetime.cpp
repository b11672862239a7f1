/*
 * Converts between TDateTime values, calendar fields and text. Encoding and decoding meet in a day
 * count that starts at 0001-01-01: TryEncodeDate builds it and subtracts kDateDelta, while the
 * decoders take it from DateTimeToTimeStamp, which rounds to whole milliseconds, and split it in
 * DayNumberToDate. Before 1899-12-30 the day is negative but the time of day still grows away from
 * zero, so code that joins the two subtracts the time there. Formatting decodes the value up front
 * and walks the pattern in DateTimeFormatter, which calls itself for the locale's formats. Parsing
 * scans numbers and leaves range checks to the Try encoders.
 */
#include "datetime.h"

#include <cmath>
#include <string>
#include <vector>

#include "clock.h"
#include "exception.h"
#include "format.h"
#include "locale.h"
#include "sysutils.h"

namespace {

// Days before each month, by leap year and then month; column 0 only lets months index from 1.
constexpr int kDaysBeforeMonth[2][13] = {{0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
                                         {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};

// Day number (1 = 0001-01-01) to year, month, day.
void DayNumberToDate(int32_t days, int& year, int& month, int& day) {
  if (days <= 0) {
    year = month = day = 0;
    return;
  }
  // Counted from zero, the days are taken apart in cycles of 400, 100, 4 and 1 years; what is left
  // is the day of the year.
  int32_t t = days - 1;
  int y = 1;
  const int32_t d400 = 146097, d100 = 36524, d4 = 1461;
  y += 400 * (t / d400);
  t %= d400;
  int32_t i = t / d100;
  // A 400-year cycle is one day longer than four centuries of 36524 days, so its last day would
  // open a fifth. For day 146097, t is 146096 and i is 4; held at 3, the result is 0400-12-31 and
  // not 0401-01-01.
  if (i == 4) i = 3;
  y += 100 * i;
  t -= i * d100;
  y += 4 * (t / d4);
  t %= d4;
  i = t / 365;
  // The same holds for the 366th day of a leap year: 1460 / 365 is 4.
  if (i == 4) i = 3;
  y += i;
  t -= i * 365;
  const int leap = IsLeapYear(y) ? 1 : 0;
  // Finds the last month whose preceding days do not exceed t: 59 gives March 1 in a common year
  // and February 29 in a leap year.
  int m = 1;
  while (m < 12 && t >= kDaysBeforeMonth[leap][m + 1]) ++m;
  year = y;
  month = m;
  day = t - kDaysBeforeMonth[leap][m] + 1;
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInAMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& date) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month)) {
    return false;
  }
  // Days of the full years before this one, with the leap days of the Gregorian rule. For
  // 1899-12-30 that is 692770 + 474 - 18 + 4, plus 334 + 30, which is 693594 and so TDateTime 0.
  const int y = year - 1;
  const int32_t days = y * 365 + y / 4 - y / 100 + y / 400 +
                       kDaysBeforeMonth[IsLeapYear(year) ? 1 : 0][month] + day;
  date = static_cast<double>(days - kDateDelta);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& time) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
      msec > 999) {
    return false;
  }
  // Whole milliseconds are summed in int, at most 86399999, and divided once, so 06:00 is exactly
  // 0.25.
  time = (((hour * 60 + minute) * 60 + second) * 1000 + msec) / static_cast<double>(kMSecsPerDay);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime d;
  if (!TryEncodeDate(year, month, day, d)) throw EConvertError(SDateEncodeError);
  return d;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  TDateTime t;
  if (!TryEncodeTime(hour, minute, second, msec, t)) throw EConvertError(STimeEncodeError);
  return t;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
  const TDateTime d = EncodeDate(year, month, day);
  const TDateTime t = EncodeTime(hour, minute, second, msec);
  // For 1899-12-29 06:00 the day is -1 and the value -1.25, not -0.75.
  return d >= 0 ? d + t : d - t;
}

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  TTimeStamp stamp;
  // Rounding comes before the split so that it can carry into the day. 0.9999999999 days are
  // 86399999.99 ms, which rounds to 86400000 and gives one whole day and time 0.
  const double ms = std::round(value * kMSecsPerDay);
  const double whole_days = std::trunc(ms / kMSecsPerDay);
  // The platform truncates with an invalid-operation error when the day
  // number does not fit; never convert an out-of-range double.
  if (!std::isfinite(ms) || whole_days < -2147483648.0 + kDateDelta || whole_days > 2147483647.0 - kDateDelta) {
    throw EInvalidOp(SInvalidOp);
  }
  // The range check leaves room for kDateDelta, so this sum cannot overflow. A value of -1.25
  // gives Date 693593 and, the sign dropped, Time 21600000, which is 06:00.
  stamp.Date = static_cast<int32_t>(whole_days) + kDateDelta;
  stamp.Time = static_cast<int32_t>(std::fabs(ms - whole_days * kMSecsPerDay));
  return stamp;
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
  const double days = static_cast<double>(stamp.Date - kDateDelta);
  const double fraction = stamp.Time / static_cast<double>(kMSecsPerDay);
  return days >= 0 ? days + fraction : days - fraction;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  DayNumberToDate(DateTimeToTimeStamp(value).Date, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
  int32_t t = DateTimeToTimeStamp(value).Time;
  hour = t / 3600000;
  t %= 3600000;
  minute = t / 60000;
  t %= 60000;
  second = t / 1000;
  msec = t % 1000;
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& msec) {
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, minute, second, msec);
}

int DayOfWeek(TDateTime value) {
  const int32_t d = DateTimeToTimeStamp(value).Date;
  // Day 1 is a Monday, so remainder 1 becomes 2. Adding 7 and reducing again keeps the result in
  // 1..7 for negative days, whose remainder is zero or below.
  return ((d % 7) + 7) % 7 + 1;
}

TDateTime DateOf(TDateTime value) { return std::trunc(value); }
TDateTime TimeOf(TDateTime value) { return std::fabs(value - std::trunc(value)); }

int WeekOfTheYear(TDateTime value, int& iso_year) {
  int y, m, d;
  DecodeDate(value, y, m, d);
  const int32_t day = DateTimeToTimeStamp(value).Date;
  const int iso_dow = ((day - 1) % 7 + 7) % 7 + 1;  // 1 = Monday
  // The Thursday of this week decides the year.
  const int32_t thursday = day - iso_dow + 4;
  int ty, tm, td;
  DayNumberToDate(thursday, ty, tm, td);
  // That Thursday's day of its year, counted from the date itself: its year
  // may lie past 9999, where no date can be encoded.
  const int32_t day_of_year = tm < 1 ? 1 : kDaysBeforeMonth[IsLeapYear(ty) ? 1 : 0][tm] + td;
  iso_year = ty;
  // For 2021-01-01, a Friday, the Thursday is 2020-12-31, day 366 of its year: 365 / 7 + 1 gives
  // week 53 of 2020.
  return (day_of_year - 1) / 7 + 1;
}

TDateTime IncMonth(TDateTime value, int months) {
  int y, m, d;
  DecodeDate(value, y, m, d);
  // Counting in months lets the sum carry over years in both directions: January 2024 less one
  // month is 2023 * 12 + 11, December 2023.
  int total = y * 12 + (m - 1) + months;
  y = total / 12;
  m = total % 12 + 1;
  // The day is held to the length of the new month, so January 31 plus one month is February 28 or
  // 29. A year outside 1..9999 then makes EncodeDate raise EConvertError.
  d = std::min(d, DaysInAMonth(y, m));
  TDateTime result = EncodeDate(y, m, d);
  const TDateTime t = TimeOf(value);
  return result >= 0 ? result + t : result - t;
}

namespace {

// The number's digits with zeros before them up to width characters. The
// zeros come first and the digits are appended: a short text put in front of
// a string is a copy the compiler cannot prove apart from its source.
WideString ZeroPadded(int v, size_t width) {
  const WideString digits = IntToStr(v);
  WideString padded(digits.size() < width ? width - digits.size() : 0, u'0');
  padded += digits;
  return padded;
}

WideString Pad2(int v) { return ZeroPadded(v, 2); }

bool StartsWithNoCase(WideStringView text, size_t at, WideStringView token) {
  if (at + token.size() > text.size()) return false;
  return AsciiUpperCase(text.substr(at, token.size())) == AsciiUpperCase(token);
}

// Walks a pattern and appends to FOut. Nested calls of Append share FOut and FLastLetter, so an
// inserted format continues the text and the month-or-minute state of the outer one.
class DateTimeFormatter {
 public:
  explicit DateTimeFormatter(TDateTime value) : FValue(value) {
    DecodeDateTime(value, FYear, FMonth, FDay, FHour, FMinute, FSecond, FMsec);
  }

  void Append(WideStringView format, int depth) {
    const TFormatSettings& fs = FormatSettings();
    size_t i = 0;
    while (i < format.size()) {
      const char16_t c = format[i];
      const char16_t up = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
      size_t run = 1;
      while (i + run < format.size() && AsciiUpperCase(WideString(1, format[i + run])) == WideString(1, up) &&
             (up >= u'A' && up <= u'Z')) {
        ++run;
      }
      // FLastLetter keeps the last pattern letter and separators do not change it, so in hh:mm the
      // m means minutes. It is stored as N afterwards, so a second m run means the month again.
      const bool minutes = up == u'M' && FLastLetter == u'H';
      if (up >= u'A' && up <= u'Z') FLastLetter = minutes ? u'N' : up;
      switch (up) {
        case u'\'':
        case u'"': {
          // A literal ends at the same quote mark that opened it, or at the end of the pattern if
          // there is none. i is set directly, and continue skips the step by run.
          size_t end = format.find(c, i + 1);
          if (end == WideStringView::npos) end = format.size();
          FOut.append(format.substr(i + 1, end - i - 1));
          i = end + 1;
          continue;
        }
        case u'Y':
          FOut += run <= 2 ? Pad2(FYear % 100) : PadYear(FYear);
          break;
        case u'M':
          if (minutes) {
            // Two letters at most are taken and the rest goes round again, now as a month: after
            // h, mmm writes the minutes and then the month number.
            if (run > 2) run = 2;
            FOut += run == 1 ? IntToStr(FMinute) : Pad2(FMinute);
          } else if (run == 1) {
            FOut += IntToStr(FMonth);
          } else if (run == 2) {
            FOut += Pad2(FMonth);
          } else if (run == 3) {
            FOut += fs.ShortMonthNames[FMonth - 1];
          } else {
            FOut += fs.LongMonthNames[FMonth - 1];
          }
          break;
        case u'D':
          if (run == 1) {
            FOut += IntToStr(FDay);
          } else if (run == 2) {
            FOut += Pad2(FDay);
          } else if (run == 3) {
            FOut += fs.ShortDayNames[DayOfWeek(FValue) - 1];
          } else if (run == 4) {
            FOut += fs.LongDayNames[DayOfWeek(FValue) - 1];
          } else if (depth < 2) {
            // The depth limit ends the recursion when a locale format itself holds ddddd, t or c;
            // at depth 2 such tokens write nothing.
            Append(run == 5 ? fs.ShortDateFormat : fs.LongDateFormat, depth + 1);
          }
          if (run > 6) run = 6;
          break;
        case u'H': {
          int h = FHour;
          // The twelve-hour clock applies when this same pattern has an AM/PM token further on;
          // hours 0 and 12 both show as 12, and 13 as 1.
          if (HasAmPmAhead(format, i + run)) {
            h = h % 12;
            if (h == 0) h = 12;
          }
          FOut += run == 1 ? IntToStr(h) : Pad2(h);
          if (run > 2) run = 2;
          break;
        }
        case u'N':
          FOut += run == 1 ? IntToStr(FMinute) : Pad2(FMinute);
          if (run > 2) run = 2;
          break;
        case u'S':
          FOut += run == 1 ? IntToStr(FSecond) : Pad2(FSecond);
          if (run > 2) run = 2;
          break;
        case u'Z': {
          WideString ms = IntToStr(FMsec);
          if (run >= 3) {
            ms = ZeroPadded(FMsec, 3);
            run = 3;
          } else {
            run = 1;
          }
          FOut += ms;
          break;
        }
        case u'T':
          if (depth < 2) Append(run == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, depth + 1);
          if (run > 2) run = 2;
          break;
        case u'A':
          if (StartsWithNoCase(format, i, u"AMPM")) {
            FOut += FHour < 12 ? fs.TimeAMString : fs.TimePMString;
            run = 4;
          } else if (StartsWithNoCase(format, i, u"AM/PM")) {
            // The marker is copied from the pattern, which keeps its letter case: offset 3 of
            // am/pm is pm. AMPM above takes the locale's strings instead.
            const WideStringView src = format.substr(FHour < 12 ? i : i + 3, 2);
            FOut.append(src);
            run = 5;
          } else if (StartsWithNoCase(format, i, u"A/P")) {
            FOut += format[FHour < 12 ? i : i + 2];
            run = 3;
          } else {
            FOut += c;
            run = 1;
          }
          break;
        case u'C':
          if (depth < 2) {
            Append(fs.ShortDateFormat, depth + 1);
            // At midnight the time is left out and the date stands alone.
            if (FHour != 0 || FMinute != 0 || FSecond != 0 || FMsec != 0) {
              FOut += u' ';
              Append(fs.LongTimeFormat, depth + 1);
            }
          }
          run = 1;
          break;
        case u'/':
          if (fs.DateSeparator != 0) FOut += fs.DateSeparator;
          run = 1;
          break;
        case u':':
          if (fs.TimeSeparator != 0) FOut += fs.TimeSeparator;
          run = 1;
          break;
        default:
          FOut += c;
          run = 1;
          break;
      }
      i += run;
    }
  }

  const WideString& Text() const { return FOut; }

 private:
  static WideString PadYear(int y) {
    return ZeroPadded(y, 4);
  }

  static bool HasAmPmAhead(WideStringView format, size_t from) {
    for (size_t j = from; j < format.size(); ++j) {
      if (StartsWithNoCase(format, j, u"AM/PM") || StartsWithNoCase(format, j, u"A/P") ||
          StartsWithNoCase(format, j, u"AMPM")) {
        return true;
      }
    }
    return false;
  }

  TDateTime FValue;
  int FYear, FMonth, FDay, FHour, FMinute, FSecond, FMsec;
  char16_t FLastLetter = 0;
  WideString FOut;
};

// Splits a text at the separators into numbers; false on other characters.
// The digits written per number go to digits when it is given.
bool ScanNumbers(WideStringView text, char16_t separator, std::vector<int>& numbers,
                 std::vector<int>* digits = nullptr) {
  numbers.clear();
  if (digits != nullptr) digits->clear();
  size_t i = 0;
  while (i < text.size()) {
    // Also refuses a leading or doubled separator, since a number must start with a digit.
    if (text[i] < u'0' || text[i] > u'9') return false;
    int v = 0;
    int count = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
      v = v * 10 + (text[i++] - u'0');
      // Four digits are the limit, enough for a year and far from int overflow.
      if (++count > 4) return false;
    }
    numbers.push_back(v);
    if (digits != nullptr) digits->push_back(count);
    if (i < text.size()) {
      if (text[i] != separator) return false;
      ++i;
      if (i == text.size()) return false;
    }
  }
  return !numbers.empty();
}

}  // namespace

WideString FormatDateTime(WideStringView format, TDateTime value) {
  DateTimeFormatter f(value);
  f.Append(format.empty() ? WideStringView(u"c") : format, 0);
  return f.Text();
}

WideString DateToStr(TDateTime value) { return FormatDateTime(u"ddddd", value); }
WideString TimeToStr(TDateTime value) { return FormatDateTime(u"tt", value); }
WideString DateTimeToStr(TDateTime value) { return FormatDateTime(u"c", value); }

bool TryStrToDate(WideStringView text, TDateTime& value) {
  const TFormatSettings& fs = FormatSettings();
  std::vector<int> n, digits;
  if (!ScanNumbers(Trim(text), fs.DateSeparator, n, &digits) || n.size() < 2 || n.size() > 3) return false;
  // The order of day, month and year follows the short date format.
  const WideString order = AsciiUpperCase(fs.ShortDateFormat);
  const size_t py = order.find(u'Y'), pm = order.find(u'M'), pd = order.find(u'D');
  int y, m, d;
  size_t year_at = 2;  // where the year stands among three numbers
  if (n.size() == 2) {
    int dummy;
    DecodeDate(Now(), y, dummy, dummy);
    if (pm < pd) {
      m = n[0], d = n[1];
    } else {
      d = n[0], m = n[1];
    }
  } else if (py < pm && py < pd) {
    year_at = 0;
    y = n[0];
    if (pm < pd) m = n[1], d = n[2]; else d = n[1], m = n[2];
  } else if (pm < pd) {
    m = n[0], d = n[1], y = n[2];
  } else {
    d = n[0], m = n[1], y = n[2];
  }
  // Only a year written with one or two digits is windowed; "0001" is year 1.
  if (n.size() == 3 && digits[year_at] <= 2) y += y < 50 ? 2000 : 1900;
  return TryEncodeDate(y, m, d, value);
}

bool TryStrToTime(WideStringView text, TDateTime& value) {
  const TFormatSettings& fs = FormatSettings();
  WideString t = Trim(text);
  int add = -1;  // -1 no AM/PM marker, 0 AM, 12 PM
  // The locale's markers are tried before the plain AM and PM. An empty one is passed over,
  // because it would match the end of any text.
  for (const auto& [marker, offset] : {std::pair{fs.TimeAMString, 0}, std::pair{fs.TimePMString, 12},
                                       std::pair{WideString(u"AM"), 0}, std::pair{WideString(u"PM"), 12}}) {
    if (!marker.empty() && t.size() >= marker.size() &&
        AsciiUpperCase(t.substr(t.size() - marker.size())) == AsciiUpperCase(marker)) {
      add = offset;
      t = Trim(t.substr(0, t.size() - marker.size()));
      break;
    }
  }
  WideString ms_part;
  const size_t dot = t.find(fs.DecimalSeparator);
  if (dot != WideString::npos) {
    ms_part = t.substr(dot + 1);
    t.resize(dot);
  }
  std::vector<int> n;
  if (!ScanNumbers(t, fs.TimeSeparator, n) || n.size() < 2 || n.size() > 3) return false;
  int h = n[0];
  if (add >= 0) {
    if (h < 1 || h > 12) return false;
    // The remainder sends 12 to 0 first, so 12 AM is hour 0 and 12 PM is hour 12.
    h = h % 12 + add;
  }
  int ms = 0;
  if (!ms_part.empty()) {
    std::vector<int> m;
    // No separator is expected, hence the 0 character; four digits can pass here, and
    // TryEncodeTime refuses a count above 999.
    if (!ScanNumbers(ms_part, u'\0', m) || m.size() != 1) return false;
    ms = m[0];
  }
  return TryEncodeTime(h, n[1], n.size() > 2 ? n[2] : 0, ms, value);
}

bool TryStrToDateTime(WideStringView text, TDateTime& value) {
  const WideString t = Trim(text);
  const size_t blank = t.find(u' ');
  if (blank == WideString::npos) {
    if (TryStrToDate(t, value)) return true;
    return TryStrToTime(t, value);
  }
  // The parts are parsed into their own variables, so value changes only when both succeed.
  TDateTime d, tm;
  if (!TryStrToDate(t.substr(0, blank), d) || !TryStrToTime(t.substr(blank + 1), tm)) return false;
  value = d >= 0 ? d + tm : d - tm;
  return true;
}

TDateTime StrToDate(WideStringView text) {
  TDateTime v;
  if (!TryStrToDate(text, v)) throw EConvertError(Format(WideStringView(SInvalidDate), {text}));
  return v;
}

TDateTime StrToDateTime(WideStringView text) {
  TDateTime v;
  if (!TryStrToDateTime(text, v)) throw EConvertError(Format(WideStringView(SInvalidDateTime), {text}));
  return v;
}
