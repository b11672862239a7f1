/*
 * Tests of what a memory database keeps and lists: session numbers, views beside tables, drops
 * that cascade over views, and the saved database stream. Each test starts from the fixture's
 * empty database, makes tables with MakeTable and views with AddView, then compares the ordered
 * name list, the tables' information or the code of a refused call. The stream test also loads
 * what it saved into a second database and reads a row back there.
 */
#include "dbengine/tables/memory/vlr_memory_database_data.h"

#include <gtest/gtest.h>

#include <thread>

#include "dbengine/foundation/vlr_wide_string_list.h"
#include "platform/rtl/threads.h"
#include "tests/dbengine/tables/memory/memory_table_fixture.h"
#include "tests/dbengine/tables/support/vlr_test_session.h"

namespace vlr::tables_test {
namespace {

using test_support::TTestCursor;
using test_util::FailureCode;

class MemoryDatabaseTest : public TMemoryDatabaseFixture {
 protected:
  // A view named name reading the tables or views children.
  void AddView(WideStringView name, std::initializer_list<const char16_t*> children) {
    // The statement is the same for every view and names none of the children, so this list alone
    // tells the database what a view reads.
    TVLRWideStringList names(0, 10, 100);
    for (const char16_t* child : children) names.Add(child, false);
    TVLRViewDef view(name, u"SELECT * FROM x", names, nullptr, false, u"a view");
    Database().CreateView(Session1.get(), name, view);
  }
  // Order counts in the comparisons: tables come first, then views.
  std::vector<WideString> Names() {
    TVLRWideStringList list(0, 10, 100);
    Database().GetTablesList(Session1.get(), list);
    std::vector<WideString> names;
    for (int32_t i = 0; i < list.Count(); ++i) names.push_back(list.GetStrings(i));
    return names;
  }
};

TEST_F(MemoryDatabaseTest, ASessionIsKnownByItsThread) {
  test_support::TTestSession here;
  Database().ConnectSession(&here);
  EXPECT_EQ(here.SessionID(), static_cast<int32_t>(GetCurrentThreadId()));
  test_support::TTestSession there;
  // This test's thread is still alive while the other connects, so the two thread ids cannot be
  // equal.
  std::thread([&] { Database().ConnectSession(&there); }).join();
  EXPECT_NE(there.SessionID(), here.SessionID());
  Database().DisconnectSession(&here);
  Database().DisconnectSession(&there);
}

// Views list after the tables, answer TableExists, show in the tables'
// information as views, and guard the names of tables and views.
TEST_F(MemoryDatabaseTest, ViewsStandBesideTheTables) {
  MakeTable(u"T");
  AddView(u"V", {u"T"});
  EXPECT_EQ(Names(), (std::vector<WideString>{u"T", u"V"}));
  // Names are found whatever their case: "v" finds V here, and "t" finds T below.
  EXPECT_TRUE(Database().TableExists(Session1.get(), u"v"));
  const TVLRTableInfoArray info = Database().GetTablesInfo(true);
  ASSERT_EQ(info.size(), 2u);
  EXPECT_EQ(info[1].TableName, u"V");
  EXPECT_EQ(info[1].Comment, u"a view");
  EXPECT_EQ(info[1].TableState.LastTableOperation, ltoCreateView);
  EXPECT_EQ(info[1].TableState.TableState, 0u);
  EXPECT_EQ(info[0].Comment, u"test rows");
  EXPECT_EQ(Database().GetTableComment(u"t"), u"test rows");
  Database().SetTableComment(u"T", u"changed");
  EXPECT_EQ(Database().GetTableComment(u"T"), u"changed");
  std::unique_ptr<TVLRViewDef> found = Database().FindView(Session1.get(), u"v");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->SelectStatement(), u"SELECT * FROM x");
  // The definition found comes without its comment; "a view" shows only in the tables' information
  // above.
  EXPECT_EQ(found->Comment(), u"");
  EXPECT_EQ(Database().FindView(Session1.get(), u"T"), nullptr);

  TVLRWideStringList none(0, 10, 100);
  const TVLRViewDef clash(u"T", u"SELECT 1", none, nullptr, false, u"");
  EXPECT_EQ(FailureCode([&] { Database().CreateView(Session1.get(), u"T", clash); }), 12623);
  EXPECT_EQ(FailureCode([&] { Database().DropView(Session1.get(), u"nothing", false); }), 12624);
}

// Dropping a view or a table removes the views that read it, and the views
// over those, only with cascade, else 12625 / 12626.
TEST_F(MemoryDatabaseTest, DroppingFollowsTheViewsThatReadAName) {
  TVLRMemoryTableData& table = MakeTable(u"T");
  // A chain over T: V3 reads V2, V2 reads V1, V1 reads T. W reads U, which is never made, so it
  // belongs to no chain and must outlast each cascade.
  AddView(u"V1", {u"T"});
  AddView(u"V2", {u"V1"});
  AddView(u"V3", {u"V2"});
  AddView(u"W", {u"U"});
  EXPECT_EQ(FailureCode([&] { Database().DropView(Session1.get(), u"V1", false); }), 12625);
  // The refused drop left V1 in place, so the same name can be dropped again here, now with
  // cascade.
  Database().DropView(Session1.get(), u"V1", true);
  EXPECT_EQ(Names(), (std::vector<WideString>{u"T", u"W"})) << "V2 read V1 and V3 read V2: both went";

  AddView(u"V4", {u"T"});
  AddView(u"V5", {u"V4"});
  EXPECT_EQ(FailureCode([&] { table.DeleteTable(Session1.get(), false, false); }), 12626);
  table.DeleteTable(Session1.get(), true, false);
  // T is still listed after its own DeleteTable; only V4, which read it, and V5 over V4 have gone.
  EXPECT_EQ(Names(), (std::vector<WideString>{u"T", u"W"}));
  // Deleting a view's name through a table object deletes the view only.
  EXPECT_TRUE(Database().CheckDeleteTableOrView(u"w", false));
  // The first call removed W, so the same name now finds nothing to delete.
  EXPECT_FALSE(Database().CheckDeleteTableOrView(u"w", false));
}

// The database stream holds its tables only: two tables and a view save as
// a count of 2 and two table streams, and load into another database.
TEST_F(MemoryDatabaseTest, TheDatabaseStreamHoldsTheTablesOnly) {
  TVLRMemoryTableData& first = MakeTable(u"T1");
  TTestCursor& cursor = Open(first, *Session1);
  // Id 0 leaves the field NULL for the sequence, which gives this first row 1, the id expected
  // after the load.
  Insert(first, cursor, {0, "ann", "blob", std::nullopt});
  TVLRMemoryTableData& second = MakeTable(u"T2");
  TTestCursor& other_cursor = Open(second, *Session1);
  Insert(second, other_cursor, {0, "bob", std::nullopt, "x"});
  AddView(u"V", {u"T1"});
  for (TVLRCompressionAlgorithm algorithm : {acaNone, acaZLIB}) {
    SCOPED_TRACE(static_cast<int>(algorithm));
    TMemoryStream stream;
    Database().SaveDatabaseToStream(Session1.get(), stream, algorithm, 5, 1024);
    const Bytes bytes = test_util::StreamBytes(stream);
    ASSERT_GE(bytes.size(), 4u);
    // The low byte of the count comes first and reads 2 under both algorithms, so the count itself
    // is not compressed, and the view is not counted.
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(Database().ViewCount(), 1);

    TVLRMemoryDatabaseData copy;
    test_support::TTestSession session;
    session.SetSessionID(5);
    TMemoryStream input = test_util::StreamOf(bytes);
    copy.LoadDatabaseFromStream(&session, input);
    // The load must end exactly at the end of the stream; bytes left over would mean that saving
    // and loading disagree on the layout.
    EXPECT_EQ(input.GetPosition(), input.GetSize());
    const TVLRTableInfoArray info = copy.GetTablesInfo(true);
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0].TableName, u"T1");
    EXPECT_EQ(copy.ViewCount(), 0);
    // The lookup takes its table name from a cursor, so an unopened one serves as the key.
    TTestCursor finder;
    finder.SetTableName(u"T1");
    auto* loaded = dynamic_cast<TVLRMemoryTableData*>(copy.FindTableData(finder));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(Rows(*loaded), (std::vector<TMemoryRow>{{1, "ann", "blob", std::nullopt}}));
  }
  // A damaged count is refused before anything is read.
  TVLRMemoryDatabaseData copy;
  // The stream is a count of 1000 with no table streams after it.
  TMemoryStream damaged = test_util::StreamOf(TBytes().I32(1000).Get());
  EXPECT_EQ(FailureCode([&] { copy.LoadDatabaseFromStream(Session1.get(), damaged); }), 11760);
}

}  // namespace
}  // namespace vlr::tables_test
