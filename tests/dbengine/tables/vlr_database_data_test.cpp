/*
 * Checks the database object that keeps track of sessions, open tables, object ids and stored
 * functions, driving it through test doubles. One group of tests puts objects in the shared
 * DatabaseDataList and looks them up with FindDatabaseData; another opens tables through a cursor
 * and FindOrCreateTableData, then queries, removes or unlocks them. Names that share a CRC run
 * through both groups, because a lookup that stopped at the CRC would hand back the wrong object.
 * The last tests cover free functions: random ids, fed by a scripted clock and random source, and
 * the predicates that compare waiting lock requests.
 */
#include "dbengine/tables/vlr_database_data.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "dbengine/foundation/vlr_crc.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/tables/vlr_view_def.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/random.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/tables/support/vlr_test_cursor.h"
#include "tests/dbengine/tables/support/vlr_test_database_data.h"
#include "tests/dbengine/tables/support/vlr_test_session.h"
#include "tests/dbengine/tables/vlr_tables_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

using test_support::TTestCursor;
using test_support::TTestDatabaseData;
using test_support::TTestSession;
using test_support::TTestTableData;
using test_util::Failure;
using test_util::FailureCode;

using tables_test::kCollisionA;
using tables_test::kCollisionB;

// Guards the constants themselves: if the two names stopped sharing a CRC, the collision tests
// below would still pass but would no longer exercise the name comparison.
TEST(NameCollisionFixture, NamesShareTheirCRC) {
  ASSERT_EQ(WideStringCRC32(kCollisionA, true), WideStringCRC32(kCollisionB, true));
}

// Cursors and definitions draw on the engine's memory manager.
class DatabaseDataTest : public tables_test::TablesTest {};

// The caller owns the session and must keep it, since ConnectSession is given only a raw pointer.
std::unique_ptr<TTestSession> SessionWithID(int32_t id) {
  auto session = std::make_unique<TTestSession>();
  session->SetSessionID(id);
  return session;
}

// The answer is the first gap counting from 1, not the highest id plus one: with 2 and 3 connected
// it is 1. The order of connecting does not matter, so 1, 3, 2, 5 gives 4.
TEST_F(DatabaseDataTest, NewSessionIdIsTheSmallestFreeOne) {
  struct Case {
    std::vector<int32_t> connected;
    int32_t expected;
  };
  const Case cases[] = {{{1, 2, 4}, 3}, {{}, 1}, {{2, 1}, 3}, {{3, 2}, 1}, {{1, 3, 2, 5}, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.connected));
    TTestDatabaseData db("db", u"db", false, false);
    // Declared after db, so the sessions are destroyed first, while the database that was handed
    // their pointers still exists.
    std::vector<std::unique_ptr<TTestSession>> sessions;
    for (int32_t id : c.connected) {
      sessions.push_back(SessionWithID(id));
      db.ConnectSession(sessions.back().get());
    }
    EXPECT_EQ(db.GetNewSessionID(), c.expected);
    // Asking for an id reserves nothing: the count is still that of the sessions connected above.
    EXPECT_EQ(db.GetSessionsCount(), static_cast<int32_t>(c.connected.size()));
  }
}

// Database objects listed in DatabaseDataList for one test, removed after.
class FindDatabaseDataTest : public ::testing::Test {
 protected:
  // The objects live on the heap behind unique_ptr, so the returned reference stays valid when a
  // later call makes FObjects grow.
  TTestDatabaseData& Listed(AnsiStringView name, WideStringView unicode, bool in_memory, bool temporary) {
    FObjects.push_back(std::make_unique<TTestDatabaseData>(name, unicode, in_memory, temporary));
    DatabaseDataList().Add(FObjects.back().get());
    return *FObjects.back();
  }

  std::vector<std::unique_ptr<TTestDatabaseData>> FObjects;  // leave the list as they go
};

TEST_F(FindDatabaseDataTest, FlagsChooseTheKindAndNamesAreConfirmed) {
  // The ANSI and UTF-16 names differ on purpose of the cases below: each can match through one
  // name only, which shows which of the two was compared.
  TTestDatabaseData& disk = Listed("/data/Disk.vlr", u"/data/Disk\u00e9.vlr", false, false);
  TTestDatabaseData& memory = Listed("Scratch", u"Scratch", true, false);
  TTestDatabaseData& temp = Listed("TEMP", u"TEMP", false, true);
  // Has an empty UTF-16 name, so the last case, which searches with two empty names, would find
  // this object if empty were treated as a name.
  Listed("Bare", u"", true, false);
  struct Case {
    const char* what;
    bool in_memory, temporary;
    const char* name;
    const char16_t* file_name;
    TVLRDatabaseData* expected;
  };
  // Without flags, objects of every kind are candidates; one flag narrows the search to that kind,
  // and both together match nothing. "SCRATCH" finds "Scratch", but a disk path must match in case
  // as well.
  const Case cases[] = {
      {"memory by name, any case", true, false, "SCRATCH", u"", &memory},
      {"temporary", false, true, "temp", u"", &temp},
      {"memory flag does not find the temporary", true, false, "TEMP", u"", nullptr},
      {"both flags find nothing", true, true, "TEMP", u"", nullptr},
      {"disk by its UTF-16 file name", false, false, "ignored", u"/data/Disk\u00e9.vlr", &disk},
      {"disk by its ANSI file name", false, false, "/data/Disk.vlr", u"", &disk},
      {"a file name differing in case is another file", false, false, "", u"/data/disk\u00e9.vlr", nullptr},
      {"without flags any kind answers", false, false, "scratch", u"", &memory},
      {"unknown", false, false, "/data/other.vlr", u"", nullptr},
      {"no name is no object's empty name", false, false, "", u"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FindDatabaseData(c.in_memory, c.temporary, c.name, c.file_name), c.expected);
  }
}

TEST_F(FindDatabaseDataTest, NamesSharingACRCDoNotShareAnObject) {
  TTestDatabaseData& a = Listed(U8(kCollisionA), kCollisionA, true, false);
  // Only the first object is listed at this point, and its CRC equals that of the name sought. The
  // null therefore comes from comparing the names themselves.
  EXPECT_EQ(FindDatabaseData(true, false, U8(kCollisionB), u""), nullptr);
  TTestDatabaseData& b = Listed(U8(kCollisionB), kCollisionB, true, false);
  EXPECT_EQ(FindDatabaseData(true, false, U8(kCollisionB), u""), &b);
  EXPECT_EQ(FindDatabaseData(true, false, U8(kCollisionA), u""), &a);
  // Disk files too, by their UTF-16 names.
  const WideString file_a = WideString(u"/x/") + kCollisionA;
  // The same prefix before two names of equal length keeps their CRC-32 values equal, so the two
  // paths collide as the bare names do. The empty ANSI name leaves only the UTF-16 one to match.
  Listed("", file_a, false, false);
  EXPECT_EQ(FindDatabaseData(false, false, "", WideString(u"/x/") + kCollisionB), nullptr);
}

TEST_F(FindDatabaseDataTest, AnObjectLeavesTheListWhenDestroyed) {
  Listed("Gone", u"Gone", true, false);
  // Proves the object was listed; without this, the null after the clear could also mean that it
  // had never been found.
  ASSERT_NE(FindDatabaseData(true, false, "Gone", u""), nullptr);
  // Nothing takes the object off the list explicitly, so its destructor has to. A pointer left
  // behind would dangle for the next lookup.
  FObjects.clear();
  EXPECT_EQ(FindDatabaseData(true, false, "Gone", u""), nullptr);
}

// A database with open tables made through cursors.
class DatabaseTablesTest : public tables_test::TablesTest {
 protected:
  // The cursor only carries the name into the call and is gone on return, so the table data must
  // not depend on it. The result is a raw pointer: FDb stays the owner until RemoveTableData gives
  // the object up.
  IVLRTableData* Open(WideStringView name) {
    TTestCursor cursor;
    cursor.SetTableName(name);
    return FDb.FindOrCreateTableData(cursor);
  }
  TTestTableData* OpenTest(WideStringView name) { return dynamic_cast<TTestTableData*>(Open(name)); }

  TTestDatabaseData FDb{"db", u"db", false, false};
};

TEST_F(DatabaseTablesTest, NamesSharingACRCAreTwoTablesFoundByNameIgnoringCase) {
  TTestTableData* a = OpenTest(kCollisionA);
  // A value other than the default, so that a lookup of the second name wrongly answered with this
  // table would show up in the state comparison below.
  a->FState.TableState = 7;
  EXPECT_FALSE(FDb.TableExists(nullptr, kCollisionB));
  // A table that is not open yields a default state, not an error.
  EXPECT_EQ(FDb.GetTableState(kCollisionB), TVLRTableState{});
  TTestTableData* b = OpenTest(kCollisionB);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(b, a);
  b->FState.TableState = 9;
  EXPECT_EQ(FDb.CreateCount, 2);
  // Getting the same pointer back for the lower-case spelling shows that no second object was made
  // for it.
  EXPECT_EQ(Open(u"t3cbddc"), a);
  EXPECT_EQ(Open(u"t408808"), b);
  EXPECT_EQ(FDb.GetTableState(u"t3cbddc").TableState, 7u);
  EXPECT_EQ(FDb.GetTableState(kCollisionB).TableState, 9u);
  EXPECT_TRUE(FDb.TableExists(nullptr, kCollisionB));

  // Empty and unknown names take the same path as any table that is not open: a default state and
  // false, with nothing raised.
  EXPECT_EQ(FDb.GetTableState(u""), TVLRTableState{});
  EXPECT_EQ(FDb.GetTableState(u"none"), TVLRTableState{});
  EXPECT_FALSE(FDb.TableExists(nullptr, u""));
  EXPECT_FALSE(FDb.TableExists(nullptr, u"none"));
}

TEST_F(DatabaseTablesTest, TablesInfoInListOrderOrSortedIgnoringCase) {
  EXPECT_TRUE(FDb.GetTablesInfo(true).empty());
  // Created in the order b, A, c, which differs from the sorted order A, b, c, so the two results
  // below can be told apart.
  for (const char16_t* name : {u"b", u"A", u"c"}) OpenTest(name)->FComment = WideString(name) + u"!";
  auto names = [](const TVLRTableInfoArray& info) {
    WideString all;
    for (const TVLRTableInfo& row : info) all += row.TableName + u"/" + row.Comment + u" ";
    return U8(all);
  };
  EXPECT_EQ(names(FDb.GetTablesInfo(false)), "b/b! A/A! c/c! ");
  EXPECT_EQ(names(FDb.GetTablesInfo(true)), "A/A! b/b! c/c! ");
  TVLRWideStringList list(0, 10, 100);
  FDb.GetTablesList(nullptr, list);
  ASSERT_EQ(list.Count(), 3);
  // The list is in creation order: index 1 of b, A, c is A, whereas in sorted order it would be b.
  EXPECT_EQ(list.GetStrings(1), u"A");
}

TEST_F(DatabaseTablesTest, ThreadsOpeningOneTableGetOneObject) {
  // Widens the window between finding none and adding the new object.
  FDb.OnCreate = [] {
    for (int i = 0; i < 200; ++i) std::this_thread::yield();
  };
  constexpr int kThreads = 6;
  constexpr int kTables = 20;
  // Sized in full before the threads start. Each thread writes only its own row, so the results
  // need no lock, and they are read only after the joins.
  std::vector<std::vector<IVLRTableData*>> seen(kThreads, std::vector<IVLRTableData*>(kTables));
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // A starting gate: each thread reports in and then spins until all six have arrived, so that
      // they ask for T0 at nearly the same time.
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int i = 0; i < kTables; ++i) seen[t][i] = Open(u"T" + Utf8ToWide(std::to_string(i)));
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Six threads make 120 requests for 20 names. Exactly 20 creations means that no thread built a
  // duplicate, not even one that was thrown away afterwards.
  EXPECT_EQ(FDb.CreateCount, kTables);
  // Every thread must hold the same pointers as the first, including those that lost the race to
  // create a table.
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]);
}

TEST_F(DatabaseTablesTest, RemovedTableGoesBackToTheCaller) {
  IVLRTableData* a = Open(u"a");
  // Ownership passes to the caller here, so the raw pointer a stays valid for the checks below for
  // as long as owned lives.
  std::unique_ptr<IVLRTableData> owned = FDb.RemoveTableData(a);
  EXPECT_EQ(owned.get(), a);
  EXPECT_FALSE(FDb.TableExists(nullptr, u"a"));
  // Removing a table that the database no longer holds gives null, so the object cannot end up
  // with two owners.
  EXPECT_EQ(FDb.RemoveTableData(a), nullptr);
}

// Session 5 holds IS and S on both tables, session 6 only IS. After the release the S count is 0
// and the one IS left in each table is session 6's.
TEST_F(DatabaseTablesTest, RemoveAllLocksReleasesTheSessionInEveryTable) {
  TTestTableData* a = OpenTest(u"a");
  TTestTableData* b = OpenTest(u"b");
  for (TTestTableData* t : {a, b}) {
    ASSERT_TRUE(t->LockManager().LockTable(5, ltIS, nullptr, false));
    ASSERT_TRUE(t->LockManager().LockTable(5, ltS, nullptr, false));
    ASSERT_TRUE(t->LockManager().LockTable(6, ltIS, nullptr, false));
  }
  FDb.RemoveAllLocks(5);
  for (TTestTableData* t : {a, b}) {
    EXPECT_FALSE(t->LockManager().SessionLockInfo(5).has_value());
    EXPECT_EQ(t->LockManager().TableLockInfo().NumLockS, 0u);
    EXPECT_EQ(t->LockManager().TableLockInfo().NumLockIS, 1u);
  }
}

TEST_F(DatabaseDataTest, ObjectIdsCountFromOneAndStopAtTheSignedRange) {
  // Derives from the test database to reach the inherited FObjectIdSequence, so the test can jump
  // close to the limit without drawing two billion ids.
  struct TIds : TTestDatabaseData {
    TIds() : TTestDatabaseData("ids", u"ids", true, false) {}
    TVLRSequenceDef& Sequence() { return FObjectIdSequence; }
  } db;
  EXPECT_EQ(db.GetNewObjectId(), 1);
  EXPECT_EQ(db.GetNewObjectId(), 2);
  // The next id is 2147483647, the largest a signed 32-bit integer holds. The one after that must
  // raise ERangeError and not wrap round to a negative id.
  db.Sequence().SetLastValue(0x7FFFFFFE);
  EXPECT_EQ(db.GetNewObjectId(), 0x7FFFFFFF);
  EXPECT_THROW(db.GetNewObjectId(), ERangeError);
}

TEST_F(DatabaseDataTest, ViewsAreRefusedByTheBase) {
  TTestDatabaseData db("db", u"db", false, false);
  TVLRViewDef view;
  EXPECT_EQ(Failure([&] { db.CreateView(nullptr, u"v", view); }),
            (std::pair<int32_t, std::string>{12562, "Error - operation is not supported - Native error: 12562"}));
  EXPECT_EQ(FailureCode([&] { db.DropView(nullptr, u"v", true); }), 12563);
  // Looking up a view answers null where creating and dropping raise, so callers may ask for a
  // view without handling an error.
  EXPECT_EQ(db.FindView(nullptr, u"v"), nullptr);
}

// Records which forwarded operation ran.
class TRecordingManager : public IVLRStoredFunctionManager {
 public:
  void CreateStoredFunction(TVLRBaseSession*, WideStringView sql) override { Calls += "create:" + U8(sql) + ";"; }
  void CreateStoredFunction(const TVLRStoredFunctionRef&, WideStringView) override { Calls += "create2;"; }
  void ParseStoredFunction(TVLRBaseSession*, TVLRLexer&, TToken&, TVLRStoredFunctionRef&,
                           WideString&) override {}
  void DropStoredFunction(TVLRBaseSession*, WideStringView name) override { Calls += "drop:" + U8(name) + ";"; }
  void AlterStoredFunction(TVLRBaseSession*, WideStringView, WideStringView) override {}
  void AlterStoredFunctionRename(TVLRBaseSession*, WideStringView, WideStringView) override {}
  bool ExecuteStoredFunction(TVLRBaseSession*, WideStringView, TVLRVariant&, TVLRSQLParams*) override {
    return true;
  }
  // Builds the answer from the name, so a single comparison shows both that the name arrived and
  // that the result came back unchanged.
  WideString FindStoredFunction(WideStringView name) override { return WideString(u"sql of ") + WideString(name); }
  TVLRStoredFunctionRef GetStoredFunctionByName(WideStringView, TVLRBaseSession*) override { return nullptr; }
  TVLRStoredFunctionRef ParseStoredFunctionParams(TVLRBaseSession*, TVLRLexer&, IVLRStoredFunction*, TToken&,
                                                std::unique_ptr<TVLRStoredFunctionCallParams>&) override {
    return nullptr;
  }
  void GetStoredFunctions(TStringList&, TStringList&, bool) override {}
  void GetStoredFunctions(TVLRWideStringList&, TVLRWideStringList&, bool) override {}
  // Appends to the caller's text and does not replace it, as the export check with a leading ">"
  // relies on.
  void ExportStoredFunctionsToSQL(WideString& sql) override { sql += u"exported"; }
  void SaveToStream(TStream&) override {}
  void LoadFromStream(TStream&) override {}
  void CopyStoredLayoutTo(IVLRStoredFunctionManager& target) override {
    // Tells a database that passes on the other's manager from one that passes its own as the
    // target.
    Calls += &target == this ? "copy to itself;" : "copy;";
  }

  // Operations in the order they ran, each ended by a semicolon, so one string comparison checks
  // both order and arguments.
  std::string Calls;
};

TEST_F(DatabaseDataTest, StoredFunctionsWithoutAManagerRaiseEachOperationsCode) {
  // The two names differ in their last letter, which lets the full message checked below show that
  // each is printed in its own place.
  TTestDatabaseData db("Mem", u"Mem\u00fc", true, false);
  TVLRWideStringList names(0, 10, 100);
  TVLRWideStringList scripts(0, 10, 100);
  WideString sql;
  struct Case {
    int32_t code;
    std::function<void()> call;
  };
  // Each operation raises its own code, so an error tells which call met the absent manager.
  const Case cases[] = {
      {12006, [&] { db.CreateStoredFunction(nullptr, u"x"); }},
      {12007, [&] { db.DropStoredFunction(nullptr, u"f"); }},
      {12208, [&] { db.AlterStoredFunction(nullptr, u"f", u"x"); }},
      {12224, [&] { db.AlterStoredFunctionRename(nullptr, u"f", u"g"); }},
      {12009, [&] { db.FindStoredFunction(u"f"); }},
      {12476, [&] { db.GetStoredFunctionByName(u"f", nullptr); }},
      {12011, [&] { db.GetStoredFunctions(names, scripts, true); }},
      {12138, [&] { db.ExportStoredFunctionsToSQL(sql); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(FailureCode(c.call), c.code);
  }
  EXPECT_EQ(Failure([&] { db.FindStoredFunction(u"f"); }).second,
            "Error - Stored Function Manager is not created. Probably you are using old database format (before "
            "v.5.10). Try to repair the database file. ClassName = TTestDatabaseData, DatabaseName = 'Mem', "
            "DatabaseNameUnicode = 'Mem\u00fc', InMemory = True - Native error: 12009");
}

TEST_F(DatabaseDataTest, StoredFunctionsGoToTheManager) {
  TTestDatabaseData db("db", u"db", false, false);
  auto manager = std::make_unique<TRecordingManager>();
  // Taken before the move: db owns the manager from then on, and this pointer is good only while
  // db keeps it.
  TRecordingManager* recorder = manager.get();
  db.SetStoredFunctionsManager(std::move(manager));
  db.CreateStoredFunction(nullptr, u"CREATE FUNCTION f");
  db.DropStoredFunction(nullptr, u"f");
  EXPECT_EQ(recorder->Calls, "create:CREATE FUNCTION f;drop:f;");
  EXPECT_EQ(db.FindStoredFunction(u"g"), u"sql of g");
  WideString sql = u">";
  db.ExportStoredFunctionsToSQL(sql);
  EXPECT_EQ(sql, u">exported");
  TTestDatabaseData other("other", u"other", false, false);
  other.SetStoredFunctionsManager(std::make_unique<TRecordingManager>());
  // Drops the earlier entries so that the copy is the only call left to compare.
  recorder->Calls.clear();
  db.CopyStoredFunctionsTo(other);
  // The source's manager does the copying and receives the other database's manager as its target;
  // passing its own would have logged "copy to itself;".
  EXPECT_EQ(recorder->Calls, "copy;");
}

TEST(GenerateRandomIDTest, DrawsAgainRatherThanAnswerMinusOne) {
  // Random(2147483647) maps a draw x to (x * 2147483647) >> 32: 0 gives 0,
  // 0xFFFFFFFF gives 0x7FFFFFFE; with the tick at 0x80000001 the first pair
  // gives 0 ^ 0x80000001 ^ 0x7FFFFFFE = -1.
  TFakeClock clock(0x80000001u);
  // Each attempt takes two draws. The first pair gives -1 and is thrown away; the second gives 0 ^
  // 0x80000001 ^ 0 = 0x80000001, which is the id returned. Hence four draws in all.
  const uint32_t draws[] = {0, 0xFFFFFFFFu, 0, 0};
  int next = 0;
  SetRandomSource([&] { return draws[next++]; });
  const int32_t id = GenerateRandomID();
  // The source is shared by the whole process and its lambda refers to the locals draws and next,
  // so it must be reset before they go out of scope.
  SetRandomSource(nullptr);
  EXPECT_EQ(next, 4);
  EXPECT_EQ(id, static_cast<int32_t>(0x80000001u));
}

TEST(WaitOrderTest, PredicatesByRequest) {
  auto waiting = [](TVLRLockType type) {
    TVLRSessionLockInfo info;
    info.IsWaiting = true;
    info.WaitLockType = type;
    return info;
  };
  TVLRSessionLockInfo x_holder = waiting(ltIS);
  x_holder.LockX = true;
  TVLRSessionLockInfo u_holder = waiting(ltIS);
  u_holder.LockU = true;
  // LockedRecordID plays two parts: for this entry it is the record on which U is held, for the
  // two U waiters below it is the record they ask for.
  u_holder.LockedRecordID = {7, 1};
  TVLRSessionLockInfo u_other = waiting(ltU);
  u_other.LockedRecordID = {7, 2};
  TVLRSessionLockInfo u_same = waiting(ltU);
  u_same.LockedRecordID = {7, 1};
  TVLRSessionLockInfo s_holder_rw = waiting(ltRW);
  s_holder_rw.NumLocksS = 1;
  TVLRSessionLockInfo irw_holder = waiting(ltRW);
  irw_holder.NumLocksIRW = 1;
  // x and x2 have equal contents but are separate objects, which is what distinguishes "same
  // entry" from "two X waiters" in the cases.
  const TVLRSessionLockInfo is = waiting(ltIS), s = waiting(ltS), rw = waiting(ltRW), x = waiting(ltX),
                            x2 = waiting(ltX);
  struct Case {
    const char* what;
    // References, not copies: in the "same entry" case both sides must be the very same object,
    // and copying would turn it into two equal waiters.
    const TVLRSessionLockInfo& a;
    const TVLRSessionLockInfo& b;
    bool compatible, precedence;
  };
  // Each row asks about a against b. An X holder blocks even an IS request, while two U requests
  // clash only over one record: {7, 2} passes the holder of {7, 1}, but {7, 1} does not.
  // Precedence goes to X over IS, to an S holder over a waiter without S, and to an IRW holder
  // over an S holder; in those three rows the pair is also incompatible.
  const Case cases[] = {
      {"same entry", x, x, true, false},
      {"two X waiters", x, x2, false, false},
      {"X before IS", x, is, false, true},
      {"IS against an X holder", is, x_holder, false, false},
      {"IS against a waiter", is, s, true, false},
      {"S against RW", s, rw, false, false},
      {"RW against IS", rw, is, true, false},
      {"U against U on another record", u_other, u_holder, true, false},
      {"U against U on its record", u_same, u_holder, false, false},
      {"U against an X holder", u_other, x_holder, false, false},
      {"S holder before one without", s_holder_rw, rw, false, true},
      {"IRW holder before anyone", irw_holder, s_holder_rw, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsWaitCompatible(c.a, c.b), c.compatible);
    EXPECT_EQ(HasWaitPrecedence(c.a, c.b), c.precedence);
  }
}

}  // namespace
}  // namespace vlr
