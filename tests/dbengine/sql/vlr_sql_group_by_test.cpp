// GROUP BY, HAVING and the aggregates run through the processor: random
// small tables checked against SQLite (multisets compared), the aggregates'
// and the grouping operator's edge cases, the COUNT(*) shortcut and the
// errors of building a grouped query.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_sql_params.h"
#include "dbengine/sql/vlr_ao_group_by.h"
#include "dbengine/sql/vlr_sql_cursor_command.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/sql/vlr_sql_oracle.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace sql_group_by_test {

using Rows = std::vector<std::string>;
using sql_test::TGeneratedRow;

Rows Sorted(Rows rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

// A random table of up to max_rows rows: few keys, NULL and repeated keys,
// names in case variants, values in quarters (sums exact in double).
std::vector<TGeneratedRow> RandomRows(std::mt19937& random, int32_t max_rows) {
  static const char* const kNames[] = {"ab", "AB", "Ab", "b", "B", "zz"};
  std::vector<TGeneratedRow> rows(std::uniform_int_distribution<int32_t>(0, max_rows)(random));
  int32_t id = 0;
  for (TGeneratedRow& row : rows) {
    row.ID = ++id * 3 % 17 - 4;
    row.GrpNull = random() % 5 == 0;
    row.Grp = static_cast<int32_t>(random() % 4);
    row.NameNull = random() % 6 == 0;
    row.Name = kNames[random() % 6];
    row.Val = static_cast<double>(static_cast<int32_t>(random() % 41) - 20) / 4;
  }
  return rows;
}

// One grouped query and its SQLite form: SUM of only NULLs is 0 here.
struct TModelQuery {
  const char16_t* Query;
  const char* OracleQuery;
};

const TModelQuery kModelQueries[] = {
    {u"SELECT Grp, COUNT(*), COUNT(Name), SUM(Val), MIN(Val), MAX(Val), AVG(Val) FROM T GROUP BY Grp",
     "SELECT Grp, COUNT(*), COUNT(Name), SUM(Val), MIN(Val), MAX(Val), AVG(Val) FROM T GROUP BY Grp"},
    {u"SELECT Name, COUNT(*), SUM(ID), MIN(ID), MAX(ID), AVG(ID), SUM(Grp) FROM T GROUP BY Name",
     "SELECT Name, COUNT(*), SUM(ID), MIN(ID), MAX(ID), AVG(ID), COALESCE(SUM(Grp), 0) FROM T GROUP BY Name"},
    {u"SELECT Grp, Name, COUNT(Grp), SUM(Val) AS s FROM T GROUP BY Name, Grp",
     "SELECT Grp, Name, COUNT(Grp), SUM(Val) AS s FROM T GROUP BY Name, Grp"},
    {u"SELECT Grp, COUNT(*) FROM T WHERE Val > -3 GROUP BY Grp HAVING SUM(ID) > 5",
     "SELECT Grp, COUNT(*) FROM T WHERE Val > -3 GROUP BY Grp HAVING SUM(ID) > 5"},
    {u"SELECT Grp, SUM(Val) + COUNT(*), AVG(ID) * COUNT(*) FROM T GROUP BY Grp",
     "SELECT Grp, SUM(Val) + COUNT(*), AVG(ID) * COUNT(*) FROM T GROUP BY Grp"},
};

// Queries without GROUP BY: one row, also over no rows.
const TModelQuery kWholeTableQueries[] = {
    {u"SELECT COUNT(*), COUNT(Grp), SUM(Val), MIN(ID), MAX(Val), AVG(Grp) FROM T",
     "SELECT COUNT(*), COUNT(Grp), SUM(Val), MIN(ID), MAX(Val), AVG(Grp) FROM T"},
    // NULL plus a number is the number in this dialect.
    {u"SELECT SUM(ID) + COUNT(*) FROM T", "SELECT COALESCE(SUM(ID), 0) + COUNT(*) FROM T"},
    {u"SELECT COUNT(*) FROM T WHERE Grp = 1", "SELECT COUNT(*) FROM T WHERE Grp = 1"},
};

TEST(SQLGroupByModel, RandomTablesGroupAsSQLiteDoes) {
  const int32_t runs = std::getenv("VLR_LONG_MODEL_RUNS") != nullptr ? 400 : 25;
  std::mt19937 random(52);
  sql_test::TSQLEngineScope engine;
  for (int32_t run = 0; run < runs; ++run) {
    const std::vector<TGeneratedRow> rows = RandomRows(random, 12);
    SCOPED_TRACE("run " + std::to_string(run) + ", rows " + std::to_string(rows.size()));
    const WideString table = u"T";
    // Half of the runs group through an index of the table itself.
    std::vector<std::pair<WideString, WideString>> indexes;
    if (run % 2 == 1) indexes = {{u"ByGrp", u"Grp"}, {u"ByName", u"Name"}};
    sql_test::CreateMemoryTable(table, rows, indexes);
    sql_test::TOracle oracle(rows);
    std::unique_ptr<TVLRLocalSQLProcessor> processor = sql_test::MemoryProcessor();
    for (const TModelQuery& query : kModelQueries) {
      SCOPED_TRACE(query.OracleQuery);
      Rows expected = oracle.Rows(query.OracleQuery);
      // A grouped query over no rows still gives its one row of aggregates.
      if (rows.empty()) expected = {};
      Rows ours = sql_test::QueryRows(*processor, query.Query);
      if (rows.empty()) {
        EXPECT_LE(ours.size(), 1u);
        continue;
      }
      EXPECT_EQ(Sorted(ours), Sorted(expected));
    }
    for (const TModelQuery& query : kWholeTableQueries) {
      SCOPED_TRACE(query.OracleQuery);
      EXPECT_EQ(sql_test::QueryRows(*processor, query.Query), oracle.Rows(query.OracleQuery));
    }
  }
}

// Grouping and sub-queries over joins of two random tables. The oracle's
// NOT IN would answer NULL where this dialect answers true, so it is left out.
const TModelQuery kJoinedQueries[] = {
    {u"SELECT T.Grp, COUNT(*), SUM(U.Val), MAX(T.ID) FROM T JOIN U ON T.Grp = U.Grp GROUP BY T.Grp",
     "SELECT T.Grp, COUNT(*), SUM(U.Val), MAX(T.ID) FROM T JOIN U ON T.Grp = U.Grp GROUP BY T.Grp"},
    {u"SELECT T.Name, COUNT(U.ID), COUNT(*) FROM T LEFT JOIN U ON T.Name = U.Name GROUP BY T.Name",
     "SELECT T.Name, COUNT(U.ID), COUNT(*) FROM T LEFT JOIN U ON T.Name = U.Name GROUP BY T.Name"},
    // A qualifier names a table by its name or its alias, so the outer
    // tables take aliases the inner one does not answer to.
    {u"SELECT a.ID, b.ID FROM T a JOIN U b ON a.Grp = b.Grp WHERE EXISTS (SELECT ID FROM T WHERE T.Name = b.Name "
     u"AND T.ID > a.ID)",
     "SELECT a.ID, b.ID FROM T a JOIN U b ON a.Grp = b.Grp WHERE EXISTS (SELECT ID FROM T WHERE T.Name = b.Name "
     "AND T.ID > a.ID)"},
    {u"SELECT ID FROM T WHERE Grp IN (SELECT Grp FROM U)", "SELECT ID FROM T WHERE Grp IN (SELECT Grp FROM U)"},
    {u"SELECT ID, (SELECT MAX(U.Val) FROM U WHERE U.Grp = T.Grp) FROM T",
     "SELECT ID, (SELECT MAX(U.Val) FROM U WHERE U.Grp = T.Grp) FROM T"},
    {u"SELECT ID FROM T WHERE NOT EXISTS (SELECT * FROM U WHERE U.Name = T.Name)",
     "SELECT ID FROM T WHERE NOT EXISTS (SELECT * FROM U WHERE U.Name = T.Name)"},
};

TEST(SQLGroupByModel, JoinedRandomTablesGroupAndFilterAsSQLiteDoes) {
  const int32_t runs = std::getenv("VLR_LONG_MODEL_RUNS") != nullptr ? 300 : 20;
  std::mt19937 random(8052);
  sql_test::TSQLEngineScope engine;
  for (int32_t run = 0; run < runs; ++run) {
    const std::vector<TGeneratedRow> left = RandomRows(random, 6);
    const std::vector<TGeneratedRow> right = RandomRows(random, 6);
    SCOPED_TRACE("run " + std::to_string(run));
    std::vector<std::pair<WideString, WideString>> indexes;
    if (run % 2 == 1) indexes = {{u"ByGrp", u"Grp"}, {u"ByName", u"Name"}};
    sql_test::CreateMemoryTable(u"T", left, indexes);
    sql_test::CreateMemoryTable(u"U", right, indexes);
    sql_test::TOracle oracle(left);
    oracle.AddTable("U", right);
    std::unique_ptr<TVLRLocalSQLProcessor> processor = sql_test::MemoryProcessor();
    for (const TModelQuery& query : kJoinedQueries) {
      SCOPED_TRACE(query.OracleQuery);
      const Rows expected = oracle.Rows(query.OracleQuery);
      Rows ours;
      try {
        ours = sql_test::QueryRows(*processor, query.Query);
      } catch (const Exception& e) {
        ADD_FAILURE() << WideToUtf8(e.Message());
        continue;
      }
      // Aggregates over no joined rows still give their one row here.
      if (expected.empty() && ours.size() == 1 && WideToUtf8(query.Query).find("GROUP BY") != std::string::npos) {
        continue;
      }
      EXPECT_EQ(Sorted(ours), Sorted(expected));
    }
  }
}

class SQLGroupBy : public ::testing::Test {
 protected:
  // Two groups of Grp and a NULL one; names with case variants.
  SQLGroupBy() { sql_test::CreateSampleTables(); }

  Rows Run(WideStringView text) { return sql_test::QueryRows(*FProcessor, text); }

  sql_test::TSQLEngineScope FEngine;
  std::unique_ptr<TVLRLocalSQLProcessor> FProcessor = sql_test::MemoryProcessor();
};

struct TRowsCase {
  const char16_t* Query;
  Rows Expected;
};

TEST_F(SQLGroupBy, AggregatesFollowTheirRules) {
  const TRowsCase cases[] = {
      // SUM of only NULLs is 0, of no row NULL; AVG divides in double.
      {u"SELECT SUM(Grp), COUNT(*) FROM T WHERE ID > 4", {"0|2"}},
      {u"SELECT SUM(Grp), AVG(Grp), MIN(Grp) FROM T WHERE ID > 9", {"NULL|NULL|NULL"}},
      {u"SELECT AVG(ID) FROM T WHERE ID < 3", {"1.5"}},
      {u"SELECT AVG(ID), AVG(ID) FROM T WHERE ID < 3", {"1.5|1.5"}},
      // COUNT(x) skips NULLs, COUNT(*) counts them, DISTINCT counts values.
      {u"SELECT COUNT(Grp), COUNT(*), COUNT(DISTINCT Grp), COUNT(DISTINCT Val) FROM T", {"4|6|2|4"}},
      {u"SELECT SUM(DISTINCT Val), AVG(DISTINCT Val), SUM(Val) FROM T", {"15|3.75|19"}},
      // DISTINCT is case-sensitive: a, A and B are three values beside b, c.
      {u"SELECT COUNT(DISTINCT Name) FROM T", {"5"}},
      // MIN and MAX skip NULLs after the first value and ignore case.
      {u"SELECT MIN(Grp), MAX(Grp), MIN(Name), MAX(Name) FROM T", {"0|1|a|c"}},
      {u"SELECT STDDEV(Val) FROM T WHERE ID IN (2, 3)", {"1.41421"}},
      {u"SELECT STDDEV(Val), STDEV(Val) FROM T WHERE ID = 1", {"0|0"}},
      {u"SELECT STDDEV(Val) FROM T WHERE ID > 9", {"NULL"}},
      {u"SELECT STDDEV(DISTINCT Val) FROM T WHERE ID IN (2, 4, 3)", {"1.41421"}},
      // GROUP_CONCAT orders by value (DESC reversed), takes a separator and
      // skips NULLs; NULL when no value came.
      {u"SELECT GROUP_CONCAT(Name) FROM T WHERE ID IN (1, 2, 4)", {"a,b,c"}},
      {u"SELECT GROUP_CONCAT(DESC Name) FROM T WHERE ID IN (1, 2, 4)", {"c,b,a"}},
      {u"SELECT GROUP_CONCAT(Name, '; ') FROM T WHERE ID IN (1, 2, 4)", {"a; b; c"}},
      {u"SELECT GROUP_CONCAT(DISTINCT Name) FROM T WHERE ID IN (2, 5, 6)", {"a,A"}},
      {u"SELECT GROUP_CONCAT(Name) FROM T WHERE ID IN (2, 5)", {"a,a"}},
      {u"SELECT GROUP_CONCAT(Grp) FROM T WHERE ID > 4", {"NULL"}},
      {u"SELECT Grp, GROUP_CONCAT(ID, '-') FROM T GROUP BY Grp", {"NULL|5-6", "0|1-3", "1|2-4"}},
  };
  for (const TRowsCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Query));
    EXPECT_EQ(Run(c.Query), c.Expected);
  }
}

TEST_F(SQLGroupBy, GroupsAreRunsOfEqualKeysWithNullKeysOneGroup) {
  const TRowsCase cases[] = {
      {u"SELECT Grp, COUNT(*), SUM(Val) FROM T GROUP BY Grp", {"NULL|2|10", "0|2|5", "1|2|4"}},
      // Keys compare case-sensitively; plain columns read the group's last row.
      {u"SELECT Name, COUNT(*) FROM T GROUP BY Name", {"a|2", "A|1", "b|1", "B|1", "c|1"}},
      {u"SELECT Grp, MAX(ID) FROM T GROUP BY Grp HAVING SUM(Val) > 4", {"NULL|6", "0|3"}},
      {u"SELECT Grp, SUM(Val) AS s FROM T GROUP BY Grp ORDER BY s DESC", {"NULL|10", "0|5", "1|4"}},
      {u"SELECT Grp FROM T GROUP BY Grp", {"NULL", "0", "1"}},
      // A computed column reads the group's row.
      {u"SELECT Grp, Grp * 10 FROM T GROUP BY Grp", {"NULL|NULL", "0|0", "1|10"}},
      {u"SELECT T.Grp, COUNT(*) FROM T GROUP BY T.Grp HAVING Grp = 1", {"1|2"}},
      {u"SELECT DISTINCT Grp, COUNT(*) FROM T GROUP BY Grp", {"NULL|2", "0|2", "1|2"}},
      {u"SELECT TOP 1 Grp, COUNT(*) FROM T GROUP BY Grp", {"NULL|2"}},
      // An aggregate without GROUP BY makes one group of every row.
      {u"SELECT COUNT(*), MAX(Val) FROM T", {"6|8"}},
      // Empty inputs: a lone COUNT(*) is 0; other aggregates give one row
      // of NULL non-aggregates; grouping without aggregates gives none.
      {u"SELECT COUNT(*) FROM E", {"0"}},
      {u"SELECT COUNT(*), SUM(Val), ID + 1 FROM E", {"0|NULL|NULL"}},
      {u"SELECT Grp FROM E GROUP BY Grp", {}},
      {u"SELECT Grp, COUNT(*) FROM E GROUP BY Grp", {"NULL|0"}},
  };
  for (const TRowsCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Query));
    EXPECT_EQ(Run(c.Query), c.Expected);
  }
}

TEST_F(SQLGroupBy, CountingStandsForReadingOnlyWhenEveryAggregateIsCountAll) {
  struct TCountCase {
    const char16_t* Query;
    Rows Expected;
    bool CountsWithoutReading;
  };
  const TCountCase cases[] = {
      {u"SELECT COUNT(*) FROM T", {"6"}, true},
      {u"SELECT COUNT(*) * 2 + 1 FROM T", {"13"}, true},
      {u"SELECT COUNT(*) FROM T HAVING COUNT(*) > 5", {"6"}, true},
      {u"SELECT COUNT(*) FROM T HAVING COUNT(*) > 6", {}, true},
      // Any other aggregate takes every row: the sum is the whole sum.
      {u"SELECT SUM(Val) + COUNT(*) FROM T", {"25"}, false},
      {u"SELECT AVG(Val) * COUNT(*) FROM T", {"19"}, false},
      {u"SELECT COUNT(*) FROM T HAVING SUM(Val) > 0", {"6"}, false},
      {u"SELECT COUNT(*) FROM T HAVING SUM(Val) > 100", {}, false},
      {u"SELECT COUNT(*), COUNT(*) FROM T", {"6|6"}, false},
  };
  for (const TCountCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Query));
    EXPECT_EQ(Run(c.Query), c.Expected);
    auto& query = dynamic_cast<TVLRSQLCursorCommand&>(*FProcessor->LastCommand());
    auto* group = dynamic_cast<TVLRAOGroupBy*>(query.RootAO());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->CountsWithoutReading(), c.CountsWithoutReading);
  }
}

TEST_F(SQLGroupBy, BuildingAndRunningRaiseTheirCodes) {
  struct TErrorCase {
    const char16_t* Query;
    int32_t Code;
  };
  const TErrorCase cases[] = {
      {u"SELECT Name, COUNT(*) FROM T GROUP BY Grp", 10342},
      {u"SELECT ID, COUNT(*) FROM T", 10342},
      {u"SELECT COUNT(*) FROM T GROUP BY Nothing", 10343},
      {u"SELECT Grp FROM T GROUP BY Grp HAVING Nothing > 1", 11764},
      {u"SELECT SUM(Name) FROM T", 30132},
      {u"SELECT AVG(Name) FROM T", 30133},
      // A condition whose sub-query names a column no table of either
      // query has binds to no operator: the outer column is named, unless
      // the condition is a sub-query's own, whose outer query may have it.
      {u"SELECT Grp FROM T GROUP BY Grp HAVING EXISTS (SELECT ID FROM E WHERE E.ID = X.Q)", 12432},
      {u"SELECT Grp FROM T GROUP BY Grp HAVING 3 IN (SELECT ID FROM E WHERE E.ID = X.Q)", 12432},
      {u"SELECT Grp FROM T GROUP BY Grp HAVING (SELECT MAX(ID) FROM E WHERE E.ID = X.Q) > 1", 12432},
      {u"SELECT ID FROM T WHERE EXISTS (SELECT Grp FROM E WHERE E.ID = T.ID GROUP BY Grp "
       u"HAVING EXISTS (SELECT ID FROM E WHERE E.ID = X.Q))",
       12428},
      {u"SELECT ID FROM T WHERE EXISTS (SELECT ID FROM E WHERE E.ID = X.Q)", 12432},
  };
  for (const TErrorCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Query));
    EXPECT_EQ(test_util::FailureCode([&] { Run(c.Query); }), c.Code);
  }
}

TEST_F(SQLGroupBy, AGroupedQueryRunsAgainWithNewParameterValues) {
  TVLRSQLParam* param = FProcessor->SQLParams().AddCreated();
  param->SetName(u"Low");
  param->SetAsInteger(0);
  const char16_t* const query = u"SELECT Grp, COUNT(*), SUM(Val) FROM T WHERE ID > :Low GROUP BY Grp";
  EXPECT_EQ(Run(query), (Rows{"NULL|2|10", "0|2|5", "1|2|4"}));
  auto& command = dynamic_cast<TVLRSQLCursorCommand&>(*FProcessor->LastCommand());
  TVLRAO* tree = command.RootAO();
  param->SetAsInteger(2);
  EXPECT_EQ(Run(query), (Rows{"NULL|2|10", "0|1|4", "1|1|2"}));
  EXPECT_EQ(dynamic_cast<TVLRSQLCursorCommand&>(*FProcessor->LastCommand()).RootAO(), tree);
  param->SetAsInteger(9);
  EXPECT_EQ(Run(query), (Rows{"NULL|0|NULL"}));
}

TEST_F(SQLGroupBy, ACaseInsensitiveQueryStillGroupsCaseVariantsApart) {
  FProcessor = sql_test::MemoryProcessor(true);
  EXPECT_EQ(Run(u"SELECT Name, COUNT(*) FROM T GROUP BY Name"), (Rows{"a|2", "A|1", "b|1", "B|1", "c|1"}));
  // MIN and MAX ignore case whatever the query's rule.
  EXPECT_EQ(Run(u"SELECT MAX(Name), COUNT(DISTINCT Name) FROM T WHERE ID IN (1, 3)"), (Rows{"b|2"}));
}

}  // namespace sql_group_by_test
}  // namespace vlr
