// The bitwise SQL functions of TVLRVariant (AND, OR, XOR, NOT, SHL, SHR) and
// HEX.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"
#include "vlr_exception.h"
#include "vlr_little_endian_internal.h"
#include "vlr_text_formats.h"
#include "vlr_value_messages.h"
#include "vlr_variant.h"
#include "vlr_variant_conversions.h"
#include "vlr_variant_internal.h"

namespace vlr {

namespace {

enum class TBitOp { And, Or, Xor, Shl, Shr };

// v read with the getter of the integer type `type`, widened.
int64_t ReadInteger(const TVLRVariant& v, TVLRBaseFieldType type) {
  // The caller must have checked that type is an integer type, because the default branch reads
  // whatever is left as unsigned 32-bit.
  switch (type) {
    case bftSignedInt8: return v.GetAsShortint();
    case bftSignedInt16: return v.GetAsSmallint();
    case bftSignedInt32: return v.GetAsInteger();
    case bftSignedInt64: return v.GetAsInt64();
    case bftUnsignedInt8: return v.GetAsByte();
    case bftUnsignedInt16: return v.GetAsWord();
    default: return v.GetAsCardinal();
  }
}

// Stores x into v's integer type, keeping the type's low bits.
void WriteInteger(TVLRVariant& v, int64_t x) {
  // The width comes from v itself, so v must already be cast to the type in which the result was
  // computed.
  switch (v.DataType()) {
    case bftSignedInt8: v.SetAsShortint(static_cast<int8_t>(x)); return;
    case bftSignedInt16: v.SetAsSmallint(static_cast<int16_t>(x)); return;
    case bftSignedInt32: v.SetAsInteger(static_cast<int32_t>(x)); return;
    case bftSignedInt64: v.SetAsInt64(x); return;
    case bftUnsignedInt8: v.SetAsByte(static_cast<uint8_t>(x)); return;
    case bftUnsignedInt16: v.SetAsWord(static_cast<uint16_t>(x)); return;
    default: v.SetAsCardinal(static_cast<uint32_t>(x)); return;
  }
}

// An 8- or 16-bit result must fit its type.
int64_t CheckedNarrow(int32_t r, TVLRBaseFieldType type) {
  // For the unsigned types lo stays 0, so a result with its top bit set, negative as int32_t, is
  // rejected too.
  int32_t lo = 0;
  int32_t hi = 0;
  switch (type) {
    case bftSignedInt8: lo = INT8_MIN, hi = INT8_MAX; break;
    case bftSignedInt16: lo = INT16_MIN, hi = INT16_MAX; break;
    case bftUnsignedInt8: hi = UINT8_MAX; break;
    default: hi = UINT16_MAX; break;
  }
  if (r < lo || r > hi) throw ERangeError(SRangeError);
  return r;
}

// Types up to 32 bits shift their 32-bit pattern (sign-extended for signed
// types) by the count's low 5 bits; bftSignedInt64 its 64-bit pattern by the
// low 6 bits. Right shifts are logical.
int64_t Shift(int64_t a, int64_t count, TVLRBaseFieldType type, bool left) {
  if (type == bftSignedInt64) {
    // Shifting by the full width or more is undefined in C++, so the count is masked: 64 leaves
    // the value as it is and -1 shifts by 63.
    const auto c = static_cast<unsigned>(count & 63);
    const auto p = static_cast<uint64_t>(a);
    return static_cast<int64_t>(left ? p << c : p >> c);
  }
  const auto c = static_cast<unsigned>(count & 31);
  // A signed 8-bit -1 becomes 0xFFFFFFFF here. Shifted left by 1 it is 0xFFFFFFFE, that is -2,
  // which fits; shifted right by 1 it is 0x7FFFFFFF, which CheckedNarrow refuses.
  const auto p = static_cast<uint32_t>(a);
  const uint32_t r = left ? p << c : p >> c;
  if (type == bftSignedInt32) return static_cast<int32_t>(r);
  // Returned before the signed conversion below, so 0x80000000 widens to a positive number.
  if (type == bftUnsignedInt32) return r;
  return CheckedNarrow(static_cast<int32_t>(r), type);
}

// Applies op in place: v is the left operand and receives the result. The null checks come first,
// so a null on either side ends the step in v's present type, before any cast or type error. The
// code and name serve only the error for operands that are not integers.
void BitwiseStep(TVLRVariant& v, const TVLRVariant& value, TBitOp op, int32_t code, const char16_t* name) {
  if (value.IsNull()) {
    v.Clear(v.DataType());
    return;
  }
  if (v.IsNull()) return;
  const TVLRBaseFieldType common = GetCommonBaseFieldType(v.DataType(), value.DataType());
  // Only v is converted; value is const and is read through getters of the common type instead. A
  // logical True combined with a 32-bit 6 thus becomes 1 first, and 1 AND 6 gives 0.
  v.Cast(common);
  const bool combines = op == TBitOp::And || op == TBitOp::Or || op == TBitOp::Xor;
  if (common == bftLogical && combines) {
    const bool a = v.GetAsBoolean();
    const bool b = value.GetAsBoolean();
    v.SetAsBoolean(op == TBitOp::And ? a && b : op == TBitOp::Or ? a || b : a != b);
    return;
  }
  // Text combined with an integer has a text type in common, so '5' AND 6 fails here and is not
  // parsed as a number. A shift of two logical values also reaches this check.
  if (!IsIntegerBaseFieldType(common)) RaiseVLR(code, SNotNumericArgument, {name});
  const int64_t a = ReadInteger(v, common);
  const int64_t b = ReadInteger(value, common);
  switch (op) {
    case TBitOp::And: WriteInteger(v, a & b); return;
    case TBitOp::Or: WriteInteger(v, a | b); return;
    case TBitOp::Xor: WriteInteger(v, a ^ b); return;
    case TBitOp::Shl: WriteInteger(v, Shift(a, b, common, true)); return;
    case TBitOp::Shr: WriteInteger(v, Shift(a, b, common, false)); return;
  }
}

// At least `digits` upper-case hexadecimal digits of the pattern.
AnsiString HexDigits(uint64_t pattern, int digits) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%0*llX", digits, static_cast<unsigned long long>(pattern));
  return buffer;
}

// The digit counts are minimums. A signed 8-bit 10 gives 0A, but -1 is sign-extended to 32 bits
// and gives FFFFFFFF.
AnsiString IntegerHex(const TVLRVariant& v) {
  const int64_t x = ReadInteger(v, v.DataType());
  switch (v.DataType()) {
    case bftSignedInt64: return HexDigits(static_cast<uint64_t>(x), 16);
    case bftSignedInt8:
    case bftUnsignedInt8: return HexDigits(static_cast<uint32_t>(x), 2);
    case bftSignedInt16:
    case bftUnsignedInt16: return HexDigits(static_cast<uint32_t>(x), 4);
    default: return HexDigits(static_cast<uint32_t>(x), 8);
  }
}

}  // namespace

void TVLRVariant::AndData(const TVLRVariant& value) { BitwiseStep(*this, value, TBitOp::And, 11645, u"AND"); }

void TVLRVariant::OrData(const TVLRVariant& value) { BitwiseStep(*this, value, TBitOp::Or, 11646, u"OR"); }

void TVLRVariant::XorData(const TVLRVariant& value) { BitwiseStep(*this, value, TBitOp::Xor, 11650, u"XOR"); }

void TVLRVariant::ShlData(const TVLRVariant& value) { BitwiseStep(*this, value, TBitOp::Shl, 11648, u"SHL"); }

void TVLRVariant::ShrData(const TVLRVariant& value) { BitwiseStep(*this, value, TBitOp::Shr, 11649, u"SHR"); }

void TVLRVariant::NotData() {
  if (IsNull()) return;
  if (FDataType == bftLogical) {
    SetAsBoolean(!GetAsBoolean());
    return;
  }
  if (!IsIntegerDataType()) RaiseVLR(11647, SNotNumericArgument, {u"NOT"});
  // The complement is taken in 64 bits and cut to the type's width on writing: for an unsigned
  // 8-bit 5, ~5 is -6, stored as 250.
  WriteInteger(*this, ~ReadInteger(*this, FDataType));
}

void TVLRVariant::HexData(TVLRHexStringFormat format) {
  if (IsNull() || !(IsStringDataType() || IsIntegerDataType())) {
    Clear(bftChar);
    return;
  }
  AnsiString digits;
  if (IsWideStringDataType()) {
    const WideString text = variant_internal::WideTextOf(FPData, FDataSize);
    std::vector<uint8_t> bytes(text.size() * 2);
    // The digits follow the stored byte order, low byte first, so the letter A is encoded from the
    // bytes 41 00.
    PutUtf16LE(bytes.data(), text);
    digits = HEXEncode(bytes.data(), static_cast<int32_t>(bytes.size()));
  } else if (IsStringDataType()) {
    const AnsiString text = variant_internal::AnsiTextOf(FPData, FDataSize);
    digits = HEXEncode(text.data(), static_cast<int32_t>(text.size()));
  } else {
    digits = IntegerHex(*this);
  }
  AnsiString text = format == ahexfDollar ? "$" + digits : format == ahexfC ? "0x" + digits : digits;
  if (format == ahexfC) {
    // Only A to F change, so the prefix and decimal digits keep their form: a signed 8-bit 10 ends
    // as 0x0a.
    for (char& c : text) {
      if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  // The old value may be dropped only now, since the digits were read from it.
  Clear(bftWideChar);
  SetAsWideString(AnsiToWide(text));
}

}  // namespace vlr
