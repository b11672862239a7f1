// The numeric SQL functions of TVLRVariant: the mathematical family, ABS,
// SIGN, CEILING, FLOOR, SQR, MOD, POWER, ROUND, TRUNCATE, RANDOM and PI.
// Floating-point faults are found by checking operands and results, never by
// hardware traps; float-to-integer conversions check their range first, since
// an out-of-range conversion is undefined behaviour in C++.
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"
#include "platform/rtl/random.h"
#include "vlr_exception.h"
#include "vlr_value_messages.h"
#include "vlr_variant.h"

namespace vlr {

namespace {

constexpr long double kPi = 3.1415926535897932385L;

// The noreturn mark lets the default branches of the type switches call this without a return or
// break after it.
[[noreturn]] void RaiseNotNumeric(int32_t code, const char16_t* name) {
  RaiseVLR(code, SNotNumericArgument, {name});
}

// A result that became NaN or infinite from finite operands is a domain or
// overflow failure; poles (a zero divisor, the logarithm of 0) are checked by
// the callers before they get here.
long double Checked(long double result, long double operand) {
  // Only a NaN operand may give NaN. SQRT of -1 raises EInvalidOp, and so does the cosine of an
  // infinity, whose operand is not NaN.
  if (std::isnan(result) && !std::isnan(operand)) throw EInvalidOp(SInvalidOp);
  // An infinite operand may give an infinite result, so EXP of infinity passes, while EXP of 20000
  // overflows and raises EOverflow.
  if (std::isinf(result) && std::isfinite(operand)) throw EOverflow(SOverflow);
  return result;
}

// The divisor is tested before the division, so that 0/0 raises EInvalidOp and 1/0 EZeroDivide; a
// NaN dividend passes on as NaN. LOG reaches the zero divisor with base 1, whose logarithm is 0,
// and COT with an angle of 0.
long double Quotient(long double a, long double b) {
  if (b == 0 && !std::isnan(a)) {
    if (a == 0) throw EInvalidOp(SInvalidOp);
    throw EZeroDivide(SZeroDivide);
  }
  return Checked(a / b, a);
}

// The pole at 0 has its own error and must be caught here, since Checked would report the infinite
// logarithm as an overflow. NaN fails both comparisons and comes back as NaN.
long double NaturalLog(long double x) {
  if (x == 0) throw EZeroDivide(SZeroDivide);
  if (x < 0) throw EInvalidOp(SInvalidOp);
  return Checked(std::log(x), x);
}

// A whole number as a 64-bit integer; EInvalidOp when it does not fit, as
// the platform's float-to-integer conversion reports it.
int64_t ToInt64(long double whole) {
  // 2^63 is exact in long double; every integer below it fits.
  constexpr long double kLimit = 9223372036854775808.0L;
  // Written as a negated range test so that NaN, which fails every comparison, is refused too.
  // -2^63 is accepted and 2^63 is not.
  if (!(whole >= -kLimit && whole < kLimit)) throw EInvalidOp(SInvalidOp);
  return static_cast<int64_t>(whole);
}

// Both bounds are inclusive, and the cast runs only after the test. NaN fails the test as well and
// raises ERangeError, where ToInt64 raises EInvalidOp.
int64_t FitInteger(long double whole, long double lo, long double hi) {
  if (!(whole >= lo && whole <= hi)) throw ERangeError(SRangeError);
  return static_cast<int64_t>(whole);
}

// The mathematical family's step 3: result r of the function of the value,
// stored back into the value's own type.
void StoreInOwnType(TVLRVariant& v, long double r, int32_t code, const char16_t* name) {
  // Integer types receive this rounded value: SQRT of the integer 2 is 1.414 and is stored as 1,
  // and a result of 2.5 would be stored as 2. EXP of 5 in a bftSignedInt8 gives 148, above 127,
  // and raises ERangeError.
  const long double n = std::nearbyint(r);  // half to even in the default rounding mode
  switch (v.DataType()) {
    case bftSignedInt8: v.SetAsShortint(static_cast<int8_t>(FitInteger(n, INT8_MIN, INT8_MAX))); return;
    case bftSignedInt16: v.SetAsSmallint(static_cast<int16_t>(FitInteger(n, INT16_MIN, INT16_MAX))); return;
    case bftSignedInt32: v.SetAsInteger(static_cast<int32_t>(FitInteger(n, INT32_MIN, INT32_MAX))); return;
    case bftSignedInt64:
      v.SetAsInt64(FitInteger(n, -9223372036854775808.0L, 9223372036854775807.0L));
      return;
    case bftUnsignedInt8: v.SetAsByte(static_cast<uint8_t>(FitInteger(n, 0, UINT8_MAX))); return;
    case bftUnsignedInt16: v.SetAsWord(static_cast<uint16_t>(FitInteger(n, 0, UINT16_MAX))); return;
    case bftUnsignedInt32: v.SetAsCardinal(static_cast<uint32_t>(FitInteger(n, 0, UINT32_MAX))); return;
    case bftSingle: {
      const auto f = static_cast<float>(r);
      // The result was finite in long double but may be too large for the narrower type: EXP of
      // 100 is about 2.7e43, beyond the range of a float.
      if (std::isinf(f) && std::isfinite(r)) throw EOverflow(SOverflow);
      v.SetAsSingle(f);
      return;
    }
    case bftDouble:
    case bftCurrency: {
      const auto d = static_cast<double>(r);
      if (std::isinf(d) && std::isfinite(r)) throw EOverflow(SOverflow);
      if (v.DataType() == bftDouble) {
        v.SetAsDouble(d);
      } else {
        v.SetAsCurrency(d);
      }
      return;
    }
    case bftExtended: v.SetAsExtended(r); return;
    // The type is judged only after the function has run, so a domain error from the function
    // comes before this one.
    default: RaiseNotNumeric(code, name);
  }
}

// The function works in long double whatever the value's type, and StoreInOwnType brings the
// result back. A null value is left as it is and f is not called. When f raises, nothing has been
// stored yet, so the value is unchanged.
template <class Function>
void MathFunction(TVLRVariant& v, int32_t code, const char16_t* name, Function f) {
  if (v.IsNull()) return;
  const long double x = v.GetAsExtended();
  StoreInOwnType(v, f(x), code, name);
}

bool IsFloatOrCurrencyType(TVLRBaseFieldType type) {
  return type == bftSingle || type == bftDouble || type == bftExtended || type == bftCurrency;
}

// d = 10^n as a 32-bit number: n from 10 on does not fit.
int32_t PowerOfTen(int32_t n) {
  // 10^9 is 1,000,000,000 and fits below 2,147,483,647; 10^10 does not. For n of 0 or less the
  // loop does not run and the result is 1.
  if (n >= 10) throw EIntOverflow(SIntOverflow);
  int32_t d = 1;
  for (int32_t i = 0; i < n; ++i) d *= 10;
  return d;
}

// ROUND and TRUNCATE with the number of decimals in `digits`.
void RoundToText(TVLRVariant& v, TVLRVariant& digits, bool truncate) {
  if (v.IsNull()) {
    v.Clear(bftVarchar);
    return;
  }
  // Both casts work in place, so the caller's digits variant may come back with another type.
  v.Cast(bftExtended);
  if (digits.DataType() != bftSignedInt64) digits.Cast(bftSignedInt64);
  const int64_t n64 = digits.GetAsInt64();
  if (n64 < INT32_MIN || n64 > INT32_MAX) throw ERangeError(SRangeError);
  const auto n = static_cast<int32_t>(n64);
  long double x = v.GetAsExtended();
  const long double fraction = x - std::trunc(x);
  // TRUNCATE adjusts values of either sign, ROUND only those with a positive fraction. Whole
  // numbers skip PowerOfTen, so 5 with 12 decimals is formatted as it is, while 5.5 with 12
  // decimals raises EIntOverflow.
  if (truncate ? fraction != 0 : fraction > 0) {
    const long double d = PowerOfTen(n);
    // h becomes half a unit of the last kept decimal. With n = 2 it is 0.005: 1.126 + 0.005 =
    // 1.131, times 100 is 113.1, cut to 113, giving 1.13. TRUNCATE leaves h out: 1.129 becomes
    // 112.9, then 112, giving 1.12.
    long double h = 0.5L;
    for (int32_t i = 0; i < n; ++i) h /= 10;
    // Negative values are left to the formatting, which rounds them itself.
    x = truncate ? std::trunc(x * d) / d : std::trunc((x + h) * d) / d;
  }
  // A negative count of decimals makes the format invalid (EConvertError).
  const AnsiString text = Format(AnsiString("%.") + std::to_string(n) + "f", {x});
  v.Clear(bftVarchar);
  v.SetAsString(text);
}

void RoundToInt64(TVLRVariant& v, bool truncate) {
  if (v.IsNull()) {
    v.Clear(bftSignedInt64);
    return;
  }
  v.Cast(bftExtended);
  const long double x = v.GetAsExtended();
  const int64_t r = ToInt64(truncate ? std::trunc(x) : std::nearbyint(x));
  // The range check in ToInt64 comes before this change of type, so a value that does not fit
  // raises while v still holds its number.
  v.Clear(bftSignedInt64);
  v.SetAsInt64(r);
}

// CEILING and FLOOR: -2.5 gives -2 going up and -3 going down. A non-numeric value becomes null
// instead of raising, unlike in ABS and SIGN. Integers are whole already and only change type.
void RoundToInt32(TVLRVariant& v, bool up) {
  if (v.IsNull() || !v.IsNumericDataType()) {
    v.SetNull();
    return;
  }
  if (v.IsIntegerDataType()) {
    v.Cast(bftSignedInt32);
    return;
  }
  const long double x = v.GetAsExtended();
  const auto r = static_cast<int32_t>(FitInteger(up ? std::ceil(x) : std::floor(x), INT32_MIN, INT32_MAX));
  v.Clear(bftSignedInt32);
  v.SetAsInteger(r);
}

// MOD and POWER give null for a null or non-numeric operand.
bool NullForModOrPower(TVLRVariant& v, const TVLRVariant& value) {
  // Runs before the callers cast anything, so an operand that leads to null is not converted
  // first.
  if (v.IsNull() || !v.IsNumericDataType() || !value.IsNumericDataType() || value.IsNull()) {
    v.SetNull();
    return true;
  }
  return false;
}

// A zero base with a negative exponent is tested first, because pow returns infinity for it and
// the last check would call that an overflow. Both operands count in the checks, which is why
// Checked, with its single operand, is not used. A negative base with a fractional exponent gives
// NaN and raises EInvalidOp.
long double Power(long double base, long double exponent) {
  if (base == 0 && exponent < 0) throw EZeroDivide(SZeroDivide);
  const long double r = std::pow(base, exponent);
  if (std::isnan(r) && !std::isnan(base) && !std::isnan(exponent)) throw EInvalidOp(SInvalidOp);
  if (std::isinf(r) && std::isfinite(base) && std::isfinite(exponent)) throw EOverflow(SOverflow);
  return r;
}

}  // namespace

void TVLRVariant::ExpData() {
  MathFunction(*this, 12488, u"EXP", [](long double x) { return Checked(std::exp(x), x); });
}

void TVLRVariant::LogData(const TVLRVariant* base) {
  // A missing base and a null base both mean the natural logarithm; a null base does not make the
  // result null.
  if (base == nullptr || base->IsNull()) {
    MathFunction(*this, 12489, u"LOG", NaturalLog);
    return;
  }
  const long double b = base->GetAsExtended();
  // Change of base: for 8 to base 2, 2.079 / 0.693 = 3. The base's logarithm is taken inside the
  // lambda, so a null value returns before a base of 0 or less can raise.
  MathFunction(*this, 12489, u"LOG", [b](long double x) { return Quotient(NaturalLog(x), NaturalLog(b)); });
}

void TVLRVariant::Log10Data() {
  MathFunction(*this, 12490, u"LOG10", [](long double x) {
    NaturalLog(x);  // the domain checks
    return Checked(std::log10(x), x);
  });
}

void TVLRVariant::CosData() {
  MathFunction(*this, 12491, u"COS", [](long double x) { return Checked(std::cos(x), x); });
}

void TVLRVariant::SinData() {
  MathFunction(*this, 12492, u"SIN", [](long double x) { return Checked(std::sin(x), x); });
}

void TVLRVariant::AcosData() {
  // An operand outside -1 to 1 gives NaN, which Checked turns into EInvalidOp; ASIN works the same
  // way.
  MathFunction(*this, 12495, u"ACOS", [](long double x) { return Checked(std::acos(x), x); });
}

void TVLRVariant::AsinData() {
  MathFunction(*this, 12496, u"ASIN", [](long double x) { return Checked(std::asin(x), x); });
}

void TVLRVariant::AtanData() {
  MathFunction(*this, 12502, u"ATAN", [](long double x) { return Checked(std::atan(x), x); });
}

void TVLRVariant::Atan2Data(const TVLRVariant& x_coord) {
  // A null in either coordinate gives null: this test covers x, and MathFunction covers y, the
  // value itself.
  if (x_coord.IsNull()) {
    SetNull();
    return;
  }
  const long double x = x_coord.GetAsExtended();
  MathFunction(*this, 12503, u"ATAN2", [x](long double y) { return Checked(std::atan2(y, x), y); });
}

void TVLRVariant::CotData() {
  MathFunction(*this, 12506, u"COT", [](long double x) { return Quotient(1, Checked(std::tan(x), x)); });
}

void TVLRVariant::TanData() {
  MathFunction(*this, 12507, u"TAN", [](long double x) { return Checked(std::tan(x), x); });
}

void TVLRVariant::SqrtData() {
  MathFunction(*this, 12512, u"SQRT", [](long double x) { return Checked(std::sqrt(x), x); });
}

void TVLRVariant::DegreesData() {
  // The result goes back into the value's own type, so 3 radians held as an integer give 171.887,
  // stored as 172.
  MathFunction(*this, 12513, u"DEGREES", [](long double x) { return Checked(x / kPi * 180, x); });
}

void TVLRVariant::RadiansData() {
  MathFunction(*this, 12514, u"RADIANS", [](long double x) { return Checked(x / 180 * kPi, x); });
}

void TVLRVariant::AbsData() {
  if (IsNull()) return;
  switch (FDataType) {
    case bftSignedInt8:
      // The minimum has no positive counterpart: 128 does not fit in a bftSignedInt8. The narrow
      // types raise ERangeError, the 32-bit and 64-bit ones EIntOverflow.
      if (GetAsShortint() == INT8_MIN) throw ERangeError(SRangeError);
      SetAsShortint(static_cast<int8_t>(std::abs(GetAsShortint())));
      return;
    case bftSignedInt16:
      if (GetAsSmallint() == INT16_MIN) throw ERangeError(SRangeError);
      SetAsSmallint(static_cast<int16_t>(std::abs(GetAsSmallint())));
      return;
    case bftSignedInt32:
      if (GetAsInteger() == INT32_MIN) throw EIntOverflow(SIntOverflow);
      SetAsInteger(std::abs(GetAsInteger()));
      return;
    case bftSignedInt64:
      if (GetAsInt64() == INT64_MIN) throw EIntOverflow(SIntOverflow);
      SetAsInt64(std::abs(GetAsInt64()));
      return;
    case bftUnsignedInt8:
    case bftUnsignedInt16:
    case bftUnsignedInt32: return;
    case bftSingle: SetAsSingle(std::fabs(GetAsSingle())); return;
    case bftDouble: SetAsDouble(std::fabs(GetAsDouble())); return;
    case bftExtended: SetAsExtended(std::fabs(GetAsExtended())); return;
    case bftCurrency: SetAsCurrency(std::fabs(GetAsCurrency())); return;
    default: RaiseNotNumeric(11651, u"ABS");
  }
}

void TVLRVariant::SignData() {
  if (IsNull()) return;
  if (IsIntegerDataType()) {
    const int64_t x = GetAsInt64();
    SetAsInteger((x > 0) - (x < 0));  // the setter keeps the value's type
    return;
  }
  if (!IsFloatOrCurrencyType(FDataType)) RaiseNotNumeric(11652, u"SIGN");
  const long double x = GetAsExtended();
  SetAsInteger((x > 0) - (x < 0));
}

void TVLRVariant::CeilingData() { RoundToInt32(*this, true); }

void TVLRVariant::FloorData() { RoundToInt32(*this, false); }

// The result type is widened so that the square fits where possible, and the operand is read
// before Clear changes the type.
void TVLRVariant::SqrData() {
  if (IsNull()) return;
  switch (FDataType) {
    case bftSignedInt8:
    case bftUnsignedInt8: {
      // The largest squares are 255 * 255 = 65025 and, for -128, 16384; both fit 16 unsigned bits.
      const int32_t x = static_cast<int32_t>(GetAsInt64());
      Clear(bftUnsignedInt16);
      SetAsWord(static_cast<uint16_t>(x * x));
      return;
    }
    case bftSignedInt16:
    case bftUnsignedInt16: {
      // 65535 * 65535 = 4294836225 still fits 32 unsigned bits, but the product needs 64-bit
      // arithmetic since it exceeds a signed 32-bit integer.
      const int64_t x = GetAsInt64();
      Clear(bftUnsignedInt32);
      SetAsCardinal(static_cast<uint32_t>(x * x));
      return;
    }
    case bftSignedInt32:
    case bftUnsignedInt32:
    case bftSignedInt64: {
      const int64_t x = GetAsInt64();
      int64_t square = 0;
      // No wider integer type is used beyond this one, so the overflow is detected: 3037000499 is
      // the largest operand whose square fits. Signed 32-bit operands always fit, large unsigned
      // ones may not.
      if (__builtin_mul_overflow(x, x, &square)) throw EIntOverflow(SIntOverflow);
      Clear(bftSignedInt64);
      SetAsInt64(square);
      return;
    }
    case bftSingle:
    case bftDouble:
    case bftExtended:
    case bftCurrency: {
      const long double x = GetAsExtended();
      const long double square = Checked(x * x, x);
      Clear(bftExtended);
      SetAsExtended(square);
      return;
    }
    default: RaiseNotNumeric(12511, u"SQR");
  }
}

void TVLRVariant::ModData(TVLRVariant& value) {
  if (NullForModOrPower(*this, value)) return;
  Cast(bftSignedInt64);
  value.Cast(bftSignedInt64);
  const int64_t a = GetAsInt64();
  const int64_t b = value.GetAsInt64();
  // Must come before the %, which is undefined for a zero divisor. The remainder takes the
  // dividend's sign: -7 modulo 3 is -1.
  if (b == 0) throw EDivByZero(SDivByZero);
  // The minimum modulo -1 is 0; in C++ the division behind % would overflow.
  SetAsInt64(b == -1 ? 0 : a % b);
}

void TVLRVariant::PowerData(TVLRVariant& value) {
  if (NullForModOrPower(*this, value)) return;
  if (IsIntegerDataType() && value.IsIntegerDataType()) {
    Cast(bftSignedInt64);
    value.Cast(bftSignedInt64);
    const long double r = Power(static_cast<long double>(GetAsInt64()), static_cast<long double>(value.GetAsInt64()));
    // Integer operands keep an integer result, cut toward zero: 2 to the power -1 is 0.5 and gives
    // 0. 2 to the power 63 is one too large and raises EInvalidOp.
    SetAsInt64(ToInt64(std::trunc(r)));
    return;
  }
  Cast(bftExtended);
  value.Cast(bftExtended);
  SetAsExtended(Power(GetAsExtended(), value.GetAsExtended()));
}

void TVLRVariant::RoundData(TVLRVariant* value) {
  // The argument's presence decides the result type: a 64-bit integer without it, text with it.
  if (value == nullptr) {
    RoundToInt64(*this, false);
  } else {
    RoundToText(*this, *value, false);
  }
}

void TVLRVariant::TruncateData(TVLRVariant* value) {
  if (value == nullptr) {
    RoundToInt64(*this, true);
  } else {
    RoundToText(*this, *value, true);
  }
}

void TVLRVariant::RandomData(TVLRVariant* value) {
  // Without a number the result is a bftExtended from RandomFloat, with one a bftSignedInt32 from
  // Random; the cast below changes the caller's argument in place.
  if (value == nullptr || value->IsNull()) {
    Clear(bftExtended);
    SetAsExtended(RandomFloat());
    return;
  }
  value->Cast(bftSignedInt32);
  const int32_t n = value->GetAsInteger();
  Clear(bftSignedInt32);
  SetAsInteger(Random(n));
}

void TVLRVariant::PiData() { SetAsExtended(kPi); }

}  // namespace vlr
