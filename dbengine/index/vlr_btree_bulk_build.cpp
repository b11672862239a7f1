#include "dbengine/index/vlr_btree_bulk_build.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/index/vlr_btree_messages.h"
#include "dbengine/index/vlr_btree_page.h"
#include "platform/rtl/locale.h"

namespace vlr {

namespace btree_bulk_build {

// A page of a level as the level above sees it: its first key (the bound
// its parent entry carries) and its number.
struct TChild {
  const uint8_t* FirstKey;
  int32_t PageNo;
};

// Entries of page i of pages when count entries are shared evenly.
int32_t ShareOf(int32_t count, int32_t pages, int32_t i) { return count / pages + (i < count % pages ? 1 : 0); }

// The header of a page of the tree: links to its neighbours on the level.
void FormatPage(TVLRBTreePage& page, bool root, bool leaf, int32_t left_page_no, int32_t right_page_no) {
  page.Init();
  page.SetIsRoot(root);
  page.SetIsLeaf(leaf);
  page.SetHasKeys(true);
  page.SetKeyPrefixSize(page.KeyRef().KeySize());
  page.SetLeftPageNo(left_page_no);
  page.SetRightPageNo(right_page_no);
}

// Entries first .. first + count - 1 of a level into a formatted page.
void WriteLeafEntries(TVLRBTreePage& page, std::span<const uint8_t* const> entries, size_t first, int32_t count) {
  const auto entry_size = static_cast<size_t>(page.EntrySize());
  page.WillChange();
  for (int32_t i = 0; i < count; ++i) std::memcpy(page.GetPKey(i), entries[first + static_cast<size_t>(i)], entry_size);
  page.SetEntryCount(count);
}

void WriteNodeEntries(TVLRBTreePage& page, const std::vector<TChild>& children, size_t first, int32_t count) {
  const auto key_size = static_cast<size_t>(page.KeyPrefixSize());
  page.WillChange();
  for (int32_t i = 0; i < count; ++i) {
    const TChild& child = children[first + static_cast<size_t>(i)];
    std::memcpy(page.GetPKey(i), child.FirstKey, key_size);
    std::memcpy(page.GetPReference(i), &child.PageNo, kBTreeNodeReferenceSize);
  }
  page.SetEntryCount(count);
}

// A level of count entries on new pages, linked left to right; write(page,
// first, count) fills each. The pages as the level above sees them.
template <class TWrite>
std::vector<TChild> WriteLevel(IVLRBTreeStore& store, int32_t session_id, bool leaf, int32_t count, int32_t capacity,
                               const std::function<const uint8_t*(size_t)>& first_key_at, TWrite&& write) {
  const int32_t pages = (count + capacity - 1) / capacity;
  const std::vector<int32_t> numbers = store.AddIndexPages(session_id, pages);
  if (static_cast<int32_t>(numbers.size()) != pages) RaiseVLR(20020, SInternalIndexError);
  std::vector<TChild> level;
  level.reserve(numbers.size());
  size_t first = 0;
  for (int32_t i = 0; i < pages; ++i) {
    const auto at = static_cast<size_t>(i);
    const int32_t share = ShareOf(count, pages, i);
    // Added pages have no format yet: they are not read through Fetch's checks.
    TVLRBTreePage page(store, store.GetIndexPage(session_id, numbers[at]), session_id);
    FormatPage(page, false, leaf, i > 0 ? numbers[at - 1] : kNoPage, i + 1 < pages ? numbers[at + 1] : kNoPage);
    write(page, first, share);
    level.push_back({first_key_at(first), numbers[at]});
    first += static_cast<size_t>(share);
  }
  return level;
}

template <class TCompare>
void SortBy(std::vector<const uint8_t*>& entries, const TCompare& compare) {
  std::sort(entries.begin(), entries.end(), [&](const uint8_t* a, const uint8_t* b) {
    const int32_t order = compare(a, b);
    return order != 0 ? order < 0 : std::less<const uint8_t*>()(a, b);
  });
}

template <class T>
void SortByInteger(const TVLRBTreeKeyRef& key_ref, std::vector<const uint8_t*>& entries) {
  SortBy(entries, [&](const uint8_t* a, const uint8_t* b) { return TVLRIntegerKeyCompare<T>(key_ref, a)(b); });
}

bool IsAnsiText(TVLRBaseFieldType type) { return type == bftChar || type == bftVarchar || type == bftClob; }

// Keys led by ANSI text: most pairs are ordered by their texts' order
// prefixes (LocaleAnsiOrderPrefix) kept beside the entries, without reading
// the keys; the rest by CompareKeys.
void SortByTextPrefix(const TVLRBTreeKeyRef& key_ref, std::vector<const uint8_t*>& entries) {
  struct TItem {
    TLocaleOrderPrefix Prefix;
    const uint8_t* Entry;
  };
  const TVLRKeyPart& part = key_ref.Part(0);
  std::vector<TItem> items;
  items.reserve(entries.size());
  for (const uint8_t* entry : entries) {
    const uint8_t* field = entry + part.OffsetInKeyBuffer;
    TItem item{{}, entry};
    if (field[0] == kKeyPartNull) {
      // Before every text, and equal to the empty one.
      item.Prefix.DecidingChars = kLocaleOrderPrefixChars;
    } else {
      const auto* text = reinterpret_cast<const char*>(field + 1);
      const auto size = static_cast<size_t>(part.Size - 1);
      const void* end = std::memchr(text, 0, size);
      item.Prefix =
          LocaleAnsiOrderPrefix(AnsiStringView(text, end != nullptr ? static_cast<const char*>(end) - text : size));
    }
    items.push_back(item);
  }
  std::sort(items.begin(), items.end(), [&](const TItem& a, const TItem& b) {
    int32_t order = LocaleCompareOrderPrefixes(a.Prefix, b.Prefix);
    if (order != 0) {
      if (part.Descending) order = -order;
    } else {
      order = key_ref.CompareKeys(a.Entry, b.Entry);
    }
    return order != 0 ? order < 0 : std::less<const uint8_t*>()(a.Entry, b.Entry);
  });
  for (size_t i = 0; i < items.size(); ++i) entries[i] = items[i].Entry;
}

}  // namespace btree_bulk_build

void SortBTreeEntries(const TVLRBTreeKeyRef& key_ref, std::vector<const uint8_t*>& entries) {
  using namespace btree_bulk_build;
  if (key_ref.CompareFieldCount() > 0 && IsAnsiText(key_ref.Part(0).DataType)) {
    return SortByTextPrefix(key_ref, entries);
  }
  switch (key_ref.CompareKind()) {
    case TVLRKeyCompareKind::SignedInt8: return SortByInteger<int8_t>(key_ref, entries);
    case TVLRKeyCompareKind::SignedInt16: return SortByInteger<int16_t>(key_ref, entries);
    case TVLRKeyCompareKind::SignedInt32: return SortByInteger<int32_t>(key_ref, entries);
    case TVLRKeyCompareKind::SignedInt64: return SortByInteger<int64_t>(key_ref, entries);
    case TVLRKeyCompareKind::UnsignedInt8: return SortByInteger<uint8_t>(key_ref, entries);
    case TVLRKeyCompareKind::UnsignedInt16: return SortByInteger<uint16_t>(key_ref, entries);
    case TVLRKeyCompareKind::UnsignedInt32: return SortByInteger<uint32_t>(key_ref, entries);
    case TVLRKeyCompareKind::General: break;
  }
  SortBy(entries, [&](const uint8_t* a, const uint8_t* b) { return key_ref.CompareKeys(a, b); });
}

void BuildBTreeFromSortedEntries(IVLRBTreeStore& store, int32_t session_id, int32_t root_page_no,
                                 std::span<const uint8_t* const> entries) {
  using namespace btree_bulk_build;
  if (entries.empty()) return;
  TVLRBTreePagePtr root = TVLRBTreePage::Fetch(store, session_id, root_page_no);
  if (!root->IsLeaf() || root->EntryCount() != 0) RaiseVLR(20020, SInternalIndexError);
  const int32_t key_size = store.KeyRef().KeySize();
  const int32_t room = root->PageSize() - kBTreePageHeaderSize;
  const int32_t leaf_capacity = room / (key_size + store.KeyRef().ReferenceSize());
  const int32_t node_capacity = room / (key_size + kBTreeNodeReferenceSize);
  if (leaf_capacity < kBTreeMinEntriesPerPage) RaiseVLR(20020, SInternalIndexError);
  if (entries.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) RaiseVLR(20020, SInternalIndexError);
  const auto count = static_cast<int32_t>(entries.size());

  if (count <= leaf_capacity) {
    FormatPage(*root, true, true, kNoPage, kNoPage);
    WriteLeafEntries(*root, entries, 0, count);
    return;
  }
  std::vector<TChild> level = WriteLevel(
      store, session_id, true, count, leaf_capacity, [&](size_t i) { return entries[i]; },
      [&](TVLRBTreePage& page, size_t first, int32_t share) { WriteLeafEntries(page, entries, first, share); });
  // Each level over the one below; a level of two or more pages gives the
  // next one at least two entries, so the root node never has one only.
  while (static_cast<int32_t>(level.size()) > node_capacity) {
    std::vector<TChild> below = std::move(level);
    level = WriteLevel(
        store, session_id, false, static_cast<int32_t>(below.size()), node_capacity,
        [&](size_t i) { return below[i].FirstKey; },
        [&](TVLRBTreePage& page, size_t first, int32_t share) { WriteNodeEntries(page, below, first, share); });
  }
  FormatPage(*root, true, false, kNoPage, kNoPage);
  WriteNodeEntries(*root, level, 0, static_cast<int32_t>(level.size()));
}

}  // namespace vlr
