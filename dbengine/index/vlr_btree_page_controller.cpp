/*
 * Works on the entries of one B-tree page through its view, FPage, and changes the neighbours and
 * the parent when a page splits or merges. Searches reduce to one binary search, whose position
 * the condition and reference lookups then adjust or scan from. An insert may leave the page one
 * entry too full, and Split repairs that by moving entries to new pages and handing the parent a
 * separator; merging runs the other way and ends by deleting the parent's entry. Both climb the
 * tree through the key path, so it must stand on this page when they start. Every change is
 * reported to the change set before the buffer is touched.
 */
#include "dbengine/index/vlr_btree_page_controller.h"

#include <cstring>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/index/vlr_btree_messages.h"
#include "dbengine/index/vlr_btree_page.h"

namespace vlr {

// ---- fill tests ----------------------------------------------------------------

const TVLRBTreeKeyRef& TVLRBTreePageController::GetKeyRef() const { return FPage.KeyRef(); }

// An exact fit counts as room. With 4000 bytes behind the entries' offset and entries of 20 bytes,
// 199 entries leave room for one more and 200 do not.
bool TVLRBTreePageController::HasRoomForEntry() const {
  return (FPage.EntryCount() + 1) * FPage.EntrySize() + FPage.EntriesOffset() <= FPage.PageSize();
}

bool TVLRBTreePageController::IsOverflowed() const {
  return FPage.EntryCount() * FPage.EntrySize() + FPage.EntriesOffset() > FPage.PageSize();
}

// The comparison is strict: with 4000 bytes for entries of 20 bytes, 99 entries (1980 bytes) are
// underfilled and 100 (2000 bytes) are not.
bool TVLRBTreePageController::IsUnderfilled() const {
  if (FPage.IsRoot()) return false;
  return FPage.EntryCount() * FPage.EntrySize() < (FPage.PageSize() - FPage.EntriesOffset()) / 2;
}

// Being strict, this refuses a merge that would fill the page to the last byte, so the merged page
// is not full at once: of 4000 bytes for entries of 20 bytes, 199 entries together pass and 200 do
// not.
bool TVLRBTreePageController::CanMergeWith(const TVLRBTreePage& other) const {
  return (FPage.EntryCount() + other.EntryCount()) * FPage.EntrySize() + FPage.EntriesOffset() < other.PageSize();
}

void TVLRBTreePageController::EnlargeForEntry() {
  // One entry more than fits is all a page ever holds: it splits at once.
  if (FPage.EntryCount() > FPage.Capacity()) RaiseVLR(20020, SInternalIndexError);
  // The report must come before the enlargement, which replaces the buffer: a savepoint has to
  // note the bytes the page had until now.
  FPage.WillChange();
  FPage.Page()->EnlargePageBuffer(FPage.PageSize() + FPage.EntrySize());
}

// ---- searching ------------------------------------------------------------------

int32_t TVLRBTreePageController::CompareKeyAt(const uint8_t* key, int32_t position) const {
  return GetKeyRef().CompareKeys(key, FPage.GetPKey(position));
}

// The reference's length depends on the page kind: the key layout's size on a leaf, a child page
// number's size on a node.
bool TVLRBTreePageController::IsReferenceAt(const uint8_t* reference, int32_t position) const {
  return TVLRBTreeKeyRef::CompareReferences(reference, FPage.GetPReference(position), FPage.ReferenceSize());
}

namespace {

// The binary search of FindKeyPosition over count entries of entry_size
// bytes from first on; compare(stored_key) answers as CompareKeys(key,
// stored_key). Every compare gives the same answer as CompareKeys, so the
// entries probed and the position found do not depend on which compare runs.
template <class TCompare>
int32_t SearchEntries(const TCompare& compare, const uint8_t* first, ptrdiff_t entry_size, int32_t low,
                      int32_t count, TVLRKeyDirection direction, TVLRKeySearchResult& result) {
  const auto compare_at = [&](int32_t position) { return compare(first + position * entry_size); };
  int32_t lo = low;
  int32_t hi = count - 1;
  while (lo <= hi) {
    // The sum cannot overflow for a page, whose entry count is stored in 16 bits.
    const int32_t mid = (lo + hi) / 2;
    const int32_t c = compare_at(mid);
    if (c < 0) {
      hi = mid - 1;
    } else if (c > 0) {
      lo = mid + 1;
    } else {
      result = TVLRKeySearchResult::Found;
      int32_t position = mid;
      // The probe may hit the middle of a run of equal keys, so the run's end is reached by single
      // steps, at a cost that grows with the run. For the keys 10 20 20 20 30 and the key 20 the
      // first probe is position 2: Leftmost walks to 1, Rightmost to 3, and Any stays at 2.
      // Neither walk leaves the range from low to count - 1.
      if (direction == TVLRKeyDirection::Leftmost) {
        while (position - 1 >= low && compare_at(position - 1) == 0) --position;
      } else if (direction == TVLRKeyDirection::Rightmost) {
        while (position + 1 < count && compare_at(position + 1) == 0) ++position;
      }
      return position;
    }
  }
  // lo has passed each entry that is smaller, so it is the insert position. Among 10 20 30 the key
  // 25 probes 1, then 2, and ends at 2; the key 40 ends at 3, the count, which is not a readable
  // entry.
  result = TVLRKeySearchResult::NotFound;
  return lo;
}

}  // namespace

// With count 0 this answers NotFound and low; EmptyPage comes only from FindKeyPosition.
int32_t FindKeyPositionIn(const TVLRBTreeKeyRef& key_ref, const uint8_t* key, const uint8_t* first,
                          ptrdiff_t entry_size, int32_t low, int32_t count, TVLRKeyDirection direction,
                          TVLRKeySearchResult& result) {
  // Each case instantiates the search with its own compare type, so the kind of key is decided
  // once per search and not at every probe.
  const auto search = [&](const auto& compare) {
    return SearchEntries(compare, first, entry_size, low, count, direction, result);
  };
  switch (key_ref.CompareKind()) {
    case TVLRKeyCompareKind::SignedInt8: return search(TVLRIntegerKeyCompare<int8_t>(key_ref, key));
    case TVLRKeyCompareKind::SignedInt16: return search(TVLRIntegerKeyCompare<int16_t>(key_ref, key));
    case TVLRKeyCompareKind::SignedInt32: return search(TVLRIntegerKeyCompare<int32_t>(key_ref, key));
    case TVLRKeyCompareKind::SignedInt64: return search(TVLRIntegerKeyCompare<int64_t>(key_ref, key));
    case TVLRKeyCompareKind::UnsignedInt8: return search(TVLRIntegerKeyCompare<uint8_t>(key_ref, key));
    case TVLRKeyCompareKind::UnsignedInt16: return search(TVLRIntegerKeyCompare<uint16_t>(key_ref, key));
    case TVLRKeyCompareKind::UnsignedInt32: return search(TVLRIntegerKeyCompare<uint32_t>(key_ref, key));
    case TVLRKeyCompareKind::General: break;
  }
  return search([&](const uint8_t* stored_key) { return key_ref.CompareKeys(key, stored_key); });
}

int32_t TVLRBTreePageController::FindKeyPosition(const uint8_t* key, int32_t low, TVLRKeyDirection direction,
                                                 TVLRKeySearchResult& result) const {
  const int32_t count = FPage.EntryCount();
  if (count == 0) {
    // Callers that test only for Found treat an empty page as a miss.
    result = TVLRKeySearchResult::EmptyPage;
    return 0;
  }
  // The buffer does not change during a search: its entries are addressed once.
  return FindKeyPositionIn(GetKeyRef(), key, FPage.GetPKey(0), FPage.EntrySize(), low, count, direction, result);
}

bool TVLRBTreePageController::FindEntryByReference(const uint8_t* key, const uint8_t* reference,
                                                   int32_t& position) const {
  const int32_t count = FPage.EntryCount();
  // The order among equal keys is undefined, so the search can only lead to the run's first entry;
  // from there each reference is compared until the key changes. Without a key there is nothing to
  // search by, and the whole page is scanned.
  if (key != nullptr) {
    TVLRKeySearchResult result;
    const int32_t first = FindKeyPosition(key, 0, TVLRKeyDirection::Leftmost, result);
    if (result == TVLRKeySearchResult::Found) {
      for (int32_t i = first; i < count && CompareKeyAt(key, i) == 0; ++i) {
        if (IsReferenceAt(reference, i)) {
          position = i;
          return true;
        }
      }
    }
  } else {
    for (int32_t i = 0; i < count; ++i) {
      if (IsReferenceAt(reference, i)) {
        position = i;
        return true;
      }
    }
  }
  position = -1;
  return false;
}

bool TVLRBTreePageController::FindFirstByCondition(const uint8_t* key, TVLRSearchCondition op,
                                                   TVLRKeyPath& position) const {
  const int32_t count = FPage.EntryCount();
  if (count == 0) return false;
  TVLRKeySearchResult result = TVLRKeySearchResult::NotFound;
  // A missing key turns any condition into scNone, which accepts every entry.
  const bool found_key = op != scNone && key != nullptr;
  int32_t p = -1;
  switch (found_key ? op : scNone) {
    case scNone: p = 0; break;
    case scEqual:
      p = FindKeyPosition(key, 0, TVLRKeyDirection::Leftmost, result);
      if (result != TVLRKeySearchResult::Found) p = -1;
      break;
    // If any entry is lower than key, entry 0 is, so the search only decides whether one exists.
    // Among 10 20 20 30, key 20 is found at 1 and gives 0; key 10 is found at 0 and gives -1.
    case scLower: p = FindKeyPosition(key, 0, TVLRKeyDirection::Leftmost, result) - 1 >= 0 ? 0 : -1; break;
    case scGreater:
      // Rightmost skips the whole run of equal keys: among 10 20 20 30, key 20 is found at 2 and
      // gives 3. Not found, the position is already the first greater entry. Key 30 gives 4, the
      // count, which the range check below rejects.
      p = FindKeyPosition(key, 0, TVLRKeyDirection::Rightmost, result);
      if (result == TVLRKeySearchResult::Found) ++p;
      break;
    case scLowerEqual:
      p = FindKeyPosition(key, 0, TVLRKeyDirection::Leftmost, result);
      // Not found, the entry before the position is the nearest lower one; if there is none, p
      // becomes -1. Otherwise entry 0 qualifies, as for scLower.
      if (result != TVLRKeySearchResult::Found) --p;
      p = p >= 0 ? 0 : -1;
      break;
    case scGreaterEqual: p = FindKeyPosition(key, 0, TVLRKeyDirection::Leftmost, result); break;
  }
  if (p < 0 || p >= count) return false;
  // The path gains an item only on success; a failed search leaves it as it was.
  position.AddItem(FPage.PageNo(), p, count);
  return true;
}

bool TVLRBTreePageController::FindLastByCondition(const uint8_t* key, TVLRSearchCondition op,
                                                  TVLRKeyPath& position) const {
  const int32_t count = FPage.EntryCount();
  if (count == 0) return false;
  TVLRKeySearchResult result = TVLRKeySearchResult::NotFound;
  const bool found_key = op != scNone && key != nullptr;
  int32_t p = -1;
  switch (found_key ? op : scNone) {
    case scNone: p = count - 1; break;
    case scEqual:
      p = FindKeyPosition(key, 0, TVLRKeyDirection::Rightmost, result);
      if (result != TVLRKeySearchResult::Found) p = -1;
      break;
    // The entry before the first equal or greater one is the last lower entry; -1 means there is
    // none.
    case scLower: p = FindKeyPosition(key, 0, TVLRKeyDirection::Leftmost, result) - 1; break;
    case scGreater:
      p = FindKeyPosition(key, 0, TVLRKeyDirection::Rightmost, result);
      if (result == TVLRKeySearchResult::Found) ++p;
      // If anything greater than key exists, the page's last entry is greater too, so only the
      // existence matters.
      p = p < count ? count - 1 : -1;
      break;
    case scLowerEqual:
      // Among 10 20 20 30, key 20 is found at 2 and stays there; key 25 is not found at 3 and
      // steps back to 2; key 5 is not found at 0 and becomes -1.
      p = FindKeyPosition(key, 0, TVLRKeyDirection::Rightmost, result);
      if (result != TVLRKeySearchResult::Found) --p;
      break;
    case scGreaterEqual:
      // Any is enough here: whichever equal entry is hit lies before the end, and that alone makes
      // the last entry qualify.
      p = FindKeyPosition(key, 0, TVLRKeyDirection::Any, result) < count ? count - 1 : -1;
      break;
  }
  if (p < 0 || p >= count) return false;
  position.AddItem(FPage.PageNo(), p, count);
  return true;
}

// ---- changing one page ----------------------------------------------------------

void TVLRBTreePageController::InsertEntry(const uint8_t* key, const uint8_t* reference, int32_t position) {
  // The page may now hold one entry more than fits; splitting it is left to the caller.
  if (!HasRoomForEntry()) EnlargeForEntry();
  const int32_t count = FPage.EntryCount();
  const auto entry_size = static_cast<size_t>(FPage.EntrySize());
  // Only the count changes, and the entries from position on move one entry
  // up: a savepoint notes the count and the entry's worth of bytes the move
  // covers, not the whole page.
  const TVLRPageRange ranges[] = {
      {kBTreeEntryCountOffset, 0, 2},
      {FPage.EntriesOffset() + position * FPage.EntrySize(), (count - position) * FPage.EntrySize(), FPage.EntrySize()}};
  FPage.WillChangeRanges(ranges);
  // Taken only after a possible enlargement, since that gives the page a new buffer and would
  // leave an earlier pointer dangling.
  uint8_t* at = FPage.GetPKey(position);
  std::memmove(at + entry_size, at, static_cast<size_t>(count - position) * entry_size);
  // The slot still holds the bytes of the entry that moved up. Clearing it yields the zero key for
  // a null key and zeroes a suffix pointer, if the entries have one.
  std::memset(at, 0, entry_size);
  if (key != nullptr) std::memcpy(at, key, static_cast<size_t>(FPage.KeyPrefixSize()));
  std::memcpy(FPage.GetPReference(position), reference, static_cast<size_t>(FPage.ReferenceSize()));
  // SetEntryCount would report the whole page and undo the saving; the count's two bytes are
  // already among the ranges.
  FPage.StoreEntryCount(count + 1);
}

void TVLRBTreePageController::DeleteEntry(int32_t position) {
  const int32_t count = FPage.EntryCount();
  // A position outside the entries raises the same error as an empty page, before anything
  // changes.
  if (count == 0 || position < 0 || position >= count) RaiseVLR(20025, SIndexPageIsEmpty);
  FPage.WillChange();
  const auto entry_size = static_cast<size_t>(FPage.EntrySize());
  uint8_t* at = FPage.GetPKey(position);
  // Deleting position 1 of 5 moves three entries down; deleting the last moves none. The bytes
  // behind the new last entry stay, and only the count hides them.
  std::memmove(at, at + entry_size, static_cast<size_t>(count - position - 1) * entry_size);
  FPage.SetEntryCount(count - 1);
}

// ---- splitting --------------------------------------------------------------------

void TVLRBTreePageController::Split(int32_t session_id, TVLRKeyPath& key_path, bool appended) {
  // With 101 entries an ordinary split keeps 50 and moves 51, while an appended one keeps 100 and
  // moves 1.
  const int32_t kept = appended ? FPage.EntryCount() - 1 : FPage.EntryCount() / 2;
  // A page without a parent on the path is the root, whatever its flag says.
  if (FPage.IsRoot() || key_path.ItemNo() <= 0) {
    SplitRoot(session_id, kept);
  } else {
    SplitPage(session_id, key_path, kept);
  }
}

// The root keeps its page number, so an index's root page never changes.
void TVLRBTreePageController::SplitRoot(int32_t session_id, int32_t half) {
  const int32_t count = FPage.EntryCount();
  TVLRBTreePagePtr lower = TVLRBTreePage::Add(FPage.Store(), session_id);
  lower->CopyFrom(FPage, 0, half);
  // CopyFrom brought the root's header along, so the copied flag has to be cleared on both new
  // pages.
  lower->SetIsRoot(false);
  TVLRBTreePagePtr upper = TVLRBTreePage::Add(FPage.Store(), session_id);
  upper->CopyFrom(FPage, half, count - half);
  upper->SetIsRoot(false);
  lower->SetRightPageNo(upper->PageNo());
  upper->SetLeftPageNo(lower->PageNo());

  // Both halves are copied by now, so the root can be emptied. It must be a node before the
  // inserts below, which node pages alone accept, and the flag also decides the size of its
  // entries.
  FPage.SetIsLeaf(false);
  FPage.SetEntryCount(0);
  TVLRKeyPath unused;
  // The first child gets no separator: a node's entry 0 covers whatever lies below entry 1.
  FPage.InsertNodeEntry(session_id, nullptr, lower->PageNo(), unused);
  FPage.InsertNodeEntry(session_id, upper->GetPKey(0), upper->PageNo(), unused);
}

void TVLRBTreePageController::SplitPage(int32_t session_id, TVLRKeyPath& key_path, int32_t half) {
  const int32_t count = FPage.EntryCount();
  TVLRBTreePagePtr upper = TVLRBTreePage::Add(FPage.Store(), session_id);
  // The lower half stays here, so the left neighbour's link and the parent's entry for this page
  // remain valid.
  upper->CopyFrom(FPage, half, count - half);
  upper->SetRightPageNo(FPage.RightPageNo());
  upper->SetLeftPageNo(FPage.PageNo());
  // The old right neighbour is relinked while this page still names it; the next change of the
  // right link overwrites that number.
  if (FPage.RightPageNo() != kNoPage) {
    TVLRBTreePagePtr right = TVLRBTreePage::Fetch(FPage.Store(), session_id, FPage.RightPageNo());
    right->SetLeftPageNo(upper->PageNo());
  }
  FPage.SetRightPageNo(upper->PageNo());
  // The moved entries are not erased, only cut off by the count.
  FPage.SetEntryCount(half);

  key_path.DecLevel();
  TVLRBTreePagePtr parent = TVLRBTreePage::Fetch(FPage.Store(), session_id, key_path.GetCurrentPageNo());
  // The parent may itself become too full and split in turn, which is why it gets the path,
  // standing on its own level. Afterwards the path returns to this level.
  parent->InsertNodeEntry(session_id, upper->GetPKey(0), upper->PageNo(), key_path);
  key_path.IncLevel();
}

// ---- merging ------------------------------------------------------------------------

bool TVLRBTreePageController::TryMerge(int32_t session_id, TVLRKeyPath& key_path, const uint8_t* emptied_left) {
  if (FPage.IsRoot() || key_path.ItemNo() <= 0) return false;
  if (FPage.LeftPageNo() != kNoPage &&
      MergeWithSibling(session_id, key_path, FPage.LeftPageNo(), true, emptied_left)) {
    return true;
  }
  // An empty page with a left neighbour never gets here, because that merge always succeeds; hence
  // there is no emptied_left to pass on.
  if (FPage.RightPageNo() != kNoPage && MergeWithSibling(session_id, key_path, FPage.RightPageNo(), false, nullptr)) {
    return true;
  }
  return false;
}

bool TVLRBTreePageController::MergeWithSibling(int32_t session_id, TVLRKeyPath& key_path, int32_t sibling_page_no,
                                               bool sibling_is_left, const uint8_t* emptied_left) {
  TVLRBTreePagePtr sibling = TVLRBTreePage::Fetch(FPage.Store(), session_id, sibling_page_no);
  if (sibling->IsLeaf() != FPage.IsLeaf()) {
    RaiseVLR(20079, SIndexPageCorrupted, {sibling_page_no, u"a neighbour of another level"});
  }
  // An empty page must go whatever its neighbour holds: a page without
  // entries left in a tree would lead a search nowhere.
  if (FPage.EntryCount() > 0 && !CanMergeWith(*sibling)) return false;
  if (sibling_is_left) {
    MergeIntoLeft(session_id, key_path, *sibling, emptied_left);
  } else {
    MergeIntoRight(session_id, key_path, *sibling);
  }
  // The number is freed last, when the entries and links have been taken over; the view still
  // holds the page itself.
  FPage.Free(session_id);
  return true;
}

TVLRBTreePagePtr TVLRBTreePageController::LeaveLevel(int32_t session_id, TVLRKeyPath& key_path, bool into_left,
                                                     TVLRKeyBuffer& first_key) {
  IVLRBTreeStore& store = FPage.Store();
  // A node's entry 0 need not carry a real key, so the first key is asked for through GetFirstKey
  // and not read from the entry.
  if (FPage.EntryCount() > 0) FPage.GetFirstKey(session_id, first_key.data());
  // The neighbour on the other side links past this page.
  const int32_t other_no = into_left ? FPage.RightPageNo() : FPage.LeftPageNo();
  if (other_no != kNoPage) {
    TVLRBTreePagePtr other = TVLRBTreePage::Fetch(store, session_id, other_no);
    // In a row A B C where B merges into A, C's left link becomes A; where B merges into C, A's
    // right link becomes C. The link of the page that receives the entries is set by the caller.
    if (into_left) {
      other->SetLeftPageNo(FPage.LeftPageNo());
    } else {
      other->SetRightPageNo(FPage.RightPageNo());
    }
  }
  // Unlike SplitPage, the merges do not call IncLevel afterwards: this page is leaving the tree,
  // and the work goes on at the parent.
  key_path.DecLevel();
  return TVLRBTreePage::Fetch(store, session_id, key_path.GetCurrentPageNo());
}

void TVLRBTreePageController::MergeIntoLeft(int32_t session_id, TVLRKeyPath& key_path, TVLRBTreePage& left,
                                            const uint8_t* emptied_left) {
  const int32_t count = FPage.EntryCount();
  TVLRKeyBuffer first_key = GetKeyRef().AllocKeyBuffer();
  TVLRBTreePagePtr parent = LeaveLevel(session_id, key_path, true, first_key);
  // Read before the append, because it is the position the first moved entry will get: with 3
  // entries on the left, this page's entry 0 becomes entry 3.
  const int32_t left_count = left.EntryCount();
  left.AppendFrom(FPage, 0, count);
  // This page's entry 0 stops being a first entry: it needs a real separator.
  if (!FPage.IsLeaf() && count > 0) left.UpdateKey(left_count, first_key.data());
  left.SetRightPageNo(FPage.RightPageNo());
  // An empty page has no first key of its own, so it passes on the one it was given.
  parent->DeleteNodeEntry(session_id, key_path, true, count > 0 ? first_key.data() : emptied_left);
}

void TVLRBTreePageController::MergeIntoRight(int32_t session_id, TVLRKeyPath& key_path, TVLRBTreePage& right) {
  const int32_t count = FPage.EntryCount();
  TVLRKeyBuffer first_key = GetKeyRef().AllocKeyBuffer();
  TVLRBTreePagePtr parent = LeaveLevel(session_id, key_path, false, first_key);
  if (count > 0) {
    // The right page's entry 0 stops being a first entry.
    TVLRKeyBuffer right_first_key = GetKeyRef().AllocKeyBuffer();
    // This has to be read before the insert, after which the right page's entry 0 is this page's.
    // Leaf entries carry real keys and need no such repair.
    if (!right.IsLeaf()) right.GetFirstKey(session_id, right_first_key.data());
    right.InsertFrom(FPage, 0, count);
    // The right page's former entry 0 now stands behind the inserted ones, at position count.
    if (!right.IsLeaf()) right.UpdateKey(count, right_first_key.data());
  }
  right.SetLeftPageNo(FPage.LeftPageNo());
  // The entries that moved are lower than the right page's own, so the parent receives their first
  // key; an empty page moved nothing and passes null.
  parent->DeleteNodeEntry(session_id, key_path, false, count > 0 ? first_key.data() : nullptr);
}

}  // namespace vlr
