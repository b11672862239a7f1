/*
 * Turns numbers into text and expands % directives, with separators and currency patterns taken
 * from the locale settings. A finite float goes through ToDecimal into a digit string and a
 * decimal exponent; rounding then works on those decimal digits, and FixedText, ExponentText or
 * GeneralText lays them out without a sign. The caller adds the sign last, except for currency,
 * where CurrencyText places it. Format reads directives from left to right, checks the argument's
 * kind and raises EConvertError on a mismatch or a missing argument. NaN and infinities must be
 * caught before ToDecimal.
 */
#include "format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "exception.h"
#include "locale.h"
#include "text.h"

WideString TVarRec::AsText() const {
  switch (FKind) {
    case Kind::WideText:
      return WideString(FWide);
    case Kind::AnsiText:
      return AnsiToWide(FAnsi);
    case Kind::Char:
      return WideString(1, static_cast<char16_t>(FInt));
    default:
      return WideString();
  }
}

namespace {

// Decimal digits of |value| rounded to 18 significant digits, with the
// decimal exponent: value = 0.d1d2d3... * 10^exponent.
struct DecimalDigits {
  // 1234.5 is held as digits 12345 with exponent 4, and 0.00123 as 123 with exponent -2.
  std::string digits;  // without leading zeros; empty for zero
  int exponent = 0;
  bool negative = false;
};

// value must be finite: the text of NaN or an infinity has no exponent to find.
DecimalDigits ToDecimal(long double value) {
  DecimalDigits result;
  result.negative = std::signbit(value);
  value = std::fabs(value);
  if (value == 0) return result;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17Le", value);
  // buffer: d.ddddddddddddddddde[+-]xx
  std::string text(buffer);
  const size_t e = text.find('e');
  // Index 1 is the decimal point and is skipped. The exponent grows by one because 1.2345e+03 is
  // stored as 0.12345 * 10^4.
  std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
  result.exponent = std::atoi(text.c_str() + e + 1) + 1;
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  result.digits = digits;
  return result;
}

// Rounds the digit string to keep `count` digits (half away from zero);
// count may be <= 0 (everything is rounded off).
void RoundDigits(DecimalDigits& d, int count) {
  if (static_cast<int>(d.digits.size()) <= count) return;
  if (count < 0) {
    d.digits.clear();
    return;
  }
  const bool up = d.digits[count] >= '5';
  d.digits.resize(count);
  if (up) {
    // Nines become zeros while the carry moves left: 1299 at three digits starts as 129, turns
    // into 130 and ends as 13 once the trailing zero is gone.
    int i = count - 1;
    while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
    if (i < 0) {
      d.digits.insert(d.digits.begin(), '1');
      d.digits.pop_back();
      ++d.exponent;
    } else {
      ++d.digits[i];
    }
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
}

// Positions outside the stored digits read as zero, which supplies both the zeros after a short
// number and those between the separator and a small one.
std::string DigitAt(const DecimalDigits& d, int index) {
  return (index >= 0 && index < static_cast<int>(d.digits.size())) ? std::string(1, d.digits[index])
                                                                   : std::string("0");
}

std::string FixedText(DecimalDigits d, int decimals, bool thousands, const TFormatSettings& fs) {
  // d.exponent digits stand before the decimal separator, so that many plus the decimals are kept:
  // 1234.567 with two decimals keeps 6 of its 7 digits and gives 1234.57.
  RoundDigits(d, d.exponent + decimals);
  if (d.digits.empty()) d.exponent = 1;
  std::string integral;
  for (int i = 0; i < std::max(d.exponent, 1); ++i) {
    integral += d.exponent <= 0 ? std::string("0") : DigitAt(d, i);
  }
  if (thousands) {
    const std::string sep = WideToUtf8(WideString(1, fs.ThousandSeparator));
    std::string grouped;
    const int n = static_cast<int>(integral.size());
    for (int i = 0; i < n; ++i) {
      // Groups are counted from the right: with 7 digits the separators fall before positions 1
      // and 4, as in 1,234,567. A separator of 0 turns grouping off.
      if (i > 0 && (n - i) % 3 == 0 && fs.ThousandSeparator != 0) grouped += sep;
      grouped += integral[i];
    }
    integral = grouped;
  }
  std::string text = integral;
  if (decimals > 0) {
    text += WideToUtf8(WideString(1, fs.DecimalSeparator));
    // For 0.05 the exponent is -1, so with two decimals the positions are -1 and 0 and read 0 and
    // 5.
    for (int i = 0; i < decimals; ++i) text += DigitAt(d, d.exponent + i);
  }
  return text;
}

std::string ExponentText(DecimalDigits d, int precision, int min_exp_digits, bool plus_sign,
                         bool trim, const TFormatSettings& fs) {
  if (precision < 1) precision = 1;
  RoundDigits(d, precision);
  // One digit stands before the separator, so the exponent is one less than the stored one; 1234.5
  // at precision 5 gives 1.2345E+003 with three exponent digits and the plus sign.
  const int exponent = d.digits.empty() ? 0 : d.exponent - 1;
  std::string mantissa = DigitAt(d, 0);
  std::string fraction;
  for (int i = 1; i < precision; ++i) fraction += DigitAt(d, i);
  if (trim) {
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  }
  std::string text = mantissa;
  if (!fraction.empty()) text += WideToUtf8(WideString(1, fs.DecimalSeparator)) + fraction;
  std::string exp_digits = std::to_string(std::abs(exponent));
  if (static_cast<int>(exp_digits.size()) < min_exp_digits) {
    exp_digits = std::string(min_exp_digits - exp_digits.size(), '0') + exp_digits;
  }
  text += "E";
  if (exponent < 0) {
    text += "-";
  } else if (plus_sign) {
    text += "+";
  }
  return text + exp_digits;
}

std::string GeneralText(DecimalDigits d, int precision, int min_exp_digits,
                        const TFormatSettings& fs) {
  if (precision < 1 || precision > 18) precision = 15;
  RoundDigits(d, precision);
  if (d.digits.empty()) return "0";
  // Exponent form starts where the integral digits outnumber the precision or the value is below
  // 0.00001: that one has exponent -4 and stays fixed, while 0.000001 has -5 and becomes 1E-6.
  if (d.exponent > precision || d.exponent < -4) {
    return ExponentText(d, precision, min_exp_digits, false, true, fs);
  }
  // Just the decimals the digits need: 12.5 has 3 digits and exponent 2, so one; 1200 has 2 digits
  // and exponent 4, so none.
  const int decimals = std::max(0, static_cast<int>(d.digits.size()) - d.exponent);
  return FixedText(d, decimals, false, fs);
}

// amount comes without a sign; the pattern places the minus or the parentheses, so callers must
// not add another.
std::string CurrencyText(const std::string& amount, bool negative, const TFormatSettings& fs) {
  const std::string symbol = WideToUtf8(fs.CurrencyString);
  if (!negative) {
    switch (fs.CurrencyFormat) {
      case 1: return amount + symbol;
      case 2: return symbol + " " + amount;
      case 3: return amount + " " + symbol;
      default: return symbol + amount;
    }
  }
  switch (fs.NegCurrFormat) {
    case 1: return "-" + symbol + amount;
    case 2: return symbol + "-" + amount;
    case 3: return symbol + amount + "-";
    case 4: return "(" + amount + symbol + ")";
    case 5: return "-" + amount + symbol;
    case 8: return "-" + amount + " " + symbol;
    case 9: return "-" + symbol + " " + amount;
    default: return "(" + symbol + amount + ")";
  }
}

[[noreturn]] void RaiseFormatError(WideStringView format) {
  throw EConvertError(Format(WideStringView(SInvalidFormat), {WideString(format)}));
}

[[noreturn]] void RaiseArgumentMissing(WideStringView format) {
  throw EConvertError(Format(WideStringView(SArgumentMissing), {WideString(format)}));
}

bool IsIntegerKind(const TVarRec& arg) {
  using K = TVarRec::Kind;
  return arg.GetKind() == K::Integer || arg.GetKind() == K::Int64 || arg.GetKind() == K::UInt64;
}

std::string IntegerText(const TVarRec& arg, char type, int precision) {
  using K = TVarRec::Kind;
  std::string digits;
  bool negative = false;
  const int64_t v = arg.AsInt();
  if (type == 'D') {
    if (arg.GetKind() == K::UInt64) {
      digits = std::to_string(static_cast<uint64_t>(v));
    } else {
      negative = v < 0;
      // Negating in uint64_t gives the right magnitude even for the lowest int64_t, whose positive
      // value does not fit int64_t.
      digits = std::to_string(negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v));
    }
  } else if (type == 'U') {
    // A 32-bit argument is cut to 32 bits first, so -1 gives 4294967295, or FFFFFFFF in the X
    // branch, not a 64-bit pattern.
    digits = arg.GetKind() == K::Integer ? std::to_string(static_cast<uint32_t>(v))
                                         : std::to_string(static_cast<uint64_t>(v));
  } else {  // 'X'
    char buffer[32];
    if (arg.GetKind() == K::Integer) {
      std::snprintf(buffer, sizeof buffer, "%X", static_cast<uint32_t>(v));
    } else {
      std::snprintf(buffer, sizeof buffer, "%llX", static_cast<unsigned long long>(v));
    }
    digits = buffer;
  }
  // Precision is the least number of digits, and the minus goes in front of the zeros: -5 at
  // precision 3 is -005.
  if (static_cast<int>(digits.size()) < precision) digits = std::string(precision - digits.size(), '0') + digits;
  return negative ? "-" + digits : digits;
}

std::string FloatDirective(long double value, char type, int precision, const TFormatSettings& fs) {
  const DecimalDigits d = ToDecimal(value);
  std::string body;
  switch (type) {
    case 'E':
      body = ExponentText(d, precision < 0 ? 15 : precision, 3, true, false, fs);
      break;
    case 'F':
      body = FixedText(d, precision < 0 ? 2 : std::min(precision, 18), false, fs);
      break;
    case 'N':
      body = FixedText(d, precision < 0 ? 2 : std::min(precision, 18), true, fs);
      break;
    case 'M': {
      const std::string amount =
          FixedText(d, precision < 0 ? fs.CurrencyDecimals : std::min(precision, 18), true, fs);
      return CurrencyText(amount, d.negative && amount.find_first_of("123456789") != std::string::npos,
                          fs);
    }
    default:  // 'G'
      body = GeneralText(d, precision < 0 ? 15 : precision, 0, fs);
      break;
  }
  // A value that rounds to zero loses its minus: -0.004 with two decimals is 0.00.
  if (d.negative && body.find_first_of("123456789") != std::string::npos) body.insert(0, "-");
  return body;
}

}  // namespace

// precision counts significant digits and matters for ffGeneral and ffExponent, where digits is
// the least number of exponent digits; in the other formats digits is the number of decimals.
WideString FloatToStrF(long double value, TFloatFormat format, int precision, int digits) {
  const TFormatSettings& fs = FormatSettings();
  if (std::isnan(value)) return u"NAN";
  if (std::isinf(value)) return value > 0 ? u"INF" : u"-INF";
  const DecimalDigits d = ToDecimal(value);
  std::string body;
  switch (format) {
    case TFloatFormat::ffGeneral:
      body = GeneralText(d, precision, digits, fs);
      break;
    case TFloatFormat::ffExponent:
      body = ExponentText(d, precision, digits, true, false, fs);
      break;
    case TFloatFormat::ffFixed:
      body = FixedText(d, digits, false, fs);
      break;
    case TFloatFormat::ffNumber:
      body = FixedText(d, digits, true, fs);
      break;
    case TFloatFormat::ffCurrency: {
      const std::string amount = FixedText(d, digits, true, fs);
      return Utf8ToWide(CurrencyText(amount, d.negative, fs));
    }
  }
  if (d.negative && body.find_first_of("123456789") != std::string::npos) body.insert(0, "-");
  return Utf8ToWide(body);
}

WideString Format(WideStringView format, std::initializer_list<TVarRec> args_list) {
  const std::vector<const TVarRec*> args = [&] {
    std::vector<const TVarRec*> v;
    for (const TVarRec& a : args_list) v.push_back(&a);
    return v;
  }();
  const TFormatSettings& fs = FormatSettings();
  WideString out;
  size_t next_arg = 0;
  size_t i = 0;
  while (i < format.size()) {
    const char16_t c = format[i];
    if (c != u'%') {
      out += c;
      ++i;
      continue;
    }
    const size_t start = i++;
    if (i < format.size() && format[i] == u'%') {
      out += u'%';
      ++i;
      continue;
    }
    // Reads a number or "*" (the next argument); -1 when absent.
    auto read_number = [&](bool& star) -> int64_t {
      star = false;
      if (i < format.size() && format[i] == u'*') {
        star = true;
        ++i;
        if (next_arg >= args.size()) RaiseArgumentMissing(format.substr(start, i - start));
        // The star takes its argument before the value does, so %*d uses two arguments in a row.
        const TVarRec& a = *args[next_arg++];
        if (!IsIntegerKind(a)) RaiseFormatError(format.substr(start, i - start));
        return a.AsInt();
      }
      if (i >= format.size() || format[i] < u'0' || format[i] > u'9') return -1;
      int64_t n = 0;
      while (i < format.size() && format[i] >= u'0' && format[i] <= u'9') {
        n = n * 10 + (format[i] - u'0');
        if (n > 1000000) RaiseFormatError(format.substr(start));
        ++i;
      }
      return n;
    };
    bool star = false;
    int64_t number = read_number(star);
    // A number read first may be an argument index or a width; the colon decides. An index moves
    // next_arg for the directives that follow too, so after %1:s a plain %s takes argument 2.
    // number goes back to -1 so that the width is still read.
    if (!star && number >= 0 && i < format.size() && format[i] == u':') {
      next_arg = static_cast<size_t>(number);
      ++i;
      number = -1;
    }
    bool left = false;
    if (number < 0 && i < format.size() && format[i] == u'-') {
      left = true;
      ++i;
    }
    int64_t width = number >= 0 ? number : read_number(star);
    if (width < 0) width = 0;
    int64_t precision = -1;
    if (i < format.size() && format[i] == u'.') {
      ++i;
      precision = read_number(star);
      // A point with no number means precision 0; without a point it stays -1, which stands for
      // the directive's own default.
      if (precision < 0) precision = 0;
    }
    if (i >= format.size()) RaiseFormatError(format.substr(start));
    char type = static_cast<char>(format[i] & 0x7F);
    if (type >= 'a' && type <= 'z') type = static_cast<char>(type - 'a' + 'A');
    ++i;
    const WideStringView directive = format.substr(start, i - start);
    // Tested before the argument is fetched, so an unknown letter is reported as a bad format even
    // when no arguments are left.
    if (std::string("DUXEFGNMPS").find(type) == std::string::npos) RaiseFormatError(directive);
    if (next_arg >= args.size()) RaiseArgumentMissing(directive);
    const TVarRec& arg = *args[next_arg++];
    WideString text;
    using K = TVarRec::Kind;
    switch (type) {
      case 'D':
      case 'U':
      case 'X':
        if (!IsIntegerKind(arg)) RaiseFormatError(directive);
        text = Utf8ToWide(IntegerText(arg, type, static_cast<int>(precision)));
        break;
      case 'E':
      case 'F':
      case 'G':
      case 'N':
      case 'M':
        // Integers are not converted: %f with an integer argument raises EConvertError.
        if (arg.GetKind() != K::Extended) RaiseFormatError(directive);
        // ToDecimal cannot take these, so they are written here as words, whatever the precision.
        if (std::isnan(arg.AsFloat())) {
          text = u"NAN";
        } else if (std::isinf(arg.AsFloat())) {
          text = arg.AsFloat() > 0 ? u"INF" : u"-INF";
        } else {
          text = Utf8ToWide(FloatDirective(arg.AsFloat(), type, static_cast<int>(precision), fs));
        }
        break;
      case 'P': {
        if (arg.GetKind() != K::Pointer) RaiseFormatError(directive);
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%016llX", static_cast<unsigned long long>(arg.AsInt()));
        text = Utf8ToWide(buffer);
        break;
      }
      default:  // 'S'
        if (arg.GetKind() != K::WideText && arg.GetKind() != K::AnsiText && arg.GetKind() != K::Char) {
          RaiseFormatError(directive);
        }
        text = arg.AsText();
        // Precision cuts the text: %.3s of abcdef gives abc.
        if (precision >= 0 && static_cast<size_t>(precision) < text.size()) text.resize(precision);
        break;
    }
    // Width is a minimum: 12 at width 5 gets three blanks, and longer text is not cut.
    if (static_cast<int64_t>(text.size()) < width) {
      const WideString pad(static_cast<size_t>(width) - text.size(), u' ');
      text = left ? text + pad : pad + text;
    }
    out += text;
  }
  return out;
}

AnsiString Format(AnsiStringView format, std::initializer_list<TVarRec> args) {
  return WideToAnsi(Format(WideStringView(AnsiToWide(format)), args));
}
