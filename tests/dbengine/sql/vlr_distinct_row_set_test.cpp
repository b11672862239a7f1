#include "dbengine/sql/vlr_distinct_row_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "tests/dbengine/sql/vlr_sql_test_engine.h"

namespace vlr {
namespace {

using TValueMaker = std::function<void(TVLRVariant&)>;

TValueMaker Int(int32_t v) {
  return [v](TVLRVariant& value) { value.SetAsInteger(v); };
}
TValueMaker Big(int64_t v) {
  return [v](TVLRVariant& value) { value.SetAsInt64(v); };
}
TValueMaker Small(int16_t v) {
  return [v](TVLRVariant& value) { value.SetAsSmallint(v); };
}
TValueMaker Dbl(double v) {
  return [v](TVLRVariant& value) { value.SetAsDouble(v); };
}
TValueMaker Str(const char* v) {
  return [v](TVLRVariant& value) { value.SetAsString(v); };
}
TValueMaker WStr(const char16_t* v) {
  return [v](TVLRVariant& value) { value.SetAsWideString(v); };
}
TValueMaker Null() {
  return [](TVLRVariant& value) { value.SetNull(bftSignedInt32); };
}

// Adds rows of values to the set; the answers of Add.
std::vector<bool> AddRows(TVLRDistinctRowSet& set, const std::vector<std::vector<TValueMaker>>& rows) {
  std::vector<bool> answers;
  for (const auto& makers : rows) {
    std::vector<std::unique_ptr<TVLRVariant>> values;
    std::vector<const TVLRVariant*> pointers;
    for (const TValueMaker& make : makers) {
      values.push_back(std::make_unique<TVLRVariant>());
      make(*values.back());
      pointers.push_back(values.back().get());
    }
    answers.push_back(set.Add(pointers));
  }
  return answers;
}

class DistinctRowSet : public ::testing::Test {
 protected:
  sql_test::TSQLEngineScope FEngine;
};

// Which rows are new, in order: equal values in their common type under the
// case rule are duplicates, whatever their hashes.
TEST_F(DistinctRowSet, RowsAreEqualByValueUnderTheCaseRule) {
  struct TCase {
    const char* Name;
    bool CaseInsensitive;
    std::vector<std::vector<TValueMaker>> Rows;
    std::vector<bool> New;
  };
  const TCase cases[] = {
      {"1 and 1.0", false, {{Int(1)}, {Dbl(1.0)}, {Dbl(1.5)}}, {true, false, true}},
      {"-0 and 0", false, {{Dbl(-0.0)}, {Int(0)}}, {true, false}},
      {"case ignored", true, {{Str("abc")}, {Str("ABC")}, {WStr(u"aBc")}, {Str("abd")}}, {true, false, false, true}},
      {"case counts", false, {{Str("abc")}, {Str("ABC")}, {Str("abc")}}, {true, true, false}},
      {"accents count", true, {{WStr(u"e")}, {WStr(u"\u00e9")}, {WStr(u"\u00c9")}}, {true, true, false}},
      {"nulls", false, {{Null()}, {Null()}, {Int(0)}}, {true, false, true}},
      {"nulls among integers", false, {{Int(3)}, {Null()}, {Int(3)}, {Null()}, {Int(4)}}, {true, true, false, false, true}},
      // 2^53 + 1 is 2^53 as a double: the hashes meet, the numbers do not.
      {"integers past a double's precision", false,
       {{Big(int64_t{1} << 53)}, {Big((int64_t{1} << 53) + 1)}, {Big(int64_t{1} << 53)}, {Big((int64_t{1} << 53) + 1)}},
       {true, true, false, false}},
      {"integer types", false, {{Small(5)}, {Int(5)}, {Small(5)}, {Int(-5)}, {Small(-5)}}, {true, false, false, true, false}},
      {"no common type", false, {{Str("1")}, {Dbl(1.0)}}, {true, true}},
      {"several columns", true,
       {{Int(1), Str("x"), Null()}, {Dbl(1.0), Str("X"), Null()}, {Int(1), Str("x"), Int(0)}},
       {true, false, true}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVLRDistinctRowSet set(c.CaseInsensitive);
    EXPECT_EQ(AddRows(set, c.Rows), c.New);
  }
}

// Across the set's growth every value is kept once: each number comes as
// an integer, then as the equal double (a duplicate), then a half above it
// (new), in a shuffled order.
TEST_F(DistinctRowSet, RowsStayOneEachAcrossGrowth) {
  constexpr int32_t kCount = 5000;
  std::vector<int32_t> numbers(kCount);
  for (int32_t i = 0; i < kCount; ++i) numbers[static_cast<size_t>(i)] = i * 7 - kCount;
  std::shuffle(numbers.begin(), numbers.end(), std::mt19937(56));
  struct TPass {
    std::function<TValueMaker(int32_t)> Make;
    bool New;
  };
  const TPass passes[] = {{[](int32_t n) { return Int(n); }, true},
                          {[](int32_t n) { return Dbl(n); }, false},
                          {[](int32_t n) { return Dbl(n + 0.5); }, true}};
  TVLRDistinctRowSet set(false);
  int32_t wrong = 0;
  for (const TPass& pass : passes) {
    for (const int32_t n : numbers) {
      if (AddRows(set, {{pass.Make(n)}}) != std::vector<bool>{pass.New}) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(set.Count(), 2 * kCount);
  TVLRVariant value;
  value.SetAsDouble(7 - kCount);
  const TVLRVariant* row[] = {&value};
  EXPECT_TRUE(set.Contains(row));
  value.SetAsDouble(8 - kCount);
  EXPECT_FALSE(set.Contains(row));
}

// A set of integers of one type answers a probe of another numeric type by
// value.
TEST_F(DistinctRowSet, AProbeOfAnotherTypeFindsTheEqualInteger) {
  TVLRDistinctRowSet set(false);
  for (int32_t n = -50; n <= 50; ++n) AddRows(set, {{Int(n)}});
  struct TProbe {
    TValueMaker Make;
    bool Found;
  };
  const TProbe probes[] = {{Dbl(-7.0), true}, {Dbl(7.5), false}, {Big(50), true}, {Small(51), false}, {Int(0), true},
                           {Null(), false}};
  for (const TProbe& probe : probes) {
    TVLRVariant value;
    probe.Make(value);
    const TVLRVariant* row[] = {&value};
    EXPECT_EQ(set.Contains(row), probe.Found);
  }
}

// Two different values whose hashes collide, found by search, stay two rows.
TEST_F(DistinctRowSet, ACollidingPairStaysTwoRows) {
  TVLRDistinctRowSet set(false);
  // Numbers of scattered bits meet within a few hundred thousand by the
  // birthday bound; the seed makes the search the same on every run.
  std::unordered_map<uint32_t, double> seen;
  std::mt19937_64 random(20440);
  std::uniform_real_distribution<double> numbers(-1e9, 1e9);
  double a = 0;
  double b = 0;
  bool found = false;
  TVLRVariant value;
  for (int32_t i = 0; i < 2'000'000 && !found; ++i) {
    const double number = numbers(random);
    value.SetAsDouble(number);
    const auto [it, inserted] = seen.emplace(set.ValueHash(value), number);
    if (!inserted && it->second != number) {
      a = it->second;
      b = number;
      found = true;
    }
  }
  ASSERT_TRUE(found) << "no colliding pair found";
  EXPECT_EQ(AddRows(set, {{Dbl(a)}, {Dbl(b)}, {Dbl(a)}, {Dbl(b)}}), (std::vector<bool>{true, true, false, false}));
  EXPECT_EQ(set.Count(), 2);
}

}  // namespace
}  // namespace vlr
