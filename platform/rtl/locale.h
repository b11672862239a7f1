// The locale service: the format settings object (English, United States, by
// default; tests may change it), locale-aware comparison and case mapping of
// wide and ANSI text through ICU.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <string>

#include "types.h"

struct TFormatSettings {
  char16_t DecimalSeparator = u'.';
  char16_t ThousandSeparator = u',';
  char16_t DateSeparator = u'/';
  char16_t TimeSeparator = u':';
  WideString ShortDateFormat = u"M/d/yyyy";
  WideString LongDateFormat = u"dddd, MMMM d, yyyy";
  WideString ShortTimeFormat = u"h:mm AMPM";
  WideString LongTimeFormat = u"h:mm:ss AMPM";
  WideString TimeAMString = u"AM";
  WideString TimePMString = u"PM";
  WideString CurrencyString = u"$";
  uint8_t CurrencyFormat = 0;   // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
  uint8_t NegCurrFormat = 0;    // 0 "($1)", 1 "-$1", ...
  uint8_t CurrencyDecimals = 2;
  std::array<WideString, 12> ShortMonthNames = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
  std::array<WideString, 12> LongMonthNames = {
      u"January", u"February", u"March",     u"April",   u"May",      u"June",
      u"July",    u"August",   u"September", u"October", u"November", u"December"};
  // Index 0 is Sunday.
  std::array<WideString, 7> ShortDayNames = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
  std::array<WideString, 7> LongDayNames = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                            u"Thursday", u"Friday", u"Saturday"};
};

// The process's current settings. Not guarded: set them before threads start.
TFormatSettings& FormatSettings();

// Restores the settings when it goes out of scope (for tests).
class TFormatSettingsScope {
 public:
  TFormatSettingsScope() : FSaved(FormatSettings()) {}
  ~TFormatSettingsScope() { FormatSettings() = FSaved; }
  TFormatSettingsScope(const TFormatSettingsScope&) = delete;
  TFormatSettingsScope& operator=(const TFormatSettingsScope&) = delete;

 private:
  TFormatSettings FSaved;
};

// Locale string comparison (the platform's string sort): an ICU collator for
// en-US with punctuation significant; tertiary strength when case counts,
// secondary when it is ignored. Stored index order depends on it: never change
// it without a format version. Returns <0, 0 or >0.
int LocaleCompareWide(WideStringView a, WideStringView b, bool case_sensitive);
int LocaleCompareAnsi(AnsiStringView a, AnsiStringView b, bool case_sensitive);
// An order prefix of an ANSI text under both strengths of LocaleCompareAnsi,
// for sorting many texts with few comparisons: the primary ranks of its
// first kLocaleOrderPrefixChars characters, 7 bits each from the top bit
// down, 0 past the text's end. DecidingChars counts the leading characters
// whose digit is known (an ASCII character of one plain weight, or the end
// of the text); a character the collator must weigh ends it.
struct TLocaleOrderPrefix {
  uint64_t Bits = 0;
  int32_t DecidingChars = 0;
};
inline constexpr int32_t kLocaleOrderPrefixChars = 9;
TLocaleOrderPrefix LocaleAnsiOrderPrefix(AnsiStringView text);
// The order of two texts by their prefixes, as LocaleCompareAnsi gives it
// with or without case: -1 or 1 where the prefixes first differ in a
// character both count, else 0 (undecided: only the comparison can tell).
inline int LocaleCompareOrderPrefixes(const TLocaleOrderPrefix& a, const TLocaleOrderPrefix& b) {
  const uint64_t differ = a.Bits ^ b.Bits;
  if (differ == 0) return 0;
  const int at = std::countl_zero(differ) / 7;
  if (at >= std::min(a.DecidingChars, b.DecidingChars)) return 0;
  return a.Bits < b.Bits ? -1 : 1;
}
// The collation key of the same comparison: two texts have equal keys
// exactly when LocaleCompareWide finds them equal, so a key can stand for
// its text in a hash.
std::string LocaleSortKeyWide(WideStringView text, bool case_sensitive);

// Case mapping by the locale, one character for one character (the length
// never changes; a character without a simple mapping stays).
WideString LocaleUpperCaseWide(WideStringView text);
WideString LocaleLowerCaseWide(WideStringView text);
char16_t LocaleUpperChar(char16_t c);
char16_t LocaleLowerChar(char16_t c);
// ANSI text is mapped through Windows-1252; a character whose mapping has no
// ANSI code stays unchanged.
AnsiString LocaleUpperCaseAnsi(AnsiStringView text);
AnsiString LocaleLowerCaseAnsi(AnsiStringView text);

// Folds only A to Z (and a to z).
WideString AsciiUpperCase(WideStringView text);
WideString AsciiLowerCase(WideStringView text);
AnsiString AsciiUpperCase(AnsiStringView text);
AnsiString AsciiLowerCase(AnsiStringView text);
