// A growable array of 32-bit integers (offsets, ids, small sets of numbers).
#pragma once

#include <cstdint>

#include "vlr_growable_array.h"

namespace vlr {

// Not thread-safe: one owner serializes access.
class TVLRIntegerArray : public TVLRGrowableArray<int32_t> {
 public:
  TVLRIntegerArray(int32_t size, int32_t default_alloc_by, int32_t maximum_alloc_by)
      : TVLRGrowableArray(size, default_alloc_by, maximum_alloc_by) {}

  // The first index holding value, or -1 (a linear scan).
  int32_t IndexOf(int32_t value) const;
  bool IsValueExists(int32_t value) const { return IndexOf(value) >= 0; }
  // Appends value only when it is absent; true when it appended.
  bool Add(int32_t value);
};

}  // namespace vlr
