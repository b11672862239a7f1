// Joins run through the processor on in-memory tables: random small tables
// under every join kind against a brute-force evaluator, outer joins with
// residual ON parts and WHERE, NULL keys, the shapes of FROM, the codes of
// building a join and the index each searched side is served by.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dbengine/sql/vlr_ao_join.h"
#include "dbengine/sql/vlr_sql_cursor_command.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/tables/support/vlr_search_recorder.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace sql_join_test {

using Rows = std::vector<std::string>;

// One row of A (k, s, a) or B (k, s, b).
struct TModelRow {
  std::optional<int32_t> K;
  std::optional<std::string> S;
  int32_t X = 0;
};

std::string ValueText(const std::optional<int32_t>& value) { return value ? std::to_string(*value) : "NULL"; }
std::string ValueText(const std::optional<std::string>& value) { return value ? *value : "NULL"; }

std::string RowText(const TModelRow* a, const TModelRow* b) {
  const auto part = [](const TModelRow* row) {
    if (row == nullptr) return std::string("NULL|NULL|NULL");
    return ValueText(row->K) + "|" + ValueText(row->S) + "|" + std::to_string(row->X);
  };
  return part(a) + "|" + part(b);
}

std::string LiteralText(const TModelRow& row) {
  return "(" + (row.K ? std::to_string(*row.K) : "NULL") + ", " + (row.S ? "'" + *row.S + "'" : "NULL") + ", " +
         std::to_string(row.X) + ")";
}

class SQLJoin : public ::testing::Test {
 protected:
  Rows Run(const std::string& text) { return sql_test::QueryRows(*FProcessor, W(text.c_str())); }
  Rows Sorted(const std::string& text) {
    Rows rows = Run(text);
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  void Exec(const std::string& text) { Run(text); }
  // Tables A (k, s, a) and B (k, s, b) holding rows, with the indexes given
  // as "CREATE INDEX ..." statements.
  void MakeTables(const std::vector<TModelRow>& a_rows, const std::vector<TModelRow>& b_rows,
                  const std::vector<std::string>& indexes = {}) {
    Exec("DROP TABLE IF EXISTS A");
    Exec("DROP TABLE IF EXISTS B");
    Exec("CREATE TABLE A (k INTEGER, s VARCHAR(5), a INTEGER)");
    Exec("CREATE TABLE B (k INTEGER, s VARCHAR(5), b INTEGER)");
    for (const TModelRow& row : a_rows) Exec("INSERT INTO A VALUES " + LiteralText(row));
    for (const TModelRow& row : b_rows) Exec("INSERT INTO B VALUES " + LiteralText(row));
    for (const std::string& index : indexes) Exec(index);
  }
  std::pair<int32_t, std::string> Failure(const std::string& text) {
    return test_util::Failure([&] { Run(text); });
  }

  sql_test::TSQLEngineScope FEngine;
  std::unique_ptr<TVLRLocalSQLProcessor> FProcessor = sql_test::MemoryProcessor();
};

// ---- the model ----

enum TModelKind { mkInner, mkLeft, mkRight, mkFull, mkCross, mkNatural, mkNaturalLeft, mkUsing, mkComma };

// A predicate over a pair (either side null when null-extended): comparisons
// with a NULL operand are false.
using TPairTest = std::function<bool(const TModelRow* a, const TModelRow* b)>;

struct TModelQuery {
  std::string Sql;
  TModelKind Kind = mkInner;
  bool KeyS = false;       // s is a join column too
  TPairTest Residual;      // ON parts that are no equalities (null: none)
  TPairTest Where;         // (null: none)
};

bool TextEqual(const std::string& x, const std::string& y, bool case_insensitive) {
  if (!case_insensitive) return x == y;
  return x.size() == y.size() &&
         std::equal(x.begin(), x.end(), y.begin(), [](char p, char q) { return std::tolower(p) == std::tolower(q); });
}

Rows ModelRows(const TModelQuery& query, const std::vector<TModelRow>& a_rows, const std::vector<TModelRow>& b_rows,
               bool case_insensitive) {
  const bool keyed = query.Kind != mkCross;
  const bool key_s = query.KeyS || query.Kind == mkNatural || query.Kind == mkNaturalLeft;
  const auto pairs = [&](const TModelRow& a, const TModelRow& b) {
    if (keyed && !(a.K && b.K && *a.K == *b.K)) return false;
    if (keyed && key_s && !(a.S && b.S && TextEqual(*a.S, *b.S, case_insensitive))) return false;
    return !query.Residual || query.Residual(&a, &b);
  };
  const bool keep_a = query.Kind == mkLeft || query.Kind == mkFull || query.Kind == mkNaturalLeft;
  const bool keep_b = query.Kind == mkRight || query.Kind == mkFull;
  Rows rows;
  const auto emit = [&](const TModelRow* a, const TModelRow* b) {
    if (!query.Where || query.Where(a, b)) rows.push_back(RowText(a, b));
  };
  std::vector<bool> b_paired(b_rows.size(), false);
  for (const TModelRow& a : a_rows) {
    bool paired = false;
    for (size_t j = 0; j < b_rows.size(); ++j) {
      if (!pairs(a, b_rows[j])) continue;
      paired = true;
      b_paired[j] = true;
      emit(&a, &b_rows[j]);
    }
    if (!paired && keep_a) emit(&a, nullptr);
  }
  for (size_t j = 0; j < b_rows.size(); ++j) {
    if (!b_paired[j] && keep_b) emit(nullptr, &b_rows[j]);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// A random query over A and B with its meaning for the model.
TModelQuery RandomQuery(std::mt19937& random) {
  const auto pick = [&](int32_t n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); };
  TModelQuery query;
  query.Kind = static_cast<TModelKind>(pick(9));
  static const char* const kResiduals[] = {"A.a < B.b", "A.a = 1", "B.b > 2"};
  static const TPairTest kResidualTests[] = {
      [](const TModelRow* a, const TModelRow* b) { return a != nullptr && b != nullptr && a->X < b->X; },
      [](const TModelRow* a, const TModelRow*) { return a != nullptr && a->X == 1; },
      [](const TModelRow*, const TModelRow* b) { return b != nullptr && b->X > 2; },
  };
  static const char* const kWheres[] = {"A.a >= 2", "B.b <= 3", "A.a <> B.b"};
  static const TPairTest kWhereTests[] = {
      [](const TModelRow* a, const TModelRow*) { return a != nullptr && a->X >= 2; },
      [](const TModelRow*, const TModelRow* b) { return b != nullptr && b->X <= 3; },
      // In this dialect a NULL operand makes <> true.
      [](const TModelRow* a, const TModelRow* b) { return a == nullptr || b == nullptr || a->X != b->X; },
  };
  std::string on = " ON A.k = B.k";
  if (pick(2) == 0) {
    query.KeyS = true;
    on += " AND B.s = A.s";
  }
  if (pick(2) == 0) {
    const int32_t r = pick(3);
    on += std::string(" AND ") + kResiduals[r];
    query.Residual = kResidualTests[r];
  }
  std::string from;
  switch (query.Kind) {
    case mkInner: from = "A JOIN B" + on; break;
    case mkLeft: from = "A LEFT JOIN B" + on; break;
    case mkRight: from = "A RIGHT OUTER JOIN B" + on; break;
    case mkFull: from = "A FULL OUTER JOIN B" + on; break;
    case mkCross:
      from = "A CROSS JOIN B";
      query.KeyS = false;
      query.Residual = nullptr;
      break;
    case mkNatural:
    case mkNaturalLeft:
      // A and B share k and s.
      from = query.Kind == mkNatural ? "A NATURAL JOIN B" : "A NATURAL LEFT JOIN B";
      query.Residual = nullptr;
      break;
    case mkUsing:
      from = query.KeyS ? "A JOIN B USING (k, s)" : "A JOIN B USING (k)";
      query.Residual = nullptr;
      break;
    case mkComma:
      from = "A, B";
      query.KeyS = false;
      query.Residual = nullptr;
      break;
  }
  std::vector<std::string> where_parts;
  std::vector<TPairTest> where_tests;
  if (query.Kind == mkComma) where_parts.push_back("A.k = B.k");
  for (int32_t w = 0; w < 3; ++w) {
    if (pick(3) != 0) continue;
    where_parts.push_back(kWheres[w]);
    where_tests.push_back(kWhereTests[w]);
  }
  if (!where_tests.empty()) {
    query.Where = [where_tests](const TModelRow* a, const TModelRow* b) {
      return std::all_of(where_tests.begin(), where_tests.end(), [&](const TPairTest& test) { return test(a, b); });
    };
  }
  query.Sql = "SELECT A.k, A.s, A.a, B.k, B.s, B.b FROM " + from;
  for (size_t i = 0; i < where_parts.size(); ++i) query.Sql += (i == 0 ? " WHERE " : " AND ") + where_parts[i];
  return query;
}

std::vector<TModelRow> RandomRows(std::mt19937& random) {
  static const char* const kTexts[] = {"a", "A", "b"};
  std::vector<TModelRow> rows(random() % 7);
  for (TModelRow& row : rows) {
    if (random() % 5 != 0) row.K = static_cast<int32_t>(random() % 3);
    if (random() % 5 != 0) row.S = kTexts[random() % 3];
    row.X = static_cast<int32_t>(random() % 5);
  }
  return rows;
}

int32_t ModelSteps(int32_t short_steps) {
  const char* setting = std::getenv("VLR_MODEL_STEPS");
  return setting != nullptr ? std::max(1, std::atoi(setting)) : short_steps;
}

TEST_F(SQLJoin, RandomJoinsGiveTheRowsOfABruteForceEvaluation) {
  std::mt19937 random(52);
  const int32_t steps = ModelSteps(120);
  static const std::vector<std::string> kIndexSets[] = {
      {},
      {"CREATE INDEX BK ON B (k)"},
      {"CREATE INDEX AK ON A (k)", "CREATE INDEX BKS ON B (k, s)"},
  };
  for (int32_t step = 0; step < steps; ++step) {
    const bool case_insensitive = step % 4 == 3;
    FProcessor = sql_test::MemoryProcessor(case_insensitive);
    const std::vector<TModelRow> a_rows = RandomRows(random);
    const std::vector<TModelRow> b_rows = RandomRows(random);
    MakeTables(a_rows, b_rows, kIndexSets[step % 3]);
    for (int32_t q = 0; q < 4; ++q) {
      const TModelQuery query = RandomQuery(random);
      SCOPED_TRACE("step " + std::to_string(step) + (case_insensitive ? " (no case): " : ": ") + query.Sql);
      ASSERT_EQ(Sorted(query.Sql), ModelRows(query, a_rows, b_rows, case_insensitive));
    }
  }
}

// Fixed tables for the cases: A = (1,'a',1) (2,'b',2) (NULL,'c',3) (3,'A',4);
// B = (1,'a',5) (1,'x',1) (NULL,'c',6) (4,'A',2).
class SQLJoinCases : public SQLJoin {
 protected:
  SQLJoinCases() {
    MakeTables({{1, "a", 1}, {2, "b", 2}, {std::nullopt, "c", 3}, {3, "A", 4}},
               {{1, "a", 5}, {1, "x", 1}, {std::nullopt, "c", 6}, {4, "A", 2}});
  }
};

TEST_F(SQLJoinCases, OuterJoinsKeepTheirPreservedRows) {
  const std::pair<const char*, Rows> cases[] = {
      // A residual on the preserved side tests partners: every A row stays.
      {"SELECT A.a, B.b FROM A LEFT JOIN B ON A.k = B.k AND A.a = 1", {"1|1", "1|5", "2|NULL", "3|NULL", "4|NULL"}},
      {"SELECT A.a, B.b FROM A LEFT JOIN B ON A.k = B.k AND A.a < B.b", {"1|5", "2|NULL", "3|NULL", "4|NULL"}},
      // A residual on the null-supplying side filters that input.
      {"SELECT A.a, B.b FROM A LEFT JOIN B ON A.k = B.k AND B.b = 1", {"1|1", "2|NULL", "3|NULL", "4|NULL"}},
      // WHERE equalities do not become join columns of an outer join: the
      // null-extended rows go.
      {"SELECT A.a, B.b FROM A LEFT JOIN B ON A.k = B.k WHERE A.s = B.s", {"1|5"}},
      {"SELECT A.a, B.b FROM A RIGHT JOIN B ON A.k = B.k AND A.a > 0", {"1|1", "1|5", "NULL|2", "NULL|6"}},
      {"SELECT A.a, B.b FROM A FULL JOIN B ON A.k = B.k AND A.a < B.b",
       {"1|5", "2|NULL", "3|NULL", "4|NULL", "NULL|1", "NULL|2", "NULL|6"}},
      // NULL keys never pair, through an index or not.
      {"SELECT A.a, B.b FROM A JOIN B ON A.k = B.k", {"1|1", "1|5"}},
      {"SELECT A.a, B.b FROM A JOIN B ON A.s = B.s", {"1|5", "3|6", "4|2"}},
      // A join inside the null-supplying input of an outer join.
      {"SELECT A.a, B.b FROM A LEFT JOIN (B JOIN A AS C ON B.s = C.s) ON A.k = B.k",
       {"1|5", "2|NULL", "3|NULL", "4|NULL"}},
  };
  for (const auto& [text, rows] : cases) {
    SCOPED_TRACE(text);
    Rows expected = rows;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Sorted(text), expected);
  }
}

TEST_F(SQLJoinCases, FromShapesJoinAsWritten) {
  const std::pair<const char*, Rows> cases[] = {
      {"SELECT A.a, B.b FROM A, B WHERE A.k = B.k", {"1|1", "1|5"}},
      {"SELECT A.a, B.b, C.a FROM A JOIN B USING (k) JOIN A C USING (s)", {"1|1|1", "1|5|1"}},
      {"SELECT A.a, B.b FROM A NATURAL JOIN B", {"1|5"}},
      {"SELECT A.a, B.b, C.a FROM A JOIN B JOIN A C ON B.s = C.s ON A.k = B.k", {"1|5|1"}},
      {"SELECT A.a, B.b FROM A JOIN B ON A.k = B.k CROSS JOIN A C WHERE C.a = 4", {"1|1", "1|5"}},
      {"SELECT k, A.a FROM A JOIN B USING (k)", {"1|1", "1|1"}},
  };
  for (const auto& [text, rows] : cases) {
    SCOPED_TRACE(text);
    Rows expected = rows;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Sorted(text), expected);
  }
  // A list without a WHERE equality between its tables is a cross join.
  EXPECT_EQ(Run("SELECT X.a FROM A X, B").size(), 16u);
  EXPECT_EQ(Run("SELECT X.a FROM A X, B, A Y WHERE X.k = Y.k").size(), 12u);
}

TEST_F(SQLJoinCases, BuildingAJoinRaisesItsCodes) {
  const std::pair<const char*, int32_t> cases[] = {
      {"SELECT * FROM A JOIN B ON A.a < B.b", 10333},
      {"SELECT * FROM A LEFT JOIN B ON A.a < B.b WHERE A.k = B.k", 10333},
      {"SELECT * FROM A NATURAL JOIN B AS C", 0},
      // An equality within one table is no join column.
      {"SELECT * FROM A JOIN B ON A.k = A.a", 10333},
      {"SELECT * FROM A JOIN B USING (nope)", 10331},
      {"SELECT * FROM A JOIN B ON A.k = B.k AND A.a = Z.a", 12230},
      {"SELECT * FROM A LEFT JOIN B ON A.k = B.k AND A.a = Z.a", 12230},
  };
  for (const auto& [text, code] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Failure(text).first, code);
  }
  // Tables without a common name have nothing to join on.
  Exec("DROP TABLE IF EXISTS N");
  Exec("CREATE TABLE N (z INTEGER)");
  EXPECT_EQ(Failure("SELECT * FROM A NATURAL JOIN N").first, 10333);
}

TEST_F(SQLJoinCases, FullOuterGivesEachScanRowsPairsThenTheUnpairedSearchedRows) {
  // Neither table has an index on k: A's result gets a temporary one, so B
  // is scanned (its NULL key null-extended in place) and A searched.
  EXPECT_EQ(Run("SELECT A.a, B.b FROM A FULL JOIN B ON A.k = B.k"),
            (Rows{"1|5", "1|1", "NULL|6", "NULL|2", "2|NULL", "3|NULL", "4|NULL"}));
}

TEST_F(SQLJoinCases, TheSearchedSideIsServedByAnIndex) {
  struct TPlanCase {
    const char* Index;
    const char* Query;
    // The searched table's drive: its index and "="; null where the rows
    // are searched in memory, so no index is searched at all.
    const char* Drive;
  };
  const TPlanCase cases[] = {
      // An index of B serves B's searches in the join's searched side.
      {"CREATE INDEX BK ON B (k)", "SELECT A.a FROM A LEFT JOIN B ON A.k = B.k", "B: BK ="},
      {"CREATE INDEX BK ON B (k)", "SELECT A.a FROM A JOIN B ON A.k = B.k", "B: BK ="},
      // Without one an outer join's searched result table gets a temporary
      // index; an inner join keeps the searched rows in memory.
      {nullptr, "SELECT A.a FROM A LEFT JOIN B ON A.k = B.k", "TEMPORARY_TABLE_INDEX_"},
      {nullptr, "SELECT A.a FROM A JOIN B ON A.k = B.k", nullptr},
      {nullptr, "SELECT A.a FROM A RIGHT JOIN B ON A.k = B.k", "TEMPORARY_TABLE_INDEX_"},
      {nullptr, "SELECT A.a FROM A FULL JOIN B ON A.k = B.k", "TEMPORARY_TABLE_INDEX_"},
  };
  for (const TPlanCase& c : cases) {
    SCOPED_TRACE(c.Query);
    MakeTables({{1, "a", 1}, {2, "b", 2}}, {{1, "a", 5}, {3, "c", 1}}, c.Index ? std::vector<std::string>{c.Index}
                                                                                 : std::vector<std::string>{});
    test_support::TSearchRecorder recorder;
    Run(c.Query);
    bool found = false;
    bool index_searched = false;
    for (const std::string& text : recorder.Texts()) {
      if (c.Drive != nullptr && text.find(c.Drive) != std::string::npos && text.ends_with(" =")) found = true;
      if (text.ends_with(" =")) index_searched = true;
    }
    if (c.Drive != nullptr) {
      EXPECT_TRUE(found) << ::testing::PrintToString(recorder.Texts());
    } else {
      EXPECT_FALSE(index_searched) << ::testing::PrintToString(recorder.Texts());
    }
  }
}

// A case-insensitive join over text serves its search only by an index
// whose first column ignores case: B's case-sensitive index is passed over
// for a temporary one, its case-insensitive one is used, and the case
// variants pair either way.
TEST_F(SQLJoinCases, ACaseInsensitiveTextJoinSearchesAnIndexThatIgnoresCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"CREATE INDEX BS ON B (s)", "TEMPORARY_TABLE_INDEX_"},
      {"CREATE INDEX BS ON B (s NOCASE)", "B: BS"},
  };
  for (const auto& [index, drive] : cases) {
    SCOPED_TRACE(index);
    FProcessor = sql_test::MemoryProcessor(true);
    MakeTables({{1, "a", 1}, {2, "b", 2}}, {{1, "A", 5}, {3, "c", 1}}, {index});
    test_support::TSearchRecorder recorder;
    EXPECT_EQ(Run("SELECT A.a, B.b FROM A LEFT JOIN B ON A.s = B.s"), (Rows{"1|5", "2|NULL"}));
    bool found = false;
    for (const std::string& text : recorder.Texts()) {
      if (text.find(drive) != std::string::npos && text.ends_with(" =")) found = true;
    }
    EXPECT_TRUE(found) << ::testing::PrintToString(recorder.Texts());
  }
}

// The searched side's index finds the partners by the scan row's value:
// only values equal to it pair, also where the key cannot hold the value
// (a text longer than the indexed column, a double against an integer
// index), through a unique index, a descending one and one with runs of
// equal keys, with a second join column tested on each row of a run.
TEST_F(SQLJoin, AKeySearchPairsOnlyEqualValues) {
  Exec("DROP TABLE IF EXISTS P");
  Exec("DROP TABLE IF EXISTS Q");
  Exec("CREATE TABLE P (i INTEGER, d DOUBLE, s VARCHAR(8), p INTEGER)");
  Exec("CREATE TABLE Q (i INTEGER, d DOUBLE, s VARCHAR(3), q INTEGER)");
  for (const char* row : {"(1, 1.0, 'abc', 1)", "(2, 2.5, 'abcdef', 2)", "(3, 2.0, 'ABC', 3)", "(4, 4.0, 'b', 4)",
                          "(NULL, NULL, NULL, 5)"}) {
    Exec(std::string("INSERT INTO P VALUES ") + row);
  }
  for (const char* row : {"(1, 1.0, 'abc', 10)", "(2, 2.0, 'abc', 20)", "(3, 2.0, 'ABC', 30)", "(5, NULL, 'b', 40)",
                          "(6, 4.0, NULL, 50)"}) {
    Exec(std::string("INSERT INTO Q VALUES ") + row);
  }
  Exec("CREATE UNIQUE INDEX QI ON Q (i)");
  Exec("CREATE INDEX QD ON Q (d DESC)");
  Exec("CREATE INDEX QS ON Q (s)");
  const std::pair<const char*, Rows> cases[] = {
      {"SELECT P.p, Q.q FROM P JOIN Q ON P.i = Q.i", {"1|10", "2|20", "3|30"}},
      // 2.5 equals no integer; 1.0 and 2.0 equal 1 and 2.
      {"SELECT P.p, Q.q FROM P JOIN Q ON P.d = Q.i", {"1|10", "3|20"}},
      {"SELECT P.p, Q.q FROM P JOIN Q ON P.i = Q.d", {"1|10", "2|20", "2|30", "4|50"}},
      {"SELECT P.p, Q.q FROM P JOIN Q ON P.d = Q.d", {"1|10", "3|20", "3|30", "4|50"}},
      // 'abcdef' cut to the column's three letters is 'abc', which it is not.
      {"SELECT P.p, Q.q FROM P JOIN Q ON P.s = Q.s", {"1|10", "1|20", "3|30", "4|40"}},
      {"SELECT P.p, Q.q FROM P JOIN Q ON P.s = Q.s AND P.i = Q.i", {"1|10", "3|30"}},
      {"SELECT P.p, Q.q FROM P LEFT JOIN Q ON P.s = Q.s AND Q.q > 10", {"1|20", "2|NULL", "3|30", "4|40", "5|NULL"}},
      {"SELECT P.p, Q.q FROM P FULL JOIN Q ON P.i = Q.i",
       {"1|10", "2|20", "3|30", "4|NULL", "5|NULL", "NULL|40", "NULL|50"}},
  };
  for (const auto& [text, rows] : cases) {
    SCOPED_TRACE(text);
    Rows expected = rows;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Sorted(text), expected);
  }
  // A case-insensitive join pairs the case variants through its own index.
  FProcessor = sql_test::MemoryProcessor(true);
  Exec("CREATE INDEX QSN ON Q (s NOCASE)");
  EXPECT_EQ(Sorted("SELECT P.p, Q.q FROM P JOIN Q ON P.s = Q.s"),
            (Rows{"1|10", "1|20", "1|30", "3|10", "3|20", "3|30", "4|40"}));
}

TEST_F(SQLJoinCases, ASubQueryInFromIsReadAsATable) {
  const std::pair<const char*, Rows> cases[] = {
      {"SELECT q.a FROM (SELECT a FROM A WHERE a > 2) q", {"3", "4"}},
      {"SELECT a FROM (SELECT a, s FROM A WHERE s = 'b') AS q", {"2"}},
      {"SELECT q.a, B.b FROM (SELECT k, a FROM A WHERE a < 3) AS q JOIN B ON q.k = B.k", {"1|1", "1|5"}},
      {"SELECT q.n FROM (SELECT a + 1 AS n FROM A) q WHERE q.n > 3 ORDER BY 1", {"4", "5"}},
      {"SELECT q.a FROM (SELECT a FROM A UNION SELECT b FROM B) q WHERE q.a > 4", {"5", "6"}},
  };
  for (const auto& [text, rows] : cases) {
    SCOPED_TRACE(text);
    Rows expected = rows;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Sorted(text), expected);
  }
  const auto [code, message] = Failure("SELECT * FROM (SELECT a FROM Missing) m");
  EXPECT_EQ(code, 10303);
  EXPECT_NE(message.find("SELECT a FROM Missing"), std::string::npos) << message;
}

}  // namespace sql_join_test
}  // namespace vlr
