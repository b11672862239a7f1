// A condition on a memo or BLOB column, wherever it runs (the WHERE of a
// SELECT, UPDATE or DELETE, a sub-query, a table component's filter), on a shared disk table and in memory: the rows it keeps are the
// ones SQLite keeps. A scan reads each candidate row into a buffer of its
// own, so a value stored outside the row is read for a row the cursor does
// not stand on.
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
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"

namespace vlr {
namespace vlr_sql_blob_condition_test {

constexpr char kDisk[] = "blob_condition";

enum class TPlace { Disk, Memory };

struct TColumnType {
  const char* Sql;
  bool Text;  // LIKE applies
};
const TColumnType kColumnTypes[] = {
    {"MEMO", true}, {"WIDEMEMO", true}, {"BLOB", false}, {"GRAPHIC", false}, {"FORMATTEDMEMO", true}};

// Row i + 1 holds kValues[i]; nullptr is NULL. NULL rows stand between
// stored values, so that a scan meets both after a row of the other kind.
const char* const kValues[] = {"abc", nullptr, "x", "hello", nullptr, "xx", "help me"};

// The conditions on column C.
const char* const kConditions[] = {"C IS NULL", "C IS NOT NULL", "C LIKE 'hel%'"};

class BlobCondition : public ::testing::TestWithParam<TPlace> {
 protected:
  BlobCondition() {
    if (GetParam() == TPlace::Disk) {
      FDatabase.SetDatabaseName(kDisk);
      FDatabase.SetDatabaseFileName(FFolder.WidePath("conditions.vdb"));
      FDatabase.CreateDatabase();
      FDatabase.Open();
    }
  }
  ~BlobCondition() override {
    for (const char* table : {"D", "K"}) {
      try {
        Run(std::string("DROP TABLE ") + table);
      } catch (const std::exception&) {
      }
    }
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
    std::vector<std::string> rows;
    try {
      query.Open();
      for (; !query.Eof(); query.Next()) rows.push_back(WideToUtf8(query.Fields()[0]->AsString()));
    } catch (const std::exception& e) {
      rows.push_back(e.what());
    }
    return rows;
  }

  // D (ID, N, C) holding kValues and K (ID) holding every ID, here and in
  // the oracle.
  void CreateTables(const char* type) {
    for (const char* table : {"D", "K"}) {
      try {
        Run(std::string("DROP TABLE ") + table);
      } catch (const std::exception&) {
      }
    }
    Run(std::string("CREATE TABLE D (ID INTEGER, N INTEGER, C ") + type + ")");
    Run("CREATE TABLE K (ID INTEGER)");
    FOracle.Exec("DROP TABLE IF EXISTS D");
    FOracle.Exec("DROP TABLE IF EXISTS K");
    FOracle.Exec("CREATE TABLE D (ID INTEGER, N INTEGER, C TEXT)");
    FOracle.Exec("CREATE TABLE K (ID INTEGER)");
    for (size_t i = 0; i < std::size(kValues); ++i) {
      const std::string id = std::to_string(i + 1);
      const std::string value = kValues[i] == nullptr ? "NULL" : std::string("'") + kValues[i] + "'";
      for (const std::string& insert :
           {"INSERT INTO D VALUES (" + id + ", 0, " + value + ")", "INSERT INTO K VALUES (" + id + ")"}) {
        Run(insert);
        FOracle.Exec(insert);
      }
    }
  }

  // The IDs a table component over D shows with filter set.
  std::vector<std::string> FilteredIDs(const std::string& filter) {
    TVLRTable table;
    Place(table);
    table.SetTableName(u"D");
    table.SetFilter(Utf8ToWide(filter));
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
    for (const char* condition : kConditions) {
      const std::string where = condition;
      if (!type.Text && where.find("LIKE") != std::string::npos) continue;
      SCOPED_TRACE(std::string(type.Sql) + " WHERE " + where);
      CreateTables(type.Sql);
      // Read-only places first, then UPDATE and DELETE on the same rows.
      const std::string reads[] = {
          "SELECT ID FROM D WHERE " + where + " ORDER BY ID",
          "SELECT ID FROM K WHERE ID IN (SELECT ID FROM D WHERE " + where + ") ORDER BY ID",
      };
      for (const std::string& sql : reads) EXPECT_EQ(Rows(sql), FOracle.Rows(sql)) << sql;
      EXPECT_EQ(FilteredIDs(where), FOracle.Rows("SELECT ID FROM D WHERE " + where + " ORDER BY ID"));
      const std::string update = "UPDATE D SET N = 1 WHERE " + where;
      EXPECT_NO_THROW(Run(update)) << update;
      FOracle.Exec(update);
      const std::string changed = "SELECT ID FROM D WHERE N = 1 ORDER BY ID";
      EXPECT_EQ(Rows(changed), FOracle.Rows(changed)) << update;
      const std::string remove = "DELETE FROM D WHERE " + where;
      EXPECT_NO_THROW(Run(remove)) << remove;
      FOracle.Exec(remove);
      const std::string left = "SELECT ID FROM D ORDER BY ID";
      EXPECT_EQ(Rows(left), FOracle.Rows(left)) << remove;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Places, BlobCondition, ::testing::Values(TPlace::Disk, TPlace::Memory),
                         [](const ::testing::TestParamInfo<TPlace>& info) {
                           return info.param == TPlace::Disk ? "Disk" : "Memory";
                         });

}  // namespace vlr_sql_blob_condition_test
}  // namespace vlr
