// Generated queries of the kinds where this dialect and SQLite mean the same,
// run on the same generated tables in both and compared row for row. A short
// run by default; VLR_SQL_DIFF_QUERIES sets the queries per class for a long
// run and VLR_SQL_DIFF_SEED replays one world and its queries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/dbengine/sql/vlr_sql_diff_runner.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"

namespace vlr::sql_diff {
namespace {

constexpr int32_t kDiffQueriesPerWorld = 25;
constexpr int32_t kDiffMaxFailures = 3;

int32_t DiffQueryCount(int32_t short_run) {
  const char* setting = std::getenv("VLR_SQL_DIFF_QUERIES");
  return setting != nullptr ? std::max(1, std::atoi(setting)) : short_run;
}

struct TDiffFailure {
  uint32_t Seed;
  TDiffWorld World;
  TDiffQuery Query;
  bool WithIndexes;
};

// Runs count queries of kind over worlds drawn from seeds after base (or
// the one world VLR_SQL_DIFF_SEED names); every other world has indexes.
void RunDiffClass(TDiffClass kind, int32_t short_run, int32_t max_rows = 300) {
  sql_test::TSQLEngineScope engine;
  const char* replay = std::getenv("VLR_SQL_DIFF_SEED");
  const int32_t total = replay != nullptr ? kDiffQueriesPerWorld : DiffQueryCount(short_run);
  uint32_t seed = replay != nullptr ? static_cast<uint32_t>(std::strtoul(replay, nullptr, 10))
                                    : static_cast<uint32_t>(kind) * 100000u;
  std::vector<TDiffFailure> failures;
  for (int32_t done = 0; done < total && failures.size() < kDiffMaxFailures; ++seed) {
    TDiffGenerator generator(seed);
    const TDiffWorld world = generator.World(max_rows);
    const bool with_indexes = seed % 2 == 1;
    std::vector<TDiffQuery> changes;  // the statements so far, for a change
    {
      TDiffEngines engines(world, with_indexes);
      for (int32_t q = 0; q < kDiffQueriesPerWorld && done < total; ++q, ++done) {
        const TDiffQuery query = generator.Query(kind, world);
        TDiffResult ours = engines.Ours(query.Ours);
        TDiffResult theirs = engines.Theirs(query.Theirs);
        bool same;
        if (query.Modifies && ours.Error.empty() && theirs.Error.empty()) {
          changes.push_back(query);
          same = SameResult(engines.OurTables(), engines.TheirTables(), {});
        } else {
          same = SameResult(ours, theirs, query.Order);
        }
        if (same) continue;
        if (query.Modifies) {
          std::string earlier;
          for (const TDiffQuery& change : changes) earlier += "  " + change.Ours + "\n";
          ADD_FAILURE() << "VLR_SQL_DIFF_SEED=" << seed << ": tables differ after\n" << earlier
                        << "ours:\n" << engines.OurTables().Show() << "SQLite:\n" << engines.TheirTables().Show();
          return;
        }
        failures.push_back({seed, world, query, with_indexes});
        if (failures.size() >= kDiffMaxFailures) break;
      }
    }
    if (replay != nullptr) break;
  }
  // Described once the world's tables are gone: the reducer loads its own.
  for (const TDiffFailure& failure : failures) {
    ADD_FAILURE() << DescribeDifference(failure.Seed, failure.World, failure.Query, failure.WithIndexes);
  }
}

TEST(SQLDifferential, SingleTableSelectsGiveSQLitesRows) { RunDiffClass(dcSingleTable, 60); }
TEST(SQLDifferential, ArithmeticGivesSQLitesValues) { RunDiffClass(dcArithmetic, 60); }
TEST(SQLDifferential, ConditionsOverNullableColumnsKeepSQLitesRows) { RunDiffClass(dcNullableWhere, 60); }
TEST(SQLDifferential, NullableOrderKeysSortAsSQLitesDo) { RunDiffClass(dcNullableOrder, 60); }
TEST(SQLDifferential, ChangesLeaveSQLitesTables) { RunDiffClass(dcModification, 60); }
TEST(SQLDifferential, GroupsAndAggregatesGiveSQLitesRows) { RunDiffClass(dcAggregates, 60); }
TEST(SQLDifferential, SetOperationsGiveSQLitesRows) { RunDiffClass(dcSetOperations, 60); }
// Smaller tables: cross joins multiply them.
TEST(SQLDifferential, JoinsGiveSQLitesRows) { RunDiffClass(dcJoins, 60, 80); }
TEST(SQLDifferential, SubQueriesGiveSQLitesRows) { RunDiffClass(dcSubQueries, 60, 150); }

}  // namespace
}  // namespace vlr::sql_diff
