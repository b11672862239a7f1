/*
 * Checks the two page number arrays and the page object itself. TVLRPageArray keeps numbers in the
 * order they were added, while TVLRSortedPageArray keeps keys ascending, each with a page pointer,
 * and remembers recent positions as hints to spare searches. The array tests mostly file made-up
 * pointers, which is fine as long as nothing follows them; merging needs real pages, because it
 * takes the keys from the pages. The later tests cover the header, the data area and the buffer
 * ownership of a page, with the page size coming from its page manager.
 */
#include "dbengine/storage/vlr_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "dbengine/storage/vlr_memory_page_manager.h"
#include "dbengine/storage/vlr_page_array.h"
#include "tests/dbengine/storage/page_store.h"
#include "tests/dbengine/storage/storage_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

using test_util::FailureCode;

// ---- arrays ------------------------------------------------------------------------

TEST(PageArrayTest, GrowthStepDoublesUpToItsMaximum) {
  struct Case {
    int32_t alloc_by, max_alloc_by;
    std::vector<int32_t> slots;
  };
  // The step is doubled before it is used and then capped. Starting from 10 the steps are 20, 40,
  // 80, 160, 320, 640, 1000 and 1000, which add up to 20, 60, 140 and so on to 3260.
  const Case cases[] = {
      {10, 1000, {20, 60, 140, 300, 620, 1260, 2260, 3260}},
      {1, 100, {2, 6, 14, 30, 62, 126, 226, 326}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alloc_by);
    TVLRPageArray numbers(0, c.alloc_by, c.max_alloc_by);
    TVLRSortedPageArray pages(0, c.alloc_by, c.max_alloc_by);
    std::vector<int32_t> seen, seen_sorted;
    // Inserting exactly as many items as the last slot count fills the array without setting off
    // one more growth.
    for (int32_t i = 0; i < c.slots.back(); ++i) {
      numbers.Insert(i, false);
      pages.Insert(i, nullptr);
      // Notes a slot count only when it changes, so the list ends up with one entry for each
      // growth.
      if (seen.empty() || seen.back() != numbers.AllocItemCount()) seen.push_back(numbers.AllocItemCount());
      if (seen_sorted.empty() || seen_sorted.back() != pages.AllocItemCount()) {
        seen_sorted.push_back(pages.AllocItemCount());
      }
    }
    EXPECT_EQ(seen, c.slots);
    EXPECT_EQ(seen_sorted, c.slots);
  }
}

TEST(PageArrayTest, ShrinksOnlyWhenMoreThanTheShrinkStepWouldBeFreed) {
  TVLRSortedPageArray pages(300, 10, 1000);
  ASSERT_EQ(pages.AllocItemCount(), 300);
  // 8 is not more than the shrink step of 10, so the slots stay and the step is unchanged.
  pages.SetSize(292);  // 8 slots would be freed
  EXPECT_EQ(pages.AllocItemCount(), 300);
  EXPECT_EQ(pages.deAllocBy(), 10);
  // The difference is taken from the 300 slots still allocated, not from the 292 items: 300 - 285
  // = 15, which exceeds 10. The slots are freed and the step doubles to 20.
  pages.SetSize(285);  // 15
  EXPECT_EQ(pages.AllocItemCount(), 285);
  EXPECT_EQ(pages.deAllocBy(), 20);
  pages.SetSize(0);
  EXPECT_EQ(pages.AllocItemCount(), 0);
}

TEST(PageArrayTest, FindPositionIsTheLowerBound) {
  TVLRSortedPageArray pages(0, 10, 1000);
  // On an empty array the position is 0, the place where the first key would go.
  EXPECT_EQ(pages.FindPosition(5), 0);
  // Filled in descending order, read back ascending.
  for (int32_t key : {40, 30, 20, 10, -10}) pages.Insert(key, nullptr);
  std::vector<int32_t> keys;
  for (int32_t i = 0; i < pages.Count(); ++i) keys.push_back(pages.GetKey(i));
  EXPECT_EQ(keys, (std::vector<int32_t>{-10, 10, 20, 30, 40}));
  struct Case {
    int32_t key, position;
  };
  // A present key gives its own index and an absent one the index of the next larger key. For 25
  // that is 3, where 30 stands; 41 is above the last key and gives 5, the item count.
  for (const Case& c : {Case{-20, 0}, Case{-10, 0}, Case{0, 1}, Case{10, 1}, Case{25, 3}, Case{40, 4}, Case{41, 5}}) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(pages.FindPosition(c.key), c.position);
  }
}

TEST(PageArrayTest, SortedArrayKeepsEachKeyWithItsPage) {
  TVLRSortedPageArray pages(0, 10, 1000);
  // Made-up addresses: the array stores and returns the pointers, and nothing here dereferences
  // them.
  TVLRPage* const a = reinterpret_cast<TVLRPage*>(0x10);
  TVLRPage* const b = reinterpret_cast<TVLRPage*>(0x20);
  pages.Insert(7, a);
  // Key 3 goes in front of 7, so 7 moves from index 0 to 1 and its page has to move along with it.
  pages.Insert(3, b);
  TVLRPage* found = nullptr;
  EXPECT_EQ(pages.Find(7, found), 1);
  EXPECT_EQ(found, a);
  EXPECT_EQ(pages.Find(3), b);
  // The output argument still holds a page from the earlier lookup. A failed Find has to reset it,
  // or a caller that looks only at the pointer would take the old page for the answer.
  EXPECT_EQ(pages.Find(5, found), -1);
  EXPECT_EQ(found, nullptr);
  pages.Delete(3, false);
  EXPECT_EQ(pages.Find(7), a);
  // Positions outside the array give -1 or a null pointer and no failure. Keys can be negative
  // themselves, so -1 from GetKey marks a bad position only when the array does not hold that key.
  EXPECT_EQ(pages.GetKey(-1), -1);
  EXPECT_EQ(pages.GetKey(pages.Count()), -1);
  EXPECT_EQ(pages.GetValue(pages.Count()), nullptr);
}

TEST(PageArrayTest, Errors) {
  struct Case {
    const char* name;
    std::vector<int32_t> keys;
    bool insert;
    int32_t key, code;
  };
  // The array reports a duplicate with one code when it holds a single item and another when it
  // holds more. Deleting from an empty array is likewise told apart from missing the key in a
  // filled one.
  const Case cases[] = {
      {"insert of a present key, one item", {1}, true, 1, 11802},
      {"insert of a present key, more items", {1, 2}, true, 2, 11803},
      {"delete on an empty array", {}, false, 1, 11799},
      {"delete of a missing key", {1}, false, 2, 11800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVLRSortedPageArray pages(0, 10, 1000);
    for (int32_t key : c.keys) pages.Insert(key, nullptr);
    EXPECT_EQ(FailureCode([&] {
                if (c.insert) {
                  pages.Insert(c.key, nullptr);
                } else {
                  pages.Delete(c.key, false);
                }
              }),
              c.code);
    // A refused change must leave the number of items as it was.
    EXPECT_EQ(pages.Count(), static_cast<int32_t>(c.keys.size()));
  }
  TVLRPageArray numbers(0, 1, 100);
  numbers.Insert(4, false);
  EXPECT_EQ(FailureCode([&] { numbers.Insert(4, false); }), 11812);
  EXPECT_EQ(numbers.Count(), 1);
  TVLRSortedPageArray pages(0, 10, 1000);
  // With true as the second argument a missing key is accepted, on an empty array as well as on a
  // filled one.
  EXPECT_EQ(FailureCode([&] { pages.Delete(1, true); }), 0);
  pages.Insert(1, nullptr);
  EXPECT_EQ(FailureCode([&] { pages.Delete(2, true); }), 0);
  EXPECT_EQ(FailureCode([&] { pages.Insert(1, nullptr); }), 11802);
  EXPECT_EQ(pages.Count(), 1);
}

// The page a model test files under key: distinct per key, never dereferenced.
TVLRPage* FakePage(int32_t key) { return reinterpret_cast<TVLRPage*>(static_cast<uintptr_t>(key) * 16 + 0x1000); }

// Every lookup of a key the array had, or has at another index now, must
// see the array as it is: a stale hint (an entry moved by an insert, removed,
// re-keyed, cut off by SetSize or shifted by a merge) never answers.
TEST(PageArrayTest, LookupsAgreeWithAModelThroughEveryKindOfChange) {
  // A fixed seed makes each run go through the same steps, so a failure can be repeated. Adding or
  // removing a call of gen() changes all the steps after it.
  std::mt19937 gen(20261215);
  TVLRSortedPageArray pages(0, 2, 64);
  std::map<int32_t, TVLRPage*> model;
  // Keys from a small range collide in the hint slots and come back often.
  std::uniform_int_distribution<int32_t> key_of(-40, 400);
  // The map iterates in ascending key order, so a running index is the position each key must have
  // in the array. A failing ASSERT leaves only this lambda, and the step loop goes on.
  const auto check_all = [&] {
    ASSERT_EQ(pages.Count(), static_cast<int32_t>(model.size()));
    int32_t index = 0;
    for (const auto& [key, page] : model) {
      ASSERT_EQ(pages.GetKey(index), key);
      ASSERT_EQ(pages.IndexOf(key), index);
      ASSERT_EQ(pages.Find(key), page);
      ++index;
    }
  };
  for (int step = 0; step < 20000; ++step) {
    const int32_t key = key_of(gen);
    switch (gen() % 8) {
      case 0:
      case 1:
        // Insert fails on a present key, so the model is asked first. Two of the eight choices
        // insert, which helps the array to refill after deletes and cuts.
        if (!model.contains(key)) {
          pages.Insert(key, FakePage(key));
          model[key] = FakePage(key);
        }
        break;
      case 2:
        pages.Delete(key, true);
        model.erase(key);
        break;
      case 3: {  // a new page under a present key
        const int32_t index = pages.IndexOf(key);
        if (index >= 0) {
          // The offset of 1000 gives a pointer that no insert uses, so a lookup that still
          // returned the old page would be noticed.
          pages.SetValue(index, FakePage(key + 1000));
          model[key] = FakePage(key + 1000);
        }
        break;
      }
      case 4: {  // re-keying that keeps the order: the first item's key lowered
        if (!model.empty() && gen() % 4 == 0) {
          const int32_t old_key = model.begin()->first;
          // SetKey does not move the item, so the new key must still fit its position. One less
          // than the smallest key always does at index 0. The page stays the same, and the model
          // moves it to the new key.
          pages.SetKey(0, old_key - 1);
          TVLRPage* const page = model.begin()->second;
          model.erase(model.begin());
          model[old_key - 1] = page;
        }
        break;
      }
      case 5:  // the last items cut off
        if (gen() % 16 == 0 && !model.empty()) {
          // The remainder is below the current size, so at least one item is cut off, and possibly
          // all of them.
          const auto keep = static_cast<int32_t>(gen() % model.size());
          pages.SetSize(keep);
          model.erase(std::next(model.begin(), keep), model.end());
        }
        break;
      case 6: {  // a merge of absent keys
        if (gen() % 16 != 0) break;
        std::vector<int32_t> keys;
        for (int i = 0; i < 5; ++i) {
          const int32_t k = key_of(gen);
          // The random keys may repeat each other or be present already, and a merge is only given
          // new, distinct ones. Fewer than five may therefore remain, even none.
          if (!model.contains(k) && std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
        }
        std::sort(keys.begin(), keys.end());
        // Real pages are needed here, since MergeSorted is handed only pages and has to read the
        // keys from them. The store is declared before the pages and so outlives them.
        storage_test::TPageStore store(128);
        std::vector<std::unique_ptr<TVLRPage>> owned;
        std::vector<TVLRPage*> merged;
        for (const int32_t k : keys) {
          owned.push_back(std::make_unique<TVLRPage>(&store, nullptr));
          owned.back()->SetPageNo(k);
          merged.push_back(owned.back().get());
        }
        pages.MergeSorted(merged);
        for (int32_t i = 0; i < static_cast<int32_t>(keys.size()); ++i) {
          // The merged pages are swapped for fakes before they go.
          pages.SetValue(pages.IndexOf(keys[static_cast<size_t>(i)]), FakePage(keys[static_cast<size_t>(i)]));
          model[keys[static_cast<size_t>(i)]] = FakePage(keys[static_cast<size_t>(i)]);
        }
        break;
      }
      default: {
        const auto it = model.find(key);
        ASSERT_EQ(pages.Find(key), it == model.end() ? nullptr : it->second) << "step " << step;
        break;
      }
    }
    if (step % 500 == 0) check_all();
  }
  check_all();
}

// A row operation asks for the same few pages of a change set of thousands
// again and again: after the first lookup of each, the hints answer, also
// for two pages whose numbers share a hint place (n and n + 64); and a
// number above the last is absent without a search.
TEST(PageArrayTest, RepeatedLookupsOfAFewPagesSearchOnlyOnceEach) {
  TVLRSortedPageArray pages(0, 10, 1000);
  // The keys run from 0 without gaps, so each key equals its index, which the checks below rely
  // on.
  for (int32_t key = 0; key < 4000; ++key) pages.Insert(key, FakePage(key));
  struct Case {
    const char* name;
    std::vector<int32_t> keys;
  };
  const Case cases[] = {
      {"one page", {1000}},
      {"two pages sharing a place", {1000, 1064}},
      {"a path, a data page and a map page", {3, 67, 500, 564, 2001, 3777}},
  };
  for (const Case& c : cases) {
    // The counter runs on for the whole thread, so only the difference from this value belongs to
    // the case.
    const int64_t before = TVLRSortedPageArray::SearchesOfThread();
    for (int round = 0; round < 100; ++round) {
      for (const int32_t key : c.keys) ASSERT_EQ(pages.IndexOf(key), key) << c.name;
    }
    // Six keys in 100 rounds make 600 lookups, yet at most six searches are allowed. It is an
    // upper bound because the inserts may already have left a hint for a key.
    EXPECT_LE(TVLRSortedPageArray::SearchesOfThread() - before, static_cast<int64_t>(c.keys.size())) << c.name;
  }
  // Numbers above every listed one (new pages asked for before they join).
  const int64_t before = TVLRSortedPageArray::SearchesOfThread();
  for (int32_t key = 4000; key < 4100; ++key) ASSERT_EQ(pages.IndexOf(key), -1);
  EXPECT_EQ(TVLRSortedPageArray::SearchesOfThread() - before, 0);
}

// Readers holding the owner's lock shared look keys up (and write hints)
// together while a writer changes the array under the lock exclusive: every
// lookup sees the array as the writer left it. Run under TSan in the thread
// test build.
TEST(PageArrayTest, ConcurrentReadersUnderASharedLockSeeTheWritersArray) {
  TVLRSortedPageArray pages(0, 10, 1000);
  std::shared_mutex lock;
  // Even keys 0..198 stay; odd keys come and go with the writer.
  for (int32_t key = 0; key < 200; key += 2) pages.Insert(key, FakePage(key));
  std::atomic<bool> done{false};
  // The readers only count wrong answers. The count is checked once they have been joined.
  std::atomic<int32_t> wrong{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&, r] {
      std::mt19937 gen(static_cast<uint32_t>(r));
      while (!done.load()) {
        const auto key = static_cast<int32_t>(gen() % 200);
        {
          std::shared_lock guard(lock);
          TVLRPage* const page = pages.Find(key);
          // An even key must be found with its own page. An odd key may be present or not at this
          // moment, but if it is, the page must be the one that belongs to it.
          const bool right = key % 2 == 0 ? page == FakePage(key) : (page == nullptr || page == FakePage(key));
          if (!right) wrong.fetch_add(1);
        }
        std::this_thread::yield();  // lets the writer in
      }
    });
  }
  std::mt19937 gen(99);
  for (int step = 0; step < 2000; ++step) {
    // Yields odd keys from 1 to 199, so the even keys that the readers expect are never touched.
    const auto key = static_cast<int32_t>(gen() % 100) * 2 + 1;
    // The lookup and the change that depends on it happen under one exclusive lock. The lock is
    // released at the end of each step, which gives the readers their turn.
    std::unique_lock guard(lock);
    if (pages.Find(key) == nullptr) {
      pages.Insert(key, FakePage(key));
    } else {
      pages.Delete(key, false);
    }
  }
  // Must come before the joins, because the readers loop until they see it.
  done.store(true);
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
}

using storage_test::Items;

TEST(PageArrayTest, InsertIfNotExistLeavesTheListAlone) {
  TVLRPageArray numbers(0, 1, 100);
  // Insert returns the index of the new item. With true as the second argument a number already
  // listed gives -1 and changes nothing, where false would raise an error.
  EXPECT_EQ(numbers.Insert(4, false), 0);
  EXPECT_EQ(numbers.Insert(9, false), 1);
  EXPECT_EQ(numbers.Insert(4, true), -1);
  EXPECT_EQ(Items(numbers), (std::vector<int32_t>{4, 9}));
  EXPECT_EQ(numbers.GetItem(-1), -1);
  EXPECT_EQ(numbers.GetItem(2), -1);
}

TEST(PageArrayTest, AppendFromAndMoveFromTakeTheLastItems) {
  struct Case {
    int32_t count;
    bool move;
    std::vector<int32_t> target, source;
  };
  // A count of 0, or one that reaches the size of the source, takes the whole list. A smaller one
  // takes items from the end but keeps their order: 2 out of 1 to 5 gives 4, 5. Moving also
  // removes them from the source, which here leaves 1, 2, 3.
  const Case cases[] = {
      {0, false, {100, 1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
      {5, false, {100, 1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
      {9, false, {100, 1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
      {2, false, {100, 4, 5}, {1, 2, 3, 4, 5}},
      {2, true, {100, 4, 5}, {1, 2, 3}},
      {0, true, {100, 1, 2, 3, 4, 5}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << (c.move ? " move" : " append"));
    TVLRPageArray source(0, 1, 100), target(0, 1, 100);
    for (int32_t n : {1, 2, 3, 4, 5}) source.Insert(n, false);
    target.Insert(100, false);
    const int32_t taken = c.move ? target.MoveFrom(source, c.count) : target.AppendFrom(source, c.count);
    // The target held the single number 100 before, so the number of items taken is its new size
    // less one.
    EXPECT_EQ(taken, static_cast<int32_t>(c.target.size()) - 1);
    EXPECT_EQ(Items(target), c.target);
    EXPECT_EQ(Items(source), c.source);
  }
  TVLRPageArray empty(0, 1, 100), target(0, 1, 100);
  EXPECT_EQ(target.AppendFrom(empty, 0), 0);
}

TEST(PageArrayTest, DeleteRemovesTheNumberAndClosesTheGap) {
  TVLRPageArray numbers(0, 1, 100);
  for (int32_t n : {5, 6, 7, 8}) numbers.Insert(n, false);
  numbers.Delete(6);
  // A number that is not listed is ignored, as is a position beyond the end further down. The
  // sorted array, in contrast, fails on a missing key unless told otherwise.
  numbers.Delete(42);
  // After 6 is gone the list is 5, 7, 8, so position 2 is the 8.
  numbers.DeleteByPosition(2);
  numbers.DeleteByPosition(7);
  EXPECT_EQ(Items(numbers), (std::vector<int32_t>{5, 7}));
}

// ---- the page object ---------------------------------------------------------------

class PageTest : public storage_test::StorageTest {};

TEST_F(PageTest, MergingSortedPagesKeepsEveryNumberWithItsPageInOrder) {
  const struct {
    const char* name;
    std::vector<int32_t> held, merged;
  } cases[] = {
      {"into an empty array", {}, {1, 2, 3}},
      {"before every number", {10, 11}, {1, 2}},
      {"after every number", {1, 2}, {10, 11}},
      {"between and around", {4, 8, 12}, {1, 5, 6, 9, 20}},
      {"nothing", {3, 7}, {}},
  };
  storage_test::TPageStore store(128);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<TVLRPage>> owned;
    // The page number has to be set before the merge, which files each page under the number it
    // carries. The vector keeps the pages alive for as long as the array points to them.
    auto page_of = [&](int32_t page_no) {
      owned.push_back(std::make_unique<TVLRPage>(&store, nullptr));
      owned.back()->SetPageNo(page_no);
      return owned.back().get();
    };
    TVLRSortedPageArray pages(0, 2, 4);  // small steps: the merge grows the array several times over
    for (const int32_t page_no : c.held) pages.Insert(page_no, page_of(page_no));
    std::vector<TVLRPage*> merged;
    for (const int32_t page_no : c.merged) merged.push_back(page_of(page_no));
    pages.MergeSorted(merged);
    std::vector<int32_t> expected = c.held;
    expected.insert(expected.end(), c.merged.begin(), c.merged.end());
    std::sort(expected.begin(), expected.end());
    std::vector<int32_t> keys;
    for (int32_t i = 0; i < pages.Count(); ++i) {
      keys.push_back(pages.GetKey(i));
      // The order of the keys alone would not show a page that ended up beside the wrong key, so
      // each page is asked for its own number.
      EXPECT_EQ(pages.GetValue(i)->PageNo(), pages.GetKey(i));
    }
    EXPECT_EQ(keys, expected);
  }
}

TEST_F(PageTest, FreshBufferCarriesANewHeader) {
  storage_test::TPageStore store(4096);
  TVLRPage page(&store, nullptr);
  page.AllocPageBuffer();
  const TVLRDiskPageHeader header = page.PageHeader();
  EXPECT_EQ(std::memcmp(page.PageBuffer(), "VLSP", 4), 0);
  EXPECT_EQ(header.NextPageNo, -1);
  EXPECT_EQ(header.ObjectID, -1);
  EXPECT_EQ(header.CRC32, 0u);
  EXPECT_EQ(header.PageType, 0);
  EXPECT_EQ(header.CRCType + header.CipherType + header.Reserved, 0);
  EXPECT_EQ(std::vector<uint8_t>(page.PageData(), page.PageData() + page.PageDataSize()),
            std::vector<uint8_t>(page.PageDataSize(), 0));
  // 4096 bytes less the 21 of the header.
  EXPECT_EQ(page.PageDataSize(), 4075);
  EXPECT_EQ(page.PageData(), page.PageBuffer() + 21);
  EXPECT_EQ(page.PageNo(), -1);
  EXPECT_EQ(page.StateType(), dbstData);
  EXPECT_EQ(page.TableID(), -1);
}

TEST_F(PageTest, MemoryPageIsAllData) {
  TVLRMemoryPageManager memory;
  TVLRPage page(&memory, nullptr);
  // The memory manager gives its pages a header size of 0, so the data area is the whole buffer.
  // In the store above, the same page size leaves 4075 bytes.
  EXPECT_EQ(page.PageDataSize(), 4096);
  EXPECT_EQ(page.PageHeaderSize(), 0);
}

// The store's system pages stand for a database file's first pages.
class TSystemPageStore : public storage_test::TPageStore {
 public:
  // Numbers 0 to 6 count as system pages, and so does -1, the number of a page that has not been
  // given one.
  bool IsSystemPage(int32_t page_no) override { return page_no <= 6; }
};

TEST_F(PageTest, HeaderCorruptionByStateTypeAndSystemPage) {
  TSystemPageStore store;
  struct Case {
    TVLRDBStateType state_type;
    int32_t page_no;
    bool damaged, corrupted;
  };
  // A damaged header counts as corrupted on a data page. On page 10 in state dbstIndex it is let
  // pass, but page 3 is a system page and is checked in that state too. An intact header is never
  // reported.
  const Case cases[] = {
      {dbstData, 10, false, false}, {dbstData, 10, true, true},   {dbstIndex, 10, true, false},
      {dbstIndex, 3, true, true},   {dbstIndex, 3, false, false}, {dbstRow, 2, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.state_type) << " page " << c.page_no << " damaged " << c.damaged);
    TVLRPage page(&store, nullptr);
    page.SetPageNo(c.page_no);
    page.SetStateType(c.state_type);
    page.AllocPageBuffer();
    if (c.damaged) page.PageBuffer()[0] = 'X';
    EXPECT_EQ(page.IsHeaderCorrupted(), c.corrupted);
  }
  // Number 10 with dbstIndex is the pair for which a damaged header is let pass, so the result
  // here comes from the missing buffer alone.
  TVLRPage without_buffer(&store, nullptr);
  without_buffer.SetStateType(dbstIndex);
  without_buffer.SetPageNo(10);
  EXPECT_TRUE(without_buffer.IsHeaderCorrupted());
}

TEST_F(PageTest, EnlargeKeepsTheContentAndOwnsTheBuffer) {
  storage_test::TPageStore store;
  TVLRPage page(&store, nullptr);
  // There is nothing to enlarge without a buffer, which has its own code. Below, 63 is refused
  // because it is less than the page size of 64.
  EXPECT_EQ(FailureCode([&] { page.EnlargePageBuffer(128); }), 20038);
  page.AllocPageBuffer();
  EXPECT_EQ(FailureCode([&] { page.EnlargePageBuffer(63); }), 20039);
  // Byte 63 is the last of the page, so finding it again shows that the content was copied to the
  // end.
  page.PageBuffer()[63] = 0x5A;
  page.EnlargePageBuffer(256);
  EXPECT_EQ(page.PageBuffer()[63], 0x5A);
  // Only the buffer grows to 256 bytes. The page size stays what the store says.
  EXPECT_EQ(page.PageSize(), 64);
  EXPECT_EQ(MemoryManager()->GetMemoryBufferSize(page.PageBuffer()), 256);

  // A borrowed buffer is copied into one the page owns; the lender's stays.
  std::vector<uint8_t> slot(64, 0x11);
  TVLRPage borrower(&store, nullptr);
  borrower.SetPageBuffer(slot.data());
  // The memory belongs to the vector, so the page must not treat it as its own and free it.
  borrower.SetOwnBuffer(false);
  borrower.EnlargePageBuffer(100);
  EXPECT_TRUE(borrower.OwnBuffer());
  EXPECT_NE(borrower.PageBuffer(), slot.data());
  EXPECT_EQ(borrower.PageBuffer()[63], 0x11);
  // Byte 64 is the first one beyond the old content, and the added space is expected to be zero.
  EXPECT_EQ(borrower.PageBuffer()[64], 0);
  EXPECT_EQ(slot[0], 0x11);
}

TEST_F(PageTest, CreateWithoutPageManagerFails) {
  // The constructor itself fails, so no page object without a manager comes into being.
  EXPECT_EQ(FailureCode([] { TVLRPage page(nullptr, nullptr); }), 11867);
}

}  // namespace
}  // namespace vlr
