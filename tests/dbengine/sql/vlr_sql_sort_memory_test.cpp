// The heap a sort takes past its memory bound: while an ORDER BY of more
// rows than its bound is opened, the heap grows by no more than the bound
// (a little for the statement's own objects besides), whatever the keys: one
// numeric column, a text column, two columns; so does a GROUP BY of few
// groups, whose input is sorted so. The sorted runs, their merge and the
// result table's rows in memory all count. Under AddressSanitizer the
// heap is counted through its allocation hooks; without it the test is
// skipped. The results are checked against SQLite.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_engine_settings.h"
#include "dbengine/sql/vlr_local_sql_processor.h"
#include "dbengine/sql/vlr_sql_cursor_command.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/sql/vlr_sql_oracle.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                          void (*free_hook)(const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p);
#endif

namespace vlr {
namespace sql_sort_memory_test {

// The heap's bytes in use as the hooks saw them change, and their peak.
inline std::atomic<int64_t> g_heap_bytes{0};
inline std::atomic<int64_t> g_heap_peak{0};

inline void NoteHeapBytes(int64_t now) {
  int64_t peak = g_heap_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

#if defined(__SANITIZE_ADDRESS__)
inline void HeapTaken(const volatile void*, size_t size) {
  NoteHeapBytes(g_heap_bytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed) +
                static_cast<int64_t>(size));
}
inline void HeapGiven(const volatile void* block) {
  g_heap_bytes.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(block)), std::memory_order_relaxed);
}
#endif

// Whether the heap can be counted here (the hooks installed once).
inline bool HeapCounted() {
#if defined(__SANITIZE_ADDRESS__)
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(HeapTaken, HeapGiven) != 0;
  return installed;
#else
  return false;
#endif
}

// The heap's growth past its size at the start, at its highest.
class THeapPeak {
 public:
  THeapPeak() : FStart(g_heap_bytes.load()) { g_heap_peak.store(FStart); }
  int64_t Growth() const { return g_heap_peak.load() - FStart; }

 private:
  int64_t FStart;
};

struct TSortMemoryCase {
  const char* Query;
  const char* OracleQuery;
  // Grouped results compare as bags.
  bool Ordered;
};

// T is scanned in ID order: SQLite is told so with ID as the last key; text
// of this engine orders case-blind first, then lower case before upper.
const TSortMemoryCase kSortMemoryCases[] = {
    {"SELECT ID, Val FROM T ORDER BY Val", "SELECT ID, Val FROM T ORDER BY Val, ID", true},
    {"SELECT ID, Name FROM T ORDER BY Name DESC", "SELECT ID, Name FROM T ORDER BY Name COLLATE NOCASE DESC, Name, ID",
     true},
    {"SELECT ID, Grp, Val FROM T ORDER BY Grp, Val DESC", "SELECT ID, Grp, Val FROM T ORDER BY Grp, Val DESC, ID", true},
    // The grouping sorts its input the same way; its few groups add little.
    {"SELECT Grp, COUNT(*), SUM(Val) FROM T GROUP BY Grp", "SELECT Grp, COUNT(*), SUM(Val) FROM T GROUP BY Grp", false},
};

class SQLSortMemory : public ::testing::Test {
 protected:
  static constexpr int32_t kRows = 6000;
  // A bound that holds a fraction of the rows to sort: a few runs.
  static constexpr int64_t kBound = 128 * 1024;
  // What the statement's own objects, its result's first block of rows
  // and its dataset take besides.
  static constexpr int64_t kBeside = 64 * 1024;

  SQLSortMemory() : FRows(sql_test::GeneratedRows(kRows)), FOracle(FRows) { sql_test::CreateMemoryTable(u"T", FRows); }
  ~SQLSortMemory() override { SetSortMemoryBound(kDefaultSortMemoryBound); }

  sql_test::TSQLEngineScope FEngine;
  std::vector<sql_test::TGeneratedRow> FRows;
  sql_test::TOracle FOracle;
};

TEST_F(SQLSortMemory, AnOrderByPastItsBoundTakesNoMoreHeapThanTheBound) {
  if (!HeapCounted()) GTEST_SKIP() << "the heap is counted only under AddressSanitizer";
  // The locale's text order builds its tables once per process, at the
  // first compare: not the sort's memory.
  sql_test::QueryRows(*sql_test::MemoryProcessor(), u"SELECT Name FROM T WHERE ID < 20 ORDER BY Name");
  SetSortMemoryBound(kBound);
  for (const TSortMemoryCase& c : kSortMemoryCases) {
    SCOPED_TRACE(c.Query);
    // A processor of its own, so that no earlier result is freed while the
    // heap is counted.
    std::unique_ptr<TVLRLocalSQLProcessor> processor = sql_test::MemoryProcessor();
    processor->PrepareStatement(Utf8ToWide(c.Query));
    int64_t growth = 0;
    {
      const THeapPeak peak;
      processor->OpenQuery(nullptr);
      growth = peak.Growth();
    }
    auto* query = dynamic_cast<TVLRSQLCursorCommand*>(processor->LastCommand());
    ASSERT_NE(query, nullptr);
    std::vector<std::string> ours = sql_test::DatasetRows(*query->GetResultDataset());
    std::vector<std::string> expected = FOracle.Rows(c.OracleQuery);
    if (!c.Ordered) {
      std::sort(ours.begin(), ours.end());
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(ours, expected);
    EXPECT_LE(growth, kBound + kBeside);
  }
}

}  // namespace sql_sort_memory_test
}  // namespace vlr
