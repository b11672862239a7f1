/*
 * Grows the arrays of block headers and start positions in step, and finds the block for a
 * position by binary search over the starts.
 */
#include "vlr_compressed_stream_block_headers_array.h"

#include <algorithm>

namespace vlr {

void TVLRCompressedStreamBlockHeadersArray::SetSize(int64_t new_size) {
  const TVLRGrowth<int64_t> next = FGrowth.Resized(new_size);
  FitStorages(FItems, FPositions, next);
  // Stored last, so an exception while the arrays are resized leaves the old count.
  FGrowth = next;
}

void TVLRCompressedStreamBlockHeadersArray::AppendItem(const TVLRCompressedStreamBlockHeader& value, int64_t pos) {
  SetSize(ItemCount() + 1);
  const auto last = static_cast<size_t>(ItemCount() - 1);
  FItems[last] = value;
  FPositions[last] = pos;
}

int32_t TVLRCompressedStreamBlockHeadersArray::FindPosition(int64_t pos) const {
  const auto begin = FPositions.begin();
  // Ends at ItemCount, because the spare entries after it are not in order.
  const auto end = begin + ItemCount();
  // The first start beyond pos; the block before it holds pos.
  const auto after = std::upper_bound(begin, end, pos);
  if (after == begin) return 0;
  // With starts 0, 120 and 300, pos 150 gives after = 2 and the answer 1.
  return static_cast<int32_t>(after - begin - 1);
}

}  // namespace vlr
