// ORDER BY, GROUP BY and DISTINCT over more rows than the sort's memory
// bound and than a result table keeps in memory: the rows to sort go to a
// temporary file in sorted runs that are merged when read, and a result
// table's rows past its first block to its record file. The results are
// checked against SQLite under bounds small enough that 1,500 rows make many
// runs (down to a run per row) and put a third of a result in its file, wide rows with varchar and
// BLOB values too; the files leave with the query, also when the query fails
// after writing some, and a file that cannot be written fails the query
// rather than giving other rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dbengine/codecs/vlr_stream.h"
#include "dbengine/components/vlr_adv_field_def.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/foundation/vlr_engine_settings.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"
#include "platform/win/file_faults.h"
#include "tests/dbengine/sql/vlr_sql_oracle.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"

namespace vlr {
namespace sql_sort_spill_test {

using sql_test::TGeneratedRow;
using sql_test::TOracle;

struct TSortCase {
  const char* Query;
  const char* OracleQuery;
  // Grouped results compare as bags; an ORDER BY result in its order.
  bool Ordered;
};

// T is scanned in ID order, so a stable sort puts equal keys in ID order:
// SQLite is told so with ID as the last key. Text keys of this engine order
// as the locale does, letters case-blind first and then lower case before
// upper case: SQLite is told so for T's names ("alpha", "Alpha", ...) by
// NOCASE and then the binary order descending.
const TSortCase kSortCases[] = {
    {"SELECT * FROM T ORDER BY Val", "SELECT * FROM T ORDER BY Val, ID", true},
    {"SELECT ID, Val FROM T ORDER BY Val DESC", "SELECT ID, Val FROM T ORDER BY Val DESC, ID", true},
    // NULL first ascending, last descending, as in SQLite.
    {"SELECT ID, Grp FROM T ORDER BY Grp", "SELECT ID, Grp FROM T ORDER BY Grp, ID", true},
    {"SELECT ID, Grp, Name FROM T ORDER BY Grp DESC, Name", "SELECT ID, Grp, Name FROM T ORDER BY Grp DESC, Name COLLATE NOCASE, Name DESC, ID",
     true},
    {"SELECT Name, ID FROM T ORDER BY Name", "SELECT Name, ID FROM T ORDER BY Name COLLATE NOCASE, Name DESC, ID", true},
    {"SELECT Name, ID FROM T ORDER BY Name NOCASE, Val DESC",
     "SELECT Name, ID FROM T ORDER BY Name COLLATE NOCASE, Val DESC, ID", true},
    {"SELECT Name, ID FROM T ORDER BY Name DESC NOCASE",
     "SELECT Name, ID FROM T ORDER BY Name COLLATE NOCASE DESC, ID", true},
    // A key that is not an output column.
    {"SELECT ID FROM T WHERE Grp > 2 ORDER BY Val, Name", "SELECT ID FROM T WHERE Grp > 2 ORDER BY Val, Name COLLATE NOCASE, Name DESC, ID",
     true},
    {"SELECT TOP 7, 1000 ID, Val FROM T ORDER BY Val DESC", "SELECT ID, Val FROM T ORDER BY Val DESC, ID LIMIT 7 OFFSET 999",
     true},
    {"SELECT Grp, COUNT(*), SUM(Val), MIN(Name) FROM T GROUP BY Grp",
     "SELECT Grp, COUNT(*), SUM(Val), MIN(Name) FROM T GROUP BY Grp", false},
    {"SELECT Name, Grp, COUNT(*), MAX(ID) FROM T GROUP BY Name, Grp",
     "SELECT Name, Grp, COUNT(*), MAX(ID) FROM T GROUP BY Name, Grp", false},
    {"SELECT Val, COUNT(*) FROM T WHERE ID > 100 GROUP BY Val",
     "SELECT Val, COUNT(*) FROM T WHERE ID > 100 GROUP BY Val", false},
    {"SELECT DISTINCT Name, Grp FROM T", "SELECT DISTINCT Name, Grp FROM T", false},
    {"SELECT DISTINCT ID, Val FROM T", "SELECT DISTINCT ID, Val FROM T", false},
    {"SELECT DISTINCT Grp, Val FROM T ORDER BY Val, Grp", "SELECT DISTINCT Grp, Val FROM T ORDER BY Val, Grp", true},
};

// Sets the sort's memory bound, and the default again at the end.
struct TSortMemoryBound {
  explicit TSortMemoryBound(int64_t bytes) { SetSortMemoryBound(bytes); }
  ~TSortMemoryBound() { SetSortMemoryBound(kDefaultSortMemoryBound); }
};

// Sets the bytes of rows a result table keeps in memory (its first block of
// 1,000 rows it always keeps), and the default again at the end.
struct TRowMemoryBound {
  explicit TRowMemoryBound(int64_t bytes) { SetTemporaryRowMemoryBound(bytes); }
  ~TRowMemoryBound() { SetTemporaryRowMemoryBound(kDefaultTemporaryRowMemoryBound); }
};

// Points the engine's temporary files at a folder of the test's own, put
// back at the end.
class TTempFolder {
 public:
  explicit TTempFolder(const std::string& folder) {
    const char* old = std::getenv("TMPDIR");
    FHadTmpDir = old != nullptr;
    if (FHadTmpDir) FOldTmpDir = old;
    setenv("TMPDIR", folder.c_str(), 1);
    InitTempPath();
  }
  ~TTempFolder() {
    if (FHadTmpDir) {
      setenv("TMPDIR", FOldTmpDir.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    InitTempPath();
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

 private:
  bool FHadTmpDir = false;
  std::string FOldTmpDir;
};

class SQLSortSpill : public ::testing::Test {
 protected:
  SQLSortSpill() : FRows(sql_test::GeneratedRows(1500)), FOracle(FRows) {
    sql_test::CreateMemoryTable(u"T", FRows);
  }

  std::vector<std::string> Ours(const std::string& query) {
    return sql_test::QueryRows(*FProcessor, Utf8ToWide(query));
  }

  void Check(const TSortCase& c) {
    SCOPED_TRACE(c.Query);
    std::vector<std::string> ours = Ours(c.Query);
    std::vector<std::string> expected = FOracle.Rows(c.OracleQuery);
    if (!c.Ordered) {
      std::sort(ours.begin(), ours.end());
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(ours, expected);
  }

  sql_test::TSQLEngineScope FEngine;
  std::vector<TGeneratedRow> FRows;
  TOracle FOracle;
  std::unique_ptr<TVLRLocalSQLProcessor> FProcessor = sql_test::MemoryProcessor();
};

// 64 KiB holds some hundred rows beside the run file's block and write
// buffer: a dozen runs merged at once. A bound of 0 makes every row a run of
// its own (text and several keys, NULLs, grouping and DISTINCT over them).
// While an encrypted database is in use the run and record files are
// enciphered; the rows read back are the same.
TEST_F(SQLSortSpill, RowsPastTheBoundAreSortedAndGroupedAsSQLiteDoes) {
  const TRowMemoryBound first_block(0);
  {
    const TSortMemoryBound bounded(0);
    for (const size_t c : {3, 5, 10, 14}) Check(kSortCases[c]);
  }
  const TSortMemoryBound bounded(64 * 1024);
  for (const TSortCase& c : kSortCases) Check(c);
  struct TEncryptionInUse {
    TEncryptionInUse() { MarkEncryptionInUse(); }
    ~TEncryptionInUse() { ResetEncryptionInUse(); }
  } encryption;
  Check(kSortCases[0]);
  Check(kSortCases[5]);
  Check(kSortCases[13]);
}

// W: T's ID and Grp, a varchar of up to 250 characters and a BLOB of up to
// 700 bytes, both differing from row to row and NULL in some rows.
class SQLSortSpillWide : public SQLSortSpill {
 protected:
  SQLSortSpillWide() {
    FOracle.Exec("CREATE TABLE W (ID INTEGER, Grp INTEGER, Note TEXT, Data BLOB)");
    TVLRTable table;
    table.SetInMemory(true);
    table.SetTableName(u"W");
    TVLRAdvFieldDefs& defs = table.AdvFieldDefs();
    defs.Add(u"ID", aftInteger, 0, false);
    defs.Add(u"Grp", aftInteger, 0, false);
    defs.Add(u"Note", aftString, 250, false);
    defs.Add(u"Data", aftBlob, 0, false);
    table.CreateTable();
    table.Open();
    for (const TGeneratedRow& row : FRows) {
      const std::string note = row.NameNull ? "" : Text(row.ID, row.ID % 250 + 1);
      const std::string data = row.ID % 17 == 0 ? "" : Text(row.ID * 3, row.ID * 7 % 700 + 1);
      table.Append();
      table.FieldByName(u"ID").SetAsInteger(row.ID);
      table.FieldByName(u"Grp").SetAsInteger(row.ID % 5);
      if (!note.empty()) table.FieldByName(u"Note").SetAsString(Utf8ToWide(note));
      if (!data.empty()) table.FieldByName(u"Data").SetAsString(Utf8ToWide(data));
      table.Post();
      const auto quoted = [](const std::string& text) { return text.empty() ? std::string("NULL") : "'" + text + "'"; };
      FOracle.Exec("INSERT INTO W VALUES (" + std::to_string(row.ID) + ", " + std::to_string(row.ID % 5) + ", " +
                   quoted(note) + ", " + quoted(data) + ")");
    }
    table.Close();
  }

  // length letters from a walk that seed starts.
  static std::string Text(int32_t seed, int32_t length) {
    std::string text;
    for (int32_t i = 0; i < length; ++i) text += static_cast<char>('a' + (seed * 31 + i * (seed % 7 + 1)) % 26);
    return text;
  }
};

TEST_F(SQLSortSpillWide, WideRowsPastTheBoundReadBackWhole) {
  const TSortMemoryBound bounded(8192);
  const TRowMemoryBound first_block(0);
  const TSortCase cases[] = {
      {"SELECT ID, Note, Data FROM W ORDER BY Note DESC", "SELECT ID, Note, Data FROM W ORDER BY Note DESC, ID", true},
      {"SELECT Grp, COUNT(*), MAX(Note) FROM W GROUP BY Grp", "SELECT Grp, COUNT(*), MAX(Note) FROM W GROUP BY Grp",
       false},
  };
  for (const TSortCase& c : cases) Check(c);
}

TEST_F(SQLSortSpill, RunAndRecordFilesLeaveWithTheQueryAlsoWhenItFails) {
  char folder[] = "/tmp/vlr_sort_spill_test_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::filesystem::path path(folder);
  const auto files_left = [&] {
    return std::distance(std::filesystem::directory_iterator(path), std::filesystem::directory_iterator());
  };
  {
    const TTempFolder temp(folder);
    const TSortMemoryBound bounded(4096);
    const TRowMemoryBound first_block(0);
    const char* const query = "SELECT ID, Name FROM T ORDER BY Name, Val";
    EXPECT_EQ(Ours(query), FOracle.Rows("SELECT ID, Name FROM T ORDER BY Name COLLATE NOCASE, Name DESC, Val, ID"));
    // The open result's rows past its first block.
    EXPECT_EQ(files_left(), 1);
    EXPECT_EQ(Ours("SELECT COUNT(*) FROM T"), std::vector<std::string>{"1500"});
    EXPECT_EQ(files_left(), 0);
    // A division by zero on row 1200 fails the query after runs were
    // written, and without ORDER BY after 199 rows went to the result's file.
    EXPECT_THROW(Ours("SELECT ID, 10 / (ID - 1200) FROM T ORDER BY Val"), Exception);
    EXPECT_EQ(files_left(), 0);
    EXPECT_THROW(Ours("SELECT ID, 10 / (ID - 1200) FROM T"), Exception);
    EXPECT_EQ(files_left(), 0);
  }
  std::filesystem::remove_all(path);
  // Without the folder the same sort fails only where it needs the file.
  const TTempFolder missing(folder);
  const char* const query = "SELECT ID FROM T ORDER BY Val";
  EXPECT_EQ(Ours(query).size(), FRows.size());
  const TSortMemoryBound bounded(4096);
  EXPECT_THROW(Ours(query), Exception);
}

// Every write of the run and record files the query makes, failed in turn,
// fails the query.
TEST_F(SQLSortSpill, AWriteOfTheFilesThatFailsFailsTheQuery) {
  const TSortMemoryBound bounded(16384);
  const TRowMemoryBound first_block(0);
  const char* const query = "SELECT ID, Name, Val FROM T ORDER BY Val DESC";
  int64_t writes = 0;
  {
    const TFileFaultScope count;
    EXPECT_EQ(Ours(query), FOracle.Rows("SELECT ID, Name, Val FROM T ORDER BY Val DESC, ID"));
    writes = count.Count(TFileOperation::Write);
  }
  ASSERT_GT(writes, 2);
  for (int32_t nth = 1; nth <= writes; ++nth) {
    const TFileFaultScope faults({{TFileOperation::Write, nth}});
    EXPECT_THROW(Ours(query), Exception) << "write " << nth << " of " << writes;
  }
}

}  // namespace sql_sort_spill_test
}  // namespace vlr
