// A condition on a memo or BLOB column, wherever it runs (the WHERE of a
// SELECT, UPDATE or DELETE, a sub-query, a join with the column's table on
// either side, inner or outer, a table component's filter), on a shared disk
// table and in memory: the rows it keeps are the ones SQLite keeps, and the
// values and lengths read are SQLite's. A scan reads each candidate row into
// a buffer of its own, so a value stored outside the row is read for a row
// the cursor does not stand on; a join reads it through a table's cursor
// that shows only some of its columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_query.h"
#include "dbengine/components/vlr_table.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/sql/vlr_sql_oracle.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"

namespace vlr {
namespace vlr_sql_blob_condition_test {

constexpr char kDisk[] = "blob_condition";

enum class TPlace { Disk, Memory };

// The column types, each a bit of a condition's Types. GRAPHIC and
// FORMATTEDMEMO are stored and read as BLOB and MEMO are: they skip the
// joins.
enum TTypeBit : uint8_t { kMemo = 1, kWideMemo = 2, kBlob = 4, kGraphic = 8, kFormattedMemo = 16 };
constexpr uint8_t kEveryType = kMemo | kWideMemo | kBlob | kGraphic | kFormattedMemo;
constexpr uint8_t kTextTypes = kMemo | kWideMemo | kFormattedMemo;

struct TColumnType {
  const char* Sql;
  TTypeBit Bit;
  int32_t CharSize;  // LENGTH counts bytes: two for each wide character
  bool Joins;
};
const TColumnType kColumnTypes[] = {{"MEMO", kMemo, 1, true},
                                    {"WIDEMEMO", kWideMemo, 2, true},
                                    {"BLOB", kBlob, 1, true},
                                    {"GRAPHIC", kGraphic, 1, false},
                                    {"FORMATTEDMEMO", kFormattedMemo, 1, false}};

// Row i + 1 holds kValues[i]; nullptr is NULL. NULL rows stand between
// stored values, so that a scan meets both after a row of the other kind.
const char* const kValues[] = {"abc", nullptr, "x", "hello", nullptr, "xx", "help me"};

// A condition on column C of D, written with the table's name so that it
// also runs in a join (a table's filter takes it without), and the same
// condition as SQLite writes it where the dialect's rules differ: a NOT
// covers the rest of its group, and a comparison with NULL is two-valued.
struct TCondition {
  const char* Sql;
  const char* Oracle;  // nullptr: as Sql
  uint8_t Types;
  bool Joins;   // the joins run it too
  bool Writes;  // UPDATE and DELETE run it too
};
const TCondition kConditions[] = {
    {"D.C IS NULL", nullptr, kEveryType, true, true},
    {"D.C IS NOT NULL", nullptr, kEveryType, false, true},
    {"D.C LIKE 'hel%'", nullptr, kTextTypes, false, true},
    {"D.C = 'x'", nullptr, kMemo | kWideMemo | kBlob, true, false},
    {"D.C <> 'x'", "D.C IS NULL OR D.C <> 'x'", kWideMemo, false, false},
    {"NOT (D.C IS NULL) AND D.ID > 2", "NOT (D.C IS NULL AND IFNULL(D.ID, 0) > 2)", kMemo, false, false},
    {"LENGTH(D.C) = 2", nullptr, kMemo | kWideMemo | kBlob, true, false},
};

// The places a condition runs in, each the text before and after it. K
// holds every ID of D and one more, so an outer join keeps a row without
// D's columns; D stands second and first in a join.
struct TReadPlace {
  const char* Head;
  const char* Tail;
  bool Join;
};
const TReadPlace kReadPlaces[] = {
    {"SELECT ID FROM D WHERE ", " ORDER BY ID", false},
    {"SELECT ID FROM K WHERE ID IN (SELECT ID FROM D WHERE ", ") ORDER BY ID", false},
    {"SELECT K.ID FROM K JOIN D ON K.ID = D.ID WHERE ", " ORDER BY K.ID", true},
    {"SELECT D.ID FROM D JOIN K ON D.ID = K.ID WHERE ", " ORDER BY D.ID", true},
    {"SELECT K.ID, D.ID FROM K LEFT OUTER JOIN D ON K.ID = D.ID AND (", ") ORDER BY K.ID", true},
};

// The values and their lengths, read alone and through joins.
const TReadPlace kValueReads[] = {
    {"SELECT ID, C, LENGTH(C) FROM D ORDER BY ID", "", false},
    {"SELECT K.ID, D.C, LENGTH(D.C) FROM K JOIN D ON K.ID = D.ID ORDER BY K.ID", "", true},
    {"SELECT K.ID, D.C FROM K LEFT OUTER JOIN D ON K.ID = D.ID ORDER BY K.ID", "", true},
};

std::string Unqualified(std::string condition) {
  for (size_t at; (at = condition.find("D.")) != std::string::npos;) condition.erase(at, 2);
  return condition;
}

// sql as SQLite writes it for a column of type: LENGTH of NULL is 0 here,
// and LENGTH counts a wide memo's bytes.
std::string ForOracle(std::string sql, const TColumnType& type) {
  const std::string length = "LENGTH(";
  for (size_t at = 0; (at = sql.find(length, at)) != std::string::npos;) {
    const size_t end = sql.find(')', at);
    const std::string replaced = "IFNULL(" + sql.substr(at, end + 1 - at) + " * " + std::to_string(type.CharSize) + ", 0)";
    sql.replace(at, end + 1 - at, replaced);
    at += replaced.size();
  }
  return sql;
}

class BlobCondition : public ::testing::TestWithParam<TPlace> {
 protected:
  BlobCondition() {
    if (GetParam() == TPlace::Disk) {
      FDatabase.SetDatabaseName(kDisk);
      FDatabase.SetDatabaseFileName(FFolder.WidePath("conditions.vdb"));
      FDatabase.CreateDatabase();
      FDatabase.Open();
    }
    CreateK();
  }
  ~BlobCondition() override {
    for (const char* table : {"S", "D", "K"}) DropTable(table);
    if (GetParam() == TPlace::Disk) FDatabase.Close();
  }

  // The data set reaches the table where the test keeps it.
  template <typename TDataSetType>
  void Place(TDataSetType& data_set) const {
    if (GetParam() == TPlace::Memory) {
      data_set.SetInMemory(true);
    } else {
      data_set.SetDatabaseName(kDisk);
    }
  }

  void Run(const std::string& sql) {
    TVLRQuery query;
    Place(query);
    query.SQL().Add(Utf8ToWide(sql));
    query.ExecSQL();
  }

  std::vector<std::string> Rows(const std::string& sql) {
    TVLRQuery query;
    Place(query);
    query.SQL().Add(Utf8ToWide(sql));
    try {
      query.Open();
      return sql_test::DatasetRows(query);
    } catch (const std::exception& e) {
      return {e.what()};
    }
  }

  // S (ID, N, C) holding kValues in a column of type and D a copy of S,
  // here and in the oracle.
  void CreateTables(const char* type) {
    for (const char* table : {"S", "D"}) {
      DropTable(table);
      Run(std::string("CREATE TABLE ") + table + " (ID INTEGER, N INTEGER, C " + type + ")");
      FOracle.Exec(std::string("DROP TABLE IF EXISTS ") + table);
      FOracle.Exec(std::string("CREATE TABLE ") + table + " (ID INTEGER, N INTEGER, C TEXT)");
    }
    for (size_t i = 0; i < std::size(kValues); ++i) {
      const std::string value = kValues[i] == nullptr ? "NULL" : std::string("'") + kValues[i] + "'";
      const std::string insert = "INSERT INTO S VALUES (" + std::to_string(i + 1) + ", 0, " + value + ")";
      Run(insert);
      FOracle.Exec(insert);
    }
    RefillD();
  }

  // K (ID) holding every ID of kValues and one more.
  void CreateK() {
    DropTable("K");
    Run("CREATE TABLE K (ID INTEGER)");
    FOracle.Exec("CREATE TABLE K (ID INTEGER)");
    for (size_t i = 0; i <= std::size(kValues); ++i) {
      const std::string insert = "INSERT INTO K VALUES (" + std::to_string(i + 1) + ")";
      Run(insert);
      FOracle.Exec(insert);
    }
  }

  // D holds S's rows again.
  void RefillD() {
    for (const char* statement : {"DELETE FROM D", "INSERT INTO D SELECT * FROM S"}) {
      Run(statement);
      FOracle.Exec(statement);
    }
  }

  void DropTable(const char* table) {
    try {
      Run(std::string("DROP TABLE ") + table);
    } catch (const std::exception&) {
    }
  }

  // The IDs a table component over D shows with filter set, comparing
  // whole texts or, with partial, a text's first characters as long as the
  // value it is compared with.
  std::vector<std::string> FilteredIDs(const std::string& filter, bool partial) {
    TVLRTable table;
    Place(table);
    table.SetTableName(u"D");
    table.SetFilter(Utf8ToWide(filter));
    if (!partial) table.SetFilterOptionsValue(TFilterOptions{foNoPartialCompare});
    table.SetFilteredValue(true);
    std::vector<std::string> ids;
    try {
      table.Open();
      for (table.First(); !table.Eof(); table.Next()) ids.push_back(WideToUtf8(table.FieldByName(u"ID").AsString()));
    } catch (const std::exception& e) {
      ids.push_back(e.what());
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  sql_test::TSQLEngineScope FEngine;
  storage_test::TTestFolder FFolder;
  TVLRDatabase FDatabase;
  sql_test::TOracle FOracle{{}};
};

TEST_P(BlobCondition, EveryPlaceAConditionRunsKeepsTheRowsSQLiteKeeps) {
  for (const TColumnType& type : kColumnTypes) {
    CreateTables(type.Sql);
    for (const TReadPlace& read : kValueReads) {
      if (read.Join && !type.Joins) continue;
      EXPECT_EQ(Rows(read.Head), FOracle.Rows(ForOracle(read.Head, type))) << type.Sql << ": " << read.Head;
    }
    // A filter compares a memo's first characters as it does a text's.
    EXPECT_EQ(FilteredIDs("C = 'x'", true), FOracle.Rows("SELECT ID FROM D WHERE C LIKE 'x%' ORDER BY ID"))
        << type.Sql;
    for (const TCondition& condition : kConditions) {
      if ((condition.Types & type.Bit) == 0) continue;
      const std::string where = condition.Sql;
      const std::string oracle_where = ForOracle(condition.Oracle != nullptr ? condition.Oracle : condition.Sql, type);
      SCOPED_TRACE(std::string(type.Sql) + " WHERE " + where);
      for (const TReadPlace& read : kReadPlaces) {
        if (read.Join && !(type.Joins && condition.Joins)) continue;
        EXPECT_EQ(Rows(read.Head + where + read.Tail), FOracle.Rows(read.Head + oracle_where + read.Tail))
            << read.Head + where + read.Tail;
      }
      const std::vector<std::string> kept = FOracle.Rows("SELECT ID FROM D WHERE " + oracle_where + " ORDER BY ID");
      EXPECT_EQ(FilteredIDs(Unqualified(where), false), kept) << "filter";
      if (!condition.Writes) continue;
      // UPDATE and DELETE on the same rows, after which D holds S's rows
      // again.
      const std::string update = "UPDATE D SET N = 1 WHERE ";
      EXPECT_NO_THROW(Run(update + where)) << update + where;
      FOracle.Exec(update + oracle_where);
      const std::string changed = "SELECT ID FROM D WHERE N = 1 ORDER BY ID";
      EXPECT_EQ(Rows(changed), FOracle.Rows(changed)) << update + where;
      const std::string remove = "DELETE FROM D WHERE ";
      EXPECT_NO_THROW(Run(remove + where)) << remove + where;
      FOracle.Exec(remove + oracle_where);
      const std::string left = "SELECT ID FROM D ORDER BY ID";
      EXPECT_EQ(Rows(left), FOracle.Rows(left)) << remove + where;
      RefillD();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Places, BlobCondition, ::testing::Values(TPlace::Disk, TPlace::Memory),
                         [](const ::testing::TestParamInfo<TPlace>& info) {
                           return info.param == TPlace::Disk ? "Disk" : "Memory";
                         });

}  // namespace vlr_sql_blob_condition_test
}  // namespace vlr
