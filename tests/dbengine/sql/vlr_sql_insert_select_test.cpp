// INSERT ... SELECT on the container file and in the memory database,
// checked against SQLite: column lists and defaults, NULLs over defaults,
// texts, BLOBs and doubles, an auto-increment column, a query over the
// target itself, and rows refused part way (a unique key, NOT NULL, a
// column's limit), which leave out only the refused rows and name them in
// 11350 (SQLite's INSERT OR IGNORE leaves out the same rows).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_data_set.h"
#include "dbengine/components/vlr_record_copy.h"
#include "dbengine/index/vlr_btree_page.h"
#include "dbengine/storage/vlr_cache.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/vlr_data_set_test_util.h"
#include "tests/dbengine/sql/vlr_sql_oracle.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace sql_insert_select_test {

using namespace data_set_test;

struct TInsertCase {
  const char* Statement;
  // SQLite's form (null: the same text).
  const char* OracleStatement;
  const char* Table;
  // The rows refused, each named in 11350 (0: the statement passes).
  size_t Refused;
};

// Each table in both dialects: ours, then SQLite's.
struct TTableText {
  const char* Ours;
  const char* Theirs;
};

const TTableText kTables[] = {
    {"CREATE TABLE src (id INTEGER, n INTEGER, d DOUBLE, s VARCHAR(20), b BLOB)",
     "CREATE TABLE src (id INTEGER, n INTEGER, d REAL, s TEXT, b BLOB)"},
    {"CREATE TABLE dst (id INTEGER NOT NULL, n INTEGER DEFAULT 7, d DOUBLE, s VARCHAR(20) DEFAULT 'x', b BLOB)",
     "CREATE TABLE dst (id INTEGER NOT NULL, n INTEGER DEFAULT 7, d REAL, s TEXT DEFAULT 'x', b BLOB)"},
    {"CREATE UNIQUE INDEX dst_id ON dst (id)", "CREATE UNIQUE INDEX dst_id ON dst (id)"},
    {"CREATE TABLE seq (id AUTOINC, s VARCHAR(20))", "CREATE TABLE seq (id INTEGER PRIMARY KEY AUTOINCREMENT, s TEXT)"},
    {"CREATE TABLE lim (id INTEGER, n INTEGER MAXVALUE 25)",
     "CREATE TABLE lim (id INTEGER, n INTEGER CHECK (n <= 25))"},
};

const char* const kSourceRows[] = {
    "INSERT INTO src VALUES (1, 10, 1.5, 'one', 'blob one')",
    "INSERT INTO src VALUES (2, NULL, 2.5, NULL, NULL)",
    "INSERT INTO src VALUES (3, 30, NULL, 'three', 'b3')",
    "INSERT INTO src VALUES (4, 40, -4.25, 'a longer text value', NULL)",
    "INSERT INTO src VALUES (5, NULL, NULL, 'five', 'b5')",
    // dst's key 3 is taken before a statement runs.
    "INSERT INTO dst (id, s) VALUES (3, 'taken')",
};

const TInsertCase kCases[] = {
    // Every column, a BLOB among them.
    {"INSERT INTO dst SELECT * FROM src WHERE id <> 3", nullptr, "dst", 0},
    // A source's NULL goes in over the column's default; columns left out
    // take theirs.
    {"INSERT INTO dst (id, n, d, s) SELECT id, n, d, s FROM src WHERE id > 3", nullptr, "dst", 0},
    {"INSERT INTO dst (id, d) SELECT id, d FROM src WHERE id < 3", nullptr, "dst", 0},
    {"INSERT INTO dst (s, id, b) SELECT s, id + 10, b FROM src", nullptr, "dst", 0},
    {"INSERT INTO dst (id, d, n) SELECT id + 20, d * 2, n - 1 FROM src ORDER BY id DESC", nullptr, "dst", 0},
    // Refused part way: the unique key held, then NULLs into NOT NULL.
    {"INSERT INTO dst (id, s) SELECT id, s FROM src", "INSERT OR IGNORE INTO dst (id, s) SELECT id, s FROM src",
     "dst", 1},
    {"INSERT INTO dst (id, n) SELECT n, id FROM src", "INSERT OR IGNORE INTO dst (id, n) SELECT n, id FROM src", "dst",
     2},
    // Keys arriving in the unique index's order; then each key twice in a
    // row, the second refused.
    {"INSERT INTO dst (id, s) SELECT a.id * 100 + b.id * 10 + c.id, c.s FROM src a, src b, src c "
     "ORDER BY a.id, b.id, c.id",
     nullptr, "dst", 0},
    {"INSERT INTO dst (id, s) SELECT a.id * 10 + b.id, c.s FROM src a, src b, src c WHERE c.id < 3 "
     "ORDER BY a.id, b.id, c.id",
     "INSERT OR IGNORE INTO dst (id, s) SELECT a.id * 10 + b.id, c.s FROM src a, src b, src c WHERE c.id < 3 "
     "ORDER BY a.id, b.id, c.id",
     "dst", 25},
    // The query over the target reads each row once.
    {"INSERT INTO src SELECT * FROM src", nullptr, "src", 0},
    {"INSERT INTO src (id, s) SELECT id + 100, s FROM src WHERE n IS NULL", nullptr, "src", 0},
    // The auto-increment column numbers the rows in the order they come.
    {"INSERT INTO seq (s) SELECT s FROM src ORDER BY id", nullptr, "seq", 0},
    {"INSERT INTO lim (id, n) SELECT id, n FROM src", "INSERT OR IGNORE INTO lim (id, n) SELECT id, n FROM src", "lim",
     2},
};

class SQLInsertSelect : public ::testing::TestWithParam<TPlace> {
 protected:
  void Run(const std::string& statement) { RunAt(GetParam(), statement); }

  // Our tables, made once.
  void MakeTables() {
    for (const char* name : {"src", "dst", "seq", "lim"}) {
      if (NewTable(GetParam(), Utf8ToWide(name))->Exists()) Run(std::string("DROP TABLE ") + name);
    }
    for (const TTableText& table : kTables) Run(table.Ours);
  }
  // SQLite's tables, and the source rows on both sides.
  void FillTables(sql_test::TOracle& oracle) {
    for (const char* name : {"src", "dst", "lim"}) Run(std::string("DELETE FROM ") + name);
    for (const TTableText& table : kTables) oracle.Exec(table.Theirs);
    for (const char* row : kSourceRows) {
      Run(row);
      oracle.Exec(row);
    }
  }

  TContainerFixture fixture_;
  sql_test::TLocalProcessors processors_;
};

INSTANTIATE_TEST_SUITE_P(Places, SQLInsertSelect, ::testing::Values(TPlace::Disk, TPlace::Memory), PlaceName);

TEST_P(SQLInsertSelect, TheRowsAreSQLitesAndEachRefusedRowIsNamed) {
  MakeTables();
  for (const TInsertCase& c : kCases) {
    SCOPED_TRACE(c.Statement);
    sql_test::TOracle oracle({});
    FillTables(oracle);
    const auto [code, message] = test_util::Failure([&] { Run(c.Statement); });
    oracle.Exec(c.OracleStatement != nullptr ? c.OracleStatement : c.Statement);
    if (c.Refused == 0) {
      EXPECT_EQ(code, 0) << message;
    } else {
      EXPECT_EQ(code, 11350) << message;
      size_t named = 0;
      for (size_t at = message.find("was not imported"); at != std::string::npos;
           at = message.find("was not imported", at + 1)) {
        ++named;
      }
      EXPECT_EQ(named, c.Refused) << message;
    }
    std::vector<std::string> expected = oracle.Rows(std::string("SELECT * FROM ") + c.Table);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(SortedRows(GetParam(), Utf8ToWide(c.Table)), expected);
  }
}

// A straight copy takes a column's value through a field buffer only where
// its bytes change on the way (text, BLOB); numbers and dates go over as the
// source row holds them, NULLs included.
TEST_P(SQLInsertSelect, FixedSizeColumnsGoOverWithoutAFieldBuffer) {
  MakeTables();
  const struct {
    const char* Statement;
    int64_t Buffered;  // at most: the values of text columns
  } cases[] = {
      {"INSERT INTO dst (id, n, d) SELECT id, n, d FROM src WHERE id <> 3", 0},
      {"INSERT INTO dst (d, id) SELECT d, id FROM src WHERE id > 3", 0},
      {"INSERT INTO dst (n, id, s) SELECT n, id, s FROM src WHERE id <> 3", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Statement);
    sql_test::TOracle oracle({});
    FillTables(oracle);
    const int64_t posted = TVLRDataSet::PostedInsertCount();
    const int64_t buffered = StraightCopyBufferedValues();
    Run(c.Statement);
    oracle.Exec(c.Statement);
    EXPECT_EQ(TVLRDataSet::PostedInsertCount(), posted);
    EXPECT_LE(StraightCopyBufferedValues() - buffered, c.Buffered);
    std::vector<std::string> expected = oracle.Rows("SELECT * FROM dst");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(SortedRows(GetParam(), u"dst"), expected);
  }
}

// Keys arriving in the unique index's order go into the leaf the row
// before went into, whose header was checked when a search first reached
// it and is not checked again while only these inserts change the tree
// (within one transaction; the memory database's tables cannot tell that,
// and search every time). Each row's key is made once, for its check. The
// rows read back in the index's order are SQLite's.
TEST_P(SQLInsertSelect, KeysInOrderCheckTheKeptLeafsHeaderAndMakeEachKeyOnce) {
  MakeTables();
  sql_test::TOracle oracle({});
  FillTables(oracle);
  // 125 source rows in ascending order behind the five, read in storage
  // order with no index.
  const std::string source =
      "INSERT INTO src (id, n, s) SELECT a.id * 100 + b.id * 10 + c.id, c.n, b.s "
      "FROM src a, src b, src c ORDER BY a.id, b.id, c.id";
  const std::string statement = "INSERT INTO dst (id, n, s) SELECT id, n, s FROM src WHERE id > 100";
  const bool disk = GetParam() == TPlace::Disk;
  if (disk) fixture_.Database().StartTransaction();
  Run(source);
  const int64_t headers = TVLRBTreePage::HeaderChecksOfThread();
  const int64_t keys = TVLRBTreeKeyRef::KeysMadeOfThread();
  Run(statement);
  const int64_t checked = TVLRBTreePage::HeaderChecksOfThread() - headers;
  const int64_t made = TVLRBTreeKeyRef::KeysMadeOfThread() - keys;
  if (disk) fixture_.Database().Commit(false);
  oracle.Exec(source);
  oracle.Exec(statement);
  if (disk) {
    EXPECT_LE(checked, 5);
  }
  // One key a row: the check's, which the insert takes.
  EXPECT_LE(made, 125 + 5);
  for (const char* query : {"SELECT id, n, s FROM dst ORDER BY id", "SELECT id, n FROM dst ORDER BY n, id"}) {
    SCOPED_TRACE(query);
    TVLRQuery engine;
    if (disk) {
      engine.SetDatabaseName(kAlias);
    } else {
      engine.SetInMemory(true);
    }
    engine.SQL().Add(Utf8ToWide(query));
    engine.Open();
    EXPECT_EQ(sql_test::DatasetRows(engine), oracle.Rows(query));
  }
}

// A row's write reports the bytes it changes on the row's page, and on its
// text's page, together with those pages' values in the table's map: one
// round of the cache's lock for each page, none more for the map values.
TEST_P(SQLInsertSelect, APagesMapValueIsReportedWithThePage) {
  MakeTables();
  const struct {
    const char* Statement;
    int64_t Rounds;  // at most
  } cases[] = {
      // s takes its default: each of the 25 rows has a text. A row's page,
      // its text's page and the unique index's leaf: 3 rounds a row (5 when
      // the map values went alone).
      {"INSERT INTO dst (id, n, d) SELECT a.id * 10 + b.id, a.n, b.d FROM src a, src b", 3 * 25},
      // 5 of the 25 rows have no text.
      {"INSERT INTO dst (id, s) SELECT a.id * 10 + b.id, a.s FROM src a, src b", 3 * 20 + 2 * 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Statement);
    sql_test::TOracle oracle({});
    FillTables(oracle);
    const int64_t rounds = TVLRCache::RangedReportsOfThread();
    Run(c.Statement);
    oracle.Exec(c.Statement);
    EXPECT_LE(TVLRCache::RangedReportsOfThread() - rounds, c.Rounds);
    std::vector<std::string> expected = oracle.Rows("SELECT * FROM dst");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(SortedRows(GetParam(), u"dst"), expected);
  }
}

// A text shortened in place (an UPDATE after a longer value, on disk and in
// memory) is the same value to DISTINCT, GROUP BY and ORDER BY as the one
// written short: the bytes behind a text's end never reach a result row.
TEST_P(SQLInsertSelect, ATextShortenedInPlaceIsTheValueWrittenShort) {
  MakeTables();
  sql_test::TOracle oracle({});
  FillTables(oracle);
  for (const char* statement : {"INSERT INTO dst (id, s) SELECT id + 10, 'abcdefghijklmnopqrst' FROM src",
                                "INSERT INTO dst (id, s) SELECT id + 20, 'ab' FROM src",
                                "UPDATE dst SET s = 'ab' WHERE id < 13", "UPDATE dst SET s = 'abc' WHERE id > 13"}) {
    Run(statement);
    oracle.Exec(statement);
  }
  for (const char* text :
       {"SELECT DISTINCT s FROM dst ORDER BY s", "SELECT s, COUNT(*) FROM dst GROUP BY s ORDER BY s",
        "SELECT s, id FROM dst ORDER BY s, id", "SELECT DISTINCT s FROM (SELECT s, id FROM dst) x ORDER BY s",
        "SELECT DISTINCT a.s FROM dst a, dst b WHERE a.s = b.s ORDER BY a.s"}) {
    SCOPED_TRACE(text);
    TVLRQuery query;
    if (GetParam() == TPlace::Memory) {
      query.SetInMemory(true);
    } else {
      query.SetDatabaseName(kAlias);
    }
    query.SQL().Add(Utf8ToWide(text));
    query.Open();
    EXPECT_EQ(sql_test::DatasetRows(query), oracle.Rows(text));
  }
}

}  // namespace sql_insert_select_test
}  // namespace vlr
