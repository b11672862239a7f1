// Comparison and hashing of TVLRVariant. Text compares by the locale's
// string sort (the order stored indexes rely on); other types by value in
// the common type of both operands.
#include <algorithm>
#include <cstring>

#include "platform/rtl/locale.h"
#include "vlr_crc.h"
#include "vlr_exception.h"
#include "vlr_messages.h"
#include "vlr_value_messages.h"
#include "vlr_variant.h"
#include "vlr_variant_conversions.h"
#include "vlr_variant_internal.h"

namespace vlr {

using namespace variant_internal;

namespace {

constexpr uint32_t kNullHash = 0x73B58EAF;
constexpr uint32_t kHashSeed = 0xDE3C6A08;
constexpr int32_t kMaxSummedHashBytes = 10;

TVLRCompareResult Fold(TVLRCompareResult r, bool true_false_null_logic) {
  if (true_false_null_logic) return r;
  switch (r) {
    case cmprLeftNull: return cmprLower;
    case cmprRightNull: return cmprGreater;
    case cmprBothNull: return cmprEqual;
    default: return r;
  }
}

template <class T>
TVLRCompareResult Order(T a, T b) {
  if (a < b) return cmprLower;
  if (a > b) return cmprGreater;
  return cmprEqual;
}

TVLRCompareResult OfSign(int c) { return c < 0 ? cmprLower : c > 0 ? cmprGreater : cmprEqual; }

// A fixed-size value from a buffer, zero-padded when the data is short.
template <class T>
T Read(const uint8_t* data, int32_t size, int32_t offset = 0) {
  T v{};
  const int32_t n = std::min<int32_t>(static_cast<int32_t>(sizeof(T)), size - offset);
  if (n > 0) std::memcpy(&v, data + offset, static_cast<size_t>(n));
  return v;
}

template <class S>
S Prefix(S text, int32_t partial_length) {
  if (partial_length >= 0 && static_cast<size_t>(partial_length) < text.size()) text.resize(partial_length);
  return text;
}

}  // namespace

TVLRCompareResult TVLRVariant::CompareSameKind(TVLRBaseFieldType type, const uint8_t* left, int32_t left_size,
                                               const uint8_t* right, int32_t right_size, bool case_insensitive,
                                               int32_t partial_length) const {
  switch (type) {
    case bftChar:
    case bftVarchar:
    case bftClob:
      return OfSign(LocaleCompareAnsi(Prefix(AnsiTextOf(left, left_size), partial_length),
                                      Prefix(AnsiTextOf(right, right_size), partial_length), !case_insensitive));
    case bftWideChar:
    case bftWideVarchar:
    case bftWideClob:
      return OfSign(LocaleCompareWide(Prefix(WideTextOf(left, left_size), partial_length),
                                      Prefix(WideTextOf(right, right_size), partial_length), !case_insensitive));
    case bftSignedInt8: return Order(Read<int8_t>(left, left_size), Read<int8_t>(right, right_size));
    case bftSignedInt16: return Order(Read<int16_t>(left, left_size), Read<int16_t>(right, right_size));
    case bftSignedInt32:
    case bftDate:
    case bftTime: return Order(Read<int32_t>(left, left_size), Read<int32_t>(right, right_size));
    case bftSignedInt64: return Order(Read<int64_t>(left, left_size), Read<int64_t>(right, right_size));
    case bftUnsignedInt8: return Order(Read<uint8_t>(left, left_size), Read<uint8_t>(right, right_size));
    case bftUnsignedInt16: return Order(Read<uint16_t>(left, left_size), Read<uint16_t>(right, right_size));
    case bftUnsignedInt32: return Order(Read<uint32_t>(left, left_size), Read<uint32_t>(right, right_size));
    case bftSingle: return Order(Read<float>(left, left_size), Read<float>(right, right_size));
    case bftDouble:
    case bftCurrency: return Order(Read<double>(left, left_size), Read<double>(right, right_size));
    case bftExtended: {
      uint8_t a[16] = {}, b[16] = {};
      std::memcpy(a, left, static_cast<size_t>(std::clamp(left_size, 0, kExtendedSize)));
      std::memcpy(b, right, static_cast<size_t>(std::clamp(right_size, 0, kExtendedSize)));
      return Order(LoadExtended(a), LoadExtended(b));
    }
    case bftDateTime: {
      const TVLRCompareResult by_date = Order(Read<int32_t>(left, left_size), Read<int32_t>(right, right_size));
      if (by_date != cmprEqual) return by_date;
      return Order(Read<int32_t>(left, left_size, 4), Read<int32_t>(right, right_size, 4));
    }
    case bftLogical:
      return Order(Read<int16_t>(left, left_size) != 0, Read<int16_t>(right, right_size) != 0);
    default: RaiseVLR(30047, SUnknownFieldDataType, {BaseFieldTypeToSQLName(type)});
  }
}

TVLRCompareResult TVLRVariant::Compare(const TVLRVariant& value, bool true_false_null_logic, bool case_insensitive,
                                       bool partial_key) const {
  // A memo against text: its bytes are read as the text's kind.
  if (!value.IsNull() && FIsNull == 0 && value.FIsBLOB && IsStringDataType() && !FIsBLOB) {
    return Fold(value.CompareMemoAndAnsiString(true, *this, true_false_null_logic, case_insensitive, partial_key),
                true_false_null_logic);
  }
  if (FIsBLOB && !value.FIsBLOB && value.IsStringDataType() && !IsNull() && !value.IsNull()) {
    return Fold(CompareMemoAndAnsiString(false, value, true_false_null_logic, case_insensitive, partial_key),
                true_false_null_logic);
  }
  const int32_t partial_length = partial_key ? value.StrLen() : -1;
  if (IsNull() || value.IsNull()) {
    const TVLRCompareResult r = IsNull() && value.IsNull() ? cmprBothNull : IsNull() ? cmprLeftNull : cmprRightNull;
    return Fold(r, true_false_null_logic);
  }

  TVLRBaseFieldType type = FDataType;
  const uint8_t* left = FPData;
  int32_t left_size = FDataSize;
  const uint8_t* right = value.FPData;
  int32_t right_size = value.FDataSize;
  TContainerBlock left_converted, right_converted;
  if (FDataType != value.FDataType) {
    type = GetCommonBaseFieldType(FDataType, value.FDataType);
    if (type == bftUnknown) {
      RaiseVLR(30044, SCannotCompareIncompatible,
               {BaseFieldTypeToSQLName(FDataType), BaseFieldTypeToSQLName(value.FDataType)});
    }
    // Only a side of another type and another string kind is converted.
    if (FDataType != type && !IsSameStringKind(FDataType, type)) {
      void* buffer = ConvertDataSized(FPData, FDataSize, FDataType, type, left_size);
      left_converted.Adopt(buffer, left_size);
      left = left_converted.Data();
    }
    if (value.FDataType != type && !IsSameStringKind(value.FDataType, type)) {
      void* buffer = ConvertDataSized(value.FPData, value.FDataSize, value.FDataType, type, right_size);
      right_converted.Adopt(buffer, right_size);
      right = right_converted.Data();
    }
  }
  if (left == nullptr || right == nullptr) RaiseVLR(30140, SValueIsNull);
  return CompareSameKind(type, left, left_size, right, right_size, case_insensitive, partial_length);
}

TVLRCompareResult TVLRVariant::CompareMemoAndAnsiString(bool reverse_result, const TVLRVariant& str, bool,
                                                        bool case_insensitive, bool partial_key) const {
  const int32_t partial_length = partial_key ? str.StrLen() : -1;
  const bool memo_null = IsNull();
  const bool str_null = str.IsNull();
  if (memo_null && str_null) return cmprBothNull;
  if (memo_null || str_null) return (memo_null != reverse_result) ? cmprLeftNull : cmprRightNull;

  // The memo's bytes with a terminator as wide as str's characters.
  const int32_t terminator = str.IsWideStringDataType() ? 2 : 1;
  const int32_t size = FDataSize + terminator;
  TContainerBlock memo(ContainerMemory().GetMem(size), size);
  std::memset(memo.Data(), 0, static_cast<size_t>(size));
  std::memcpy(memo.Data(), FPData, static_cast<size_t>(FDataSize));
  if (reverse_result) {
    return CompareSameKind(str.FDataType, str.FPData, str.FDataSize, memo.Data(), size, case_insensitive,
                           partial_length);
  }
  return CompareSameKind(str.FDataType, memo.Data(), size, str.FPData, str.FDataSize, case_insensitive,
                         partial_length);
}

uint32_t TVLRVariant::GetBinaryHash() const {
  if (FIsNull != 0) return kNullHash;
  // Text is hashed without its terminator and whatever follows it.
  int32_t n = FDataSize;
  if (!FIsBLOB && IsStringDataType()) n = IsWideStringDataType() ? 2 * StrLen() : StrLen();
  uint32_t h = CRC32(kHashSeed, FPData, n);
  if (n <= kMaxSummedHashBytes) {
    for (int32_t i = 0; i < n; ++i) h += FPData[i];
  }
  return h;
}

}  // namespace vlr
