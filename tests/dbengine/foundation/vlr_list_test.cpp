/*
 * Tests a list of untyped pointers that keeps its count and its capacity apart. Add first moves
 * the capacity towards the current count and then makes room, so the storage can shrink while
 * items are added. The tests follow that pattern step by step, then check searching and removal,
 * and that a refused call leaves the items alone.
 */
#include "dbengine/foundation/vlr_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dbengine/foundation/vlr_exception.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

using test_util::Failure;

// Makes a recognisable pointer out of a number. It points to nothing, so the list may store and
// compare it but must not dereference it.
void* P(intptr_t n) { return reinterpret_cast<void*>(n); }

TEST(ListTest, AddSetsTheCapacityToTheCountFirst) {
  TVLRList list(100, 10, 100);
  list.SetCount(10);
  EXPECT_EQ(list.Capacity(), 100);
  // The capacity of 100 is far above the count of 10, so Add gives back one step, 100 - 10 = 90,
  // and doubles the release step to 20. The new item still fits.
  list.Add(P(1));
  EXPECT_EQ(list.Count(), 11);
  EXPECT_EQ(list.Capacity(), 90);
  EXPECT_EQ(list.DeAllocBy(), 20);
}

TEST(ListTest, CapacityFollowsTheCountThroughAddsAndDeletes) {
  // Both steps double with use: 0 + 20 = 20 for the first item, 20 - 10 = 10 for the second, 10 +
  // 40 = 50 for the eleventh and 50 - 20 = 30 for the twelfth.
  TVLRList list(0, 10, 100);
  struct Step {
    int32_t count;  // after adding up to this count (or deleting down to it)
    int32_t capacity;
  } const adds[] = {{1, 20}, {2, 10}, {10, 10}, {11, 50}, {12, 30}, {30, 30}};
  for (const Step& step : adds) {
    SCOPED_TRACE(step.count);
    while (list.Count() < step.count) list.Add(P(list.Count() + 1));
    EXPECT_EQ(list.Capacity(), step.capacity);
  }
  for (int32_t i = 0; i < list.Count(); ++i) ASSERT_EQ(list.GetItem(i), P(i + 1));

  list.Delete(0);
  EXPECT_EQ(list.Count(), 29);
  EXPECT_EQ(list.GetItem(0), P(2));
  EXPECT_EQ(list.Capacity(), 30);
  while (list.Count() > 1) list.Delete(list.Count() - 1);
  EXPECT_EQ(list.GetItem(0), P(2));
  list.Delete(0);  // the only item: the storage goes
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 0);
}

TEST(ListTest, IndexOfRemoveSetItemClear) {
  TVLRList list(0, 10, 100);
  for (intptr_t n : {1, 2, 3, 2}) list.Add(P(n));
  EXPECT_EQ(list.IndexOf(P(2)), 1);
  EXPECT_EQ(list.IndexOf(P(9)), -1);
  // Takes out the first match and leaves the later 2 in place; removing a pointer that is not
  // there, as below, does nothing.
  list.Remove(P(2));
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.GetItem(1), P(3));
  EXPECT_EQ(list.GetItem(2), P(2));
  list.Remove(P(9));
  EXPECT_EQ(list.Count(), 3);
  list.SetItem(0, nullptr);
  EXPECT_EQ(list.IndexOf(nullptr), 0);
  // Raising the count from 3 to 5 adds null items.
  list.SetCount(5);
  EXPECT_EQ(list.GetItem(4), nullptr);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 0);
}

TEST(ListTest, ErrorsNameTheIndexAndCount) {
  TVLRList list(0, 10, 100);
  for (intptr_t n = 1; n <= 5; ++n) list.Add(P(n));
  struct Case {
    // Each call is wrapped in a function so that it runs inside Failure, which hands back the
    // error code and message.
    std::function<void()> body;
    int32_t code;
    const char* message;
  } const cases[] = {
      {[&] { list.GetItem(5); }, 11611, "Invalid index 5, count = 5 - Native error: 11611"},
      {[&] { list.GetItem(-1); }, 11611, "Invalid index -1, count = 5 - Native error: 11611"},
      {[&] { list.SetItem(5, nullptr); }, 11610, "Invalid index 5, count = 5 - Native error: 11610"},
      {[&] { list.Delete(7); }, 11612, "Invalid index 7, count = 5 - Native error: 11612"},
      {[&] { list.SetCapacity(-1); }, 11613, "Invalid capacity = -1 - Native error: 11613"},
      // Below the count the list would lose items it still counts.
      {[&] { list.SetCapacity(3); }, 11613, "Invalid capacity = 3 - Native error: 11613"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(Failure(c.body), std::make_pair(c.code, std::string(c.message)));
  }
  EXPECT_EQ(list.Count(), 5);
  EXPECT_EQ(list.GetItem(4), P(5));
}

}  // namespace
}  // namespace vlr
