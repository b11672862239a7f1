/*
 * Keeps a table's B-tree index: fills it from the rows, changes entries as rows change, and
 * answers position, navigation, range and record number requests. Pages come from the table and
 * return to it through the page functions below, while TVLRBTreePage does the descents. A search
 * yields a key path, one item per level, which later steps move along. To spare descents, the
 * object remembers the place a uniqueness check found, one leaf and a copy of the root node, and
 * stamps tell whether these still hold. CanInsertRecord followed by InsertRecord for the same row
 * and session therefore needs only one search.
 */
#include "dbengine/index/vlr_btree_index.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <typeinfo>
#include <utility>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/index/vlr_btree_bulk_build.h"
#include "dbengine/index/vlr_btree_format.h"
#include "dbengine/index/vlr_btree_messages.h"
#include "dbengine/tables/vlr_base_session.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_field_def.h"
#include "dbengine/tables/vlr_index_table_interface.h"

namespace vlr {

namespace {

using TReference = std::array<uint8_t, kBTreeRecordReferenceSize>;

// A leaf entry's reference: PageNo Int32, then PageItemNo UInt16.
TReference ReferenceOf(const TVLRRecordID& record_id) {
  // The two fields are copied one by one, so padding in TVLRRecordID cannot reach the stored
  // entry. Page 5, item 3 becomes the bytes 05 00 00 00 03 00.
  TReference reference{};
  std::memcpy(reference.data(), &record_id.PageNo, 4);
  std::memcpy(reference.data() + 4, &record_id.PageItemNo, 2);
  return reference;
}

TVLRRecordID RecordIDAt(const uint8_t* reference) {
  TVLRRecordID record_id;
  std::memcpy(&record_id.PageNo, reference, 4);
  std::memcpy(&record_id.PageItemNo, reference + 4, 2);
  return record_id;
}

int32_t CursorSessionID(const TVLRCursor& cursor) { return cursor.Session()->SessionID(); }

}  // namespace

// ---- the table's index pages --------------------------------------------------

TVLRPage* TVLRBTreeIndex::AddIndexPage(int32_t session_id) {
  // FReports counts the calls that may change the tree. StampOf includes it, so places remembered
  // before the call go stale. It is raised before the table is called, so a call that throws has
  // been counted too. A new function that changes index pages must count here as well.
  ++FReports;
  return TableData().AddIndexPage(session_id);
}

std::vector<int32_t> TVLRBTreeIndex::AddIndexPages(int32_t session_id, int32_t count) {
  ++FReports;
  return TableData().AddIndexPages(session_id, count);
}

// While one of these lives, the leaf given back last stays with the index instead of going to the
// table, so one scan step can look at the same leaf several times for one fetch. Scopes may nest:
// the outermost one sets the session and, at its end, returns the leaf still held. Its destructor
// also runs when the search throws, so the leaf goes back then too.
class TVLRBTreeIndex::TSearchLeafScope {
 public:
  TSearchLeafScope(TVLRBTreeIndex& index, int32_t session_id) : FIndex(index) {
    if (FIndex.FSearchDepth++ == 0) FIndex.FSearchSessionID = session_id;
  }
  ~TSearchLeafScope() {
    if (--FIndex.FSearchDepth > 0) return;
    FIndex.FSearchSessionID = -1;
    if (TVLRPage* leaf = std::exchange(FIndex.FSearchLeaf, nullptr)) FIndex.TableData().PutIndexPage(leaf);
  }
  TSearchLeafScope(const TSearchLeafScope&) = delete;
  TSearchLeafScope& operator=(const TSearchLeafScope&) = delete;

 private:
  TVLRBTreeIndex& FIndex;
};

// The held leaf is moved out, not shared: until its user puts it back, a second request for the
// same page goes to the table. The session must match too, because the leaf was fetched for the
// session of the outermost scope.
TVLRPage* TVLRBTreeIndex::GetIndexPage(int32_t session_id, int32_t page_no) {
  if (FSearchLeaf != nullptr && FSearchLeaf->PageNo() == page_no && session_id == FSearchSessionID) {
    return std::exchange(FSearchLeaf, nullptr);
  }
  return TableData().GetIndexPage(session_id, page_no);
}

void TVLRBTreeIndex::PutIndexPage(TVLRPage* page) {
  // A descent gives its leaf back first and the pages above after it: the
  // leaf is told by its flag.
  if (FSearchDepth > 0 && page != nullptr && page->PageBuffer() != nullptr &&
      page->PageBuffer()[kBTreeIsLeafOffset] == 1) {
    // The new leaf takes the place of the one held before, and that older one goes back to the
    // table. With leaf 7 held and leaf 8 put back, 8 is held and 7 is returned; with none held,
    // nothing is returned yet.
    page = std::exchange(FSearchLeaf, page);
    if (page == nullptr) return;
  }
  TableData().PutIndexPage(page);
}

void TVLRBTreeIndex::RemoveIndexPage(int32_t session_id, int32_t page_no) {
  ++FReports;
  TableData().RemoveIndexPage(session_id, page_no);
}

void TVLRBTreeIndex::UpdateIndexPage(int32_t session_id, TVLRPage* page) {
  ++FReports;
  TableData().UpdateIndexPage(session_id, page);
}

bool TVLRBTreeIndex::UpdateIndexPageRanges(int32_t session_id, TVLRPage* page, std::span<const TVLRPageRange> ranges) {
  ++FReports;
  return TableData().UpdateIndexPageRanges(session_id, page, ranges);
}

int32_t TVLRBTreeIndex::IndexPageLimit() { return TableData().IndexPageLimit(); }

// ---- creating, opening, dropping ------------------------------------------------

void TVLRBTreeIndex::BuildKeyLayout(const TVLRIndexDef& index_def) {
  FKeyRef.Assign(index_def, TableData().IndexFieldDefs());
  FKeyRef.SetReferenceSize(kBTreeRecordReferenceSize);
  // Splits need two entries per page; a longer key could never be stored.
  FKeyRef.CheckFitsPage(TableData().IndexPageSize());
}

void TVLRBTreeIndex::OpenIndex(const TVLRIndexDef& index_def) {
  TVLRIndex::OpenIndex(index_def);
  BuildKeyLayout(*FIndexDef);
  // Another definition's tree: nothing found in the last one holds.
  FHeldPlace.SessionID = -1;
  // Empty stamps make the kept leaf and root count as unknown. The root copy's count is zeroed as
  // well, because InsertEntry takes a count above 0 to mean that the copied entries are usable.
  FKeptLeaf.Stamp = {};
  FKeptRoot.Stamp = {};
  FKeptRoot.Count = 0;
}

// Writes the new root number into both the object's own definition and the one passed in, since
// the two are separate copies. InsertRecord passes the object's own definition, and then both
// writes go to the same place.
void TVLRBTreeIndex::MakeRoot(int32_t session_id, TVLRIndexDef& index_def) {
  TVLRBTreePagePtr root = TVLRBTreePage::Add(*this, session_id);
  root->InitAsRoot();
  FIndexDef->SetRootPageNo(root->PageNo());
  index_def.SetRootPageNo(root->PageNo());
}

// The steps depend on each other: the key layout is built from the definition the base class call
// sets up, the root page is formatted with that layout, and the rows are then filled in under that
// root.
void TVLRBTreeIndex::CreateIndex(TVLRCursor& cursor, TVLRIndexDef& index_def) {
  TVLRIndex::CreateIndex(cursor, index_def);
  BuildKeyLayout(*FIndexDef);
  const int32_t session_id = CursorSessionID(cursor);
  MakeRoot(session_id, index_def);
  FillFromRows(session_id);
}

// Reads the rows in the table's order and gathers their entries in runs of at most key_bytes_limit
// bytes, though at least one entry. A table that fits in one run is sorted and written as a whole
// tree; a larger one is sorted run by run and its entries inserted one at a time. REQUIRES: the
// root is an empty leaf, else the whole-tree build raises 20020.
void TVLRBTreeIndex::FillFromRows(int32_t session_id, size_t key_bytes_limit) {
  const TVLRFieldDefs* field_defs = TableData().IndexFieldDefs();
  if (field_defs == nullptr) RaiseVLR(20045, SIndexPointerIsNil);
  std::vector<uint8_t> record(static_cast<size_t>(field_defs->GetMemoryRecordBufferSize()), 0);
  TVLRNavigationInfo info;
  info.SessionID = session_id;
  info.GetRecordMode = grmNext;
  info.RecordBuffer = record.data();
  info.FirstPosition = true;
  const auto key_size = static_cast<size_t>(FKeyRef.KeySize());
  const size_t entry_size = key_size + kBTreeRecordReferenceSize;
  // With 5 key bytes an entry takes 11 bytes, so a limit of 100 gives runs of 9 entries. The
  // maximum with 1 keeps a limit smaller than one entry from giving runs of none.
  const size_t run_entries = std::max<size_t>(1, key_bytes_limit / entry_size);
  // Each entry as a leaf holds it: the key, then the row's reference.
  std::vector<uint8_t> entries;
  size_t count = 0;
  bool inserted = false;
  auto write_run = [&](bool whole) {
    std::vector<const uint8_t*> sorted(count);
    // These pointers are taken only once the run is complete, because growing the entries vector
    // moves its storage. Equal keys sort by address, which here is the order in which the rows
    // were read.
    for (size_t i = 0; i < count; ++i) sorted[i] = entries.data() + i * entry_size;
    SortBTreeEntries(FKeyRef, sorted);
    // The whole-tree build needs an empty root, so it serves only when no earlier run was written.
    // A run that fills up exactly is written by inserts even if no row follows, since the loop
    // cannot know that yet.
    if (whole && !inserted) {
      BuildBTreeFromSortedEntries(*this, session_id, RootPageNo(), sorted);
    } else {
      for (const uint8_t* entry : sorted) InsertEntry(session_id, entry, entry + key_size);
    }
    inserted = true;
    count = 0;
  };
  for (;;) {
    TableData().GetRecordBuffer(info);
    if (info.GetRecordResult != grrOK) break;
    // Room grows from 64 entries by doubling, capped at one run. The cap is enough because a full
    // run is written at once and sets count back to 0, so count + 1 does not pass run_entries
    // here.
    if (entries.size() < (count + 1) * entry_size) {
      entries.resize(std::min(run_entries, std::max<size_t>(64, count * 2)) * entry_size);
    }
    uint8_t* entry = entries.data() + count * entry_size;
    FKeyRef.MakeKeyFromRecordBuffer(record.data(), entry);
    const TReference reference = ReferenceOf(info.RecordID);
    std::memcpy(entry + key_size, reference.data(), reference.size());
    if (++count == run_entries) write_run(false);
    // Only the first read starts at the table's first row. With both flags off, the next one steps
    // on from the row named by info.RecordID.
    info.FirstPosition = false;
    info.LastPosition = false;
  }
  if (count > 0) write_run(true);
  FKeyPathCache.Clear(-1);
}

// Reads no rows: the index starts empty on a page the caller has already added. As in MakeRoot,
// both copies of the definition get the root number.
void TVLRBTreeIndex::CreateIndex(int32_t session_id, int32_t page_no, TVLRIndexDef& index_def) {
  TVLRIndex::CreateIndex(session_id, page_no, index_def);
  BuildKeyLayout(*FIndexDef);
  // The page was added without a format: it is not read through Fetch's
  // checks before it is one.
  TVLRBTreePage root(*this, GetIndexPage(session_id, page_no), session_id);
  root.InitAsRoot();
  FIndexDef->SetRootPageNo(page_no);
  index_def.SetRootPageNo(page_no);
}

// Frees the tree's pages. With empty_index the root page is spared and formatted as an empty root,
// so its number stays valid; otherwise the root goes too and the object's definition is left
// without one. Remembered paths are cleared first because they name pages about to be freed. An
// index without a root has nothing to free.
void TVLRBTreeIndex::DropIndex(int32_t session_id, bool empty_index) {
  if (RootPageNo() == kNoPage) return;
  FKeyPathCache.Clear(-1);
  TVLRBTreePage root = FetchRoot(session_id);
  if (empty_index) {
    root.FreeAllPages(session_id, root.PageNo());
    root.InitAsRoot();
    return;
  }
  root.FreeAllPages(session_id, kNoPage);
  FIndexDef->SetRootPageNo(kNoPage);
}

// REQUIRES: the index has a root. The callers here either test RootPageNo() first or have just
// made the root.
TVLRBTreePage TVLRBTreeIndex::FetchRoot(int32_t session_id) {
  ++FDescents;
  return TVLRBTreePage(*this, session_id, RootPageNo());
}

void TVLRBTreeIndex::CheckIntegrity(int32_t session_id) {
  if (RootPageNo() != kNoPage) CheckBTreeIntegrity(*this, session_id, RootPageNo());
}

// ---- keeping the index in step with the rows ----------------------------------

void TVLRBTreeIndex::InsertKey(int32_t session_id, const uint8_t* key, const TVLRRecordID& record_id) {
  const TReference reference = ReferenceOf(record_id);
  InsertEntry(session_id, key, reference.data());
}

// Speeds up inserts that follow each other. The first insert goes through the root and leaves a
// stamp; if that still holds at the second, the root node's entries are copied; from the third on,
// the child is chosen on the copy and the root page is not fetched. A root that is itself a leaf
// is not copied, since it takes the new entries itself.
void TVLRBTreeIndex::InsertEntry(int32_t session_id, const uint8_t* key, const uint8_t* reference) {
  TVLRKeyPath path;
  const uint64_t generation = TableData().IndexPagesGeneration();
  const bool steady = Holds(FKeptRoot.Stamp, session_id);
  if (steady && FKeptRoot.Count > 0) {
    // The root is as the copy has it: the node controller's choice of child
    // made on the copy.
    TVLRKeySearchResult result;
    // The search begins at entry 1 because the key of node entry 0 is not meaningful. With
    // separators 20 and 40 at entries 1 and 2, key 30 has position 2, not found, and goes to child
    // 1; key 20 is found at 1 and goes to child 1; key 5 has position 1, not found, and goes to
    // child 0.
    const int32_t position = FindKeyPositionIn(FKeyRef, key, FKeptRoot.Entries.data(), FKeptRoot.EntrySize, 1,
                                               FKeptRoot.Count, TVLRKeyDirection::Any, result);
    const int32_t child = result == TVLRKeySearchResult::Found ? position : position - 1;
    // The leaf is entered directly, so the root's item is added by hand: the path then looks as it
    // would after a descent from the root.
    path.AddItem(RootPageNo(), child, FKeptRoot.Count);
    TVLRBTreePage(*this, session_id, FKeptRoot.ChildPageNo(child)).InsertLeafEntry(session_id, key, reference, path);
  } else {
    TVLRBTreePage root = FetchRoot(session_id);
    FKeptRoot.Count = 0;
    if (steady && !root.IsLeaf()) {
      const auto size = static_cast<size_t>(root.EntryCount()) * root.EntrySize();
      FKeptRoot.Entries.assign(root.GetPKey(0), root.GetPKey(0) + size);
      FKeptRoot.Count = root.EntryCount();
      FKeptRoot.EntrySize = root.EntrySize();
      FKeptRoot.KeyPrefixSize = root.KeyPrefixSize();
    }
    root.InsertLeafEntry(session_id, key, reference, path);
  }
  // A split adds a page, which moves the generation: else only a leaf took
  // the key, and the root stands as it was.
  if (generation != kNoIndexPagesGeneration && TableData().IndexPagesGeneration() == generation) {
    // Stamped anew after the insert, because the insert itself raised FReports and made the
    // earlier stamp stale. A table that gives no generation cannot show whether a split happened,
    // so nothing is kept for it.
    FKeptRoot.Stamp = StampOf(session_id);
  } else {
    FKeptRoot.Stamp = {};
    FKeptRoot.Count = 0;
  }
}

bool TVLRBTreeIndex::DeleteKey(int32_t session_id, const uint8_t* key, const TVLRRecordID& record_id) {
  const TReference reference = ReferenceOf(record_id);
  TVLRKeyPath path;
  return FetchRoot(session_id).DeleteLeafEntry(session_id, key, reference.data(), path);
}

// Tries the cheapest way first: the place and key held by CanInsertRecord, then the held place
// with a newly made key, then an ordinary insert through the root. An index that has no root yet
// gets one here, recorded in the object's own definition.
void TVLRBTreeIndex::InsertRecord(TVLRCursor& cursor) {
  const int32_t session_id = CursorSessionID(cursor);
  if (RootPageNo() == kNoPage) MakeRoot(session_id, *FIndexDef);
  const void* record = cursor.CurrentRecordBuffer();
  // The row the check held a place for makes the key the check made: that
  // key serves (nothing the insert does changes it).
  if (FHeldPlace.SessionID == session_id && FHeldPlace.Key.size() == static_cast<size_t>(FKeyRef.KeySize()) &&
      FKeyRef.RecordMakesKey(record, FHeldPlace.Key.data())) {
    const uint8_t* key = FHeldPlace.Key.data();
    // A failed attempt gives up the held place but leaves the bytes of FHeldPlace.Key alone, so
    // key still points at a valid key for InsertKey.
    if (!InsertAtHeldPlace(session_id, key, cursor.CurrentRecordID)) InsertKey(session_id, key, cursor.CurrentRecordID);
    return;
  }
  const TVLRRecordKey key(FKeyRef, record);
  if (!InsertAtHeldPlace(session_id, key.data(), cursor.CurrentRecordID)) {
    InsertKey(session_id, key.data(), cursor.CurrentRecordID);
  }
}

// Uses the place CanInsertRecord found, provided session and key are the same. The place is given
// up before anything is tried, so it serves one attempt at most, even if that attempt throws.
// False means the caller still has to insert the key.
bool TVLRBTreeIndex::InsertAtHeldPlace(int32_t session_id, const uint8_t* key, const TVLRRecordID& record_id) {
  if (FHeldPlace.SessionID != session_id) return false;
  FHeldPlace.SessionID = -1;
  if (FHeldPlace.Key.size() != static_cast<size_t>(FKeyRef.KeySize()) ||
      std::memcmp(FHeldPlace.Key.data(), key, FHeldPlace.Key.size()) != 0) {
    return false;
  }
  const TReference reference = ReferenceOf(record_id);
  TVLRKeyPath& place = FHeldPlace.Place;
  const TVLRKeyPathItem leaf_item = place.Leaf();
  const uint64_t generation = TableData().IndexPagesGeneration();
  bool inserted = false;
  bool last_leaf = false;
  if (Holds(FHeldPlace.Stamp, session_id)) {
    // Nothing changed the tree since the check: its place holds as found,
    // and only the leaf is asked for, its header checked when it was first
    // fetched (see FKeptLeaf).
    TVLRBTreePage leaf(*this, session_id, leaf_item.PageNo, TVLRBTreePage::TCheckedBefore{});
    if (leaf.IsLeaf() && leaf.EntryCount() == leaf_item.EntryCount) {
      // The leaf's own item is taken off so that the path holds only the levels above it. It is
      // put back with one entry more once the insert is known to have stayed in this leaf.
      place.DeleteLastItem();
      leaf.LeafController().InsertLeafEntryAt(session_id, key, reference.data(), leaf_item.EntryNo, place);
      inserted = true;
      const int32_t count = leaf.EntryCount();
      // A count of exactly one more shows that the entry was added here without the leaf being
      // divided. With no page to the right, its last key is then the greatest in the tree, which
      // lets the next check accept a higher key without fetching the leaf.
      if (count == leaf_item.EntryCount + 1 && leaf.RightPageNo() == kNoPage) {
        last_leaf = true;
        FKeptLeaf.LastKey.assign(leaf.GetPKey(count - 1), leaf.GetPKey(count - 1) + leaf.KeyPrefixSize());
      }
    }
  }
  if (!inserted && !InsertAtPlace(*this, session_id, RootPageNo(), key, reference.data(), place)) return false;
  // A split adds a page, which moves the generation: the leaf is kept only
  // when the key went into it alone.
  if (generation != kNoIndexPagesGeneration && TableData().IndexPagesGeneration() == generation) {
    // An insert at entry 4 of a leaf with 9 entries is remembered as entry 4 of 10.
    // FindPlaceInKeptLeaf compares this count with the page and gives no answer when they differ.
    place.AddItem(leaf_item.PageNo, leaf_item.EntryNo, leaf_item.EntryCount + 1);
    FKeptLeaf.Path = place;
    FKeptLeaf.Stamp = StampOf(session_id);
    FKeptLeaf.IsLastLeaf = last_leaf;
  }
  return true;
}

// The key is made from the cursor's current buffer, which must therefore hold the row as it was
// indexed. An entry that cannot be found raises 20027, because index and table are then out of
// step.
void TVLRBTreeIndex::DeleteRecord(TVLRCursor& cursor) {
  const TVLRRecordKey key(FKeyRef, cursor.CurrentRecordBuffer());
  if (RootPageNo() == kNoPage || !DeleteKey(CursorSessionID(cursor), key.data(), cursor.CurrentRecordID)) {
    RaiseVLR(20027, SCannotDeleteIndexEntry);
  }
}

void TVLRBTreeIndex::UpdateRecord(TVLRCursor& cursor) {
  // Columns equal in the two rows: no keys to build.
  if (FKeyRef.CompareRecords(cursor.EditRecordBuffer(), cursor.CurrentRecordBuffer(), FKeyRef.PartCount()) == 0) {
    return;
  }
  const TVLRRecordKey old_key(FKeyRef, cursor.EditRecordBuffer());
  const TVLRRecordKey new_key(FKeyRef, cursor.CurrentRecordBuffer());
  // Keys equal over all columns (a change of case in a case-insensitive
  // column among them) leave the entry where it is.
  if (FKeyRef.CompareKeys(old_key.data(), new_key.data()) == 0) return;
  const int32_t session_id = CursorSessionID(cursor);
  // The old entry is found by its key and the row's reference, and it goes before the new one is
  // added. If the insert then fails, the entry is already gone, and the caller has to cancel the
  // change set. A place held by CanUpdateRecord is not used, since it was found before this
  // delete.
  if (RootPageNo() == kNoPage || !DeleteKey(session_id, old_key.data(), cursor.CurrentRecordID)) {
    RaiseVLR(20027, SCannotDeleteIndexEntry);
  }
  InsertKey(session_id, new_key.data(), cursor.CurrentRecordID);
}

// The state in which a remembered place was found: the session, the table's state, its index page
// generation and this object's own count of changes. Take the stamp after the last change the
// place takes into account, or the place is stale from the start.
TVLRBTreeIndex::TTreeStamp TVLRBTreeIndex::StampOf(int32_t session_id) {
  return {session_id, TableData().IndexStateStamp(), TableData().IndexPagesGeneration(), FReports};
}

// Tries to answer a uniqueness check from one leaf. Held means the key exists, Place gives its
// position, and Unknown sends the caller to the root. With keys 10, 20 and 30 in the leaf, 20 is
// Held, 25 gets position 2 and 5 is Unknown; 35 gets position 3 only if no leaf lies to the right.
TVLRBTreeIndex::TKeptLeafAnswer TVLRBTreeIndex::FindPlaceInKeptLeaf(int32_t session_id, const uint8_t* key,
                                                                    TVLRKeyPath& place) {
  if (!Holds(FKeptLeaf.Stamp, session_id)) return TKeptLeafAnswer::Unknown;
  const TVLRKeyPathItem& item = FKeptLeaf.Path.Leaf();
  // Keys arriving in order: above the last key of the tree.
  if (FKeptLeaf.IsLastLeaf && item.EntryCount > 0 && FKeyRef.CompareKeys(key, FKeptLeaf.LastKey.data()) > 0) {
    place = FKeptLeaf.Path;
    place.Leaf().EntryNo = item.EntryCount;
    return TKeptLeafAnswer::Place;
  }
  TVLRBTreePage leaf(*this, session_id, item.PageNo, TVLRBTreePage::TCheckedBefore{});
  const int32_t count = leaf.EntryCount();
  if (!leaf.IsLeaf() || count != item.EntryCount) return TKeptLeafAnswer::Unknown;
  // Refreshed while the leaf is at hand, so that the next key in a rising series is answered by
  // the test above without a fetch.
  FKeptLeaf.IsLastLeaf = count > 0 && leaf.RightPageNo() == kNoPage;
  if (FKeptLeaf.IsLastLeaf) {
    FKeptLeaf.LastKey.assign(leaf.GetPKey(count - 1), leaf.GetPKey(count - 1) + leaf.KeyPrefixSize());
  }
  TVLRKeySearchResult result;
  const int32_t position = leaf.LeafController().FindKeyPosition(key, 0, TVLRKeyDirection::Any, result);
  if (result == TVLRKeySearchResult::Found) return TKeptLeafAnswer::Held;
  // Every key left of the leaf is at most its first, every key right of it
  // at least its last, and the separators above lie between: a key above
  // the first and below the last, or above every key of the last leaf, has
  // its place here, where the descent from the root would end.
  if (position == 0 || (position == count && leaf.RightPageNo() != kNoPage)) return TKeptLeafAnswer::Unknown;
  place = FKeptLeaf.Path;
  place.Leaf().EntryNo = position;
  return TKeptLeafAnswer::Place;
}

// For a primary or unique index, tells whether the key is still free and holds its place for
// InsertRecord. Other indexes accept any key, and no place is held for them.
bool TVLRBTreeIndex::CanInsertRecord(int32_t session_id, const void* record_buffer) {
  if (RootPageNo() == kNoPage || !(FIndexDef->Primary() || FIndexDef->Unique())) return true;
  const TVLRRecordKey key(FKeyRef, record_buffer);
  // No session owns the held place while it is being rewritten. The session is set again only
  // after a search succeeds, so a duplicate key or an exception leaves no half-made place that an
  // insert could take.
  FHeldPlace.SessionID = -1;
  FHeldPlace.Place.Clear();
  switch (FindPlaceInKeptLeaf(session_id, key.data(), FHeldPlace.Place)) {
    case TKeptLeafAnswer::Held: return false;
    case TKeptLeafAnswer::Place: break;
    case TKeptLeafAnswer::Unknown:
      if (!FetchRoot(session_id).FindPlaceForNewKey(session_id, key.data(), FHeldPlace.Place)) return false;
      // Another leaf, maybe: the next check looks at it first.
      FKeptLeaf.IsLastLeaf = false;
      break;
  }
  FHeldPlace.SessionID = session_id;
  FHeldPlace.Key.assign(key.data(), key.data() + FKeyRef.KeySize());
  FHeldPlace.Stamp = StampOf(session_id);
  FKeptLeaf.Path = FHeldPlace.Place;
  FKeptLeaf.Stamp = FHeldPlace.Stamp;
  return true;
}

// Makes the same two equality tests as UpdateRecord, and needs them: if the key stays at 7,
// CanInsertRecord would find the row's own entry for 7 and refuse the update as a duplicate.
bool TVLRBTreeIndex::CanUpdateRecord(int32_t session_id, const void* old_record_buffer,
                                     const void* new_record_buffer) {
  if (FKeyRef.CompareRecords(old_record_buffer, new_record_buffer, FKeyRef.PartCount()) == 0) return true;
  const TVLRRecordKey old_key(FKeyRef, old_record_buffer);
  const TVLRRecordKey new_key(FKeyRef, new_record_buffer);
  if (FKeyRef.CompareKeys(old_key.data(), new_key.data()) == 0) return true;
  return CanInsertRecord(session_id, new_record_buffer);
}

// ---- positions ----------------------------------------------------------------------

bool TVLRBTreeIndex::GetIndexPosition(int32_t session_id, const TVLRRecordID& record_id, const void* record_buffer,
                                      TVLRKeyPath& position) {
  position.Clear();
  if (RootPageNo() == kNoPage) return false;
  // The reference is searched for along with the key, because in an index that is not unique
  // several rows can share a key and only the reference tells them apart.
  const TVLRRecordKey key(FKeyRef, record_buffer);
  const TReference reference = ReferenceOf(record_id);
  return FetchRoot(session_id).FindEntry(session_id, key.data(), reference.data(), position);
}

int32_t TVLRBTreeIndex::CompareRecordPositionsInIndex(const TVLRKeyPath* position1, const TVLRKeyPath* position2) {
  if (position1 == nullptr) RaiseVLR(10384, SNilPointerOccured);
  if (position2 == nullptr) RaiseVLR(10385, SNilPointerOccured);
  return position1->Compare(*position2);
}

bool TVLRBTreeIndex::GotoFirst(int32_t session_id, TVLRKeyPath& path) {
  path.Clear();
  if (RootPageNo() == kNoPage) return false;
  return FetchRoot(session_id).GetFirstPosition(session_id, path);
}

bool TVLRBTreeIndex::GotoLast(int32_t session_id, TVLRKeyPath& path) {
  path.Clear();
  if (RootPageNo() == kNoPage) return false;
  return FetchRoot(session_id).GetLastPosition(session_id, path);
}

// After the item at level has moved by one entry, every level below it passes to the neighbouring
// page, at its first entry going forward or its last going back. The sibling links lead there, so
// no child reference is read. No neighbour while an upper level still had an entry to move to
// means the links and the nodes disagree, which raises an error.
void TVLRBTreeIndex::MoveLowerLevels(int32_t session_id, TVLRKeyPath& path, int32_t level, bool forward) {
  for (int32_t i = level + 1; i < path.Count(); ++i) {
    TVLRKeyPathItem& item = path.Item(i);
    const int32_t neighbour_no = [&] {
      const TVLRBTreePage page(*this, session_id, item.PageNo);
      return forward ? page.RightPageNo() : page.LeftPageNo();
    }();
    if (neighbour_no == kNoPage) RaiseVLR(forward ? 20070 : 20071, SInvalidIndexPageNumber);
    const TVLRBTreePage neighbour(*this, session_id, neighbour_no);
    const int32_t count = neighbour.EntryCount();
    item = {neighbour_no, forward ? 0 : count - 1, count};
  }
}

bool TVLRBTreeIndex::GotoNext(int32_t session_id, TVLRKeyPath& path) {
  if (path.Empty()) RaiseVLR(20069, SInvalidIndexPosition);
  // Climbs to the deepest level that still has an entry to the right. With the root at entry 1 of
  // 3 and the leaf at entry 9 of 10, the leaf is exhausted, so the root moves to 2 and the leaf
  // level to entry 0 of the next page. At the end of the tree the path is left unchanged.
  int32_t level = path.Count() - 1;
  while (level >= 0 && path.Item(level).EntryNo >= path.Item(level).EntryCount - 1) --level;
  if (level < 0) return false;
  ++path.Item(level).EntryNo;
  MoveLowerLevels(session_id, path, level, true);
  return true;
}

bool TVLRBTreeIndex::GotoPrior(int32_t session_id, TVLRKeyPath& path) {
  if (path.Empty()) RaiseVLR(20069, SInvalidIndexPosition);
  int32_t level = path.Count() - 1;
  while (level >= 0 && path.Item(level).EntryNo <= 0) --level;
  if (level < 0) return false;
  --path.Item(level).EntryNo;
  MoveLowerLevels(session_id, path, level, false);
  return true;
}

TVLRRecordID TVLRBTreeIndex::GetPositionReference(int32_t session_id, const TVLRKeyPath& path) {
  if (path.Empty()) RaiseVLR(20068, SInvalidIndexPosition);
  const TVLRBTreePage leaf(*this, session_id, path.Leaf().PageNo);
  // A path kept across a change of the tree may name an entry that is gone.
  const int32_t entry_no = path.Leaf().EntryNo;
  if (!leaf.IsLeaf() || entry_no < 0 || entry_no >= leaf.EntryCount()) RaiseVLR(20068, SInvalidIndexPosition);
  return RecordIDAt(leaf.GetPReference(entry_no));
}

// ---- navigation ---------------------------------------------------------------------

void TVLRBTreeIndex::GetRecordBuffer(int32_t session_id, TVLRNavigationInfo& info) {
  // Finds the current row's path, moves it one entry and has the table read the row it then names.
  // The path comes from the cache if it has one for this row and state; otherwise it is searched
  // for with the values in info.RecordBuffer, which must then hold the current row.
  if (info.GetRecordMode == grmCurrent) RaiseVLR(20053, SInvalidIndexGetRecordMode);
  if (RootPageNo() == kNoPage) {
    info.GetRecordResult = grrEOF;
    return;
  }
  // Read once, before the move, and used for both the lookup and the later store. A path is thus
  // filed under the state in which it was found, even if the state changes while the row is read.
  const uint32_t state = TableData().IndexStateStamp();
  TVLRKeyPath path =
      FKeyPathCache.GetKeyPath(session_id, info.RecordID, info.FirstPosition || info.LastPosition, state);
  bool placed = false;
  bool moved = false;
  if (info.FirstPosition) {
    placed = moved = GotoFirst(session_id, path);
  } else if (info.LastPosition) {
    placed = moved = GotoLast(session_id, path);
  } else {
    placed = !path.Empty() || GetIndexPosition(session_id, info.RecordID, info.RecordBuffer, path);
    if (placed) moved = Step(session_id, info.GetRecordMode == grmNext, path);
  }
  if (!placed) {
    info.GetRecordResult = grrError;
    return;
  }
  if (!moved) {
    const bool forward = info.GetRecordMode == grmNext;
    info.GetRecordResult = forward ? grrEOF : grrBOF;
    // Running off an end sets the flag for that end. If the caller keeps info, a step back after
    // the end of the index starts at the last entry and returns the last row instead of skipping
    // it.
    info.LastPosition = forward;
    info.FirstPosition = !forward;
    return;
  }
  info.GetRecordResult = grrOK;
  info.FirstPosition = false;
  info.LastPosition = false;
  info.RecordID = GetPositionReference(session_id, path);
  const TVLRGetRecordMode mode = info.GetRecordMode;
  // The table is asked for exactly the row named by info.RecordID. The caller's mode is put back
  // afterwards, also when the read throws, so the next step keeps its direction.
  info.GetRecordMode = grmCurrent;
  try {
    TableData().GetRecordBuffer(info);
  } catch (...) {
    info.GetRecordMode = mode;
    throw;
  }
  info.GetRecordMode = mode;
  FKeyPathCache.SetKeyPath(session_id, info.RecordID, path, state);
}

// ---- range scans --------------------------------------------------------------------

bool TVLRBTreeIndex::FindByScanCondition(int32_t session_id, bool first, const TVLRScanSearchCondition& condition,
                                         TVLRKeyPath& path) {
  path.Clear();
  if (RootPageNo() == kNoPage) return false;
  const TVLRRecordKey key(FKeyRef, condition.KeyRecordBuffer);
  // The key is made with all its columns, but only the leading KeyFieldCount take part in the
  // descent: in an index on two columns, a count of 1 matches on the first alone. The limit sits
  // in the shared key layout, so the scope must live until the descent is over.
  TVLRCompareFieldCountScope scope(FKeyRef, condition.KeyFieldCount);
  return FetchRoot(session_id).FindByCondition(session_id, first, key.data(), condition.Condition, path);
}

bool TVLRBTreeIndex::FindStartPosition(int32_t session_id, bool restart, bool go_forward,
                                       const TVLRScanSearchCondition* start_condition, const void* record_buffer,
                                       const TVLRRecordID& record_id, TVLRBTreeSearchInfo& search_info) {
  // On a restart the path ends on the first entry to return. Otherwise it ends on the entry just
  // before it in scan direction, because FindRecord then advances once.
  TVLRKeyPath& current = search_info.CurrentPath;
  if (start_condition == nullptr) {
    if (restart) return go_forward ? GotoFirst(session_id, current) : GotoLast(session_id, current);
    return GetIndexPosition(session_id, record_id, record_buffer, current);
  }
  if (!FindByScanCondition(session_id, go_forward, *start_condition, current)) return false;
  if (restart) return true;
  // Resuming from the caller's row: past the row when it lies inside the
  // bound, else on the bound itself.
  TVLRKeyPath record_path;
  if (!GetIndexPosition(session_id, record_id, record_buffer, record_path)) return false;
  // Going forward from a bound first met at key 10, a row at 12 keeps its own position and the
  // scan goes on after it. For a row at 4 the path steps back from 10, so that the next step
  // returns 10.
  const int32_t order = CompareRecordPositionsInIndex(&record_path, &current);
  if (go_forward ? order >= 0 : order <= 0) {
    current = record_path;
    return true;
  }
  // One step back, so that the scan's step lands on the bound (the row lies
  // before the bound, so there is an entry to step back to).
  Step(session_id, !go_forward, current);
  return true;
}

bool TVLRBTreeIndex::FindEndPosition(int32_t session_id, bool go_forward,
                                     const TVLRScanSearchCondition* start_condition,
                                     const TVLRScanSearchCondition* end_condition, TVLRBTreeSearchInfo& search_info) {
  if (start_condition == nullptr) return true;
  search_info.HasEndPath = true;
  // Without an end condition, the start condition limits the scan at both ends. The search
  // direction is reversed: a forward scan ends at the last entry that meets the bound, a backward
  // one at the first.
  const TVLRScanSearchCondition& bound = end_condition != nullptr ? *end_condition : *start_condition;
  return FindByScanCondition(session_id, !go_forward, bound, search_info.EndPath);
}

bool TVLRBTreeIndex::FindRecord(int32_t session_id, bool restart, bool go_forward,
                                const TVLRScanSearchCondition* start_condition,
                                const TVLRScanSearchCondition* end_condition, const void* record_buffer,
                                TVLRRecordID& record_id, TVLRIndexSearchInfo* search_info) {
  // A final class: its type alone tells it, once per step of a scan.
  if (search_info == nullptr || typeid(*search_info) != typeid(TVLRBTreeSearchInfo)) RaiseVLR(20077, SIndexPointerIsNil);
  // Returns one row per call and keeps the scan's state in search_info. The first call places the
  // path; later calls advance it, and entries that fail the key checks are passed over within the
  // same call. A restart needs a fresh search_info, since one already started raises 20078.
  auto* info = static_cast<TVLRBTreeSearchInfo*>(search_info);
  if (restart && info->Started) RaiseVLR(20078, SInvalidIndexParams);
  const TSearchLeafScope leaf_scope(*this, session_id);
  if (restart || !info->Started) {
    if (!FindStartPosition(session_id, restart, go_forward, start_condition, record_buffer, record_id, *info)) {
      return false;
    }
    if (!info->Started && start_condition != nullptr) {
      if (restart && end_condition == nullptr && start_condition->Condition == scEqual) {
        // An equality scan needs no second descent for its end: the key is copied into the search
        // state, and the scan stops at the first entry whose leading columns differ from it.
        info->EndsAtKeyChange = true;
        FKeyRef.MakeKeyFromRecordBuffer(start_condition->KeyRecordBuffer,
                                        info->EqualKeyRoom(static_cast<size_t>(FKeyRef.KeySize())));
        // The parts the descent compared (TVLRCompareFieldCountScope's rule).
        info->EqualKeyParts = std::clamp(start_condition->KeyFieldCount, 0, FKeyRef.PartCount());
      } else if (restart && end_condition == nullptr) {
        // The entry found satisfies the bound, so the last one that does
        // lies at or past it.
        info->EndPathPending = true;
      } else if (!FindEndPosition(session_id, go_forward, start_condition, end_condition, *info)) {
        return false;
      }
    }
  }
  const auto advance = [&] {
    if (info->EndPathPending) {
      info->EndPathPending = false;
      if (!FindEndPosition(session_id, go_forward, start_condition, end_condition, *info)) return false;
    }
    return Step(session_id, go_forward, info->CurrentPath);
  };
  if (!restart && (info->EndSeen || !advance())) return false;
  PrepareKeyChecks(*info);
  for (;;) {
    if (info->HasEndPath) {
      const int32_t order = CompareRecordPositionsInIndex(&info->CurrentPath, &info->EndPath);
      if (go_forward ? order > 0 : order < 0) return false;
    }
    // Set only once an entry within the end has been reached. A scan whose first entry already
    // lies past the end stays unstarted.
    info->Started = true;
    if (info->KeyChecks.empty() && !info->EndsAtKeyChange) {
      record_id = GetPositionReference(session_id, info->CurrentPath);
      return true;
    }
    bool past_end = false;
    if (EntryMeetsKeyChecks(session_id, *info, go_forward, record_id, past_end)) return true;
    if (past_end || !advance()) return false;
  }
}

void TVLRBTreeIndex::PrepareKeyChecks(TVLRBTreeSearchInfo& info) const {
  // Equal counts mean that the keys are already made. The conditions must therefore be in place
  // before the first step: one replaced later by another would still be compared with the old key.
  if (info.CheckKeys.size() == info.KeyChecks.size()) return;
  info.CheckKeys.clear();
  for (const TVLRScanSearchCondition& check : info.KeyChecks) {
    TVLRKeyBuffer key = FKeyRef.AllocKeyBuffer();
    FKeyRef.MakeKeyFromRecordBuffer(check.KeyRecordBuffer, key.data());
    info.CheckKeys.push_back(std::move(key));
  }
}

bool TVLRBTreeIndex::EntryMeetsKeyChecks(int32_t session_id, TVLRBTreeSearchInfo& info, bool go_forward,
                                         TVLRRecordID& record_id, bool& past_end) {
  // Reads the leaf once for the end test, the key checks and the row reference. False with
  // past_end unset means only that this entry fails a check and the scan may go on; with past_end
  // set, the scan is over.
  const TVLRKeyPath& path = info.CurrentPath;
  if (path.Empty()) RaiseVLR(20068, SInvalidIndexPosition);
  const TVLRBTreePage leaf(*this, session_id, path.Leaf().PageNo);
  const int32_t entry_no = path.Leaf().EntryNo;
  if (!leaf.IsLeaf() || entry_no < 0 || entry_no >= leaf.EntryCount()) RaiseVLR(20068, SInvalidIndexPosition);
  const uint8_t* key = leaf.GetPKey(entry_no);
  if (info.EndsAtKeyChange && FKeyRef.CompareKeys(key, info.EqualKey, info.EqualKeyParts) != 0) {
    past_end = true;
    return false;
  }
  for (size_t i = 0; i < info.KeyChecks.size(); ++i) {
    const TVLRScanSearchCondition& check = info.KeyChecks[i];
    // In an index of 3 columns, a KeyFieldCount of 0 compares all 3, 2 compares the first two and
    // 5 is cut down to 3.
    const int32_t count = check.KeyFieldCount > 0 ? std::min(check.KeyFieldCount, FKeyRef.PartCount())
                                                  : FKeyRef.PartCount();
    // The entry's key against the condition's, as a row's key would be.
    if (!KeyComparisonMeets(check.Condition, FKeyRef.CompareKeys(key, info.CheckKeys[i].data(), count))) {
      return false;
    }
  }
  record_id = RecordIDAt(leaf.GetPReference(entry_no));
  if (info.EndsAtKeyChange) {
    // The leaf at hand tells what the next step would read it again for.
    const int32_t next_no = go_forward ? entry_no + 1 : entry_no - 1;
    const TVLRKeyPathItem& at = path.Leaf();
    if (go_forward ? next_no < at.EntryCount : next_no >= 0) {
      // With keys 5, 7, 7, 9 and a forward scan for 7, the entry after the second 7 is 9, so the
      // end is known now and the next call returns false without fetching a page. After the first
      // 7, another 7 follows and the scan goes on.
      info.EndSeen = next_no < leaf.EntryCount() &&
                     FKeyRef.CompareKeys(leaf.GetPKey(next_no), info.EqualKey, info.EqualKeyParts) != 0;
    } else {
      // At the edge of the leaf, the end is certain only if every level stands on its outermost
      // entry, which makes this the edge of the tree. Otherwise the neighbouring leaf is left for
      // the next step to look at.
      info.EndSeen = true;
      for (int32_t level = 0; level < path.Count() && info.EndSeen; ++level) {
        const TVLRKeyPathItem& item = path.Item(level);
        info.EndSeen = go_forward ? item.EntryNo >= item.EntryCount - 1 : item.EntryNo <= 0;
      }
    }
  }
  return true;
}

// ---- comparisons and estimates -----------------------------------------------------

int32_t TVLRBTreeIndex::CompareRecordBuffersByIndex(const void* buffer1, const void* buffer2,
                                                    int32_t index_field_count) {
  return FKeyRef.CompareRecords(buffer1, buffer2, std::clamp(index_field_count, 0, FKeyRef.PartCount()));
}

int32_t TVLRBTreeIndex::CompareConditions(const TVLRScanSearchCondition& condition1,
                                          const TVLRScanSearchCondition& /*condition2*/) {
  // Only the kind of the first condition decides; no key values are compared. Lower bounds give
  // -1, upper bounds 1 and the others 0, which is enough for GetApproxRangeRecordCount to tell
  // which of its two conditions is the lower one.
  switch (condition1.Condition) {
    case scGreater:
    case scGreaterEqual:
      return -1;
    case scLower:
    case scLowerEqual:
      return 1;
    default:
      return 0;
  }
}

int64_t TVLRBTreeIndex::GetApproxRangeRecordCount(int32_t session_id, int64_t table_record_count,
                                                  const TVLRScanSearchCondition& range_condition1,
                                                  const TVLRScanSearchCondition& range_condition2) {
  // Estimates from the two end paths alone, without walking the leaves between them. The path
  // values are used as fractions: 0.25 and 0.40 in a table of 1000 rows give 150. If no entry
  // meets one of the bounds, the estimate is 0.
  if (RootPageNo() == kNoPage) return 0;
  const bool first_is_lower = CompareConditions(range_condition1, range_condition2) < 0;
  const TVLRScanSearchCondition& lower = first_is_lower ? range_condition1 : range_condition2;
  const TVLRScanSearchCondition& upper = first_is_lower ? range_condition2 : range_condition1;
  TVLRKeyPath path;
  if (!FindByScanCondition(session_id, true, lower, path)) return 0;
  const double p1 = path.GetApproxRecNoInPercents();
  if (!FindByScanCondition(session_id, false, upper, path)) return 0;
  const double p2 = path.GetApproxRecNoInPercents();
  // nearbyint rounds halves to even in the default rounding mode.
  const auto estimate = static_cast<int64_t>(std::nearbyint((p2 - p1) * static_cast<double>(table_record_count)));
  // Paths that cross give a negative difference, which becomes 0. The inner maximum keeps the
  // upper limit from falling below the lower one, as std::clamp requires, when the row count
  // passed in is negative.
  return std::clamp<int64_t>(estimate, 0, std::max<int64_t>(table_record_count, 0));
}

// ---- record numbers -----------------------------------------------------------------

namespace {

// Entries 0 .. count - 1 of a leaf that visible shows (all of them when it
// is absent or inactive).
int64_t CountVisible(const TVLRBTreePage& leaf, int32_t count, const IVLRVisibleRecords* visible) {
  if (visible == nullptr || !visible->Active()) return count;
  int64_t shown = 0;
  for (int32_t i = 0; i < count; ++i) shown += visible->IsRecordVisible(RecordIDAt(leaf.GetPReference(i))) ? 1 : 0;
  return shown;
}

}  // namespace

int64_t TVLRBTreeIndex::GetRecNoByRecordID(int32_t session_id, const TVLRRecordID& record_id,
                                           const void* record_buffer, const IVLRVisibleRecords* visible) {
  TVLRKeyPath path;
  if (!GetIndexPosition(session_id, record_id, record_buffer, path)) return -1;
  // On the row's own page the entries up to the row's, on the pages left of
  // it all of them.
  TVLRBTreePagePtr leaf = TVLRBTreePage::Fetch(*this, session_id, path.Leaf().PageNo);
  // EntryNo counts from 0, hence the 1 added. A row at entry 3 of the third leaf, after two leaves
  // of 10, gets number 4 + 20 = 24. With an active filter only the visible rows are counted, so
  // the number fits the filtered view.
  int64_t rec_no = CountVisible(*leaf, path.Leaf().EntryNo + 1, visible);
  int32_t page_no = leaf->LeftPageNo();
  // Each leaf is given back before the next is fetched, so the walk holds one at a time however
  // many leaves lie to the left.
  leaf.reset();
  // Damaged links that loop would walk for ever; a level has no more pages
  // than the table (asked of the file once per walk).
  const int32_t limit = page_no != kNoPage ? IndexPageLimit() : 0;
  for (int32_t visits = 0; page_no != kNoPage; ++visits) {
    if (visits > limit) RaiseVLR(20079, SIndexPageCorrupted, {page_no, u"the leaf links loop"});
    leaf = TVLRBTreePage::Fetch(*this, session_id, page_no);
    rec_no += CountVisible(*leaf, leaf->EntryCount(), visible);
    page_no = leaf->LeftPageNo();
    leaf.reset();
  }
  return rec_no;
}

TVLRRecordID TVLRBTreeIndex::GetRecordIDByRecNo(int32_t session_id, int64_t rec_no,
                                                const IVLRVisibleRecords* visible) {
  if (rec_no < 1) RaiseVLR(20081, SRecNoBelowOne, {rec_no});
  TVLRKeyPath path;
  if (!GotoFirst(session_id, path)) RaiseVLR(20074, SCannotRetrieveFromEmptyIndex);
  const bool filtered = visible != nullptr && visible->Active();
  int64_t before = 0;  // rows counted on the pages left of this one
  int32_t page_no = path.Leaf().PageNo;
  const int32_t limit = IndexPageLimit();
  for (int32_t visits = 0; page_no != kNoPage; ++visits) {
    if (visits > limit) RaiseVLR(20079, SIndexPageCorrupted, {page_no, u"the leaf links loop"});
    TVLRBTreePagePtr leaf = TVLRBTreePage::Fetch(*this, session_id, page_no);
    if (!filtered) {
      // Without a filter the entry counts alone lead to the right leaf. For number 24 with leaves
      // of 10, before is 20 at the third leaf, and 24 - 1 - 20 gives entry 3. A filter makes it
      // necessary to ask about each entry in turn.
      if (before + leaf->EntryCount() >= rec_no) {
        return RecordIDAt(leaf->GetPReference(static_cast<int32_t>(rec_no - 1 - before)));
      }
      before += leaf->EntryCount();
    } else {
      for (int32_t i = 0; i < leaf->EntryCount(); ++i) {
        const TVLRRecordID record_id = RecordIDAt(leaf->GetPReference(i));
        if (!visible->IsRecordVisible(record_id)) continue;
        if (++before == rec_no) return record_id;
      }
    }
    page_no = leaf->RightPageNo();
  }
  RaiseVLR(20075, SRecNoGreaterThanRecordCount);
}

}  // namespace vlr
