// The local session: one shared database object per database, its
// transactions, the unattached codes, the questions of an unconnected
// session, and views while the SQL layer has installed no processor.
#include "dbengine/components/vlr_local_session.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dbengine/expressions/vlr_expressions.h"
#include "dbengine/expressions/vlr_lexer.h"
#include "dbengine/foundation/vlr_sql_params.h"
#include "dbengine/foundation/vlr_variant.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/tables/vlr_engine_factories.h"
#include "dbengine/tables/vlr_sql_processor.h"
#include "dbengine/tables/vlr_view_def.h"
#include "platform/rtl/string_list.h"
#include "platform/win/file_faults.h"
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

// The fixture creates one database file in a folder of its own, and each test opens the sessions
// it needs on that file, on named memory databases or on TEMP. Connected sessions meet in a global
// list of database objects, which the tests read through Listed to see whether an operation added,
// kept or freed one. The commit test fails one file write after another and compares the rows seen
// by open sessions with those read back from the file. The last test swaps the global SQL
// processor factory and has to put it back.
class LocalSessionTest : public ::testing::Test {
 protected:
  LocalSessionTest() { components_test::CreateContainerFile(path_); }

  // Built before the constructor body creates the file, and destroyed after the folder and path.
  components_test::TEngineScope engine_;
  storage_test::TTestFolder folder_;
  WideString path_ = folder_.WidePath("package.vdb");
};

// Returned by value, so a test can hold an earlier state of the list and compare it later, pointer
// by pointer.
std::vector<TVLRDatabaseData*> Listed() { return DatabaseDataList().Items(); }

TEST_F(LocalSessionTest, StartUpListsMemoryAndTemp) {
  // These two entries exist before any session connects; the counts of three in later tests are
  // these plus one.
  ASSERT_EQ(Listed().size(), 2u);
  EXPECT_EQ(Listed()[0]->DatabaseName(), "MEMORY");
  EXPECT_TRUE(Listed()[0]->InMemory());
  EXPECT_EQ(Listed()[1]->DatabaseName(), "TEMP");
  EXPECT_TRUE(Listed()[1]->Temporary());
  EXPECT_EQ(TVLRLocalSession().LockParams().RetryCount, 1);
}

// The list goes 2, 3, 3, 2: two sessions add a single entry, the first disconnect keeps it because
// b still uses it, and the second frees it.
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
  // Never connected itself: its CreateDatabase fails because disk holds the same file open.
  auto other = NewFileSession(path_);
  // The order matters: the "second StartTransaction" case leaves a transaction open on disk, so
  // the Commit and Rollback cases that need none have to come before it.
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
    // Checked after each failure, so a refused operation that left a database object behind in the
    // list would show.
    EXPECT_EQ(Listed().size(), listed);
  }
  EXPECT_FALSE(temp->InTransaction());
  EXPECT_FALSE(other->Connected());
}

TEST_F(LocalSessionTest, AnInMemoryDatabaseTakesATransaction) {
  auto memory = NewMemorySession();
  memory->SetConnected(true);
  // An unnamed memory session joins the MEMORY entry listed at start-up instead of adding one.
  EXPECT_EQ(memory->DatabaseData(), Listed()[0]);
  components_test::CreateContainerTables(*memory);
  components_test::TTableCursor data(*memory, components_test::kDataTable);
  // Written outside any transaction, so the rollback below has a row it must keep: a count of one
  // then means "z" stayed and "a" went.
  ASSERT_EQ(data.InsertContent("z", {0}), 0);
  memory->StartTransaction();
  ASSERT_EQ(data.InsertContent("a", {1, 2, 3}), 0);
  memory->Rollback();
  EXPECT_FALSE(memory->InTransaction());
  // The same cursor stays open across the rollback and has to see its effect without being
  // reopened.
  EXPECT_EQ(data->GetRecordCount(), 1);
  memory->StartTransaction();
  ASSERT_EQ(data.InsertContent("b", {4}), 0) << WideToUtf8(data.LastError());
  memory->Commit(false);
  // "z" and "b"; the rolled back "a" does not return with the later commit.
  EXPECT_EQ(data->GetRecordCount(), 2);
  ASSERT_TRUE(data.FindKey(components_test::kDataIndex, {"B"}));
  EXPECT_EQ(data.BLOB(components_test::kVal), components_test::Bytes({4}));
}

// Rows of the data table as "id flags size hash" (of the BLOB's bytes).
using TRows = std::vector<std::string>;

// Turns the table into plain strings, so two states of it compare with one ==, and a mismatch
// prints readable rows instead of thousands of BLOB bytes.
TRows DataRows(TVLRLocalSession& session) {
  components_test::TTableCursor data(session, components_test::kDataTable);
  TRows rows;
  data.First();
  while (data.Next()) {
    const components_test::Bytes value = data.BLOB(components_test::kVal);
    // The FNV-1a hash in 32 bits: xor with the byte, then multiply, wrapping on overflow. An empty
    // BLOB keeps the starting value 2166136261.
    uint32_t hash = 2166136261u;
    for (const uint8_t byte : value) hash = (hash ^ byte) * 16777619u;
    rows.push_back(data.Text(components_test::kID).value_or("null") + " " +
                   std::to_string(data.Integer(components_test::kFlags).value_or(-1)) + " " +
                   std::to_string(value.size()) + " " + std::to_string(hash));
  }
  return rows;
}

// Repeatable bytes that depend on their position. The i * 7 part alone would repeat every 256
// bytes; i / 251 shifts it. With seed 9, byte 0 is 9 and byte 256 is 10 (1792 + 1 + 9, modulo
// 256), so a block stored in the wrong place changes the row's hash.
components_test::Bytes Noise(size_t size, uint8_t seed) {
  components_test::Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
  return bytes;
}

// A commit whose file write fails has rolled back: the session starts the
// next transaction, no lock is left, and the file reads as before it.
TEST_F(LocalSessionTest, ACommitWhoseWriteFailsEndsTheTransactionAndTheFileKeepsTheRowsBefore) {
  using components_test::kDataIndex;
  using components_test::kFlags;
  using components_test::kVal;
  using components_test::TTableCursor;
  const std::string file = WideToUtf8(path_);
  {
    // The session lives only in this block, so the file is closed and complete when it is copied
    // below.
    auto session = NewFileSession(path_);
    session->SetConnected(true);
    TTableCursor data(*session, components_test::kDataTable);
    // Rows on several row pages, BLOB pages between them.
    for (int i = 0; i < 30; ++i) {
      // Even rows carry 100 bytes and odd ones 7000, so row1 and row29, changed later, start with
      // large BLOBs, and the deleted row2 with a small one.
      ASSERT_EQ(data.InsertContent("row" + std::to_string(i), Noise(i % 2 == 0 ? 100 : 7000, static_cast<uint8_t>(i))),
                0);
    }
  }
  // Put back before every faulty run, so each fault meets exactly the same file.
  const storage_test::TBytes original = storage_test::ReadAll(file);
  // Read through a session of its own once every other is gone: from the file.
  const auto stored_rows = [&] {
    // Sessions of one file share a database object. If another were still connected, this one
    // would join it and could answer from memory instead of the file.
    auto reader = NewFileSession(path_);
    reader->SetConnected(true);
    return DataRows(*reader);
  };
  const TRows before = stored_rows();
  // A new row whose BLOB spans pages, changed rows on the first and the last
  // row page, a deleted row.
  const auto change = [&](TVLRLocalSession& session, TTableCursor& data) {
    // The transaction is left open for the caller to commit. A failed ASSERT returns from this
    // lambda only, not from the test.
    session.StartTransaction();
    EXPECT_EQ(data.InsertContent("added", Noise(20000, 9), 3), 0);
    for (const char* id : {"row1", "row29"}) {
      ASSERT_TRUE(data.FindKey(kDataIndex, {id}));
      // Both rows had 7000 bytes, so their BLOBs change in length as well as in content.
      EXPECT_EQ(data.Update({}, {{kVal, Noise(9000, 4)}}, {{kFlags, 5}}), 0);
    }
    ASSERT_TRUE(data.FindKey(kDataIndex, {"row2"}));
    EXPECT_EQ(data.Delete(), 0);
  };
  int64_t writes = 0;
  {
    auto session = NewFileSession(path_);
    session->SetConnected(true);
    TTableCursor data(*session, components_test::kDataTable);
    change(*session, data);
    // Opened after the change and without faults, the scope counts only the writes of a commit
    // that succeeds. That number becomes the upper limit of the fault loop.
    TFileFaultScope count;
    session->Commit(false);
    writes = count.Count(TFileOperation::Write);
  }
  const TRows committed = stored_rows();
  // If the change made no difference, comparing with the rows before it would prove nothing in the
  // runs below.
  ASSERT_NE(committed, before);
  // This also puts the fault on write 2, used at the end of the test, inside the commit and not on
  // its last write.
  ASSERT_GT(writes, 2);
  // Each write fails whole or after its first bytes, the journal's and the
  // last one (the table state's bit cleared once every page is written)
  // too: the file is put back whole, and the commit fails.
  for (const int64_t torn : {int64_t{-1}, int64_t{10}}) {
    // Writes count from 1 and the last is included. A torn value of -1 fails the write whole, and
    // 10 lets its first ten bytes reach the file; a commit of four writes would thus give eight
    // runs.
    for (int64_t k = 1; k <= writes; ++k) {
      SCOPED_TRACE("write " + std::to_string(k) + (torn < 0 ? "" : ", torn"));
      // No session is connected at this point, so none holds pages of the file that is being
      // replaced.
      storage_test::WriteAll(file, original);
      {
        auto session = NewFileSession(path_);
        // Connected before the commit, this session shares the database object and would see
        // changed pages left in memory by an incomplete rollback.
        auto other = NewFileSession(path_);
        session->SetConnected(true);
        other->SetConnected(true);
        {
          TTableCursor data(*session, components_test::kDataTable);
          change(*session, data);
          {
            // The scope opens after the change, so k counts from the commit's first write, and
            // closes right after the commit, so the checks below run with working writes.
            TFileFaultScope faults({{TFileOperation::Write, static_cast<int32_t>(k), 1, EIO, torn}});
            EXPECT_NE(FailureCode([&] { session->Commit(false); }), 0);
          }
          // Nobody called Rollback: the failing commit has to end the transaction by itself.
          EXPECT_FALSE(session->InTransaction());
          // Both sessions see the same rows, and the table's locks are gone.
          EXPECT_EQ(DataRows(*session), before);
          EXPECT_EQ(DataRows(*other), before);
          // A write from the other session needs the table's locks, so this insert would fail if
          // the failed commit still held any. It is rolled back to keep the rows comparable.
          TTableCursor writer(*other, components_test::kDataTable);
          other->StartTransaction();
          EXPECT_EQ(writer.InsertContent("other", {1}), 0) << WideToUtf8(writer.LastError());
          other->Rollback();
        }
        // The session whose commit failed can begin and end a new transaction.
        session->StartTransaction();
        session->Rollback();
      }
      // Both sessions are gone now, so these rows come from the file; the comparisons above could
      // still be met from memory.
      EXPECT_EQ(stored_rows(), before);
    }
  }
  // A commit after a failed one writes what it was given.
  storage_test::WriteAll(file, original);
  {
    auto session = NewFileSession(path_);
    session->SetConnected(true);
    TTableCursor data(*session, components_test::kDataTable);
    change(*session, data);
    {
      TFileFaultScope faults({{TFileOperation::Write, 2}});
      EXPECT_NE(FailureCode([&] { session->Commit(false); }), 0);
    }
    // The whole change is made a second time. It can only succeed if the failed commit undid the
    // first one; otherwise row2 would already be gone and FindKey would fail.
    change(*session, data);
    session->Commit(false);
  }
  // The file holds the same rows as after the run without faults, so the failed attempt left no
  // trace in them.
  EXPECT_EQ(stored_rows(), committed);
}

TEST_F(LocalSessionTest, AnUnconnectedSessionRaisesItsOwnCodes) {
  TVLRLocalSession session;
  TVLRVariant result;
  // These lists, the lexer and the other locals only satisfy the signatures; the calls end at the
  // missing database.
  TVLRWideStringList names(0, 100, 10), scripts(0, 100, 10);
  TStringList ansi_names, ansi_scripts;
  WideString sql;
  TVLRLexer lexer(u"f(1)");
  TToken token;
  std::unique_ptr<TVLRStoredFunctionCallParams> call_params;
  // Each entry has its own code, even the two GetStoredFunctions overloads (12004 and 12005), so
  // the number alone tells which call met the missing database.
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
      {12090, [&] { session.ParseStoredFunctionParams(lexer, nullptr, token, call_params); }},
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
  // The cast gives both elements of the list one type; a bare nullptr beside a string literal
  // would not let the compiler deduce it.
  for (const char* password : {static_cast<const char*>(nullptr), "secret"}) {
    SCOPED_TRACE(password != nullptr ? "enciphered" : "plain");
    const WideString path = folder_.WidePath(password != nullptr ? "e.vdb" : "p.vdb");
    components_test::CreateContainerFile(path, password);
    auto session = NewFileSession(path, password);
    const auto before = Listed();
    EXPECT_EQ(session->IsDatabaseEncrypted(), password != nullptr);
    // Compared with the copy taken before the question, pointers included: an object opened to
    // find the answer must be gone again.
    EXPECT_EQ(Listed(), before);
    EXPECT_EQ(session->GetFormatVersion(), 6.0);
    EXPECT_GT(session->GetTotalPageCount(), 0);
    EXPECT_TRUE(session->IsCryptoParamsValid());
    EXPECT_EQ(Listed(), before);
    // Nothing was connected, so there is nothing to disconnect.
    EXPECT_FALSE(session->Connected());
    EXPECT_EQ(session->DatabaseData(), nullptr);
    // Disconnecting a session that never connected is allowed and leaves the list alone.
    session->SetConnected(false);
    EXPECT_EQ(Listed(), before);
  }
  // An in-memory database made for a table question stays listed: it holds tables.
  auto memory = NewMemorySession("SCRATCH");
  EXPECT_FALSE(memory->TableExists(u"x"));
  // MEMORY, TEMP and now SCRATCH, added by TableExists although the session is not connected.
  EXPECT_EQ(Listed().size(), 3u);
  EXPECT_TRUE(memory->GetDatabaseExists());
  EXPECT_FALSE(memory->Connected());
}

TEST_F(LocalSessionTest, AMemoryDatabaseLoadedFromAStreamKeepsItsTables) {
  TMemoryStream stream;
  {
    // The source session ends with this block, so the stream is all that passes from it to the
    // target.
    auto source = NewMemorySession("SOURCE");
    source->SetConnected(true);
    components_test::CreateContainerTables(*source);
    components_test::TTableCursor data(*source, components_test::kDataTable);
    ASSERT_EQ(data.InsertContent("movie.swf", {9, 8, 7}), 0);
    data->CloseTable();
    source->SaveDatabaseToStream(stream, acaNone, 0, 4096);
  }
  // Saving left the position behind the data written; the load reads from the current position.
  stream.SetPosition(0);
  auto target = NewMemorySession("LOADED");
  // The load needs no connection and makes none. The tables stay in the memory database named
  // LOADED, where SetConnected finds them.
  target->LoadDatabaseFromStream(stream);
  EXPECT_FALSE(target->Connected());
  target->SetConnected(true);
  components_test::TTableCursor data(*target, components_test::kDataTable);
  ASSERT_TRUE(data.FindKey(components_test::kDataIndex, {"MOVIE.SWF"}));
  EXPECT_EQ(data.BLOB(components_test::kVal), components_test::Bytes({9, 8, 7}));
}

// No processor factory is installed here, which separates the view operations that need to read a
// SELECT from those that work on the stored definition alone.
TEST_F(LocalSessionTest, ViewsWithoutTheSQLProcessor) {
  auto memory = NewMemorySession();
  memory->SetConnected(true);
  components_test::CreateContainerTables(*memory);
  TVLRWideStringList children(0, 100, 10);
  children.Add(components_test::kDataTable);
  // Stored through the database object, because the session's CreateView would already fail with
  // 30340.
  memory->DatabaseData()->CreateView(memory.get(), u"vData",
                                     TVLRViewDef(u"vData", u"SELECT ID FROM tblData", children, nullptr, false, u""));
  // View names are found without regard to case.
  ASSERT_NE(memory->FindView(u"VDATA"), nullptr);
  // With false the view's SELECT is not opened, so no processor is needed; the result is a closed
  // table cursor that merely carries the view's name.
  std::unique_ptr<TVLRCursor> cursor = memory->CreateCursor(u"vData", false);
  EXPECT_FALSE(cursor->IsOpen());
  EXPECT_FALSE(cursor->IsView());
  EXPECT_EQ(cursor->TableName(), u"vData");
  EXPECT_EQ(cursor->Session(), memory.get());
  // With true the stored SELECT has to be opened, and that is where the missing factory shows.
  const auto missing = Failure([&] { memory->CreateCursor(u"vData", true); });
  EXPECT_EQ(missing.first, 30340);
  EXPECT_EQ(missing.second, "Error - no factory is registered for SQL processors - Native error: 30340");
  EXPECT_EQ(FailureCode([&] { memory->CreateView(u"v2", u"SELECT ID FROM tblData", nullptr, false, u""); }), 30340);
  EXPECT_EQ(FailureCode([&] { memory->InternalCreateSQLProcessor(u"SELECT 1"); }), 30340);
  // A table name opens a table cursor either way.
  EXPECT_FALSE(memory->CreateCursor(components_test::kDataTable, true)->IsView());
  // Dropping a view needs its name only, so this works without a processor.
  memory->DropView(u"vData", false);
  EXPECT_EQ(memory->FindView(u"vData"), nullptr);
}

// The SQL layer's processor as the session sees it: a query whose text holds
// "NOTABLE" reads no table, one with "NOCURSOR" gives no cursor; otherwise
// the result is tblData's ID and Flags, and the processor notes its text and
// end check.
class TViewProcessor : public TVLRSQLProcessor {
 public:
  // Static because the session creates and destroys the processors itself, and the test reads the
  // notes after they are gone. The list is shared by all instances, so the test clears it before
  // each part.
  static inline std::vector<std::pair<WideString, bool>> Opened;

  TVLRCursor* OpenQuery(TVLRWideStringList* table_names) override {
    // The base class goes first; if it throws, nothing is noted in Opened.
    TVLRSQLProcessor::OpenQuery(table_names);
    Opened.emplace_back(FSqlText, CheckStatementEnd());
    // Returns before a table name is added, so the caller finds an empty table list. NOCURSOR
    // below returns after adding one, and so passes a check for tables and fails only where a
    // cursor is needed.
    if (FSqlText.find(u"NOTABLE") != WideString::npos) return nullptr;
    if (table_names != nullptr) table_names->Add(components_test::kDataTable);
    if (FSqlText.find(u"NOCURSOR") != WideString::npos) return nullptr;
    auto* session = dynamic_cast<TVLRLocalSession*>(DefaultDatabaseParams().Session);
    FResult = session->CreateCursor(components_test::kDataTable, false);
    FResult->SetInMemory(session->InMemory());
    FResult->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    TVLRWideStringList names(0, 100, 10), aliases(0, 100, 10);
    names.Add(u"ID");
    names.Add(u"Flags");
    aliases.Add(u"");
    aliases.Add(u"");
    // Narrows the result to two columns, the number that CreateView compares with its column list.
    FResult->ApplyProjection(names, aliases);
    // Only a view of the cursor: the processor keeps owning it until
    // ResetRootAOCursorInResultDataset is called.
    return FResult.get();
  }
  // Hands the cursor over and leaves FResult empty, so destroying the processor no longer destroys
  // the cursor.
  std::unique_ptr<TVLRCursor> ResetRootAOCursorInResultDataset() override { return std::move(FResult); }

 private:
  std::unique_ptr<TVLRCursor> FResult;
};

TEST_F(LocalSessionTest, ViewsThroughTheSQLProcessor) {
  // The factory is global; the previous one is kept so that the end of the test can restore it.
  const TVLRSQLProcessorFactory previous =
      SetSQLProcessorFactory([] { return std::make_unique<TViewProcessor>(); });
  TViewProcessor::Opened.clear();
  auto memory = NewMemorySession();
  memory->SetConnected(true);
  components_test::CreateContainerTables(*memory);
  TVLRWideStringList three(0, 100, 10), two(0, 100, 10);
  // Three names against the processor's two columns cause the count error; the list named two
  // fits.
  for (const char16_t* name : {u"A", u"B", u"C"}) three.Add(name);
  two.Add(u"Name");
  two.Add(u"State");
  EXPECT_EQ(Failure([&] { memory->CreateView(u"v", u"SELECT NOTABLE", nullptr, false, u""); }).second,
            "Error - cannot create view 'v'. Invalid SQL statement - no tables returned: \r\nSELECT NOTABLE - Native "
            "error: 12570");
  EXPECT_EQ(Failure([&] { memory->CreateView(u"v", u"SELECT ID, Flags", &three, false, u""); }).second,
            "Error - cannot create view 'v'. Invalid columns count specified ( 3 ), query returns 2 columns, SQL "
            "statement: \r\nSELECT ID, Flags - Native error: 12577");
  EXPECT_EQ(FailureCode([&] { memory->CreateView(u"v", u"", nullptr, false, u""); }), 20601);
  memory->CreateView(u"vData", u"SELECT ID, Flags", &two, true, u"names");
  // Creation succeeds although the query gives no cursor: a table was named, and without a column
  // list there is no count to compare. The failure comes only when the view is opened, with 12574.
  memory->CreateView(u"vLost", u"SELECT NOCURSOR", nullptr, false, u"");
  ASSERT_NE(memory->FindView(u"vData"), nullptr);
  {
    components_test::TTableCursor data(*memory, components_test::kDataTable);
    // Inserted after the view was created, so the count of one read through the view below comes
    // from the table's current rows.
    ASSERT_EQ(data.InsertContent("a", {1}), 0);
  }
  // CreateView parses with the end check; a stored view's text opens without.
  for (const auto& opened : TViewProcessor::Opened) EXPECT_TRUE(opened.second) << WideToUtf8(opened.first);
  TViewProcessor::Opened.clear();
  std::unique_ptr<TVLRCursor> view = memory->CreateCursor(u"vData", true);
  EXPECT_TRUE(view->IsView());
  EXPECT_TRUE(view->IsViewWithCheckOption());
  EXPECT_EQ(view->ViewName(), u"vData");
  EXPECT_EQ(view->ViewColumns(), u"Name,State");
  EXPECT_EQ(view->ViewSelect(), u"SELECT ID, Flags");
  EXPECT_EQ(view->TableName(), u"vData");
  ASSERT_EQ(view->VisibleFieldDefs().Count(), 2);
  // The view's column list renames by position: Flags, the second column of the query, appears as
  // State.
  EXPECT_EQ(view->VisibleFieldDefs().GetDef(1)->Name(), u"State");
  // The processor is gone; the detached cursor still reads.
  EXPECT_EQ(view->GetRecordCount(), 1);
  EXPECT_EQ(FailureCode([&] { memory->CreateCursor(u"vLost", true); }), 12574);
  // One entry each for vData and vLost: a processor ran for the view that failed to open, too.
  ASSERT_EQ(TViewProcessor::Opened.size(), 2u);
  for (const auto& opened : TViewProcessor::Opened) EXPECT_FALSE(opened.second) << WideToUtf8(opened.first);
  view.reset();
  SetSQLProcessorFactory(previous);
}

}  // namespace
}  // namespace vlr
