// The local session: one shared database object per database, its
// transactions, the unattached codes, the questions of an unconnected
// session, and views while the SQL layer has installed no processor.
#include "dbengine/components/vlr_local_session.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_sql_params.h"
#include "dbengine/foundation/vlr_variant.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/tables/vlr_view_def.h"
#include "platform/rtl/string_list.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/components/support/vlr_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

using components_test::NewFileSession;
using components_test::NewMemorySession;
using test_util::Failure;
using test_util::FailureCode;

class LocalSessionTest : public ::testing::Test {
 protected:
  LocalSessionTest() { components_test::CreateContainerFile(path_); }

  components_test::TEngineScope engine_;
  storage_test::TTestFolder folder_;
  WideString path_ = folder_.WidePath("package.vdb");
};

std::vector<TVLRDatabaseData*> Listed() { return DatabaseDataList().Items(); }

TEST_F(LocalSessionTest, StartUpListsMemoryAndTemp) {
  ASSERT_EQ(Listed().size(), 2u);
  EXPECT_EQ(Listed()[0]->DatabaseName(), "MEMORY");
  EXPECT_TRUE(Listed()[0]->InMemory());
  EXPECT_EQ(Listed()[1]->DatabaseName(), "TEMP");
  EXPECT_TRUE(Listed()[1]->Temporary());
  EXPECT_EQ(TVLRLocalSession().LockParams().RetryCount, 1);
}

TEST_F(LocalSessionTest, SessionsOfOneFileShareOneObjectFreedAtTheLastDisconnect) {
  auto a = NewFileSession(path_);
  auto b = NewFileSession(path_);
  a->SetConnected(true);
  b->SetConnected(true);
  ASSERT_NE(a->DatabaseData(), nullptr);
  EXPECT_EQ(a->DatabaseData(), b->DatabaseData());
  EXPECT_EQ(Listed().size(), 3u);
  EXPECT_NE(a->SessionID(), b->SessionID());
  a->SetConnected(false);
  EXPECT_EQ(Listed().size(), 3u);
  EXPECT_TRUE(b->TableExists(components_test::kDataTable));
  b.reset();  // the destructor disconnects the last session
  EXPECT_EQ(Listed().size(), 2u);
}

TEST_F(LocalSessionTest, TheTransactionAndCreationCases) {
  struct TCase {
    const char* Name;
    std::function<void()> Body;
    int32_t Code;
    std::string Message;
  };
  auto disk = NewFileSession(path_);
  disk->SetConnected(true);
  auto temp = std::make_unique<TVLRLocalSession>();
  temp->SetTemporary(true);
  temp->SetConnected(true);
  auto other = NewFileSession(path_);
  const std::vector<TCase> cases = {
      {"CreateDatabase of an open file", [&] { other->CreateDatabase(); }, 20092,
       "Cannot create database. Database is already open - Native error: 20092"},
      {"Commit without a transaction", [&] { disk->Commit(true); }, 10816,
       "Transaction is not started in database '" + WideToUtf8(path_) + "' - Native error: 10816"},
      {"Rollback without a transaction", [&] { disk->Rollback(); }, 10818,
       "Transaction is not started in database '" + WideToUtf8(path_) + "' - Native error: 10818"},
      {"second StartTransaction",
       [&] {
         disk->StartTransaction();
         disk->StartTransaction();
       },
       10814, "Transaction already started in database '" + WideToUtf8(path_) + "' - Native error: 10814"},
      {"StartTransaction on TEMP", [&] { temp->StartTransaction(); }, 10831,
       "Cannot start transaction. Only disk databases are allowed for this - Native error: 10831"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const size_t listed = Listed().size();
    const auto failure = Failure(c.Body);
    EXPECT_EQ(failure.first, c.Code);
    EXPECT_EQ(failure.second, c.Message);
    EXPECT_EQ(Listed().size(), listed);
  }
  EXPECT_FALSE(temp->InTransaction());
  EXPECT_FALSE(other->Connected());
}

TEST_F(LocalSessionTest, AnInMemoryDatabaseTakesATransaction) {
  auto memory = NewMemorySession();
  memory->SetConnected(true);
  EXPECT_EQ(memory->DatabaseData(), Listed()[0]);
  components_test::CreateContainerTables(*memory);
  components_test::TTableCursor data(*memory, components_test::kDataTable);
  ASSERT_EQ(data.InsertContent("z", {0}), 0);
  memory->StartTransaction();
  ASSERT_EQ(data.InsertContent("a", {1, 2, 3}), 0);
  memory->Rollback();
  EXPECT_FALSE(memory->InTransaction());
  EXPECT_EQ(data->GetRecordCount(), 1);
  memory->StartTransaction();
  ASSERT_EQ(data.InsertContent("b", {4}), 0) << WideToUtf8(data.LastError());
  memory->Commit(false);
  EXPECT_EQ(data->GetRecordCount(), 2);
  ASSERT_TRUE(data.FindKey(components_test::kDataIndex, {"B"}));
  EXPECT_EQ(data.BLOB(components_test::kVal), components_test::Bytes({4}));
}

TEST_F(LocalSessionTest, AnUnconnectedSessionRaisesItsOwnCodes) {
  TVLRLocalSession session;
  TVLRVariant result;
  TVLRWideStringList names(0, 100, 10), scripts(0, 100, 10);
  TStringList ansi_names, ansi_scripts;
  WideString sql;
  const std::vector<std::pair<int32_t, std::function<void()>>> cases = {
      {11235, [&] { session.FlushFileBuffers(); }},
      {10813, [&] { session.StartTransaction(); }},
      {10815, [&] { session.Commit(true); }},
      {10817, [&] { session.Rollback(); }},
      {11969, [&] { session.SetTableComment(u"t", u"c"); }},
      {12000, [&] { session.CreateStoredFunction(u"CREATE FUNCTION f() BEGIN END"); }},
      {12001, [&] { session.DropStoredFunction(u"f"); }},
      {12002, [&] { session.ExecuteStoredFunction(u"f", result, nullptr); }},
      {12003, [&] { session.FindStoredFunction(u"f"); }},
      {12004, [&] { session.GetStoredFunctions(ansi_names, ansi_scripts, true); }},
      {12005, [&] { session.GetStoredFunctions(names, scripts, true); }},
      {12139, [&] { session.ExportStoredFunctionsToSQL(sql); }},
      {12209, [&] { session.AlterStoredFunction(u"f", u"x"); }},
      {12223, [&] { session.AlterStoredFunctionRename(u"f", u"g"); }},
      {12475, [&] { session.GetStoredFunctionByName(u"f"); }},
      {12565, [&] { session.CreateView(u"v", u"SELECT * FROM t", nullptr, false, u""); }},
      {12566, [&] { session.DropView(u"v", false); }},
  };
  for (const auto& [code, body] : cases) {
    const auto failure = Failure(body);
    EXPECT_EQ(failure.first, code);
    EXPECT_EQ(failure.second, "Nil pointer occured - Native error: " + std::to_string(code));
  }
  // The questions that have an answer without a database give it.
  session.GetTablesList(names);
  EXPECT_EQ(names.Count(), 0);
  EXPECT_TRUE(session.GetTablesInfo(true).empty());
  EXPECT_EQ(session.GetTableState(u"t").TableState, 0u);
  EXPECT_EQ(session.GetTableComment(u"t"), u"");
  EXPECT_EQ(session.FindView(u"v"), nullptr);
}

TEST_F(LocalSessionTest, QuestionsOfAnUnconnectedSessionLeaveTheListAsItWas) {
  for (const char* password : {static_cast<const char*>(nullptr), "secret"}) {
    SCOPED_TRACE(password != nullptr ? "enciphered" : "plain");
    const WideString path = folder_.WidePath(password != nullptr ? "e.vdb" : "p.vdb");
    components_test::CreateContainerFile(path, password);
    auto session = NewFileSession(path, password);
    const auto before = Listed();
    EXPECT_EQ(session->IsDatabaseEncrypted(), password != nullptr);
    EXPECT_EQ(Listed(), before);
    EXPECT_EQ(session->GetFormatVersion(), 6.0);
    EXPECT_GT(session->GetTotalPageCount(), 0);
    EXPECT_TRUE(session->IsCryptoParamsValid());
    EXPECT_EQ(Listed(), before);
    // Nothing was connected, so there is nothing to disconnect.
    EXPECT_FALSE(session->Connected());
    EXPECT_EQ(session->DatabaseData(), nullptr);
    session->SetConnected(false);
    EXPECT_EQ(Listed(), before);
  }
  // An in-memory database made for a table question stays listed: it holds tables.
  auto memory = NewMemorySession("SCRATCH");
  EXPECT_FALSE(memory->TableExists(u"x"));
  EXPECT_EQ(Listed().size(), 3u);
  EXPECT_TRUE(memory->GetDatabaseExists());
  EXPECT_FALSE(memory->Connected());
}

TEST_F(LocalSessionTest, AMemoryDatabaseLoadedFromAStreamKeepsItsTables) {
  TMemoryStream stream;
  {
    auto source = NewMemorySession("SOURCE");
    source->SetConnected(true);
    components_test::CreateContainerTables(*source);
    components_test::TTableCursor data(*source, components_test::kDataTable);
    ASSERT_EQ(data.InsertContent("movie.swf", {9, 8, 7}), 0);
    data->CloseTable();
    source->SaveDatabaseToStream(stream, acaNone, 0, 4096);
  }
  stream.SetPosition(0);
  auto target = NewMemorySession("LOADED");
  target->LoadDatabaseFromStream(stream);
  EXPECT_FALSE(target->Connected());
  target->SetConnected(true);
  components_test::TTableCursor data(*target, components_test::kDataTable);
  ASSERT_TRUE(data.FindKey(components_test::kDataIndex, {"MOVIE.SWF"}));
  EXPECT_EQ(data.BLOB(components_test::kVal), components_test::Bytes({9, 8, 7}));
}

TEST_F(LocalSessionTest, ViewsWithoutTheSQLProcessor) {
  auto memory = NewMemorySession();
  memory->SetConnected(true);
  components_test::CreateContainerTables(*memory);
  TVLRWideStringList children(0, 100, 10);
  children.Add(components_test::kDataTable);
  memory->DatabaseData()->CreateView(memory.get(), u"vData",
                                     TVLRViewDef(u"vData", u"SELECT ID FROM tblData", children, nullptr, false, u""));
  ASSERT_NE(memory->FindView(u"VDATA"), nullptr);
  std::unique_ptr<TVLRCursor> cursor = memory->CreateCursor(u"vData", false);
  EXPECT_FALSE(cursor->IsOpen());
  EXPECT_FALSE(cursor->IsView());
  EXPECT_EQ(cursor->TableName(), u"vData");
  EXPECT_EQ(cursor->Session(), memory.get());
  const auto missing = Failure([&] { memory->CreateCursor(u"vData", true); });
  EXPECT_EQ(missing.first, 30340);
  EXPECT_EQ(missing.second, "Error - no factory is registered for SQL processors - Native error: 30340");
  EXPECT_EQ(FailureCode([&] { memory->CreateView(u"v2", u"SELECT ID FROM tblData", nullptr, false, u""); }), 30340);
  EXPECT_EQ(FailureCode([&] { memory->InternalCreateSQLProcessor(u"SELECT 1"); }), 30340);
  // A table name opens a table cursor either way.
  EXPECT_FALSE(memory->CreateCursor(components_test::kDataTable, true)->IsView());
  memory->DropView(u"vData", false);
  EXPECT_EQ(memory->FindView(u"vData"), nullptr);
}

}  // namespace
}  // namespace vlr
