// What works inside one B-tree page (TVLRBTreePageController): the fill
// tests, the binary search with its tie rules, inserting and deleting one
// entry, finding an entry by key and record reference, and the first and
// last leaf entry that satisfies a search condition; and the steps both
// page kinds share when a tree grows and shrinks (split, merge). The leaf
// and node controllers implement the tree operations (vlr_btree_leaf_ /
// vlr_btree_node_controller.h).
//
// Equal keys: FindKeyPosition finds the first (Leftmost), last (Rightmost)
// or any equal entry; among equal keys the order of entries is undefined.
//
// Not thread-safe: see vlr_btree_page.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "dbengine/foundation/vlr_scan_search_condition.h"
#include "dbengine/index/vlr_key_path.h"

namespace vlr {

class TVLRBTreeKeyRef;
class TVLRBTreePage;
enum class TVLRKeyDirection : uint8_t;
enum class TVLRKeySearchResult : uint8_t;

// The state of one integrity check: the path from the root to the page being
// checked, and for each level the page checked last with its right link, so
// that the links of a level are checked across parents too.
struct TVLRBTreeIntegrityCheck {
  struct TLevel {
    int32_t PageNo = -1;  // -1: no page of the level seen yet
    int32_t RightPageNo = -1;
  };
  TVLRKeyPath Path;
  std::vector<TLevel> Levels;
  std::set<int32_t> Visited;
  int32_t LeafLevel = -1;
};

// FindKeyPosition's search over count entries of entry_size bytes from
// first on, of a page or of a copy of a page's entries: the same probes and
// the same answer.
int32_t FindKeyPositionIn(const TVLRBTreeKeyRef& key_ref, const uint8_t* key, const uint8_t* first,
                          ptrdiff_t entry_size, int32_t low, int32_t count, TVLRKeyDirection direction,
                          TVLRKeySearchResult& result);

class TVLRBTreePageController {
 public:
  explicit TVLRBTreePageController(TVLRBTreePage& page) : FPage(page) {}
  virtual ~TVLRBTreePageController() = default;
  TVLRBTreePageController(const TVLRBTreePageController&) = delete;
  TVLRBTreePageController& operator=(const TVLRBTreePageController&) = delete;

  // ---- the tree operations, in slot order ----
  virtual void InsertLeafEntry(int32_t session_id, const uint8_t* key, const uint8_t* reference,
                               TVLRKeyPath& key_path) = 0;
  virtual bool DeleteLeafEntry(int32_t session_id, const uint8_t* key, const uint8_t* reference,
                               TVLRKeyPath& key_path) = 0;
  // level counts the pages above this one, so that damaged links that loop
  // end at kBTreeMaxLevels (20079).
  virtual void FreeAllPages(int32_t session_id, int32_t root_page_no, int32_t level) = 0;
  virtual void CheckIntegrity(int32_t session_id, TVLRBTreeIntegrityCheck& check) = 0;
  virtual bool FindEntry(int32_t session_id, const uint8_t* key, const uint8_t* reference,
                         TVLRKeyPath& position) = 0;
  virtual bool GetFirstPosition(int32_t session_id, TVLRKeyPath& position) = 0;
  virtual bool GetLastPosition(int32_t session_id, TVLRKeyPath& position) = 0;
  virtual bool FindByCondition(int32_t session_id, bool first, const uint8_t* key, TVLRSearchCondition op,
                               TVLRKeyPath& position) = 0;
  virtual void GetFirstKey(int32_t session_id, uint8_t* key, int32_t level) = 0;
  virtual void GetLastKey(int32_t session_id, uint8_t* key, int32_t level) = 0;
  // False when the subtree holds an entry with key; else the leaf entry key
  // would take, added to place (see TVLRBTreePage::FindPlaceForNewKey).
  virtual bool FindPlaceForNewKey(int32_t session_id, const uint8_t* key, TVLRKeyPath& place) = 0;

  // ---- page-level helpers ----
  const TVLRBTreeKeyRef& GetKeyRef() const;
  bool HasRoomForEntry() const;
  bool IsOverflowed() const;
  // Less than half full; never the root.
  bool IsUnderfilled() const;
  // Both pages' entries fit into other (strictly less than its page size).
  bool CanMergeWith(const TVLRBTreePage& other) const;
  // Room for one entry more than fits, until the page is split.
  void EnlargeForEntry();
  int32_t CompareKeyAt(const uint8_t* key, int32_t position) const;
  bool IsReferenceAt(const uint8_t* reference, int32_t position) const;
  // The position of key among the entries from low on (see the head).
  // Not found: the first entry from low on whose key is greater, or
  // EntryCount. An empty page: 0.
  int32_t FindKeyPosition(const uint8_t* key, int32_t low, TVLRKeyDirection direction,
                          TVLRKeySearchResult& result) const;
  // A zero key when key is null; grows the buffer when the page is full.
  void InsertEntry(const uint8_t* key, const uint8_t* reference, int32_t position);
  // 20025 on a page without entries.
  void DeleteEntry(int32_t position);
  // The entry with this key (or any key, when key is null) and reference;
  // position -1 when there is none.
  bool FindEntryByReference(const uint8_t* key, const uint8_t* reference, int32_t& position) const;
  // The first / last entry of a leaf whose key stands to key as op says;
  // found, it is added to position.
  bool FindFirstByCondition(const uint8_t* key, TVLRSearchCondition op, TVLRKeyPath& position) const;
  bool FindLastByCondition(const uint8_t* key, TVLRSearchCondition op, TVLRKeyPath& position) const;

  // ---- growing and shrinking, shared by both page kinds ----
  // The page holds one entry more than fits: the root splits into two new
  // pages below it, any other page gives its upper half to a new right
  // neighbour and its parent a separator. appended: the entry just added
  // is the last of the rightmost page of its level, as keys arriving in the
  // index's order are; the page then keeps every other entry and the new
  // page begins with that one, so that such keys fill leaves and nodes.
  void Split(int32_t session_id, TVLRKeyPath& key_path, bool appended);
  // The page is underfilled: it merges into its left or right neighbour when
  // one can take its entries (an empty page always goes). False for the root
  // and when neither neighbour can. emptied_left: the page lost its only
  // child to the left neighbour's subtree; the first key that moved, which
  // the page's empty merge passes on, so that the level above still lifts
  // the separator that bounded those keys.
  bool TryMerge(int32_t session_id, TVLRKeyPath& key_path, const uint8_t* emptied_left = nullptr);

 protected:
  TVLRBTreePage& FPage;

 private:
  // half: the entries the page (the root: its lower new page) keeps.
  void SplitRoot(int32_t session_id, int32_t half);
  void SplitPage(int32_t session_id, TVLRKeyPath& key_path, int32_t half);
  bool MergeWithSibling(int32_t session_id, TVLRKeyPath& key_path, int32_t sibling_page_no, bool sibling_is_left,
                        const uint8_t* emptied_left);
  // What both merges do first: this page's first key into first_key (when
  // it has entries), the neighbour away from the merge linked past it, the
  // key path one level up; the parent.
  std::unique_ptr<TVLRBTreePage> LeaveLevel(int32_t session_id, TVLRKeyPath& key_path, bool into_left,
                                            std::vector<uint8_t>& first_key);
  void MergeIntoLeft(int32_t session_id, TVLRKeyPath& key_path, TVLRBTreePage& left, const uint8_t* emptied_left);
  void MergeIntoRight(int32_t session_id, TVLRKeyPath& key_path, TVLRBTreePage& right);
};

}  // namespace vlr
