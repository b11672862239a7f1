// The query component on the SQL layer's processor, on the enciphered
// container: a query opened again, a parameterised query run again with new
// values, UPDATE and DELETE through ExecSQL (counts, BLOB values, record
// handlers, held statements run again), and the views the database
// component stores and opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_local_session.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/components/vlr_query.h"
#include "dbengine/sql/vlr_local_sql_processor.h"
#include "dbengine/tables/vlr_database_data.h"
#include "dbengine/tables/vlr_engine_factories.h"
#include "dbengine/tables/vlr_view_def.h"
#include "platform/db/index_defs.h"
#include "platform/db/params.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/vlr_data_set_test_util.h"
#include "tests/dbengine/sql/vlr_sql_oracle.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace query_on_sql_test {

using data_set_test::kAlias;
using Rows = std::vector<std::string>;

const Rows kIDs = {"Zeta.swf", "alpha.swf", "9.txt", "\xC3\xA9mile.pdf", "Beta.txt", "10.txt", "sub\\b.txt",
                   "Sub\\a.txt"};

class QueryOnSQLTest : public ::testing::Test {
 protected:
  QueryOnSQLTest() {
    std::vector<std::pair<std::string, data_set_test::Bytes>> rows;
    for (size_t i = 0; i < kIDs.size(); ++i) rows.emplace_back(kIDs[i], data_set_test::Pattern(3, uint32_t(i)));
    fixture_.AddContent(rows);
  }

  static std::unique_ptr<TVLRQuery> NewQuery(WideStringView sql) {
    auto query = std::make_unique<TVLRQuery>();
    query->SetDatabaseName(kAlias);
    query->SQL().Add(WideString(sql));
    return query;
  }
  static Rows Column(TDataSet& data_set, WideStringView name) {
    Rows rows;
    for (data_set.First(); !data_set.Eof(); data_set.Next()) rows.push_back(WideToUtf8(data_set.FieldByName(name).AsString()));
    return rows;
  }
  // The IDs at or above from, in the locale's case-sensitive order.
  static Rows Sorted(const std::string& from = "") {
    std::vector<WideString> ids;
    for (const std::string& id : kIDs) ids.push_back(Utf8ToWide(id));
    std::sort(ids.begin(), ids.end(), [](const WideString& a, const WideString& b) { return LocaleCompareWide(a, b, true) < 0; });
    Rows rows;
    for (const WideString& id : ids) {
      if (from.empty() || LocaleCompareWide(id, Utf8ToWide(from), true) >= 0) rows.push_back(WideToUtf8(id));
    }
    return rows;
  }

  data_set_test::TContainerFixture fixture_;
  sql_test::TLocalProcessors processors_;
};

// The rows of tblData whose ID is id (0 or 1) and its Flags.
std::vector<int32_t> FlagsOf(WideStringView id) {
  std::unique_ptr<TVLRTable> table = data_set_test::OpenTable(u"tblData");
  std::vector<int32_t> flags;
  if (table->Locate(u"ID", Variant(WideString(id)), {})) flags.push_back(table->FieldByName(u"Flags").AsInteger());
  return flags;
}

TEST_F(QueryOnSQLTest, ExecSQLCountsTheRowsAStatementChanged) {
  std::unique_ptr<TVLRQuery> query = NewQuery(u"insert into tblData (ID, Flags) values (?, ?)");
  ASSERT_EQ(query->ParamCount(), 2);
  query->Params()[0].SetAsString(u"new0.txt");
  query->Params()[1].SetAsInteger(7);
  EXPECT_EQ(query->RowsAffected(), -1);
  query->ExecSQL();
  EXPECT_EQ(query->RowsAffected(), 1);
  EXPECT_FALSE(query->GetPrepared());
  EXPECT_EQ(query->Database(), nullptr);
  EXPECT_EQ(FlagsOf(u"new0.txt"), std::vector<int32_t>{7});

  // A prepared statement runs again with each new value.
  query->Prepare();
  TVLRSQLProcessor* const statement = query->StmtHandle();
  for (int32_t i = 1; i <= 3; ++i) {
    query->Params()[0].SetAsString(u"new" + IntToStr(i) + u".txt");
    query->Params()[1].SetAsInteger(i);
    query->ExecSQL();
    EXPECT_EQ(query->RowsAffected(), 1);
    EXPECT_EQ(query->StmtHandle(), statement);
  }
  query->UnPrepare();
  EXPECT_EQ(query->RowsAffected(), 1);
  for (int32_t i = 1; i <= 3; ++i) EXPECT_EQ(FlagsOf(u"new" + IntToStr(i) + u".txt"), std::vector<int32_t>{i});

  // A script's count is the sum of its commands'.
  std::unique_ptr<TVLRQuery> script =
      NewQuery(u"insert into tblData (ID) values ('s1.txt'); insert into tblData (ID) values ('s2.txt')");
  script->ExecSQL();
  EXPECT_EQ(script->RowsAffected(), 2);
  // A failing statement leaves no count and the query unprepared.
  std::unique_ptr<TVLRQuery> failing = NewQuery(u"insert into tblNone (ID) values ('x')");
  EXPECT_NE(test_util::FailureCode([&] { failing->ExecSQL(); }), 0);
  EXPECT_EQ(failing->RowsAffected(), -1);
  EXPECT_EQ(failing->Database(), nullptr);
}

// The Flags of every row of tblData by ID, in ID order.
Rows AllFlags() {
  std::unique_ptr<TVLRTable> table = data_set_test::OpenTable(u"tblData");
  Rows rows;
  for (table->First(); !table->Eof(); table->Next()) {
    rows.push_back(WideToUtf8(table->FieldByName(u"ID").AsString()) + "=" +
                   std::to_string(table->FieldByName(u"Flags").AsInteger()));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// kIDs with the Flags each has, the ones named set to flags.
Rows FlagsWith(const std::vector<std::string>& ids, int32_t flags) {
  Rows rows;
  for (const std::string& id : kIDs) {
    const bool named = std::find(ids.begin(), ids.end(), id) != ids.end();
    rows.push_back(id + "=" + std::to_string(named ? flags : 0));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

TEST_F(QueryOnSQLTest, UpdateAndDeleteCountTheRowsTheyChanged) {
  const std::vector<std::string> first = {"10.txt", "9.txt", "alpha.swf"};
  struct TStep {
    const char16_t* Sql;
    int32_t Count;
  };
  // Unprepared queries: each ExecSQL parses and runs its statement.
  std::unique_ptr<TVLRQuery> set = NewQuery(u"update tblData set Flags = 3 where ID < 'b'");
  set->ExecSQL();
  EXPECT_EQ(set->RowsAffected(), 3);
  EXPECT_FALSE(set->GetPrepared());
  EXPECT_EQ(AllFlags(), FlagsWith(first, 3));
  const TStep steps[] = {
      {u"update tblData set Flags = Flags * 4 where Flags = 3", 3},
      {u"UPDATE tblData SET Flags = 12 WHERE ID = 'none'", 0},
  };
  for (const TStep& step : steps) {
    std::unique_ptr<TVLRQuery> query = NewQuery(step.Sql);
    query->ExecSQL();
    EXPECT_EQ(query->RowsAffected(), step.Count) << WideToUtf8(step.Sql);
  }
  EXPECT_EQ(AllFlags(), FlagsWith(first, 12));
  // The BLOBs stay as they were.
  std::unique_ptr<TVLRTable> table = data_set_test::OpenTable(u"tblData");
  for (size_t i = 0; i < kIDs.size(); ++i) {
    ASSERT_TRUE(table->Locate(u"ID", Variant(Utf8ToWide(kIDs[i])), {}));
    EXPECT_EQ(data_set_test::ReadBlob(*table, u"Val"), data_set_test::Pattern(3, uint32_t(i))) << kIDs[i];
  }
  table.reset();

  std::unique_ptr<TVLRQuery> erase = NewQuery(u"delete from tblData where Flags = 12");
  erase->ExecSQL();
  EXPECT_EQ(erase->RowsAffected(), 3);
  std::unique_ptr<TVLRQuery> erase_all = NewQuery(u"DELETE FROM tblData");
  erase_all->ExecSQL();
  EXPECT_EQ(erase_all->RowsAffected(), static_cast<int32_t>(kIDs.size() - first.size()));
  EXPECT_TRUE(AllFlags().empty());
}

// A data provider's use of a query: the command text, its parameters set
// and read back, ExecSQL, the table and the order the text names.
TEST_F(QueryOnSQLTest, AProviderSetsTheTextAndParametersAndRunsIt) {
  std::unique_ptr<TVLRQuery> query = NewQuery(u"select * from tblData");
  query->PSSetCommandText(u"update tblData set Flags = :F where ID = :I");
  query->PSSetCommandText(u"");
  EXPECT_EQ(query->SQL().Text(), u"update tblData set Flags = :F where ID = :I\r\n");
  EXPECT_EQ(query->PSGetTableName(), u"");
  ASSERT_EQ(query->PSGetParams(), &query->Params());
  ASSERT_EQ(query->Params().Count(), 2);
  TParams given;
  given.CreateParam(ftInteger, u"F", ptInput).SetAsInteger(7);
  given.CreateParam(ftString, u"I", ptInput).SetAsString(u"9.txt");
  query->PSSetParams(given);
  EXPECT_TRUE(query->Params().IsEqual(given));
  query->PSExecute();
  EXPECT_EQ(query->RowsAffected(), 1);
  EXPECT_EQ(FlagsOf(u"9.txt"), std::vector<int32_t>{7});

  query->PSSetCommandText(u"select ID from tblData where Flags < :F order by ID desc");
  EXPECT_EQ(query->PSGetTableName(), u"tblData");
  std::unique_ptr<TIndexDef> order = query->PSGetDefaultOrder();
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->Fields, u"ID");
  EXPECT_EQ(order->DescFields, u"ID");
  TParams below;
  below.CreateParam(ftInteger, u"F", ptInput).SetAsInteger(1);
  query->PSSetParams(below);
  query->Open();
  Rows expected = Sorted();
  expected.erase(std::find(expected.begin(), expected.end(), "9.txt"));
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(Column(*query, u"ID"), expected);
  // New parameters close the query for the provider's next fetch; none
  // leave the values as they were.
  query->PSSetParams(TParams());
  EXPECT_FALSE(query->GetActive());
  EXPECT_EQ(query->Params().Count(), 1);
  EXPECT_EQ(query->Params()[0].AsInteger(), 1);
}

// A BLOB takes NULL in the one call for every row and any other constant
// row by row; a column the table lacks is 11590.
TEST_F(QueryOnSQLTest, UpdateWritesBlobConstants) {
  std::unique_ptr<TVLRQuery> clear = NewQuery(u"update tblData set Val = NULL where ID = '9.txt'");
  clear->ExecSQL();
  EXPECT_EQ(clear->RowsAffected(), 1);
  std::unique_ptr<TVLRQuery> write = NewQuery(u"update tblData set Val = 'abc', Flags = 2 where ID = '10.txt'");
  write->ExecSQL();
  EXPECT_EQ(write->RowsAffected(), 1);
  std::unique_ptr<TVLRTable> table = data_set_test::OpenTable(u"tblData");
  for (size_t i = 0; i < kIDs.size(); ++i) {
    ASSERT_TRUE(table->Locate(u"ID", Variant(Utf8ToWide(kIDs[i])), {}));
    data_set_test::Bytes expected = data_set_test::Pattern(3, uint32_t(i));
    if (kIDs[i] == "9.txt") expected.clear();
    if (kIDs[i] == "10.txt") expected = {'a', 'b', 'c'};
    EXPECT_EQ(data_set_test::ReadBlob(*table, u"Val"), expected) << kIDs[i];
  }
  table.reset();
  std::unique_ptr<TVLRQuery> unknown = NewQuery(u"update tblData set Nothing = 1");
  const auto [code, message] = test_util::Failure([&] { unknown->ExecSQL(); });
  EXPECT_EQ(code, 11590);
  EXPECT_EQ(message, "Cannot find field Nothing in table tblData - Native error: 11590");
}

// Record handlers of the database hear of every row: UPDATE and DELETE go
// row by row for them.
TEST_F(QueryOnSQLTest, RecordHandlersHearOfEachRow) {
  TVLRDatabase& database = fixture_.Database();
  Rows updated;
  int32_t deleted = 0;
  database.AfterUpdateRecord = [&](TDataSet&, WideStringView table, const TVLRArrayOfTVLRVariant&,
                                   const TVLRArrayOfTVLRVariant&) { updated.push_back(WideToUtf8(table)); };
  database.BeforeDeleteRecord = [&](TDataSet&, WideStringView, const TVLRArrayOfTVLRVariant&, bool&) { ++deleted; };
  std::unique_ptr<TVLRQuery> update = NewQuery(u"update tblData set Flags = 5 where ID >= 'b'");
  update->ExecSQL();
  EXPECT_EQ(update->RowsAffected(), 5);
  EXPECT_EQ(updated, Rows(5, "tblData"));
  std::unique_ptr<TVLRQuery> erase = NewQuery(u"delete from tblData where Flags = 5");
  erase->ExecSQL();
  EXPECT_EQ(erase->RowsAffected(), 5);
  EXPECT_EQ(deleted, 5);
  database.AfterUpdateRecord = nullptr;
  database.BeforeDeleteRecord = nullptr;
  EXPECT_EQ(AllFlags(), (Rows{"10.txt=0", "9.txt=0", "alpha.swf=0"}));
}

// A prepared UPDATE or DELETE with parameters keeps its statement and runs
// it again with each new value.
TEST_F(QueryOnSQLTest, AHeldUpdateRunsAgainWithNewValues) {
  std::unique_ptr<TVLRQuery> update = NewQuery(u"update tblData set Flags = ? where ID = ? or ID = ?");
  ASSERT_EQ(update->ParamCount(), 3);
  update->Prepare();
  TVLRSQLProcessor* const statement = update->StmtHandle();
  for (size_t i = 0; i < kIDs.size(); i += 2) {
    update->Params()[0].SetAsInteger(int32_t(i) + 1);
    update->Params()[1].SetAsString(Utf8ToWide(kIDs[i]));
    update->Params()[2].SetAsString(Utf8ToWide(kIDs[i + 1]));
    update->ExecSQL();
    EXPECT_EQ(update->RowsAffected(), 2);
    EXPECT_EQ(update->StmtHandle(), statement);
  }
  update->UnPrepare();
  for (size_t i = 0; i < kIDs.size(); ++i) {
    EXPECT_EQ(FlagsOf(Utf8ToWide(kIDs[i])), std::vector<int32_t>{int32_t(i / 2 * 2) + 1}) << kIDs[i];
  }

  std::unique_ptr<TVLRQuery> erase = NewQuery(u"delete from tblData where Flags >= ?");
  erase->Prepare();
  for (int32_t from : {7, 3, 100}) {
    erase->Params()[0].SetAsInteger(from);
    erase->ExecSQL();
    EXPECT_EQ(erase->RowsAffected(), from == 7 ? 2 : from == 3 ? 4 : 0);
  }
  erase->UnPrepare();
  EXPECT_EQ(AllFlags(), (Rows{"Zeta.swf=1", "alpha.swf=1"}));
}

// A held INSERT ... SELECT runs its query again with each new value.
TEST_F(QueryOnSQLTest, AHeldInsertFromSelectRunsAgainWithNewValues) {
  std::unique_ptr<TVLRQuery> insert =
      NewQuery(u"insert into tblSetting (SettingName, Setting) select ID, ID from tblData where ID >= ?");
  insert->Prepare();
  size_t total = 0;
  for (const char* from : {"a", "Sub", "\xC3\xA9"}) {
    insert->Params()[0].SetAsString(Utf8ToWide(from));
    insert->ExecSQL();
    EXPECT_EQ(insert->RowsAffected(), static_cast<int32_t>(Sorted(from).size())) << from;
    total += Sorted(from).size();
  }
  insert->UnPrepare();
  std::unique_ptr<TVLRTable> settings = data_set_test::OpenTable(u"tblSetting");
  EXPECT_EQ(Column(*settings, u"SettingName").size(), total);
}

TEST_F(QueryOnSQLTest, AQueryOpenedAgainGivesTheSameRows) {
  std::unique_ptr<TVLRQuery> query = NewQuery(u"select ID from tblData order by ID");
  query->Open();
  EXPECT_EQ(Column(*query, u"ID"), Sorted());
  EXPECT_TRUE(query->GetReadOnly());
  query->Close();
  EXPECT_EQ(query->StmtHandle(), nullptr);
  query->Open();
  EXPECT_EQ(Column(*query, u"ID"), Sorted());
  query->Close();
  EXPECT_EQ(query->Database(), nullptr);
}

TEST_F(QueryOnSQLTest, ALiveQueryEditsTheTableItself) {
  {
    TVLRTable table;
    table.SetDatabaseName(kAlias);
    table.SetTableName(u"tblData");
    table.AddIndex(u"ByID", u"ID", {});
  }
  std::unique_ptr<TVLRQuery> query = NewQuery(u"select ID from tblData order by ID");
  query->SetRequestLive(true);
  query->Open();
  EXPECT_FALSE(query->GetReadOnly());
  EXPECT_EQ(Column(*query, u"ID"), Sorted());
  query->First();
  query->Edit();
  query->FieldByName(u"ID").SetAsString(u"_first.txt");
  query->Post();
  query->Close();
  std::unique_ptr<TVLRTable> table = data_set_test::OpenTable(u"tblData");
  EXPECT_TRUE(table->Locate(u"ID", Variant(WideString(u"_first.txt")), {}));
  EXPECT_FALSE(table->Locate(u"ID", Variant(WideString(Utf8ToWide(Sorted().front()))), {}));
}

// The player's query on the container opened read-only and shared, with
// tblData kept open in a table component as the player keeps it: every
// option gives every ID in order, and no result is writable.
TEST_F(QueryOnSQLTest, ThePlayersQueryRunsOnAReadOnlyDatabaseUnderEveryOption) {
  struct TCase {
    const char* Name;
    bool CaseSensitiveIndex;
    bool Live;
    const char16_t* Text;
    size_t Rows;
    bool ServedLive = false;
  };
  const TCase cases[] = {
      {"case-insensitive idx", false, false, u"select ID from tblData order by ID", kIDs.size()},
      {"case-insensitive idx, live", false, true, u"select ID from tblData order by ID", kIDs.size()},
      {"case-sensitive index", true, false, u"select ID from tblData order by ID", kIDs.size()},
      {"case-sensitive index, live", true, true, u"select ID from tblData order by ID", kIDs.size(), true},
      {"distinct, live", true, true, u"select distinct ID from tblData order by ID", kIDs.size()},
      {"top, live", true, true, u"select top 3 ID from tblData order by ID", 3},
      {"expression, live", true, true, u"select ID + '' as ID from tblData order by ID", kIDs.size()},
  };
  bool index_added = false;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVLRDatabase& database = fixture_.Database();
    if (c.CaseSensitiveIndex && !index_added) {
      TVLRTable table;
      table.SetDatabaseName(kAlias);
      table.SetTableName(u"tblData");
      table.AddIndex(u"ByID", u"ID", {});
      index_added = true;
    }
    database.Close();
    database.SetExclusive(false);
    database.SetReadOnly(true);
    database.Open();
    std::unique_ptr<TVLRTable> kept = data_set_test::OpenTable(u"tblData");
    std::unique_ptr<TVLRQuery> query = NewQuery(c.Text);
    query->SetRequestLive(c.Live);
    query->Open();
    Rows expected = Sorted();
    expected.resize(c.Rows);
    EXPECT_EQ(Column(*query, u"ID"), expected);
    // A live result is the table itself, which the read-only file refuses
    // to change; any other result is read-only.
    EXPECT_EQ(query->GetReadOnly(), !c.ServedLive);
    query->First();
    EXPECT_ANY_THROW({
      query->Edit();
      query->FieldByName(u"ID").SetAsString(u"_changed.txt");
      query->Post();
    });
    query->Cancel();
    query->Close();
    EXPECT_FALSE(kept->Locate(u"ID", Variant(WideString(u"_changed.txt")), {}));
    kept.reset();
    database.Close();
    database.SetReadOnly(false);
    database.Open();
  }
}

TEST_F(QueryOnSQLTest, AParameterisedQueryRunsAgainWithNewValues) {
  std::unique_ptr<TVLRQuery> query = NewQuery(u"select ID from tblData where ID >= ? order by ID");
  ASSERT_EQ(query->ParamCount(), 1);
  query->Prepare();
  TVLRSQLProcessor* const statement = query->StmtHandle();
  for (const char* from : {"a", "Sub", "\xC3\xA9"}) {
    SCOPED_TRACE(from);
    query->Params()[0].SetAsString(Utf8ToWide(from));
    query->Open();
    EXPECT_EQ(Column(*query, u"ID"), Sorted(from));
    query->Close();
    EXPECT_EQ(query->StmtHandle(), statement);
  }
  query->UnPrepare();
  EXPECT_EQ(query->Database(), nullptr);
}

// What a reader set on a held query's result (a filter, a range of rows it
// moved to, a BLOB it read) is gone when the query opens again: each open
// shows its own run's rows only.
TEST_F(QueryOnSQLTest, AHeldQueryOpenedAgainKeepsNothingItsLastReaderSet) {
  std::unique_ptr<TVLRQuery> query = NewQuery(u"select ID, Val from tblData where ID >= ?");
  query->Prepare();
  const auto sorted_ids = [&] {
    Rows rows = Column(*query, u"ID");
    std::sort(rows.begin(), rows.end(), [](const std::string& a, const std::string& b) {
      return LocaleCompareWide(Utf8ToWide(a), Utf8ToWide(b), true) < 0;
    });
    return rows;
  };
  struct TRun {
    const char* From;
    const char* Filter;  // empty: none
  };
  for (const TRun& run : {TRun{"a", "ID = 'alpha.swf'"}, TRun{"Sub", ""}, TRun{"zzz", ""}, TRun{"a", "ID = 'Zeta.swf'"},
                          TRun{"a", ""}}) {
    SCOPED_TRACE(std::string(run.From) + " " + run.Filter);
    query->Params()[0].SetAsString(Utf8ToWide(run.From));
    query->SetFilter(Utf8ToWide(run.Filter));
    query->SetFilteredValue(run.Filter[0] != '\0');
    query->Open();
    Rows expected = Sorted(run.From);
    if (run.Filter[0] != '\0') {
      const std::string id = std::string(run.Filter).substr(6, std::string(run.Filter).size() - 7);
      expected = std::find(expected.begin(), expected.end(), id) != expected.end() ? Rows{id} : Rows{};
    }
    EXPECT_EQ(sorted_ids(), expected);
    // A BLOB read and left at the last row.
    for (query->First(); !query->Eof(); query->Next()) EXPECT_EQ(query->FieldByName(u"Val").AsBytes().size(), 3u);
    query->Close();
  }
  query->UnPrepare();
}

// A held query opened again on a result of the same columns keeps the key
// buffers (and the definitions) its last open built, and builds them anew
// once its definitions were handed out. The engine's memory blocks a run
// takes tell: other threads may only add to a run's count, so the least of
// three runs is the run's own.
TEST_F(QueryOnSQLTest, AHeldQueryReopenedOnTheSameColumnsBuildsNothingAnew) {
  std::unique_ptr<TVLRQuery> query = NewQuery(u"select ID, Val from tblData where ID >= ?");
  query->Prepare();
  query->Params()[0].SetAsString(u"a");
  const auto blocks_of_run = [&] {
    const int64_t before = MemoryManager()->GetMemCallCount();
    query->Open();
    Rows ids = Column(*query, u"ID");
    std::sort(ids.begin(), ids.end());
    Rows expected = Sorted("a");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected);
    query->Close();
    return MemoryManager()->GetMemCallCount() - before;
  };
  const auto least_of_runs = [&](bool hand_out_definitions) {
    int64_t least = INT64_MAX;
    for (int32_t run = 0; run < 3; ++run) {
      if (hand_out_definitions) query->AdvFieldDefs();
      least = std::min(least, blocks_of_run());
    }
    return least;
  };
  blocks_of_run();
  const int64_t kept = least_of_runs(false);
  EXPECT_LT(kept, least_of_runs(true));
  EXPECT_EQ(least_of_runs(false), kept);
  query->UnPrepare();
}

// A held query run again shows each run's columns and values as a new
// query would, checked against SQLite: fields made anew with their default
// settings whatever the last run's reader set on them, definitions of the
// run's own columns after another text, after a table made again with
// other columns between runs, and after a reader changed the definitions
// it was handed.
TEST_F(QueryOnSQLTest, AHeldQueryRunAgainShowsThatRunsColumnsAndValues) {
  sql_test::TOracle oracle(sql_test::GeneratedRows(0));
  const auto both = [&](const std::string& statement) {
    auto query = std::make_unique<TVLRQuery>();
    query->SetInMemory(true);
    query->SetDatabaseName("MEMORY");
    query->SQL().Add(Utf8ToWide(statement));
    query->ExecSQL();
    oracle.Exec(statement);
  };
  const auto fill = [&](const std::string& columns, int32_t rows) {
    both("CREATE TABLE HQ (" + columns + ")");
    for (int32_t id = 1; id <= rows; ++id) {
      const std::string n = std::to_string(id);
      both("INSERT INTO HQ (ID, Name) VALUES (" + n + ", 'n" + n + "')");
    }
  };
  fill("ID INTEGER, Name VARCHAR(20), Val INTEGER", 4);
  std::unique_ptr<TVLRQuery> query = NewQuery(u"SELECT * FROM MEMORY HQ WHERE ID >= :p");
  struct TStep {
    int32_t From;
    const char* Before;  // what happens before the run; null: nothing
  };
  const TStep steps[] = {
      {1, nullptr},
      {3, nullptr},
      {2, "update"},
      {1, "remake"},
      {3, nullptr},
      {2, "definitions"},
      {1, nullptr},
  };
  for (const TStep& step : steps) {
    const std::string before = step.Before != nullptr ? step.Before : "";
    SCOPED_TRACE(std::to_string(step.From) + " " + before);
    if (before == "update") both("UPDATE HQ SET Name = 'changed' WHERE ID = 3");
    if (before == "remake") {
      both("DROP TABLE HQ");
      fill("ID INTEGER, Name VARCHAR(40)", 5);
    }
    if (before == "definitions") query->AdvFieldDefs().Clear();
    query->Params()[0].SetAsInteger(step.From);
    query->Open();
    const std::string where = "SELECT * FROM HQ WHERE ID >= " + std::to_string(step.From);
    std::vector<std::string> oracle_columns;
    for (const std::string& row : oracle.Rows("SELECT name FROM pragma_table_info('HQ')")) {
      oracle_columns.push_back(row);
    }
    std::vector<std::string> columns;
    for (int32_t i = 0; i < query->FieldCount(); ++i) {
      TField& field = *query->Fields().Fields(i);
      columns.push_back(WideToUtf8(field.FieldName()));
      // As a new query's field, whatever the last run set.
      EXPECT_EQ(field.DisplayLabel, u"");
      EXPECT_TRUE(field.Visible);
      EXPECT_EQ(field.Tag, 0);
      field.DisplayLabel = u"shown";
      field.Visible = false;
      field.Tag = 7;
    }
    EXPECT_EQ(columns, oracle_columns);
    // (Handed out, the definitions are not kept for the next run.)
    if (before == "definitions") {
      EXPECT_EQ(query->AdvFieldDefs().Count(), static_cast<int32_t>(oracle_columns.size()));
    }
    Rows ours = sql_test::DatasetRows(*query);
    std::sort(ours.begin(), ours.end());
    Rows theirs = oracle.Rows(where);
    std::sort(theirs.begin(), theirs.end());
    EXPECT_EQ(ours, theirs);
    query->Close();
  }
  // Another text on the same query component: its own columns.
  query->SQL().SetText(u"SELECT Name FROM MEMORY HQ WHERE ID = :p");
  query->Params()[0].SetAsInteger(2);
  query->Open();
  ASSERT_EQ(query->FieldCount(), 1);
  EXPECT_EQ(query->Fields().Fields(0)->FieldName(), u"Name");
  EXPECT_EQ(query->AdvFieldDefs().Count(), 1);
  EXPECT_EQ(sql_test::DatasetRows(*query), oracle.Rows("SELECT Name FROM HQ WHERE ID = 2"));
  query->Close();
  both("DROP TABLE HQ");
}

// The sub-query's text names the parameter, and it runs with a copy of the
// query's parameters.
TEST_F(QueryOnSQLTest, AFromSubQueryRunsWithTheQuerysParameters) {
  std::unique_ptr<TVLRQuery> query =
      NewQuery(u"select q.ID from (select ID from tblData where ID >= :From) q order by ID");
  ASSERT_EQ(query->ParamCount(), 1);
  query->Params()[0].SetAsString(u"Sub");
  query->Open();
  EXPECT_EQ(Column(*query, u"ID"), Sorted("Sub"));
  query->Close();
}

TEST_F(QueryOnSQLTest, AViewTheDatabaseStoresOpensAsATable) {
  TVLRDatabase& database = fixture_.Database();
  database.CreateView(u"vFirst", u"select ID from tblData where ID < 'b'", nullptr, false, u"");
  std::unique_ptr<TVLRTable> view = data_set_test::OpenTable(u"vFirst");
  Rows rows = Column(*view, u"ID");
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (Rows{"10.txt", "9.txt", "alpha.swf"}));
  view.reset();

  // A word after the query: a new view refuses it, while a view an older
  // file stored with it still opens.
  constexpr char16_t kTrailing[] = u"select ID from tblData LIMIT 5";
  EXPECT_EQ(test_util::FailureCode([&] { database.CreateView(u"vLimit", kTrailing, nullptr, false, u""); }), 20440);
  auto* session = dynamic_cast<TVLRLocalSession*>(database.Handle());
  ASSERT_NE(session, nullptr);
  TVLRWideStringList tables(0, 100, 10);
  tables.Add(u"tblData");
  session->DatabaseData()->CreateView(session, u"vLimit",
                                      TVLRViewDef(u"vLimit", kTrailing, tables, nullptr, false, u""));
  std::unique_ptr<TVLRTable> stored = data_set_test::OpenTable(u"vLimit");
  EXPECT_EQ(Column(*stored, u"ID").size(), kIDs.size());
}

TEST_F(QueryOnSQLTest, AStoredCycleOfViewsEndsAtTheNestingLimit) {
  // The database object stores a view without running its query, as a
  // hostile file may hold one: a view naming itself and a pair naming each
  // other. Opening one ends at the parsers' limit, never in a stack overflow.
  auto* session = dynamic_cast<TVLRLocalSession*>(fixture_.Database().Handle());
  ASSERT_NE(session, nullptr);
  const auto store = [&](const char16_t* name, const char16_t* over) {
    TVLRWideStringList tables(0, 100, 10);
    tables.Add(over);
    const WideString text = u"select * from " + WideString(over);
    session->DatabaseData()->CreateView(session, name, TVLRViewDef(name, text, tables, nullptr, false, u""));
  };
  store(u"vSelf", u"vSelf");
  store(u"vPing", u"vPong");
  store(u"vPong", u"vPing");
  for (const char16_t* name : {u"vSelf", u"vPing", u"vPong"}) {
    SCOPED_TRACE(WideToUtf8(name));
    EXPECT_EQ(test_util::FailureCode([&] { data_set_test::OpenTable(name); }), 20420);
    std::unique_ptr<TVLRQuery> query = NewQuery(u"select * from " + WideString(name));
    EXPECT_EQ(test_util::FailureCode([&] { query->Open(); }), 20420);
  }
  // The database stays usable.
  std::unique_ptr<TVLRQuery> query = NewQuery(u"select ID from tblData");
  query->Open();
  EXPECT_EQ(Column(*query, u"ID").size(), kIDs.size());
}

// A query on the container reading a table of the in-memory database: a
// session variable in the conditions handed to that table's cursor reads
// the query's own value, not one of the memory database's session.
TEST_F(QueryOnSQLTest, ASessionVariableReadsTheQuerysValueInAConditionOnAnotherDatabase) {
  const std::vector<sql_test::TGeneratedRow> rows = sql_test::GeneratedRows(6);
  sql_test::CreateMemoryTable(u"MV", rows);
  sql_test::TOracle oracle(rows);
  oracle.AddTable("MV", rows);
  struct TCase {
    const char16_t* Ours;
    const char* Theirs;
  };
  const TCase cases[] = {
      {u"@W := 3; SELECT ID FROM MEMORY MV WHERE ID >= @W", "SELECT ID FROM MV WHERE ID >= 3"},
      {u"@W := 2; SELECT ID FROM MEMORY MV WHERE ID IN (@W, @W * 2) OR Grp = @W",
       "SELECT ID FROM MV WHERE ID IN (2, 4) OR Grp = 2"},
      {u"@W := 4; SELECT ID FROM MEMORY MV WHERE ID < @W AND ID IN (SELECT ID FROM MEMORY MV WHERE ID > @W - 3)",
       "SELECT ID FROM MV WHERE ID < 4 AND ID IN (SELECT ID FROM MV WHERE ID > 1)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Theirs);
    std::unique_ptr<TVLRQuery> query = NewQuery(c.Ours);
    query->Open();
    Rows ours = Column(*query, u"ID");
    query->Close();
    std::sort(ours.begin(), ours.end());
    Rows theirs = oracle.Rows(c.Theirs);
    std::sort(theirs.begin(), theirs.end());
    EXPECT_EQ(ours, theirs);
  }
  auto drop = std::make_unique<TVLRQuery>();
  drop->SetInMemory(true);
  drop->SetDatabaseName("MEMORY");
  drop->SQL().Add(u"DROP TABLE MV");
  drop->ExecSQL();
}

}  // namespace query_on_sql_test
}  // namespace vlr
