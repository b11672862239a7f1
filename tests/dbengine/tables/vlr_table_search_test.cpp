/*
 * Checks how key conditions become a search. Two conditions on one index are merged into one,
 * found impossible together, or left apart; in a list this is done per index. Then a choice is
 * made between scanning an index by one or two of the conditions and scanning the table. The other
 * tests run FindKey, Locate and FindRecord on stored rows and compare the rows found, their order
 * and the rows read with what the conditions say of each row by itself.
 */
#include "dbengine/tables/vlr_table_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

#include "dbengine/tables/vlr_table_data.h"
#include "tests/dbengine/tables/support/vlr_search_recorder.h"
#include "tests/dbengine/tables/support/vlr_test_expression.h"
#include "tests/dbengine/tables/vlr_table_records_fixture.h"

namespace vlr::tables_test {
namespace {

using test_support::TTestExpression;
using test_support::TTestOperator;
using test_util::FailureCode;

// The enum value is the index into the array, so the names must stand in the order of
// TVLRSearchCondition and the value must lie between 0 and 5.
const char* Name(TVLRSearchCondition condition) {
  static const char* const kNames[] = {"none", "=", "<", ">", "<=", ">="};
  return kNames[condition];
}

class SearchTest : public RecordsTest {
 protected:
  // The key condition on ByAB over one (a) or two (a, b) columns.
  TVLRScanSearchCondition AB(TVLRSearchCondition condition, int32_t a, MaybeInt b = std::nullopt) {
    // Without b the key buffer has a NULL there, but a field count of 1 keeps it out of the
    // comparison. The buffer belongs to keys_ and stays at its address when keys_ grows, because
    // the inner vectors are moved, so earlier conditions remain valid until the test ends.
    return {condition, Key(a, b), b ? 2 : 1, IndexID(u"ByAB"), nullptr};
  }
  // Compares the row with the key over the condition's own number of columns and lets the sign
  // decide. Row (1,7) against the key a = 1 compares as equal, so it meets <= and fails >; against
  // (1,5) it is greater.
  bool Meets(const void* row, const TVLRScanSearchCondition& condition) {
    const int32_t cmp = table_->IndexManager()->CompareRecordBuffersByIndex(
        condition.IndexID, row, condition.KeyRecordBuffer, condition.KeyFieldCount);
    return KeyComparisonMeets(condition.Condition, cmp);
  }
};

// Every cell of the merge table, for both key counts on either side and
// every sign of the key comparison, checked against the rows of a grid: an
// empty merge leaves no row meeting both conditions, a merge keeps exactly
// the rows that met both.
TEST_F(SearchTest, EveryMergeIsSoundOverAGridOfRows) {
  // 16 rows that exist as buffers alone; none is inserted. The keys below use 1 and 2, so the
  // values 0 and 3 give rows on the outer side of each bound.
  std::vector<std::vector<uint8_t>> grid;
  for (int32_t a = 0; a <= 3; ++a) {
    for (int32_t b = 0; b <= 3; ++b) {
      const auto* key = static_cast<const uint8_t*>(Key(a, b));
      grid.emplace_back(key, key + cursor_.RecordBufferSize());
    }
  }
  const TVLRSearchCondition kinds[] = {scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual};
  const std::pair<int32_t, MaybeInt> keys[] = {{1, std::nullopt}, {2, std::nullopt}, {1, 1}, {1, 2}, {2, 1}, {2, 2}};
  int32_t merged_count = 0;
  int32_t empty_count = 0;
  for (TVLRSearchCondition k1 : kinds) {
    for (TVLRSearchCondition k2 : kinds) {
      for (const auto& [a1, b1] : keys) {
        for (const auto& [a2, b2] : keys) {
          const TVLRScanSearchCondition c1 = AB(k1, a1, b1);
          const TVLRScanSearchCondition c2 = AB(k2, a2, b2);
          // The merge writes into its first condition, so it works on a copy and c1 stays as the
          // measure. Both flags start as true, an answer the check below rejects, so the merge has
          // to set them itself.
          TVLRScanSearchCondition result = c1;
          bool merged = true;
          bool empty = true;
          MergeScanConditions(*table_->IndexManager(), result, c2, merged, empty);
          SCOPED_TRACE(std::string(Name(k1)) + " " + std::to_string(a1) + "," + (b1 ? std::to_string(*b1) : "-") +
                       " x " + Name(k2) + " " + std::to_string(a2) + "," + (b2 ? std::to_string(*b2) : "-"));
          EXPECT_FALSE(merged && empty);
          for (const std::vector<uint8_t>& row : grid) {
            const bool both = Meets(row.data(), c1) && Meets(row.data(), c2);
            // An empty answer is wrong if a single row meets both conditions. A merged answer must
            // agree with both conditions on each row, in either direction. Where neither flag is
            // set, nothing is claimed.
            EXPECT_FALSE(empty && both);
            EXPECT_TRUE(!merged || Meets(row.data(), result) == both);
          }
          EXPECT_TRUE(!merged || result.IndexID == c1.IndexID);
          merged_count += merged ? 1 : 0;
          empty_count += empty ? 1 : 0;
        }
      }
    }
  }
  // The table merges or empties most pairs; "none" is kept for few.
  EXPECT_GT(merged_count, 400);
  // 5 x 5 conditions and 6 x 6 keys make 900 pairs. A merge that kept each pair apart would pass
  // the checks in the loop, since they claim nothing then; the two lower limits rule that out.
  EXPECT_GT(empty_count, 100);
}

// The cells by name, as the table states them, with equal and unequal key
// counts: outcome "E", "none", "C1", "C2" or the condition C1 ends with.
TEST_F(SearchTest, MergeTableCells) {
  struct Case {
    TVLRSearchCondition c1;
    int32_t a1;
    MaybeInt b1;
    TVLRSearchCondition c2;
    int32_t a2;
    MaybeInt b2;
    const char* outcome;
  };
  // For example, a = 1 with (a, b) < (1,5) stays "none": (1,3) meets both, (1,6) only the first
  // and (0,9) only the second, and no single condition says that. (1,2) with a < 1 is "E". Both >=
  // and <= on (1,2) leave the equality over two columns, written "= 2".
  const Case cases[] = {
      // Equality against a strict bound on the same leading values: empty
      // only when the equality fixes at least as many columns.
      {scEqual, 1, std::nullopt, scLower, 1, 5, "none"},
      {scEqual, 1, 2, scLower, 1, std::nullopt, "E"},
      {scEqual, 1, 2, scLower, 1, 2, "E"},
      {scEqual, 1, std::nullopt, scGreater, 1, 5, "none"},
      {scEqual, 1, 2, scGreater, 1, std::nullopt, "E"},
      {scLower, 1, 5, scEqual, 1, std::nullopt, "none"},
      {scLower, 1, std::nullopt, scEqual, 1, 2, "E"},
      {scGreater, 1, 5, scEqual, 1, std::nullopt, "none"},
      {scGreater, 1, std::nullopt, scEqual, 1, 2, "E"},
      {scGreater, 1, 2, scEqual, 1, 2, "E"},
      // The other cells as they stand.
      {scEqual, 1, std::nullopt, scEqual, 1, 2, "C2"},
      {scEqual, 1, std::nullopt, scEqual, 2, std::nullopt, "E"},
      {scEqual, 1, std::nullopt, scLower, 2, std::nullopt, "C1"},
      {scEqual, 1, 2, scLowerEqual, 1, std::nullopt, "C1"},
      {scEqual, 1, std::nullopt, scLowerEqual, 1, 2, "none"},
      {scGreaterEqual, 1, 2, scLowerEqual, 1, 2, "= 2"},
      {scGreaterEqual, 1, std::nullopt, scLowerEqual, 1, 2, "none"},
      {scGreater, 1, 2, scLower, 1, 2, "E"},
      {scLower, 1, std::nullopt, scLower, 1, 2, "C1"},
      {scLowerEqual, 1, std::nullopt, scLowerEqual, 1, 2, "C2"},
      {scLower, 1, std::nullopt, scGreaterEqual, 1, 2, "E"},
      {scLower, 1, 2, scGreaterEqual, 1, std::nullopt, "none"},
      {scGreaterEqual, 1, std::nullopt, scGreaterEqual, 2, std::nullopt, "C2"},
  };
  for (const Case& c : cases) {
    TVLRScanSearchCondition c1 = AB(c.c1, c.a1, c.b1);
    const TVLRScanSearchCondition c2 = AB(c.c2, c.a2, c.b2);
    // Each call of AB makes a buffer of its own, so the address tells whose key the result
    // carries. It is noted here because the merge may replace the pointer in c1.
    const void* key1 = c1.KeyRecordBuffer;
    bool merged = false;
    bool empty = false;
    MergeScanConditions(*table_->IndexManager(), c1, c2, merged, empty);
    std::string outcome;
    if (empty) {
      outcome = "E";
    } else if (!merged) {
      outcome = "none";
    } else if (c1.KeyRecordBuffer == c2.KeyRecordBuffer && c1.Condition == c2.Condition) {
      outcome = "C2";
    } else if (c1.KeyRecordBuffer == key1 && c1.Condition == c.c1 && c.b1.has_value() == (c1.KeyFieldCount == 2)) {
      outcome = "C1";
    } else {
      // Neither condition survived as it was, so the outcome is spelled out as the new comparison
      // and its number of key columns.
      outcome = std::string(Name(c1.Condition)) + " " + std::to_string(c1.KeyFieldCount);
    }
    EXPECT_EQ(outcome, c.outcome) << Name(c.c1) << " " << c.a1 << " x " << Name(c.c2) << " " << c.a2;
  }
}

TEST_F(SearchTest, OptimizingMergesPerIndexAndDropsDuplicates) {
  TVLRSearchConditions conditions(4);
  conditions[0].Key = AB(scGreaterEqual, 1, 2);
  // The field count runs over the index's columns, so 1 means b here, although b is the second
  // value given to Key. Condition 3 repeats this key in another buffer, so the duplicate has to be
  // found by value and not by address.
  conditions[1].Key = {scEqual, Key(std::nullopt, 3), 1, IndexID(u"ByB"), nullptr};
  conditions[2].Key = AB(scLowerEqual, 1, 2);
  conditions[3].Key = {scEqual, Key(std::nullopt, 3), 1, IndexID(u"ByB"), nullptr};
  TTestExpression filter(&cursor_);
  TVLRSearchConditionItem expression;
  expression.Expression = &filter;
  // The filter goes in between the key conditions, yet is expected last afterwards. Of five
  // conditions three remain: the two bounds on (1,2) become one equality, and the two equal
  // conditions on ByB become one.
  conditions.insert(conditions.begin() + 1, expression);
  ASSERT_FALSE(OptimizeScanConditions(*table_->IndexManager(), conditions));
  ASSERT_EQ(conditions.size(), 3u);
  EXPECT_EQ(conditions[0].Key.Condition, scEqual);
  EXPECT_EQ(conditions[0].Key.IndexID, IndexID(u"ByAB"));
  EXPECT_EQ(conditions[1].Key.IndexID, IndexID(u"ByB"));
  EXPECT_EQ(conditions[2].Expression, &filter);

  // An empty pair, or an expression that can never hold, empties the
  // search and leaves the conditions alone.
  TVLRSearchConditions contradiction(2);
  contradiction[0].Key = AB(scGreater, 1, 2);
  contradiction[1].Key = AB(scLower, 1, 2);
  EXPECT_TRUE(OptimizeScanConditions(*table_->IndexManager(), contradiction));
  EXPECT_EQ(contradiction.size(), 2u);
  filter.SetIncompatible(true);
  TVLRSearchConditions incompatible(1);
  incompatible[0].Expression = &filter;
  EXPECT_TRUE(OptimizeScanConditions(*table_->IndexManager(), incompatible));
}

// ByAB holds (1,2), (1,7), (2,0), that is ids 2, 1, 3. The key a = 1 admits the first two and the
// range end, (a, b) below (1,5), just the first. Neither condition contains the other, so both
// have to be applied; dropping the range end for the equality would let (1,7) in.
TEST_F(SearchTest, FindKeyOnAShortKeyWithinAnExclusiveLongerRangeEnd) {
  Insert(1, 1, 7);
  const TVLRRecordID wanted = Insert(2, 1, 2);
  Insert(3, 2, 0);
  cursor_.SetIndexID(IndexID(u"ByAB"));
  cursor_.SetRangeEndBuffer(static_cast<uint8_t*>(Key(1, 5)));
  cursor_.SetRangeEndKeyFieldCount(2);
  cursor_.SetRangeEndExclusive(true);
  cursor_.SetKeyBuffer(static_cast<uint8_t*>(Key(1)));
  cursor_.SetKeyFieldCount(1);
  ASSERT_TRUE(table_->FindKey(cursor_, scEqual));
  EXPECT_EQ(cursor_.CurrentRecordID, wanted);
  EXPECT_FALSE(cursor_.FirstPosition);
  // Both buffers belong to keys_, which is destroyed before the cursor, so the cursor gives the
  // pointers up.
  cursor_.SetRangeEndBuffer(nullptr);
  cursor_.SetKeyBuffer(nullptr);
}

TEST_F(SearchTest, SearchesOfAnEmptyTableLeaveThePosition) {
  // The table has no rows, so this id is merely a mark. It and the flag must come through two
  // failed searches and a step that answers grrEOF.
  cursor_.CurrentRecordID = {42, 3};
  cursor_.FirstPosition = true;
  cursor_.SetKeyBuffer(static_cast<uint8_t*>(Key(1)));
  cursor_.SetKeyFieldCount(1);
  cursor_.SetIndexID(IndexID(u"ByAB"));
  TTestExpression expression(&cursor_);
  expression.AddCondition(u"a", TTestOperator::Equal, TVLRVariant(bftSignedInt32));
  EXPECT_FALSE(table_->FindKey(cursor_, scEqual));
  EXPECT_FALSE(table_->Locate(cursor_, &expression));
  EXPECT_EQ(table_->GetRecordBuffer(cursor_, grmNext), grrEOF);
  EXPECT_EQ(cursor_.CurrentRecordID, (TVLRRecordID{42, 3}));
  EXPECT_TRUE(cursor_.FirstPosition);
  // A missing expression is an error even where there is no row to test.
  EXPECT_EQ(FailureCode([&] { table_->Locate(cursor_, nullptr); }), 11375);
  cursor_.SetKeyBuffer(nullptr);
}

// The search observer hears what each search follows: the key condition or
// range it scans an index by, or that it scans the table.
TEST_F(SearchTest, TheSearchObserverHearsWhatDrivesEachSearch) {
  // a is i % 5, so the values 3 and 4 used as keys below each occur in four rows.
  for (int32_t i = 0; i < 20; ++i) Insert(i, i % 5, i);
  const std::string table = U8(table_->TableName()) + ": ";
  test_support::TSearchRecorder recorder;
  cursor_.SetIndexID(IndexID(u"ByAB"));
  cursor_.SetKeyBuffer(static_cast<uint8_t*>(Key(3)));
  cursor_.SetKeyFieldCount(1);
  ASSERT_TRUE(table_->FindKey(cursor_, scEqual));
  cursor_.SetKeyBuffer(nullptr);
  TTestExpression expression(&cursor_);
  TVLRVariant two(bftSignedInt32);
  two.SetAsInteger(2);
  // No index serves <>: the stand-in and its real mirror both scan.
  expression.AddCondition(u"a", TTestOperator::NotEqual, two);
  EXPECT_TRUE(table_->Locate(cursor_, &expression));
  cursor_.SetKeyBuffer(static_cast<uint8_t*>(Key(4)));
  cursor_.SetKeyFieldCount(1);
  ASSERT_TRUE(table_->FindKey(cursor_, scGreaterEqual));
  cursor_.SetKeyBuffer(nullptr);
  // One text for each search, in the order of the calls. The second is a scan although the cursor
  // is set to ByAB, as it has neither a key condition nor a range to follow.
  EXPECT_EQ(recorder.Texts(), (std::vector<std::string>{table + "ByAB =", table + "scan", table + "ByAB >="}));
}

// Which condition drives the scan, for each shape of the conditions. The
// rows fill several pages: a range of a few rows reads fewer.
TEST_F(SearchTest, ScanChoiceByConditionShape) {
  constexpr int32_t kRows = 2000;
  TVLRRecordID first_row;
  TVLRRecordID last_row;
  for (int32_t i = 0; i < kRows; ++i) {
    last_row = Insert(i, i % 5, i);
    if (i == 0) first_row = last_row;
  }
  int32_t estimates = 0;
  int64_t estimate = 1;
  // Takes the place of the index's own estimate, so that each case sets the cost itself, and
  // counts how often it is asked for. Both locals are held by reference, so a change made in the
  // loop below takes effect here.
  table_->Indexes().Estimate = [&](int32_t, const TVLRScanSearchCondition&, const TVLRScanSearchCondition&) {
    ++estimates;
    return estimate;
  };
  const TVLRScanSearchCondition by_id = {scEqual, Key(std::nullopt, std::nullopt, 3), 1, IndexID(u"ById"), nullptr};
  const TVLRScanSearchCondition b_equal = {scEqual, Key(std::nullopt, 3), 1, IndexID(u"ByB"), nullptr};
  const TVLRScanSearchCondition b_low = {scGreaterEqual, Key(std::nullopt, 3), 1, IndexID(u"ByB"), nullptr};
  const TVLRScanSearchCondition b_high = {scLower, Key(std::nullopt, 9), 1, IndexID(u"ByB"), nullptr};
  const TVLRScanSearchCondition a_low = AB(scGreater, 1);
  struct Case {
    const char* shape;
    std::vector<TVLRScanSearchCondition> keys;
    int32_t cursor_index;
    bool go_forward;
    int64_t estimate;
    // Positions in keys, -1 for none. The first condition leads the scan and the second, if there
    // is one, is the range's other bound.
    int32_t first;
    int32_t second;
    // An equality or a lone condition on the cursor's index is expected to be chosen without
    // asking, hence 0; otherwise one question for each range.
    int32_t estimates;
    bool at_last_row = false;  // the current row: the last one, else the first
  };
  const int32_t by_b = IndexID(u"ByB");
  // For {b_high, b_low} going forward the answer is 1 and 0: the scan begins at b >= 3 and has b <
  // 9 as its other bound. Going backward the upper bound leads. The same two bounds at the same
  // estimate of 5 give -1 when the current row is the last in storage order, since scanning on
  // from there has nothing left to read.
  const Case cases[] = {
      {"unique equality first, no estimate", {b_equal, a_low, by_id}, by_b, true, 1, 2, -1, 0},
      {"the only equality", {a_low, b_equal}, -1, true, 1, 1, -1, 0},
      {"a lone key condition on the cursor's index", {b_low}, by_b, true, 1, 0, -1, 0},
      {"a range, lower bound first going forward", {b_high, b_low}, by_b, true, 1, 1, 0, 1},
      {"a range, upper bound first going backward", {b_low, b_high}, by_b, false, 1, 1, 0, 1},
      {"the cheaper of two ranges", {b_low, a_low}, -1, true, 1, 0, -1, 2},
      {"a range that reads more pages than the table has: the table", {b_low, b_high}, by_b, true, 400, -1, -1, 1},
      {"a range over a few of the table's pages", {b_low, b_high}, by_b, true, 5, 0, 1, 1},
      {"storage order, the rows after the current one", {b_low, b_high}, -1, true, 5, 0, 1, 1},
      {"storage order, no rows after the current one", {b_low, b_high}, -1, true, 5, -1, -1, 1, true},
      {"storage order backward, the rows before the current one", {b_low, b_high}, -1, false, 5, 1, 0, 1, true},
      {"no range cheaper than the table: the first key condition", {a_low, b_low}, -1, true, kRows, 0, -1, 2},
      {"no key conditions: the table", {}, by_b, true, 1, -1, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    TVLRSearchConditions conditions;
    for (const TVLRScanSearchCondition& key : c.keys) conditions.push_back({key, nullptr});
    TTestExpression filter(&cursor_);
    // The filter stands behind the keys, so their positions stay as listed in the case. It has no
    // key to scan by and must not be chosen, even where it is the sole condition.
    conditions.push_back({{}, &filter});
    estimates = 0;
    estimate = c.estimate;
    TVLRTableSearch search(*table_, cursor_);
    // Starting at 0 makes sure that an expected -1 was written by the call.
    int32_t first = 0;
    int32_t second = 0;
    search.ChooseScanConditions(1, conditions, c.cursor_index, c.at_last_row ? last_row : first_row, c.go_forward,
                                first, second);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
    EXPECT_EQ(estimates, c.estimates);
  }
}

// Searches against a model of the rows: every combination of a key
// condition, the cursor's order and range and a filter, walked forward and
// backward from the first row through FindRecord, and collected into the
// bitmap.
TEST_F(SearchTest, SearchesFollowTheModelInEveryOrder) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int32_t> small(0, 4);
  // C++ leaves open which of the two value arguments is drawn first, so one seed may give
  // different rows on different platforms. The checks do not depend on that, as the model is read
  // from the stored rows.
  for (int32_t id = 0; id < 40; ++id) {
    Insert(id, random() % 7 == 0 ? MaybeInt() : MaybeInt(small(random)), small(random));
  }
  // Leaves a gap among the rows, which the searches have to pass over.
  TVLRRecordID gone = table_->Rows().LiveRecordIDs()[5];
  table_->Rows().DeleteRecord(gone, 1);
  const int32_t orders[] = {-1, IndexID(u"ByAB"), IndexID(u"ByB"), IndexID(u"ById")};
  // The rows in the cursor's order: record ids for storage order, else the
  // index's order.
  auto ordered = [&](int32_t index_id) {
    std::vector<TVLRRecordID> ids = table_->Rows().LiveRecordIDs();
    if (index_id == -1) return ids;
    // The sort is stable, so rows with equal keys keep the order of LiveRecordIDs. The searches
    // must return such ties in the same order, which matters for ByB, where b has five values for
    // 39 rows.
    std::stable_sort(ids.begin(), ids.end(), [&](const TVLRRecordID& x, const TVLRRecordID& y) {
      return table_->IndexManager()->CompareRecordBuffersByIndex(index_id, table_->Rows().Row(x),
                                                                 table_->Rows().Row(y), 0) < 0;
    });
    return ids;
  };
  for (int32_t step = 0; step < 120; ++step) {
    const int32_t order = orders[step % 4];
    cursor_.SetIndexID(order);
    std::optional<TVLRScanSearchCondition> key;
    // A quarter of the steps has no key condition. The cast of 1 to 5 covers the five comparisons
    // and leaves out 0, which stands for none.
    switch (random() % 4) {
      case 0: break;
      case 1: key = AB(static_cast<TVLRSearchCondition>(1 + random() % 5), small(random)); break;
      case 2: key = AB(static_cast<TVLRSearchCondition>(1 + random() % 5), small(random), small(random)); break;
      default:
        key = TVLRScanSearchCondition{static_cast<TVLRSearchCondition>(1 + random() % 5),
                                      Key(std::nullopt, small(random)), 1, IndexID(u"ByB"), nullptr};
    }
    // The cursor keeps its range from step to step, so an old one has to go before the model for
    // this step is made.
    cursor_.SetRangeStartBuffer(nullptr);
    cursor_.SetRangeEndBuffer(nullptr);
    std::optional<TVLRScanSearchCondition> range_start;
    if (order == IndexID(u"ByAB") && random() % 2 == 0) {
      cursor_.SetRangeStartBuffer(static_cast<uint8_t*>(Key(small(random), small(random))));
      cursor_.SetRangeStartKeyFieldCount(1 + static_cast<int32_t>(random() % 2));
      cursor_.SetRangeStartExclusive(random() % 2 == 0);
      // The same bound written as a condition, so that Meets can judge it for the model: an
      // exclusive start is >, an inclusive one >=.
      range_start = TVLRScanSearchCondition{cursor_.RangeStartExclusive() ? scGreater : scGreaterEqual,
                                            cursor_.RangeStartBuffer(), cursor_.RangeStartKeyFieldCount(), order,
                                            nullptr};
    }
    TTestExpression filter(&cursor_);
    const bool filtered = random() % 2 == 0;
    const int32_t limit = small(random);
    if (filtered) {
      TVLRVariant value(bftSignedInt32);
      value.SetAsInteger(limit);
      filter.AddCondition(u"b", TTestOperator::GreaterEqual, value);
    }
    cursor_.SetFilterExpression(filtered ? &filter : nullptr);
    std::vector<TVLRRecordID> expected;
    for (const TVLRRecordID& id : ordered(order)) {
      const uint8_t* row = table_->Rows().Row(id);
      if (key && !Meets(row, *key)) continue;
      if (range_start && !Meets(row, *range_start)) continue;
      if (filtered && !(GetInt(row, kB) >= limit)) continue;
      expected.push_back(id);
    }
    SCOPED_TRACE("step " + std::to_string(step));
    for (bool forward : {true, false}) {
      std::vector<TVLRRecordID> found;
      TVLRRecordID result;
      bool restart = true;
      // The first call starts from the end the direction begins at. Later calls pass restart as
      // false and go on from the cursor's current row, so the test has to put each found row there
      // itself.
      while (table_->FindRecord(cursor_, nullptr, key ? &*key : nullptr, restart, forward, &result, nullptr, false,
                                false)) {
        found.push_back(result);
        cursor_.CurrentRecordID = result;
        restart = false;
        // Stops the test once more rows are found than exist in the model; a search that returned
        // the same row again would otherwise loop without end.
        ASSERT_LE(found.size(), expected.size());
      }
      std::vector<TVLRRecordID> want = expected;
      // Backward must be the exact reverse, ties included.
      if (!forward) std::reverse(want.begin(), want.end());
      EXPECT_EQ(found, want) << (forward ? "forward" : "backward");
    }
    bitmap_->SetActive(false);
    // Given a bitmap in place of a result, one call collects the matching rows in the cursor's
    // order. The set was switched off first, so the rows of the step before cannot be mixed in.
    table_->FindRecord(cursor_, nullptr, key ? &*key : nullptr, true, true, nullptr, bitmap_.get(), true, false);
    std::vector<TVLRRecordID> shown;
    for (int32_t i = 0; i < bitmap_->VisibleRecords().ItemCount(); ++i) {
      shown.push_back(bitmap_->VisibleRecords().Items(i));
    }
    // Without any condition every row is visible without a list.
    if (bitmap_->Distinct()) {
      EXPECT_FALSE(key || range_start || filtered);
    } else {
      EXPECT_EQ(shown, expected) << "bitmap";
    }
  }
  cursor_.SetFilterExpression(nullptr);
  cursor_.SetRangeStartBuffer(nullptr);
}

// Conditions on the scanned index are tested on each entry's key: a search
// whose conditions all lie on that index reads no row (nor asks which values
// its checks of rows would read), one with a condition on another index or a
// filter reads the rows it must test; each finds the model's rows.
TEST_F(SearchTest, ConditionsOnTheScannedIndexReadNoRow) {
  // Rows on many pages, so that a small range reads fewer than the table.
  for (int32_t id = 0; id < 400; ++id) Insert(id, id % 9 == 0 ? MaybeInt() : MaybeInt(id % 6), id % 7);
  // Over 400 rows a is NULL or 0 to 5 and b is 0 to 6, so each range below matches many rows.
  const int32_t by_ab = IndexID(u"ByAB");
  // Ranges estimated small: the searches scan an index rather than the table.
  table_->Indexes().Estimate = [](int32_t, const TVLRScanSearchCondition&, const TVLRScanSearchCondition&) {
    return int64_t{1};
  };
  const TVLRScanSearchCondition b_below = {scLower, Key(std::nullopt, 4), 1, IndexID(u"ByB"), nullptr};
  TTestExpression filter(&cursor_);
  TVLRVariant three(bftSignedInt32);
  three.SetAsInteger(3);
  filter.AddCondition(u"b", TTestOperator::GreaterEqual, three);
  struct Case {
    const char* shape;
    std::pair<int32_t, int32_t> range_start;  // (a, b) >= on the cursor's range
    std::pair<int32_t, int32_t> range_end;    // (a, b) <=
    std::optional<TVLRScanSearchCondition> key;
    bool filtered;
    bool reads_rows;
  };
  // An equality on a alone stays beside bounds on (a, b) with the same a:
  // the scan follows the bounds and tests the equality.
  const Case cases[] = {
      {"an equality on a within a range on a and b", {3, 1}, {3, 5}, AB(scEqual, 3), false, false},
      {"a range alone", {2, 2}, {4, 1}, std::nullopt, false, false},
      {"a range and a condition on another index", {1, 0}, {4, 2}, b_below, false, true},
      {"a range, an equality and a filter", {3, 1}, {3, 5}, AB(scEqual, 3), true, true},
  };
  cursor_.SetIndexID(by_ab);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    cursor_.SetRangeStartBuffer(static_cast<uint8_t*>(Key(c.range_start.first, c.range_start.second)));
    cursor_.SetRangeStartKeyFieldCount(2);
    cursor_.SetRangeStartExclusive(false);
    cursor_.SetRangeEndBuffer(static_cast<uint8_t*>(Key(c.range_end.first, c.range_end.second)));
    cursor_.SetRangeEndKeyFieldCount(2);
    cursor_.SetRangeEndExclusive(false);
    cursor_.SetFilterExpression(c.filtered ? &filter : nullptr);
    // The model tests each row by itself. The range from (2,2) to (4,1), for instance, holds a = 2
    // with b from 2 up, a = 3 with any b, and a = 4 with b 0 or 1.
    std::vector<TVLRRecordID> expected = table_->Rows().LiveRecordIDs();
    std::erase_if(expected, [&](const TVLRRecordID& id) {
      const uint8_t* row = table_->Rows().Row(id);
      return !Meets(row, AB(scGreaterEqual, c.range_start.first, c.range_start.second)) ||
             !Meets(row, AB(scLowerEqual, c.range_end.first, c.range_end.second)) || (c.key && !Meets(row, *c.key)) ||
             (c.filtered && GetInt(row, kB) < 3);
    });
    std::stable_sort(expected.begin(), expected.end(), [&](const TVLRRecordID& x, const TVLRRecordID& y) {
      return table_->IndexManager()->CompareRecordBuffersByIndex(by_ab, table_->Rows().Row(x), table_->Rows().Row(y),
                                                                 0) < 0;
    });
    // A search that finds nothing could read no row for that reason alone, so each case must have
    // matches.
    ASSERT_FALSE(expected.empty());
    // Both counters run on from case to case, so differences are compared. They are noted after
    // the model is built, which keeps the model's own use of the rows out of the count.
    const int32_t reads_before = table_->Rows().ReadCount;
    const int64_t questions_before = TVLRTableSearch::StoredValueQuestionCount();
    bitmap_->SetActive(false);
    table_->FindRecord(cursor_, nullptr, c.key ? &*c.key : nullptr, true, true, nullptr, bitmap_.get(), true, false);
    if (!c.reads_rows) {
      EXPECT_EQ(TVLRTableSearch::StoredValueQuestionCount(), questions_before);
    }
    std::vector<TVLRRecordID> shown;
    for (int32_t i = 0; i < bitmap_->VisibleRecords().ItemCount(); ++i) {
      shown.push_back(bitmap_->VisibleRecords().Items(i));
    }
    EXPECT_EQ(shown, expected);
    // The count must grow exactly in the cases that need a row's other values. Finding the right
    // rows is not enough, since reading each row would find them too.
    EXPECT_EQ(table_->Rows().ReadCount > reads_before, c.reads_rows);
  }
  // The filter is about to go out of scope and the range buffers belong to keys_, while the cursor
  // lives on into the fixture's destructor.
  cursor_.SetFilterExpression(nullptr);
  cursor_.SetRangeStartBuffer(nullptr);
  cursor_.SetRangeEndBuffer(nullptr);
}

}  // namespace
}  // namespace vlr::tables_test
