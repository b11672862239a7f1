/*
 * Checks small engine helpers: tick arithmetic, wait levels, lock wait times, unique names,
 * splitting of name lists, hash combining, sorting of table records and text functions for wide
 * strings. The tests are independent of each other. Where a result depends on time or chance, a
 * fake clock or a fixed random source takes its place, so the expected numbers can be worked out
 * by hand.
 */
#include "dbengine/foundation/vlr_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/random.h"
#include "platform/rtl/text.h"
#include "platform/rtl/threads.h"

namespace vlr {
namespace {

TEST(TickTest, DifferenceAcrossTheWrap) {
  // The subtraction is modulo 2^32: from 0xFFFFFFFE it takes 2 ticks to reach zero and 5 more to
  // reach 5.
  EXPECT_EQ(GetTickCountDiff(5, 0xFFFFFFFEu), 7u);
  EXPECT_EQ(GetTickCountDiff(10, 3), 7u);
  EXPECT_EQ(GetTickCountDiff(3, 3), 0u);
}

TEST(TickTest, WaitLevels) {
  // The rows fit a whole-number step of max_wait / 255 + 1. For 40960 the step is 161, so 161
  // ticks are level 1 and 40959 are level 254; for 256 it is 2, so 255 ticks are level 127. At or
  // beyond the maximum the level is 255, also when the maximum is 0.
  const struct {
    uint32_t elapsed;
    uint32_t max_wait;
    uint8_t level;
  } cases[] = {{0, 40960, 0},     {1, 40960, 0},     {161, 40960, 1},   {40959, 40960, 254},
               {40960, 40960, 255}, {99999, 40960, 255}, {50, 100, 50},  {5, 0, 255},
               {1, 0, 255},       {2, 100, 2},       {255, 256, 127}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.elapsed) + "/" + std::to_string(c.max_wait));
    // The start lies 256 ticks before zero, so the rows with longer waits pass the wrap.
    TFakeClock clock(0xFFFFFF00u + c.elapsed);  // elapsed time crosses the wrap
    EXPECT_EQ(GetWaitLevel(0xFFFFFF00u, c.max_wait), c.level);
  }
}

TEST(LockWaitTimeTest, ProductOrRetryCount) {
  EXPECT_EQ(GetLockWaitTime({1000, 1}), 1000u);
  // A zero second factor does not make the wait zero: the first value is used alone.
  EXPECT_EQ(GetLockWaitTime({1000, 0}), 1000u);
  EXPECT_EQ(GetLockWaitTime({100, 50}), 5000u);
  EXPECT_THROW(GetLockWaitTime({-1, 5}), ERangeError);
  EXPECT_THROW(GetLockWaitTime({-1, 0}), ERangeError);
}

TEST(UniqueNameTest, PrefixXorOfRandomAndTicksThenThreadId) {
  TFakeClock clock(0x0F0F0000u);
  uint32_t draws[] = {0x80000000u, 0x40000000u};
  int next = 0;
  SetRandomSource([&] { return draws[next++ % 2]; });
  const AnsiString name = GenerateUniqueName("TMP");
  // The source refers to local variables, so it must be removed before the test returns.
  SetRandomSource(nullptr);
  // Random(2147483647) of 2^31 and 2^30 (scaled by 2^32) gives 1073741823 and 536870911.
  const uint32_t expected = 1073741823u ^ 0x0F0F0000u ^ 536870911u ^ 0x0F0F0000u;
  EXPECT_EQ(name, "TMP" + std::to_string(expected) + "_" + std::to_string(GetCurrentThreadId()));
}

struct Collect {
  std::vector<WideString> items;
  void Add(const WideString& s) { items.push_back(s); }
};

TEST(SplitNameListTest, Cases) {
  // Text without a separator comes through untouched, blanks and all, and even an empty text gives
  // one name. Otherwise names are trimmed; nothing between two separators is dropped, but blanks
  // alone give an empty name.
  const struct {
    const char16_t* text;
    std::vector<WideString> names;
  } cases[] = {
      {u"a; b,,c", {u"a", u"b", u"c"}},
      {u"  a  ", {u"  a  "}},
      {u"a;", {u"a"}},
      {u"a;   ;b", {u"a", u"", u"b"}},
      {u"\ta\r;b", {u"a", u"b"}},
      {u";x", {u"x"}},
      {u"", {u""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.text));
    Collect list;
    SplitNameList(c.text, list);
    EXPECT_EQ(list.items, c.names);
  }
}

TEST(CombineHashValuesTest, PermutationRows) {
  // Row 0 reverses the value to 0xDDCCBBAA, and the XOR with 0x11223344 gives 0xCCEE88EE. Index 12
  // gives the same result because the rows repeat after 12.
  EXPECT_EQ(CombineHashValues(0x11223344u, 0xAABBCCDDu, 0), 0xCCEE88EEu);
  EXPECT_EQ(CombineHashValues(0x11223344u, 0xAABBCCDDu, 12), 0xCCEE88EEu);
  // Row 1: P = 0, 3, 1, 2 for bytes 3..0 of value 0x03020100 (byte i = i).
  EXPECT_EQ(CombineHashValues(0, 0x03020100u, 1), 0x00030102u);
  EXPECT_EQ(CombineHashValues(0, 0x03020100u, 2), 0x03010200u);
  EXPECT_EQ(CombineHashValues(0, 0x03020100u, 11), 0x01000203u);
  EXPECT_EQ(CombineHashValues(0xFFFFFFFFu, 0, 7), 0xFFFFFFFFu);
}

TEST(SortTableInfoArrayTest, SortsByNameIgnoringCaseAndMovesWholeRecords) {
  TVLRTableInfoArray info = {{u"pear", u"p", {1}, 1.0},   {u"Apple", u"a", {2}, 2.0}, {u"banana", u"b", {3}, 3.0},
                             {u"apricot", u"r", {4}, 4.0}, {u"Zulu", u"z", {5}, 5.0}};
  // The upper bound is inclusive, hence the size minus one.
  SortTableInfoArray(info, 0, static_cast<int32_t>(info.size()) - 1);
  std::vector<WideString> names;
  for (const auto& t : info) names.push_back(t.TableName + u"/" + t.Comment);
  EXPECT_EQ(names, (std::vector<WideString>{u"Apple/a", u"apricot/r", u"banana/b", u"pear/p", u"Zulu/z"}));
  // The state 3 belongs to banana, so it must have moved with the name. With case taken into
  // account, Zulu would come before apricot.
  EXPECT_EQ(info[2].TableState.TableState, 3u);
  TVLRTableInfoArray one = {{u"x", u"", {}, 0}};
  SortTableInfoArray(one, 0, 0);
  EXPECT_EQ(one.size(), 1u);
}

TEST(WideTextTest, LocaleHelpers) {
  EXPECT_EQ(CompareWide(u"abc", u"ABC", false), 0);
  EXPECT_NE(CompareWide(u"abc", u"ABC", true), 0);
  EXPECT_LT(CompareWide(u"a", u"b", true), 0);
  // The sharp s has no single upper-case letter here and stays as it is, so the length does not
  // change.
  EXPECT_EQ(UpperCaseWide(u"stra\u00dfe \u00e9"), u"STRA\u00dfE \u00c9");
  EXPECT_EQ(LowerCaseWide(u"\u0416A"), u"\u0436a");
  EXPECT_EQ(PCharLength(nullptr), 0);
  EXPECT_EQ(PCharLength("abc"), 3);
}

}  // namespace
}  // namespace vlr
