/*
 * Gives typed access to one index page held in memory: header fields, entries addressed by
 * position, and the bulk moves that splits and merges need. A view gets its page from the store,
 * checks the header so that later address arithmetic stays inside the page, and puts the page back
 * when it is destroyed. Tree operations are passed to the leaf or node controller, chosen by the
 * page's leaf flag, and the node controller recurses through views of the child pages. Writers
 * announce a change before touching the bytes. Two free functions work on whole trees: one inserts
 * at a remembered place, the other checks the structure.
 */
#include "dbengine/index/vlr_btree_page.h"

#include <cstring>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/index/vlr_btree_messages.h"
#include "platform/rtl/exception.h"

namespace vlr {

namespace {

// Largest value a two-byte header field holds. Without a test against it the narrowing cast would
// store 65536 as 0.
constexpr int32_t kMaxUInt16 = 65535;

// One counter per thread, so counting needs no lock and a thread sees just its own checks.
thread_local int64_t t_header_checks = 0;

}  // namespace

// Adds the pages one at a time and puts each back before asking for the next, so this loop holds
// one page at most. The numbers come in the order of creation; a count of 0 or less gives an empty
// list.
std::vector<int32_t> IVLRBTreeStore::AddIndexPages(int32_t session_id, int32_t count) {
  std::vector<int32_t> numbers;
  for (int32_t i = 0; i < count; ++i) {
    TVLRPage* page = AddIndexPage(session_id);
    // The number is read while the page is still held.
    numbers.push_back(page->PageNo());
    PutIndexPage(page);
  }
  return numbers;
}

// ---- making and checking views ----------------------------------------------

TVLRBTreePagePtr TVLRBTreePage::Fetch(IVLRBTreeStore& store, int32_t session_id, int32_t page_no) {
  return std::make_unique<TVLRBTreePage>(store, session_id, page_no);
}

// The header is not checked here: a new page has no valid one until the caller has initialised it.
// The view starts with FReported set, the state ReportChange leaves behind.
TVLRBTreePagePtr TVLRBTreePage::Add(IVLRBTreeStore& store, int32_t session_id) {
  TVLRPage* page = store.AddIndexPage(session_id);
  try {
    return std::make_unique<TVLRBTreePage>(store, page, session_id, true);
  } catch (...) {
    // No view was made to put the new page back.
    store.PutIndexPage(page);
    throw;
  }
}

// Takes over a page already obtained from the store; from here on the destructor puts it back.
// Both controllers are built on this view, and Controller() picks one at each call.
TVLRBTreePage::TVLRBTreePage(IVLRBTreeStore& store, TVLRPage* page, int32_t session_id, bool reported)
    : TVLRPageController(page),
      LStore(store),
      LKeyRef(store.KeyRef()),
      FSessionID(session_id),
      FReported(reported),
      FLeafController(*this),
      FNodeController(*this) {}

// Delegating: once the target constructor has run, a failed check runs the
// destructor, which puts the page back.
TVLRBTreePage::TVLRBTreePage(IVLRBTreeStore& store, int32_t session_id, int32_t page_no)
    : TVLRBTreePage(store, store.GetIndexPage(session_id, page_no), session_id) {
  CheckHeader();
}

// Skips CheckHeader, so the caller vouches that this page's header has passed it already. Such a
// view does not count in t_header_checks.
TVLRBTreePage::TVLRBTreePage(IVLRBTreeStore& store, int32_t session_id, int32_t page_no, TCheckedBefore)
    : TVLRBTreePage(store, store.GetIndexPage(session_id, page_no), session_id) {}

int64_t TVLRBTreePage::HeaderChecksOfThread() { return t_header_checks; }

TVLRBTreePage::~TVLRBTreePage() { LStore.PutIndexPage(LPage); }

void TVLRBTreePage::RaiseCorrupted(const char* reason, int32_t value) const {
  RaiseVLR(20079, SIndexPageCorrupted, {PageNo(), AnsiString(reason) + " " + std::to_string(value)});
}

// FReported is set after the store call, so if that call throws, the change does not pass for
// reported.
void TVLRBTreePage::ReportChange() {
  LStore.UpdateIndexPage(FSessionID, LPage);
  FReported = true;
}

// Entries are addressed by multiplication from these fields; each is checked
// so that no entry below EntryCount lies outside the page.
void TVLRBTreePage::CheckHeader() const {
  // Counted before the tests, so failed checks count too.
  ++t_header_checks;
  for (int32_t offset : {kBTreeIsRootOffset, kBTreeIsLeafOffset, kBTreeHasSuffixesOffset}) {
    if (Byte(offset) > 1) RaiseCorrupted("flag byte", offset);
  }
  if (KeyPrefixSize() != KeyRef().KeySize()) RaiseCorrupted("KeyPrefixSize", KeyPrefixSize());
  // Has to pass before the next test, which would otherwise subtract to a negative amount of room.
  if (EntriesOffset() > PageSize()) RaiseCorrupted("PagePrefixSize", PagePrefixSize());
  // EntryCount > Capacity, without Capacity's division: n > floor(a / e) holds
  // exactly when n * e > a.
  if (EntryCount() * EntrySize() > PageSize() - EntriesOffset()) RaiseCorrupted("EntryCount", EntryCount());
  // A node leads somewhere; no operation leaves one without entries behind.
  if (!IsLeaf() && EntryCount() == 0) RaiseCorrupted("node EntryCount", 0);
}

// ---- header ---------------------------------------------------------------------

void TVLRBTreePage::SetInt32At(int32_t offset, int32_t value) {
  // The change is announced before the bytes are altered; the other writers keep this order.
  WillChange();
  std::memcpy(PageBuffer() + offset, &value, sizeof value);
}

void TVLRBTreePage::SetUInt16At(int32_t offset, int32_t value) {
  // Tested before WillChange, so a value out of range leaves the page neither announced nor
  // altered. StoreUInt16At tests again for those who call it directly.
  if (value < 0 || value > kMaxUInt16) throw ERangeError(u"Range check error");
  WillChange();
  StoreUInt16At(offset, value);
}

// Does not call WillChange: the caller must have done so. The same holds for StoreEntryCount.
void TVLRBTreePage::StoreUInt16At(int32_t offset, int32_t value) {
  if (value < 0 || value > kMaxUInt16) throw ERangeError(u"Range check error");
  const auto stored = static_cast<uint16_t>(value);
  std::memcpy(PageBuffer() + offset, &stored, sizeof stored);
}

void TVLRBTreePage::SetKeyPrefixSize(int32_t value) { SetUInt16At(kBTreeKeyPrefixSizeOffset, value); }

void TVLRBTreePage::SetEntryCount(int32_t value) { SetUInt16At(kBTreeEntryCountOffset, value); }

void TVLRBTreePage::StoreEntryCount(int32_t value) { StoreUInt16At(kBTreeEntryCountOffset, value); }

// Leaves a node without entries and with key size 0, a header that CheckHeader rejects. The caller
// must set the leaf flag or add entries, and set the key size, before the page is fetched again.
void TVLRBTreePage::Init() {
  SetIsRoot(false);
  SetIsLeaf(false);
  SetLeftPageNo(kNoPage);
  SetRightPageNo(kNoPage);
  SetHasKeys(false);
  SetByte(kBTreeHasSuffixesOffset, 0);
  SetKeyPrefixSize(0);
  SetEntryCount(0);
  SetUInt16At(kBTreePagePrefixSizeOffset, 0);
}

// A new tree is a single empty leaf that is also the root. CheckHeader accepts it because only
// nodes must have entries.
void TVLRBTreePage::InitAsRoot() {
  Init();
  SetIsRoot(true);
  SetIsLeaf(true);
  SetHasKeys(true);
  SetKeyPrefixSize(KeyRef().KeySize());
}

// ---- entries ----------------------------------------------------------------------

int32_t TVLRBTreePage::ChildPageNo(int32_t position) const {
  int32_t page_no;
  std::memcpy(&page_no, GetPReference(position), sizeof page_no);
  return page_no;
}

// Replaces the key alone; the reference stays, so on a node the entry still leads to the same
// child. DeleteNodeEntry moves separators this way.
void TVLRBTreePage::UpdateKey(int32_t position, const uint8_t* key) {
  WillChange();
  std::memmove(GetPKey(position), key, static_cast<size_t>(KeyPrefixSize()));
}

// Takes the source's header as well, with its flags and page links, which is why CollapseRoot sets
// the root flag again afterwards.
void TVLRBTreePage::CopyFrom(const TVLRBTreePage& source, int32_t start_no, int32_t count) {
  WillChange();
  // The header goes first, since the entry addresses on this page depend on it. It brings the
  // source's entry count along, corrected at the end: copying 3 of 5 entries leaves 5 there until
  // SetEntryCount(3).
  std::memmove(PageBuffer(), source.PageBuffer(), static_cast<size_t>(source.EntriesOffset()));
  std::memmove(GetPKey(0), source.GetPKey(start_no), static_cast<size_t>(count) * source.EntrySize());
  SetEntryCount(count);
}

// Keeps this page's header and links. Both pages must share one entry layout, and the caller must
// have made sure of the room. With 4 entries here, 3 more land at positions 4 to 6 and the count
// becomes 7.
void TVLRBTreePage::AppendFrom(const TVLRBTreePage& source, int32_t start_no, int32_t count) {
  WillChange();
  const int32_t n = EntryCount();
  std::memmove(GetPKey(n), source.GetPKey(start_no), static_cast<size_t>(count) * EntrySize());
  SetEntryCount(n + count);
}

void TVLRBTreePage::InsertFrom(const TVLRBTreePage& source, int32_t start_no, int32_t count) {
  WillChange();
  const int32_t n = EntryCount();
  // Opens the gap before filling it; the ranges may overlap, hence memmove. With 5 entries here
  // and 2 arriving, entries 0 to 4 move to 2 to 6, and the new ones take 0 and 1.
  std::memmove(GetPKey(count), GetPKey(0), static_cast<size_t>(n) * EntrySize());
  std::memmove(GetPKey(0), source.GetPKey(start_no), static_cast<size_t>(count) * EntrySize());
  SetEntryCount(n + count);
}

// ---- tree operations ---------------------------------------------------------------

TVLRBTreePageController& TVLRBTreePage::Controller() {
  // Decided anew at each call: when CollapseRoot copies a leaf into the root, the same view
  // answers as a leaf from then on.
  if (IsLeaf()) return FLeafController;
  return FNodeController;
}

void TVLRBTreePage::InsertLeafEntry(int32_t session_id, const uint8_t* key, const uint8_t* reference,
                                    TVLRKeyPath& key_path) {
  Controller().InsertLeafEntry(session_id, key, reference, key_path);
}

bool TVLRBTreePage::DeleteLeafEntry(int32_t session_id, const uint8_t* key, const uint8_t* reference,
                                    TVLRKeyPath& key_path) {
  return Controller().DeleteLeafEntry(session_id, key, reference, key_path);
}

bool TVLRBTreePage::FindEntry(int32_t session_id, const uint8_t* key, const uint8_t* reference,
                              TVLRKeyPath& position) {
  return Controller().FindEntry(session_id, key, reference, position);
}

bool TVLRBTreePage::GetFirstPosition(int32_t session_id, TVLRKeyPath& position) {
  return Controller().GetFirstPosition(session_id, position);
}

bool TVLRBTreePage::GetLastPosition(int32_t session_id, TVLRKeyPath& position) {
  return Controller().GetLastPosition(session_id, position);
}

bool TVLRBTreePage::FindByCondition(int32_t session_id, bool first, const uint8_t* key, TVLRSearchCondition op,
                                    TVLRKeyPath& position) {
  // An empty root leaf is a valid tree, in which no condition finds anything.
  if (EntryCount() == 0) return false;
  return Controller().FindByCondition(session_id, first, key, op, position);
}

void TVLRBTreePage::FreeAllPages(int32_t session_id, int32_t root_page_no) {
  // The page numbered root_page_no is kept. Nodes pass kNoPage down to their children, so the
  // pages below are freed whatever their number.
  Controller().FreeAllPages(session_id, root_page_no, 0);
}

// Level 0 starts the depth count that stops a descent through looping links at 32 levels.
void TVLRBTreePage::GetFirstKey(int32_t session_id, uint8_t* key) { Controller().GetFirstKey(session_id, key, 0); }

bool TVLRBTreePage::FindPlaceForNewKey(int32_t session_id, const uint8_t* key, TVLRKeyPath& place) {
  return Controller().FindPlaceForNewKey(session_id, key, place);
}

void TVLRBTreePage::GetLastKey(int32_t session_id, uint8_t* key) { Controller().GetLastKey(session_id, key, 0); }

void TVLRBTreePage::InsertNodeEntry(int32_t session_id, const uint8_t* key, int32_t child_page_no,
                                    TVLRKeyPath& key_path) {
  if (IsLeaf()) RaiseVLR(20020, SInternalIndexError);
  FNodeController.InsertNodeEntry(session_id, key, child_page_no, key_path);
}

// Called on the parent of a page that has merged away; the last item of key_path names the entry
// to delete.
void TVLRBTreePage::DeleteNodeEntry(int32_t session_id, TVLRKeyPath& key_path, bool merge_with_left,
                                    const uint8_t* moved_key) {
  if (IsLeaf()) RaiseVLR(20024, SInternalIndexError);
  FNodeController.DeleteNodeEntry(session_id, key_path, merge_with_left, moved_key);
}

void TVLRBTreePage::CheckIntegrity(int32_t session_id, TVLRBTreeIntegrityCheck& check) {
  // Each node adds one path item before descending, so the count is this page's depth, 0 for the
  // root.
  const int32_t level = check.Path.Count();
  // A page reached twice makes the tree a graph: what is done to one of its
  // parents' entries would show through the other.
  if (!check.Visited.insert(PageNo()).second) RaiseVLR(20032, SIndexCircularLinks, {PageNo(), -1});
  // Splits and merges tell the root by its flag; a root node with one
  // entry would have collapsed.
  if (IsRoot() != (level == 0)) RaiseCorrupted("IsRoot", IsRoot() ? 1 : 0);
  if (level == 0 && !IsLeaf() && EntryCount() < 2) RaiseVLR(20029, SIndexIntegrityViolated, {PageNo(), 0});
  if (static_cast<size_t>(level) >= check.Levels.size()) check.Levels.resize(static_cast<size_t>(level) + 1);
  // The page visited before this one on the same level, as the walk goes from left to right. The
  // reference must not be used after the recursion below, which may resize Levels.
  TVLRBTreeIntegrityCheck::TLevel& last = check.Levels[static_cast<size_t>(level)];
  // Together with the next test this covers neighbours under different parents, which a node
  // comparing its own children cannot see. If page 5 precedes page 8, then 8 must name 5 as left
  // and 5 must have named 8 as right.
  if (LeftPageNo() != last.PageNo) RaiseVLR(20033, SIndexInvalidLeafLink, {PageNo(), -1});
  if (last.PageNo != kNoPage && last.RightPageNo != PageNo()) RaiseVLR(20034, SIndexInvalidLeafLink, {last.PageNo, -1});
  last = {PageNo(), RightPageNo()};
  if (level > 0 && EntryCount() == 0) RaiseVLR(IsLeaf() ? 20028 : 20029, SIndexIntegrityViolated, {PageNo(), 0});
  if (IsLeaf()) {
    // The first leaf reached sets the depth that the other leaves must share.
    if (check.LeafLevel == -1) check.LeafLevel = level;
    if (check.LeafLevel != level) RaiseVLR(20033, SIndexInvalidLeafLink, {PageNo(), -1});
  }
  Controller().CheckIntegrity(session_id, check);
}

// Inserts without a new descent if the remembered place still fits the pages as they are now.
// False means that nothing was changed and place is intact, so the caller can search again; a key
// already present next to the place also gives false. On success place has lost its leaf item.
bool InsertAtPlace(IVLRBTreeStore& store, int32_t session_id, int32_t root_page_no, const uint8_t* key,
                   const uint8_t* reference, TVLRKeyPath& place) {
  const int32_t levels = place.Count();
  if (levels == 0 || place.Item(0).PageNo != root_page_no) return false;
  const TVLRBTreeKeyRef& key_ref = store.KeyRef();
  // The path as the leftmost descent took it: on each node the child's
  // lower separator below key and its upper one not above it.
  for (int32_t level = 0; level + 1 < levels; ++level) {
    const TVLRKeyPathItem& item = place.Item(level);
    const TVLRBTreePage node(store, session_id, item.PageNo);
    const int32_t k = item.EntryNo;
    const int32_t count = node.EntryCount();
    // The range of k is tested before ChildPageNo(k) reads that entry. A differing entry count
    // shows that the node has changed since the path was taken.
    if (node.IsLeaf() || count != item.EntryCount || k < 0 || k >= count ||
        node.ChildPageNo(k) != place.Item(level + 1).PageNo) {
      return false;
    }
    // With separators 10 at entry 1 and 20 at entry 2, key 20 belongs to child 1: 10 is below it
    // and 20 is not exceeded. Entry 2 would be refused here. Entry 0 has no lower separator to
    // compare.
    if (k > 0 && key_ref.CompareKeys(node.GetPKey(k), key) >= 0) return false;
    if (k + 1 < count && key_ref.CompareKeys(key, node.GetPKey(k + 1)) > 0) return false;
  }
  // The leaf: key strictly between its neighbours there, and below the
  // next leaf's first key when it goes last.
  const TVLRKeyPathItem leaf_item = place.Leaf();
  TVLRBTreePage leaf(store, session_id, leaf_item.PageNo);
  const int32_t position = leaf_item.EntryNo;
  const int32_t count = leaf.EntryCount();
  // A position equal to the count is valid and means behind the last entry.
  if (!leaf.IsLeaf() || count != leaf_item.EntryCount || position < 0 || position > count) return false;
  if (position > 0 && key_ref.CompareKeys(leaf.GetPKey(position - 1), key) >= 0) return false;
  if (position < count) {
    if (key_ref.CompareKeys(key, leaf.GetPKey(position)) >= 0) return false;
  } else if (leaf.RightPageNo() != kNoPage) {
    // The separators allow a key equal to the upper one, so an equal entry may open the next leaf.
    // This view ends with the block, before the insertion starts.
    const TVLRBTreePage next(store, session_id, leaf.RightPageNo());
    if (next.EntryCount() > 0 && key_ref.CompareKeys(key, next.GetPKey(0)) >= 0) return false;
  }
  // InsertLeafEntryAt expects the parents alone in the path, as a split climbs through them.
  place.DeleteLastItem();
  leaf.LeafController().InsertLeafEntryAt(session_id, key, reference, position, place);
  return true;
}

// Returns normally for a sound tree and raises at the first violation found.
void CheckBTreeIntegrity(IVLRBTreeStore& store, int32_t session_id, int32_t root_page_no) {
  TVLRBTreeIntegrityCheck check;
  TVLRBTreePage(store, session_id, root_page_no).CheckIntegrity(session_id, check);
  for (const TVLRBTreeIntegrityCheck::TLevel& level : check.Levels) {
    // Only after the whole walk is the page recorded for a level known to be its last, which must
    // have no right neighbour.
    if (level.RightPageNo != kNoPage) RaiseVLR(20034, SIndexInvalidLeafLink, {level.PageNo, -1});
  }
}

}  // namespace vlr
