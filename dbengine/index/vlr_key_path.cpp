#include "dbengine/index/vlr_key_path.h"

#include <algorithm>
#include <cmath>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/index/vlr_btree_messages.h"

namespace vlr {

namespace {

thread_local int64_t t_items_copied = 0;

}  // namespace

void TVLRKeyPath::CopyFrom(const TVLRKeyPath& other) {
  const int32_t used = std::clamp(std::max(other.FCount, other.FItemNo), 0, kMaxItems);
  std::copy_n(other.FItems.begin(), used, FItems.begin());
  t_items_copied += used;
  FCount = other.FCount;
  FItemNo = other.FItemNo;
  PositionType = other.PositionType;
  IndexState = other.IndexState;
}

int64_t TVLRKeyPath::ItemsCopiedOfThread() { return t_items_copied; }

void TVLRKeyPath::AddItem(int32_t page_no, int32_t entry_no, int32_t entry_count) {
  if (FItemNo < 0 || FItemNo >= kMaxItems) {
    RaiseVLR(11660, SInvalidKeyPathItemNo, {FItemNo, page_no, entry_no, entry_count});
  }
  FItems[static_cast<size_t>(FItemNo)] = {page_no, entry_no, entry_count};
  ++FItemNo;
  ++FCount;
}

bool TVLRKeyPath::PageExists(int32_t page_no) const {
  for (int32_t i = 0; i < FCount; ++i) {
    if (Item(i).PageNo == page_no) return true;
  }
  return false;
}

int32_t TVLRKeyPath::Compare(const TVLRKeyPath& other) const {
  if (FCount != other.FCount) RaiseVLR(20051, SInvalidIndexKeyPath);
  for (int32_t i = 0; i < FCount; ++i) {
    const TVLRKeyPathItem& a = Item(i);
    const TVLRKeyPathItem& b = other.Item(i);
    if (a.PageNo != b.PageNo) RaiseVLR(20052, SInvalidIndexKeyPath);
    if (a.EntryNo != b.EntryNo) return a.EntryNo < b.EntryNo ? -1 : 1;
  }
  return 0;
}

double TVLRKeyPath::GetApproxRecNoInPercents() const {
  // numerator / denominator with denominator = EntryCount(0) x ... x
  // EntryCount(j), extended level by level from the root. A deep tree of
  // large pages would overflow 64 bits; the levels below that point add less
  // than one part in 2^63 and are left out.
  uint64_t numerator = 0;
  uint64_t denominator = 1;
  for (int32_t j = 0; j < FCount; ++j) {
    const TVLRKeyPathItem& item = Item(j);
    if (item.EntryCount <= 0 || item.EntryNo < 0 || item.EntryNo >= item.EntryCount) break;
    uint64_t next_numerator, next_denominator;
    if (__builtin_mul_overflow(numerator, static_cast<uint64_t>(item.EntryCount), &next_numerator) ||
        __builtin_mul_overflow(denominator, static_cast<uint64_t>(item.EntryCount), &next_denominator) ||
        next_denominator > (uint64_t{1} << 62)) {
      break;
    }
    numerator = next_numerator + static_cast<uint64_t>(item.EntryNo);
    denominator = next_denominator;
  }
  // Rounding must not reach 1: the last entry of a huge tree is still inside.
  const double result = static_cast<double>(numerator) / static_cast<double>(denominator);
  return std::min(result, std::nextafter(1.0, 0.0));
}

}  // namespace vlr
