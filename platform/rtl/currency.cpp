/*
 * Converts between floating point, text and Currency, whose Scaled is a 64-bit count of
 * ten-thousandths, so 1.5 is 15000. Both conversions into Currency round halves away from zero at
 * the fourth decimal; their Try forms return false on failure and leave the output untouched,
 * while FloatToCurr throws. CurrToStr writes the separator that the two-argument TryStrToCurr
 * reads.
 */
#include "currency.h"

#include <cmath>
#include <limits>
#include <string>

#include "exception.h"
#include "locale.h"
#include "sysutils.h"

namespace {

constexpr int64_t kMaxScaled = std::numeric_limits<int64_t>::max();

}  // namespace

bool TryFloatToCurr(long double value, Currency& result) {
  if (!std::isfinite(value)) return false;
  // Half away from zero on the scaled amount; 2^63 is exact in long double.
  const long double scaled = std::round(value * 10000.0L);
  // The range is lopsided: -2^63 fits an int64_t, 2^63 does not.
  if (scaled >= 9223372036854775808.0L || scaled < -9223372036854775808.0L) return false;
  result.Scaled = static_cast<int64_t>(scaled);
  return true;
}

Currency FloatToCurr(long double value) {
  Currency c;
  if (TryFloatToCurr(value, c)) return c;
  if (std::isnan(value)) throw EInvalidOp(SInvalidOp);
  throw EOverflow(SOverflow);
}

bool TryStrToCurr(WideStringView text, Currency& value, char16_t decimal_separator) {
  const WideString t = Trim(text);
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
  // Accumulated as a non-negative scaled magnitude; the limit allows the
  // minimum's extra unit for negative amounts.
  const uint64_t limit = negative ? static_cast<uint64_t>(kMaxScaled) + 1 : static_cast<uint64_t>(kMaxScaled);
  uint64_t integral = 0;
  size_t digits = 0;
  for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i, ++digits) {
    // Keeps integral within limit / 10000 = 922337203685477, so the magnitude computed below
    // cannot wrap.
    if (integral > (limit / 10000 - (t[i] - u'0')) / 10) return false;
    integral = integral * 10 + (t[i] - u'0');
  }
  uint64_t fraction = 0;
  int decimals = 0;
  bool round_up = false;
  if (i < t.size() && t[i] == decimal_separator) {
    for (++i; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i, ++digits) {
      // Only the fifth decimal decides the rounding: 1.23449 gives 12344 plus one, 12345.
      if (decimals < 4) {
        fraction = fraction * 10 + (t[i] - u'0');
        ++decimals;
      } else if (decimals++ == 4) {
        round_up = t[i] >= u'5';
      }
    }
  }
  // Accepts ".5" and "5.", but not a lone sign or separator.
  if (digits == 0 || i != t.size()) return false;
  for (int d = decimals; d < 4; ++d) fraction *= 10;
  uint64_t magnitude = integral * 10000 + fraction + (round_up ? 1 : 0);
  // 922337203685477.5808 passes only with a minus sign.
  if (magnitude > limit) return false;
  value.Scaled = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

bool TryStrToCurr(WideStringView text, Currency& value) {
  return TryStrToCurr(text, value, FormatSettings().DecimalSeparator);
}

WideString CurrToStr(Currency value) {
  const bool negative = value.Scaled < 0;
  // Negated as unsigned, since the minimum has no positive int64_t.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value.Scaled) : static_cast<uint64_t>(value.Scaled);
  WideString text = negative ? u"-" : u"";
  text += IntToStr(static_cast<int64_t>(magnitude / 10000));
  uint32_t fraction = static_cast<uint32_t>(magnitude % 10000);
  if (fraction == 0) return text;
  WideString digits;
  // Takes the leading of four digits each pass: 500 gives 0500, trimmed to 05.
  for (int d = 0; d < 4; ++d, fraction %= 1000, fraction *= 10) {
    digits += static_cast<char16_t>(u'0' + fraction / 1000);
  }
  while (digits.back() == u'0') digits.pop_back();
  return text + FormatSettings().DecimalSeparator + digits;
}
