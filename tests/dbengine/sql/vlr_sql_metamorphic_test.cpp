// What SQLite cannot judge: generated queries over the dialect's whole
// expression language (NULLs in arithmetic, NOT and <> meeting NULLs, mixed-
// case text, case-insensitive sessions) give the same rows over tables with
// no index, with the generated indexes, and in a database file. Texts compare
// without case in a case-insensitive session, where DISTINCT, grouping and
// set operations may keep any of several case variants.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/dbengine/sql/vlr_sql_diff_runner.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"

namespace vlr::sql_diff {
namespace {

constexpr int32_t kSelfQueriesPerWorld = 20;

bool SelfSameResult(const TDiffResult& a, const TDiffResult& b, const std::vector<int32_t>& order) {
  if (!a.Error.empty() || !b.Error.empty()) return a.Error == b.Error;
  return SameResult(a, b, order);
}

TEST(SQLMetamorphic, IndexesAndADatabaseFileGiveTheRowsOfAPlainMemoryTable) {
  sql_test::TSQLEngineScope engine;
  storage_test::TTestFolder folder;
  const char* replay = std::getenv("VLR_SQL_DIFF_SEED");
  const char* setting = std::getenv("VLR_SQL_DIFF_QUERIES");
  const int32_t total = replay != nullptr ? kSelfQueriesPerWorld : setting != nullptr ? std::max(1, std::atoi(setting)) : 120;
  static const TDiffClass kClasses[] = {dcSingleTable,  dcArithmetic,    dcNullableWhere, dcNullableOrder,
                                        dcAggregates,   dcSetOperations, dcJoins,         dcSubQueries};
  uint32_t seed = replay != nullptr ? static_cast<uint32_t>(std::strtoul(replay, nullptr, 10)) : 900000u;
  int32_t failures = 0;
  for (int32_t done = 0; done < total && failures < 3; ++seed) {
    TDiffGenerator generator(seed, true);
    const TDiffWorld world = generator.World(120);
    const bool case_insensitive = seed % 3 == 2;
    std::vector<TDiffQuery> queries;
    for (int32_t q = 0; q < kSelfQueriesPerWorld && done < total; ++q, ++done) {
      queries.push_back(generator.Query(kClasses[q % 8], world));
    }
    // Plain memory tables, indexed memory tables, an indexed database file.
    std::vector<std::vector<TDiffResult>> results(3);
    for (int32_t setup = 0; setup < 3; ++setup) {
      const WideString path = setup == 2 ? folder.WidePath("world" + std::to_string(seed) + ".vdb") : WideString();
      TDiffOwnEngine own(world, setup > 0, case_insensitive, path);
      for (size_t q = 0; q < queries.size(); ++q) {
        TDiffResult result = own.Run(queries[q].Ours);
        if (case_insensitive) LowerTexts(result);
        results[static_cast<size_t>(setup)].push_back(result);
      }
    }
    static const char* const kSetups[] = {"memory, no index", "memory, indexes", "file, indexes"};
    for (size_t q = 0; q < queries.size() && failures < 3; ++q) {
      for (size_t setup = 1; setup < 3; ++setup) {
        if (SelfSameResult(results[0][q], results[setup][q], queries[q].Order)) continue;
        ++failures;
        std::string indexes;
        for (const std::string& index : world.Indexes) indexes += "  " + index + "\n";
        ADD_FAILURE() << "VLR_SQL_DIFF_SEED=" << seed << (case_insensitive ? " (case-insensitive)" : "") << "\n"
                      << queries[q].Ours << "\nindexes:\n" << indexes << kSetups[0] << " gives "
                      << results[0][q].Show() << kSetups[setup] << " gives " << results[setup][q].Show();
        break;
      }
    }
    if (replay != nullptr) break;
  }
}

}  // namespace
}  // namespace vlr::sql_diff
