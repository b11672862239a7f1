// A query reads a disk table's rows without the varchar values of the
// columns its text never names; every query whose result would change if a
// needed column were left out (a column named only in ORDER BY, in HAVING,
// in a correlated sub-query's reference to the outer row, in a join
// condition, behind "*" or NATURAL, in a held query run again or changed)
// gives SQLite's rows. Rows read for a change, and a live result edited,
// are read whole: the values nobody named stay as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_query.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/tables/vlr_cursor.h"
#include "platform/db/params.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/sql/vlr_sql_oracle.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace vlr_sql_read_columns_test {

constexpr char kAlias[] = "read_columns";

// A query as this engine and SQLite write it (Oracle null: the same text);
// Ordered: the text's ORDER BY fixes the order, else rows compare as a bag.
struct TReadCase {
  const char* Sql;
  const char* Oracle;
  bool Ordered;
};

const TReadCase kReadCases[] = {
    // Name only in ORDER BY, GROUP BY, DISTINCT, HAVING.
    {"SELECT ID FROM P WHERE Grp = 1 ORDER BY Name DESC, ID", nullptr, true},
    {"SELECT Grp, COUNT(*) FROM P WHERE Grp IS NOT NULL GROUP BY Grp HAVING MAX(Name) = 'c'", nullptr, false},
    {"SELECT Name, COUNT(*) FROM P GROUP BY Name", nullptr, false},
    {"SELECT DISTINCT Name FROM P", nullptr, false},
    // Q's Tag only in a correlated sub-query's reference to the outer row;
    // Name only in a join condition.
    {"SELECT ID FROM Q WHERE EXISTS (SELECT ID FROM P WHERE P.Name = Q.Tag) ORDER BY ID", nullptr, true},
    {"SELECT ID FROM P WHERE EXISTS (SELECT ID FROM Q WHERE Q.Tag = P.Name AND Q.ID > 20) ORDER BY ID", nullptr,
     true},
    {"SELECT P.ID, Q.ID FROM P JOIN Q ON Q.Tag = P.Name ORDER BY P.ID, Q.ID", nullptr, true},
    {"SELECT Q.ID, P.Grp FROM Q LEFT OUTER JOIN P ON P.Name = Q.Tag AND P.Grp = 2 ORDER BY Q.ID, P.Grp", nullptr,
     true},
    {"SELECT ID FROM Q WHERE Tag IN (SELECT Name FROM P WHERE Grp = 0) ORDER BY ID", nullptr, true},
    // Values longer than a page, NULLs among them; values never named.
    {"SELECT ID, Note FROM P WHERE Grp = 1 ORDER BY ID", nullptr, true},
    {"SELECT ID FROM P WHERE Note LIKE 'c%' ORDER BY ID", nullptr, true},
    {"SELECT ID FROM P WHERE Note IS NULL ORDER BY ID", nullptr, true},
    {"SELECT ID, Grp FROM P WHERE Grp = 2 ORDER BY ID", nullptr, true},
    {"SELECT COUNT(*) FROM P WHERE Name = 'ab'", nullptr, true},
    // Columns behind "*", NATURAL, a derived table, a union.
    {"SELECT * FROM P WHERE Grp = 3 ORDER BY ID", nullptr, true},
    {"SELECT Q.ID, P.* FROM Q JOIN P ON P.ID = Q.PID ORDER BY Q.ID", nullptr, true},
    {"SELECT COUNT(*) FROM P NATURAL JOIN R", nullptr, true},
    {"SELECT x.N, x.I FROM (SELECT Name AS N, ID AS I FROM P WHERE Grp = 1) x ORDER BY x.I", nullptr, true},
    {"SELECT Name FROM P WHERE Grp = 1 UNION SELECT Tag FROM Q", nullptr, false},
    // Names written in another case, in brackets, glued to operators.
    {"SELECT [name], id FROM p WHERE iD < 9 ORDER BY Id", nullptr, true},
    {"SELECT ID FROM P WHERE Name<>'a' ORDER BY ID", "SELECT ID FROM P WHERE Name<>'a' OR Name IS NULL ORDER BY ID",
     true},
    {"SELECT ID, Grp*2 FROM P WHERE ID<6 ORDER BY ID", nullptr, true},
    // Columns named only in a view's own text.
    {"SELECT ID FROM PV ORDER BY ID", nullptr, true},
    {"SELECT ID FROM PV WHERE Grp = 1 ORDER BY ID", nullptr, true},
    {"SELECT ID FROM PN ORDER BY ID", nullptr, true},
};

class SQLReadColumns : public ::testing::Test {
 protected:
  SQLReadColumns() {
    FDatabase.SetDatabaseName(kAlias);
    FDatabase.SetDatabaseFileName(FFolder.WidePath("columns.vdb"));
    FDatabase.CreateDatabase();
    FDatabase.Open();
    Both("CREATE TABLE P (ID INTEGER, Grp INTEGER, Name VARCHAR(20), Note VARCHAR(5000))");
    Both("CREATE TABLE Q (ID INTEGER, PID INTEGER, Tag VARCHAR(20))");
    Both("CREATE TABLE R (ID INTEGER, Name VARCHAR(20))");
    Run("CREATE INDEX P_ID ON P (ID)");
    const char* const names[] = {"a", "b", "c", "ab"};
    for (int i = 1; i <= 40; ++i) {
      const std::string grp = i % 7 == 0 ? "NULL" : std::to_string(i % 4);
      const std::string name = i % 5 == 0 ? "NULL" : Quoted(names[i % 4]);
      // Every third note is longer than a page; every third is NULL.
      const std::string note = i % 3 == 0   ? Quoted(std::string(3000 + 10 * i, static_cast<char>('a' + i % 26)))
                               : i % 3 == 1 ? Quoted("n" + std::to_string(i))
                                            : "NULL";
      Both("INSERT INTO P VALUES (" + std::to_string(i) + ", " + grp + ", " + name + ", " + note + ")");
    }
    const char* const tags[] = {"a", "c", "zz", "ab", "b"};
    for (int i = 1; i <= 30; ++i) {
      const std::string tag = i % 6 == 0 ? "NULL" : Quoted(tags[i % 5]);
      Both("INSERT INTO Q VALUES (" + std::to_string(i) + ", " + std::to_string(i * 7 % 45) + ", " + tag + ")");
    }
    Both("CREATE VIEW PV AS SELECT ID, Grp FROM P WHERE Name = 'ab'");
    Both("CREATE VIEW PN AS SELECT ID FROM P WHERE Note LIKE 'n1%'");
    for (int i = 1; i <= 6; ++i) Both("INSERT INTO R VALUES (" + std::to_string(i % 3 + 1) + ", " + Quoted(names[i % 4]) + ")");
  }
  ~SQLReadColumns() override { FDatabase.Close(); }

  static std::string Quoted(const std::string& text) { return "'" + text + "'"; }

  static void Run(const std::string& sql) { sql_test::ExecOn(kAlias, sql); }
  void Both(const std::string& sql) {
    Run(sql);
    FOracle.Exec(sql);
  }

  // The rows of an open query, or the message of its failure.
  static std::vector<std::string> Read(TVLRQuery& query, bool sorted) {
    std::vector<std::string> rows;
    try {
      if (!query.GetActive()) query.Open();
      rows = sql_test::DatasetRows(query);
    } catch (const std::exception& e) {
      return {e.what()};
    }
    if (sorted) std::sort(rows.begin(), rows.end());
    return rows;
  }
  std::vector<std::string> Rows(const std::string& sql, bool sorted) {
    TVLRQuery query;
    query.SetDatabaseName(kAlias);
    query.SQL().Add(Utf8ToWide(sql));
    return Read(query, sorted);
  }
  std::vector<std::string> OracleRows(const std::string& sql, bool sorted) {
    std::vector<std::string> rows = FOracle.Rows(sql);
    if (sorted) std::sort(rows.begin(), rows.end());
    return rows;
  }

  sql_test::TSQLEngineScope FEngine;
  storage_test::TTestFolder FFolder;
  TVLRDatabase FDatabase;
  sql_test::TOracle FOracle{{}};
};

TEST_F(SQLReadColumns, EveryQueryGivesSQLitesRowsWhateverColumnsItNames) {
  for (const TReadCase& c : kReadCases) {
    const std::string oracle = c.Oracle != nullptr ? c.Oracle : c.Sql;
    EXPECT_EQ(Rows(c.Sql, !c.Ordered), OracleRows(oracle, !c.Ordered)) << c.Sql;
  }
}

// A held query run again with other values, then given "*" and then a
// text naming other columns: each run reads what its own text needs.
TEST_F(SQLReadColumns, AHeldQueryRunAgainOrChangedReadsTheColumnsOfItsText) {
  TVLRQuery query;
  query.SetDatabaseName(kAlias);
  query.SQL().Add(u"SELECT ID FROM P WHERE Grp = :g ORDER BY ID");
  query.Prepare();
  for (int g : {1, 2, 1}) {
    query.Params()[0].SetAsInteger(g);
    EXPECT_EQ(Read(query, false), OracleRows("SELECT ID FROM P WHERE Grp = " + std::to_string(g) + " ORDER BY ID", false));
    query.Close();
  }
  const char* const texts[] = {"SELECT * FROM P ORDER BY ID", "SELECT ID, Note FROM P WHERE Grp = 1 ORDER BY ID",
                               "SELECT Name FROM P ORDER BY ID"};
  for (const char* text : texts) {
    query.Close();
    query.SQL().Clear();
    query.SQL().Add(Utf8ToWide(text));
    EXPECT_EQ(Read(query, false), OracleRows(text, false)) << text;
  }
}

// An UPDATE naming neither text column, and a row edited through a live
// result of two columns, keep both texts of every row.
TEST_F(SQLReadColumns, RowsWrittenBackKeepTheValuesNoStatementNamed) {
  Both("UPDATE P SET Grp = 9 WHERE ID < 4");
  TVLRQuery live;
  live.SetDatabaseName(kAlias);
  live.SQL().Add(u"SELECT ID, Grp FROM P ORDER BY ID");
  live.SetRequestLive(true);
  live.Open();
  ASSERT_FALSE(live.GetReadOnly());
  live.First();
  live.Next();
  live.Next();
  live.Next();  // ID 4
  live.Edit();
  live.FieldByName(u"Grp").SetAsInteger(8);
  live.Post();
  live.Close();
  FOracle.Exec("UPDATE P SET Grp = 8 WHERE ID = 4");
  EXPECT_EQ(Rows("SELECT * FROM P ORDER BY ID", false), OracleRows("SELECT * FROM P ORDER BY ID", false));
}

// A cursor told to leave a text out refuses to give it (never an empty
// text or a NULL); an edit reads the row whole again.
TEST_F(SQLReadColumns, ACursorGivesNoValueItLeftOut) {
  TVLRTable table;
  table.SetDatabaseName(kAlias);
  table.SetTableName(u"P");
  table.Open();
  table.Handle()->SetStoredValuesRead({true, true, true, false});
  table.First();
  EXPECT_EQ(table.FieldByName(u"Name").AsString(), u"b");
  EXPECT_EQ(test_util::FailureCode([&] { (void)table.FieldByName(u"Note").AsString(); }), 20797);
  table.Edit();
  table.FieldByName(u"Grp").SetAsInteger(7);
  table.Post();
  EXPECT_EQ(table.FieldByName(u"Note").AsString(), u"n1");
  table.Close();
  FOracle.Exec("UPDATE P SET Grp = 7 WHERE ID = 1");
  EXPECT_EQ(Rows("SELECT * FROM P ORDER BY ID", false), OracleRows("SELECT * FROM P ORDER BY ID", false));
}

}  // namespace vlr_sql_read_columns_test
}  // namespace vlr
