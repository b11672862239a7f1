/*
 * Checks how an array of record ids orders, sorts, searches and resizes itself. The order is not
 * fixed: two flags, for in-memory and temporary tables, select it, and SetKind sets both. Sorting
 * is checked against Less, a separate statement of the same orders. Searching uses a scan or a
 * binary search, depending on the sorted mark and the item count.
 */
#include "dbengine/foundation/vlr_record_id_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

namespace vlr {
namespace {

enum class Kind { kInMemory, kTemporary, kDisk };

void SetKind(TVLRRecordIDArray& array, Kind kind) {
  // Both flags are written each time, so one array can pass from kind to kind; a disk table has
  // neither set.
  array.SetInMemory(kind == Kind::kInMemory);
  array.SetTemporary(kind == Kind::kTemporary);
}

TEST(RecordIDArrayTest, OrderDependsOnTheTableKind) {
  struct Case {
    Kind kind;
    TVLRRecordID a;
    TVLRRecordID b;
    int32_t result;
  } const cases[] = {
      {Kind::kTemporary, {5, 1}, {9, 0}, 1},    // the item number is the high part
      {Kind::kDisk, {5, 1}, {9, 0}, -1},
      {Kind::kInMemory, {5, 1}, {9, 0}, -1},
      {Kind::kInMemory, {5, 1}, {5, 7}, 0},     // items are not compared
      {Kind::kDisk, {5, 1}, {5, 7}, -1},
      {Kind::kTemporary, {-1, 0}, {1, 0}, 1},   // page numbers compared unsigned
      {Kind::kDisk, {-1, 0}, {1, 0}, -1},
      {Kind::kTemporary, {7, 3}, {7, 3}, 0},
  };
  TVLRRecordIDArray array(0, 10, 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << " " << c.a.PageNo << "/" << c.a.PageItemNo);
    SetKind(array, c.kind);
    EXPECT_EQ(array.CompareRecordID(c.a, c.b), c.result);
    EXPECT_EQ(array.CompareRecordID(c.b, c.a), -c.result);
  }
}

// An independent statement of each kind's order.
bool Less(Kind kind, const TVLRRecordID& a, const TVLRRecordID& b) {
  switch (kind) {
    case Kind::kInMemory:
      return a.PageNo < b.PageNo;
    case Kind::kTemporary:
      // Page numbers count as unsigned here: with equal item numbers, -1 becomes 4294967295 and
      // comes after 1, while a disk table puts it before.
      return std::tuple(a.PageItemNo, static_cast<uint32_t>(a.PageNo)) <
             std::tuple(b.PageItemNo, static_cast<uint32_t>(b.PageNo));
    case Kind::kDisk:
      return std::tuple(a.PageNo, a.PageItemNo) < std::tuple(b.PageNo, b.PageItemNo);
  }
  return false;
}

TEST(RecordIDArrayTest, SortMatchesAReferenceOrderAndFindsEveryItem) {
  std::mt19937 random(42);
  for (Kind kind : {Kind::kInMemory, Kind::kTemporary, Kind::kDisk}) {
    for (int32_t count : {0, 1, 2, 11, 500}) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(kind) << " " << count);
      TVLRRecordIDArray array(0, 10, 100);
      SetKind(array, kind);
      // A new array counts as sorted, which random appends would make untrue; Sort sets the mark
      // again.
      array.SetSorted(false);
      std::vector<TVLRRecordID> ids;
      for (int32_t i = 0; i < count; ++i) {
        // Few distinct values, so duplicates and ties are common.
        const TVLRRecordID id{static_cast<int32_t>(random() % 40) - 20, static_cast<uint16_t>(random() % 4)};
        ids.push_back(id);
        array.Append(id);
      }
      array.Sort();
      EXPECT_TRUE(array.Sorted());
      std::vector<TVLRRecordID> sorted;
      for (int32_t i = 0; i < array.ItemCount(); ++i) sorted.push_back(array.Items(i));
      EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(),
                                 [kind](const auto& a, const auto& b) { return Less(kind, a, b); }));
      EXPECT_TRUE(std::is_permutation(sorted.begin(), sorted.end(), ids.begin(), ids.end()));
      for (const TVLRRecordID& id : ids) {
        const int32_t at = array.FindRecordByID(id);
        ASSERT_GE(at, 0);
        // Ties and duplicates leave several valid positions, so the found item need only compare
        // equal; in memory it may even have another item number.
        EXPECT_EQ(array.CompareRecordID(array.Items(at), id), 0);
      }
      // Page 1000 lies outside the generated range of -20 to 19.
      EXPECT_EQ(array.FindRecordByID({1000, 0}), -1);
    }
  }
}

// Descending ids marked sorted: a binary search misses what a scan finds.
TEST(RecordIDArrayTest, FindSearchesBinarilyOnlyWhenSortedAndAboveTenItems) {
  for (int32_t count : {10, 11, 20}) {
    for (bool sorted : {true, false}) {
      SCOPED_TRACE(testing::Message() << count << " " << sorted);
      TVLRRecordIDArray array(0, 10, 100);
      for (int32_t i = count; i > 0; --i) array.Append({i, 0});
      array.SetSorted(sorted);
      // With 11 items the middle one, at index 5, is 6. A search that expects ascending ids goes
      // right for 11 and left for 1, away from index 0 and index 10 where they are. Ten items are
      // still scanned.
      const bool binary = sorted && count > 10;
      EXPECT_EQ(array.FindRecordByID({count, 0}), binary ? -1 : 0);
      EXPECT_EQ(array.FindRecordByID({1, 0}), binary ? -1 : count - 1);
    }
  }
}

TEST(RecordIDArrayTest, LinearScanComparesBothParts) {
  TVLRRecordIDArray array(0, 10, 100);
  array.SetInMemory(true);
  array.Append({3, 1});
  array.Append({3, 2});
  // The in-memory order calls these two ids equal, but the scan tells them apart, so the result is
  // 1 and not 0.
  EXPECT_EQ(array.FindRecordByID({3, 2}), 1);
}

TEST(RecordIDArrayTest, InsertAndRealloc) {
  TVLRRecordIDArray array(0, 10, 100);
  EXPECT_TRUE(array.Sorted());
  array.Append({1, 0});
  array.Append({3, 0});
  array.Insert(1, {2, 0});
  // An index past the end appends, while a negative one throws.
  array.Insert(99, {4, 0});
  array.Insert(0, {0, 0});
  ASSERT_EQ(array.ItemCount(), 5);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(array.Items(i).PageNo, i);
  EXPECT_THROW(array.Insert(-1, {9, 9}), ERangeError);

  // Cuts the list to three items with room for 50; the new room also becomes the growth step, up
  // to the cap of 100.
  array.Realloc(3, 50);
  EXPECT_EQ(array.ItemCount(), 3);
  EXPECT_EQ(array.AllocItemCount(), 50);
  EXPECT_EQ(array.AllocBy(), 50);
  EXPECT_EQ(array.deAllocBy(), 50);
  EXPECT_EQ(array.Items(2).PageNo, 2);
  array.Realloc(0, 500);
  EXPECT_EQ(array.AllocBy(), 100);  // capped by MaxAllocBy
  // More items than room is refused.
  EXPECT_THROW(array.Realloc(5, 4), ERangeError);
}

}  // namespace
}  // namespace vlr
