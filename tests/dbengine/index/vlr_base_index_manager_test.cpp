// The index manager over a test table: building, dropping and emptying
// indexes, keeping them in step with row changes, navigation through it,
// and its stream form.
#include "dbengine/index/vlr_base_index_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/index/vlr_btree_index.h"
#include "dbengine/storage/vlr_memory_page_manager.h"
#include "tests/dbengine/index/btree_test_util.h"
#include "tests/dbengine/index/index_test_table.h"

namespace vlr::btree_test {
namespace {

// Checks an index manager against a small table held in memory, comparing the row order it
// returns, the pages it changes and the error codes it raises with values worked out by hand. A
// row travels from the table's map into the cursor's buffers, and from there the manager carries
// its keys into the trees, whose pages live in the table's cache. The table and the manager are
// changed by separate calls, so their order matters: an insert stores the row first, while an
// update or delete changes the stored row only after the manager has run. The results are read
// back by walking an index through the manager, often followed by an integrity check of the tree.
class IndexManagerTest : public TreeTest {
 protected:
  // The row must be in the table before On() is called, since On() copies the stored bytes with
  // at(), which throws for an unknown record id.
  TVLRRecordID Insert(const TRow& row) {
    const TVLRRecordID record_id = FTable.AddRow(row);
    FManager.InsertRecord(FUser.On(record_id));
    return record_id;
  }
  // The definition passed in is freed on return, so a test that wants the object id or root
  // written back to it calls CreateIndex itself and keeps its own.
  int32_t Create(std::unique_ptr<TVLRIndexDef> def) { return FManager.CreateIndex(FUser.Cursor(), *def); }
  // Opens the index when it is not open yet, so a check that an index is absent from the open list
  // has to come before this call.
  TVLRBTreeIndex& Index(int32_t index_id) { return static_cast<TVLRBTreeIndex&>(FManager.OpenIndex(index_id)); }
  const TVLRIndexDef& Def(int32_t index_id) {
    return *static_cast<TVLRIndexDef*>(FManager.IndexDefs().GetDefByObjectId(index_id));
  }
  // Every row in the order of the index, through the manager.
  std::vector<TVLRRecordID> Walk(int32_t index_id) {
    std::vector<uint8_t> buffer = FTable.Record({});
    // Only the first request starts before the first row. The same info is then passed again
    // unchanged, so the loop relies on each call leaving it ready for a step from the row just
    // returned.
    TVLRNavigationInfo info = NavigationRequest(grmNext, index_id, {}, buffer.data(), true);
    std::vector<TVLRRecordID> rows;
    // The loop ends on an error as well as at the end of the index. A row that cannot be read
    // therefore shows up as a shorter result, not as a failure of its own.
    for (FManager.GetRecordBuffer(kSession, info); info.GetRecordResult == grrOK;
         FManager.GetRecordBuffer(kSession, info)) {
      rows.push_back(info.RecordID);
    }
    return rows;
  }

  // The manager keeps a pointer to the table and the cursor is opened on the table's field
  // definitions, so the table is declared first: it is built before them and destroyed after them.
  TTestTable FTable;
  TVLRBaseIndexManager FManager{&FTable};
  TTestUser FUser{FTable, kSession};
};

TEST_F(IndexManagerTest, AnIndexBuiltOverRowsHoldsThemAndNamesItsRoot) {
  // The rows go into the table only, so the build has to find them there. They are stored as b, a,
  // which makes the expected order a, b come from the NAME keys and not from storage order.
  const TVLRRecordID b = FTable.AddRow({2, "b", std::nullopt});
  const TVLRRecordID a = FTable.AddRow({1, "a", std::nullopt});
  auto def = IndexOn({u"NAME"});
  const int32_t index_id = FManager.CreateIndex(FUser.Cursor(), *def);
  EXPECT_EQ(index_id, 100);  // the table's next object id
  EXPECT_EQ(def->ObjectID(), index_id);
  EXPECT_NE(def->RootPageNo(), kNoPage);
  EXPECT_EQ(Def(index_id).RootPageNo(), def->RootPageNo());
  EXPECT_EQ(FManager.FindOpenIndex(index_id), nullptr);  // built outside the open list
  EXPECT_EQ(Walk(index_id), (std::vector<TVLRRecordID>{a, b}));
}

TEST_F(IndexManagerTest, AFailedBuildLeavesNoDefinition) {
  Create(IndexOn({u"ID"}));
  auto bad = IndexOn({u"NOSUCHFIELD"});
  EXPECT_EQ(test_util::FailureCode([&] { FManager.CreateIndex(FUser.Cursor(), *bad); }), 20043);
  // IndexFieldDefs() now returns nullptr, so a column name that worked in the first build fails
  // too, with a different code from that of the unknown field.
  FTable.NoFieldDefs = true;
  auto def = IndexOn({u"ID"});
  EXPECT_EQ(test_util::FailureCode([&] { FManager.CreateIndex(FUser.Cursor(), *def); }), 20045);
  // The one definition left is that of the first index: neither failure added its own or took away
  // the good one.
  EXPECT_EQ(FManager.IndexDefs().Count(), 1);
}

TEST_F(IndexManagerTest, ANewTablesIndexesGetOnePageEach) {
  TVLRIndexDefs defs;
  for (int32_t i = 0; i < 3; ++i) {
    TVLRIndexDef* def = defs.AddCreated();
    def->Assign(*IndexOn({i == 0 ? u"ID" : (i == 1 ? u"NAME" : u"-SCORE")}));
    // IndexOn names every definition I, so each of the three gets a name of its own here.
    def->SetName(i == 0 ? u"A" : (i == 1 ? u"B" : u"C"));
    def->SetObjectID(10 + i);
  }
  FManager.CreateIndexDefs(defs);
  FManager.CreateAllIndexes(kSession);
  EXPECT_EQ(FTable.LivePageCount(), 3);
  // The set drops duplicates, so a size of 3 proves that no two indexes share a root page.
  std::set<int32_t> roots;
  for (int32_t i = 0; i < 3; ++i) roots.insert(FManager.IndexDefs().GetIndexDef(i)->RootPageNo());
  EXPECT_EQ(roots.size(), 3u);
  EXPECT_EQ(roots.count(kNoPage), 0u);
  EXPECT_EQ(FManager.FindOpenIndex(10), nullptr);
  const TVLRRecordID row = Insert({1, "x", 2.0});
  for (int32_t id : {10, 11, 12}) EXPECT_EQ(Walk(id), std::vector<TVLRRecordID>{row});
}

TEST_F(IndexManagerTest, TheFirstRowGivesAnIndexWithoutRootItsRoot) {
  TVLRIndexDefs defs;
  TVLRIndexDef* def = defs.AddCreated();
  def->Assign(*IndexOn({u"ID"}));
  def->SetObjectID(7);
  FManager.CreateIndexDefs(defs);
  ASSERT_EQ(Def(7).RootPageNo(), kNoPage);
  Insert({1, std::nullopt, std::nullopt});
  EXPECT_NE(Def(7).RootPageNo(), kNoPage);
  // The root made by the first insert must be known to both the open index and its definition.
  EXPECT_EQ(Def(7).RootPageNo(), Index(7).RootPageNo());
}

TEST_F(IndexManagerTest, RowChangesReachEveryIndex) {
  const int32_t by_id = Create(IndexOn({u"ID"}));
  const int32_t by_name = Create(IndexOn({u"-NAME"}));
  const TVLRRecordID a = Insert({1, "a", std::nullopt});
  const TVLRRecordID b = Insert({2, "b", std::nullopt});
  const TVLRRecordID c = Insert({3, "c", std::nullopt});
  EXPECT_EQ(Walk(by_id), (std::vector<TVLRRecordID>{a, b, c}));
  EXPECT_EQ(Walk(by_name), (std::vector<TVLRRecordID>{c, b, a}));
  // b moves to the end of both orders.
  FUser.On(b);
  // On() filled both cursor buffers with the old values, and only the current one is overwritten.
  // The stored row also stays old until UpdateRecord returns, so the old keys can still be found
  // during the call. ID goes from 2 to 9, giving 1, 3, 9, and the name "0" sorts below "a", which
  // puts b last in descending order.
  FTable.WriteRecord({9, "0", std::nullopt}, FUser.Cursor().CurrentRecordBuffer());
  FManager.UpdateRecord(FUser.Cursor(), nullptr);
  FTable.SetRow(b, {9, "0", std::nullopt});
  EXPECT_EQ(Walk(by_id), (std::vector<TVLRRecordID>{a, c, b}));
  EXPECT_EQ(Walk(by_name), (std::vector<TVLRRecordID>{c, a, b}));
  // The keys removed are those of the stored row, whatever the cursor holds.
  FUser.With(a, {5, "zzz", std::nullopt});
  // The cursor holds 5 and "zzz", keys that neither index contains, while the stored row still has
  // 1 and "a". The row is removed from the table only afterwards, because the manager has to read
  // it to know which entries to take out.
  FManager.DeleteRecord(FUser.Cursor());
  FTable.RemoveRow(a);
  EXPECT_EQ(Walk(by_id), (std::vector<TVLRRecordID>{c, b}));
  EXPECT_EQ(Walk(by_name), (std::vector<TVLRRecordID>{c, b}));
  Index(by_id).CheckIntegrity(kSession);
  Index(by_name).CheckIntegrity(kSession);
}

// An update naming its indexes leaves the others as they are, even where
// the row's values differ under them (the caller knows those columns kept
// their values).
TEST_F(IndexManagerTest, AnUpdateNamingItsIndexesTouchesNoOther) {
  const int32_t by_id = Create(IndexOn({u"ID"}));
  const int32_t by_name = Create(IndexOn({u"NAME"}));
  const TVLRRecordID a = Insert({1, "a", std::nullopt});
  const TVLRRecordID b = Insert({2, "b", std::nullopt});
  FUser.On(a);
  FTable.WriteRecord({3, "c", std::nullopt}, FUser.Cursor().CurrentRecordBuffer());
  const int32_t pages_before = FTable.UpdatedPages;
  const std::vector<int32_t> only_id{by_id};
  // Had NAME been updated as well, "c" would move row a behind b. The unchanged order a, b shows
  // that this index was left out, while ID going from 1 to 3 does move a behind b.
  FManager.UpdateRecord(FUser.Cursor(), &only_id);
  EXPECT_GT(FTable.UpdatedPages, pages_before);
  EXPECT_EQ(Walk(by_id), (std::vector<TVLRRecordID>{b, a}));
  EXPECT_EQ(Walk(by_name), (std::vector<TVLRRecordID>{a, b}));
  // A row whose indexed columns kept their values changes no page.
  FTable.SetRow(a, {3, "a", std::nullopt});
  FUser.On(a);
  // The stored row was first set to 3 and "a", matching what the two indexes now hold. Only SCORE
  // differs here, and no index covers it, so the update counter must stand still.
  FTable.WriteRecord({3, "a", 5.0}, FUser.Cursor().CurrentRecordBuffer());
  const int32_t pages_unchanged = FTable.UpdatedPages;
  FManager.UpdateRecord(FUser.Cursor(), nullptr);
  EXPECT_EQ(FTable.UpdatedPages, pages_unchanged);
  Index(by_id).CheckIntegrity(kSession);
  Index(by_name).CheckIntegrity(kSession);
}

// A deferred index takes no row change until it is built from the rows; the
// others go on as before. Its build holds what the table has then, also
// the keys it took before it was deferred, and ends the deferral.
TEST_F(IndexManagerTest, ADeferredIndexIsBuiltFromTheRowsAtTheEnd) {
  const int32_t by_id = Create(IndexOn({u"ID"}));
  const int32_t by_name = Create(IndexOn({u"NAME"}));
  const TVLRRecordID before = Insert({50, "m", std::nullopt});
  FManager.DeferIndex(by_name);
  EXPECT_TRUE(FManager.IsIndexDeferred(by_name));
  EXPECT_FALSE(FManager.IsIndexDeferred(by_id));
  std::vector<TVLRRecordID> rows;
  for (int32_t id = 0; id < 40; ++id) {
    // Names run from "z" down to "a" and start again at id 26, so ids 0 and 26 both get "z". The
    // later build thus has to cope with equal keys.
    rows.push_back(Insert({id, std::string(1, static_cast<char>('z' - id % 26)), std::nullopt}));
  }
  FUser.On(rows[3]);
  FTable.WriteRecord({3, "zz", std::nullopt}, FUser.Cursor().CurrentRecordBuffer());
  FManager.UpdateRecord(FUser.Cursor(), nullptr);
  FTable.SetRow(rows[3], {3, "zz", std::nullopt});
  FManager.DeleteRecord(FUser.On(rows[4]));
  FTable.RemoveRow(rows[4]);
  // The row with id 50 and the 40 new ones make 41, less the deleted one. The deferred index still
  // shows just the row it took before the deferral.
  EXPECT_EQ(Walk(by_id).size(), 40u);
  EXPECT_EQ(Walk(by_name), (std::vector<TVLRRecordID>{before}));

  FManager.BuildDeferredIndexes(kSession);
  EXPECT_FALSE(FManager.IsIndexDeferred(by_name));
  Index(by_name).CheckIntegrity(kSession);
  const std::vector<TVLRRecordID> walk = Walk(by_name);
  ASSERT_EQ(walk.size(), 40u);
  // "zz" sorts after the plain "z" of ids 0 and 26, so the row updated during the deferral comes
  // last. This shows that the build used its new name.
  EXPECT_EQ(walk.back(), rows[3]);
  for (size_t i = 1; i < walk.size(); ++i) {
    // Neighbours may compare equal because names repeat, so the check is for at most 0, not below
    // 0.
    EXPECT_LE(FManager.CompareRecordBuffersByIndex(by_name, FTable.Rows().at(walk[i - 1]).data(),
                                                   FTable.Rows().at(walk[i]).data(), 0),
              0);
  }
  // Kept in step again.
  Insert({99, "a", std::nullopt});
  EXPECT_EQ(Walk(by_name).size(), 41u);
  // A dropped index is no longer deferred; an unknown one cannot be.
  FManager.DeferIndex(by_name);
  FManager.DropIndex(kSession, by_name);
  EXPECT_FALSE(FManager.IsIndexDeferred(by_name));
  EXPECT_EQ(test_util::FailureCode([&] { FManager.DeferIndex(by_name); }), 20018);
  // Nothing is deferred any more, and the call must then leave the remaining index alone: it keeps
  // its 40 rows plus the one with id 99.
  FManager.BuildDeferredIndexes(kSession);
  EXPECT_EQ(Walk(by_id).size(), 41u);
}

TEST_F(IndexManagerTest, DeletingARowAlreadyGoneChangesNothing) {
  const int32_t index_id = Create(IndexOn({u"ID"}));
  const TVLRRecordID a = Insert({1, std::nullopt, std::nullopt});
  const TVLRRecordID gone = Insert({2, std::nullopt, std::nullopt});
  // The cursor is placed on the row while it is still stored, as On() would throw once it is gone.
  // DeleteRecord then finds no stored row to take keys from and must not touch a page.
  FUser.On(gone);
  FTable.RemoveRow(gone);  // another session removed it, entries and all
  const int32_t updated = FTable.UpdatedPages;
  FManager.DeleteRecord(FUser.Cursor());
  EXPECT_EQ(FTable.UpdatedPages, updated);
  EXPECT_EQ(Walk(index_id).front(), a);
}

// Each row changed forgets the positions remembered; with none remembered
// (rows inserted one after the other) it takes no lock of the cache.
TEST_F(IndexManagerTest, ChangesForgetRememberedPositions) {
  const int32_t index_id = Create(IndexOn({u"ID"}));
  const int32_t other_id = Create(IndexOn({u"-ID"}));
  // Sums the lock counts of both indexes, as an insert changes both and either cache could be
  // locked.
  const auto locks = [&] { return Index(index_id).KeyPathCache().Locks() + Index(other_id).KeyPathCache().Locks(); };
  const int64_t before = locks();
  for (int32_t id = 0; id < 40; id += 2) Insert({id, std::nullopt, std::nullopt});
  EXPECT_EQ(locks() - before, 0);
  ASSERT_EQ(Walk(index_id).size(), 20u);
  EXPECT_EQ(Index(index_id).KeyPathCache().Count(), 1);
  // The odd ids fall between the even ones already there, so new entries land inside the range
  // just walked. After id 1 the walk finds 20 + 1 rows, after id 39 it finds 20 + 20.
  for (int32_t id = 1; id < 40; id += 2) {
    Insert({id, std::nullopt, std::nullopt});
    EXPECT_EQ(Index(index_id).KeyPathCache().Count(), 0);
    // A step from a remembered row after the change finds its place again.
    EXPECT_EQ(Walk(index_id).size(), static_cast<size_t>(20 + (id + 1) / 2));
  }
}

// A session's cursor that leaves the table forgets its positions under the
// table's cursor-list lock only, while another session steps and changes
// rows under the table's guard: the two meet in the position cache.
TEST_F(IndexManagerTest, PositionsAreForgottenWhileAnotherSessionStepsAndWrites) {
  constexpr int32_t kClosingSession = kSession + 1;
  const int32_t index_id = Create(IndexOn({u"ID"}));
  for (int32_t id = 0; id < 8; ++id) Insert({id, std::nullopt, std::nullopt});
  Index(index_id);  // open before the threads share the open list
  std::atomic<bool> done{false};
  std::thread closer([&] {
    while (!done.load()) FManager.ClearIndexCache(kClosingSession);
  });
  // The checks in this loop are EXPECT and not ASSERT on purpose to keep: an ASSERT would return
  // from the test with the thread still joinable, and its destructor would then end the process.
  for (int32_t id = 8; id < 48; ++id) {
    Insert({id, std::nullopt, std::nullopt});
    EXPECT_EQ(Walk(index_id).size(), static_cast<size_t>(id + 1));
  }
  // The flag has to be set before join(), since the thread loops until it sees it.
  done = true;
  closer.join();
  // The clearing calls named the other session only, so the position left by this session's last
  // walk must still be there.
  EXPECT_EQ(Index(index_id).KeyPathCache().Count(), 1);
  Index(index_id).CheckIntegrity(kSession);
}

TEST_F(IndexManagerTest, StepsFromARowThatCannotBeReadFail) {
  const int32_t index_id = Create(IndexOn({u"ID"}));
  const TVLRRecordID a = Insert({1, std::nullopt, std::nullopt});
  Insert({2, std::nullopt, std::nullopt});
  // Only the table loses the row; its entry stays in the index. The step starts from that row,
  // whose values are needed to find its place.
  FTable.RemoveRow(a);
  std::vector<uint8_t> buffer = FTable.Record({});
  TVLRNavigationInfo info = NavigationRequest(grmNext, index_id, a, buffer.data());
  // Set to success beforehand, so that the error seen below can only have been written by the
  // call.
  info.GetRecordResult = grrOK;
  FManager.GetRecordBuffer(kSession, info);
  EXPECT_EQ(info.GetRecordResult, grrError);
  EXPECT_EQ(info.RecordID, a);
}

TEST_F(IndexManagerTest, OpenIndexesAreKeptUntilClosed) {
  const int32_t index_id = Create(IndexOn({u"ID"}));
  TVLRIndex* first = &FManager.OpenIndex(index_id);
  EXPECT_EQ(&FManager.OpenIndex(index_id), first);
  EXPECT_EQ(FManager.FindOpenIndex(index_id), first);
  EXPECT_EQ(test_util::FailureCode([&] { FManager.OpenIndex(index_id + 1); }), 20018);
  // Emptying also takes the index off the open list, so the pointer held in first is not used
  // beyond this point.
  FManager.EmptyIndex(kSession, index_id);
  EXPECT_EQ(FManager.FindOpenIndex(index_id), nullptr);
  FManager.OpenIndex(index_id);
  EXPECT_NE(FManager.FindOpenIndex(index_id), nullptr);
}

TEST_F(IndexManagerTest, EmptyingKeepsTheRootAndDroppingFreesEveryPage) {
  const int32_t first = Create(IndexOn({u"ID"}));
  const int32_t second = Create(IndexOn({u"NAME"}));
  for (int32_t id = 0; id < 60; ++id) Insert({id, std::string(1, static_cast<char>('a' + id % 26)), std::nullopt});
  const int32_t root = Def(first).RootPageNo();
  // Makes sure the trees have really split; otherwise the drop to two pages below, one root for
  // each index, would prove little.
  ASSERT_GT(FTable.LivePageCount(), 10);
  FManager.EmptyAllIndexes(kSession);
  EXPECT_EQ(FTable.LivePageCount(), 2);
  EXPECT_EQ(Def(first).RootPageNo(), root);
  EXPECT_TRUE(Walk(first).empty());
  // The table still holds its 60 earlier rows, but the emptied indexes take up only what is
  // inserted from now on, hence the size of 1.
  Insert({1, "q", std::nullopt});
  EXPECT_EQ(Walk(second).size(), 1u);
  FManager.DropIndex(kSession, first);
  EXPECT_EQ(FManager.IndexDefs().Count(), 1);
  EXPECT_EQ(FTable.LivePageCount(), 1);
  FManager.DropAllIndexes(kSession);
  EXPECT_EQ(FManager.IndexDefs().Count(), 0);
  EXPECT_EQ(FTable.LivePageCount(), 0);
}

TEST_F(IndexManagerTest, ComparingRowsByAnIndex) {
  const int32_t index_id = Create(IndexOn({u"ID", u"-NAME"}));
  const std::vector<uint8_t> a = FTable.Record({1, "a", std::nullopt});
  const std::vector<uint8_t> b = FTable.Record({1, "b", std::nullopt});
  EXPECT_EQ(FManager.CompareRecordBuffersByIndex(index_id, a.data(), b.data(), 0), 1);  // NAME descending
  // The index stays open for the next comparison (a search compares every
  // row it scans) until it is dropped.
  const TVLRIndex* open = FManager.FindOpenIndex(index_id);
  ASSERT_NE(open, nullptr);
  // With 1 as the last argument only the first column counts, and both rows have ID 1. With 0, as
  // above, NAME takes part too and decides the result.
  EXPECT_EQ(FManager.CompareRecordBuffersByIndex(index_id, a.data(), b.data(), 1), 0);
  EXPECT_EQ(FManager.FindOpenIndex(index_id), open);
  FManager.DropIndex(kSession, index_id);
  EXPECT_EQ(FManager.FindOpenIndex(index_id), nullptr);
  // An unknown index id gives a different code here than in OpenIndex, which fails with 20018.
  EXPECT_EQ(test_util::FailureCode([&] { FManager.CompareRecordBuffersByIndex(999, a.data(), b.data(), 0); }),
            11497);
}

// What a table object asks of one index, through the table layer's
// interface: a range scan, positions in index order, record numbers.
TEST_F(IndexManagerTest, TheTablesInterfaceReachesOneIndex) {
  // No index exists yet, so these inserts fill the table only, and the index created below is
  // built from the stored rows in the order c, a, b.
  const TVLRRecordID c = Insert({3, "c", std::nullopt});
  const TVLRRecordID a = Insert({1, "a", std::nullopt});
  const TVLRRecordID b = Insert({2, "b", std::nullopt});
  const int32_t index_id = Create(IndexOn({u"ID"}));
  IVLRIndexManager& manager = FManager;
  const std::vector<uint8_t> key = FTable.Record({2, "", std::nullopt});
  const TVLRScanSearchCondition from{scGreaterEqual, const_cast<uint8_t*>(key.data()), 1, index_id, nullptr};
  std::unique_ptr<TVLRIndexSearchInfo> search = manager.CreateSearchInfo(index_id);
  std::vector<uint8_t> buffer = FTable.Record({});
  std::vector<TVLRRecordID> found;
  TVLRRecordID record_id;
  // Restart is true for the first call only. The later calls continue from what search and
  // record_id carry over, so the same objects must be passed each time. From ID 2 upward the scan
  // yields 2 and 3.
  for (bool restart = true;
       manager.FindRecord(index_id, kSession, restart, true, &from, nullptr, buffer.data(), record_id, search.get());
       restart = false) {
    found.push_back(record_id);
  }
  EXPECT_EQ(found, (std::vector<TVLRRecordID>{b, c}));
  EXPECT_EQ(manager.CompareConditions(index_id, from, from), -1);
  std::unique_ptr<TVLRIndexPosition> first = manager.CreateIndexPosition(index_id);
  std::unique_ptr<TVLRIndexPosition> last = manager.CreateIndexPosition(index_id);
  const std::vector<uint8_t> row_a = FTable.Record({1, "a", std::nullopt});
  const std::vector<uint8_t> row_c = FTable.Record({3, "c", std::nullopt});
  ASSERT_TRUE(manager.GetIndexPosition(index_id, kSession, a, row_a.data(), *first));
  ASSERT_TRUE(manager.GetIndexPosition(index_id, kSession, c, row_c.data(), *last));
  EXPECT_EQ(manager.CompareRecordPositionsInIndex(index_id, first.get(), last.get()), -1);
  // Record numbers count from 1 in index order, not storage order: c was stored first but has the
  // highest ID, so its number is 3, and number 1 is a.
  EXPECT_EQ(manager.GetRecNoByRecordID(index_id, kSession, c, row_c.data(), nullptr), 3);
  EXPECT_EQ(manager.GetRecordIDByRecNo(index_id, kSession, 1, nullptr), a);
  EXPECT_EQ(test_util::FailureCode([&] { manager.CreateSearchInfo(999); }), 20018);
}

TEST_F(IndexManagerTest, TheStreamFormCarriesDefinitionsAndPages) {
  // Tables in memory keep their index pages in a memory page manager.
  auto saved_table = std::make_unique<TTestTable>(std::make_unique<TVLRMemoryPageManager>());
  TVLRBaseIndexManager saved_manager(saved_table.get());
  TTestUser user(*saved_table, kSession);
  auto def = IndexOn({u"-ID"});
  const int32_t index_id = saved_manager.CreateIndex(user.Cursor(), *def);
  auto temporary = IndexOn({u"NAME"});
  temporary->SetName(u"T");
  temporary->SetTemporary(true);
  saved_manager.CreateIndex(user.Cursor(), *temporary);
  std::vector<TVLRRecordID> rows;
  for (int32_t id = 0; id < 500; ++id) {
    rows.push_back(saved_table->AddRow({id, std::nullopt, std::nullopt}));
    saved_manager.InsertRecord(user.On(rows.back()));
  }
  // The index pages are still in the cache's change set at this point. Applying the changes hands
  // them to the page manager before the stream is written.
  saved_table->Cache().ApplyChanges(saved_table->Stamp, dbstNone, 0);
  TMemoryStream stream;
  saved_manager.SaveToStream(stream);

  TTestTable loaded_table(std::make_unique<TVLRMemoryPageManager>());
  TVLRBaseIndexManager loaded(&loaded_table);
  // Writing left the position at the end of the stream, so it goes back to the start for the load.
  stream.SetPosition(0);
  loaded.LoadFromStream(stream);
  // The load must use up exactly what was saved, with no bytes left over.
  EXPECT_EQ(stream.GetPosition(), stream.GetSize());
  ASSERT_EQ(loaded.IndexDefs().Count(), 1);  // the temporary index stays behind
  // The definition refers to its tree by page number, so the loaded pages have to keep the numbers
  // they were saved under.
  EXPECT_EQ(loaded.IndexDefs().GetIndexDef(0)->RootPageNo(), def->RootPageNo());
  auto& index = static_cast<TVLRBTreeIndex&>(loaded.OpenIndex(index_id));
  index.CheckIntegrity(kSession);
  // ID is descending, so number 1 is the row with id 499, added last, and number 500 is the row
  // with id 0.
  EXPECT_EQ(index.GetRecordIDByRecNo(kSession, 1, nullptr), rows.back());
  EXPECT_EQ(index.GetRecordIDByRecNo(kSession, 500, nullptr), rows.front());
  saved_table.reset();
}

}  // namespace
}  // namespace vlr::btree_test
