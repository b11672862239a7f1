/*
 * Converts between wide text and numbers, trims, compares and replaces text, overwrites memory and
 * tests for files. The Try functions parse, return false on bad input and write their result only
 * on success; the StrTo functions wrap them and raise EConvertError, or return the fallback in
 * StrToIntDef. Narrower conversions rest on wider ones: 32-bit integers use the 64-bit parser, and
 * booleans try the float parser before the words. Comparisons come in two families, one folding
 * ASCII letters alone and one following the locale.
 */
#include "sysutils.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include <sys/stat.h>

#include "exception.h"
#include "format.h"
#include "locale.h"
#include "text.h"

WideString IntToStr(int64_t value) { return Utf8ToWide(std::to_string(value)); }

WideString IntToHex(int64_t value, int digits) {
  char buffer[32];
  // Negative values that fit 32 bits print as 8 digits, so -1 gives FFFFFFFF; values below that
  // range print as 16.
  if (value >= std::numeric_limits<int32_t>::min() && value < 0) {
    std::snprintf(buffer, sizeof buffer, "%X", static_cast<uint32_t>(value));
  } else {
    std::snprintf(buffer, sizeof buffer, "%llX", static_cast<unsigned long long>(value));
  }
  std::string text(buffer);
  // digits is a minimum: 10 with 4 digits gives 000A, and a longer number is not cut.
  if (static_cast<int>(text.size()) < digits) text = std::string(digits - text.size(), '0') + text;
  return Utf8ToWide(text);
}

// Accepts leading spaces, then a sign, then an optional hexadecimal prefix. Trailing spaces make
// it fail.
bool TryStrToInt64(WideStringView text, int64_t& value) {
  size_t i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  int base = 10;
  if (i < text.size() && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  // A sign or prefix with nothing after it is no number.
  if (i >= text.size()) return false;
  uint64_t magnitude = 0;
  // The negative range reaches one further than the positive. Unsigned hexadecimal may fill all 64
  // bits, so sixteen F digits after "$" give -1.
  const uint64_t limit = negative ? 0x8000000000000000ull : (base == 16 ? ~0ull : 0x7FFFFFFFFFFFFFFFull);
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    int digit;
    if (c >= u'0' && c <= u'9') {
      digit = c - u'0';
    } else if (base == 16 && c >= u'a' && c <= u'f') {
      digit = c - u'a' + 10;
    } else if (base == 16 && c >= u'A' && c <= u'F') {
      digit = c - u'A' + 10;
    } else {
      return false;
    }
    // Tests before multiplying, so magnitude cannot wrap. With the limit 9223372036854775807 and
    // 922337203685477580 read so far, a 7 passes, but an 8 lowers the quotient to
    // 922337203685477579 and is refused.
    if (magnitude > (limit - digit) / base) return false;
    magnitude = magnitude * base + digit;
  }
  // Negating as unsigned lets 2^63 become the smallest int64_t without signed overflow.
  value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

bool TryStrToInt(WideStringView text, int32_t& value) {
  int64_t wide;
  if (!TryStrToInt64(text, wide)) return false;
  // Hexadecimal texts may spell the 32-bit pattern of a negative number.
  const bool hex = text.find_first_of(u"$xX") != WideStringView::npos;
  // "$FFFFFFFF" gives -1 here, while the decimal "4294967295" falls through to the range test and
  // fails. The 64-bit spelling of -1 arrives negative already and passes that test.
  if (hex && wide >= 0 && wide <= 0xFFFFFFFFll) {
    value = static_cast<int32_t>(static_cast<uint32_t>(wide));
    return true;
  }
  if (wide < std::numeric_limits<int32_t>::min() || wide > std::numeric_limits<int32_t>::max()) return false;
  value = static_cast<int32_t>(wide);
  return true;
}

int32_t StrToInt(WideStringView text) {
  int32_t v;
  if (!TryStrToInt(text, v)) throw EConvertError(Format(WideStringView(SInvalidInteger), {text}));
  return v;
}

int64_t StrToInt64(WideStringView text) {
  int64_t v;
  if (!TryStrToInt64(text, v)) throw EConvertError(Format(WideStringView(SInvalidInteger), {text}));
  return v;
}

// The fallback stands in for malformed text and for numbers out of range alike.
int32_t StrToIntDef(WideStringView text, int32_t fallback) {
  int32_t v;
  return TryStrToInt(text, v) ? v : fallback;
}

// Checks the grammar itself and copies the accepted characters into an ASCII string with '.' for
// the separator. This keeps out forms strtold would take, such as "inf", "nan" and hexadecimal
// floats.
bool TryStrToFloat(WideStringView text, long double& value, char16_t decimal_separator) {
  const WideString t = Trim(text);
  std::string ascii;
  size_t i = 0;
  auto digits = [&]() {
    size_t n = 0;
    while (i < t.size() && t[i] >= u'0' && t[i] <= u'9') ascii += static_cast<char>(t[i++]), ++n;
    return n;
  };
  if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) ascii += static_cast<char>(t[i++]);
  size_t mantissa = digits();
  if (i < t.size() && t[i] == decimal_separator) {
    ++i;
    ascii += '.';
    mantissa += digits();
  }
  // Digits on either side of the separator are enough: with '.', both ".5" and "5." pass, but "."
  // alone does not.
  if (mantissa == 0) return false;
  if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
    ascii += 'e';
    ++i;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) ascii += static_cast<char>(t[i++]);
    if (digits() == 0) return false;
  }
  if (i != t.size()) return false;
  // strtold sets errno on a range error but does not clear it on success, so an old value could be
  // mistaken for one.
  errno = 0;
  char* end = nullptr;
  const long double v = std::strtold(ascii.c_str(), &end);
  // Only overflow is refused. A number too small to represent also sets ERANGE, but its tiny or
  // zero result is kept.
  if (errno == ERANGE && (v == HUGE_VALL || v == -HUGE_VALL)) return false;
  value = v;
  return true;
}

bool TryStrToFloat(WideStringView text, long double& value) {
  return TryStrToFloat(text, value, FormatSettings().DecimalSeparator);
}

long double StrToFloat(WideStringView text) {
  long double v;
  if (!TryStrToFloat(text, v)) throw EConvertError(Format(WideStringView(SInvalidFloat), {text}));
  return v;
}

bool TryStrToBool(WideStringView text, bool& value) {
  long double number;
  // Numbers come first: "0" is false and any other value, such as "0.5", is true.
  if (TryStrToFloat(text, number)) {
    value = number != 0;
    return true;
  }
  const WideString word = LowerCase(Trim(text));
  if (word != u"true" && word != u"false") return false;
  value = word == u"true";
  return true;
}

bool StrToBool(WideStringView text) {
  bool v;
  if (!TryStrToBool(text, v)) throw EConvertError(Format(WideStringView(SInvalidBoolean), {text}));
  return v;
}

WideString FloatToStr(long double value) { return FloatToStrF(value, TFloatFormat::ffGeneral, 15, 0); }

namespace {

// Strips control characters as well as spaces, since they too are at or below 0x20; a no-break
// space stays. For text that is all blank, begin meets end and the result is empty.
template <class S, class V>
S TrimImpl(V text, bool left, bool right) {
  size_t begin = 0;
  size_t end = text.size();
  if (left) {
    while (begin < end && static_cast<uint32_t>(text[begin]) <= 0x20) ++begin;
  }
  if (right) {
    while (end > begin && static_cast<uint32_t>(text[end - 1]) <= 0x20) --end;
  }
  return S(text.substr(begin, end - begin));
}

}  // namespace

WideString Trim(WideStringView text) { return TrimImpl<WideString>(text, true, true); }
WideString TrimLeft(WideStringView text) { return TrimImpl<WideString>(text, true, false); }
WideString TrimRight(WideStringView text) { return TrimImpl<WideString>(text, false, true); }
// The casts to unsigned char matter where char is signed: a byte such as 0xC3 would be negative,
// pass the test and be trimmed.
AnsiString Trim(AnsiStringView text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
  return AnsiString(text.substr(begin, end - begin));
}

WideString UpperCase(WideStringView text) { return AsciiUpperCase(text); }
WideString LowerCase(WideStringView text) { return AsciiLowerCase(text); }
bool SameText(WideStringView a, WideStringView b) {
  // Names are compared at every look-up: no upper-cased copies.
  if (a.size() != b.size()) return false;
  const auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}
// Orders by code unit after folding, without the locale, and returns exactly -1, 0 or 1.
int CompareText(WideStringView a, WideStringView b) {
  const WideString ua = AsciiUpperCase(a);
  const WideString ub = AsciiUpperCase(b);
  return ua < ub ? -1 : (ua == ub ? 0 : 1);
}
WideString AnsiUpperCase(WideStringView text) { return LocaleUpperCaseWide(text); }
WideString AnsiLowerCase(WideStringView text) { return LocaleLowerCaseWide(text); }
namespace {

// True for empty text. One character outside 0x20 to 0x7E in either text sends AnsiSameText to the
// locale comparison.
bool IsPrintableAscii(WideStringView text) {
  for (const char16_t c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

char16_t FoldAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - (u'a' - u'A')) : c; }

}  // namespace

bool AnsiSameText(WideStringView a, WideStringView b) {
  // Printable ASCII has a weight of its own per character, case aside, in
  // the collation: the same text is the same letters folded, found without
  // the collator (names are matched at every field look-up).
  if (IsPrintableAscii(a) && IsPrintableAscii(b)) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
  }
  return AnsiCompareText(a, b) == 0;
}
int AnsiCompareText(WideStringView a, WideStringView b) { return LocaleCompareWide(a, b, false); }
int AnsiCompareStr(WideStringView a, WideStringView b) { return LocaleCompareWide(a, b, true); }

WideString StringReplace(WideStringView text, WideStringView old_pattern, WideStringView new_pattern,
                         TReplaceFlag flags) {
  // An empty pattern is found at every position without moving from forward, so replacing all
  // would not end.
  if (old_pattern.empty()) return WideString(text);
  const bool all = (static_cast<uint8_t>(flags) & static_cast<uint8_t>(TReplaceFlag::ReplaceAll)) != 0;
  const bool fold = (static_cast<uint8_t>(flags) & static_cast<uint8_t>(TReplaceFlag::IgnoreCase)) != 0;
  // The search runs on these copies, while the kept pieces are cut from text itself and so retain
  // their case.
  const WideString search_text = fold ? LocaleUpperCaseWide(text) : WideString(text);
  const WideString search_pattern = fold ? LocaleUpperCaseWide(old_pattern) : WideString(old_pattern);
  WideString out;
  size_t from = 0;
  while (true) {
    const size_t at = search_text.find(search_pattern, from);
    if (at == WideString::npos) break;
    out.append(text.substr(from, at - from));
    out.append(new_pattern);
    // Resumes after the match in the source, so inserted text is not searched again: replacing
    // every "a" in "aa" by "aa" gives "aaaa" and stops.
    from = at + old_pattern.size();
    if (!all) break;
  }
  out.append(text.substr(from));
  return out;
}

// Counts from 1, which leaves 0 for "not found" and for an empty sub: "c" in "abc" gives 3.
int32_t Pos(WideStringView sub, WideStringView text) {
  if (sub.empty()) return 0;
  const size_t at = text.find(sub);
  return at == WideStringView::npos ? 0 : static_cast<int32_t>(at + 1);
}

void SecureFill(void* buffer, size_t size, unsigned char value) {
  // Lets a null buffer of size 0 through, which memset does not allow.
  if (size == 0) return;
  std::memset(buffer, value, size);
  // The compiler must assume the bytes are read after this, so the fill stays
  // (and runs at memset's speed, not a byte at a time).
  __asm__ __volatile__("" : : "r"(buffer) : "memory");
}

void SecureZero(void* buffer, size_t size) { SecureFill(buffer, size, 0); }

// False for directories and whenever stat fails, be it a missing file, a directory that may not be
// searched or a link whose target is gone.
bool FileExists(const WideString& file_name) {
  struct stat st;
  if (file_name.empty() || ::stat(WideToUtf8(file_name).c_str(), &st) != 0) return false;
  return !S_ISDIR(st.st_mode);
}
