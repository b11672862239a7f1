// The query component on the SQL layer's processor, on the enciphered
// container: a query opened again, a parameterised query run again with new
// values, and the views the database component stores and opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_local_session.h"
#include "dbengine/components/vlr_query.h"
#include "dbengine/sql/vlr_local_sql_processor.h"
#include "dbengine/tables/vlr_database_data.h"
#include "dbengine/tables/vlr_engine_factories.h"
#include "dbengine/tables/vlr_view_def.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/vlr_data_set_test_util.h"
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

}  // namespace query_on_sql_test
}  // namespace vlr
