// The statements that work on the session or a database component:
// transactions seen from a second session, CREATE and DROP DATABASE of
// both kinds (a file that is no database is never deleted), and the views'
// statements with the query text they keep.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_local_session.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/sql/vlr_database_management.h"
#include "dbengine/sql/vlr_ddl_view_statements.h"
#include "dbengine/sql/vlr_local_sql_processor.h"
#include "dbengine/sql/vlr_sql_transaction_statements.h"
#include "dbengine/storage/vlr_disk_page_manager.h"
#include "dbengine/tables/disk/vlr_disk_database_data.h"
#include "dbengine/tables/vlr_database_data.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

using components_test::NewFileSession;
using sql_test::ParseCommand;
using test_util::Failure;
using test_util::FailureCode;

// Each test gets its own engine scope and folder. The folder is declared second, so it is
// destroyed while the engine scope still exists.
class SessionStatements : public ::testing::Test {
 protected:
  // The script run through a processor on session (none: no session).
  static int64_t Run(TVLRBaseSession* session, const char* script) {
    // Every call uses a new processor that is gone on return. What lasts from one script to the
    // next, such as an open transaction, therefore lives in the session or the engine and not in
    // the processor.
    TVLRLocalSQLProcessor processor;
    // The session is handed over before the script is prepared. A null pointer is passed on as it
    // is, which the tests use both for statements that need no session and for the errors of those
    // that do.
    processor.DefaultDatabaseParams().Session = session;
    processor.PrepareStatement(W(script));
    processor.ExecuteQuery();
    return processor.RowsAffected();
  }

  sql_test::TSQLEngineScope FEngine;
  storage_test::TTestFolder FFolder;
};

TEST_F(SessionStatements, ParseErrorsNameTheirTokenAndPosition) {
  // Similar mistakes have separate codes for the place where they occur: a number in place of the
  // name gives 11749 after DATABASE, 11755 after FILE and 11750 after MEMORY. Tokens left over
  // after a complete statement share 30246, and only the first is named, so "CASCADE x y" reports
  // x. COMMIT takes either WORK or FLUSH, which makes WORK the leftover token in "COMMIT FLUSH
  // WORK". Where the text ends too early and a position is given, it is that of the last token.
  const sql_test::TParseFailureCase cases[] = {
      {"START", 10845, "Unexpected end of SQL command found at line 1, column 1"},
      {"START WORK", 10846, "SQL token expected, but 'WORK' found at line 1, column 7"},
      {"START TRANSACTION x", 30246, "Unexpected token 'x' found at line 1, column 19"},
      {"COMMIT FLUSH WORK", 30246, "Unexpected token 'WORK' found at line 1, column 14"},
      {"COMMIT NOW", 30246, "Unexpected token 'NOW' found at line 1, column 8"},
      {"ROLLBACK anything", 30246, "Unexpected token 'anything' found at line 1, column 10"},
      {"ROLLBACK WORK WORK", 30246, "Unexpected token 'WORK' found at line 1, column 15"},
      {"CREATE DATABASE", 11748, "Blank SQL command"},
      {"CREATE DATABASE 1", 11749,
       "Error - database name or MEMORY keyword expected, but '1' found at line 1, column 17"},
      {"CREATE DATABASE FILE 1", 11755,
       "Error - database name or MEMORY keyword expected, but '1' found at line 1, column 22"},
      {"CREATE DATABASE MEMORY 1", 11750,
       "Error - database name or MEMORY keyword expected, but '1' found at line 1, column 24"},
      {"CREATE DATABASE m", 11756, "Token 'MEMORY' expected, but 'm' found at line 1, column 17"},
      {"CREATE DATABASE FILE 'a.vdb' PAGESIZE 8192 x", 30246, "Unexpected token 'x' found at line 1, column 44"},
      {"CREATE DATABASE MEMORY m x", 30246, "Unexpected token 'x' found at line 1, column 26"},
      {"DROP DATABASE", 11752, "Blank SQL command"},
      {"DROP DATABASE 1", 11753,
       "Error - database name or MEMORY keyword expected, but '1' found at line 1, column 15"},
      {"DROP DATABASE FILE 1", 11758,
       "Error - database name or MEMORY keyword expected, but '1' found at line 1, column 20"},
      {"DROP DATABASE MEMORY 1", 11754,
       "Error - database name or MEMORY keyword expected, but '1' found at line 1, column 22"},
      {"DROP DATABASE m", 11757, "Token 'MEMORY' expected, but 'm' found at line 1, column 15"},
      {"DROP DATABASE FILE 'a.vdb' PAGESIZE 8192", 30246, "Unexpected token 'PAGESIZE' found at line 1, column 28"},
      {"CREATE VIEW", 12585, "Blank SQL command"},
      {"CREATE VIEW IF EXISTS v AS SELECT a FROM t", 12586,
       "Token 'NOT EXISTS' expected, but 'EXISTS' found at line 1, column 16"},
      {"CREATE VIEW IF NOT v AS SELECT a FROM t", 12587,
       "Token 'EXISTS' expected, but 'v' found at line 1, column 20"},
      {"CREATE VIEW 1 AS SELECT a FROM t", 12599, "View name expected, but '1' found at line 1, column 13"},
      {"CREATE VIEW v", 12600, "Unexpected end of SQL command found at line 1, column 13"},
      {"CREATE VIEW v (a b) AS SELECT a FROM t", 12591,
       "')' or ',' symbol expected, but 'b' found at line 1, column 18"},
      {"CREATE VIEW v SELECT a FROM t", 12593, "Token 'AS' expected, but 'SELECT' found at line 1, column 15"},
      {"CREATE VIEW v AS", 12594, "Unexpected end of SQL command found at line 1, column 15"},
      {"CREATE VIEW v AS GET TABLES", 12595, "Token 'SELECT' expected, but 'GET' found at line 1, column 18"},
      {"CREATE VIEW v AS SELECT a FROM t WITH", 12596, "Unexpected end of SQL command found at line 1, column 34"},
      {"CREATE VIEW v AS SELECT a FROM t WITH CHECK", 12597,
       "Unexpected end of SQL command found at line 1, column 39"},
      {"CREATE VIEW v AS SELECT a FROM t COMMENT 'c' x", 30246, "Unexpected token 'x' found at line 1, column 46"},
      {"DROP VIEW", 12601, "Blank SQL command"},
      {"DROP VIEW IF v", 12602, "Token 'EXISTS' expected, but 'v' found at line 1, column 14"},
      {"DROP VIEW 1", 12604, "View name expected, but '1' found at line 1, column 11"},
      {"DROP VIEW MEMORY", 30161, "Unexpected end of SQL command found at line 1, column 11"},
      {"DROP VIEW MEMORY 1", 12604, "View name expected, but '1' found at line 1, column 18"},
      {"DROP VIEW v CASCADE x y", 30246, "Unexpected token 'x' found at line 1, column 21"},
  };
  sql_test::ExpectParseFailures(cases, [](const char* text) { ParseCommand(W(text)); });
}

TEST_F(SessionStatements, AcceptedFormsAndTheirCopies) {
  struct TCase {
    const char* Text;
    const char* ClassName;
  };
  const TCase cases[] = {
      {"START TRANSACTION", "TVLRStartTransaction"}, {"COMMIT", "TVLRCommit"},
      {"COMMIT WORK", "TVLRCommit"},                 {"COMMIT FLUSH", "TVLRCommit"},
      {"ROLLBACK", "TVLRRollback"},                  {"ROLLBACK WORK", "TVLRRollback"},
      {"DROP VIEW v", "TVLRDDLDropView"},            {"DROP VIEW IF EXISTS v RESTRICT", "TVLRDDLDropView"},
      {"DROP VIEW v CASCADE", "TVLRDDLDropView"},    {"DROP DATABASE MEMORY m", "TVLRDropDatabase"},
      {"DROP VIEW MEMORY v", "TVLRDDLDropView"},     {"DROP VIEW IF EXISTS MEMORY [v] RESTRICT", "TVLRDDLDropView"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    sql_test::TParsedCommand parsed = ParseCommand(W(c.Text));
    EXPECT_STREQ(parsed.Command->ClassName(), c.ClassName);
    // The copy is made with null arguments and must still report the class of its source.
    std::unique_ptr<TVLRSQLCommand> copy = parsed.Command->MakeCopy(nullptr, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->ClassName(), c.ClassName);
  }
  sql_test::TParsedCommand commit = ParseCommand(u"COMMIT FLUSH");
  // The temporary copy lives until the end of this full expression, long enough for its flag to be
  // read. The class name alone would not show that FLUSH was copied.
  EXPECT_TRUE(dynamic_cast<TVLRCommit&>(*commit.Command->MakeCopy(nullptr, nullptr)).FlushFileBuffers());
  // Both values of the MEMORY flag are tried, so a copy that fixed it at true or at false would
  // fail in one of the two rounds.
  for (const bool memory : {false, true}) {
    sql_test::TParsedCommand drop =
        ParseCommand(memory ? u"DROP VIEW IF EXISTS MEMORY v CASCADE" : u"DROP VIEW IF EXISTS v CASCADE");
    // The owner needs a name of its own because drop_copy refers into the object it holds.
    const std::unique_ptr<TVLRSQLCommand> drop_copy_owner = drop.Command->MakeCopy(nullptr, nullptr);
    auto& drop_copy = dynamic_cast<TVLRDDLDropView&>(*drop_copy_owner);
    EXPECT_TRUE(drop_copy.IfExists());
    EXPECT_TRUE(drop_copy.Cascade());
    EXPECT_EQ(drop_copy.IntoMemory(), memory);
    // MEMORY before the name is taken as a keyword and ends up in the flag, so the view's name is
    // v in both rounds.
    EXPECT_EQ(drop_copy.TableName(), u"v");
  }

  sql_test::TParsedCommand file =
      ParseCommand(u"CREATE DATABASE FILE 'a b.vdb' PASSWORD PAGESIZE 8192 NOFLUSH MAXSESSIONSCOUNT 10");
  // The options are read from a copy and not from the parsed command, so this checks parsing and
  // copying together. PASSWORD has no value after it in the text, and PAGESIZE is still read as
  // the next option, giving 8192.
  const std::unique_ptr<TVLRSQLCommand> create_owner = file.Command->MakeCopy(nullptr, nullptr);
  auto& create = dynamic_cast<TVLRCreateDatabase&>(*create_owner);
  EXPECT_FALSE(create.InMemory());
  EXPECT_EQ(create.DatabaseFileName(), "a b.vdb");
  // For a file database the quoted file text, its space included, serves as the database name too.
  EXPECT_EQ(create.DatabaseName(), "a b.vdb");
  EXPECT_EQ(create.PageSize(), 8192);
  EXPECT_EQ(create.MaxSessionsCount(), 10);
}

// The stored query is the SELECT as its tokens write it: reading it again
// gives the same tokens, quoting forms, parameters and numbers included.
TEST_F(SessionStatements, AViewKeepsItsQueryAsTheSameTokens) {
  // Each quoting form holds its own closing character doubled, such as 'it''s' or [b]]c]. A stored
  // text that failed to double quotes again would split into other tokens. The query also has both
  // kinds of comment and a line break, which separates the line comment from ORDER BY.
  const char* query =
      "select a, 'it''s', [b]]c], `d``e`, \"q\"\"x\", :p, :'p q', 12, 1.5e3, $1F FROM t /* note */ WHERE x <= 2 "
      "-- line\n ORDER BY a";
  // The column names before the query and the options after it belong to the view. They surround
  // the query here to show that the stored text begins and ends in the right places.
  const std::string text = std::string("CREATE VIEW IF NOT EXISTS v (c1, c2) AS ") + query +
                           " WITH CHECK OPTION COMMENT 'the view'";
  sql_test::TParsedCommand parsed = ParseCommand(W(text));
  const auto& view = dynamic_cast<const TVLRDDLCreateView&>(*parsed.Command);
  EXPECT_TRUE(view.IfNotExists());
  EXPECT_TRUE(view.WithCheckOption());
  EXPECT_EQ(view.Comment(), u"the view");
  ASSERT_NE(view.ColumnNames(), nullptr);
  EXPECT_EQ(view.ColumnNames()->Count(), 2);
  // The index counts from 0, so 1 is the second column name.
  EXPECT_EQ(view.ColumnNames()->GetStrings(1), u"c2");
  // The query itself has no such word, so finding it would mean that the WITH CHECK OPTION clause
  // had leaked into the stored text.
  EXPECT_EQ(view.SelectStatement().find(u"CHECK"), WideString::npos);

  // Reads the first command of a text into pairs of token type and text. Comparing these instead
  // of the raw strings allows for a change of quoting form, since a name written in double quotes
  // is stored in single ones.
  auto tokens_of = [](WideStringView sql) {
    TVLRLexer lexer(sql);
    std::vector<std::pair<int, std::string>> tokens;
    // The current command is read only once the lexer has found one; a text without any gives an
    // empty list.
    if (!lexer.GetNextCommand()) return tokens;
    for (const TToken& token : lexer.CurrentCommand().Tokens) tokens.emplace_back(token.TokenType, WideToUtf8(token.Text));
    return tokens;
  };
  const auto stored = tokens_of(view.SelectStatement());
  EXPECT_EQ(stored, tokens_of(W(query)));
  // Quoted texts come back in single quotes.
  EXPECT_NE(view.SelectStatement().find(u"'q\"x'"), WideString::npos) << WideToUtf8(view.SelectStatement());

  // WITH and WITH CHECK before another word stay in the text.
  sql_test::TParsedCommand with = ParseCommand(u"CREATE VIEW v AS SELECT a FROM t WITH x WITH CHECK y");
  EXPECT_EQ(dynamic_cast<const TVLRDDLCreateView&>(*with.Command).SelectStatement(),
            u"SELECT a FROM t WITH x WITH CHECK y");
  // The clause counts only when all three words are there. Here WITH CHECK is followed by y, so
  // the words stay in the query and the option remains off.
  EXPECT_FALSE(dynamic_cast<const TVLRDDLCreateView&>(*with.Command).WithCheckOption());
}

// Transactions of one session, seen by a second session of the file.
TEST_F(SessionStatements, TransactionsOnADiskTableSeenFromASecondSession) {
  const WideString path = FFolder.WidePath("package.vdb");
  // The file has to exist with its tables before either session connects. The two sessions share
  // nothing in this test but the path, so what the reader counts must come to it through the
  // database.
  components_test::CreateContainerFile(path);
  auto writer = NewFileSession(path);
  writer->SetConnected(true);
  auto reader = NewFileSession(path);
  reader->SetConnected(true);
  components_test::TTableCursor written(*writer, components_test::kDataTable);
  components_test::TTableCursor read(*reader, components_test::kDataTable);

  struct TStep {
    const char* Script;
    // Null marks a step that ends the transaction; any other value is the row written inside the
    // one just started.
    const char* Row;
    int64_t Seen;  // rows the reader sees after the step
  };
  // Rows a and c are rolled back and never counted. Rows b, d and e are committed, which takes the
  // reader's count from 0 to 1, 2 and 3. Each row is also counted while its transaction is open,
  // and there the count must still be the old one.
  const TStep steps[] = {
      {"START TRANSACTION", "a", 0},  {"ROLLBACK", nullptr, 0},    {"START TRANSACTION", "b", 0},
      {"COMMIT", nullptr, 1},         {"start transaction", "c", 1}, {"ROLLBACK WORK", nullptr, 1},
      {"START TRANSACTION", "d", 1},  {"COMMIT FLUSH", nullptr, 2},  {"START TRANSACTION", "e", 2},
      {"COMMIT WORK", nullptr, 3},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Script);
    // The transaction outlives the processor that started it, since the next step ends it from a
    // new one on the same session.
    Run(writer.get(), step.Script);
    if (step.Row != nullptr) {
      EXPECT_TRUE(writer->InTransaction());
      // The row goes in after START TRANSACTION and before the reader counts, so the count below
      // shows whether uncommitted rows are hidden.
      ASSERT_EQ(written.InsertContent(step.Row, {1}), 0) << WideToUtf8(written.LastError());
    } else {
      EXPECT_FALSE(writer->InTransaction());
    }
    EXPECT_EQ(read->GetRecordCount(), step.Seen);
  }
  const std::string file = WideToUtf8(path);
  // The order matters. The last step above closed its transaction, so COMMIT finds none; the
  // second script then opens one with its first statement and fails on its second.
  const sql_test::TParseFailureCase failures[] = {
      {"COMMIT", 10816, "Transaction is not started in database '%s'"},
      {"START TRANSACTION; START TRANSACTION", 10814, "Transaction already started in database '%s'"},
  };
  for (const sql_test::TParseFailureCase& c : failures) {
    SCOPED_TRACE(c.Text);
    const auto [code, message] = Failure([&] { Run(writer.get(), c.Text); });
    EXPECT_EQ(code, c.Code);
    std::string expected = c.Message;
    // The message names the database by its file path, known only at run time, so it replaces the
    // two characters of the placeholder.
    expected.replace(expected.find("%s"), 2, file);
    EXPECT_EQ(message, sql_test::NativeMessage(expected, c.Code));
  }
  // The failed script left the transaction of its first statement open, and this ends it.
  writer->Rollback();

  auto temp = std::make_unique<TVLRLocalSession>();
  temp->SetTemporary(true);
  temp->SetConnected(true);
  // A connected temporary session refuses transactions with its own code, while a missing session
  // gives 20462.
  EXPECT_EQ(FailureCode([&] { Run(temp.get(), "START TRANSACTION"); }), 10831);
  EXPECT_EQ(FailureCode([&] { Run(nullptr, "COMMIT"); }), 20462);
}

// Names its file by the wide name only, as the source of a DROP DATABASE
// copy: the statement's text always gives the ANSI one.
class TWideNamedDrop : public TVLRDatabaseManagement {
 public:
  // Only the wide file name and the database name are set. The other file name is left as the base
  // class made it, so an assignment has just the wide one to take the path from.
  explicit TWideNamedDrop(const WideString& file) : TVLRDatabaseManagement(nullptr, TVLRSQLDatabaseParams{}, nullptr) {
    FDatabaseFileNameUnicode = file;
    FDatabaseName = "wide";
  }
  // The object serves as the source of an assignment and is not run, so the pure work of a
  // statement has nothing to do here.
  void ExecSQL(bool, bool, bool&) override {}
  // This is the name a parsed DROP DATABASE reports, so by its name the object passes for one when
  // a drop statement is assigned from it.
  const char* ClassName() const override { return "TVLRDropDatabase"; }
};

TEST_F(SessionStatements, CreateAndDropDatabases) {
  const std::string file = FFolder.Path("made.vdb");
  // Database statements name their own target and run without a session.
  Run(nullptr, ("CREATE DATABASE FILE '" + file + "' PAGESIZE 8192 MAXSESSIONSCOUNT 10").c_str());
  {
    // The block ends the session before DROP DATABASE below, so this test no longer holds the file
    // open when it is to be deleted.
    auto session = NewFileSession(Utf8ToWide(file));
    session->SetConnected(true);
    auto* data = dynamic_cast<TVLRDiskDatabaseData*>(session->DatabaseData());
    ASSERT_NE(data, nullptr);
    // The values are read through a session opened after the CREATE, which shows that they reached
    // the file and did not just stay in the statement.
    EXPECT_EQ(data->DiskPageManager()->PageSize(), 8192);
    EXPECT_EQ(data->MaxSessionCount(), 10u);
  }
  Run(nullptr, ("DROP DATABASE FILE '" + file + "'").c_str());
  EXPECT_FALSE(std::filesystem::exists(file));

  // Searches the engine's list of database components. The list holds narrow names, so the wide
  // name is converted before the comparison.
  auto listed = [](const char16_t* name) {
    for (TVLRDatabaseData* data : DatabaseDataList().Items()) {
      if (data->DatabaseName() == WideToAnsi(name)) return true;
    }
    return false;
  };
  Run(nullptr, "CREATE DATABASE MEMORY m");
  // The processor that created the database is already gone, so the entry lasts until the DROP
  // below removes it.
  EXPECT_TRUE(listed(u"m"));
  Run(nullptr, "DROP DATABASE MEMORY m");
  EXPECT_FALSE(listed(u"m"));

  // A path in SQL text deletes only a database of this engine.
  const std::string text_file = FFolder.Path("notes.txt");
  // This file has the extension of a database but no bytes at all. It must be refused like the
  // text file, so neither the extension nor a lack of content lets a file be deleted.
  const std::string empty_file = FFolder.Path("empty.vdb");
  storage_test::WriteAll(text_file, storage_test::TBytes{'n', 'o', 't', 'e', 's'});
  storage_test::WriteAll(empty_file, storage_test::TBytes{});
  const auto drop_by_text = [&](const std::string& path) {
    Run(nullptr, ("DROP DATABASE FILE '" + path + "'").c_str());
  };
  // A copy made from a statement that carries the file's wide name only.
  const auto drop_by_wide_name = [](const std::string& path) {
    const TWideNamedDrop source(Utf8ToWide(path));
    TVLRDropDatabase drop(nullptr, TVLRSQLDatabaseParams{}, nullptr);
    // Assign has to carry the wide name over, as the target was built with no file of its own. The
    // statement is then run directly, because no SQL text can produce this state.
    drop.Assign(&source);
    bool read_only = false;
    drop.ExecSQL(true, false, read_only);
  };
  const struct {
    const char* Name;
    std::string Path;
    // The two ways to drop are lambdas of different types, and std::function lets one table hold
    // both.
    std::function<void(const std::string&)> Drop;
  } cases[] = {
      {"text file", text_file, drop_by_text},
      {"empty file", empty_file, drop_by_text},
      {"text file by its wide name only", text_file, drop_by_wide_name},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto [code, message] = Failure([&] { c.Drop(c.Path); });
    EXPECT_EQ(code, 11289);
    EXPECT_EQ(message,
              sql_test::NativeMessage("Invalid database file " + c.Path + " - Velmorant signature not found", 11289));
    // The error alone would not prove that the file survived, since it could also come after the
    // deletion.
    EXPECT_TRUE(std::filesystem::exists(c.Path));
  }
  // The same five bytes must still be there: the refused statements may not have written to the
  // file either.
  EXPECT_EQ(storage_test::ReadAll(text_file), (storage_test::TBytes{'n', 'o', 't', 'e', 's'}));
  // A missing file is the component's case.
  EXPECT_NE(FailureCode([&] { Run(nullptr, ("DROP DATABASE FILE '" + FFolder.Path("none.vdb") + "'").c_str()); }),
            11289);
}

TEST_F(SessionStatements, ViewStatementsWithoutRunningAQuery) {
  // The session must be connected before the tables are created in its database; tblData from that
  // set is the name that the first statement below runs into.
  auto memory = components_test::NewMemorySession();
  memory->SetConnected(true);
  components_test::CreateContainerTables(*memory);
  // IF NOT EXISTS over a table of the name does nothing; so does DROP VIEW
  // IF EXISTS of a view that is not there.
  Run(memory.get(), "CREATE VIEW IF NOT EXISTS tblData AS SELECT ID FROM tblSetting");
  // Finding no view shows that the statement was skipped and did not put a view beside the table.
  // An exception from either IF form would fail the test, so the DROP below needs no check of its
  // own.
  EXPECT_EQ(memory->FindView(u"tblData"), nullptr);
  Run(memory.get(), "DROP VIEW IF EXISTS vNone");
  // Without IF EXISTS the same missing view is an error.
  EXPECT_EQ(FailureCode([&] { Run(memory.get(), "DROP VIEW vNone"); }), 12624);
  // Unlike the database statements, both view statements need a session, and each reports its
  // absence with a code of its own.
  EXPECT_EQ(FailureCode([&] { Run(nullptr, "CREATE VIEW v AS SELECT a FROM t"); }), 12598);
  EXPECT_EQ(FailureCode([&] { Run(nullptr, "DROP VIEW v"); }), 12605);
}

}  // namespace
}  // namespace vlr
