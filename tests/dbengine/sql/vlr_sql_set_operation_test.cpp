// UNION, INTERSECT and EXCEPT run through the processor on in-memory tables:
// random small tables against a model of the operations (an integer column
// paired with a double one, text in case variants, NULLs), the column
// pairing rules, the expression's ORDER BY and INTO.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dbengine/sql/vlr_sql_cursor_command.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace sql_set_operation_test {

using Rows = std::vector<std::string>;

// A row of P (i, s) or Q (d, s) as both sides pair them: a number and a text.
struct TSetRow {
  std::optional<double> N;
  std::optional<std::string> S;
};

std::string NumberText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string RowText(const TSetRow& row) {
  return (row.N ? NumberText(*row.N) : "NULL") + "|" + (row.S ? *row.S : "NULL");
}

bool SameText(const std::string& x, const std::string& y, bool case_insensitive) {
  if (!case_insensitive) return x == y;
  return x.size() == y.size() &&
         std::equal(x.begin(), x.end(), y.begin(), [](char p, char q) { return std::tolower(p) == std::tolower(q); });
}

// Rows are equal as DISTINCT finds them: NULL equals NULL.
bool SameRow(const TSetRow& x, const TSetRow& y, bool case_insensitive) {
  if (x.N.has_value() != y.N.has_value() || (x.N && *x.N != *y.N)) return false;
  if (x.S.has_value() != y.S.has_value()) return false;
  return !x.S || SameText(*x.S, *y.S, case_insensitive);
}

bool Holds(const std::vector<TSetRow>& rows, const TSetRow& row, bool case_insensitive) {
  return std::any_of(rows.begin(), rows.end(), [&](const TSetRow& r) { return SameRow(r, row, case_insensitive); });
}

std::vector<TSetRow> Distinct(const std::vector<TSetRow>& rows, bool case_insensitive) {
  std::vector<TSetRow> kept;
  for (const TSetRow& row : rows) {
    if (!Holds(kept, row, case_insensitive)) kept.push_back(row);
  }
  return kept;
}

enum TSetKind { skUnion, skIntersect, skExcept };

// The operation's rows in their order.
Rows ModelRows(TSetKind kind, bool all, const std::vector<TSetRow>& left, const std::vector<TSetRow>& right,
               bool case_insensitive) {
  std::vector<TSetRow> rows;
  if (kind == skUnion) {
    rows = left;
    rows.insert(rows.end(), right.begin(), right.end());
  } else {
    // EXCEPT scans the left side; INTERSECT the left one only when the
    // right has fewer rows.
    const bool scan_left = kind == skExcept || right.size() < left.size();
    const std::vector<TSetRow>& scanned = scan_left ? left : right;
    const std::vector<TSetRow>& searched = scan_left ? right : left;
    for (const TSetRow& row : scanned) {
      if (Holds(searched, row, case_insensitive) == (kind == skIntersect)) rows.push_back(row);
    }
  }
  if (!all) rows = Distinct(rows, case_insensitive);
  Rows texts;
  for (const TSetRow& row : rows) texts.push_back(RowText(row));
  return texts;
}

class SQLSetOperation : public ::testing::Test {
 protected:
  Rows Run(const std::string& text) { return sql_test::QueryRows(*FProcessor, W(text.c_str())); }
  void Exec(const std::string& text) { Run(text); }
  std::vector<std::string> Columns() {
    auto& query = dynamic_cast<TVLRSQLCursorCommand&>(*FProcessor->LastCommand());
    return sql_test::DatasetColumns(*query.GetResultDataset());
  }
  // P (i INTEGER, s) and Q (d DOUBLE, s): P's numbers are whole.
  void MakeTables(const std::vector<TSetRow>& p_rows, const std::vector<TSetRow>& q_rows) {
    Exec("DROP TABLE IF EXISTS P");
    Exec("DROP TABLE IF EXISTS Q");
    Exec("CREATE TABLE P (i INTEGER, s VARCHAR(5), t VARCHAR(5))");
    Exec("CREATE TABLE Q (d DOUBLE, s VARCHAR(5), b BLOB)");
    const auto literal = [](const TSetRow& row) {
      return (row.N ? NumberText(*row.N) : "NULL") + ", " + (row.S ? "'" + *row.S + "'" : "NULL");
    };
    for (const TSetRow& row : p_rows) Exec("INSERT INTO P (i, s) VALUES (" + literal(row) + ")");
    for (const TSetRow& row : q_rows) Exec("INSERT INTO Q (d, s) VALUES (" + literal(row) + ")");
  }

  sql_test::TSQLEngineScope FEngine;
  std::unique_ptr<TVLRLocalSQLProcessor> FProcessor = sql_test::MemoryProcessor();
};

std::vector<TSetRow> RandomSetRows(std::mt19937& random, bool whole) {
  static const char* const kTexts[] = {"a", "A", "b"};
  std::vector<TSetRow> rows(random() % 7);
  for (TSetRow& row : rows) {
    if (random() % 5 != 0) row.N = static_cast<double>(random() % 3) + (whole || random() % 2 == 0 ? 0.0 : 0.5);
    if (random() % 5 != 0) row.S = kTexts[random() % 3];
  }
  return rows;
}

TEST_F(SQLSetOperation, RandomSetOperationsGiveTheRowsOfTheModel) {
  const char* setting = std::getenv("VLR_MODEL_STEPS");
  const int32_t steps = setting != nullptr ? std::max(1, std::atoi(setting)) : 80;
  static const char* const kOperators[] = {"UNION", "INTERSECT", "EXCEPT"};
  std::mt19937 random(109);
  for (int32_t step = 0; step < steps; ++step) {
    const bool case_insensitive = step % 3 == 2;
    FProcessor = sql_test::MemoryProcessor(case_insensitive);
    const std::vector<TSetRow> p_rows = RandomSetRows(random, true);
    const std::vector<TSetRow> q_rows = RandomSetRows(random, false);
    MakeTables(p_rows, q_rows);
    for (int32_t kind = skUnion; kind <= skExcept; ++kind) {
      for (const bool all : {false, true}) {
        for (const bool p_first : {true, false}) {
          const std::string p_select = "SELECT i, s FROM P";
          const std::string q_select = "SELECT d, s FROM Q";
          const std::string text = (p_first ? p_select : q_select) + " " + kOperators[kind] + (all ? " ALL " : " ") +
                                   (p_first ? q_select : p_select);
          SCOPED_TRACE("step " + std::to_string(step) + (case_insensitive ? " (no case): " : ": ") + text);
          Rows expected = ModelRows(static_cast<TSetKind>(kind), all, p_first ? p_rows : q_rows,
                                    p_first ? q_rows : p_rows, case_insensitive);
          Rows rows = Run(text);
          // UNION ALL gives the left rows, then the right ones; the other
          // forms are compared as multisets.
          if (kind != skUnion || !all) {
            std::sort(rows.begin(), rows.end());
            std::sort(expected.begin(), expected.end());
          }
          ASSERT_EQ(rows, expected);
        }
      }
    }
  }
}

class SQLSetOperationCases : public SQLSetOperation {
 protected:
  SQLSetOperationCases() {
    MakeTables({{1, "a"}, {2, "b"}, {2, "b"}, {std::nullopt, "c"}}, {{2, "b"}, {2.5, "A"}, {std::nullopt, "c"}});
  }
};

TEST_F(SQLSetOperationCases, ColumnsPairByPositionNameOrList) {
  struct TCase {
    const char* Text;
    std::vector<std::string> Columns;
    Rows Expected;
  };
  const TCase cases[] = {
      // By position, up to the smaller column count, named by the left.
      {"SELECT i, s, t FROM P WHERE i = 1 UNION ALL SELECT d, s FROM Q WHERE d > 2", {"i", "s"}, {"1|a", "2.5|A"}},
      // CORRESPONDING: the left column's name found exactly on the right.
      {"SELECT i AS n, s FROM P WHERE i = 1 UNION ALL CORRESPONDING SELECT s, d AS n FROM Q WHERE d > 2",
       {"n", "s"},
       {"1|a", "2.5|A"}},
      {"SELECT i AS n, s FROM P WHERE i = 1 UNION ALL CORRESPONDING SELECT s, d AS N FROM Q WHERE d > 2",
       {"s"},
       {"a", "A"}},
      // BY: names in any case; one missing on a side is passed over.
      {"SELECT i, s FROM P WHERE i = 1 UNION ALL CORRESPONDING BY (S, zz) SELECT d, s FROM Q WHERE d > 2",
       {"s"},
       {"a", "A"}},
      // A BLOB pair is left out (two BLOBs have no common type to compare
      // in, and only UNION without ALL would take a non-scalar column) and
      // takes no place.
      {"SELECT b, s FROM Q WHERE d > 2 UNION ALL SELECT b, s FROM Q WHERE d > 2", {"s"}, {"A", "A"}},
      {"SELECT b, s FROM Q WHERE d > 2 EXCEPT SELECT b, s FROM Q WHERE d < 2", {"s"}, {"A"}},
      {"SELECT b, s FROM Q WHERE d > 2 UNION SELECT b, s FROM Q WHERE d > 2", {"s"}, {"A"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Run(c.Text), c.Expected);
    EXPECT_EQ(Columns(), c.Columns);
  }
  EXPECT_EQ(test_util::FailureCode(
                [&] { Run("SELECT i AS n FROM P UNION ALL CORRESPONDING SELECT d AS m FROM Q"); }),
            10339);
}

TEST_F(SQLSetOperationCases, OperatorsNestOrderAndWriteAsTheExpressionSays) {
  const std::pair<const char*, Rows> cases[] = {
      // INTERSECT binds tighter: P UNION (Q INTERSECT P) is P's rows.
      {"SELECT i FROM P UNION SELECT d FROM Q INTERSECT SELECT i FROM P ORDER BY 1", {"NULL", "1", "2"}},
      {"(SELECT i FROM P UNION SELECT d FROM Q) INTERSECT SELECT i FROM P ORDER BY 1", {"NULL", "1", "2"}},
      {"SELECT i FROM P MINUS SELECT d FROM Q ORDER BY 1", {"1"}},
      {"SELECT i FROM P EXCEPT ALL SELECT d FROM Q WHERE d > 2", {"1", "2", "2", "NULL"}},
      {"SELECT i FROM P UNION SELECT d FROM Q ORDER BY 1 DESC", {"2.5", "2", "1", "NULL"}},
      {"SELECT i FROM P INTERSECT SELECT d FROM Q ORDER BY 1", {"NULL", "2"}},
      {"SELECT i FROM P WHERE i > 5 UNION ALL SELECT d FROM Q WHERE d > 5", {}},
      {"SELECT i FROM P WHERE i > 5 INTERSECT SELECT d FROM Q", {}},
      {"SELECT d FROM Q EXCEPT SELECT i FROM P WHERE i > 5 ORDER BY 1", {"NULL", "2", "2.5"}},
  };
  for (const auto& [text, rows] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Run(text), rows);
  }
  // The INTO of a SELECT after UNION names the result's table.
  Exec("DROP TABLE IF EXISTS U");
  Run("SELECT i FROM P WHERE i = 1 UNION SELECT d INTO U FROM Q WHERE d > 2");
  EXPECT_EQ(Run("SELECT * FROM U"), (Rows{"1", "2.5"}));
}

}  // namespace sql_set_operation_test
}  // namespace vlr
