/*
 * Moves numbers between a field's raw buffer and the integer, text, float, currency and variant
 * forms callers ask for. Reads go through GetValue, whose false result (no value) becomes empty
 * text or 0. Writes convert first and then go through SetValue, which checks the range before
 * SetData touches the buffer; blank text goes to Clear instead. The integer fields widen to
 * int64_t whatever their stored width, while the float fields work on a double throughout.
 */
#include "platform/db/numeric_fields.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/db/field_internal.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/sysutils.h"

using namespace field_internal;

TIntegralField::TIntegralField(TFieldType data_type, int32_t width, bool is_signed)
    : TNumericField(data_type, 0), FWidth(width), FSigned(is_signed) {}

bool TIntegralField::GetValue(int64_t& value) const {
  // Eight bytes hold the widest integer; narrower types use the first FWidth of them.
  uint8_t buffer[8] = {};
  if (!GetData(buffer)) return false;
  // Little-endian bytes of the width, sign-extended for the signed types.
  uint64_t bits = 0;
  std::memcpy(&bits, buffer, static_cast<size_t>(FWidth));
  // Example: width 2 with bytes FE FF gives 0xFFFE; bit 15 is set, so the bits from 16 up are
  // filled and the result is -2. Width 8 is left out because it has no bits to fill and a shift by
  // 64 is undefined.
  if (FSigned && FWidth < 8 && (bits >> (8 * FWidth - 1)) != 0) bits |= ~uint64_t{0} << (8 * FWidth);
  value = static_cast<int64_t>(bits);
  return true;
}

void TIntegralField::SetValue(int64_t value) {
  int64_t low = MinValue;
  int64_t high = MaxValue;
  if (low == 0 && high == 0) {
    if (FWidth == 8) {
      low = std::numeric_limits<int64_t>::min();
      high = std::numeric_limits<int64_t>::max();
    } else if (FSigned) {
      // Width 2 gives 32767 here, and the low end is -32767 - 1 = -32768.
      high = (int64_t{1} << (8 * FWidth - 1)) - 1;
      low = -high - 1;
    } else {
      // The low end stays 0: width 1 gives 0 .. 255, width 4 gives 0 .. 4294967295.
      high = (int64_t{1} << (8 * FWidth)) - 1;
    }
  }
  if (value < low || value > high) {
    RangeError(static_cast<long double>(value), static_cast<long double>(low), static_cast<long double>(high));
  }
  // The low byte comes first, so the first FWidth bytes are the whole value once it is known to
  // fit: -2 in width 2 is FE FF.
  const uint64_t bits = static_cast<uint64_t>(value);
  uint8_t buffer[8];
  std::memcpy(buffer, &bits, sizeof(bits));
  SetData(buffer);
}

WideString TIntegralField::GetAsString() const {
  int64_t value = 0;
  return GetValue(value) ? IntToStr(value) : WideString();
}

void TIntegralField::SetAsStringValue(WideStringView value) {
  const WideString text = Trim(value);
  // Blank text empties the field rather than storing 0.
  if (text.empty()) {
    Clear();
    return;
  }
  int64_t number = 0;
  if (!TryStrToInt64(text, number)) throw EConvertError(WideString(u"'") + text + u"' is not a valid integer value");
  SetValue(number);
}

int32_t TIntegralField::GetAsInteger() const {
  int64_t value = 0;
  // The cast keeps the low 32 bits, so a LongWord of 4294967295 reads as -1; GetAsLargeInt gives
  // it whole.
  return GetValue(value) ? static_cast<int32_t>(value) : 0;
}

int64_t TIntegralField::GetAsLargeInt() const {
  int64_t value = 0;
  return GetValue(value) ? value : 0;
}

double TIntegralField::GetAsFloat() const {
  int64_t value = 0;
  return GetValue(value) ? static_cast<double>(value) : 0;
}

void TIntegralField::SetAsFloatValue(double value) {
  // Whole numbers only; a fraction is rounded half to even as a variant
  // conversion would.
  const double rounded = std::nearbyint(value);
  // The negated test also refuses NaN, which fails both comparisons. The upper bound is exclusive
  // because the constant is 2^63 as a double, one more than int64_t can hold.
  if (!(rounded >= -9.2233720368547758e18 && rounded < 9.2233720368547758e18)) {
    RangeError(value, static_cast<long double>(std::numeric_limits<int64_t>::min()),
               static_cast<long double>(std::numeric_limits<int64_t>::max()));
  }
  SetValue(static_cast<int64_t>(rounded));
}

Variant TIntegralField::GetAsVariantValue() const {
  const int64_t value = GetAsLargeInt();
  // The variant takes the width and sign of the field's type; ftInteger and ftAutoInc fall to the
  // default. With no value it holds 0.
  switch (DataType()) {
    case ftLargeint: return Variant(value);
    case ftLongWord: return Variant(static_cast<uint32_t>(value));
    case ftSmallint: return Variant(static_cast<int16_t>(value));
    case ftShortint: return Variant(static_cast<int8_t>(value));
    case ftWord: return Variant(static_cast<uint16_t>(value));
    case ftByte: return Variant(static_cast<uint8_t>(value));
    default: return Variant(static_cast<int32_t>(value));
  }
}

void TIntegralField::SetAsVariantValue(const Variant& value) { SetValue(VariantInteger(value)); }

bool TFloatField::GetValue(double& value) const { return GetData(&value); }

void TFloatField::SetValue(double value) {
  if ((MinValue != 0 || MaxValue != 0) && (value < MinValue || value > MaxValue)) {
    RangeError(value, MinValue, MaxValue);
  }
  SetData(&value);
}

WideString TFloatField::GetAsString() const {
  double value = 0;
  return GetValue(value) ? FloatToStr(value) : WideString();
}

void TFloatField::SetAsStringValue(WideStringView value) {
  const WideString text = Trim(value);
  if (text.empty()) {
    Clear();
    return;
  }
  SetValue(static_cast<double>(StrToFloat(text)));
}

int32_t TFloatField::GetAsInteger() const {
  const double value = GetAsFloat();
  const double rounded = std::nearbyint(value);
  // Rounding comes first: 2147483647.4 passes, 2147483647.5 rounds to 2147483648 and is refused.
  // Both bounds are inclusive since a double holds them exactly.
  if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) RangeError(value, -2147483648.0, 2147483647.0);
  return static_cast<int32_t>(rounded);
}

int64_t TFloatField::GetAsLargeInt() const {
  const double value = GetAsFloat();
  const double rounded = std::nearbyint(value);
  // As in TIntegralField::SetAsFloatValue, 2^63 itself is out of range and NaN is refused.
  if (!(rounded >= -9.2233720368547758e18 && rounded < 9.2233720368547758e18)) {
    RangeError(value, -9.2233720368547758e18, 9.2233720368547758e18);
  }
  return static_cast<int64_t>(rounded);
}

double TFloatField::GetAsFloat() const {
  double value = 0;
  return GetValue(value) ? value : 0;
}

Currency TFloatField::GetAsCurrency() const { return FloatToCurr(GetAsFloat()); }

Variant TFloatField::GetAsVariantValue() const { return Variant(GetAsFloat()); }

void TFloatField::SetAsVariantValue(const Variant& value) { SetValue(VariantFloat(value)); }

// Differs from the float field in handing out a Currency variant, converted from the stored
// double.
Variant TCurrencyField::GetAsVariantValue() const { return Variant(GetAsCurrency()); }
