/*
 * Adds set behaviour to the growable array by scanning for a value before appending it.
 */
#include "vlr_integer_array.h"

#include <algorithm>

namespace vlr {

int32_t TVLRIntegerArray::IndexOf(int32_t value) const {
  // FItems may hold idle slots past ItemCount.
  const auto end = FItems.begin() + ItemCount();
  const auto it = std::find(FItems.begin(), end, value);
  return it == end ? -1 : static_cast<int32_t>(it - FItems.begin());
}

bool TVLRIntegerArray::Add(int32_t value) {
  if (IsValueExists(value)) return false;
  Append(value);
  return true;
}

}  // namespace vlr
