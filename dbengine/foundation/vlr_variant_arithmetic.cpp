// Arithmetic of TVLRVariant: the four operators and negation, in place on
// the left operand in the common type of both operands. 8- and 16-bit
// results out of range and overflowing floating-point results raise the
// platform's arithmetic errors; 32- and 64-bit integers, dates and times
// wrap (through unsigned arithmetic).
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"
#include "vlr_exception.h"
#include "vlr_value_messages.h"
#include "vlr_variant.h"
#include "vlr_variant_conversions.h"

namespace vlr {

namespace {

// a op b for operands of an 8- or 16-bit type (exact in 64 bits), guarded
// against [lo, hi].
int64_t NarrowOp(int64_t a, int64_t b, char16_t op, int64_t lo, int64_t hi) {
  int64_t r = 0;
  switch (op) {
    case u'+': r = a + b; break;
    case u'-': r = a - b; break;
    case u'*': r = a * b; break;
    default:
      if (b == 0) throw EDivByZero(SDivByZero);
      r = a / b;
      break;
  }
  if (r < lo || r > hi) throw ERangeError(SRangeError);
  return r;
}

// a op b wrapping modulo 2^bits; division truncates toward zero and fails
// on a zero divisor and on the one quotient that does not fit.
template <class T>
T WrappingOp(T a, T b, char16_t op) {
  using U = std::make_unsigned_t<T>;
  switch (op) {
    case u'+': return static_cast<T>(static_cast<U>(a) + static_cast<U>(b));
    case u'-': return static_cast<T>(static_cast<U>(a) - static_cast<U>(b));
    case u'*': return static_cast<T>(static_cast<U>(static_cast<U>(a) * static_cast<U>(b)));
    default:
      if (b == 0) throw EDivByZero(SDivByZero);
      if constexpr (std::is_signed_v<T>) {
        if (a == std::numeric_limits<T>::min() && b == -1) throw EIntOverflow(SIntOverflow);
      }
      return static_cast<T>(a / b);
  }
}

// a op b in the precision of F; faults are found by checking operands and
// result, never by hardware traps.
template <class F>
F FloatOp(F a, F b, char16_t op) {
  F r;
  switch (op) {
    case u'+': r = a + b; break;
    case u'-': r = a - b; break;
    case u'*': r = a * b; break;
    default:
      if (b == 0 && !std::isnan(a)) {
        if (a == 0) throw EInvalidOp(SInvalidOp);
        throw EZeroDivide(SZeroDivide);
      }
      r = a / b;
      break;
  }
  const bool operands_finite = std::isfinite(a) && std::isfinite(b);
  if (operands_finite && std::isinf(r)) throw EOverflow(SOverflow);
  if (std::isnan(r) && !std::isnan(a) && !std::isnan(b)) throw EInvalidOp(SInvalidOp);
  return r;
}

TVLRDateTime DateTimeOp(TVLRDateTime a, TVLRDateTime b, char16_t op) {
  TVLRDateTime r{WrappingOp(a.Date, b.Date, op), WrappingOp(a.Time, b.Time, op)};
  if (op == u'-') {
    // Into 0 to 86399999, a negative time borrowing whole days.
    int32_t days = r.Time / kMSecsPerDay;
    if (r.Time % kMSecsPerDay < 0) --days;
    r.Date = WrappingOp(r.Date, days, u'+');
    r.Time -= days * kMSecsPerDay;
  } else if (r.Time >= kMSecsPerDay) {
    r.Date = WrappingOp(r.Date, r.Time / kMSecsPerDay, u'+');
    r.Time %= kMSecsPerDay;
  }
  return r;
}

int32_t NotNumericCode(char16_t op) {
  switch (op) {
    case u'+': return 30124;
    case u'-': return 30125;
    case u'*': return 30126;
    default: return 30127;
  }
}

}  // namespace

void TVLRVariant::ArithmeticStep(const TVLRVariant& value, char16_t op) {
  const TVLRBaseFieldType common = GetCommonBaseFieldType(FDataType, value.FDataType);
  Cast(common);
  switch (common) {
    case bftSignedInt8:
      SetAsShortint(static_cast<int8_t>(NarrowOp(GetAsShortint(), value.GetAsShortint(), op, INT8_MIN, INT8_MAX)));
      return;
    case bftSignedInt16:
      SetAsSmallint(static_cast<int16_t>(NarrowOp(GetAsSmallint(), value.GetAsSmallint(), op, INT16_MIN, INT16_MAX)));
      return;
    case bftUnsignedInt8:
      SetAsByte(static_cast<uint8_t>(NarrowOp(GetAsByte(), value.GetAsByte(), op, 0, UINT8_MAX)));
      return;
    case bftUnsignedInt16:
      SetAsWord(static_cast<uint16_t>(NarrowOp(GetAsWord(), value.GetAsWord(), op, 0, UINT16_MAX)));
      return;
    case bftSignedInt32: SetAsInteger(WrappingOp(GetAsInteger(), value.GetAsInteger(), op)); return;
    case bftUnsignedInt32: SetAsCardinal(WrappingOp(GetAsCardinal(), value.GetAsCardinal(), op)); return;
    case bftSignedInt64: SetAsInt64(WrappingOp(GetAsInt64(), value.GetAsInt64(), op)); return;
    case bftSingle: SetAsSingle(FloatOp(GetAsSingle(), value.GetAsSingle(), op)); return;
    case bftDouble: SetAsDouble(FloatOp(GetAsDouble(), value.GetAsDouble(), op)); return;
    case bftExtended: SetAsExtended(FloatOp(GetAsExtended(), value.GetAsExtended(), op)); return;
    case bftCurrency: SetAsCurrency(FloatOp(GetAsCurrency(), value.GetAsCurrency(), op)); return;
    case bftDate: SetAsVLRDate(WrappingOp(GetAsVLRDate(), value.GetAsVLRDate(), op)); return;
    case bftTime: SetAsVLRTime(WrappingOp(GetAsVLRTime(), value.GetAsVLRTime(), op)); return;
    case bftDateTime: SetAsVLRDateTime(DateTimeOp(GetAsVLRDateTime(), value.GetAsVLRDateTime(), op)); return;
    // Every operator of two Booleans is their OR.
    case bftLogical: SetAsBoolean(GetAsBoolean() || value.GetAsBoolean()); return;
    default: RaiseVLR(NotNumericCode(op), SNotNumericArgument, {WideString(1, op)});
  }
}

void TVLRVariant::Add(const TVLRVariant& value) {
  if (IsStringDataType() || value.IsStringDataType()) {
    // Concatenation, written back into the value's own type; a null reads
    // as empty text.
    if (IsWideStringDataType() || value.IsWideStringDataType()) {
      const WideString left = IsNull() ? WideString() : GetAsWideString();
      SetAsWideString(left + (value.IsNull() ? WideString() : value.GetAsWideString()));
    } else {
      const AnsiString left = IsNull() ? AnsiString() : GetAsString();
      SetAsString(left + (value.IsNull() ? AnsiString() : value.GetAsString()));
    }
    return;
  }
  if (value.IsNull()) {
    SetNull();
    return;
  }
  if (IsNull()) {
    Assign(&value, true);  // null plus x is x: how SUM starts
    return;
  }
  ArithmeticStep(value, u'+');
}

void TVLRVariant::Sub(const TVLRVariant& value) {
  if (value.IsNull()) {
    SetNull();
    return;
  }
  if (IsNull()) return;
  ArithmeticStep(value, u'-');
}

void TVLRVariant::Mul(const TVLRVariant& value) {
  if (value.IsNull()) {
    SetNull();
    return;
  }
  if (IsNull()) return;
  ArithmeticStep(value, u'*');
}

void TVLRVariant::Division(const TVLRVariant& value) {
  if (value.IsNull()) {
    SetNull();
    return;
  }
  if (IsNull()) return;
  WrapForeignErrors(30128, SDivisionError, [&] { ArithmeticStep(value, u'/'); });
}

void TVLRVariant::InvertValue() {
  if (IsNull()) return;
  switch (FDataType) {
    case bftSignedInt8: {
      const int8_t v = GetAsShortint();
      if (v == INT8_MIN) throw ERangeError(SRangeError);
      SetAsShortint(static_cast<int8_t>(-v));
      return;
    }
    case bftSignedInt16: {
      const int16_t v = GetAsSmallint();
      if (v == INT16_MIN) throw ERangeError(SRangeError);
      SetAsSmallint(static_cast<int16_t>(-v));
      return;
    }
    case bftSignedInt32: {
      const int32_t v = GetAsInteger();
      if (v == INT32_MIN) throw EIntOverflow(SIntOverflow);
      SetAsInteger(-v);
      return;
    }
    case bftSignedInt64: {
      const int64_t v = GetAsInt64();
      if (v == INT64_MIN) throw EIntOverflow(SIntOverflow);
      SetAsInt64(-v);
      return;
    }
    // An unsigned value becomes the signed type of its width.
    case bftUnsignedInt8: {
      const int32_t v = GetAsByte();
      if (v > 128) throw ERangeError(SRangeError);
      Clear(bftSignedInt8);
      SetAsShortint(static_cast<int8_t>(-v));
      return;
    }
    case bftUnsignedInt16: {
      const int32_t v = GetAsWord();
      if (v > 32768) throw ERangeError(SRangeError);
      Clear(bftSignedInt16);
      SetAsSmallint(static_cast<int16_t>(-v));
      return;
    }
    case bftUnsignedInt32: {
      const int64_t v = GetAsCardinal();
      if (v > 2147483648LL) throw ERangeError(SRangeError);
      Clear(bftSignedInt32);
      SetAsInteger(static_cast<int32_t>(-v));
      return;
    }
    case bftSingle: SetAsSingle(-GetAsSingle()); return;
    case bftDouble: SetAsDouble(-GetAsDouble()); return;
    case bftExtended: SetAsExtended(-GetAsExtended()); return;
    case bftCurrency: SetAsCurrency(-GetAsCurrency()); return;
    case bftDate: {
      const int32_t d = GetAsVLRDate();
      if (d == kVLRNullDate) throw EIntOverflow(SIntOverflow);
      SetAsVLRDate(-d);
      return;
    }
    case bftTime: SetAsVLRTime(WrappingOp(kMSecsPerDay, GetAsVLRTime(), u'-')); return;
    case bftDateTime: {
      const TVLRDateTime dt = GetAsVLRDateTime();
      if (dt.Date == INT32_MIN || dt.Time == INT32_MIN) throw EIntOverflow(SIntOverflow);
      SetAsVLRDateTime({-dt.Date, -dt.Time});
      return;
    }
    case bftLogical: SetAsBoolean(!GetAsBoolean()); return;
    default: RaiseVLR(30123, SCannotInvertValue, {BaseFieldTypeToSQLName(FDataType)});
  }
}

}  // namespace vlr
