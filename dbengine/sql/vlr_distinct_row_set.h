// TVLRDistinctRowSet: the rows a DISTINCT result has taken, to tell a new
// row from a duplicate. A row's hash only picks its bucket; two rows are
// equal when each value equals the other's in their common type under the
// query's case rule (NULL equals NULL; values without a common type
// differ), so rows whose hashes collide stay apart. The hash agrees with
// that equality: a number hashes by its value as a double whatever its
// numeric type, a text by its collation key under the case rule, anything
// else by its bytes. The set keeps copies of the rows, never links into a
// cursor's buffer, and grows geometrically: rows in one run of values,
// found through an open-addressed table of row numbers kept at most half
// full. While every row is one integer of one type (the common DISTINCT of
// a key column) the rows' integers are also kept in an array of their own,
// and a probe compares those instead of reading the kept values.
//
// Not thread-safe: it belongs to one materialization.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "dbengine/foundation/vlr_variant.h"

namespace vlr {

// The hash of one value that agrees with the set's equality under the case
// rule given (a join's hash search keys its rows by it too).
uint32_t ValueHashOf(const TVLRVariant& value, bool case_insensitive);

class TVLRDistinctRowSet {
 public:
  explicit TVLRDistinctRowSet(bool case_insensitive) : FCaseInsensitive(case_insensitive) {}
  TVLRDistinctRowSet(const TVLRDistinctRowSet&) = delete;
  TVLRDistinctRowSet& operator=(const TVLRDistinctRowSet&) = delete;

  // Takes a copy of the row unless an equal row is there; whether it was
  // new. Every row has the same number of values.
  bool Add(std::span<const TVLRVariant* const> values);
  // Whether an equal row is there.
  bool Contains(std::span<const TVLRVariant* const> values) const;
  int64_t Count() const { return static_cast<int64_t>(FHashes.size()); }
  void Clear();

  // The hash of one value and the equality of two, as the set uses them.
  uint32_t ValueHash(const TVLRVariant& value) const;
  bool ValuesEqual(const TVLRVariant& a, const TVLRVariant& b) const;

 private:
  // A slot holds its row's hash (high half) and number (low half): a probe
  // passes rows of other hashes without reading them.
  static constexpr uint64_t kNoEntry = ~uint64_t{0};
  static uint64_t Entry(uint32_t hash, uint32_t row) { return (uint64_t{hash} << 32) | row; }

  uint32_t RowHash(std::span<const TVLRVariant* const> values) const;
  bool RowEquals(uint32_t row, std::span<const TVLRVariant* const> values) const;
  // Whether values are one integer of FIntegerType; its number in key.
  bool IntegerKeyOf(std::span<const TVLRVariant* const> values, int64_t& key) const;
  // The slot holding an equal row, else the empty slot where it would go;
  // key: the row's integer when IntegerKeyOf holds, else null.
  size_t FindSlot(uint32_t hash, std::span<const TVLRVariant* const> values, const int64_t* key) const;
  void Grow();

  bool FCaseInsensitive;
  // Values of every row kept, row after row, FWidth each.
  std::deque<TVLRVariant> FValues;
  size_t FWidth = 0;
  std::vector<uint32_t> FHashes;
  // The type every row's one integer has, else bftUnknown; the integers of
  // the rows, by row, while it is set.
  TVLRBaseFieldType FIntegerType = bftUnknown;
  std::vector<int64_t> FIntegers;
  // Entries by hash (kNoEntry: empty), a power of two long.
  std::vector<uint64_t> FSlots;
};

}  // namespace vlr
