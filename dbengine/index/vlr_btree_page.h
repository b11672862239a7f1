// The view of one B-tree index page (TVLRBTreePage) over a page object of the
// table, and the index pages' source (IVLRBTreeStore). The byte layout is in
// vlr_btree_format.h.
//
// A view holds its page from Fetch or Add until it is destroyed, which puts
// the page back. Every page fetched is checked against the key layout before
// anything reads its entries (20079), or was when its index fetched it before
// and no one but the index changed it since, so entry positions below
// EntryCount always lie inside the page. Changes are made in the page buffer; a view
// reports its page to the session's change set (UpdateIndexPage) before its
// first change, never after: a savepoint notes the bytes a page had when it
// was reported, and a failure in the middle of an operation must leave no
// changed page outside the change set, where neither a rollback nor a
// cancel reaches it. Two views of one page
// may exist within one operation (a parent, and the same page reached
// through a key path): they share the page object, and a view reads the
// buffer's address afresh for every access, since a page enlarged for one
// entry more than fits gets a new buffer.
//
// Not thread-safe: the operations of one table's indexes are serialized by
// the table's lock.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "dbengine/foundation/vlr_scan_search_condition.h"
#include "dbengine/index/vlr_btree_format.h"
#include "dbengine/index/vlr_btree_key_ref.h"
#include "dbengine/index/vlr_btree_leaf_controller.h"
#include "dbengine/index/vlr_btree_node_controller.h"
#include "dbengine/index/vlr_key_path.h"
#include "dbengine/storage/vlr_page.h"

namespace vlr {

// What the pages and controllers of one tree need of their index: the key
// layout, and the table's pages of the state type dbstIndex stamped with the
// table's state.
class IVLRBTreeStore {
 public:
  virtual const TVLRBTreeKeyRef& KeyRef() const = 0;
  // A new page of the change set, held once; its content is undefined.
  virtual TVLRPage* AddIndexPage(int32_t session_id) = 0;
  // count new pages of the change set, not held, their content undefined;
  // their numbers. By default one AddIndexPage each.
  virtual std::vector<int32_t> AddIndexPages(int32_t session_id, int32_t count);
  // A stored page for reading, held once.
  virtual TVLRPage* GetIndexPage(int32_t session_id, int32_t page_no) = 0;
  virtual void PutIndexPage(TVLRPage* page) = 0;
  virtual void RemoveIndexPage(int32_t session_id, int32_t page_no) = 0;
  // The page's buffer is about to change: it joins the session's change set.
  virtual void UpdateIndexPage(int32_t session_id, TVLRPage* page) = 0;
  // UpdateIndexPage for a change of the bytes of ranges only, which a
  // savepoint may note alone (see TVLRCache::UpdatePageRanges). True when
  // the whole page was reported instead (as by default): its later changes
  // need no report.
  virtual bool UpdateIndexPageRanges(int32_t session_id, TVLRPage* page, std::span<const TVLRPageRange> /*ranges*/) {
    UpdateIndexPage(session_id, page);
    return true;
  }
  // How many pages a walk along one level may visit at most: damaged links
  // that loop stop there.
  virtual int32_t IndexPageLimit() = 0;

 protected:
  ~IVLRBTreeStore() = default;
};

class TVLRBTreePage;
using TVLRBTreePagePtr = std::unique_ptr<TVLRBTreePage>;

// Checks the whole tree of root_page_no (see TVLRBTreePage::CheckIntegrity)
// and that the last page of every level has no right neighbour.
void CheckBTreeIntegrity(IVLRBTreeStore& store, int32_t session_id, int32_t root_page_no);

// Inserts (key, reference) at the place FindPlaceForNewKey found from the
// root root_page_no, after checking on every page of the path that it is
// still key's place and that the tree still lacks key: the pages may have
// changed since (an operation rolled back between the search and the
// insert). Two bounds a page instead of a search. False, with nothing
// changed, when the place no longer holds.
bool InsertAtPlace(IVLRBTreeStore& store, int32_t session_id, int32_t root_page_no, const uint8_t* key,
                   const uint8_t* reference, TVLRKeyPath& place);

// How FindKeyPosition ends among equal keys, and what it found.
enum class TVLRKeyDirection : uint8_t { Leftmost, Rightmost, Any };
enum class TVLRKeySearchResult : uint8_t { Found, NotFound, EmptyPage };

class TVLRBTreePage : public TVLRPageController {
 public:
  // Fetches page_no for reading and checks its header: 20079 when the flags
  // are not 0 or 1, the key size is not the layout's or the entries do not
  // fit the page.
  static TVLRBTreePagePtr Fetch(IVLRBTreeStore& store, int32_t session_id, int32_t page_no);
  // A new page (already counted as changed), not yet formatted.
  static TVLRBTreePagePtr Add(IVLRBTreeStore& store, int32_t session_id);

  // Takes over the caller's hold on page, which session_id reads and may
  // change. reported: the page is in the session's change set already (a
  // page just added).
  TVLRBTreePage(IVLRBTreeStore& store, TVLRPage* page, int32_t session_id, bool reported = false);
  // Fetch as a value, for the views a descent passes on its way down, which
  // need no block of their own (returned as a prvalue, the view is built in
  // place). A page that fails the checks is put back.
  TVLRBTreePage(IVLRBTreeStore& store, int32_t session_id, int32_t page_no);
  // The same without the header check, for a page its index checked when it
  // fetched it before and knows unchanged since but by its own changes,
  // which leave a header sound (the tree's stamp held throughout).
  struct TCheckedBefore {};
  TVLRBTreePage(IVLRBTreeStore& store, int32_t session_id, int32_t page_no, TCheckedBefore);
  // Puts the page back.
  ~TVLRBTreePage() override;
  TVLRBTreePage(const TVLRBTreePage&) = delete;
  TVLRBTreePage& operator=(const TVLRBTreePage&) = delete;

  IVLRBTreeStore& Store() const { return LStore; }
  const TVLRBTreeKeyRef& KeyRef() const { return LKeyRef; }

  // ---- header ----
  bool IsRoot() const { return Byte(kBTreeIsRootOffset) == 1; }
  void SetIsRoot(bool value) { SetByte(kBTreeIsRootOffset, value ? 1 : 0); }
  bool IsLeaf() const { return Byte(kBTreeIsLeafOffset) == 1; }
  void SetIsLeaf(bool value) { SetByte(kBTreeIsLeafOffset, value ? 1 : 0); }
  int32_t LeftPageNo() const { return Int32At(kBTreeLeftPageNoOffset); }
  void SetLeftPageNo(int32_t value) { SetInt32At(kBTreeLeftPageNoOffset, value); }
  int32_t RightPageNo() const { return Int32At(kBTreeRightPageNoOffset); }
  void SetRightPageNo(int32_t value) { SetInt32At(kBTreeRightPageNoOffset, value); }
  bool HasKeys() const { return Byte(kBTreeHasKeysOffset) == 1; }
  void SetHasKeys(bool value) { SetByte(kBTreeHasKeysOffset, value ? 1 : 0); }
  bool HasSuffixes() const { return Byte(kBTreeHasSuffixesOffset) == 1; }
  int32_t KeyPrefixSize() const { return UInt16At(kBTreeKeyPrefixSizeOffset); }
  // ERangeError above 65,535.
  void SetKeyPrefixSize(int32_t value);
  int32_t EntryCount() const { return UInt16At(kBTreeEntryCountOffset); }
  // ERangeError above 65,535.
  void SetEntryCount(int32_t value);
  int32_t PagePrefixSize() const { return UInt16At(kBTreePagePrefixSizeOffset); }

  int32_t ReferenceSize() const { return IsLeaf() ? KeyRef().ReferenceSize() : kBTreeNodeReferenceSize; }
  int32_t EntrySize() const {
    return KeyPrefixSize() + ReferenceSize() + (HasSuffixes() ? kBTreeSuffixPointerSize : 0);
  }
  int32_t EntriesOffset() const { return kBTreePageHeaderSize + PagePrefixSize(); }
  // Entries that fit the page without enlarging it.
  int32_t Capacity() const { return (PageSize() - EntriesOffset()) / EntrySize(); }

  // IsRoot, IsLeaf, HasKeys, HasSuffixes 0; both links -1; sizes and count 0.
  void Init();
  // An empty root leaf of the key layout (HasKeys 1).
  void InitAsRoot();

  // ---- entries ----
  // REQUIRES: position < EntryCount, or the slot just behind the entries.
  uint8_t* GetPKey(int32_t position) const {
    return PageBuffer() + EntriesOffset() + static_cast<ptrdiff_t>(position) * EntrySize();
  }
  uint8_t* GetPReference(int32_t position) const { return GetPKey(position) + KeyPrefixSize(); }
  // A node entry's child page.
  int32_t ChildPageNo(int32_t position) const;
  void UpdateKey(int32_t position, const uint8_t* key);
  // Source's header and page prefix, then Source's entries start_no ..
  // start_no + count - 1 as this page's entries.
  void CopyFrom(const TVLRBTreePage& source, int32_t start_no, int32_t count);
  // Source's entries behind / in front of this page's entries.
  void AppendFrom(const TVLRBTreePage& source, int32_t start_no, int32_t count);
  void InsertFrom(const TVLRBTreePage& source, int32_t start_no, int32_t count);

  // Reports the page before the first change made through this view; every
  // method that changes the buffer calls it first, and so does a controller
  // before it moves entries itself.
  void WillChange() {
    if (!FReported) ReportChange();
  }
  // Reports a change of the bytes of ranges only (a range may move bytes,
  // see TVLRPageRange), for a caller that changes no other byte before its
  // next report and writes them without the setters (which report the whole
  // page). Unless the store reported the whole page, the next change
  // reports again.
  void WillChangeRanges(std::span<const TVLRPageRange> ranges) {
    if (!FReported) FReported = LStore.UpdateIndexPageRanges(FSessionID, LPage, ranges);
  }
  // SetEntryCount for a caller that reported the count's bytes itself.
  void StoreEntryCount(int32_t value);
  // Frees the page's number (the page goes when its last holder puts it back).
  void Free(int32_t session_id) { LStore.RemoveIndexPage(session_id, PageNo()); }

  // ---- tree operations, handed to the leaf or node controller ----
  void InsertLeafEntry(int32_t session_id, const uint8_t* key, const uint8_t* reference, TVLRKeyPath& key_path);
  bool DeleteLeafEntry(int32_t session_id, const uint8_t* key, const uint8_t* reference, TVLRKeyPath& key_path);
  bool FindEntry(int32_t session_id, const uint8_t* key, const uint8_t* reference, TVLRKeyPath& position);
  bool GetFirstPosition(int32_t session_id, TVLRKeyPath& position);
  bool GetLastPosition(int32_t session_id, TVLRKeyPath& position);
  // False at once on a page without entries.
  bool FindByCondition(int32_t session_id, bool first, const uint8_t* key, TVLRSearchCondition op,
                       TVLRKeyPath& position);
  // Frees the subtree; the page root_page_no (-1: none) is spared.
  void FreeAllPages(int32_t session_id, int32_t root_page_no);
  // Order and links of the subtree (20028 .. 20034); every page's links
  // against the page checked before it on its level, non-root pages not
  // empty, leaves all on one level.
  void CheckIntegrity(int32_t session_id, TVLRBTreeIntegrityCheck& check);
  void GetFirstKey(int32_t session_id, uint8_t* key);
  void GetLastKey(int32_t session_id, uint8_t* key);
  // An insert that is refused when the tree holds the key already (two
  // nulls are equal): false when the subtree holds an entry whose key
  // equals key; else place is the path to the leaf entry key would take,
  // the leaf's EntryNo the position (InsertAtPlace puts it there). A
  // descent into the leftmost child that can hold key, plus, when the
  // place is a leaf's end, that leaf's right neighbour.
  bool FindPlaceForNewKey(int32_t session_id, const uint8_t* key, TVLRKeyPath& place);
  // Node pages only (20020 / 20024 on a leaf).
  void InsertNodeEntry(int32_t session_id, const uint8_t* key, int32_t child_page_no, TVLRKeyPath& key_path);
  void DeleteNodeEntry(int32_t session_id, TVLRKeyPath& key_path, bool merge_with_left, const uint8_t* moved_key);

  TVLRBTreePageController& Controller();
  TVLRBTreeLeafController& LeafController() { return FLeafController; }
  TVLRBTreeNodeController& NodeController() { return FNodeController; }

  // How many page headers the calling thread has checked so far: tests tell
  // by it how often a view was made with the check.
  static int64_t HeaderChecksOfThread();

 private:
  [[noreturn]] void RaiseCorrupted(const char* reason, int32_t value) const;
  void CheckHeader() const;
  void ReportChange();

  uint8_t Byte(int32_t offset) const { return PageBuffer()[offset]; }
  void SetByte(int32_t offset, uint8_t value) {
    WillChange();
    PageBuffer()[offset] = value;
  }
  // Inline: a descent reads the header fields of every page it passes.
  int32_t Int32At(int32_t offset) const {
    int32_t value;
    std::memcpy(&value, PageBuffer() + offset, sizeof value);
    return value;
  }
  void SetInt32At(int32_t offset, int32_t value);
  int32_t UInt16At(int32_t offset) const {
    uint16_t value;
    std::memcpy(&value, PageBuffer() + offset, sizeof value);
    return value;
  }
  void SetUInt16At(int32_t offset, int32_t value);
  void StoreUInt16At(int32_t offset, int32_t value);

  IVLRBTreeStore& LStore;
  // The store's layout, asked once: every comparison of a search reads it.
  const TVLRBTreeKeyRef& LKeyRef;
  int32_t FSessionID;
  // The page is in the session's change set, as far as this view knows.
  bool FReported;
  TVLRBTreeLeafController FLeafController;
  TVLRBTreeNodeController FNodeController;
};

}  // namespace vlr
