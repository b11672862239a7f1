#include "dbengine/index/vlr_btree_node_controller.h"

#include <cstring>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/index/vlr_btree_messages.h"
#include "dbengine/index/vlr_btree_page.h"

namespace vlr {

namespace {

// Descents that build a key path end at its 32 items (11660); the walks
// without one count their levels, so that damaged links that loop end too.
void CheckLevel(const TVLRBTreePage& page, int32_t level) {
  if (level >= kBTreeMaxLevels) RaiseVLR(20079, SIndexPageCorrupted, {page.PageNo(), u"deeper than 32 levels"});
}

TVLRBTreePage FetchChild(const TVLRBTreePage& page, int32_t session_id, int32_t position) {
  return TVLRBTreePage(page.Store(), session_id, page.ChildPageNo(position));
}

// The entry of a key path item on its page, checked against the page.
int32_t EntryOf(const TVLRBTreePage& page, const TVLRKeyPathItem& item) {
  if (item.EntryNo < 0 || item.EntryNo >= page.EntryCount()) {
    RaiseVLR(20079, SIndexPageCorrupted, {page.PageNo(), u"an entry the key path names is missing"});
  }
  return item.EntryNo;
}

}  // namespace

// ---- descending ----------------------------------------------------------------------

void TVLRBTreeNodeController::InsertLeafEntry(int32_t session_id, const uint8_t* key, const uint8_t* reference,
                                              TVLRKeyPath& key_path) {
  TVLRKeySearchResult result;
  // Entry 0's key is no bound: the search starts at entry 1.
  const int32_t position = FindKeyPosition(key, 1, TVLRKeyDirection::Any, result);
  const int32_t child = result == TVLRKeySearchResult::Found ? position : position - 1;
  key_path.AddItem(FPage.PageNo(), child, FPage.EntryCount());
  FetchChild(FPage, session_id, child).InsertLeafEntry(session_id, key, reference, key_path);
}

bool TVLRBTreeNodeController::DeleteLeafEntry(int32_t session_id, const uint8_t* key, const uint8_t* reference,
                                              TVLRKeyPath& key_path) {
  const auto [low, high] = GetChildRange(key, scEqual);
  for (int32_t i = low; i <= high; ++i) {
    key_path.AddItem(FPage.PageNo(), i, FPage.EntryCount());
    if (FetchChild(FPage, session_id, i).DeleteLeafEntry(session_id, key, reference, key_path)) return true;
    key_path.DeleteLastItem();
  }
  return false;
}

bool TVLRBTreeNodeController::FindEntry(int32_t session_id, const uint8_t* key, const uint8_t* reference,
                                        TVLRKeyPath& position) {
  const auto [low, high] = GetChildRange(key, scEqual);
  for (int32_t i = low; i <= high; ++i) {
    position.AddItem(FPage.PageNo(), i, FPage.EntryCount());
    if (FetchChild(FPage, session_id, i).FindEntry(session_id, key, reference, position)) return true;
    position.DeleteLastItem();
  }
  return false;
}

bool TVLRBTreeNodeController::GetFirstPosition(int32_t session_id, TVLRKeyPath& position) {
  position.AddItem(FPage.PageNo(), 0, FPage.EntryCount());
  return FetchChild(FPage, session_id, 0).GetFirstPosition(session_id, position);
}

bool TVLRBTreeNodeController::GetLastPosition(int32_t session_id, TVLRKeyPath& position) {
  const int32_t last = FPage.EntryCount() - 1;
  position.AddItem(FPage.PageNo(), last, FPage.EntryCount());
  return FetchChild(FPage, session_id, last).GetLastPosition(session_id, position);
}

bool TVLRBTreeNodeController::FindByCondition(int32_t session_id, bool first, const uint8_t* key,
                                              TVLRSearchCondition op, TVLRKeyPath& position) {
  const auto [low, high] = GetChildRange(key, op);
  const int32_t step = first ? 1 : -1;
  for (int32_t i = first ? low : high; first ? i <= high : i >= low; i += step) {
    position.AddItem(FPage.PageNo(), i, FPage.EntryCount());
    if (FetchChild(FPage, session_id, i).FindByCondition(session_id, first, key, op, position)) return true;
    position.DeleteLastItem();
  }
  return false;
}

bool TVLRBTreeNodeController::FindPlaceForNewKey(int32_t session_id, const uint8_t* key, TVLRKeyPath& place) {
  TVLRKeySearchResult result;
  // Child p - 1 of the first separator p equal to key: its keys may equal
  // key as well, those of the children before it are all smaller.
  const int32_t child = FindKeyPosition(key, 1, TVLRKeyDirection::Leftmost, result) - 1;
  place.AddItem(FPage.PageNo(), child, FPage.EntryCount());
  return FetchChild(FPage, session_id, child).Controller().FindPlaceForNewKey(session_id, key, place);
}

std::pair<int32_t, int32_t> TVLRBTreeNodeController::GetChildRange(const uint8_t* key, TVLRSearchCondition op) const {
  const int32_t last = FPage.EntryCount() - 1;
  if (key == nullptr || op == scNone) return {0, last};
  TVLRKeySearchResult result;
  switch (op) {
    case scEqual: {
      const int32_t left = FindKeyPosition(key, 1, TVLRKeyDirection::Leftmost, result);
      if (result != TVLRKeySearchResult::Found) return {left - 1, left - 1};
      return {left - 1, FindKeyPosition(key, 1, TVLRKeyDirection::Rightmost, result)};
    }
    case scLower: return {0, FindKeyPosition(key, 1, TVLRKeyDirection::Leftmost, result) - 1};
    case scGreater: {
      const int32_t right = FindKeyPosition(key, 1, TVLRKeyDirection::Rightmost, result);
      return {result == TVLRKeySearchResult::Found ? right : right - 1, last};
    }
    case scLowerEqual: {
      const int32_t right = FindKeyPosition(key, 1, TVLRKeyDirection::Rightmost, result);
      return {0, result == TVLRKeySearchResult::Found ? right : right - 1};
    }
    case scGreaterEqual: return {FindKeyPosition(key, 1, TVLRKeyDirection::Leftmost, result) - 1, last};
    default: return {0, last};
  }
}

void TVLRBTreeNodeController::GetFirstKey(int32_t session_id, uint8_t* key, int32_t level) {
  CheckLevel(FPage, level);
  FetchChild(FPage, session_id, 0).Controller().GetFirstKey(session_id, key, level + 1);
}

void TVLRBTreeNodeController::GetLastKey(int32_t session_id, uint8_t* key, int32_t level) {
  CheckLevel(FPage, level);
  FetchChild(FPage, session_id, FPage.EntryCount() - 1).Controller().GetLastKey(session_id, key, level + 1);
}

void TVLRBTreeNodeController::FreeAllPages(int32_t session_id, int32_t root_page_no, int32_t level) {
  CheckLevel(FPage, level);
  for (int32_t i = 0; i < FPage.EntryCount(); ++i) {
    FetchChild(FPage, session_id, i).Controller().FreeAllPages(session_id, kNoPage, level + 1);
  }
  if (FPage.PageNo() != root_page_no) FPage.Free(session_id);
}

// ---- the integrity check ----------------------------------------------------------------

void TVLRBTreeNodeController::CheckIntegrity(int32_t session_id, TVLRBTreeIntegrityCheck& check) {
  const int32_t page_no = FPage.PageNo();
  const int32_t count = FPage.EntryCount();
  if (check.Path.PageExists(page_no)) RaiseVLR(20032, SIndexCircularLinks, {page_no, 0});
  for (int32_t i = 0; i < count; ++i) {
    check.Path.AddItem(page_no, i, count);
    TVLRBTreePage child = FetchChild(FPage, session_id, i);
    if (i > 0 && child.LeftPageNo() != FPage.ChildPageNo(i - 1)) {
      RaiseVLR(20033, SIndexInvalidLeafLink, {page_no, i});
    }
    if (i + 1 < count && child.RightPageNo() != FPage.ChildPageNo(i + 1)) {
      RaiseVLR(20034, SIndexInvalidLeafLink, {page_no, i});
    }
    child.CheckIntegrity(session_id, check);
    check.Path.DeleteLastItem();
  }
  const TVLRBTreeKeyRef& key_ref = GetKeyRef();
  TVLRKeyBuffer key = key_ref.AllocKeyBuffer();
  for (int32_t i = 1; i < count; ++i) {
    if (i + 1 < count && key_ref.CompareKeys(FPage.GetPKey(i), FPage.GetPKey(i + 1)) > 0) {
      RaiseVLR(20029, SIndexIntegrityViolated, {page_no, i});
    }
    FetchChild(FPage, session_id, i - 1).GetLastKey(session_id, key.data());
    if (key_ref.CompareKeys(key.data(), FPage.GetPKey(i)) > 0) RaiseVLR(20030, SIndexIntegrityViolated, {page_no, i});
    FetchChild(FPage, session_id, i).GetFirstKey(session_id, key.data());
    if (key_ref.CompareKeys(key.data(), FPage.GetPKey(i)) < 0) RaiseVLR(20031, SIndexIntegrityViolated, {page_no, i});
  }
}

// ---- growing and shrinking ------------------------------------------------------------------

void TVLRBTreeNodeController::InsertNodeEntry(int32_t session_id, const uint8_t* key, int32_t child_page_no,
                                              TVLRKeyPath& key_path) {
  const int32_t count = FPage.EntryCount();
  const int32_t position = count < 2 ? count : EntryOf(FPage, key_path.Item(key_path.ItemNo())) + 1;
  // A child behind every other of the level's last node: keys arriving in
  // order, which fill the nodes as they fill the leaves.
  const bool appended = position == count && FPage.RightPageNo() == kNoPage;
  uint8_t reference[kBTreeNodeReferenceSize];
  std::memcpy(reference, &child_page_no, sizeof reference);
  InsertEntry(key, reference, position);
  if (IsOverflowed()) Split(session_id, key_path, appended);
}

bool TVLRBTreeNodeController::LowerBoundOfChild(int32_t session_id, const TVLRKeyPath& key_path, int32_t k,
                                                uint8_t* bound) const {
  const auto key_size = static_cast<size_t>(FPage.KeyPrefixSize());
  if (k > 0) {
    std::memcpy(bound, FPage.GetPKey(k), key_size);
    return true;
  }
  for (int32_t level = key_path.ItemNo() - 1; level >= 0; --level) {
    const TVLRKeyPathItem& item = key_path.Item(level);
    if (item.EntryNo <= 0) continue;
    TVLRBTreePagePtr ancestor = TVLRBTreePage::Fetch(FPage.Store(), session_id, item.PageNo);
    std::memcpy(bound, ancestor->GetPKey(EntryOf(*ancestor, item)), key_size);
    return true;
  }
  return false;
}

// Keys that moved with a merge must stay between the separators around
// them. Into the left neighbour: when child 0 went, this page's range now
// starts at entry 1, and the nearest ancestor separator above it (the first
// entry number above 0) takes entry 1's key; with a single entry the page
// empties and merges into its left neighbour as if it moved those keys,
// and the level above fixes the bound then. Into
// the right neighbour: the separator of the page that took the keys (at the
// first level whose entry has a right neighbour) falls to the keys' lower
// bound: entry k's key, or for child 0 the lower bound of this page's own
// range, or, on the leftmost path where there is none, the first key moved.
void TVLRBTreeNodeController::DeleteNodeEntry(int32_t session_id, TVLRKeyPath& key_path, bool merge_with_left,
                                              const uint8_t* moved_key) {
  const int32_t item_no = key_path.ItemNo();
  const int32_t k = EntryOf(FPage, key_path.Item(item_no));
  const bool moved_left_from_first = moved_key != nullptr && merge_with_left && k == 0;
  // This page's only child went left: the page empties, and its own merge
  // into its left neighbour hands the moved keys on to the level above.
  const bool emptied_left = moved_left_from_first && FPage.EntryCount() == 1;
  if (moved_left_from_first && FPage.EntryCount() >= 2) {
    for (int32_t level = item_no - 1; level >= 0; --level) {
      const TVLRKeyPathItem& item = key_path.Item(level);
      if (item.EntryNo <= 0) continue;
      TVLRBTreePagePtr ancestor = TVLRBTreePage::Fetch(FPage.Store(), session_id, item.PageNo);
      ancestor->UpdateKey(EntryOf(*ancestor, item), FPage.GetPKey(1));
      break;
    }
  } else if (moved_key != nullptr && !merge_with_left) {
    for (int32_t level = item_no; level >= 0; --level) {
      const TVLRKeyPathItem& item = key_path.Item(level);
      if (item.EntryNo >= item.EntryCount - 1) continue;
      // At this page, entry 1 takes entry 0's place, whose key is never compared.
      if (level == item_no && k == 0) break;
      TVLRKeyBuffer bound = GetKeyRef().AllocKeyBuffer();
      if (!LowerBoundOfChild(session_id, key_path, k, bound.data())) {
        std::memcpy(bound.data(), moved_key, bound.size());
      }
      if (level == item_no) {
        FPage.UpdateKey(k + 1, bound.data());
      } else {
        TVLRBTreePagePtr target = TVLRBTreePage::Fetch(FPage.Store(), session_id, item.PageNo);
        const int32_t separator = EntryOf(*target, item) + 1;
        if (separator >= target->EntryCount()) {
          RaiseVLR(20079, SIndexPageCorrupted, {item.PageNo, u"an entry the key path names is missing"});
        }
        target->UpdateKey(separator, bound.data());
      }
      break;
    }
  }

  DeleteEntry(k);
  if (FPage.IsRoot() || item_no == 0) {
    if (FPage.EntryCount() == 1) CollapseRoot(session_id);
    return;
  }
  if (IsUnderfilled()) TryMerge(session_id, key_path, emptied_left ? moved_key : nullptr);
}

void TVLRBTreeNodeController::CollapseRoot(int32_t session_id) {
  TVLRBTreePage child = FetchChild(FPage, session_id, 0);
  FPage.CopyFrom(child, 0, child.EntryCount());
  FPage.SetIsRoot(true);
  child.Free(session_id);
}

}  // namespace vlr
