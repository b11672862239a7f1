/*
 * Orders two stored values of one base field type straight from their bytes. CompareFieldData
 * chooses by type: text is cut at its terminator and at the optional prefix length and handed to
 * the locale's comparison, while other values are copied into a native variable and go through
 * Order or OrderFloat. Because the bytes are copied, the buffers need no alignment and may be
 * shorter than the type.
 */
#include "dbengine/foundation/vlr_field_compare.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/foundation/vlr_variant_internal.h"
#include "platform/rtl/locale.h"

namespace vlr {

using namespace variant_internal;

namespace {

// Compares instead of subtracting: a difference would overflow for the smallest int32_t against 1
// and lose its sign for unsigned types.
template <class T>
int32_t Order(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// A binary search needs a total order: NaN goes after every number.
template <class T>
int32_t OrderFloat(T a, T b) {
  // With plain comparisons NaN is neither less nor greater, so Order would call it equal to both 1
  // and 2 although these differ, and a sorted index could not be searched.
  const bool a_nan = std::isnan(a);
  const bool b_nan = std::isnan(b);
  if (a_nan || b_nan) return a_nan == b_nan ? 0 : (a_nan ? 1 : -1);
  return Order(a, b);
}

int32_t CompareSign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

// A fixed-size value from a buffer, zero-padded when the data is short.
template <class T>
T Read(const uint8_t* data, int32_t size, int32_t offset = 0) {
  T v{};
  // When the offset lies at or past the end, n is not positive and the value stays zero. The two
  // bytes 05 01 read as an int32_t give 261 on a little-endian machine.
  const int32_t n = std::min<int32_t>(static_cast<int32_t>(sizeof(T)), size - offset);
  if (n > 0) std::memcpy(&v, data + offset, static_cast<size_t>(n));
  return v;
}

WideString Prefix(WideString text, int32_t partial_length) {
  // A negative length means the whole text. A length of 0 leaves nothing, so any two texts then
  // compare equal.
  if (partial_length >= 0 && static_cast<size_t>(partial_length) < text.size()) text.resize(partial_length);
  return text;
}

AnsiStringView Prefix(AnsiStringView text, int32_t partial_length) {
  // Only the view is narrowed; it still points into the caller's buffer and is valid no longer
  // than that.
  if (partial_length >= 0 && static_cast<size_t>(partial_length) < text.size()) text = text.substr(0, partial_length);
  return text;
}

// A stored text up to its first zero byte, read in place: index searches
// compare keys by the million, and a copy of each cost a heap round.
AnsiStringView AnsiViewOf(const uint8_t* data, int32_t size) {
  if (data == nullptr || size <= 0) return {};
  // The search is bounded by size because a text that fills its whole field has no terminator.
  const auto* end = static_cast<const uint8_t*>(std::memchr(data, 0, static_cast<size_t>(size)));
  return AnsiStringView(reinterpret_cast<const char*>(data), end != nullptr ? end - data : size);
}

long double ReadExtended(const uint8_t* data, int32_t size) {
  uint8_t bytes[16] = {};
  // The clamp keeps a negative size from turning into a huge count and a long one from overrunning
  // the array; bytes not supplied stay zero.
  std::memcpy(bytes, data, static_cast<size_t>(std::clamp(size, 0, kExtendedSize)));
  return LoadExtended(bytes);
}

}  // namespace

int32_t CompareFieldData(TVLRBaseFieldType type, const uint8_t* left, int32_t left_size, const uint8_t* right,
                         int32_t right_size, bool case_insensitive, int32_t partial_length) {
  switch (type) {
    case bftChar:
    case bftVarchar:
    case bftClob:
      // The comparison's last argument asks for case sensitivity, hence the negation.
      return CompareSign(LocaleCompareAnsi(Prefix(AnsiViewOf(left, left_size), partial_length),
                                      Prefix(AnsiViewOf(right, right_size), partial_length), !case_insensitive));
    case bftWideChar:
    case bftWideVarchar:
    case bftWideClob:
      return CompareSign(LocaleCompareWide(Prefix(WideTextOf(left, left_size), partial_length),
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
    case bftSingle: return OrderFloat(Read<float>(left, left_size), Read<float>(right, right_size));
    case bftDouble:
    case bftCurrency: return OrderFloat(Read<double>(left, left_size), Read<double>(right, right_size));
    case bftExtended: return OrderFloat(ReadExtended(left, left_size), ReadExtended(right, right_size));
    // Follows the layout of TVLRDateTime, Date at offset 0 and Time at offset 4. A value without a
    // time holds -1 there and so sorts just before midnight of the same date.
    case bftDateTime: {
      const int32_t by_date = Order(Read<int32_t>(left, left_size), Read<int32_t>(right, right_size));
      if (by_date != 0) return by_date;
      return Order(Read<int32_t>(left, left_size, 4), Read<int32_t>(right, right_size, 4));
    }
    // Both sides become bool first, so 1 and -1 are the same true value.
    case bftLogical: return Order(Read<int16_t>(left, left_size) != 0, Read<int16_t>(right, right_size) != 0);
    default: RaiseVLR(30047, SUnknownFieldDataType, {BaseFieldTypeToSQLName(type)});
  }
}

// Zero also means that the type is no signed integer: bftDate and bftTime give 0 although they are
// compared as 32-bit numbers.
int32_t SignedIntegerWidth(TVLRBaseFieldType type) {
  switch (type) {
    case bftSignedInt8: return 1;
    case bftSignedInt16: return 2;
    case bftSignedInt32: return 4;
    case bftSignedInt64: return 8;
    default: return 0;
  }
}

}  // namespace vlr
