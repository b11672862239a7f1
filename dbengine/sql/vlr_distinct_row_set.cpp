#include "dbengine/sql/vlr_distinct_row_set.h"

#include <string>

#include "dbengine/foundation/vlr_crc.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_field_types.h"
#include "dbengine/foundation/vlr_variant_conversions.h"
#include "platform/rtl/locale.h"

namespace vlr {

namespace distinct_row_set {

constexpr uint32_t kHashSeed = 2166136261u;

uint32_t CombineHashes(uint32_t row_hash, uint32_t value_hash) {
  return (row_hash ^ value_hash) * 16777619u + 0x9E3779B9u;
}

}  // namespace distinct_row_set

uint32_t TVLRDistinctRowSet::ValueHash(const TVLRVariant& value) const {
  using distinct_row_set::kHashSeed;
  if (value.IsNull()) return 0x73B58EAFu;
  if (value.IsNumericDataType()) {
    // One numeric form for every numeric type: 1 and 1.0 meet in one bucket.
    double number = value.GetAsDouble();
    if (number == 0) number = 0;  // -0 and 0
    return CRC32(kHashSeed, &number, sizeof number);
  }
  if (value.IsStringDataType()) {
    const std::string key = LocaleSortKeyWide(value.GetAsWideString(), !FCaseInsensitive);
    return CRC32(kHashSeed ^ 1u, key.data(), static_cast<int32_t>(key.size()));
  }
  return value.GetBinaryHash();
}

bool TVLRDistinctRowSet::ValuesEqual(const TVLRVariant& a, const TVLRVariant& b) const {
  if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
  if (a.DataType() != b.DataType() && GetCommonBaseFieldType(a.DataType(), b.DataType()) == bftUnknown) return false;
  return a.Compare(b, false, FCaseInsensitive, false) == cmprEqual;
}

bool TVLRDistinctRowSet::RowEquals(const TRow& row, std::span<const TVLRVariant* const> values) const {
  if (row.size() != values.size()) return false;
  for (size_t i = 0; i < row.size(); ++i) {
    if (!ValuesEqual(*row[i], *values[i])) return false;
  }
  return true;
}

uint32_t TVLRDistinctRowSet::RowHash(std::span<const TVLRVariant* const> values) const {
  uint32_t hash = distinct_row_set::kHashSeed;
  for (const TVLRVariant* value : values) hash = distinct_row_set::CombineHashes(hash, ValueHash(*value));
  return hash;
}

bool TVLRDistinctRowSet::Contains(std::span<const TVLRVariant* const> values) const {
  const auto [first, last] = FBuckets.equal_range(RowHash(values));
  for (auto it = first; it != last; ++it) {
    if (RowEquals(FRows[it->second], values)) return true;
  }
  return false;
}

bool TVLRDistinctRowSet::Add(std::span<const TVLRVariant* const> values) {
  const uint32_t hash = RowHash(values);
  const auto [first, last] = FBuckets.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    if (RowEquals(FRows[it->second], values)) return false;
  }
  TRow row;
  row.reserve(values.size());
  for (const TVLRVariant* value : values) {
    auto copy = std::make_unique<TVLRVariant>();
    copy->Assign(value, true);
    row.push_back(std::move(copy));
  }
  FRows.push_back(std::move(row));
  FBuckets.emplace(hash, FRows.size() - 1);
  return true;
}

void TVLRDistinctRowSet::Clear() {
  FRows.clear();
  FBuckets.clear();
}

}  // namespace vlr
