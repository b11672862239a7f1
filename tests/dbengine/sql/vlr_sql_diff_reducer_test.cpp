// The differential runner's clause reducer: statements of each generated
// shape shrink to the clauses a planted difference needs, both dialects'
// texts alike, and a real difference between the engines shrinks in clauses
// and rows while it stays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dbengine/sql/vlr_sql_diff_reducer.h"
#include "tests/dbengine/sql/vlr_sql_diff_runner.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"

namespace vlr::sql_diff {
namespace {

// One statement to shrink and what it must shrink to. ReducedTheirs may stay empty when both
// dialects end with the same text; the loop then compares the SQLite text with ReducedOurs.
struct TReducerCase {
  const char* Name;
  TDiffQuery Query;
  // The difference "stays" while both texts hold this piece.
  std::string Needed;
  std::string ReducedOurs;
  std::string ReducedTheirs;
};

// Builds a query whose text is valid in both dialects, so it does not suit TOP and LIMIT. The
// numbers in order are 1-based select-list positions and must match the text's ORDER BY.
TDiffQuery Same(const std::string& text, std::vector<int32_t> order = {}, bool modifies = false) {
  TDiffQuery query;
  query.Ours = query.Theirs = text;
  query.Order = std::move(order);
  query.Modifies = modifies;
  return query;
}

TEST(SQLDiffReducer, ClausesShrinkToWhatTheDifferenceNeeds) {
  TDiffQuery limited;
  // The one case whose dialects differ at the start: TOP 5, 2 asks for five rows from the second
  // on, which SQLite writes as LIMIT 5 OFFSET 1. Both must go in one step, or the two texts would
  // no longer ask for the same rows.
  limited.Ours =
      "SELECT DISTINCT TOP 5, 2 ia, sa, id FROM ta WHERE ((ia < 3 AND sa LIKE 'a%') OR da > 1.00) ORDER BY ia DESC, id";
  limited.Theirs =
      "SELECT DISTINCT ia, sa, id FROM ta WHERE ((ia < 3 AND sa LIKE 'a%') OR da > 1.00) ORDER BY ia DESC, id LIMIT 5 "
      "OFFSET 1";
  // ORDER BY ia DESC, id sorts by the first and third items of the select list ia, sa, id.
  limited.Order = {1, 3};
  const std::vector<TReducerCase> cases = {
      {"TOP with its LIMIT, ORDER BY, DISTINCT, group parts and select items", limited, "sa LIKE 'a%'",
       "SELECT id FROM ta WHERE sa LIKE 'a%'", "SELECT id FROM ta WHERE sa LIKE 'a%'"},
      {"an AND inside BETWEEN is no group's", Same("SELECT id, sa FROM ta WHERE (ia > 2 OR sa BETWEEN 'a' AND 'b')"),
       "sa BETWEEN 'a' AND 'b'", "SELECT sa FROM ta WHERE sa BETWEEN 'a' AND 'b'", ""},
      {"an outer join keeps its ON equality",
       Same("SELECT ta.ia, tb.sa, ta.id FROM ta LEFT JOIN tb ON (ta.ia = tb.ia AND (tb.na IS NULL OR ta.da < 2.00)) "
            "WHERE (ta.sa = 'b' AND tb.ns LIKE 'a_')"),
       "ta.da < 2.00", "SELECT ta.id FROM ta JOIN tb ON (ta.ia = tb.ia AND ta.da < 2.00)", ""},
      {"a grouped query keeps COUNT(*) > 0",
       Same("SELECT sa, COUNT(*), AVG(ib) FROM tc WHERE ia IN (1, 2, 3) GROUP BY sa, na HAVING (COUNT(*) > 0 AND "
            "MAX(da) >= 2) ORDER BY 2 DESC",
            {2}),
       "AVG(ib)", "SELECT AVG(ib) FROM tc GROUP BY sa, na HAVING COUNT(*) > 0", ""},
      {"an IN list loses items", Same("SELECT id FROM ta WHERE ia IN (1, 2, 3)"), "2",
       "SELECT id FROM ta WHERE ia IN (2)", ""},
      {"NOT goes, a correlation stays",
       Same("SELECT ta.id, ta.sa FROM ta WHERE NOT EXISTS (SELECT id FROM tb WHERE (tb.ia = ta.ia AND (NOT (tb.sa IN "
            "('a', 'b') AND tb.ib > 2))))"),
       "tb.ib > 2",
       "SELECT ta.sa FROM ta WHERE NOT EXISTS (SELECT id FROM tb WHERE (tb.ia = ta.ia AND tb.ib > 2))", ""},
      {"a NOT keeps its condition parenthesised", Same("SELECT id FROM ta WHERE (NOT (ia > 2 OR sa = 'b'))"),
       "NOT (", "SELECT id FROM ta WHERE (NOT (sa = 'b'))", ""},
      {"a scalar sub-query keeps its one-row equality",
       Same("SELECT ta.id, (SELECT tb.ib FROM tb WHERE tb.id = ta.id) FROM ta WHERE ta.ia > 3"), "SELECT tb.ib",
       "SELECT (SELECT tb.ib FROM tb WHERE tb.id = ta.id) FROM ta", ""},
      {"set operations keep their select lists",
       Same("SELECT ia, sa FROM ta WHERE ia > 1 UNION SELECT ib, sa FROM tb WHERE (sa = 'a' OR ib < 0)"), "UNION",
       "SELECT ia, sa FROM ta UNION SELECT ib, sa FROM tb", ""},
      {"an UPDATE loses assignments and its WHERE",
       Same("UPDATE tb SET ia = 3, sa = 'c' WHERE (ia > 2 OR sa BETWEEN 'a' AND 'b')", {}, true), "sa = 'c'",
       "UPDATE tb SET sa = 'c'", ""},
  };
  for (const TReducerCase& c : cases) {
    SCOPED_TRACE(c.Name);
    int32_t tries = 0;
    // The predicate only searches the texts, so no engine runs here and the expected result
    // depends on the reducer alone. Requiring the piece in both texts rejects a step that removes
    // it from just one dialect.
    const TDiffQuery reduced = ReduceClauses(c.Query, [&](const TDiffQuery& candidate) {
      ++tries;
      return candidate.Ours.find(c.Needed) != std::string::npos && candidate.Theirs.find(c.Needed) != std::string::npos;
    });
    EXPECT_EQ(reduced.Ours, c.ReducedOurs);
    EXPECT_EQ(reduced.Theirs, c.ReducedTheirs.empty() ? c.ReducedOurs : c.ReducedTheirs);
    EXPECT_EQ(reduced.Modifies, c.Query.Modifies);
    // A statement that has lost its ORDER BY must lose its Order too. Otherwise SameResult would
    // still compare the rows in sequence, though neither engine promises one.
    EXPECT_TRUE(reduced.Order.empty() || reduced.Ours.find(" ORDER BY ") != std::string::npos);
    // Far below the default limit of 400 tries, so the reduction ended because no step was left
    // and not because it was cut off.
    EXPECT_LT(tries, 100);
  }
}

// The predicate accepts everything, so a single candidate would be enough to change the text. An
// unchanged result shows that the reducer makes up no step for a minimal statement.
TEST(SQLDiffReducer, AStatementWithNoStepLeftStaysWhole) {
  const TDiffQuery query = Same("SELECT id FROM ta");
  EXPECT_TRUE(ClauseCandidates(query).empty());
  const TDiffQuery reduced = ReduceClauses(query, [](const TDiffQuery&) { return true; });
  EXPECT_EQ(reduced.Ours, query.Ours);
}

// Makes a value that is not NULL. For a text the number is a mere filler, and for a number the
// text stays empty.
TDiffValue Value(TDiffColumnType type, double number, const std::string& text = "") {
  TDiffValue value;
  value.Null = false;
  value.Type = type;
  value.Number = number;
  value.Text = text;
  return value;
}

// A planted difference between the engines: over no rows a grouped query
// gives one row of reset aggregates here and none in SQLite, which is why
// the generator guards its groups with HAVING COUNT(*) > 0.
TEST(SQLDiffReducer, APlantedDifferenceShrinksInClausesAndRows) {
  sql_test::TSQLEngineScope engine;
  TDiffWorld world;
  for (const char* name : {"ta", "tb"}) {
    TDiffTable table;
    table.Name = name;
    // No number stored here is above 12 and the doubles end at 3.0, so neither ia > 100 nor da >
    // 1000.00 holds for any row. The WHERE therefore leaves the grouped query nothing to group,
    // which is the planted difference.
    for (int32_t id = 1; id <= 12; ++id) {
      TDiffValue null;
      table.Rows.push_back({Value(dctInteger, id), Value(dctInteger, id % 4), Value(dctInteger, -id),
                            Value(dctDouble, id / 4.0), Value(dctText, 0, id % 2 == 0 ? "ab" : "c"), null, null, null});
    }
    world.Tables.push_back(table);
  }
  const TDiffQuery query =
      Same("SELECT DISTINCT sa, COUNT(*), MAX(da) FROM ta WHERE ((ia > 100 AND sa LIKE 'a%') OR da > 1000.00) "
           "GROUP BY sa, ia ORDER BY 1 DESC",
           {1});
  // Stops the test if the engines agree, since reducing a statement that does not differ would say
  // nothing about the reducer.
  ASSERT_TRUE(QueryDiffers(world, query, false));
  // Needs all three passes of ReduceCase: while ta has rows, the WHERE is what keeps them from the
  // groups. Once the row pass has emptied ta, the second clause pass can drop the WHERE as well.
  const TDiffCase reduced = ReduceCase(world, query, false);
  EXPECT_TRUE(QueryDiffers(reduced.World, reduced.Query, false));
  // Nothing the difference does not need is left: one aggregate, no
  // DISTINCT, ORDER BY or WHERE (no table rows left for it to filter).
  EXPECT_EQ(reduced.Query.Ours, "SELECT MAX(da) FROM ta GROUP BY sa, ia");
  EXPECT_EQ(reduced.Query.Theirs, reduced.Query.Ours);
  EXPECT_TRUE(reduced.World.Tables[0].Rows.empty());
  // The query never names tb, so each attempt to drop its rows keeps the difference.
  EXPECT_TRUE(reduced.World.Tables[1].Rows.empty());
}

}  // namespace
}  // namespace vlr::sql_diff
