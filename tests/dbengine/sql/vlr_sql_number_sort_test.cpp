// ORDER BY and GROUP BY on one numeric column sorted in memory: integers
// of a wide range, doubles of both signs, NULLs and many equal keys give
// SQLite's rows (equal keys in the order T is scanned, ID order; NULL
// first ascending, last descending), and a sort of more than a few rows
// orders them without comparing keys pairwise.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dbengine/sql/vlr_ao.h"
#include "dbengine/sql/vlr_local_sql_processor.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/sql/vlr_sql_oracle.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"

namespace vlr {
namespace sql_number_sort_test {

using sql_test::TGeneratedRow;

constexpr int32_t kRows = 4000;

// IDs in order; Grp over a range of several bytes with repeats and NULLs;
// Val in quarters of both signs, zero among them, with repeats.
std::vector<TGeneratedRow> NumberRows() {
  std::mt19937 random(77);
  std::vector<TGeneratedRow> rows(kRows);
  for (int32_t i = 0; i < kRows; ++i) {
    TGeneratedRow& row = rows[static_cast<size_t>(i)];
    row.ID = i + 1;
    row.GrpNull = random() % 17 == 0;
    row.Grp = random() % 2 == 0 ? static_cast<int32_t>(random() % 5) - 2
                                : static_cast<int32_t>(random() % 2000001) - 1000000;
    row.Name = "n";
    row.Val = static_cast<double>(static_cast<int32_t>(random() % 801) - 400) / 4;
  }
  return rows;
}

struct TSortCase {
  const char16_t* Query;
  const char* OracleQuery;
};

TEST(SQLNumberSort, OneNumericKeySortsAsSQLiteWithoutComparingKeys) {
  sql_test::TSQLEngineScope engine;
  const std::vector<TGeneratedRow> rows = NumberRows();
  sql_test::CreateMemoryTable(u"T", rows);
  sql_test::TOracle oracle(rows);
  const TSortCase cases[] = {
      {u"SELECT ID, Grp FROM T ORDER BY Grp", "SELECT ID, Grp FROM T ORDER BY Grp, ID"},
      {u"SELECT ID, Grp FROM T ORDER BY Grp DESC", "SELECT ID, Grp FROM T ORDER BY Grp DESC, ID"},
      {u"SELECT ID, Val FROM T ORDER BY Val", "SELECT ID, Val FROM T ORDER BY Val, ID"},
      {u"SELECT ID, Val FROM T ORDER BY Val DESC", "SELECT ID, Val FROM T ORDER BY Val DESC, ID"},
      // Every key equal: the rows stay in scan order.
      {u"SELECT ID, Grp FROM T WHERE Grp = 1 ORDER BY Grp", "SELECT ID, Grp FROM T WHERE Grp = 1 ORDER BY ID"},
      {u"SELECT Grp, COUNT(*), SUM(Val) FROM T GROUP BY Grp",
       "SELECT Grp, COUNT(*), SUM(Val) FROM T GROUP BY Grp ORDER BY Grp"},
      {u"SELECT Val, COUNT(*), MAX(ID) FROM T GROUP BY Val HAVING COUNT(*) > 3",
       "SELECT Val, COUNT(*), MAX(ID) FROM T GROUP BY Val HAVING COUNT(*) > 3 ORDER BY Val"},
  };
  std::unique_ptr<TVLRLocalSQLProcessor> processor = sql_test::MemoryProcessor();
  for (const TSortCase& c : cases) {
    SCOPED_TRACE(c.OracleQuery);
    const int64_t comparisons = TVLRAO::NumberKeyComparisons();
    EXPECT_EQ(sql_test::QueryRows(*processor, c.Query), oracle.Rows(c.OracleQuery));
    EXPECT_EQ(TVLRAO::NumberKeyComparisons() - comparisons, 0);
  }
}

}  // namespace sql_number_sort_test
}  // namespace vlr
