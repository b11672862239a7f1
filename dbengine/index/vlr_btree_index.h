// The B-tree index object (TVLRBTreeIndex): every index of every table kind.
// It keeps an index in step with the rows, moves cursors in index order,
// runs range scans, numbers rows in index order and estimates the size of a
// range, over the tree of its root page (vlr_btree_page.h).
//
// Between operations it holds no page: each operation fetches the root and
// puts every page back before it returns, also when it fails. The root's
// page number never changes once the root exists. Per session it remembers
// the position reached last (TVLRKeyPathCache), valid while the table's
// state counter is unchanged.
//
// A failed change leaves the tree as far as it got in the session's change
// set: the caller cancels that change set.
//
// Not thread-safe: callers hold the table's lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "dbengine/index/vlr_btree_key_ref.h"
#include "dbengine/index/vlr_btree_page.h"
#include "dbengine/index/vlr_index.h"
#include "dbengine/index/vlr_key_path_cache.h"
#include "dbengine/tables/vlr_index_table_interface.h"

namespace vlr {

// The state of one range scan.
class TVLRBTreeSearchInfo final : public TVLRIndexSearchInfo {
 public:
  bool Restart() override {
    Started = false;
    CurrentPath = TVLRKeyPath();
    HasEndPath = false;
    EndPathPending = false;
    EndPath = TVLRKeyPath();
    EndsAtKeyChange = false;
    EndSeen = false;
    EqualKeyParts = 0;
    EqualKey = nullptr;
    // The keys are made anew from the next scan's conditions.
    CheckKeys.clear();
    KeyChecks.clear();
    return true;
  }

  bool Started = false;  // the scan delivered its first row
  TVLRKeyPath CurrentPath;
  bool HasEndPath = false;
  // The end bound is the start condition's and is found at the scan's
  // first step: a lookup that takes only the first entry never needs it.
  bool EndPathPending = false;
  TVLRKeyPath EndPath;  // the last position in the direction of travel
  // An equality without an end bound ends at the first entry whose key
  // differs from EqualKey over EqualKeyParts: the next entry tells, with no
  // second descent to find the last equal one.
  bool EndsAtKeyChange = false;
  // The leaf of the entry just delivered showed that no entry after it
  // keeps the key: the next step ends the scan without reading a page.
  bool EndSeen = false;
  int32_t EqualKeyParts = 0;
  // The key's bytes: most keys fit the inline room, the rest go to the heap.
  uint8_t* EqualKeyRoom(size_t size) {
    uint8_t* room = FEqualKeyInline.data();
    if (size > FEqualKeyInline.size()) {
      FEqualKeyLong.resize(size);
      room = FEqualKeyLong.data();
    }
    EqualKey = room;
    return room;
  }
  const uint8_t* EqualKey = nullptr;
  std::vector<TVLRKeyBuffer> CheckKeys;  // the keys of KeyChecks, made at the first step

 private:
  std::array<uint8_t, TVLRRecordKey::kInlineSize> FEqualKeyInline{};
  TVLRKeyBuffer FEqualKeyLong;
};

class TVLRBTreeIndex : public TVLRIndex, private IVLRBTreeStore {
 public:
  using TVLRIndex::TVLRIndex;

  void ClearIndexCache(int32_t session_id) override { FKeyPathCache.Clear(session_id); }
  // The key layout (20043 for a column that names no field, 20080 for a key
  // a page holds fewer than two of), a new empty root, then every row of
  // the table (FillFromRows). Uniqueness is not tested.
  void CreateIndex(TVLRCursor& cursor, TVLRIndexDef& index_def) override;
  // Every row of the table into the empty tree: the keys, read in storage
  // order, sorted in memory and written as a whole tree
  // (vlr_btree_bulk_build.h). Rows whose keys exceed key_bytes_limit go in
  // sorted runs of that size, each inserted key by key, so that a large
  // table needs no more memory than that. REQUIRES: the root exists and
  // holds no entry.
  void FillFromRows(int32_t session_id, size_t key_bytes_limit = kBulkBuildKeyBytes);
  static constexpr size_t kBulkBuildKeyBytes = size_t{64} << 20;
  // REQUIRES: the index was opened (OpenIndex) on index_def.
  void CreateIndex(int32_t session_id, int32_t page_no, TVLRIndexDef& index_def) override;
  void DropIndex(int32_t session_id, bool empty_index) override;
  // A copy of index_def and the key layout (20043, 20045, 20080).
  void OpenIndex(const TVLRIndexDef& index_def) override;
  // grmCurrent raises 20053. No root: grrEOF. An empty index, or a row the
  // index does not hold: grrError. Off the end: grrEOF with LastPosition,
  // grrBOF with FirstPosition.
  void GetRecordBuffer(int32_t session_id, TVLRNavigationInfo& info) override;
  std::unique_ptr<TVLRKeyPath> CreateIndexPosition() override { return std::make_unique<TVLRKeyPath>(); }
  bool GetIndexPosition(int32_t session_id, const TVLRRecordID& record_id, const void* record_buffer,
                        TVLRKeyPath& position) override;
  int32_t CompareRecordPositionsInIndex(const TVLRKeyPath* position1, const TVLRKeyPath* position2) override;
  int64_t GetRecNoByRecordID(int32_t session_id, const TVLRRecordID& record_id, const void* record_buffer,
                             const IVLRVisibleRecords* visible) override;
  // 20081 below 1, 20074 on an empty index, 20075 past the last row.
  TVLRRecordID GetRecordIDByRecNo(int32_t session_id, int64_t rec_no, const IVLRVisibleRecords* visible) override;
  std::unique_ptr<TVLRIndexSearchInfo> CreateSearchInfo() override { return std::make_unique<TVLRBTreeSearchInfo>(); }
  // 20077 without a search state, 20078 when restarting a started one.
  bool FindRecord(int32_t session_id, bool restart, bool go_forward, const TVLRScanSearchCondition* start_condition,
                  const TVLRScanSearchCondition* end_condition, const void* record_buffer, TVLRRecordID& record_id,
                  TVLRIndexSearchInfo* search_info) override;
  int32_t CompareRecordBuffersByIndex(const void* buffer1, const void* buffer2, int32_t index_field_count) override;
  int32_t CompareConditions(const TVLRScanSearchCondition& condition1,
                            const TVLRScanSearchCondition& condition2) override;
  // (upper position - lower position) x table_record_count, both positions
  // as fractions of the tree, rounded half to even, within 0 ..
  // table_record_count.
  int64_t GetApproxRangeRecordCount(int32_t session_id, int64_t table_record_count,
                                    const TVLRScanSearchCondition& range_condition1,
                                    const TVLRScanSearchCondition& range_condition2) override;
  // A unique or primary index refuses a key it holds already; two nulls in
  // the same columns are equal. A key it lacks: the place its search found
  // is held for the session's next InsertRecord of that key, so that the
  // row's insert needs no search of its own. The search begins at the leaf
  // the session's last check or held insert ended in, while the tree is as
  // that left it and the key lies inside that leaf's keys or above the
  // last leaf's (keys arriving in order), else at the root.
  bool CanInsertRecord(int32_t session_id, const void* record_buffer) override;
  bool CanUpdateRecord(int32_t session_id, const void* old_record_buffer, const void* new_record_buffer) override;
  // The first insert into an index without a root makes one; the
  // definition's copy takes its number. A key CanInsertRecord held a place
  // for goes there: at once while the tree is as the check left it, else
  // when the place still holds (InsertAtPlace); the check's key serves when
  // the row makes its bytes.
  void InsertRecord(TVLRCursor& cursor) override;
  // 20027 when the index does not hold the row.
  void DeleteRecord(TVLRCursor& cursor) override;
  // Nothing when the keys compare equal; 20027 when the old entry is missing.
  void UpdateRecord(TVLRCursor& cursor) override;

  // ---- positions (a path from the root to a leaf entry) ----
  bool GotoFirst(int32_t session_id, TVLRKeyPath& path);
  bool GotoLast(int32_t session_id, TVLRKeyPath& path);
  // One entry on or back; false off the end. 20069 for an empty path,
  // 20070 / 20071 for a level without the neighbour it must have.
  bool GotoNext(int32_t session_id, TVLRKeyPath& path);
  bool GotoPrior(int32_t session_id, TVLRKeyPath& path);
  // The row of the path's leaf entry; 20068 for an empty path or one whose
  // leaf entry no longer exists.
  TVLRRecordID GetPositionReference(int32_t session_id, const TVLRKeyPath& path);

  int32_t RootPageNo() const { return FIndexDef->RootPageNo(); }
  const TVLRBTreeKeyRef& KeyLayout() const { return FKeyRef; }
  // The whole tree's order and links (20028 .. 20034); nothing without a root.
  void CheckIntegrity(int32_t session_id);
  const TVLRKeyPathCache& KeyPathCache() const { return FKeyPathCache; }
  // Searches begun at the root so far: a measure of the work an operation
  // did, for tests.
  int64_t Descents() const { return FDescents; }

 private:
  // ---- IVLRBTreeStore: the table's index pages ----
  const TVLRBTreeKeyRef& KeyRef() const override { return FKeyRef; }
  TVLRPage* AddIndexPage(int32_t session_id) override;
  std::vector<int32_t> AddIndexPages(int32_t session_id, int32_t count) override;
  TVLRPage* GetIndexPage(int32_t session_id, int32_t page_no) override;
  void PutIndexPage(TVLRPage* page) override;
  void RemoveIndexPage(int32_t session_id, int32_t page_no) override;
  void UpdateIndexPage(int32_t session_id, TVLRPage* page) override;
  bool UpdateIndexPageRanges(int32_t session_id, TVLRPage* page, std::span<const TVLRPageRange> ranges) override;
  int32_t IndexPageLimit() override;

  void BuildKeyLayout(const TVLRIndexDef& index_def);
  TVLRBTreePage FetchRoot(int32_t session_id);
  // A new empty root; both definitions take its number.
  void MakeRoot(int32_t session_id, TVLRIndexDef& index_def);
  void InsertKey(int32_t session_id, const uint8_t* key, const TVLRRecordID& record_id);
  void InsertEntry(int32_t session_id, const uint8_t* key, const uint8_t* reference);
  bool DeleteKey(int32_t session_id, const uint8_t* key, const TVLRRecordID& record_id);
  // A condition's key over its KeyFieldCount leading columns, searched
  // from the root; the compare count is restored afterwards.
  bool FindByScanCondition(int32_t session_id, bool first, const TVLRScanSearchCondition& condition,
                           TVLRKeyPath& path);
  bool FindStartPosition(int32_t session_id, bool restart, bool go_forward,
                         const TVLRScanSearchCondition* start_condition, const void* record_buffer,
                         const TVLRRecordID& record_id, TVLRBTreeSearchInfo& search_info);
  bool FindEndPosition(int32_t session_id, bool go_forward, const TVLRScanSearchCondition* start_condition,
                       const TVLRScanSearchCondition* end_condition, TVLRBTreeSearchInfo& search_info);
  void PrepareKeyChecks(TVLRBTreeSearchInfo& info) const;
  // Whether the key of the current entry meets every key check; then its
  // row's id in record_id.
  // past_end: the entry lies past an equality's last key, so none after it
  // can meet the search.
  // An entry that meets them notes in info.EndSeen whether its leaf shows
  // the entry after it, in the direction of travel, past the equality's key
  // or shows that none follows.
  bool EntryMeetsKeyChecks(int32_t session_id, TVLRBTreeSearchInfo& info, bool go_forward, TVLRRecordID& record_id,
                           bool& past_end);
  bool Step(int32_t session_id, bool forward, TVLRKeyPath& path) {
    return forward ? GotoNext(session_id, path) : GotoPrior(session_id, path);
  }
  // Moves every level below level to its neighbour page (first or last
  // entry).
  void MoveLowerLevels(int32_t session_id, TVLRKeyPath& path, int32_t level, bool forward);

  // What tells an operation that the tree is as an earlier operation of
  // this object left it: the same session and table state stamp, the
  // table's pages generation unmoved (no page listed, taken out, put back
  // or reported whole) and none of this object's own reports since (its
  // ranged reports leave the generation as it is).
  struct TTreeStamp {
    int32_t SessionID = -1;
    uint32_t State = 0;
    uint64_t Generation = kNoIndexPagesGeneration;
    uint64_t Reports = 0;
    bool operator==(const TTreeStamp&) const = default;
  };
  TTreeStamp StampOf(int32_t session_id);
  // A stamp taken where the table cannot tell never holds.
  bool Holds(const TTreeStamp& stamp, int32_t session_id) {
    return stamp.Generation != kNoIndexPagesGeneration && stamp == StampOf(session_id);
  }

  // CanInsertRecord's search in the kept leaf: Unknown when the leaf is
  // not kept or cannot tell, Held when it holds key, else Place with
  // place the path to key's position there.
  enum class TKeptLeafAnswer : uint8_t { Unknown, Held, Place };
  TKeptLeafAnswer FindPlaceInKeptLeaf(int32_t session_id, const uint8_t* key, TVLRKeyPath& place);
  // InsertRecord's half of CanInsertRecord's search; false when no place
  // is held for the session and key or it no longer holds.
  bool InsertAtHeldPlace(int32_t session_id, const uint8_t* key, const TVLRRecordID& record_id);

  TVLRBTreeKeyRef FKeyRef;
  TVLRKeyPathCache FKeyPathCache;
  // The place CanInsertRecord found last (SessionID -1: none), and the tree
  // it was found in.
  struct THeldPlace {
    int32_t SessionID = -1;
    TVLRKeyBuffer Key;
    TVLRKeyPath Place;
    TTreeStamp Stamp;
  };
  THeldPlace FHeldPlace;
  // The leaf the last check or held insert ended in, the path to it (the
  // leaf's EntryNo unused) and the tree it holds for. Every leaf kept or
  // held was fetched with its header checked, and while the stamp holds only
  // this object changed it since: it is asked for again without the check.
  struct TKeptLeaf {
    TVLRKeyPath Path;
    TTreeStamp Stamp;
    // The leaf is the tree's last and LastKey its last key: a key above
    // that goes last in it, which needs no look at the leaf.
    bool IsLastLeaf = false;
    TVLRKeyBuffer LastKey;
  };
  TKeptLeaf FKeptLeaf;
  // A copy of the root node's entries, taken at an insert's descent once
  // the tree stood still from one insert to the next (so that a run of
  // inserts that each reshape it copies nothing), while Stamp holds: the
  // next insert's descent begins at the child the copy leads to.
  struct TKeptRoot {
    std::vector<uint8_t> Entries;
    int32_t Count = 0;  // 0: no copy
    int32_t EntrySize = 0;
    int32_t KeyPrefixSize = 0;
    TTreeStamp Stamp;
    int32_t ChildPageNo(int32_t position) const {
      int32_t page_no;
      std::memcpy(&page_no, Entries.data() + static_cast<ptrdiff_t>(position) * EntrySize + KeyPrefixSize,
                  sizeof page_no);
      return page_no;
    }
  };
  TKeptRoot FKeptRoot;
  // While a search runs (FindRecord): the leaf page it gave back last, with
  // the hold it had, so that reading the entry its descent found takes the
  // leaf again without asking the table for it. Given back when the search
  // ends. A search writes nothing, and the table's guard keeps every
  // operation of this object apart.
  class TSearchLeafScope;
  TVLRPage* FSearchLeaf = nullptr;
  int32_t FSearchSessionID = -1;
  int32_t FSearchDepth = 0;
  // Every page report this object made: a change of its tree.
  uint64_t FReports = 0;
  int64_t FDescents = 0;
};

}  // namespace vlr
