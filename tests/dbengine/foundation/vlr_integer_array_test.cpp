/*
 * Tests a growable array of integers whose storage is enlarged and cut in steps that double up to
 * a cap. Item count and allocated count are tracked separately, and index checks go by the item
 * count. The constructor takes the initial size, the first step and the cap.
 */
#include "dbengine/foundation/vlr_integer_array.h"

#include <gtest/gtest.h>

namespace vlr {
namespace {

TEST(IntegerArrayTest, GrowthDoublesTheStepUpToTheCap) {
  // The step is doubled before it is used: 10 becomes 20 for the first item, then 0 + 20 = 20, 20
  // + 40 = 60 and 60 + 80 = 140. The next doubling would give 160 but is capped at 100, hence 240
  // and 340.
  TVLRIntegerArray array(0, 10, 100);
  EXPECT_EQ(array.AllocItemCount(), 0);
  struct Step {
    int32_t items;
    int32_t alloc;
    int32_t alloc_by;
  } const steps[] = {{1, 20, 20}, {20, 20, 20}, {21, 60, 40}, {60, 60, 40},
                     {61, 140, 80}, {141, 240, 100}, {241, 340, 100}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.items);
    while (array.ItemCount() < step.items) array.Append(array.ItemCount());
    EXPECT_EQ(array.AllocItemCount(), step.alloc);
    EXPECT_EQ(array.AllocBy(), step.alloc_by);
  }
  for (int32_t i = 0; i < array.ItemCount(); ++i) ASSERT_EQ(array.Items(i), i);
}

TEST(IntegerArrayTest, ShrinksOnlyWithEnoughSlack) {
  TVLRIntegerArray array(0, 10, 100);
  while (array.ItemCount() < 240) array.Append(7);
  ASSERT_EQ(array.AllocItemCount(), 240);

  // Five unused items are less than the release step of 10, so the storage stays.
  array.SetSize(235);
  EXPECT_EQ(array.AllocItemCount(), 240);
  EXPECT_EQ(array.deAllocBy(), 10);

  // Forty unused items are enough: the storage is cut to the new size and the release step doubles
  // to 20.
  array.SetSize(200);
  EXPECT_EQ(array.AllocItemCount(), 200);
  EXPECT_EQ(array.deAllocBy(), 20);
  EXPECT_EQ(array.Items(199), 7);

  array.SetSize(0);
  EXPECT_EQ(array.ItemCount(), 0);
  EXPECT_EQ(array.AllocItemCount(), 0);
}

TEST(IntegerArrayTest, CreateWithASizeAndGrowAgain) {
  TVLRIntegerArray array(5, 4, 50);
  EXPECT_EQ(array.ItemCount(), 5);
  EXPECT_EQ(array.AllocItemCount(), 8);  // 0 + doubled step 8
  EXPECT_EQ(array.AllocBy(), 8);
}

TEST(IntegerArrayTest, AddIndexOfDeleteAssign) {
  TVLRIntegerArray array(0, 10, 100);
  EXPECT_TRUE(array.Add(5));
  EXPECT_TRUE(array.Add(9));
  EXPECT_FALSE(array.Add(5));
  array.Append(5);  // Append does not look
  EXPECT_EQ(array.ItemCount(), 3);
  EXPECT_EQ(array.IndexOf(5), 0);
  EXPECT_EQ(array.IndexOf(9), 1);
  EXPECT_EQ(array.IndexOf(4), -1);
  EXPECT_TRUE(array.IsValueExists(9));

  // Deleting closes the gap and keeps the order: 5, 9, 5 becomes 9, 5.
  array.Delete(0);
  ASSERT_EQ(array.ItemCount(), 2);
  EXPECT_EQ(array.Items(0), 9);
  EXPECT_EQ(array.Items(1), 5);

  TVLRIntegerArray copy(3, 10, 100);
  copy.Assign(array);
  ASSERT_EQ(copy.ItemCount(), 2);
  EXPECT_EQ(copy.Items(0), 9);
  EXPECT_EQ(copy.Items(1), 5);
}

TEST(IntegerArrayTest, IndexOutsideTheItemsIsARangeError) {
  TVLRIntegerArray array(0, 10, 100);
  array.Append(1);
  // The storage holds 20 items, but only one is in use.
  EXPECT_THROW(array.Items(1), ERangeError);
  EXPECT_THROW(array.Items(-1), ERangeError);
  EXPECT_THROW(array.Delete(1), ERangeError);
  EXPECT_THROW(array.SetSize(-1), ERangeError);
  EXPECT_EQ(array.ItemCount(), 1);
}

}  // namespace
}  // namespace vlr
