// The B-tree index object over a test table: keeping the index in step with
// rows, navigation with remembered positions, range scans, record numbers,
// estimates, and a long random run checked against the rows themselves.
#include "dbengine/index/vlr_btree_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dbengine/index/vlr_base_index_manager.h"
#include "tests/dbengine/index/btree_test_util.h"
#include "tests/dbengine/index/index_test_table.h"

namespace vlr::btree_test {
namespace {

// Rows a filtered cursor hides.
class THidden : public IVLRVisibleRecords {
 public:
  explicit THidden(TRecordIDSet hidden) : FHidden(std::move(hidden)) {}
  bool Active() const override { return true; }
  bool IsRecordVisible(const TVLRRecordID& record_id) const override { return FHidden.count(record_id) == 0; }

 private:
  TRecordIDSet FHidden;
};

class BTreeIndexTest : public TreeTest {
 protected:
  // An index built over the rows the table has.
  std::unique_ptr<TVLRBTreeIndex> Build(std::unique_ptr<TVLRIndexDef> def) {
    auto index = std::make_unique<TVLRBTreeIndex>(&FManager);
    def->SetObjectID(FTable.GetNewObjectId());
    index->CreateIndex(FUser.Cursor(), *def);
    return index;
  }
  TVLRRecordID Insert(TVLRBTreeIndex& index, const TRow& row) {
    const TVLRRecordID record_id = FTable.AddRow(row);
    index.InsertRecord(FUser.On(record_id));
    return record_id;
  }
  // Rows with these IDs (NAME and SCORE null), added in this order.
  std::vector<TVLRRecordID> InsertIds(TVLRBTreeIndex& index, const std::vector<int32_t>& ids) {
    std::vector<TVLRRecordID> record_ids;
    for (int32_t id : ids) record_ids.push_back(Insert(index, {id, std::nullopt, std::nullopt}));
    return record_ids;
  }
  int32_t IdOf(const TVLRRecordID& record_id) {
    int32_t id;
    std::memcpy(&id, FTable.Rows().at(record_id).data() + FTable.FieldDefs().GetDef(kFieldID)->MemoryOffset(), 4);
    return id;
  }

  // One navigation step from record_id (whose values the record buffer
  // gets, as the index manager hands them), or from before the first /
  // after the last row.
  TVLRNavigationInfo Step(TVLRBTreeIndex& index, TVLRGetRecordMode mode, const TVLRRecordID& record_id,
                          bool first = false, bool last = false) {
    TVLRNavigationInfo info = NavigationRequest(mode, index.IndexDef().ObjectID(), record_id, FBuffer.data(), first, last);
    if (!first && !last && FTable.Rows().count(record_id) > 0) {
      std::memcpy(FBuffer.data(), FTable.Rows().at(record_id).data(), FBuffer.size());
    }
    index.GetRecordBuffer(kSession, info);
    return info;
  }
  // Every row, stepping from before the first (forward) or after the last.
  std::vector<TVLRRecordID> Walk(TVLRBTreeIndex& index, bool forward) {
    std::vector<TVLRRecordID> rows;
    TVLRNavigationInfo info = Step(index, forward ? grmNext : grmPrior, {}, forward, !forward);
    while (info.GetRecordResult == grrOK) {
      rows.push_back(info.RecordID);
      EXPECT_EQ(std::memcmp(FBuffer.data(), FTable.Rows().at(info.RecordID).data(), FBuffer.size()), 0);
      info = Step(index, forward ? grmNext : grmPrior, info.RecordID);
    }
    EXPECT_EQ(info.GetRecordResult, forward ? grrEOF : grrBOF);
    EXPECT_EQ(info.LastPosition, forward);
    EXPECT_EQ(info.FirstPosition, !forward);
    return rows;
  }
  std::vector<int32_t> Ids(const std::vector<TVLRRecordID>& rows) {
    std::vector<int32_t> ids;
    for (const TVLRRecordID& row : rows) ids.push_back(IdOf(row));
    return ids;
  }

  // A bound on ID.
  TVLRScanSearchCondition Bound(TVLRSearchCondition condition, int32_t id) {
    FBoundRecords.push_back(FTable.Record({id, std::nullopt, std::nullopt}));
    return {condition, FBoundRecords.back().data(), 1, -1, nullptr};
  }
  // The IDs a scan delivers; resume_from: a scan resumed from that row.
  std::vector<int32_t> Scan(TVLRBTreeIndex& index, bool forward, const TVLRScanSearchCondition* start,
                            const TVLRScanSearchCondition* end, std::optional<TVLRRecordID> resume_from = {}) {
    std::unique_ptr<TVLRIndexSearchInfo> search = index.CreateSearchInfo();
    TVLRRecordID record_id = resume_from.value_or(TVLRRecordID{});
    std::vector<uint8_t> record = resume_from ? FTable.Rows().at(*resume_from) : FBuffer;
    std::vector<int32_t> ids;
    for (bool restart = !resume_from;
         index.FindRecord(kSession, restart, forward, start, end, record.data(), record_id, search.get());
         restart = false) {
      ids.push_back(IdOf(record_id));
      record = FTable.Rows().at(record_id);
    }
    return ids;
  }

  TTestTable FTable;
  TVLRBaseIndexManager FManager{&FTable};
  TTestUser FUser{FTable, kSession};
  std::vector<uint8_t> FBuffer = FTable.Record({});
  std::vector<std::vector<uint8_t>> FBoundRecords;
};

std::vector<int32_t> Range(int32_t from, int32_t to, int32_t step = 1) {
  std::vector<int32_t> values;
  for (int32_t v = from; step > 0 ? v <= to : v >= to; v += step) values.push_back(v);
  return values;
}

// The ID of a table's row.
int32_t IdIn(TTestTable& table, const TVLRRecordID& record_id) {
  int32_t id;
  std::memcpy(&id, table.Rows().at(record_id).data() + table.FieldDefs().GetDef(kFieldID)->MemoryOffset(), 4);
  return id;
}

std::vector<int32_t> Shuffled(std::vector<int32_t> values, uint32_t seed) {
  std::shuffle(values.begin(), values.end(), std::mt19937(seed));
  return values;
}

// ---- building and keeping in step ------------------------------------------------------

TEST_F(BTreeIndexTest, BuildingOverRowsHoldsEveryRowInOrder) {
  for (int32_t id : Shuffled(Range(0, 79), 1)) FTable.AddRow({id, std::nullopt, std::nullopt});
  auto def = IndexOn({u"ID"});
  auto index = std::make_unique<TVLRBTreeIndex>(&FManager);
  index->CreateIndex(FUser.Cursor(), *def);
  EXPECT_NE(def->RootPageNo(), kNoPage);
  EXPECT_EQ(def->RootPageNo(), index->RootPageNo());
  index->CheckIntegrity(kSession);
  EXPECT_EQ(Ids(Walk(*index, true)), Range(0, 79));
  EXPECT_EQ(Ids(Walk(*index, false)), Range(79, 0, -1));
}

// A build writes the sorted keys as a whole tree: leaves as full as their
// level allows, ties in storage order. Past the key memory it is given, the
// keys go in sorted runs, inserted key by key. Pages of 128 bytes hold 10 ID
// entries a leaf and 12 a node.
TEST_F(BTreeIndexTest, BuildingOverRowsWritesTheSortedKeysAsAWholeTree) {
  const std::string names[] = {"b", "A", "a", "", "row 10", "row 9", "b-", "B", "~", "a b"};
  struct TCase {
    const char* what;
    std::vector<std::u16string> columns;
    int32_t rows;
    std::function<TRow(int32_t)> row;
    size_t key_bytes_limit;  // 0: the default
    int32_t pages;           // the index's pages afterwards; 0: not counted
  };
  const auto by_id = [](int32_t i) { return TRow{(i * 37) % 1000, std::nullopt, std::nullopt}; };
  const TCase cases[] = {
      {"no row", {u"ID"}, 0, by_id, 0, 1},
      {"one row", {u"ID"}, 1, by_id, 0, 1},
      {"a full root leaf", {u"ID"}, 10, by_id, 0, 1},
      {"two leaves", {u"ID"}, 11, by_id, 0, 3},
      {"three levels", {u"ID"}, 500, by_id, 0, 50 + 5 + 1},
      {"a full level of nodes", {u"ID"}, 120, by_id, 0, 12 + 1},
      {"descending", {u"-ID"}, 300, by_id, 0, 30 + 3 + 1},
      {"ties", {u"ID"}, 200, [](int32_t i) { return TRow{i % 7, std::nullopt, std::nullopt}; }, 0, 20 + 2 + 1},
      {"nulls", {u"ID"}, 60,
       [](int32_t i) {
         return TRow{i % 4 == 0 ? std::nullopt : std::optional<int32_t>(i % 9), std::nullopt, std::nullopt};
       },
       0, 0},
      {"texts and nulls", {u"NAME", u"ID"}, 300,
       [&](int32_t i) {
         return TRow{i, i % 11 == 0 ? std::nullopt : std::optional<std::string>(names[i % 10]), std::nullopt};
       },
       0, 0},
      {"texts without case", {u"~NAME"}, 300,
       [&](int32_t i) { return TRow{i, names[(i * 7) % 10], std::nullopt}; }, 0, 0},
      {"descending texts", {u"-NAME"}, 100,
       [&](int32_t i) { return TRow{i, names[(i * 3) % 10] + std::to_string(i % 5), std::nullopt}; }, 0, 0},
      {"sorted runs", {u"ID"}, 500, by_id, 11 * 64, 0},
      {"sorted runs of texts", {u"NAME"}, 200, [&](int32_t i) { return TRow{i, names[i % 10], std::nullopt}; }, 100, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TTestTable table;
    TVLRBaseIndexManager manager(&table);
    TTestUser user(table, kSession);
    for (int32_t i = 0; i < c.rows; ++i) table.AddRow(c.row(i));
    auto def = std::make_unique<TVLRIndexDef>();
    if (c.columns.size() == 1) {
      def = IndexOn({c.columns[0]});
    } else {
      def = IndexOn({c.columns[0], c.columns[1]});
    }
    def->SetObjectID(table.GetNewObjectId());
    TVLRBTreeIndex index(&manager);
    if (c.key_bytes_limit == 0) {
      index.CreateIndex(user.Cursor(), *def);
    } else {
      // The root first, as CreateIndex makes it, then the rows in runs.
      index.CreateIndex(kSession, table.AddIndexPages(kSession, 1).at(0), *def);
      index.FillFromRows(kSession, c.key_bytes_limit);
    }
    index.CheckIntegrity(kSession);
    if (c.pages != 0) {
      EXPECT_EQ(table.LivePageCount(), c.pages);
    }
    // Storage order, then sorted by the index: ties stay in storage order.
    std::vector<TVLRRecordID> expected;
    for (const auto& [record_id, record] : table.Rows()) expected.push_back(record_id);
    const int32_t columns = def->ColumnCount();
    const auto order = [&](const TVLRRecordID& a, const TVLRRecordID& b) {
      return index.CompareRecordBuffersByIndex(table.Rows().at(a).data(), table.Rows().at(b).data(), columns);
    };
    std::stable_sort(expected.begin(), expected.end(), [&](auto& a, auto& b) { return order(a, b) < 0; });
    std::vector<TVLRRecordID> walk;
    std::vector<uint8_t> buffer = table.Record({});
    TVLRNavigationInfo info = NavigationRequest(grmNext, def->ObjectID(), {}, buffer.data(), true);
    for (index.GetRecordBuffer(kSession, info); info.GetRecordResult == grrOK; index.GetRecordBuffer(kSession, info)) {
      walk.push_back(info.RecordID);
    }
    ASSERT_EQ(walk.size(), expected.size());
    if (c.key_bytes_limit == 0) {
      EXPECT_EQ(walk, expected);
    } else {
      // Ties inserted key by key lie in no particular order.
      EXPECT_EQ(TRecordIDSet(walk.begin(), walk.end()).size(), walk.size());
      for (size_t i = 1; i < walk.size(); ++i) EXPECT_LE(order(walk[i - 1], walk[i]), 0);
    }
    table.Cache().CancelChanges();
  }
}

// Full pages split on the first insert and merge as rows go: a built tree
// takes changes like a grown one.
TEST_F(BTreeIndexTest, ABuiltTreeTakesChangesAfterwards) {
  for (int32_t id : Shuffled(Range(0, 299), 3)) FTable.AddRow({id * 2, std::nullopt, std::nullopt});
  auto index = Build(IndexOn({u"ID"}));
  std::mt19937 random(55);
  std::set<int32_t> ids;
  for (int32_t id = 0; id < 300; ++id) ids.insert(id * 2);
  for (int32_t step = 0; step < 600; ++step) {
    if (step % 3 != 2) {
      const int32_t id = static_cast<int32_t>(random() % 300) * 2 + 1;
      if (!ids.insert(id).second) continue;
      Insert(*index, {id, std::nullopt, std::nullopt});
    } else {
      const auto row = std::next(FTable.Rows().begin(), static_cast<ptrdiff_t>(random() % FTable.Rows().size()));
      const TVLRRecordID record_id = row->first;
      ids.erase(IdOf(record_id));
      index->DeleteRecord(FUser.On(record_id));
      FTable.RemoveRow(record_id);
    }
    ASSERT_NO_THROW(index->CheckIntegrity(kSession)) << "step " << step;
  }
  EXPECT_EQ(Ids(Walk(*index, true)), std::vector<int32_t>(ids.begin(), ids.end()));
}

TEST_F(BTreeIndexTest, TheFirstInsertMakesTheRoot) {
  TVLRBTreeIndex index(&FManager);
  index.OpenIndex(*IndexOn({u"ID"}));
  ASSERT_EQ(index.RootPageNo(), kNoPage);
  EXPECT_EQ(Step(index, grmNext, {}, true).GetRecordResult, grrEOF);
  InsertIds(index, {5});
  EXPECT_NE(index.RootPageNo(), kNoPage);
  EXPECT_EQ(Ids(Walk(index, true)), std::vector<int32_t>{5});
}

// Keys that arrive in the index's order fill each leaf before the next
// one begins, and each node too (10 entries a leaf: 50 leaves for 500
// keys, under 5 full nodes and the root, where nodes split in halves left
// 8); keys that arrive in any other order still split pages in halves, and
// the tree takes keys between the packed ones afterwards.
TEST_F(BTreeIndexTest, KeysArrivingInOrderFillTheLeavesAndNodes) {
  struct TCase {
    const char* what;
    std::u16string column;
    std::vector<int32_t> ids;
    int32_t pages;  // 0: not counted
  };
  const TCase cases[] = {
      {"ascending", u"ID", Range(0, 499), 50 + 5 + 1},
      {"descending into a descending index", u"-ID", Range(499, 0, -1), 50 + 5 + 1},
      {"ascending runs of ties", u"ID", [] {
         std::vector<int32_t> ids;
         for (int32_t i = 0; i < 500; ++i) ids.push_back(i / 4);
         return ids;
       }(), 0},
      {"shuffled", u"ID", Shuffled(Range(0, 499), 9), 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TTestTable table;
    TVLRBaseIndexManager manager(&table);
    TTestUser user(table, kSession);
    auto def = IndexOn({c.column});
    def->SetObjectID(table.GetNewObjectId());
    TVLRBTreeIndex index(&manager);
    index.CreateIndex(user.Cursor(), *def);
    for (int32_t id : c.ids) index.InsertRecord(user.On(table.AddRow({id, std::nullopt, std::nullopt})));
    ASSERT_NO_THROW(index.CheckIntegrity(kSession));
    if (c.pages != 0) {
      EXPECT_EQ(table.LivePageCount(), c.pages);
    }
    // Keys between the packed ones split the full pages they land in.
    for (int32_t id = 1; id < 500; id += 7) {
      index.InsertRecord(user.On(table.AddRow({id, std::nullopt, std::nullopt})));
    }
    ASSERT_NO_THROW(index.CheckIntegrity(kSession));
    std::vector<uint8_t> buffer = table.Record({});
    TVLRNavigationInfo info = NavigationRequest(grmNext, def->ObjectID(), {}, buffer.data(), true);
    size_t walked = 0;
    for (index.GetRecordBuffer(kSession, info); info.GetRecordResult == grrOK; index.GetRecordBuffer(kSession, info)) {
      ++walked;
    }
    EXPECT_EQ(walked, table.Rows().size());
    table.Cache().CancelChanges();
  }
}

TEST_F(BTreeIndexTest, KeysTooLongForTwoEntriesAPageAreRefused) {
  // 64-byte pages hold 46 bytes of entries: two leaf entries of key + 6.
  struct TCase {
    std::initializer_list<std::u16string> Columns;
    bool Refused;
  };
  const TCase cases[] = {
      {{u"ID"}, false},                      // 5-byte key: four entries
      {{u"ID", u"NAME"}, false},             // 15: exactly two (18 + 2 x 21 = 60)
      {{u"NAME", u"SCORE"}, true},           // 19: 18 + 2 x 25 = 68
      {{u"ID", u"NAME", u"SCORE"}, true},    // 24
  };
  for (const TCase& c : cases) {
    TTestTable table(64);
    TVLRBaseIndexManager manager(&table);
    TTestUser user(table, kSession);
    auto def = IndexOn(c.Columns);
    TVLRBTreeIndex index(&manager);
    if (c.Refused) {
      EXPECT_EQ(test_util::FailureCode([&] { index.CreateIndex(user.Cursor(), *def); }), 20080);
      EXPECT_EQ(table.LivePageCount(), 0);
    } else {
      index.CreateIndex(user.Cursor(), *def);
    }
  }
}

TEST_F(BTreeIndexTest, DeletingOrMovingARowTheIndexDoesNotHoldRaises) {
  auto index = Build(IndexOn({u"ID"}));
  const TVLRRecordID kept = InsertIds(*index, {1})[0];
  const TVLRRecordID missing = FTable.AddRow({2, std::nullopt, std::nullopt});
  EXPECT_EQ(test_util::FailureCode([&] { index->DeleteRecord(FUser.On(missing)); }), 20027);
  FUser.On(missing);
  FTable.WriteRecord({3, std::nullopt, std::nullopt}, FUser.Cursor().CurrentRecordBuffer());
  EXPECT_EQ(test_util::FailureCode([&] { index->UpdateRecord(FUser.Cursor()); }), 20027);
  EXPECT_EQ(Walk(*index, true), std::vector<TVLRRecordID>{kept});
}

TEST_F(BTreeIndexTest, AnUpdateMovesTheEntryOnlyWhenTheKeyChanges) {
  auto index = Build(IndexOn({u"~NAME"}));
  const TVLRRecordID a = Insert(*index, {1, "abc", std::nullopt});
  const TVLRRecordID b = Insert(*index, {2, "m", std::nullopt});
  struct TCase {
    TRow NewValues;
    bool Moves;
  };
  const TCase cases[] = {
      {{7, "abc", 1.5}, false},  // other columns only
      {{1, "ABC", std::nullopt}, false},  // case only, in a case-insensitive column
      {{1, "z", std::nullopt}, true},
  };
  for (const TCase& c : cases) {
    FUser.On(a);
    FTable.WriteRecord(c.NewValues, FUser.Cursor().CurrentRecordBuffer());
    const int32_t updated = FTable.UpdatedPages;
    EXPECT_TRUE(index->CanUpdateRecord(kSession, FUser.Cursor().EditRecordBuffer(),
                                       FUser.Cursor().CurrentRecordBuffer()));
    index->UpdateRecord(FUser.Cursor());
    EXPECT_EQ(FTable.UpdatedPages != updated, c.Moves);
    FTable.SetRow(a, c.NewValues);
  }
  EXPECT_EQ(Walk(*index, true), (std::vector<TVLRRecordID>{b, a}));
}

TEST_F(BTreeIndexTest, UniqueIndexesRefuseAKeyTheyHold) {
  struct TCase {
    const char* Name;
    bool Unique;
    TRow Candidate;
    bool CanInsert;
  };
  const TCase cases[] = {
      {"duplicate, unique", true, {1, "x", std::nullopt}, false},
      {"duplicate, not unique", false, {1, "x", std::nullopt}, true},
      {"new key, unique", true, {1, "y", std::nullopt}, true},
      {"two nulls are equal", true, {std::nullopt, "n", std::nullopt}, false},
      {"null beside a value", true, {std::nullopt, "x", std::nullopt}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTestTable table;
    TVLRBaseIndexManager manager(&table);
    TTestUser user(table, kSession);
    TVLRBTreeIndex index(&manager);
    index.OpenIndex(*IndexOn({u"ID", u"NAME"}, c.Unique));
    EXPECT_TRUE(index.CanInsertRecord(kSession, table.Record(c.Candidate).data()));  // no root yet
    for (const TRow& row : {TRow{1, "x", std::nullopt}, TRow{std::nullopt, "n", std::nullopt}}) {
      index.InsertRecord(user.On(table.AddRow(row)));
    }
    EXPECT_EQ(index.CanInsertRecord(kSession, table.Record(c.Candidate).data()), c.CanInsert);
  }
}

// A row's insert into a unique index searches the tree once at most: the
// check that its key is new finds the key's place (from the root, or in
// the leaf the last insert ended in), and the insert puts the key there. A
// place held for another key, or one the tree changed under, is not
// followed: the insert searches for itself, and the tree holds every row in
// order either way.
TEST_F(BTreeIndexTest, AUniqueKeysCheckAndItsInsertShareOneSearch) {
  auto index = Build(IndexOn({u"ID"}, true));
  std::map<int32_t, TVLRRecordID> rows;
  const auto check = [&](int32_t id) {
    return index->CanInsertRecord(kSession, FTable.Record({id, std::nullopt, std::nullopt}).data());
  };
  const auto insert = [&](int32_t id) { rows[id] = Insert(*index, {id, std::nullopt, std::nullopt}); };
  for (const int32_t id : Shuffled(Range(0, 299), 5)) {
    SCOPED_TRACE(id);
    const int64_t before = index->Descents();
    ASSERT_TRUE(check(id));
    insert(id);
    ASSERT_LE(index->Descents() - before, 1);
  }
  EXPECT_FALSE(check(7));
  EXPECT_FALSE(check(299));

  // A place held for another key.
  ASSERT_TRUE(check(1001));
  int64_t before = index->Descents();
  insert(1000);
  EXPECT_EQ(index->Descents() - before, 1);
  // The last leaf loses rows between the check and the insert.
  ASSERT_TRUE(check(1001));
  for (int32_t id = 290; id < 300; ++id) {
    index->DeleteRecord(FUser.On(rows.at(id)));
    rows.erase(id);
  }
  before = index->Descents();
  insert(1001);
  EXPECT_EQ(index->Descents() - before, 1);

  ASSERT_NO_THROW(index->CheckIntegrity(kSession));
  std::vector<int32_t> walked;
  for (const TVLRRecordID& record_id : Walk(*index, true)) walked.push_back(IdOf(record_id));
  std::vector<int32_t> ids;
  for (const auto& [id, record_id] : rows) ids.push_back(id);
  EXPECT_EQ(walked, ids);
}

// Keys arriving in a unique index's order are checked and inserted in the
// leaf the last insert ended in: neither searches from the root, the check
// of a key above the tree's last asks for no page and the insert for that
// leaf alone, but after a split, whose new page the next check searches
// from the root. Keys between those of that leaf are found there too, at
// the cost of asking for it; a key it holds is refused there. The leaf's
// header is checked when a search reaches it, not again at every row, and
// the insert takes the key its check made.
TEST_F(BTreeIndexTest, KeysInOrderAreCheckedAndInsertedInTheLastLeaf) {
  struct TCase {
    const char* What;
    std::u16string Column;
    std::vector<int32_t> Ids;
    int32_t Appended;  // keys above the tree's last as they come
  };
  const TCase cases[] = {
      {"ascending", u"ID", Range(0, 998, 2), 500},
      {"descending into a descending index", u"-ID", Range(998, 0, -2), 500},
      // Each key between the last two: the last leaf's inside.
      {"ascending pairs, the second between", u"ID", [] {
         std::vector<int32_t> ids;
         for (int32_t i = 0; i < 500; i += 2) {
           ids.push_back(i * 4 + 8);
           ids.push_back(i * 4 + 2);
         }
         return ids;
       }(), 250},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TTestTable table;
    TVLRBaseIndexManager manager(&table);
    TTestUser user(table, kSession);
    auto def = IndexOn({c.Column}, true);
    def->SetObjectID(table.GetNewObjectId());
    TVLRBTreeIndex index(&manager);
    index.CreateIndex(user.Cursor(), *def);
    const auto check = [&](int32_t id) {
      return index.CanInsertRecord(kSession, table.Record({id, std::nullopt, std::nullopt}).data());
    };
    int32_t searched_rows = 0;  // rows whose check or insert asked for more than the leaf each
    int32_t leaf_once_rows = 0;  // rows whose check and insert asked for the leaf once in all
    int32_t header_rows = 0;  // rows whose check or insert checked a page's header
    const int64_t items_before = TVLRKeyPath::ItemsCopiedOfThread();
    std::set<int32_t> ids;
    for (const int32_t id : c.Ids) {
      const int64_t descents = index.Descents();
      const int32_t fetched = table.FetchedPages;
      const int64_t headers = TVLRBTreePage::HeaderChecksOfThread();
      ASSERT_TRUE(check(id)) << id;
      // The insert takes the key the check made.
      const int64_t keys = TVLRBTreeKeyRef::KeysMadeOfThread();
      index.InsertRecord(user.On(table.AddRow({id, std::nullopt, std::nullopt})));
      ASSERT_EQ(TVLRBTreeKeyRef::KeysMadeOfThread(), keys) << id;
      ids.insert(id);
      if (index.Descents() != descents || table.FetchedPages - fetched > 2) ++searched_rows;
      if (table.FetchedPages - fetched == 1) ++leaf_once_rows;
      if (TVLRBTreePage::HeaderChecksOfThread() != headers) ++header_rows;

      ASSERT_LE(index.Descents() - descents, 1);
      // The last key again, and the first: held.
      ASSERT_FALSE(check(id)) << id;
      ASSERT_FALSE(check(*ids.begin()));
    }
    // A split's insert asks for the pages around, and the next check
    // searches from the root: two rows for each page added.
    EXPECT_LE(searched_rows, 2 * table.LivePageCount());
    EXPECT_GE(leaf_once_rows, c.Appended - 2 * table.LivePageCount());
    // The kept leaf's header was checked when a search first reached it.
    EXPECT_LE(header_rows, 2 * table.LivePageCount()) << "of " << c.Ids.size();
    // The paths the rows' checks and inserts copied: the tree's few levels
    // each, not every level a path has room for.
    EXPECT_LE(TVLRKeyPath::ItemsCopiedOfThread() - items_before,
              static_cast<int64_t>(c.Ids.size()) * TVLRKeyPath::kMaxItems / 2);
    ASSERT_NO_THROW(index.CheckIntegrity(kSession));
    std::vector<uint8_t> buffer = table.Record({});
    TVLRNavigationInfo info = NavigationRequest(grmNext, def->ObjectID(), {}, buffer.data(), true);
    std::vector<int32_t> walked;
    for (index.GetRecordBuffer(kSession, info); info.GetRecordResult == grrOK; index.GetRecordBuffer(kSession, info)) {
      int32_t id;
      std::memcpy(&id, buffer.data() + table.FieldDefs().GetDef(kFieldID)->MemoryOffset(), 4);
      walked.push_back(id);
    }
    std::vector<int32_t> expected(ids.begin(), ids.end());
    if (c.Column[0] == u'-') std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(walked, expected);
    table.Cache().CancelChanges();
  }
}

// An insert into an index whose tree stood still since the last insert
// begins at the child a copy of the root leads to: the root is asked for
// after a split or another change of the tree, and once more to be copied.
TEST_F(BTreeIndexTest, AnInsertBeginsBelowTheRootWhileTheTreeStandsStill) {
  struct TCase {
    const char* What;
    std::u16string Column;
    std::vector<int32_t> Ids;
  };
  const TCase cases[] = {
      {"shuffled", u"ID", Shuffled(Range(0, 499), 11)},
      {"shuffled into a descending index", u"-ID", Shuffled(Range(0, 499), 12)},
      {"shuffled ties", u"ID", [] {
         std::vector<int32_t> ids;
         for (int32_t i = 0; i < 500; ++i) ids.push_back(i / 4);
         return Shuffled(ids, 13);
       }()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TTestTable table;
    TVLRBaseIndexManager manager(&table);
    TTestUser user(table, kSession);
    auto def = IndexOn({c.Column});
    def->SetObjectID(table.GetNewObjectId());
    TVLRBTreeIndex index(&manager);
    index.CreateIndex(user.Cursor(), *def);
    const int64_t before = index.Descents();
    for (const int32_t id : c.Ids) index.InsertRecord(user.On(table.AddRow({id, std::nullopt, std::nullopt})));
    EXPECT_LE(index.Descents() - before, 2 * table.LivePageCount() + 1);
    ASSERT_NO_THROW(index.CheckIntegrity(kSession));
    std::vector<int32_t> walked;
    TVLRKeyPath path;
    for (bool more = index.GotoFirst(kSession, path); more; more = index.GotoNext(kSession, path)) {
      walked.push_back(IdIn(table, index.GetPositionReference(kSession, path)));
    }
    std::vector<int32_t> expected = c.Ids;
    std::sort(expected.begin(), expected.end());
    if (c.Column[0] == u'-') std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(walked, expected);
    table.Cache().CancelChanges();
  }
}

// A place held or a leaf kept is not followed once the tree changed under
// it: a savepoint rolled back puts other keys into the same slots of the
// leaf (its entry count the same), another insert or a delete of the index
// moves the entries. The keys go where a search from the root puts them.
TEST_F(BTreeIndexTest, AKeptPlaceIsNotFollowedOnceTheTreeChanged) {
  // Keys 0, 4, .. 396 in order: the last leaf holds 360 .. 396.
  struct TTree {
    TTestTable Table;
    TVLRBaseIndexManager Manager{&Table};
    TTestUser User{Table, kSession};
    std::unique_ptr<TVLRIndexDef> Def = IndexOn({u"ID"}, true);
    TVLRBTreeIndex Index{&Manager};
    std::map<int32_t, TVLRRecordID> Rows;
    std::set<int32_t> Ids;

    void Insert(int32_t id) {
      Rows[id] = Table.AddRow({id, std::nullopt, std::nullopt});
      Index.InsertRecord(User.On(Rows[id]));
      Ids.insert(id);
    }
    void Delete(int32_t id) {
      Index.DeleteRecord(User.On(Rows.at(id)));
      Ids.erase(id);
    }
  };
  struct TCase {
    const char* What;
    std::vector<int32_t> Deleted;  // under a savepoint, before the check
    std::vector<int32_t> Inserted;
    int32_t Checked;
    std::function<void(TTree&, const std::set<int32_t>&)> Between;  // given the keys before the savepoint
  };
  const TCase cases[] = {
      // 391 held between 389 and 396, where 392 was.
      {"a savepoint rolled back", {392}, {389}, 391,
       [](TTree& tree, const std::set<int32_t>& before) {
         tree.Table.Cache().RollbackToSavepoint();
         tree.Ids = before;
       }},
      {"another key inserted", {392, 388}, {389}, 391, [](TTree& tree, const std::set<int32_t>&) { tree.Insert(390); }},
      {"a key deleted", {392}, {389}, 391, [](TTree& tree, const std::set<int32_t>&) { tree.Delete(389); }},
      {"keys appended, then a key deleted", {}, {400, 404}, 408,
       [](TTree& tree, const std::set<int32_t>&) { tree.Delete(404); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TTree tree;
    tree.Def->SetObjectID(tree.Table.GetNewObjectId());
    tree.Index.CreateIndex(tree.User.Cursor(), *tree.Def);
    for (int32_t id = 0; id < 400; id += 4) tree.Insert(id);
    const std::set<int32_t> before = tree.Ids;
    tree.Table.Cache().BeginSavepoint();
    for (const int32_t id : c.Deleted) tree.Delete(id);
    for (const int32_t id : c.Inserted) {
      ASSERT_TRUE(tree.Index.CanInsertRecord(kSession, tree.Table.Record({id, std::nullopt, std::nullopt}).data()));
      tree.Insert(id);
    }
    ASSERT_TRUE(
        tree.Index.CanInsertRecord(kSession, tree.Table.Record({c.Checked, std::nullopt, std::nullopt}).data()));
    c.Between(tree, before);
    tree.Insert(c.Checked);
    ASSERT_NO_THROW(tree.Index.CheckIntegrity(kSession));
    std::vector<int32_t> walked;
    TVLRKeyPath path;
    for (bool more = tree.Index.GotoFirst(kSession, path); more; more = tree.Index.GotoNext(kSession, path)) {
      walked.push_back(IdIn(tree.Table, tree.Index.GetPositionReference(kSession, path)));
    }
    EXPECT_EQ(walked, std::vector<int32_t>(tree.Ids.begin(), tree.Ids.end()));
    tree.Table.Cache().CancelChanges();
  }
}

// Whether the index begins at a kept leaf, at a copy of the root or at the
// root, and inserts at once or after checking its place, the pages it
// writes are the same, byte for byte: a random run on a table that tells
// its pages' generation and on one that cannot, side by side, for a unique
// and a plain index.
TEST_F(BTreeIndexTest, KeptPlacesWriteTheSameBytesAsSearchesFromTheRoot) {
  struct TSide {
    TSide(bool tells, bool unique) : def(IndexOn({u"ID"}, unique)) { table.TellsGeneration = tells; }
    TTestTable table;
    TVLRBaseIndexManager manager{&table};
    TTestUser user{table, kSession};
    std::unique_ptr<TVLRIndexDef> def;
    TVLRBTreeIndex index{&manager};
    int64_t check_descents = 0;
  };
  for (const bool unique : {true, false}) {
    SCOPED_TRACE(unique ? "unique" : "plain");
    TSide kept(true, unique);
    TSide searched(false, unique);
    for (TSide* side : {&kept, &searched}) {
      side->def->SetObjectID(side->table.GetNewObjectId());
      side->index.CreateIndex(side->user.Cursor(), *side->def);
    }
    std::mt19937 random(20261218);
    std::map<int32_t, TVLRRecordID> model;  // by id, the same on both sides
    std::vector<std::map<int32_t, TVLRRecordID>> savepoints;
    int32_t next = 0;
    for (int32_t step = 0; step < 1200; ++step) {
      const uint32_t op = random() % 20;
      if (op < 14 || model.empty()) {
        // Mostly the next key in order, else any key (maybe one held).
        const int32_t id =
            op < 10 ? (next += 1 + static_cast<int32_t>(random() % 3)) : static_cast<int32_t>(random() % 400);
        bool can_insert = false;
        for (TSide* side : {&kept, &searched}) {
          const int64_t descents = side->index.Descents();
          const bool can =
              side->index.CanInsertRecord(kSession, side->table.Record({id, std::nullopt, std::nullopt}).data());
          side->check_descents += side->index.Descents() - descents;
          if (side == &kept) can_insert = can;
          ASSERT_EQ(can, can_insert) << "step " << step;
        }
        ASSERT_EQ(can_insert, !unique || model.count(id) == 0) << "step " << step;
        if (model.count(id) > 0) continue;
        for (TSide* side : {&kept, &searched}) {
          model[id] = side->table.AddRow({id, std::nullopt, std::nullopt});
          side->index.InsertRecord(side->user.On(model[id]));
        }
      } else if (op < 17) {
        const auto row = std::next(model.begin(), static_cast<ptrdiff_t>(random() % model.size()));
        for (TSide* side : {&kept, &searched}) side->index.DeleteRecord(side->user.On(row->second));
        model.erase(row);
      } else if (op < 19 || savepoints.empty()) {
        for (TSide* side : {&kept, &searched}) side->table.Cache().BeginSavepoint();
        savepoints.push_back(model);
      } else {
        for (TSide* side : {&kept, &searched}) side->table.Cache().RollbackToSavepoint();
        model = savepoints.back();
        savepoints.pop_back();
      }
    }
    const std::vector<int32_t> pages = kept.table.Cache().ChangedPageNumbers();
    ASSERT_EQ(pages, searched.table.Cache().ChangedPageNumbers());
    for (const int32_t page_no : pages) {
      SCOPED_TRACE(page_no);
      TVLRPage* a = kept.table.GetIndexPage(kSession, page_no);
      TVLRPage* b = searched.table.GetIndexPage(kSession, page_no);
      EXPECT_EQ(std::memcmp(a->PageBuffer(), b->PageBuffer(), static_cast<size_t>(a->PageSize())), 0);
      kept.table.PutIndexPage(a);
      searched.table.PutIndexPage(b);
    }
    ASSERT_NO_THROW(kept.index.CheckIntegrity(kSession));
    std::vector<int32_t> walked;
    TVLRKeyPath path;
    for (bool more = kept.index.GotoFirst(kSession, path); more; more = kept.index.GotoNext(kSession, path)) {
      const TVLRRecordID record_id = kept.index.GetPositionReference(kSession, path);
      walked.push_back(IdIn(kept.table, record_id));
    }
    std::vector<int32_t> ids;
    for (const auto& [id, record_id] : model) ids.push_back(id);
    EXPECT_EQ(walked, ids);
    // Keys in order after an insert are checked in the kept leaf; the rest
    // search from the root, as every check of the other side does.
    if (unique) {
      EXPECT_LT(kept.check_descents, searched.check_descents * 3 / 4);
    }
    // Inserts that found the tree as the last one left it began below the root.
    EXPECT_LT(kept.index.Descents(), searched.index.Descents());
    for (TSide* side : {&kept, &searched}) side->table.Cache().CancelChanges();
  }
}

// ---- navigation ------------------------------------------------------------------------------

TEST_F(BTreeIndexTest, NavigationEdges) {
  auto index = Build(IndexOn({u"ID"}));
  EXPECT_EQ(test_util::FailureCode([&] { Step(*index, grmCurrent, {}, true); }), 20053);
  EXPECT_EQ(Step(*index, grmNext, {}, true).GetRecordResult, grrError);  // empty index
  const std::vector<TVLRRecordID> rows = InsertIds(*index, {1, 2});
  const TVLRRecordID stranger = FTable.AddRow({3, std::nullopt, std::nullopt});
  EXPECT_EQ(Step(*index, grmNext, stranger).GetRecordResult, grrError);
  TVLRNavigationInfo info = Step(*index, grmNext, rows[1]);
  EXPECT_EQ(info.GetRecordResult, grrEOF);
  EXPECT_TRUE(info.LastPosition);
  info = Step(*index, grmPrior, rows[0]);
  EXPECT_EQ(info.GetRecordResult, grrBOF);
  EXPECT_TRUE(info.FirstPosition);
}

TEST_F(BTreeIndexTest, ARememberedPositionIsNotFollowedAfterAnotherCommit) {
  auto index = Build(IndexOn({u"ID"}));
  const std::vector<TVLRRecordID> rows = InsertIds(*index, Range(0, 200, 10));
  // The session steps to ID 120 and remembers where it is.
  TVLRNavigationInfo info = Step(*index, grmNext, {}, true);
  while (IdOf(info.RecordID) != 120) info = Step(*index, grmNext, info.RecordID);
  ASSERT_EQ(index->KeyPathCache().Count(), 1);
  FTable.Cache().ApplyChanges(FTable.Stamp, dbstNone, 0);
  // Another process's index object fills the pages around it and commits,
  // which moves the table's state counter.
  TVLRBTreeIndex other(&FManager);
  other.OpenIndex(index->IndexDef());
  TTestUser other_user(FTable, 2);
  for (int32_t id : Shuffled(Range(81, 119), 3)) {
    if (id % 10 != 0) other.InsertRecord(other_user.On(FTable.AddRow({id, std::nullopt, std::nullopt})));
  }
  ++FTable.Stamp;
  FTable.Cache().ApplyChanges(FTable.Stamp, dbstNone, 0);
  EXPECT_EQ(IdOf(Step(*index, grmNext, info.RecordID).RecordID), 130);
  EXPECT_EQ(IdOf(Step(*index, grmPrior, info.RecordID).RecordID), 119);
}

// ---- range scans ------------------------------------------------------------------------------

TEST_F(BTreeIndexTest, RangeScansDeliverTheRowsBetweenTheirBounds) {
  auto index = Build(IndexOn({u"ID"}));
  // 0 .. 49, and three rows more with ID 7.
  InsertIds(*index, Shuffled(Range(0, 49), 5));
  InsertIds(*index, {7, 7, 7});
  struct TCase {
    const char* Name;
    bool Forward;
    std::optional<std::pair<TVLRSearchCondition, int32_t>> Start, End;
    std::vector<int32_t> Expected;
  };
  const TCase cases[] = {
      {"closed", true, {{scGreaterEqual, 10}}, {{scLowerEqual, 20}}, Range(10, 20)},
      {"open", true, {{scGreater, 10}}, {{scLower, 20}}, Range(11, 19)},
      {"backward", false, {{scLowerEqual, 20}}, {{scGreaterEqual, 10}}, Range(20, 10, -1)},
      {"one key with duplicates", true, {{scEqual, 7}}, std::nullopt, {7, 7, 7, 7}},
      {"one key backward", false, {{scEqual, 8}}, std::nullopt, {8}},
      {"a key that is not there", true, {{scEqual, 60}}, std::nullopt, {}},
      {"start bound alone", true, {{scGreater, 45}}, std::nullopt, Range(46, 49)},
      {"below, backward", false, {{scLower, 3}}, std::nullopt, {2, 1, 0}},
      {"empty range", true, {{scGreater, 30}}, {{scLower, 20}}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVLRScanSearchCondition start, end;
    if (c.Start) start = Bound(c.Start->first, c.Start->second);
    if (c.End) end = Bound(c.End->first, c.End->second);
    EXPECT_EQ(Scan(*index, c.Forward, c.Start ? &start : nullptr, c.End ? &end : nullptr), c.Expected);
  }
  EXPECT_EQ(Scan(*index, true, nullptr, nullptr), [] {
    std::vector<int32_t> all = Range(0, 49);
    all.insert(all.begin() + 7, {7, 7, 7});
    return all;
  }());
}

// A scan of one key descends the tree once: the entry after the last equal
// one ends it, without a second descent to find that last one. 500 IDs in
// pages of 128 bytes make a tree of three levels.
TEST_F(BTreeIndexTest, AScanOfOneKeyDescendsTheTreeOnce) {
  auto index = Build(IndexOn({u"ID"}));
  InsertIds(*index, Shuffled(Range(0, 499), 3));
  InsertIds(*index, {250, 250, 250});
  struct TCase {
    const char* Name;
    bool Forward;
    int32_t Id;
    std::vector<int32_t> Expected;
    // The three levels of one descent, a leaf read for each entry looked at
    // (the last equal one's successor too) and the leaves a step enters.
    int32_t MostPages;
  };
  const TCase cases[] = {
      {"one row", true, 100, {100}, 3 + 2},
      {"one row backward", false, 100, {100}, 3 + 2},
      {"the first key", true, 0, {0}, 3 + 2},
      {"the last key", true, 499, {499}, 3 + 2},
      {"four rows", true, 250, {250, 250, 250, 250}, 3 + 5 + 2},
      {"four rows backward", false, 250, {250, 250, 250, 250}, 3 + 5 + 2},
      {"a key that is not there", true, 600, {}, 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TVLRScanSearchCondition start = Bound(scEqual, c.Id);
    const int32_t fetched = FTable.FetchedPages;
    EXPECT_EQ(Scan(*index, c.Forward, &start, nullptr), c.Expected);
    EXPECT_LE(FTable.FetchedPages - fetched, c.MostPages);
  }
}

// The leaf of the last equal entry a scan delivers shows whether the entry
// after it keeps the key: when it does not, or when no entry follows, the
// step after the last row reads no page. Keys are looked up by every ID
// in both directions, so that some last entries end their leaf (the step
// reads the next leaf then) and the four rows of 250 may span two.
TEST_F(BTreeIndexTest, AScanOfOneKeyReadsNoPageAfterItsLastRowWhenTheLeafShowsTheEnd) {
  auto index = Build(IndexOn({u"ID"}));
  InsertIds(*index, Shuffled(Range(0, 499), 3));
  InsertIds(*index, {250, 250, 250});
  for (const bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "forward" : "backward");
    int32_t one_leaf_read = 0;
    for (int32_t id = 0; id <= 500; ++id) {
      const TVLRScanSearchCondition start = Bound(scEqual, id);
      const int32_t fetched = FTable.FetchedPages;
      const std::vector<int32_t> ids = Scan(*index, forward, &start, nullptr);
      if (id == 500) {
        EXPECT_TRUE(ids.empty());
        continue;
      }
      EXPECT_EQ(ids, std::vector<int32_t>(id == 250 ? 4 : 1, id)) << id;
      // The three levels of the descent and the leaf read for the entry.
      if (FTable.FetchedPages - fetched <= 3 + 1) ++one_leaf_read;
    }
    // Most keys are not the last of their leaf.
    EXPECT_GE(one_leaf_read, 300);
  }
}

// The leaf a scan's descent ends in serves the read of the entry it found:
// a key of one row asks for the descent's three pages and nothing more,
// unless its entry ends the leaf and the pages after it must tell whether
// the key goes on. Every ID in both directions, and IDs that are not there.
TEST_F(BTreeIndexTest, AScanOfOneKeyReadsTheEntryItFoundInTheLeafItsDescentEndedIn) {
  auto index = Build(IndexOn({u"ID"}));
  InsertIds(*index, Shuffled(Range(0, 499), 3));
  for (const bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "forward" : "backward");
    int32_t descent_only = 0;
    for (int32_t id = -1; id <= 500; ++id) {
      const TVLRScanSearchCondition start = Bound(scEqual, id);
      const int32_t fetched = FTable.FetchedPages;
      const std::vector<int32_t> ids = Scan(*index, forward, &start, nullptr);
      EXPECT_EQ(ids, id < 0 || id == 500 ? std::vector<int32_t>{} : std::vector<int32_t>{id}) << id;
      if (FTable.FetchedPages - fetched <= 3) ++descent_only;
    }
    EXPECT_GE(descent_only, 300);
  }
}

TEST_F(BTreeIndexTest, AResumedScanContinuesFromTheCallersRow) {
  auto index = Build(IndexOn({u"ID"}));
  const std::vector<TVLRRecordID> rows = InsertIds(*index, Shuffled(Range(0, 29), 7));
  auto row_with = [&](int32_t id) { return *std::find_if(rows.begin(), rows.end(), [&](auto& r) { return IdOf(r) == id; }); };
  struct TCase {
    const char* Name;
    bool Forward;
    TVLRSearchCondition Start;
    int32_t Bound;
    int32_t From;
    std::vector<int32_t> Expected;
  };
  const TCase cases[] = {
      {"backward, from above the bound", false, scLowerEqual, 20, 25, Range(20, 0, -1)},
      {"backward, from inside", false, scLowerEqual, 20, 5, {4, 3, 2, 1, 0}},
      {"forward, from below the bound", true, scGreaterEqual, 10, 3, Range(10, 29)},
      {"forward, from inside", true, scGreaterEqual, 10, 26, {27, 28, 29}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TVLRScanSearchCondition start = Bound(c.Start, c.Bound);
    EXPECT_EQ(Scan(*index, c.Forward, &start, nullptr, row_with(c.From)), c.Expected);
  }
  // Without a bound the scan steps on from the row.
  EXPECT_EQ(Scan(*index, true, nullptr, nullptr, row_with(27)), (std::vector<int32_t>{28, 29}));
}

TEST_F(BTreeIndexTest, ScanStateErrors) {
  auto index = Build(IndexOn({u"ID"}));
  InsertIds(*index, {1, 2});
  TVLRRecordID record_id;
  EXPECT_EQ(test_util::FailureCode([&] {
              index->FindRecord(kSession, true, true, nullptr, nullptr, FBuffer.data(), record_id, nullptr);
            }),
            20077);
  std::unique_ptr<TVLRIndexSearchInfo> search = index->CreateSearchInfo();
  ASSERT_TRUE(index->FindRecord(kSession, true, true, nullptr, nullptr, FBuffer.data(), record_id, search.get()));
  EXPECT_EQ(test_util::FailureCode([&] {
              index->FindRecord(kSession, true, true, nullptr, nullptr, FBuffer.data(), record_id, search.get());
            }),
            20078);
}

// ---- record numbers and estimates -------------------------------------------------------

TEST_F(BTreeIndexTest, RecordNumbersFollowTheIndexOrder) {
  auto index = Build(IndexOn({u"-ID"}));
  InsertIds(*index, Shuffled(Range(1, 90), 9));
  const std::vector<TVLRRecordID> order = Walk(*index, true);
  ASSERT_GT(order.size(), 80u);
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(index->GetRecNoByRecordID(kSession, order[i], FTable.Rows().at(order[i]).data(), nullptr),
              static_cast<int64_t>(i + 1));
    EXPECT_EQ(index->GetRecordIDByRecNo(kSession, static_cast<int64_t>(i + 1), nullptr), order[i]);
  }
  // A filter that hides the first row: the second is number 1.
  const THidden hidden({order[0], order[50]});
  EXPECT_EQ(index->GetRecNoByRecordID(kSession, order[1], FTable.Rows().at(order[1]).data(), &hidden), 1);
  EXPECT_EQ(index->GetRecNoByRecordID(kSession, order[60], FTable.Rows().at(order[60]).data(), &hidden), 59);
  EXPECT_EQ(index->GetRecordIDByRecNo(kSession, 1, &hidden), order[1]);
  EXPECT_EQ(index->GetRecordIDByRecNo(kSession, 59, &hidden), order[60]);
  const TVLRRecordID stranger = FTable.AddRow({200, std::nullopt, std::nullopt});
  EXPECT_EQ(index->GetRecNoByRecordID(kSession, stranger, FTable.Rows().at(stranger).data(), nullptr), -1);
}

TEST_F(BTreeIndexTest, RecordNumberErrors) {
  auto index = Build(IndexOn({u"ID"}));
  EXPECT_EQ(test_util::FailureCode([&] { index->GetRecordIDByRecNo(kSession, 1, nullptr); }), 20074);
  const std::vector<TVLRRecordID> rows = InsertIds(*index, Range(1, 30));
  const THidden hidden({rows[0]});
  struct TCase {
    int64_t RecNo;
    const IVLRVisibleRecords* Visible;
    int32_t Code;
  };
  const TCase cases[] = {{31, nullptr, 20075}, {30, &hidden, 20075}, {0, nullptr, 20081}, {-1, nullptr, 20081}};
  for (const TCase& c : cases) {
    EXPECT_EQ(test_util::FailureCode([&] { index->GetRecordIDByRecNo(kSession, c.RecNo, c.Visible); }), c.Code)
        << c.RecNo;
  }
}

TEST_F(BTreeIndexTest, RangeEstimatesStayWithinTheRecordCount) {
  auto index = Build(IndexOn({u"ID"}));
  EXPECT_EQ(index->GetApproxRangeRecordCount(kSession, 0, Bound(scGreater, 1), Bound(scLower, 5)), 0);
  InsertIds(*index, Shuffled(Range(0, 99), 11));
  struct TCase {
    TVLRSearchCondition LowerOp;
    int32_t Lower;
    TVLRSearchCondition UpperOp;
    int32_t Upper;
    int64_t Min, Max;
  };
  const TCase cases[] = {
      {scGreaterEqual, 25, scLowerEqual, 75, 35, 65},
      {scGreaterEqual, 0, scLowerEqual, 99, 80, 100},
      {scGreater, 60, scLower, 40, 0, 0},   // bounds that include nothing
      {scGreater, 200, scLower, 300, 0, 0},  // nothing satisfies the lower bound
  };
  for (const TCase& c : cases) {
    const TVLRScanSearchCondition lower = Bound(c.LowerOp, c.Lower);
    const TVLRScanSearchCondition upper = Bound(c.UpperOp, c.Upper);
    for (bool swapped : {false, true}) {
      const int64_t estimate = swapped ? index->GetApproxRangeRecordCount(kSession, 100, upper, lower)
                                       : index->GetApproxRangeRecordCount(kSession, 100, lower, upper);
      EXPECT_GE(estimate, c.Min) << c.Lower << ".." << c.Upper;
      EXPECT_LE(estimate, c.Max) << c.Lower << ".." << c.Upper;
    }
  }
  // The compare count is back to the whole key afterwards.
  EXPECT_EQ(index->KeyLayout().CompareFieldCount(), 1);
}

// ---- a long random run --------------------------------------------------------------------

// The index (ID, SCORE descending) as the model orders it: nulls first,
// a value that is not a number after every number; SCORE negated.
int32_t ModelCompare(const TRow& a, const TRow& b) {
  auto cmp_id = [](const std::optional<int32_t>& x, const std::optional<int32_t>& y) {
    if (!x || !y) return !x && !y ? 0 : (!x ? -1 : 1);
    return *x < *y ? -1 : (*x > *y ? 1 : 0);
  };
  auto cmp_score = [](const std::optional<double>& x, const std::optional<double>& y) {
    if (!x || !y) return !x && !y ? 0 : (!x ? -1 : 1);
    const bool xn = std::isnan(*x), yn = std::isnan(*y);
    if (xn || yn) return xn && yn ? 0 : (xn ? 1 : -1);
    return *x < *y ? -1 : (*x > *y ? 1 : 0);
  };
  const int32_t by_id = cmp_id(a.Id, b.Id);
  return by_id != 0 ? by_id : -cmp_score(a.Score, b.Score);
}

TEST_F(BTreeIndexTest, ARandomRunMatchesTheRowsAfterEveryStep) {
  auto index = Build(IndexOn({u"ID", u"-SCORE"}));
  TRecordIDMap<TRow> model;
  std::mt19937 random(20261215);
  auto random_row = [&] {
    TRow row;
    if (random() % 8 != 0) row.Id = static_cast<int32_t>(random() % 40);
    switch (random() % 6) {
      case 0: break;
      case 1: row.Score = std::numeric_limits<double>::quiet_NaN(); break;
      default: row.Score = static_cast<double>(random() % 5) / 2;
    }
    return row;
  };
  auto pick = [&] { return std::next(model.begin(), static_cast<ptrdiff_t>(random() % model.size()))->first; };
  for (int32_t step = 0; step < 1500; ++step) {
    const uint32_t op = random() % 10;
    if (model.empty() || op < 5) {
      const TRow row = random_row();
      const TVLRRecordID record_id = FTable.AddRow(row);
      index->InsertRecord(FUser.On(record_id));
      model[record_id] = row;
    } else if (op < 8) {
      const TVLRRecordID record_id = pick();
      index->DeleteRecord(FUser.On(record_id));
      FTable.RemoveRow(record_id);
      model.erase(record_id);
    } else {
      const TVLRRecordID record_id = pick();
      const TRow row = random_row();
      FUser.On(record_id);
      FTable.WriteRecord(row, FUser.Cursor().CurrentRecordBuffer());
      index->UpdateRecord(FUser.Cursor());
      FTable.SetRow(record_id, row);
      model[record_id] = row;
    }
    ASSERT_NO_THROW(index->CheckIntegrity(kSession)) << "step " << step;
    if (step % 50 != 49) continue;
    // The walk holds every row once, in the model's order.
    const std::vector<TVLRRecordID> walk = Walk(*index, true);
    ASSERT_EQ(walk.size(), model.size());
    ASSERT_EQ(TRecordIDSet(walk.begin(), walk.end()).size(), model.size());
    for (size_t i = 1; i < walk.size(); ++i) ASSERT_LE(ModelCompare(model.at(walk[i - 1]), model.at(walk[i])), 0);
    // A row's number lies among the rows whose key equals its own.
    const TVLRRecordID probe = pick();
    const auto less = std::count_if(model.begin(), model.end(), [&](auto& r) { return ModelCompare(r.second, model.at(probe)) < 0; });
    const auto equal = std::count_if(model.begin(), model.end(), [&](auto& r) { return ModelCompare(r.second, model.at(probe)) == 0; });
    const int64_t rec_no = index->GetRecNoByRecordID(kSession, probe, FTable.Rows().at(probe).data(), nullptr);
    EXPECT_GT(rec_no, less);
    EXPECT_LE(rec_no, less + equal);
    // A lookup of one ID delivers exactly its rows.
    const int32_t id = static_cast<int32_t>(random() % 40);
    const TVLRScanSearchCondition equal_id = Bound(scEqual, id);
    const auto expected = std::count_if(model.begin(), model.end(), [&](auto& r) { return r.second.Id == id; });
    EXPECT_EQ(static_cast<int64_t>(Scan(*index, random() % 2 == 0, &equal_id, nullptr).size()), expected);
  }
}

}  // namespace
}  // namespace vlr::btree_test
