// The date format of the SQL functions TODATE(text, 'format') and
// TOSTRING(date, 'format'): a format is split once into tokens (YYYY, MON,
// DD, HH24, NN, SS, ZZZ, AMPM, ...) and literal text, then used to format
// date-times, to parse texts and to size a TOSTRING result column.
//
// Tokenizing: single or double quotes enclose literal text (no escape; a
// quote of the other kind inside is literal); outside quotes the longest
// token name (up to 5 characters, either case) starting at a character is a
// token, and a character that starts none is literal text. So letters of
// unquoted text may become tokens: "Dec" is D, then the text "ec".
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/rtl/types.h"

namespace vlr {

// The token kinds in token-table order; dfText is literal text.
enum TDateFormatType : uint8_t {
  dfYYYY = 0,
  dfYY = 1,
  dfYEAR = 2,
  dfQ = 3,
  dfMONTH = 4,
  dfMON = 5,
  dfMM = 6,
  dfM = 7,
  dfRM = 8,
  dfDDD = 9,
  dfDD = 10,
  dfDAY = 11,
  dfDY = 12,
  dfDW = 13,
  dfD = 14,
  dfHH12 = 15,
  dfHH24 = 16,
  dfHH = 17,
  dfH12 = 18,
  dfH24 = 19,
  dfH = 20,
  dfNN = 21,
  dfN = 22,
  dfSS = 23,
  dfS = 24,
  dfZZZ = 25,
  dfZ = 26,
  dfAMPM = 27,
  dfText = 28,
};

struct TDateFormatToken {
  TDateFormatType TokenType;
  WideString Text;  // the token as written in the format, or the literal text

  bool operator==(const TDateFormatToken&) const = default;
};

// The English names the SQL functions MONTHNAME and DAYNAME return (the
// formatter itself uses the locale's names). Day 0 is Sunday.
extern const std::array<const char16_t*, 12> EnglishMonthNames;
extern const std::array<const char16_t*, 7> EnglishDayNames;

class TDateFormater {
 public:
  explicit TDateFormater(WideStringView date_format);
  virtual ~TDateFormater() = default;
  TDateFormater(const TDateFormater&) = default;
  TDateFormater& operator=(const TDateFormater&) = default;

  virtual const char* ClassName() const { return "TDateFormater"; }

  // The tokens' outputs, in order. Month and day names are the locale's; the
  // 12-hour forms write hour mod 12, so noon is "00" and "12" never appears.
  // EConvertError for a date-time outside years 1 to 9999.
  WideString TOString(TDateTime dt) const;
  // Applies the tokens to str in order. Parts not given stay 0; a missing
  // year, month or day gives 30 December 1899. Raises 30129 for an AMPM
  // token over other text, EConvertError for a number that is not one and
  // for a date or time part out of range (so "12 PM", hour 24, fails).
  TDateTime ToDate(WideStringView str) const;
  // The longest text TOString can produce.
  int32_t GetStringMaxSize() const;
  // Copies source's tokens: 12200 for null, 12201 for another class.
  void Assign(const TDateFormater* source);

  const std::vector<TDateFormatToken>& Tokens() const { return FDateFormat; }

 private:
  std::vector<TDateFormatToken> FDateFormat;
};

}  // namespace vlr
