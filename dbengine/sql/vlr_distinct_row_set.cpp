/*
 * Keeps a set of distinct rows of values and tells whether a row is already in it. Rows are
 * numbered in the order they were added; their values lie end to end in FValues and their hashes
 * in FHashes. FSlots is an open-addressing table whose entries hold a row's hash in the high 32
 * bits and its number in the low 32. Add and Contains hash the row, then FindSlot walks the slots
 * to the row or to a free place. While the rows are single integers of one type, FIntegers holds
 * them as plain numbers for a quicker comparison.
 */
#include "dbengine/sql/vlr_distinct_row_set.h"

#include <cstring>
#include <string>
#include <utility>

#include "dbengine/foundation/vlr_crc.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_field_types.h"
#include "dbengine/foundation/vlr_variant_conversions.h"
#include "platform/rtl/locale.h"

namespace vlr {

namespace distinct_row_set {

constexpr uint32_t kHashSeed = 2166136261u;
// Must be a power of two, since a slot is picked with size - 1 as a mask; doubling keeps it one.
constexpr size_t kFirstSlots = 64;

uint32_t CombineHashes(uint32_t row_hash, uint32_t value_hash) {
  // Multiplying at each step makes the order count, so (1, 2) and (2, 1) normally get different
  // hashes.
  return (row_hash ^ value_hash) * 16777619u + 0x9E3779B9u;
}

// The 64-bit finalizer of MurmurHash3: every bit of the number reaches the
// low bits the slot is taken from.
uint32_t MixBits(uint64_t bits) {
  bits ^= bits >> 33;
  bits *= 0xFF51AFD7ED558CCDull;
  bits ^= bits >> 33;
  bits *= 0xC4CEB9FE1A85EC53ull;
  bits ^= bits >> 33;
  return static_cast<uint32_t>(bits);
}

template <class T>
double Stored(const TVLRVariant& value) {
  T v{};
  // Copied bytewise because the data need not be aligned for T. A value with too few bytes counts
  // as 0.
  if (value.DataSize() >= static_cast<int32_t>(sizeof v)) std::memcpy(&v, value.PData(), sizeof v);
  return static_cast<double>(v);
}

// The value as a double: the types a double holds exactly read straight,
// the others converted.
double NumberOf(const TVLRVariant& value) {
  switch (value.DataType()) {
    case bftSignedInt8: return Stored<int8_t>(value);
    case bftSignedInt16: return Stored<int16_t>(value);
    case bftSignedInt32: return Stored<int32_t>(value);
    case bftUnsignedInt8: return Stored<uint8_t>(value);
    case bftUnsignedInt16: return Stored<uint16_t>(value);
    case bftUnsignedInt32: return Stored<uint32_t>(value);
    case bftSingle: return Stored<float>(value);
    case bftDouble: return Stored<double>(value);
    // A 64-bit integer may be rounded here: 9007199254740993 has no double of its own. That can
    // only make two hashes meet; values of one integer type are still told apart by their bytes.
    default: return value.GetAsDouble();
  }
}

// The bytes of an integer type's values; 0 for other types.
int32_t IntegerWidth(TVLRBaseFieldType type) {
  switch (type) {
    case bftSignedInt8: case bftUnsignedInt8: return 1;
    case bftSignedInt16: case bftUnsignedInt16: return 2;
    case bftSignedInt32: case bftUnsignedInt32: return 4;
    case bftSignedInt64: return 8;
    default: return 0;
  }
}

// The value of an integer type as a number; the type's width of bytes.
int64_t IntegerOf(const TVLRVariant& value) {
  switch (value.DataType()) {
    // Going through double loses nothing for integers of up to 32 bits.
    case bftSignedInt8: return static_cast<int64_t>(Stored<int8_t>(value));
    case bftSignedInt16: return static_cast<int64_t>(Stored<int16_t>(value));
    case bftSignedInt32: return static_cast<int64_t>(Stored<int32_t>(value));
    case bftUnsignedInt8: return static_cast<int64_t>(Stored<uint8_t>(value));
    case bftUnsignedInt16: return static_cast<int64_t>(Stored<uint16_t>(value));
    case bftUnsignedInt32: return static_cast<int64_t>(Stored<uint32_t>(value));
    default: {
      int64_t v = 0;
      // Reads eight bytes without a size test; IntegerKeyOf checks the size before it calls.
      std::memcpy(&v, value.PData(), sizeof v);
      return v;
    }
  }
}

}  // namespace distinct_row_set

uint32_t TVLRDistinctRowSet::ValueHash(const TVLRVariant& value) const { return ValueHashOf(value, FCaseInsensitive); }

// Values that ValuesEqual holds equal must hash alike, or a duplicate would be sought in the wrong
// place and added again. That is why numbers and strings are brought to a common form first.
uint32_t ValueHashOf(const TVLRVariant& value, bool case_insensitive) {
  using distinct_row_set::kHashSeed;
  if (value.IsNull()) return 0x73B58EAFu;
  if (value.IsNumericDataType()) {
    // One numeric form for every numeric type: 1 and 1.0 meet in one slot.
    double number = distinct_row_set::NumberOf(value);
    // The two compare equal but differ in the sign bit, which would otherwise give them different
    // hashes.
    if (number == 0) number = 0;  // -0 and 0
    uint64_t bits = 0;
    std::memcpy(&bits, &number, sizeof bits);
    return distinct_row_set::MixBits(bits);
  }
  if (value.IsStringDataType()) {
    // The sort key stands in for the characters so that strings differing only in case can meet
    // when case is ignored.
    const std::string key = LocaleSortKeyWide(value.GetAsWideString(), !case_insensitive);
    return CRC32(kHashSeed ^ 1u, key.data(), static_cast<int32_t>(key.size()));
  }
  return value.GetBinaryHash();
}

bool TVLRDistinctRowSet::ValuesEqual(const TVLRVariant& a, const TVLRVariant& b) const {
  // Two nulls count as equal, so a set keeps one null row, unlike the SQL "=" operator.
  if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
  // Integers of one type, the common key, are equal when their bytes are.
  if (a.DataType() == b.DataType()) {
    const int32_t width = distinct_row_set::IntegerWidth(a.DataType());
    if (width > 0 && a.DataSize() >= width && b.DataSize() >= width) {
      return std::memcmp(a.PData(), b.PData(), static_cast<size_t>(width)) == 0;
    }
  }
  // Types without a common type are unequal, and Compare is not asked about them.
  if (a.DataType() != b.DataType() && GetCommonBaseFieldType(a.DataType(), b.DataType()) == bftUnknown) return false;
  return a.Compare(b, false, FCaseInsensitive, false) == cmprEqual;
}

bool TVLRDistinctRowSet::RowEquals(uint32_t row, std::span<const TVLRVariant* const> values) const {
  if (values.size() != FWidth) return false;
  // With a width of 3, row 2 takes up values 6 to 8.
  const size_t first = static_cast<size_t>(row) * FWidth;
  for (size_t i = 0; i < FWidth; ++i) {
    if (!ValuesEqual(FValues[first + i], *values[i])) return false;
  }
  return true;
}

uint32_t TVLRDistinctRowSet::RowHash(std::span<const TVLRVariant* const> values) const {
  uint32_t hash = distinct_row_set::kHashSeed;
  for (const TVLRVariant* value : values) hash = distinct_row_set::CombineHashes(hash, ValueHash(*value));
  return hash;
}

bool TVLRDistinctRowSet::IntegerKeyOf(std::span<const TVLRVariant* const> values, int64_t& key) const {
  // False sends the caller to the full comparison, which works because FValues is filled for
  // integer rows too. key is set only when the result is true.
  if (FIntegerType == bftUnknown || values.size() != 1) return false;
  const TVLRVariant& value = *values[0];
  if (value.IsNull() || value.DataType() != FIntegerType ||
      value.DataSize() < distinct_row_set::IntegerWidth(FIntegerType)) {
    return false;
  }
  key = distinct_row_set::IntegerOf(value);
  return true;
}

size_t TVLRDistinctRowSet::FindSlot(uint32_t hash, std::span<const TVLRVariant* const> values,
                                    const int64_t* key) const {
  // FSlots must not be empty, and must have a free slot or the search for a missing row would
  // never end. Add keeps at least half of them free.
  const size_t mask = FSlots.size() - 1;
  // The row hash's low bits alone may cluster: the slot takes all of them.
  for (size_t slot = distinct_row_set::MixBits(hash) & mask;; slot = (slot + 1) & mask) {
    const uint64_t entry = FSlots[slot];
    if (entry == kNoEntry) return slot;
    // Comparing the stored hash first spares most values a full comparison.
    if (static_cast<uint32_t>(entry >> 32) != hash) continue;
    const auto row = static_cast<uint32_t>(entry);
    if (key != nullptr ? FIntegers[row] == *key : RowEquals(row, values)) return slot;
  }
}

void TVLRDistinctRowSet::Grow() {
  std::vector<uint64_t> slots(FSlots.empty() ? distinct_row_set::kFirstSlots : FSlots.size() * 2, kNoEntry);
  const size_t mask = slots.size() - 1;
  // The kept hashes are enough to place the rows again. No values are compared, as the rows are
  // known to be distinct.
  for (uint32_t row = 0; row < FHashes.size(); ++row) {
    size_t slot = distinct_row_set::MixBits(FHashes[row]) & mask;
    while (slots[slot] != kNoEntry) slot = (slot + 1) & mask;
    slots[slot] = Entry(FHashes[row], row);
  }
  FSlots = std::move(slots);
}

bool TVLRDistinctRowSet::Contains(std::span<const TVLRVariant* const> values) const {
  // An empty table has no slot to probe, and its mask would wrap round.
  if (FSlots.empty()) return false;
  int64_t key = 0;
  const bool integer = IntegerKeyOf(values, key);
  return FSlots[FindSlot(RowHash(values), values, integer ? &key : nullptr)] != kNoEntry;
}

bool TVLRDistinctRowSet::Add(std::span<const TVLRVariant* const> values) {
  // Growing comes first, as it moves the slots. With 64 slots the 32nd row still fits (32 * 2 =
  // 64), while adding a 33rd doubles them to 128.
  if ((FHashes.size() + 1) * 2 > FSlots.size()) Grow();
  // The first row fixes the width by which rows are found in FValues, so later rows need as many
  // values. It also decides on the integer shortcut: if it holds a null, the shortcut stays off
  // until Clear.
  if (FHashes.empty()) {
    FWidth = values.size();
    const bool integer = values.size() == 1 && !values[0]->IsNull() &&
                         distinct_row_set::IntegerWidth(values[0]->DataType()) > 0;
    FIntegerType = integer ? values[0]->DataType() : bftUnknown;
  }
  int64_t key = 0;
  const bool integer = IntegerKeyOf(values, key);
  const uint32_t hash = RowHash(values);
  const size_t slot = FindSlot(hash, values, integer ? &key : nullptr);
  if (FSlots[slot] != kNoEntry) return false;
  if (integer) {
    // One number per row, so that FIntegers can be indexed by row number.
    FIntegers.push_back(key);
  } else if (FIntegerType != bftUnknown) {
    // A row of another kind: the kept values decide from now on.
    FIntegerType = bftUnknown;
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    std::vector<int64_t>().swap(FIntegers);
  }
  for (const TVLRVariant* value : values) FValues.emplace_back().Assign(value, true);
  // The count before the push is the new row's number, so this has to precede it.
  FSlots[slot] = Entry(hash, static_cast<uint32_t>(FHashes.size()));
  FHashes.push_back(hash);
  return true;
}

void TVLRDistinctRowSet::Clear() {
  FValues.clear();
  FHashes.clear();
  // Left with no slots at all, so Contains answers at once and the next Add starts again from
  // kFirstSlots.
  FSlots.clear();
  FWidth = 0;
  FIntegerType = bftUnknown;
  FIntegers.clear();
}

}  // namespace vlr
