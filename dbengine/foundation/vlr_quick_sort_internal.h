// The quicksort the engine's text lists share: the middle item of a range is
// the pivot and is followed when it is exchanged; the left part is sorted by
// recursion, the right part by the loop.
#pragma once

#include <cstdint>

namespace vlr {

// Sorts positions l..r. compare(a, b) orders two positions (<0, 0, >0);
// exchange(a, b) swaps their items. When a pass makes no progress (which
// only an order that is not strict can cause), stall(i, j, l, r) is called
// with the upward and downward indexes and the range; it must raise.
template <class Compare, class Exchange, class Stall>
void QuickSortFollowingPivot(int32_t l, int32_t r, const Compare& compare, const Exchange& exchange,
                             const Stall& stall) {
  int32_t i;
  do {
    i = l;
    int32_t j = r;
    int32_t p = (l + r) >> 1;
    do {
      // The bounds only matter for a comparison that is not a strict order.
      while (i < r && compare(i, p) < 0) ++i;
      while (j > l && compare(j, p) > 0) --j;
      if (i <= j) {
        exchange(i, j);
        if (p == i) {
          p = j;
        } else if (p == j) {
          p = i;
        }
        ++i;
        --j;
      }
    } while (i <= j);
    if (j >= r) stall(i, j, l, r);
    if (l < j) QuickSortFollowingPivot(l, j, compare, exchange, stall);
    l = i;
  } while (i < r);
}

}  // namespace vlr
