// Comparison and hashing of TVLRVariant. Values of one type compare by the
// engine's one order of stored values (CompareFieldData), values of two types
// in the common type of both operands.
#include <algorithm>
#include <cstring>

#include "vlr_crc.h"
#include "vlr_exception.h"
#include "vlr_field_compare.h"
#include "vlr_little_endian_internal.h"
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

TVLRCompareResult ResultOfSign(int c) { return c < 0 ? cmprLower : c > 0 ? cmprGreater : cmprEqual; }

// A signed integer as a wider signed integer, or (up to 32 bits) as a
// double, into slot: the bytes the conversion gives, exact in both cases,
// without taking memory for them (a condition compares a row's integer
// with a constant of another width on every row). False for other cases.
bool WidenExactly(TVLRBaseFieldType from, const uint8_t* data, int32_t size, TVLRBaseFieldType to,
                  uint8_t (&slot)[8], int32_t& slot_size) {
  const int32_t from_width = SignedIntegerWidth(from);
  if (from_width == 0 || size < from_width) return false;
  int64_t value = 0;
  switch (from_width) {
    case 1: value = static_cast<int8_t>(data[0]); break;
    case 2: value = GetLE<int16_t>(data); break;
    case 4: value = GetLE<int32_t>(data); break;
    default: value = GetLE<int64_t>(data); break;
  }
  const int32_t to_width = SignedIntegerWidth(to);
  if (to_width >= from_width) {
    PutLE<int64_t>(slot, value);
    slot_size = to_width;
    return true;
  }
  if (to == bftDouble && from_width <= 4) {
    const auto converted = static_cast<double>(value);
    std::memcpy(slot, &converted, sizeof(converted));
    slot_size = sizeof(converted);
    return true;
  }
  return false;
}

}  // namespace

TVLRCompareResult TVLRVariant::CompareSameKind(TVLRBaseFieldType type, const uint8_t* left, int32_t left_size,
                                               const uint8_t* right, int32_t right_size, bool case_insensitive,
                                               int32_t partial_length) const {
  return ResultOfSign(CompareFieldData(type, left, left_size, right, right_size, case_insensitive, partial_length));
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
  uint8_t left_slot[8];
  uint8_t right_slot[8];
  if (FDataType != value.FDataType) {
    type = GetCommonBaseFieldType(FDataType, value.FDataType);
    if (type == bftUnknown) {
      RaiseVLR(30044, SCannotCompareIncompatible,
               {BaseFieldTypeToSQLName(FDataType), BaseFieldTypeToSQLName(value.FDataType)});
    }
    // Only a side of another type and another string kind is converted.
    if (FDataType != type && !IsSameStringKind(FDataType, type)) {
      if (WidenExactly(FDataType, FPData, FDataSize, type, left_slot, left_size)) {
        left = left_slot;
      } else {
        void* buffer = ConvertDataSized(FPData, FDataSize, FDataType, type, left_size);
        left_converted.Adopt(buffer, left_size);
        left = left_converted.Data();
      }
    }
    if (value.FDataType != type && !IsSameStringKind(value.FDataType, type)) {
      if (WidenExactly(value.FDataType, value.FPData, value.FDataSize, type, right_slot, right_size)) {
        right = right_slot;
      } else {
        void* buffer = ConvertDataSized(value.FPData, value.FDataSize, value.FDataType, type, right_size);
        right_converted.Adopt(buffer, right_size);
        right = right_converted.Data();
      }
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

  // A text memo of the other width than str compares as wide text: its
  // UTF-16 bytes read as ANSI text would end at the first character's zero
  // byte, and 'xx' would equal 'x'.
  if ((FDataType == bftClob || FDataType == bftWideClob) && (FDataType == bftWideClob) != str.IsWideStringDataType()) {
    const WideString memo_text = GetAsWideString();
    const WideString text = str.GetAsWideString();
    const auto* memo_bytes = reinterpret_cast<const uint8_t*>(memo_text.c_str());
    const auto* text_bytes = reinterpret_cast<const uint8_t*>(text.c_str());
    const auto memo_size = static_cast<int32_t>((memo_text.size() + 1) * 2);
    const auto text_size = static_cast<int32_t>((text.size() + 1) * 2);
    const int32_t partial_text = partial_key ? static_cast<int32_t>(text.size()) : -1;
    if (reverse_result) {
      return CompareSameKind(bftWideVarchar, text_bytes, text_size, memo_bytes, memo_size, case_insensitive,
                             partial_text);
    }
    return CompareSameKind(bftWideVarchar, memo_bytes, memo_size, text_bytes, text_size, case_insensitive,
                           partial_text);
  }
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
