// The differential SQL tests' clause reducer: a differing statement made
// smaller, one clause at a time, while the difference stays. Each step keeps
// the statement inside the classes where both dialects agree (a join keeps
// the equality of its ON, a grouped query its HAVING COUNT(*) > 0, NOT stays
// before a parenthesised condition) and edits both texts alike.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tests/dbengine/sql/vlr_sql_diff_generator.h"

namespace vlr::sql_diff {

// The statements one step smaller than query: TOP with its LIMIT, ORDER BY
// (without TOP), DISTINCT, a WHERE clause, a part of an AND/OR group
// (WHERE, ON, HAVING, sub-queries' conditions), a NOT, an outer or INNER
// join made plain, an IN list's item, a select-list item (without ORDER BY
// and set operators) and an UPDATE's assignment.
std::vector<TDiffQuery> ClauseCandidates(const TDiffQuery& query);

// The smallest statement reached from query by ClauseCandidates steps for
// which differs holds (query itself when none does), trying at most
// max_tries candidates.
TDiffQuery ReduceClauses(const TDiffQuery& query, const std::function<bool(const TDiffQuery&)>& differs,
                         int32_t max_tries = 400);

}  // namespace vlr::sql_diff
