// Stored routines through a rebuild of a database file: compact, copy and a
// change of settings keep every routine with its text, and the routines
// still run afterwards: a caller made after its callee, a branching
// function and a procedure; a repair goes on past a damaged routine file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_query.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/storage/vlr_database_format.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace vlr_sql_routine_rebuild_test {

constexpr char kSourceName[] = "routines_rebuilt";
constexpr char kCopyName[] = "routines_copy";

// A routine's name and text as the database lists them.
using TRoutines = std::vector<std::pair<WideString, WideString>>;

TRoutines ListRoutines(TVLRDatabase& database) {
  TVLRWideStringList names(0, 100, 10);
  TVLRWideStringList texts(0, 100, 10);
  database.GetStoredFunctions(names, texts, true);
  TRoutines routines;
  for (int32_t i = 0; i < names.Count(); ++i) routines.emplace_back(names.GetStrings(i), texts.GetStrings(i));
  return routines;
}

std::string QueryValue(const char* database_name, const char* script) {
  TVLRQuery query;
  query.SetDatabaseName(database_name);
  query.SQL().Add(W(script));
  query.Open();
  std::string value = query.Eof() ? "none" : sql_test::FieldText(*query.Fields()[0]);
  query.Close();
  return value;
}

void RunScript(const char* database_name, const char* script) {
  TVLRQuery query;
  query.SetDatabaseName(database_name);
  query.SQL().Add(W(script));
  query.ExecSQL();
}

// A database file holding a table and four routines: Apex calls Zed, made
// before it; Label branches; Store is a procedure. Left open for a test to
// add its own.
class SQLRoutineRebuild : public ::testing::Test {
 protected:
  SQLRoutineRebuild() {
    FDatabase.SetDatabaseName(kSourceName);
    FDatabase.SetDatabaseFileName(FPath);
    FDatabase.SetExclusive(true);
    FDatabase.CreateDatabase();
    FDatabase.Open();
    RunScript(kSourceName,
              "CREATE TABLE T (ID INTEGER, Name VARCHAR(20));\n"
              "INSERT INTO T VALUES (1, 'one');\n"
              "INSERT INTO T VALUES (2, 'two');\n"
              "INSERT INTO T VALUES (3, 'three')");
    RunScript(kSourceName,
              "CREATE FUNCTION Zed(X: INTEGER): INTEGER; BEGIN RESULT := X + 100; END;\n"
              "CREATE FUNCTION Apex(X: INTEGER): INTEGER; BEGIN RESULT := Zed(X) * 2; END;\n"
              "CREATE FUNCTION Label(N: INTEGER): VARCHAR(20); "
              "BEGIN IF N > 2 THEN RESULT := 'big' ELSE RESULT := 'small'; END;\n"
              "CREATE PROCEDURE Store(A: INTEGER); BEGIN @Stored := A * 2; END");
  }

  // The calls, one line each, read through the database of that name.
  std::vector<std::string> Results(const char* database_name) {
    std::vector<std::string> results;
    for (const char* call : FCalls) results.push_back(QueryValue(database_name, call));
    return results;
  }

  // Compact, copy, a new page size and a new cipher, one after the other:
  // each keeps every routine with its text, and each call gives what it
  // gave before; the rebuilt routines are the database's own to change.
  void CheckEveryKind() {
    const TRoutines routines = ListRoutines(FDatabase);
    const std::vector<std::string> results = Results(kSourceName);
    const WideString rebuilt_zed = FDatabase.FindStoredFunction(u"Zed");
    FDatabase.Close();
    struct TCase {
      const char* Name;
      std::function<bool(TVLRDatabase&, AnsiString&)> Run;
      bool Copy;  // the routines are read from the copy
    };
    const std::vector<TCase> cases = {
        {"compact", [](TVLRDatabase& d, AnsiString&) { d.CompactDatabase(); return true; }, false},
        {"copy", [&](TVLRDatabase& d, AnsiString& log) { return d.CopyDatabase(log, "", FCopyPath); }, true},
        {"new page size",
         [](TVLRDatabase& d, AnsiString&) {
           TVLROptionsEditor options;
           options.Assign(d.Options());
           options.SetPageSize(8192);
           return d.ChangeDatabaseSettings(&options, nullptr);
         },
         false},
        {"new cipher",
         [](TVLRDatabase& d, AnsiString&) {
           TVLRCryptoParamsEditor cipher;
           cipher.SetCryptoAlgorithm(craRijndael_128);
           cipher.SetCryptoMode(acmCBC);
           cipher.SetPassword("routine secret");
           const bool done = d.ChangeDatabaseSettings(nullptr, &cipher);
           d.CryptoParams().Assign(cipher);
           return done;
         },
         false},
    };
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Name);
      AnsiString log;
      ASSERT_TRUE(c.Run(FDatabase, log)) << log;
      EXPECT_EQ(log, "");
      TVLRDatabase copy;
      TVLRDatabase& rebuilt = c.Copy ? copy : FDatabase;
      const char* name = c.Copy ? kCopyName : kSourceName;
      if (c.Copy) {
        copy.SetDatabaseName(kCopyName);
        copy.SetDatabaseFileName(FCopyPath);
      }
      rebuilt.Open();
      EXPECT_EQ(ListRoutines(rebuilt), routines);
      EXPECT_EQ(Results(name), results);
      EXPECT_EQ(QueryValue(name, "SELECT COUNT(*) FROM T"), "3");
      rebuilt.AlterStoredFunction(u"Zed", u"CREATE FUNCTION Zed(X: INTEGER): INTEGER; BEGIN RESULT := X; END");
      EXPECT_EQ(QueryValue(name, "SELECT Apex(3) FROM T WHERE ID = 1"), "6");
      rebuilt.AlterStoredFunction(u"Zed", rebuilt_zed);
      rebuilt.Close();
    }
  }

  sql_test::TSQLEngineScope FEngine;
  storage_test::TTestFolder FFolder;
  WideString FPath = FFolder.WidePath("routines.vdb");
  WideString FCopyPath = FFolder.WidePath("routines_copy.vdb");
  TVLRDatabase FDatabase;
  std::vector<const char*> FCalls = {
      "SELECT Apex(3) FROM T WHERE ID = 1",
      "SELECT Label(ID) FROM T WHERE ID = 3",
      "EXECUTE PROCEDURE Store(21); SELECT @Stored FROM T WHERE ID = 1",
  };
};

TEST_F(SQLRoutineRebuild, EveryKindKeepsTheRoutinesAndTheyRun) {
  ASSERT_EQ(Results(kSourceName), (std::vector<std::string>{"206", "big", "42"}));
  CheckEveryKind();
}

// A routine that calls itself, and one whose callee was dropped since, so
// that its text no longer parses: both are stored texts the rebuild must
// carry as they are.
TEST_F(SQLRoutineRebuild, RecursiveAndUnparsableRoutinesComeThrough) {
  RunScript(kSourceName,
            "CREATE FUNCTION Fact(N: INTEGER): INTEGER; BEGIN RESULT := 1; END;\n"
            "ALTER FUNCTION Fact MODIFY 'CREATE FUNCTION Fact(N: INTEGER): INTEGER; "
            "BEGIN IF N <= 1 THEN RESULT := 1 ELSE RESULT := N * Fact(N - 1); END';\n"
            "CREATE FUNCTION Gone: INTEGER; BEGIN RESULT := 1; END;\n"
            "CREATE FUNCTION Orphan: INTEGER; BEGIN RESULT := Gone() + 1; END;\n"
            "DROP FUNCTION Gone");
  FCalls.push_back("SELECT Fact(6) FROM T WHERE ID = 2");
  ASSERT_EQ(Results(kSourceName).back(), "720");
  CheckEveryKind();
}

// The stored-function file's pages damaged in the file: both repairs go on
// without the routines, log that they could not be read and keep every
// row; a compact, whose new file would lose them, fails with the file kept.
TEST_F(SQLRoutineRebuild, ARepairGoesOnPastADamagedRoutineFile) {
  FDatabase.Close();
  const std::string path = WideToUtf8(FPath);
  storage_test::TBytes bytes = storage_test::ReadAll(path);
  const TVLRDBHeader header =
      DecodeDBHeader(std::span<const uint8_t, kDBHeaderSize>(bytes.data(), static_cast<size_t>(kDBHeaderSize)));
  const TVLRDBLayout layout = ComputeDBLayout(0, header);
  int32_t damaged = 0;
  for (int32_t page = 0;; ++page) {
    const int64_t offset = GetPageOffset(layout, header.PageSize, page);
    if (offset + header.PageSize > static_cast<int64_t>(bytes.size())) break;
    const uint8_t* at = bytes.data() + offset;
    if (std::memcmp(at, "VLSP", 4) != 0 || ReadDiskPageHeader(at).PageType != PageTypeIDStoredFunctions) continue;
    std::fill_n(bytes.begin() + offset, header.PageSize, uint8_t{0xFF});
    ++damaged;
  }
  ASSERT_GT(damaged, 0);
  for (const bool low_level : {false, true}) {
    SCOPED_TRACE(low_level);
    storage_test::WriteAll(path, bytes);
    EXPECT_NE(test_util::FailureCode([&] { FDatabase.CompactDatabase(); }), 0);
    EXPECT_EQ(storage_test::ReadAll(path), bytes);
    AnsiString log;
    EXPECT_TRUE(FDatabase.RepairDatabase(log, low_level)) << log;
    EXPECT_NE(log.find("Cannot read stored functions from database file"), std::string::npos) << log;
    FDatabase.Open();
    EXPECT_EQ(QueryValue(kSourceName, "SELECT COUNT(*) FROM T"), "3");
    EXPECT_EQ(QueryValue(kSourceName, "SELECT Name FROM T WHERE ID = 2"), "two");
    FDatabase.Close();
  }
}

}  // namespace vlr_sql_routine_rebuild_test
}  // namespace vlr
