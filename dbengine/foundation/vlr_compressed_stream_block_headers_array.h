// The in-memory index of a compressed BLOB chain: for each block its header
// and its start position, in two parallel arrays under the growth rule
// (steps 10, capped at 10,000).
#pragma once

#include <cstdint>
#include <vector>

#include "vlr_compressed_stream_block_header.h"
#include "vlr_growable_array.h"

namespace vlr {

// Not thread-safe: the owning stream serializes access.
class TVLRCompressedStreamBlockHeadersArray {
 public:
  TVLRCompressedStreamBlockHeadersArray() = default;

  int64_t ItemCount() const { return FGrowth.ItemCount; }
  int64_t AllocItemCount() const { return FGrowth.AllocItemCount; }
  int64_t AllocBy() const { return FGrowth.AllocBy; }
  int64_t DeAllocBy() const { return FGrowth.deAllocBy; }
  int64_t MaxAllocBy() const { return FGrowth.MaxAllocBy; }

  // ERangeError outside 0 .. ItemCount - 1.
  const TVLRCompressedStreamBlockHeader& Items(int64_t index) const { return FItems[CheckedIndex(index)]; }
  TVLRCompressedStreamBlockHeader& Items(int64_t index) { return FItems[CheckedIndex(index)]; }
  int64_t Positions(int64_t index) const { return FPositions[CheckedIndex(index)]; }
  int64_t& Positions(int64_t index) { return FPositions[CheckedIndex(index)]; }

  void SetSize(int64_t new_size);
  void AppendItem(const TVLRCompressedStreamBlockHeader& value, int64_t pos);
  // The index of the last block starting at or before pos: 0 when empty or
  // pos lies before the first block. REQUIRES: positions ascending.
  int32_t FindPosition(int64_t pos) const;

 private:
  size_t CheckedIndex(int64_t index) const {
    if (index < 0 || index >= ItemCount()) throw ERangeError(SRangeError);
    return static_cast<size_t>(index);
  }

  TVLRGrowth<int64_t> FGrowth{10, 10000};
  std::vector<TVLRCompressedStreamBlockHeader> FItems;  // size() == AllocItemCount
  std::vector<int64_t> FPositions;                      // size() == AllocItemCount
};

}  // namespace vlr
