/*
 * Converts stored values between base field types and finds the type in which two types meet. A
 * conversion wraps the source bytes in a TSource, DoConvert picks the routine for the source type,
 * and a TResult brings the value back, either inside itself or in a block of container memory.
 * ConvertOrRaise turns exceptions and empty results into cast errors. Above it, one entry point
 * hands the caller a block and another fills the caller's own buffer, while TVLRVariant::Cast
 * replaces a variant's value in place. The one piece of changing shared state is a conversion
 * counter kept per thread.
 */
#include "vlr_variant_conversions.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/rtl/currency.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "vlr_container_memory_internal.h"
#include "vlr_date_time.h"
#include "vlr_exception.h"
#include "vlr_little_endian_internal.h"
#include "vlr_value_messages.h"
#include "vlr_variant.h"
#include "vlr_variant_internal.h"

namespace vlr {

using namespace variant_internal;

namespace {

// Short names keep the rows of the table aligned; __ marks a pair without a common type. Signed
// and unsigned integers of one width meet in the next wider signed type, so I8 with U8 gives I16,
// and text with a date gives the date.
constexpr TVLRBaseFieldType Ch = bftChar, WCh = bftWideChar, Vc = bftVarchar, WVc = bftWideVarchar,
                            I8 = bftSignedInt8, I16 = bftSignedInt16, I32 = bftSignedInt32, I64 = bftSignedInt64,
                            U8 = bftUnsignedInt8, U16 = bftUnsignedInt16, U32 = bftUnsignedInt32,
                            Sgl = bftSingle, Dbl = bftDouble, Ext = bftExtended, Dat = bftDate, Tim = bftTime,
                            DT = bftDateTime, Clob = bftClob, WClob = bftWideClob, Log = bftLogical,
                            Cur = bftCurrency, __ = bftUnknown;

// Rows and columns bftChar (1) to bftCurrency (22).
constexpr TVLRBaseFieldType kCommonType[22][22] = {
    /* Ch    */ {Ch , WCh, Vc , WVc, Ch , Ch , Ch , Ch , Ch , Ch , Ch , Ch , Ch , Ch , Dat, Tim, DT , __, Ch   , WCh  , Ch , Ch },
    /* WCh   */ {WCh, WCh, WCh, WVc, WCh, WCh, WCh, WCh, WCh, WCh, WCh, WCh, WCh, WCh, Dat, Tim, DT , __, WCh  , WCh  , WCh, WCh},
    /* Vc    */ {Vc , WCh, Vc , WVc, Vc , Vc , Vc , Vc , Vc , Vc , Vc , Vc , Vc , Vc , Dat, Tim, DT , __, Vc   , WVc  , Vc , Vc },
    /* WVc   */ {WVc, WVc, WVc, WVc, WVc, WVc, WVc, WVc, WVc, WVc, WVc, WVc, WVc, WVc, Dat, Tim, DT , __, WVc  , WVc  , WVc, WVc},
    /* I8    */ {Ch , WCh, Vc , WVc, I8 , I16, I32, I64, I16, I32, I64, Sgl, Dbl, Ext, Dat, Tim, DT , __, __   , __   , I8 , Cur},
    /* I16   */ {Ch , WCh, Vc , WVc, I16, I16, I32, I64, I16, I32, I64, Sgl, Dbl, Ext, Dat, Tim, DT , __, __   , __   , I16, Cur},
    /* I32   */ {Ch , WCh, Vc , WVc, I32, I32, I32, I64, I32, I32, I64, Sgl, Dbl, Ext, Dat, Tim, DT , __, __   , __   , I32, Cur},
    /* I64   */ {Ch , WCh, Vc , WVc, I64, I64, I64, I64, I64, I64, I64, Sgl, Dbl, Ext, Dat, Tim, DT , __, __   , __   , I64, Cur},
    /* U8    */ {Ch , WCh, Vc , WVc, I16, I16, I32, I64, U8 , U16, U32, Sgl, Dbl, Ext, Dat, Tim, DT , __, __   , __   , U8 , Cur},
    /* U16   */ {Ch , WCh, Vc , WVc, I32, I32, I32, I64, U16, U16, U32, Sgl, Dbl, Ext, Dat, Tim, DT , __, __   , __   , U16, Cur},
    /* U32   */ {Ch , WCh, Vc , WVc, I64, I64, I64, I64, U32, U32, U32, Sgl, Dbl, Ext, Dat, Tim, DT , __, __   , __   , U32, Cur},
    /* Sgl   */ {Ch , WCh, Vc , WVc, Sgl, Sgl, Sgl, Sgl, Sgl, Sgl, Sgl, Sgl, Dbl, Ext, Dat, Tim, DT , __, __   , __   , Sgl, Cur},
    /* Dbl   */ {Ch , WCh, Vc , WVc, Dbl, Dbl, Dbl, Dbl, Dbl, Dbl, Dbl, Dbl, Dbl, Ext, Dat, Tim, DT , __, __   , __   , Dbl, Cur},
    /* Ext   */ {Ch , WCh, Vc , WVc, Ext, Ext, Ext, Ext, Ext, Ext, Ext, Ext, Ext, Ext, Dat, Tim, DT , __, __   , __   , Ext, Cur},
    /* Dat   */ {Dat, Dat, Dat, Dat, Dat, Dat, Dat, Dat, Dat, Dat, Dat, Dat, Dat, Dat, Dat, DT , Dat, __, __   , __   , __ , __ },
    /* Tim   */ {Tim, Tim, Tim, Tim, Tim, Tim, Tim, Tim, Tim, Tim, Tim, Tim, Tim, Tim, DT , Tim, Tim, __, __   , __   , __ , __ },
    /* DT    */ {DT , DT , DT , DT , DT , DT , DT , DT , DT , DT , DT , DT , DT , DT , Dat, Tim, DT , __, __   , __   , __ , __ },
    /* Blob  */ {__ , __ , __ , __ , __ , __ , __ , __ , __ , __ , __ , __ , __ , __ , __ , __ , __ , __, __   , __   , __ , __ },
    /* Clob  */ {Ch , WCh, Vc , WVc, __ , __ , __ , __ , __ , __ , __ , __ , __ , __ , __ , __ , __ , __, Clob , WClob, __ , __ },
    /* WClob */ {WCh, WCh, WVc, WVc, __ , __ , __ , __ , __ , __ , __ , __ , __ , __ , __ , __ , __ , __, WClob, WClob, __ , __ },
    /* Log   */ {Ch , WCh, Vc , WVc, I8 , I16, I32, I64, U8 , U16, U32, Sgl, Dbl, Ext, __ , __ , __ , __, __   , __   , Log, __ },
    /* Cur   */ {Ch , WCh, Vc , WVc, Cur, Cur, Cur, Cur, Cur, Cur, Cur, Cur, Cur, Cur, __ , __ , __ , __, __   , __   , __ , Cur},
};

constexpr char16_t kTrueText[] = u"True";
constexpr char16_t kFalseText[] = u"False";

// BLOB text types are left out here and in the wide test below, whereas IsSameStringKind counts
// them in.
bool IsAnsiTextType(TVLRBaseFieldType t) { return t == bftChar || t == bftVarchar; }
bool IsWideTextType(TVLRBaseFieldType t) { return t == bftWideChar || t == bftWideVarchar; }
bool IsFloatKind(TVLRBaseFieldType t) { return t == bftSingle || t == bftDouble || t == bftExtended; }

// ---- results -------------------------------------------------------------

// A text or BLOB result in a block of container memory; a fixed-size one
// held in the result itself, so that reading a number as another type takes
// no block.
struct TResult {
  // There is no destructor, so whoever receives the result must take over this block. A null
  // buffer with fixed unset means that no conversion exists or that there was nothing to store.
  void* buffer = nullptr;
  int32_t size = 0;
  bool fixed = false;
  uint8_t fixed_bytes[16] = {};
};

// value must point to at least as many bytes as the fixed size of the target type, because that
// many are copied whatever the caller's variable holds.
TResult FixedResult(TVLRBaseFieldType to, const void* value) {
  TResult r;
  r.size = GetDataSize(to, 0);
  if (IsStringBaseFieldType(to) || r.size <= 0 || r.size > static_cast<int32_t>(sizeof r.fixed_bytes)) {
    RaiseVLR(30054, SCannotCopyDataIntoNewMemory);
  }
  std::memcpy(r.fixed_bytes, value, static_cast<size_t>(r.size));
  r.fixed = true;
  return r;
}

TResult RawResult(const void* data, size_t size) {
  // Sizes are stored as int32_t, so a longer block is refused before the narrowing below could
  // corrupt its length.
  if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) throw EIntOverflow(SIntOverflow);
  TResult r;
  r.size = static_cast<int32_t>(size);
  r.buffer = ContainerMemory().GetMem(r.size);
  std::memcpy(r.buffer, data, size);
  return r;
}

// Text into one of the four string types; empty text gives no result.
TResult TextResult(TVLRBaseFieldType to, WideStringView text) {
  TResult r;
  if (IsAnsiTextType(to)) {
    CopyDataToNewMemory(to, AnsiStringView(WideToAnsi(text)), r.buffer, r.size);
  } else {
    CopyDataToNewMemory(to, text, r.buffer, r.size);
  }
  return r;
}

// Text into a BLOB type, with a terminator as wide as its characters.
TResult BlobTextResult(const AnsiString* ansi, const WideString* wide) {
  // The terminator is counted in, so empty text still gives a block, of one byte here or two for
  // wide text.
  if (ansi != nullptr) return RawResult(ansi->c_str(), ansi->size() + 1);
  return RawResult(wide->c_str(), (wide->size() + 1) * 2);
}

struct TIntRange {
  int64_t lo, hi;
};

TIntRange RangeOf(TVLRBaseFieldType t) {
  switch (t) {
    case bftSignedInt8: return {INT8_MIN, INT8_MAX};
    case bftSignedInt16: return {INT16_MIN, INT16_MAX};
    case bftSignedInt32: return {INT32_MIN, INT32_MAX};
    case bftUnsignedInt8: return {0, UINT8_MAX};
    case bftUnsignedInt16: return {0, UINT16_MAX};
    case bftUnsignedInt32: return {0, UINT32_MAX};
    // Signed 64-bit falls here, and with the full range the guard in IntegerResult can't fail.
    default: return {INT64_MIN, INT64_MAX};
  }
}

// v into an integer type: guarded (out of range fails) or cut to the
// target's width as two's complement.
TResult IntegerResult(TVLRBaseFieldType to, int64_t v, bool guarded) {
  // For an unsigned 8-bit target, 300 fails when guarded; unguarded, it keeps its low byte and
  // becomes 44.
  const TIntRange range = RangeOf(to);
  if (guarded && (v < range.lo || v > range.hi)) throw ERangeError(SRangeError);
  uint8_t bytes[8];
  // The low byte goes first, so copying only the target's width from the front is what cuts the
  // value.
  PutLE(bytes, v);
  return FixedResult(to, bytes);
}

int32_t GuardedInt32(int64_t v) {
  if (v < INT32_MIN || v > INT32_MAX) throw ERangeError(SRangeError);
  return static_cast<int32_t>(v);
}

TResult Int32Result(TVLRBaseFieldType to, int32_t v) { return FixedResult(to, &v); }

// The date takes bytes 0 to 3 and the time bytes 4 to 7, the layout FromDateTime reads back.
TResult DateTimeResult(int32_t date, int32_t time) {
  const TVLRDateTime dt{date, time};
  uint8_t bytes[8];
  std::memcpy(bytes, &dt.Date, 4);
  std::memcpy(bytes + 4, &dt.Time, 4);
  return FixedResult(bftDateTime, bytes);
}

TResult LogicalResult(bool v) {
  // True is stored as -1, but FromLogical accepts every nonzero value as true.
  const int16_t value = v ? -1 : 0;
  return FixedResult(bftLogical, &value);
}

// v in the precision of a float type or bftCurrency; a finite value beyond
// the target's range is an overflow.
TResult FloatResult(TVLRBaseFieldType to, long double v) {
  // Infinities and NaN skip the overflow checks and are passed on to the target type.
  const bool finite = std::isfinite(v);
  switch (to) {
    case bftSingle: {
      if (finite && std::fabs(v) > FLT_MAX) throw EOverflow(SOverflow);
      const float f = static_cast<float>(v);
      return FixedResult(to, &f);
    }
    case bftDouble:
    case bftCurrency: {
      // Currency shares this branch because its stored form is a double.
      if (finite && std::fabs(v) > DBL_MAX) throw EOverflow(SOverflow);
      const double d = static_cast<double>(v);
      return FixedResult(to, &d);
    }
    default: {
      uint8_t bytes[kExtendedSize];
      StoreExtended(bytes, v);
      return FixedResult(to, bytes);
    }
  }
}

// Truncated toward zero, then guarded against the integer target's range.
int64_t TruncToInt64(long double v) {
  if (std::isnan(v)) throw EInvalidOp(SInvalidOp);
  const long double t = std::trunc(v);
  // The upper bound is exclusive because 2^63 is one more than the largest int64_t, and casting a
  // value outside the range is undefined. The fraction goes first, so 9.99 gives 9 and -9.99 gives
  // -9.
  if (!(t >= -9223372036854775808.0L && t < 9223372036854775808.0L)) throw ERangeError(SRangeError);
  return static_cast<int64_t>(t);
}

// ---- sources ---------------------------------------------------------------

struct TSource {
  // The bytes are borrowed from the caller and must outlive the conversion.
  const uint8_t* data;
  int32_t size;
  TVLRBaseFieldType type;

  // The fixed-size value, zero-padded when the data is shorter.
  template <class T>
  T As() const {
    T v{};
    // The size may be negative, as when FromDateTime subtracts 4 from a short source; it then
    // counts as empty and the result is zero.
    const int32_t n = std::min<int32_t>(static_cast<int32_t>(sizeof(T)), std::max(size, 0));
    if (n > 0) std::memcpy(&v, data, static_cast<size_t>(n));
    return v;
  }
};

TResult FromText(const TSource& s, TVLRBaseFieldType to) {
  const bool wide_source = IsWideBaseFieldType(s.type);
  // The ANSI form is filled only for a source that is not wide, while text is set in both cases,
  // so the parsing branches below can use it alone.
  const AnsiString ansi = wide_source ? AnsiString() : AnsiTextOf(s.data, s.size);
  const WideString text = wide_source ? WideTextOf(s.data, s.size) : AnsiToWide(ansi);
  switch (to) {
    case bftChar:
    case bftVarchar: {
      TResult r;
      // The view may point into the temporary made by WideToAnsi, which lives until the end of
      // this statement. Moving the view into a variable of its own would leave it dangling.
      CopyDataToNewMemory(to, wide_source ? AnsiStringView(WideToAnsi(text)) : AnsiStringView(ansi), r.buffer,
                          r.size);
      return r;
    }
    case bftWideChar:
    case bftWideVarchar: return TextResult(to, text);
    case bftBlob: return wide_source ? BlobTextResult(nullptr, &text) : BlobTextResult(&ansi, nullptr);
    case bftClob: {
      const AnsiString narrow = wide_source ? WideToAnsi(text) : ansi;
      return BlobTextResult(&narrow, nullptr);
    }
    case bftWideClob: return BlobTextResult(nullptr, &text);
    case bftSignedInt8:
    case bftSignedInt16:
    case bftUnsignedInt8:
    case bftUnsignedInt16:
    case bftSignedInt32:
    case bftUnsignedInt32: {
      // 32-bit text; only the narrower types are guarded, and the unsigned
      // 32-bit type takes no negative value.
      const int32_t v = StrToInt(text);
      if (to == bftUnsignedInt32 && v < 0) throw ERangeError(SRangeError);
      return IntegerResult(to, v, to != bftSignedInt32);
    }
    // No guard is needed, since the parsed value already has the width of the target.
    case bftSignedInt64: return IntegerResult(to, StrToInt64(text), false);
    case bftSingle:
    case bftDouble:
    case bftExtended: {
      long double v;
      // The decimal separator is passed explicitly as a point. The exception raised for bad text
      // reaches the user as the cast error of ConvertOrRaise.
      if (!TryStrToFloat(text, v, u'.')) throw EConvertError(Format(WideStringView(SInvalidFloat), {text}));
      return FloatResult(to, v);
    }
    case bftDate: return Int32Result(to, DateTimeToVLRDate(StrToDate(text)));
    case bftTime: {
      TDateTime t;
      if (!TryStrToTime(text, t)) throw EConvertError(Format(WideStringView(SInvalidTime), {text}));
      return Int32Result(to, DateTimeToVLRTime(t));
    }
    case bftDateTime: {
      const TVLRDateTime dt = DateTimeToVLRDateTime(StrToDateTime(text));
      return DateTimeResult(dt.Date, dt.Time);
    }
    case bftLogical: {
      const WideString upper = LocaleUpperCaseWide(text);
      // Other text counts as false and raises no error, so 'yes' and '2' are both false. The
      // 'True' written by FromLogical reads back as true because the case is folded first.
      return LogicalResult(upper == u"1" || upper == u"TRUE");
    }
    case bftCurrency: {
      Currency c;
      if (!TryStrToCurr(text, c)) throw EConvertError(Format(WideStringView(SInvalidFloat), {text}));
      const double amount = c.ToDouble();
      return FixedResult(to, &amount);
    }
    default: return {};
  }
}

// Day numbers and millisecond counts into integer, float and currency types.
TResult FromDayOrTimeNumber(int32_t v, TVLRBaseFieldType to) {
  // The number is guarded: day 40000 doesn't fit a signed 16-bit target, whose limit is 32767, and
  // fails.
  if (IsIntegerBaseFieldType(to)) return IntegerResult(to, v, true);
  if (IsFloatKind(to) || to == bftCurrency) return FloatResult(to, v);
  return {};
}

TResult FromInteger(const TSource& s, TVLRBaseFieldType to) {
  int64_t v = 0;
  switch (s.type) {
    case bftSignedInt8: v = s.As<int8_t>(); break;
    case bftSignedInt16: v = s.As<int16_t>(); break;
    case bftSignedInt32: v = s.As<int32_t>(); break;
    case bftSignedInt64: v = s.As<int64_t>(); break;
    case bftUnsignedInt8: v = s.As<uint8_t>(); break;
    case bftUnsignedInt16: v = s.As<uint16_t>(); break;
    default: v = s.As<uint32_t>(); break;
  }
  const bool unsigned_source = s.type == bftUnsignedInt8 || s.type == bftUnsignedInt16 || s.type == bftUnsignedInt32;
  if (IsStringBaseFieldType(to)) return TextResult(to, IntToStr(v));
  // A signed source is cut or sign-extended unchecked; an unsigned one keeps
  // its value or fails.
  if (IsIntegerBaseFieldType(to)) return IntegerResult(to, v, unsigned_source);
  if (IsFloatKind(to) || to == bftCurrency) return FloatResult(to, static_cast<long double>(v));
  if (to == bftDate || to == bftTime || to == bftDateTime) {
    // A signed 64-bit source keeps its low 32 bits, so 4294967297 becomes 1. Of the other sources
    // only unsigned 32-bit can exceed the range, and 3000000000 fails.
    const int32_t n = s.type == bftSignedInt64 ? static_cast<int32_t>(static_cast<uint32_t>(v)) : GuardedInt32(v);
    // For a date and time the integer is taken as the day, and the time part is marked as absent.
    return to == bftDateTime ? DateTimeResult(n, kVLRNoTime) : Int32Result(to, n);
  }
  if (to == bftLogical) return LogicalResult(v != 0);
  return {};
}

TResult FromFloat(const TSource& s, TVLRBaseFieldType to) {
  long double v;
  if (s.type == bftSingle) {
    v = s.As<float>();
  } else if (s.type == bftDouble) {
    v = s.As<double>();
  } else {
    uint8_t bytes[16] = {};
    // The copy is limited to the bytes present and to kExtendedSize; a short source is padded with
    // zeros before LoadExtended reads it.
    std::memcpy(bytes, s.data, static_cast<size_t>(std::clamp(s.size, 0, kExtendedSize)));
    v = LoadExtended(bytes);
  }
  // A double's milliseconds round half to even; the other precisions truncate.
  const bool rounds = s.type == bftDouble;
  if (IsStringBaseFieldType(to)) return TextResult(to, FloatToStr(v));
  // The fraction is dropped before the range test, so 127.9 fits a signed 8-bit target as 127 and
  // 128.0 fails.
  if (IsIntegerBaseFieldType(to)) return IntegerResult(to, TruncToInt64(v), true);
  if (IsFloatKind(to) || to == bftCurrency) return FloatResult(to, v);
  switch (to) {
    case bftDate: return Int32Result(to, GuardedInt32(TruncToInt64(v)));
    case bftTime: {
      const long double ms = rounds ? std::nearbyint(static_cast<double>(v)) : v;
      // The number is a count of milliseconds, and the remainder drops whole days. A double of 2.5
      // has already been rounded to 2 here, since halves go to the even neighbour.
      return Int32Result(to, static_cast<int32_t>(TruncToInt64(ms) % kMSecsPerDay));
    }
    case bftDateTime: {
      // The whole part is the day and the fraction is a share of a day, so 1.5 means day 1 and
      // half of kMSecsPerDay.
      const int32_t date = GuardedInt32(TruncToInt64(v));
      long double ms;
      if (rounds) {
        const double d = static_cast<double>(v);
        ms = std::nearbyint((d - std::trunc(d)) * kMSecsPerDay);
      } else {
        ms = (v - std::trunc(v)) * kMSecsPerDay;
      }
      return DateTimeResult(date, static_cast<int32_t>(TruncToInt64(ms)));
    }
    case bftLogical: return LogicalResult(v != 0);
    default: return {};
  }
}

WideString DateText(int32_t day) {
  // Days outside the supported range throw here, which ConvertOrRaise reports as a failed cast.
  if (day < kFirstDay || day > kLastDay) throw EConvertError(SDateEncodeError);
  return DateToStr(VLRDateToDateTime(day));
}

TResult FromDate(const TSource& s, TVLRBaseFieldType to) {
  const int32_t d = s.As<int32_t>();
  // A null date has no text. The empty result makes ConvertOrRaise raise 30052, while a date out
  // of range ends in 30051.
  if (IsStringBaseFieldType(to)) return d == kVLRNullDate ? TResult{} : TextResult(to, DateText(d));
  switch (to) {
    // The number is carried over without a change of unit, so day 40000 becomes 40000
    // milliseconds.
    case bftTime: return Int32Result(to, d % kMSecsPerDay);
    case bftDateTime: return DateTimeResult(d, kVLRNoTime);
    case bftLogical: return LogicalResult(d != kVLRNullDate);
    default: return FromDayOrTimeNumber(d, to);
  }
}

TResult FromTime(const TSource& s, TVLRBaseFieldType to) {
  const int32_t t = s.As<int32_t>();
  if (IsStringBaseFieldType(to)) {
    return t == kVLRNoTime ? TResult{} : TextResult(to, TimeToStr(VLRTimeToDateTime(t)));
  }
  switch (to) {
    case bftDate: return Int32Result(to, t);
    // The time is kept and the day is marked as null, the counterpart of what FromDate does with a
    // lone date.
    case bftDateTime: return DateTimeResult(kVLRNullDate, t);
    case bftLogical: return LogicalResult(t != kVLRNoTime);
    default: return FromDayOrTimeNumber(t, to);
  }
}

TResult FromDateTime(const TSource& s, TVLRBaseFieldType to) {
  const TVLRDateTime dt{s.As<int32_t>(), TSource{s.data + 4, s.size - 4, bftTime}.As<int32_t>()};
  // Both parts must be absent for the value to count as empty; a time without a date still
  // converts to text and is true as a logical value.
  const bool empty = dt.Date == kVLRNullDate && dt.Time == kVLRNoTime;
  if (IsStringBaseFieldType(to)) {
    if (empty) return {};
    if (dt.Date != kVLRNullDate) DateText(dt.Date);  // refuses dates without a text
    return TextResult(to, DateTimeToStr(VLRDateTimeToDateTime(dt)));
  }
  // Integers receive the day number alone, and the time of day is dropped.
  if (IsIntegerBaseFieldType(to)) return IntegerResult(to, dt.Date, true);
  // An absent part counts as zero, which keeps its marker value out of the sum: day 2 with half a
  // day of milliseconds gives 2.5.
  const long double days = (dt.Date == kVLRNullDate ? 0.0L : static_cast<long double>(dt.Date)) +
                           (dt.Time == kVLRNoTime ? 0.0L : dt.Time / static_cast<long double>(kMSecsPerDay));
  switch (to) {
    case bftSingle:
    case bftDouble:
    case bftExtended: return FloatResult(to, days);
    case bftCurrency: return FloatResult(to, FloatToCurr(days).ToDouble());
    // The stored parts are handed over as they are, null markers included.
    case bftDate: return Int32Result(to, dt.Date);
    case bftTime: return Int32Result(to, dt.Time);
    case bftLogical: return LogicalResult(!empty);
    default: return {};
  }
}

TResult FromLogical(const TSource& s, TVLRBaseFieldType to) {
  const bool b = s.As<int16_t>() != 0;
  if (IsStringBaseFieldType(to)) return TextResult(to, b ? kTrueText : kFalseText);
  // True becomes 1, not the stored -1. Both values fit all integer types, so no guard is needed.
  if (IsIntegerBaseFieldType(to)) return IntegerResult(to, b ? 1 : 0, false);
  if (IsFloatKind(to)) return FloatResult(to, b ? 1.0L : 0.0L);
  // Dates, times and currency have no conversion from a logical value, in line with the empty
  // entries for these pairs in the common type table.
  return {};
}

TResult FromCurrency(const TSource& s, TVLRBaseFieldType to) {
  const double amount = s.As<double>();
  if (IsStringBaseFieldType(to)) return TextResult(to, CurrToStr(FloatToCurr(amount)));
  // The amount is truncated, so 9.99 becomes 9, and then checked against the target's range.
  if (IsIntegerBaseFieldType(to)) return IntegerResult(to, TruncToInt64(amount), true);
  if (IsFloatKind(to)) return FloatResult(to, amount);
  if (to == bftLogical) return LogicalResult(amount != 0);
  return {};
}

// This relies on the order of the enumeration: bftBytes and the types after it are not converted.
bool Converts(TVLRBaseFieldType t) { return t != bftUnknown && t < bftBytes; }

TResult DoConvert(const TSource& s, TVLRBaseFieldType to) {
  if (!Converts(s.type) || !Converts(to)) return {};
  // Text must be handled before the same-type shortcut, which copies a fixed size that text
  // doesn't have. A BLOB source is read as text as well.
  if (IsStringOrClobBaseFieldType(s.type) || s.type == bftBlob) return FromText(s, to);
  if (s.type == to) {
    // The value's own bytes, zero-padded when the data is short.
    uint8_t bytes[16] = {};
    // Copying stops at the size of the type, so extra source bytes are ignored and can't overrun
    // the array.
    std::memcpy(bytes, s.data, static_cast<size_t>(std::clamp(s.size, 0, GetDataSize(to, 0))));
    return FixedResult(to, bytes);
  }
  if (IsIntegerBaseFieldType(s.type)) return FromInteger(s, to);
  if (IsFloatKind(s.type)) return FromFloat(s, to);
  switch (s.type) {
    case bftDate: return FromDate(s, to);
    case bftTime: return FromTime(s, to);
    case bftDateTime: return FromDateTime(s, to);
    case bftLogical: return FromLogical(s, to);
    case bftCurrency: return FromCurrency(s, to);
    default: return {};
  }
}

// Byte length of a whole value of `type` at source: text up to its
// terminator, any other type its fixed size.
int32_t WholeValueSize(const void* source, TVLRBaseFieldType type) {
  if (source == nullptr) return 0;
  const auto* bytes = static_cast<const uint8_t*>(source);
  if (IsWideBaseFieldType(type)) {
    // The length includes the two terminator bytes, so wide 'ab' counts 6. The scan moves by whole
    // characters, because a single zero byte is normal within UTF-16 text.
    int32_t n = 0;
    while (bytes[n] != 0 || bytes[n + 1] != 0) n += 2;
    return n + 2;
  }
  if (IsStringOrClobBaseFieldType(type) || type == bftBlob) {
    // The scan needs a terminator and stops at the first zero byte. A BLOB with zeros inside is
    // cut there, so a caller that knows the length should use ConvertDataSized.
    return static_cast<int32_t>(std::strlen(static_cast<const char*>(source))) + 1;
  }
  return Converts(type) ? GetDataSize(type, 0) : 0;
}

}  // namespace

TVLRBaseFieldType GetCommonBaseFieldType(TVLRBaseFieldType a, TVLRBaseFieldType b) {
  // The bounds are tested first because the type is used directly as a table index, with bftChar
  // at 1.
  if (a < bftChar || a > bftCurrency || b < bftChar || b > bftCurrency) return bftUnknown;
  return kCommonType[a - 1][b - 1];
}

TVLRAdvancedFieldType GetCommonAdvancedFieldType(TVLRAdvancedFieldType a, TVLRAdvancedFieldType b) {
  const TVLRBaseFieldType common =
      GetCommonBaseFieldType(AdvancedFieldTypeToBaseFieldType(a), AdvancedFieldTypeToBaseFieldType(b));
  // An operand keeps its own advanced type when its base type is already the common one. If both
  // qualify, a wins, so the order of the arguments can decide the result.
  if (AdvancedFieldTypeToBaseFieldType(a) == common) return a;
  if (AdvancedFieldTypeToBaseFieldType(b) == common) return b;
  return BaseFieldTypeToAdvancedFieldType(common);
}

// TVLRVariant::Compare compares operands of one kind without converting them, so both groups may
// hold only types whose characters have the same width.
bool IsSameStringKind(TVLRBaseFieldType a, TVLRBaseFieldType b) {
  const auto ansi = [](TVLRBaseFieldType t) { return t == bftChar || t == bftVarchar || t == bftClob; };
  const auto wide = [](TVLRBaseFieldType t) { return t == bftWideChar || t == bftWideVarchar || t == bftWideClob; };
  return (ansi(a) && ansi(b)) || (wide(a) && wide(b));
}

namespace {

// Being per thread, the counter needs no lock. It rises before the conversion starts, so failed
// attempts count as well.
thread_local int64_t t_general_conversions = 0;

TResult ConvertOrRaise(const void* source, int32_t source_size, TVLRBaseFieldType from_type,
                       TVLRBaseFieldType to_type) {
  ++t_general_conversions;
  TResult result;
  // The two codes tell the failures apart: 30051 means the value was refused with an exception,
  // 30052 that the conversion gave no result.
  try {
    result = DoConvert(TSource{static_cast<const uint8_t*>(source), source_size, from_type}, to_type);
  } catch (const std::exception&) {
    RaiseVLR(30051, SCannotCast, {BaseFieldTypeToSQLName(from_type), BaseFieldTypeToSQLName(to_type)});
  }
  if (result.buffer == nullptr && !result.fixed) {
    RaiseVLR(30052, SCannotCast, {BaseFieldTypeToSQLName(from_type), BaseFieldTypeToSQLName(to_type)});
  }
  return result;
}

}  // namespace

int64_t GeneralConversionsOfThread() { return t_general_conversions; }

void* variant_internal::ConvertDataSized(const void* source, int32_t source_size, TVLRBaseFieldType from_type,
                                         TVLRBaseFieldType to_type, int32_t& size) {
  TResult result = ConvertOrRaise(source, source_size, from_type, to_type);
  // A fixed-size value lives in the local result, so it is copied to a block that can outlast this
  // call. In both cases the caller owns the returned block and must release it.
  if (result.fixed) CopyDataToNewMemory(to_type, result.fixed_bytes, result.buffer, result.size);
  size = result.size;
  return result.buffer;
}

int32_t variant_internal::ConvertDataInto(const void* source, int32_t source_size, TVLRBaseFieldType from_type,
                                          TVLRBaseFieldType to_type, void* out, int32_t out_size) {
  const TResult result = ConvertOrRaise(source, source_size, from_type, to_type);
  // At most out_size bytes are written, yet the full size is returned. A return value above
  // out_size therefore tells the caller that the output was cut.
  const auto copied = static_cast<size_t>(std::clamp(result.size, 0, out_size));
  if (result.fixed) {
    std::memcpy(out, result.fixed_bytes, copied);
  } else {
    // The holder takes ownership of the block, so it is released once the bytes are copied.
    const TContainerBlock holder(result.buffer, result.size);
    std::memcpy(out, holder.Data(), copied);
  }
  return result.size;
}

void* ConvertData(const void* source, TVLRBaseFieldType from_type, TVLRBaseFieldType to_type, int32_t& size) {
  // The size is worked out from the data itself, so text passed in must be terminated.
  return ConvertDataSized(source, WholeValueSize(source, from_type), from_type, to_type, size);
}

void* ConvertDataToType(const void* source, TVLRBaseFieldType from_type, TVLRBaseFieldType to_type) {
  int32_t size = 0;
  return ConvertData(source, from_type, to_type, size);
}

void TVLRVariant::Cast(TVLRBaseFieldType new_data_type) {
  if (new_data_type == FDataType) return;
  // A null has no bytes to convert, so only its type changes, even for pairs that have no
  // conversion.
  if (IsNull()) {
    Clear(new_data_type);
    return;
  }
  const auto same_width_text = [](TVLRBaseFieldType a, TVLRBaseFieldType b) {
    return (IsAnsiTextType(a) && IsAnsiTextType(b)) || (IsWideTextType(a) && IsWideTextType(b));
  };
  // The bytes of both types have the same form, so changing the label is enough. BLOB text is not
  // covered and goes through a real conversion.
  if (same_width_text(FDataType, new_data_type)) {
    FDataType = new_data_type;
    return;
  }
  int32_t size = 0;
  // The conversion runs before anything is released, because it reads FPData and may throw. If it
  // fails, the variant still has its old type and value.
  void* converted = ConvertDataSized(FPData, FDataSize, FDataType, new_data_type, size);
  TContainerBlock holder(converted, size);
  ReleaseBuffer();
  FDataType = new_data_type;
  FIsBLOB = IsBLOBBaseFieldType(new_data_type);
  // Ownership passes from the holder to the variant, so the block is not freed when the holder
  // goes out of scope.
  AdoptBuffer(holder.Release(), size);
}

}  // namespace vlr
