/*
 * Converts between numbers and texts in decimal, base 36, base 62 and hexadecimal without keeping
 * state. The base-62 writers share Base62Digits for the digits and FitWidth for the width, base 36
 * builds on IntPower and CharOf, and the hexadecimal readers rest on HexDigitValue and HexToInt.
 * Bad input is handled differently from routine to routine: some throw, some log and go on, some
 * skip the character, so a caller has to know which one it uses.
 */
#include "number_helpers.h"

#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/sysutils.h"
#include "support/log_calls.h"

namespace {

constexpr char16_t kBase62Digits[] = u"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Digits arise lowest first, so each goes in front of the earlier ones: 125 gives 1, then 2, hence
// "21". The loop tests at its end so that 0 still yields "0".
WideString Base62Digits(uint64_t value) {
  WideString digits;
  do {
    digits.insert(digits.begin(), kBase62Digits[value % 62]);
    value /= 62;
  } while (value > 0);
  return digits;
}

// Too long a text loses its high digits without notice: "abc" at width 2 becomes "bc", while "a"
// at width 3 becomes "00a".
WideString FitWidth(WideString digits, int32_t width) {
  if (width <= 0) return u"";
  const auto w = static_cast<size_t>(width);
  if (digits.size() > w) return digits.substr(digits.size() - w);
  return WideString(w - digits.size(), u'0') + digits;
}

int32_t HexDigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

}  // namespace

// digits is a minimum that counts the minus sign too; a longer text is never cut.
WideString IntToZeroPadded(int64_t value, int32_t digits) {
  WideString text = IntToStr(value);
  if (digits > 0 && text.size() < static_cast<size_t>(digits)) {
    text.insert(0, static_cast<size_t>(digits) - text.size(), u'0');
  }
  return text;
}

bool IsIntegerText(WideStringView text) {
  int32_t ignored;
  return TryStrToInt(text, ignored);
}

// Commas are dropped wherever they stand, not just between groups of three: "1,234.5" reads as
// 1234.5, but "1,5" reads as 15.
long double StrToFloatDot(WideStringView text) {
  WideString plain;
  for (char16_t c : text) {
    if (c != u',') plain += c;
  }
  long double value;
  if (!TryStrToFloat(plain, value, u'.')) throw EConvertError(Format(WideStringView(SInvalidFloat), {text}));
  return value;
}

// FloatToStr writes the locale's separator, so that one character is exchanged afterwards.
WideString FloatToStrDot(long double value) {
  WideString text = FloatToStr(value);
  const char16_t separator = FormatSettings().DecimalSeparator;
  for (char16_t& c : text) {
    if (c == separator) c = u'.';
  }
  return text;
}

// The caller must keep the product within 64 bits: 36^12 still fits, 36^13 does not. IntToBase36
// can therefore work with at most 13 digits.
int64_t IntPower(int64_t base, int32_t exponent) {
  int64_t result = 1;
  for (int32_t i = 0; i < exponent; ++i) result *= base;
  return result;
}

int32_t NrOf(WideStringView text) {
  if (text.size() != 1) {
    LogErrorOut(false, kErrorClassInternal, u"String too long in NrOf(" + WideString(text) + u")", u"#hkfile004");
    return -1;
  }
  const char16_t c = text[0];
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'z') return c - u'a' + 10;
  if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
  LogErrorOut(false, kErrorClassInternal, u"Wrong Character in NrOf(\"" + WideString(text) + u"\")", u"#hkfile005");
  return -1;
}

WideString CharOf(int32_t digit) {
  if (digit >= 0 && digit <= 9) return WideString(1, static_cast<char16_t>(u'0' + digit));
  if (digit >= 10 && digit <= 35) return WideString(1, static_cast<char16_t>(u'a' + digit - 10));
  LogError(u"Digit out of range in CharOf(" + IntToStr(digit) + u")");
  return u"";
}

// Works from the highest position down: 71 with 2 digits gives 71 / 36 = 1, then the rest 35,
// hence "1z".
WideString IntToBase36(int64_t value, int32_t digits) {
  WideString result;
  for (int32_t p = digits - 1; p >= 0; --p) {
    const int64_t power = IntPower(36, p);
    const int64_t d = value / power;
    if (d >= 0 && d <= 35) {
      result += CharOf(static_cast<int32_t>(d));
    } else {
      LogErrorOut(false, kErrorClassInternal, u"iDigit out of range [0..35]: " + IntToStr(d), u"#hkfile008");
    }
    // Runs for a left-out position too, so the lower digits stay right: 1296 with 2 digits reports
    // 36 at the first position, leaves 0 and returns "0".
    value -= d * power;
  }
  return result;
}

int32_t Base62Value(WideStringView text) {
  if (text.empty()) return -1;
  const char16_t c = text[0];
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'z') return c - u'a' + 10;
  if (c >= u'A' && c <= u'Z') return c - u'A' + 36;
  return -1;
}

WideString Base62Digit(int32_t digit) {
  if (digit < 0 || digit > 61) return u"0";
  return WideString(1, kBase62Digits[digit]);
}

WideString IntToBase62(int64_t value, int32_t width) {
  return FitWidth(Base62Digits(value < 0 ? 0 : static_cast<uint64_t>(value)), width);
}

WideString CardinalToBase62(uint32_t value, int32_t width) { return FitWidth(Base62Digits(value), width); }

// Six digits stay below 62^6, about 5.7 * 10^10, so the sum cannot overflow. "1z" reads as 1 * 62
// + 35 = 97.
int64_t Base62ToInt(WideStringView text) {
  const WideStringView last = text.size() > 6 ? text.substr(text.size() - 6) : text;
  int64_t result = 0;
  for (char16_t c : last) result = result * 62 + Base62Value(WideStringView(&c, 1));
  return result;
}

WideString KeepBase62Digits(WideStringView text) {
  WideString result;
  for (char16_t c : text) {
    if (Base62Value(WideStringView(&c, 1)) >= 0) result += c;
  }
  return result;
}

// The first character is the lowest byte: "AB" gives 65 + 66 * 256 = 16961. The limit of four
// keeps the largest shift at 24; codes above 255 run into the next character's bits.
uint32_t BinStringToLong(WideStringView text) {
  if (text.size() > 4) throw Exception(u"BinStringToLong: String enthält mehr als 4 Zeichen.");
  uint32_t sum = 0;
  for (size_t i = 0; i < text.size(); ++i) sum += static_cast<uint32_t>(text[i]) << (8 * i);
  return sum;
}

// Six digits hold any 32-bit value, since 62^6 exceeds 2^32. A short last group takes six digits
// as well, so the leading mark is what tells its length: "A" becomes "E000013", where "E" stands
// for a remainder of 1 and 65 = 1 * 62 + 3.
WideString BinToBase62Text(WideStringView text) {
  static constexpr char16_t kLengthMark[] = u"rEF3";
  WideString result(1, kLengthMark[text.size() % 4]);
  for (size_t i = 0; i < text.size(); i += 4) result += CardinalToBase62(BinStringToLong(text.substr(i, 4)), 6);
  return result;
}

// A code below 16 gets a blank in front, not a zero: 10 becomes " A". HexToInt skips the blank, so
// HexTextToStr can read the pair back. Codes above 255 take more than two positions and break that
// pairing.
WideString StrToHexText(WideStringView text) {
  WideString result;
  for (char16_t c : text) {
    WideString hex = IntToHex(c, 1);
    if (hex.size() < 2) hex.insert(0, 1, u' ');
    result += hex;
  }
  return result;
}

// The weight moves on only at a hex digit, so "1 F" reads as 31. After eight digits it has been
// shifted to 0, and digits further left add nothing.
uint32_t HexToInt(WideStringView text) {
  uint32_t result = 0;
  uint32_t weight = 1;
  for (size_t i = text.size(); i-- > 0;) {
    const int32_t d = HexDigitValue(text[i]);
    if (d < 0) continue;
    result += static_cast<uint32_t>(d) * weight;
    weight <<= 4;
  }
  return result;
}

WideString HexTextToStr(WideStringView text) {
  WideString result;
  for (size_t i = 0; i + 1 < text.size(); i += 2) result += static_cast<char16_t>(HexToInt(text.substr(i, 2)));
  return result;
}

WideString StrToHex4Text(WideStringView text) {
  WideString result;
  for (char16_t c : text) result += IntToHex(c, 4);
  return result;
}

WideString Hex4TextToStr(WideStringView text) {
  WideString result;
  for (size_t i = 0; i < text.size(); i += 4) {
    const WideStringView group = text.substr(i, 4);
    // HexToInt would silently skip a bad character and give a wrong code, so the whole group is
    // checked first.
    bool valid = true;
    for (char16_t c : group) valid = valid && HexDigitValue(c) >= 0;
    if (!valid) throw EConvertError(Format(WideStringView(SInvalidInteger), {WideString(u"$") + WideString(group)}));
    result += static_cast<char16_t>(HexToInt(group));
  }
  return result;
}
