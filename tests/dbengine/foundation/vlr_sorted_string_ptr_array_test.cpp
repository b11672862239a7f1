/*
 * Drives the pointer array through its index-based calls and reads the outcome back as a string of
 * letters or as a log of destroyed items. The first test is one long script on a single list: a
 * row starts from the order the row before it left, so rows cannot be moved or dropped alone. The
 * second test calls with bad indexes and checks that the order is untouched afterwards. The last
 * one stores unique_ptr items, so it can tell when the list lets go of one.
 */
#include "dbengine/foundation/vlr_sorted_string_ptr_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/exception.h"

namespace vlr {
namespace {

// The letters of items 'a', 'b', ... in list order.
std::string Letters(const TVLRSortedStringPtrArray<const char*>& list) {
  std::string letters;
  for (int32_t i = 0; i < list.Count(); ++i) letters += *list.Get(i);
  return letters;
}

TEST(SortedStringPtrArrayTest, KeepsThePlacedOrder) {
  // The list stores addresses inside this array, which is static and so outlives it; item('c') is
  // &kItems[2].
  static const char kItems[] = "abcdef";
  auto item = [](char c) { return &kItems[c - 'a']; };
  TVLRSortedStringPtrArray<const char*> list;
  struct Step {
    const char* what;
    std::function<void()> body;
    const char* letters;  // afterwards
  } const steps[] = {
      {"Add", [&] { EXPECT_EQ(list.Add(item('c')), 0); }, "c"},
      {"Add in front of nothing sorted", [&] { EXPECT_EQ(list.Add(item('a')), 1); }, "ca"},
      {"Insert at the front", [&] { list.Insert(0, item('d')); }, "dca"},
      {"Insert at Count appends", [&] { list.Insert(3, item('b')); }, "dcab"},
      {"Insert in the middle", [&] { list.Insert(2, item('e')); }, "dceab"},
      {"Move forward", [&] { list.Move(0, 3); }, "ceadb"},
      {"Move back", [&] { list.Move(4, 1); }, "cbead"},
      {"Move to the end", [&] { list.Move(0, 4); }, "beadc"},
      {"Move to itself", [&] { list.Move(2, 2); }, "beadc"},
      {"Put", [&] { list.Put(1, item('f')); }, "bfadc"},
      {"Delete the middle", [&] { list.Delete(2); }, "bfdc"},
      {"Delete the last", [&] { list.Delete(3); }, "bfd"},
      {"Delete the first", [&] { list.Delete(0); }, "fd"},
      {"Clear", [&] { list.Clear(); }, ""},
      {"Add after Clear", [&] { EXPECT_EQ(list.Add(item('a')), 0); }, "a"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Move works as if the item were taken out first: Move(0, 3) on "dceab" leaves "ceab", then d
    // goes in at 3, giving "ceadb".
    step.body();
    EXPECT_EQ(Letters(list), step.letters);
  }
}

TEST(SortedStringPtrArrayTest, AnIndexOutsideTheListRaisesAndChangesNothing) {
  static const char kItems[] = "abc";
  TVLRSortedStringPtrArray<const char*> list;
  for (const char& c : kItems) {
    // The range loop also visits the closing null of the literal, which must not become a fourth
    // item.
    if (c != '\0') list.Add(&c);
  }
  struct Case {
    const char* what;
    std::function<void()> body;
  } const cases[] = {
      {"Get -1", [&] { list.Get(-1); }},
      {"Get Count", [&] { list.Get(3); }},
      {"Put Count", [&] { list.Put(3, nullptr); }},
      {"Delete -1", [&] { list.Delete(-1); }},
      {"Delete Count", [&] { list.Delete(3); }},
      {"Insert past Count", [&] { list.Insert(4, nullptr); }},
      {"Insert -1", [&] { list.Insert(-1, nullptr); }},
      {"Move from Count", [&] { list.Move(3, 0); }},
      {"Move to Count", [&] { list.Move(0, 3); }},
      {"Move to -1", [&] { list.Move(1, -1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(c.body(), ERangeError);
    EXPECT_EQ(Letters(list), "abc");
  }
  TVLRSortedStringPtrArray<const char*> empty;
  EXPECT_THROW(empty.Get(0), ERangeError);
  // Equal indexes do not get past the range check: in an empty list 0 is already outside.
  EXPECT_THROW(empty.Move(0, 0), ERangeError);
}

// An item that records its own destruction.
struct TTracked {
  TTracked(std::vector<int>& freed, int id) : Freed(freed), Id(id) {}
  ~TTracked() { Freed.push_back(Id); }
  // A reference, so the vector must outlive the items; the test declares it outside the block that
  // holds the list.
  std::vector<int>& Freed;
  int Id;
};

TEST(SortedStringPtrArrayTest, OwningItemsGoWhenTheyLeaveTheList) {
  std::vector<int> freed;
  {
    TVLRSortedStringPtrArray<std::unique_ptr<TTracked>> list;
    for (int id = 1; id <= 5; ++id) list.Add(std::make_unique<TTracked>(freed, id));
    list.Move(0, 4);  // 2 3 4 5 1: moving frees nothing
    list.Insert(1, std::make_unique<TTracked>(freed, 6));  // 2 6 3 4 5 1
    EXPECT_TRUE(freed.empty());
    list.Delete(2);                                     // frees 3: 2 6 4 5 1
    list.Put(0, std::make_unique<TTracked>(freed, 7));  // frees 2: 7 6 4 5 1
    EXPECT_EQ(freed, (std::vector<int>{3, 2}));
    EXPECT_EQ(list.Get(4)->Id, 1);
    list.Clear();
    // The test leaves open in which order Clear frees items, so only the tail is sorted; the first
    // two entries were logged one call at a time and must stay 3, 2.
    std::sort(freed.begin() + 2, freed.end());
    EXPECT_EQ(freed, (std::vector<int>{3, 2, 1, 4, 5, 6, 7}));
    list.Add(std::make_unique<TTracked>(freed, 8));
  }
  EXPECT_EQ(freed.back(), 8);  // the list frees what it still holds
}

}  // namespace
}  // namespace vlr
