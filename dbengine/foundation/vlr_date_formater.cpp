/*
 * Turns date-times into text and text into date-times as a format string directs. The constructor
 * cuts the format once into a list of tokens, either date parts or literal text, and the other
 * methods work from that list. TOString appends the text of each token in turn, while ToDate moves
 * a position through the input, lets the tokens take or skip characters there, and joins the
 * collected parts at the end. GetStringMaxSize adds up the token widths without formatting
 * anything.
 */
#include "vlr_date_formater.h"

#include <algorithm>
#include <typeinfo>

#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/sysutils.h"
#include "vlr_date_time.h"
#include "vlr_exception.h"
#include "vlr_messages.h"

namespace vlr {

// Fixed English names, whatever the locale; TOString takes its names from FormatSettings instead.
const std::array<const char16_t*, 12> EnglishMonthNames = {
    u"January", u"February", u"March",     u"April",   u"May",      u"June",
    u"July",    u"August",   u"September", u"October", u"November", u"December"};
const std::array<const char16_t*, 7> EnglishDayNames = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                                        u"Thursday", u"Friday", u"Saturday"};

namespace {

struct TTokenInfo {
  // Must be upper case, because TokenNamed upper-cases the format text before comparing.
  const char16_t* Name;
  // The width in characters that GetStringMaxSize counts for this token.
  int32_t LongestText;
};

// Indexed by TDateFormatType; matched in this order.
constexpr TTokenInfo kTokens[28] = {
    {u"YYYY", 4}, {u"YY", 2},  {u"YEAR", 4}, {u"Q", 1},   {u"MONTH", 9}, {u"MON", 3}, {u"MM", 2},
    {u"M", 2},    {u"RM", 4},  {u"DDD", 3},  {u"DD", 2},  {u"DAY", 12},  {u"DY", 3},  {u"DW", 2},
    {u"D", 2},    {u"HH12", 2}, {u"HH24", 2}, {u"HH", 2}, {u"H12", 2},   {u"H24", 2}, {u"H", 2},
    {u"NN", 2},   {u"N", 2},   {u"SS", 2},   {u"S", 2},   {u"ZZZ", 3},   {u"Z", 3},   {u"AMPM", 2}};
// The length of "MONTH". The constructor tries no longer piece of the format, so a longer name in
// kTokens needs a larger value here.
constexpr size_t kLongestTokenName = 5;

constexpr const char16_t* kRomanMonths[12] = {u"I",   u"II", u"III", u"IV", u"V",  u"VI",
                                              u"VII", u"VIII", u"IX", u"X", u"XI", u"XII"};

// The token named by text (upper-cased), or dfText when none.
TDateFormatType TokenNamed(WideStringView text) {
  const WideString upper = AsciiUpperCase(text);
  for (int k = 0; k < 28; ++k) {
    // The row number becomes the enum value, so kTokens and TDateFormatType must change together.
    // The whole text has to match: "MONT" names no token although it begins with "MON".
    if (upper == kTokens[k].Name) return static_cast<TDateFormatType>(k);
  }
  return dfText;
}

// Adds leading zeros but never cuts: 7 with two digits gives "07", 123 stays "123".
WideString Padded(int value, size_t digits) {
  WideString text = IntToStr(value);
  if (text.size() < digits) text.insert(0, digits - text.size(), u'0');
  return text;
}

// A number of up to max_digits digits: the character at pos whatever it is,
// then further characters while they are digits.
int TakeNumber(WideStringView str, size_t& pos, size_t max_digits) {
  size_t end = pos < str.size() ? pos + 1 : pos;
  while (end < str.size() && end - pos < max_digits && str[end] >= u'0' && str[end] <= u'9') ++end;
  // pos may already lie past the end, since TakeFixed and skipped text advance without checking;
  // substr would throw there, so the start is clamped and StrToInt gets an empty text. With "7/12"
  // and two digits allowed, only "7" is taken and pos stops at the slash.
  const WideStringView text = str.substr(std::min(pos, str.size()), end - std::min(pos, str.size()));
  pos = end;
  return StrToInt(text);
}

// Exactly count characters (fewer at the end of the text).
int TakeFixed(WideStringView str, size_t& pos, size_t count) {
  const WideStringView text = pos < str.size() ? str.substr(pos, count) : WideStringView();
  // Moves by the full count even when fewer characters were left, so each reader must test pos
  // against the size before using it.
  pos += count;
  return StrToInt(text);
}

// The longest Roman month numeral at pos.
int TakeRomanMonth(WideStringView str, size_t& pos) {
  const WideString rest = AsciiUpperCase(pos < str.size() ? str.substr(pos) : WideStringView());
  int month = 0;
  size_t length = 0;
  for (int k = 0; k < 12; ++k) {
    const WideStringView numeral = kRomanMonths[k];
    // Only a longer match replaces the one found, because numerals begin with one another: "VIII"
    // matches V, VI, VII and VIII in turn and ends as month 8.
    if (numeral.size() > length && rest.starts_with(numeral)) {
      month = k + 1;
      length = numeral.size();
    }
  }
  if (month == 0) throw EConvertError(Format(SInvalidDate, {str}));
  pos += length;
  return month;
}

}  // namespace

TDateFormater::TDateFormater(WideStringView date_format) {
  const WideStringView f = date_format;
  size_t start = 0;
  bool in_single = false;
  bool in_double = false;
  // Stores a copy of the literal text between two positions. even_empty is set only for a closing
  // quote, so an empty quoted pair still leaves a token.
  auto add_text = [this, f](size_t from, size_t to, bool even_empty) {
    if (to > from || even_empty) FDateFormat.push_back({dfText, WideString(f.substr(from, to - from))});
  };
  size_t i = 0;
  while (i < f.size()) {
    const char16_t c = f[i];
    if (c == u'\'' || c == u'"') {
      bool& mine = c == u'\'' ? in_single : in_double;
      // Inside one kind of quote the other kind is ordinary text, so "o'clock" in double quotes
      // keeps its apostrophe.
      const bool other = c == u'\'' ? in_double : in_single;
      if (!mine && !other) {
        add_text(start, i, false);
        start = i + 1;
        mine = true;
      } else if (mine) {
        add_text(start, i, true);
        start = i + 1;
        mine = false;
      }
      ++i;
      continue;
    }
    if (in_single || in_double) {
      ++i;
      continue;
    }
    // Longest piece first, or "MONTH" would be read as "M" or "MON" and leftovers. In "YYYY-MM",
    // "YYYY-" fails and "YYYY" matches; the dash matches nothing and waits as pending text until
    // "MM" is found, which stores the dash before itself.
    size_t n = std::min(kLongestTokenName, f.size() - i);
    for (; n > 0; --n) {
      const TDateFormatType type = TokenNamed(f.substr(i, n));
      if (type == dfText) continue;
      add_text(start, i, false);
      FDateFormat.push_back({type, WideString(f.substr(i, n))});
      i += n;
      start = i;
      break;
    }
    if (n == 0) ++i;
  }
  // Stores what follows the last token, including the text after a quote that was never closed.
  add_text(start, f.size(), false);
}

WideString TDateFormater::TOString(TDateTime dt) const {
  int year, month, day, hour, minute, second, msec;
  DecodeDateTime(dt, year, month, day, hour, minute, second, msec);
  if (year < 1) throw EConvertError(Format(SInvalidDateTime, {FloatToStr(dt)}));
  const TFormatSettings& settings = FormatSettings();
  const int week_day = DayOfWeek(dt);
  WideString out;
  for (const TDateFormatToken& token : FDateFormat) {
    switch (token.TokenType) {
      case dfYYYY:
      case dfYEAR: out += Padded(year, 4); break;
      case dfYY: out += Padded(year % 100, 2); break;
      // Integer division groups the months by three: May gives (5 - 1) / 3 + 1 = 2.
      case dfQ: out += IntToStr((month - 1) / 3 + 1); break;
      case dfMONTH: out += settings.LongMonthNames[month - 1]; break;
      case dfMON: out += settings.ShortMonthNames[month - 1]; break;
      case dfMM: out += Padded(month, 2); break;
      case dfM: out += IntToStr(month); break;
      case dfRM: out += kRomanMonths[month - 1]; break;
      case dfDDD: out += IntToStr(DayOfTheYear(dt)); break;
      case dfDD: out += Padded(day, 2); break;
      case dfDAY: out += settings.LongDayNames[week_day - 1]; break;
      case dfDY: out += settings.ShortDayNames[week_day - 1]; break;
      case dfDW: out += IntToStr(week_day); break;
      case dfD: out += IntToStr(day); break;
      case dfHH12:
      case dfHH: out += Padded(hour % 12, 2); break;
      case dfHH24: out += Padded(hour, 2); break;
      case dfH12:
      case dfH: out += IntToStr(hour % 12); break;
      case dfH24: out += IntToStr(hour); break;
      case dfNN: out += Padded(minute, 2); break;
      case dfN: out += IntToStr(minute); break;
      case dfSS: out += Padded(second, 2); break;
      case dfS: out += IntToStr(second); break;
      case dfZZZ: out += Padded(msec, 3); break;
      case dfZ: out += IntToStr(msec); break;
      case dfAMPM: out += hour > 11 ? u"PM" : u"AM"; break;
      case dfText: out += token.Text; break;
    }
  }
  return out;
}

TDateTime TDateFormater::ToDate(WideStringView str) const {
  // Parts the format does not mention stay 0, and when two tokens set the same part the later one
  // wins.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  size_t pos = 0;
  for (const TDateFormatToken& token : FDateFormat) {
    switch (token.TokenType) {
      case dfYYYY:
      case dfYEAR: year = TakeFixed(str, pos, 4); break;
      case dfYY: {
        const int n = TakeFixed(str, pos, 2);
        // Two-digit years fall in 1930 to 2029: 29 gives 2029, 30 gives 1930.
        year = n < 30 ? 2000 + n : 1900 + n;
        break;
      }
      // A quarter stands for its first month, so 2 gives April.
      case dfQ: month = (TakeFixed(str, pos, 1) - 1) * 3 + 1; break;
      case dfMM:
      case dfM: month = TakeNumber(str, pos, 2); break;
      case dfRM: month = TakeRomanMonth(str, pos); break;
      case dfDD:
      case dfD: day = TakeNumber(str, pos, 2); break;
      case dfHH12:
      case dfHH24:
      case dfHH:
      case dfH12:
      case dfH24:
      case dfH: hour = TakeNumber(str, pos, 2); break;
      case dfNN:
      case dfN: minute = TakeNumber(str, pos, 2); break;
      case dfSS:
      case dfS: second = TakeNumber(str, pos, 2); break;
      case dfZZZ:
      case dfZ: msec = TakeNumber(str, pos, 3); break;
      // Works on the hour read so far, so the format must put AMPM after the hour: 03 and then PM
      // gives 15. Input that ends early yields an empty word and raises the error.
      case dfAMPM: {
        const WideString found(pos < str.size() ? str.substr(pos, 2) : WideStringView());
        const WideString word = AsciiUpperCase(found);
        if (word == u"PM") {
          hour += 12;
        } else if (word != u"AM") {
          RaiseVLR(30129, SAMPMWordExpected, {found});
        }
        pos += 2;
        break;
      }
      case dfMONTH:
      case dfMON:
      case dfDDD:
      case dfDAY:
      case dfDY:
      case dfDW:
      // Literal text is skipped by its length and not compared, so a dash in the format also
      // accepts a slash in the input.
      case dfText: pos += token.Text.size(); break;
    }
  }
  // Without a complete date the date part is 0, so a format such as HH24:NN yields the time of day
  // alone.
  const TDateTime date = (year == 0 || month == 0 || day == 0) ? 0 : EncodeDate(year, month, day);
  const TDateTime time = EncodeTime(hour, minute, second, msec);
  // Before 1899 the time of day makes the value more negative.
  return date >= 0 ? date + time : date - time;
}

int32_t TDateFormater::GetStringMaxSize() const {
  int32_t size = 0;
  for (const TDateFormatToken& token : FDateFormat) {
    // Literal text counts its own length and must be tested first, as kTokens has no row for it.
    // "YYYY-MM-DD" gives 4 + 1 + 2 + 1 + 2 = 10.
    size += token.TokenType == dfText ? static_cast<int32_t>(token.Text.size()) : kTokens[token.TokenType].LongestText;
  }
  return size;
}

void TDateFormater::Assign(const TDateFormater* source) {
  if (source == nullptr) RaiseVLR(12200, SNilPointerOccured);
  // The classes must be exactly the same; an object of a derived class is refused too.
  if (typeid(*source) != typeid(*this)) {
    RaiseVLR(12201, SInvalidAssignSource, {ClassName(), source->ClassName()});
  }
  FDateFormat = source->FDateFormat;
}

}  // namespace vlr
