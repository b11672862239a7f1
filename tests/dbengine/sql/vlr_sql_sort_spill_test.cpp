// ORDER BY and GROUP BY over more rows than the sort's memory bound: the
// rows go to a temporary file in sorted runs that are merged when read. The
// results are checked against SQLite under bounds small enough that 1,500
// rows make many runs; the run files leave with the query, also
// when the query fails after writing some.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dbengine/codecs/vlr_stream.h"
#include "dbengine/foundation/vlr_engine_settings.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"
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
};

// Sets the sort's memory bound, and the default again at the end.
struct TSortMemoryBound {
  explicit TSortMemoryBound(int64_t bytes) { SetSortMemoryBound(bytes); }
  ~TSortMemoryBound() { SetSortMemoryBound(kDefaultSortMemoryBound); }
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

// 8 KiB holds a few dozen rows: some forty runs merged at once. While an
// encrypted database is in use the run files are enciphered; the rows read
// back are the same.
TEST_F(SQLSortSpill, RowsPastTheBoundAreSortedAndGroupedAsSQLiteDoes) {
  const TSortMemoryBound bounded(8192);
  for (const TSortCase& c : kSortCases) Check(c);
  struct TEncryptionInUse {
    TEncryptionInUse() { MarkEncryptionInUse(); }
    ~TEncryptionInUse() { ResetEncryptionInUse(); }
  } encryption;
  Check(kSortCases[0]);
  Check(kSortCases[5]);
}

TEST_F(SQLSortSpill, RunFilesLeaveWithTheQueryAlsoWhenItFails) {
  char folder[] = "/tmp/vlr_sort_spill_test_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::filesystem::path path(folder);
  const auto files_left = [&] {
    return std::distance(std::filesystem::directory_iterator(path), std::filesystem::directory_iterator());
  };
  {
    const TTempFolder temp(folder);
    const TSortMemoryBound bounded(4096);
    const char* const query = "SELECT ID, Name FROM T ORDER BY Name, Val";
    EXPECT_EQ(Ours(query), FOracle.Rows("SELECT ID, Name FROM T ORDER BY Name COLLATE NOCASE, Name DESC, Val, ID"));
    EXPECT_EQ(files_left(), 0);
    // A division by zero on row 1200 fails the query after runs were written.
    EXPECT_THROW(Ours("SELECT ID, 10 / (ID - 1200) FROM T ORDER BY Val"), Exception);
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

}  // namespace sql_sort_spill_test
}  // namespace vlr
