// Generated queries of the kinds where this dialect and SQLite mean the same,
// run on the same generated tables in both and compared row for row, and
// held ones run again with new parameter values. A short
// run by default; VLR_SQL_DIFF_QUERIES sets the queries per class for a long
// run and VLR_SQL_DIFF_SEED replays one world and its queries.
#include <gtest/gtest.h>

#include <algorithm>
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

constexpr int32_t kHeldRuns = 4;

std::string DiffValues(const std::vector<TDiffParam>& params) {
  std::string text;
  for (const TDiffParam& param : params) text += " " + param.Name + "=" + param.Value.Literal();
  return text;
}

// Held statements: each is run kHeldRuns times on its parsed commands, first
// with the values it was made with, then with new ones, and every run is
// compared with SQLite given the same values (for a change: the tables
// after it). A held script's IF is SQLite's statement of the branch its
// value chooses.
void RunHeldClass(TDiffClass kind, int32_t short_run, int32_t max_rows) {
  sql_test::TSQLEngineScope engine;
  const char* replay = std::getenv("VLR_SQL_DIFF_SEED");
  const int32_t total = replay != nullptr ? kDiffQueriesPerWorld : DiffQueryCount(short_run);
  uint32_t seed = replay != nullptr ? static_cast<uint32_t>(std::strtoul(replay, nullptr, 10))
                                    : static_cast<uint32_t>(kind) * 100000u;
  int32_t failures = 0;
  for (int32_t done = 0; done < total && failures < kDiffMaxFailures; ++seed) {
    TDiffGenerator generator(seed);
    const TDiffWorld world = generator.World(max_rows);
    const bool with_indexes = seed % 2 == 1;
    TDiffEngines engines(world, with_indexes);
    std::string earlier;  // the runs so far, for a change
    for (int32_t q = 0; q < kDiffQueriesPerWorld && done < total && failures < kDiffMaxFailures; ++q, ++done) {
      const TDiffQuery query = generator.Query(kind, world);
      TDiffHeld held(engines.OwnEngine(), query.Ours, query.Params);
      std::vector<TDiffParam> values = query.Params;
      for (int32_t run = 0; run < kHeldRuns; ++run, values = generator.FreshValues(values)) {
        std::string theirs_text = query.Theirs;
        if (!query.Branch.empty()) {
          const auto branch = std::find_if(values.begin(), values.end(),
                                           [&](const TDiffParam& param) { return param.Name == query.Branch; });
          if (branch->Value.Number <= 0) theirs_text = query.TheirsElse;
        }
        const TDiffResult ours = held.Run(values);
        const TDiffResult theirs = engines.Theirs(theirs_text, values);
        bool same;
        TDiffResult shown_ours = ours;
        TDiffResult shown_theirs = theirs;
        if (query.Modifies && ours.Error.empty() && theirs.Error.empty()) {
          earlier += "  " + query.Ours + " with" + DiffValues(values) + "\n";
          shown_ours = engines.OurTables();
          shown_theirs = engines.TheirTables();
          same = SameResult(shown_ours, shown_theirs, {});
        } else {
          same = SameResult(ours, theirs, query.Order);
        }
        if (same) continue;
        ++failures;
        ADD_FAILURE() << "VLR_SQL_DIFF_SEED=" << seed << (with_indexes ? " (with indexes)" : "") << ", run " << run + 1
                      << " of\nours:   " << query.Ours << "\nSQLite: " << theirs_text << "\nvalues:" << DiffValues(values)
                      << (query.Modifies ? "\nchanges so far:\n" + earlier : "\n") << "ours gives " << shown_ours.Show()
                      << "SQLite gives " << shown_theirs.Show();
        // A change that differs leaves the tables apart: the world ends.
        if (query.Modifies) q = kDiffQueriesPerWorld;
        break;
      }
    }
    if (replay != nullptr) break;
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
// Smaller tables and fewer statements: each runs four times, a change
// followed by a reading of every table.
TEST(SQLDifferential, HeldQueriesGiveSQLitesRowsWithEachRunsValues) { RunHeldClass(dcHeldQueries, 5, 80); }
TEST(SQLDifferential, HeldScriptsGiveSQLitesRowsWithEachRunsValues) { RunHeldClass(dcHeldScripts, 6, 80); }

}  // namespace
}  // namespace vlr::sql_diff
