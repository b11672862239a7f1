#include "dbengine/storage/vlr_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "dbengine/storage/vlr_memory_page_manager.h"
#include "tests/dbengine/storage/page_store.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

using storage_test::TPageStore;
using test_util::FailureCode;

constexpr int32_t kCacheReader = 1;
constexpr int32_t kWriter = 2;
constexpr int32_t kOther = 3;
// Where the tests put a page's mark: after the header.
constexpr int32_t kMarkAt = 30;

class CacheTest : public storage_test::StorageTest {
 protected:
  CacheTest() {
    for (int32_t i = 0; i < 12; ++i) SetStored(FStore.DirectAddPage(), static_cast<uint8_t>(0x40 + i));
  }

  void SetStored(int32_t page_no, uint8_t mark) {
    TVLRPage page(&FStore, nullptr);
    page.AllocPageBuffer();
    page.PageBuffer()[kMarkAt] = mark;
    FStore.Store(page_no, std::vector<uint8_t>(page.PageBuffer(), page.PageBuffer() + FStore.PageSize()));
  }
  uint8_t StoredMark(int32_t page_no) { return FStore.Stored(page_no)[kMarkAt]; }

  // Reads page_no through the cache for session kCacheReader and gives it back.
  uint8_t ReadMark(int32_t page_no, uint32_t state, TVLRDBStateType state_type = dbstData) {
    TVLRPage* page = Cache().GetPage(kCacheReader, page_no, state_type, state, true, false, false);
    const uint8_t mark = page->PageBuffer()[kMarkAt];
    Cache().PutPage(page);
    return mark;
  }
  std::vector<int32_t> Shared() { return Cache().SharedPageNumbers(); }
  std::vector<int32_t> Changed() { return Cache().ChangedPageNumbers(); }
  TVLRCache& Cache() { return FStore.Cache(); }

  TPageStore FStore;
};

TEST_F(CacheTest, ReadPagesAreSharedAndStampedWithTheirState) {
  EXPECT_EQ(ReadMark(3, 5), 0x43);
  EXPECT_EQ(Shared(), std::vector<int32_t>{3});
  const int32_t reads = FStore.ReadCount();
  SetStored(3, 0x99);
  EXPECT_EQ(ReadMark(3, 5), 0x43);  // same stamp: served from the cache
  EXPECT_EQ(FStore.ReadCount(), reads);
  TVLRPage* unread = Cache().GetPage(kCacheReader, 3, dbstData, 6, false, false, false);
  EXPECT_EQ(unread->PageBuffer()[kMarkAt], 0x43);  // another stamp, but no ReadPage
  Cache().PutPage(unread);
  EXPECT_EQ(ReadMark(3, 6), 0x99);  // another stamp: read again
  EXPECT_EQ(FStore.ReadCount(), reads + 1);
  EXPECT_EQ(ReadMark(3, 6, dbstRow), 0x99);  // another state type is another stamp
  EXPECT_EQ(FStore.ReadCount(), reads + 2);
}

TEST_F(CacheTest, StalePageIsReplacedWhileItsHoldersKeepTheirBytes) {
  TVLRPage* old_page = Cache().GetPage(kCacheReader, 4, dbstData, 5, true, false, false);
  SetStored(4, 0x77);
  TVLRPage* new_page = Cache().GetPage(kOther, 4, dbstData, 6, true, false, false);
  EXPECT_NE(new_page, old_page);
  EXPECT_EQ(new_page->PageBuffer()[kMarkAt], 0x77);
  EXPECT_EQ(old_page->PageBuffer()[kMarkAt], 0x44);
  EXPECT_EQ(old_page->UseCount(), 1);
  Cache().PutPage(old_page);  // the last holder frees it (ASan watches)
  Cache().PutPage(new_page);
  EXPECT_EQ(Shared(), std::vector<int32_t>{4});
}

TEST_F(CacheTest, FailedReadDropsTheStalePageButNotItsHolder) {
  TVLRPage* held = Cache().GetPage(kCacheReader, 4, dbstData, 5, true, false, false);
  FStore.FailReads(4, true);
  EXPECT_EQ(FailureCode([&] { Cache().GetPage(kOther, 4, dbstData, 6, true, false, false); }), 9001);
  EXPECT_TRUE(Shared().empty());
  EXPECT_EQ(held->PageBuffer()[kMarkAt], 0x44);
  // A miss that fails leaves nothing behind either.
  EXPECT_EQ(FailureCode([&] { Cache().GetPage(kOther, 4, dbstData, 6, true, false, false); }), 9001);
  FStore.FailReads(4, false);
  Cache().PutPage(held);
  EXPECT_EQ(ReadMark(4, 6), 0x44);
}

// A store whose reads, once Meet is on, wait until two readers are inside.
class TMeetingStore : public TPageStore {
 public:
  void InternalReadPage(TVLRPage* page) override {
    if (FMeet.load()) FMeeting.arrive_and_wait();
    TPageStore::InternalReadPage(page);
  }
  void Meet() { FMeet.store(true); }

 private:
  std::atomic<bool> FMeet{false};
  std::barrier<> FMeeting{2};
};

TEST_F(CacheTest, TwoThreadsMissingOnePageGetOneSharedPage) {
  for (bool stale : {false, true}) {
    SCOPED_TRACE(stale);
    TMeetingStore store;
    store.DirectAddPage();
    // Both threads then find the page stale.
    if (stale) store.PutPage(store.GetPage(kCacheReader, 0, dbstData, 1, true, false, false));
    store.Meet();
    TVLRPage* got[2] = {};
    int32_t codes[2] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
      threads.emplace_back([&, i] {
        codes[i] = FailureCode([&] { got[i] = store.GetPage(kCacheReader + i, 0, dbstData, 2, true, false, false); });
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(codes[0], 0);
    EXPECT_EQ(codes[1], 0);
    EXPECT_EQ(got[0], got[1]);
    EXPECT_EQ(got[0]->UseCount(), 2);
    store.PutPage(got[0]);
    store.PutPage(got[1]);
    EXPECT_EQ(store.Cache().SharedPageNumbers(), std::vector<int32_t>{0});
  }
}

TEST_F(CacheTest, InvalidRequests) {
  struct Case {
    const char* name;
    int32_t session;
    bool update, copy;
    int32_t code;
  };
  const Case cases[] = {
      {"copy without update", kCacheReader, false, true, 11801},
      {"session -1", -1, false, false, 11801},
      {"session -1 for update", -1, true, false, 11801},
      {"sound", kCacheReader, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FailureCode([&] { Cache().PutPage(Cache().GetPage(c.session, 1, dbstData, 1, true, c.update, c.copy)); }),
              c.code);
  }
  const auto [code, message] = test_util::Failure([&] { Cache().GetPage(kCacheReader, 1, dbstData, 1, true, false, true); });
  EXPECT_EQ(message,
            "Error in TVLRCache.GetPage - invalid parameters. PageNo = 1, SessionID = 1 - Native error: 11801");
}

TEST_F(CacheTest, OnlyOneSessionChangesAtATime) {
  struct Case {
    const char* name;
    std::function<void(TVLRCache&)> change;
  };
  const Case cases[] = {
      {"GetPage for update", [](TVLRCache& c) { c.PutPage(c.GetPage(kOther, 5, dbstData, 1, true, true, false)); }},
      {"AddPage", [](TVLRCache& c) { c.AddPage(kOther, dbstData, 1, true); }},
      {"RemovePage", [](TVLRCache& c) { c.RemovePage(kOther, 6, dbstData, 1); }},
  };
  for (bool commit : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (commit ? " then commit" : " then cancel"));
      Cache().PutPage(Cache().GetPage(kWriter, 2, dbstData, 1, true, true, false));
      EXPECT_EQ(FailureCode([&] { c.change(Cache()); }), 11828);
      EXPECT_EQ(Cache().ActiveSessionID(), kWriter);
      if (commit) {
        Cache().ApplyChanges(1, dbstNone, 0);
      } else {
        Cache().CancelChanges();
      }
      EXPECT_EQ(FailureCode([&] { c.change(Cache()); }), 0);
      Cache().CancelChanges();
    }
  }
  const auto [code, message] = test_util::Failure([&] {
    Cache().PutPage(Cache().GetPage(kWriter, 2, dbstData, 1, true, true, false));
    Cache().AddPage(kOther, dbstIndex, 7, true);
  });
  EXPECT_NE(message.find("SessionID = 3, FActiveSessionID = 2, StateType = 8, State = 7, ClassName = "
                         "TVLRDatabaseCache, Self = "),
            std::string::npos)
      << message;
  Cache().CancelChanges();
}

TEST_F(CacheTest, CommitRestampsOrDropsSharedPages) {
  EXPECT_EQ(ReadMark(0, 10), 0x40);
  EXPECT_EQ(ReadMark(1, 9), 0x41);
  EXPECT_EQ(ReadMark(2, 2, dbstTableMetaData), 0x42);
  TVLRPage* changed = Cache().GetPage(kWriter, 3, dbstData, 10, true, true, false);
  changed->PageBuffer()[kMarkAt] = 0x93;
  Cache().PutPage(changed);
  TVLRPage* metadata = Cache().AddPage(kWriter, dbstTableMetaData, 2, false);
  metadata->PageBuffer()[kMarkAt] = 0x94;
  const int32_t new_page = metadata->PageNo();
  Cache().PutPage(metadata);

  Cache().ApplyChanges(11, dbstTableMetaData, 3);
  EXPECT_EQ(Cache().ActiveSessionID(), -1);
  EXPECT_EQ(Shared(), (std::vector<int32_t>{0, 2, 3, new_page}));
  EXPECT_EQ(StoredMark(3), 0x93);
  EXPECT_EQ(StoredMark(new_page), 0x94);
  const int32_t reads = FStore.ReadCount();
  EXPECT_EQ(ReadMark(0, 11), 0x40);
  EXPECT_EQ(ReadMark(3, 11), 0x93);
  EXPECT_EQ(ReadMark(2, 3, dbstTableMetaData), 0x42);
  EXPECT_EQ(ReadMark(new_page, 3, dbstTableMetaData), 0x94);
  EXPECT_EQ(FStore.ReadCount(), reads);
}

TEST_F(CacheTest, CommitWritesInPageNumberOrderAndStopsAtAFailedWrite) {
  for (int32_t page_no : {9, 2, 7, 5}) {
    TVLRPage* page = Cache().GetPage(kWriter, page_no, dbstData, 1, true, true, false);
    page->PageBuffer()[kMarkAt] = static_cast<uint8_t>(0xA0 + page_no);
    Cache().PutPage(page);
  }
  FStore.TakeWriteOrder();
  FStore.FailWrites(7, true);
  EXPECT_EQ(FailureCode([&] { Cache().ApplyChanges(2, dbstNone, 0); }), 9002);
  EXPECT_EQ(FStore.TakeWriteOrder(), (std::vector<int32_t>{2, 5}));
  EXPECT_EQ(Shared(), (std::vector<int32_t>{2, 5}));
  EXPECT_EQ(Changed(), (std::vector<int32_t>{7, 9}));
  EXPECT_EQ(Cache().ActiveSessionID(), kWriter);
  Cache().CancelChanges();
  EXPECT_TRUE(Changed().empty());
  FStore.FailWrites(7, false);
  EXPECT_EQ(StoredMark(7), 0x47);
  EXPECT_EQ(ReadMark(7, 2), 0x47);
  EXPECT_EQ(ReadMark(5, 2), 0xA5);
}

// The written pages join the shared list together: each replaces the copy
// the list kept of its number, a removed page leaves (its holder keeps it),
// and after a failed write the pages before it are shared and the rest,
// the shared copies of their numbers included, stay as they were.
TEST_F(CacheTest, CommittedPagesReplaceSharedCopiesAndRemovedPagesGo) {
  for (int32_t page_no : {1, 4, 8}) EXPECT_EQ(ReadMark(page_no, 1), 0x40 + page_no);
  for (int32_t page_no : {2, 4, 8}) {
    TVLRPage* page = Cache().GetPage(kWriter, page_no, dbstData, 1, true, true, page_no != 2);
    page->PageBuffer()[kMarkAt] = static_cast<uint8_t>(0xB0 + page_no);
    Cache().PutPage(page);
  }
  TVLRPage* removed = Cache().GetPage(kWriter, 6, dbstData, 1, true, true, false);
  Cache().RemovePage(kWriter, 6, dbstData, 1);
  FStore.TakeWriteOrder();
  FStore.FailWrites(8, true);
  EXPECT_EQ(FailureCode([&] { Cache().ApplyChanges(2, dbstNone, 0); }), 9002);
  EXPECT_EQ(FStore.TakeWriteOrder(), (std::vector<int32_t>{2, 4}));
  EXPECT_EQ(Shared(), (std::vector<int32_t>{1, 2, 4, 8}));
  EXPECT_EQ(Changed(), std::vector<int32_t>{8});
  const int32_t reads = FStore.ReadCount();
  EXPECT_EQ(ReadMark(4, 2), 0xB4);
  EXPECT_EQ(ReadMark(2, 2), 0xB2);
  EXPECT_EQ(FStore.ReadCount(), reads);
  EXPECT_TRUE(removed->Deleted());
  Cache().PutPage(removed);

  FStore.FailWrites(8, false);
  Cache().ApplyChanges(2, dbstNone, 0);
  EXPECT_EQ(Shared(), (std::vector<int32_t>{1, 2, 4, 8}));
  EXPECT_TRUE(Changed().empty());
  EXPECT_EQ(ReadMark(8, 2), 0xB8);
  EXPECT_EQ(FStore.ReadCount(), reads);
  EXPECT_EQ(StoredMark(8), 0xB8);
}

TEST_F(CacheTest, ChangesAreInvisibleToOthersUntilCommitted) {
  struct Case {
    const char* name;
    bool copy;
  };
  for (const Case& c : {Case{"moved into the change set", false}, Case{"copied into the change set", true}}) {
    for (bool commit : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (commit ? ", committed" : ", cancelled"));
      SetStored(6, 0x46);
      Cache().ClearAllSharedPages();
      EXPECT_EQ(ReadMark(6, 1), 0x46);
      TVLRPage* changed = Cache().GetPage(kWriter, 6, dbstData, 1, true, true, c.copy);
      changed->PageBuffer()[kMarkAt] = 0x66;
      EXPECT_EQ(Changed(), std::vector<int32_t>{6});
      EXPECT_EQ(Shared(), c.copy ? std::vector<int32_t>{6} : std::vector<int32_t>{});
      EXPECT_EQ(ReadMark(6, 1), 0x46);
      // The writer sees its own change.
      TVLRPage* again = Cache().GetPage(kWriter, 6, dbstData, 1, true, false, false);
      EXPECT_EQ(again, changed);
      Cache().PutPage(again);
      Cache().PutPage(changed);
      if (commit) {
        Cache().ApplyChanges(2, dbstNone, 0);
      } else {
        Cache().CancelChanges();
      }
      EXPECT_EQ(ReadMark(6, 2), commit ? 0x66 : 0x46);
    }
  }
}

// Two stores over one file stand for two processes: the state counter tells
// each what the other committed.
TEST_F(CacheTest, CancelledCopyLeavesTheSharedPageToItsStamp) {
  TPageStore other_process(64, FStore.File());
  EXPECT_EQ(ReadMark(1, 1), 0x41);
  TVLRPage* copy = Cache().GetPage(kWriter, 1, dbstData, 1, true, true, true);
  copy->PageBuffer()[kMarkAt] = 0x61;
  Cache().PutPage(copy);
  Cache().CancelChanges();

  TVLRPage* theirs = other_process.GetPage(kWriter, 1, dbstData, 1, true, true, false);
  theirs->PageBuffer()[kMarkAt] = 0x71;
  other_process.PutPage(theirs);
  other_process.ApplyChanges(2, dbstNone, 0);

  // A commit here that began at state 2 must not take the page read at
  // state 1 for current.
  Cache().PutPage(Cache().GetPage(kWriter, 5, dbstData, 2, true, true, false));
  Cache().ApplyChanges(3, dbstNone, 0);
  EXPECT_EQ(ReadMark(1, 3), 0x71);
}

TEST_F(CacheTest, UpdatePageTurnsAReadPageIntoAChange) {
  for (bool copy : {false, true}) {
    SCOPED_TRACE(copy);
    Cache().ClearAllSharedPages();
    TVLRPage* page = Cache().GetPage(kWriter, 8, dbstData, 1, true, false, false);
    page->PageBuffer()[kMarkAt] = 0x88;
    Cache().UpdatePage(kWriter, page, dbstData, 1, copy);
    EXPECT_TRUE(page->Updated());
    EXPECT_EQ(Changed(), std::vector<int32_t>{8});
    // With a copy, the shared list keeps the bytes as they were when the
    // page was reported (the caller changed them before).
    EXPECT_EQ(Shared(), copy ? std::vector<int32_t>{8} : std::vector<int32_t>{});
    Cache().UpdatePage(kWriter, page, dbstData, 1, copy);  // already in the change set
    Cache().PutPage(page);
    Cache().ApplyChanges(2, dbstNone, 0);
    EXPECT_EQ(StoredMark(8), 0x88);
    SetStored(8, 0x48);
  }
}

TEST_F(CacheTest, RemovedPageHeldBySessionGoesAtItsLastPut) {
  TVLRPage* page = Cache().AddPage(kWriter, dbstData, 1, false);
  const int32_t page_no = page->PageNo();
  Cache().PutPage(Cache().GetPage(kWriter, page_no, dbstData, 1, true, false, false));
  TVLRPage* second = Cache().GetPage(kWriter, page_no, dbstData, 1, true, false, false);
  EXPECT_EQ(second, page);
  Cache().RemovePage(kWriter, page_no, dbstData, 1);
  EXPECT_TRUE(page->Deleted());
  EXPECT_EQ(Changed(), std::vector<int32_t>{page_no});
  Cache().PutPage(second);
  EXPECT_EQ(Changed(), std::vector<int32_t>{page_no});
  Cache().PutPage(page);
  EXPECT_TRUE(Changed().empty());
  EXPECT_EQ(FailureCode([&] { Cache().RemovePage(kWriter, page_no, dbstData, 1); }), 11807);
  Cache().CancelChanges();
}

// A store that hands out the numbers it is given, in order.
class TScriptedNumbersStore : public TPageStore {
 public:
  std::vector<int32_t> Numbers;
  int32_t DirectAddPage() override {
    const int32_t page_no = Numbers.at(FNext++);
    std::lock_guard<std::mutex> guard(File()->Lock);
    File()->Pages.try_emplace(page_no, static_cast<size_t>(PageSize()), 0);
    return page_no;
  }

 private:
  size_t FNext = 0;
};

// A number handed out twice in one change set is refused, below or at the
// highest number the change set took and wherever it stands in the list;
// each commit starts the count anew.
TEST_F(CacheTest, NewNumberTakenTwiceInOneChangeSetIsRefused) {
  struct Case {
    const char* name;
    std::vector<int32_t> numbers;
    int32_t refused_at;  // -1: none
  };
  const Case cases[] = {
      {"rising", {5, 9, 12}, -1},
      {"falling", {12, 9, 5}, -1},
      {"again after a higher one", {5, 9, 5}, 2},
      {"the highest again after a lower one", {9, 5, 9}, 2},
      {"again at once", {7, 7}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TScriptedNumbersStore store;
    store.Numbers = c.numbers;
    for (int32_t i = 0; i < static_cast<int32_t>(c.numbers.size()); ++i) {
      const int32_t code = FailureCode([&] { store.Cache().AddPage(kWriter, dbstData, 1, true); });
      EXPECT_EQ(code, i == c.refused_at ? 11812 : 0) << i;
    }
    const int32_t kept = c.refused_at < 0 ? static_cast<int32_t>(c.numbers.size()) : c.refused_at;
    EXPECT_EQ(store.Cache().AddedPageNumbers(), std::vector<int32_t>(c.numbers.begin(), c.numbers.begin() + kept));
    store.Cache().ApplyChanges(2, dbstNone, 0);
    store.Numbers.push_back(c.numbers[0]);
    EXPECT_EQ(FailureCode([&] { store.Cache().AddPage(kWriter, dbstData, 2, true); }), 0);
    store.Cache().CancelChanges();
  }
}

TEST_F(CacheTest, RemovedNumberIsReusedBeforeANewOne) {
  TVLRMemoryPageManager memory;
  TVLRCache& cache = memory.Cache();
  for (int32_t i = 0; i < 8; ++i) memory.DirectAddPage();
  for (bool reuse : {true, false}) {
    SCOPED_TRACE(reuse);
    cache.RemovePage(kWriter, 7, dbstIndex, 1);
    EXPECT_EQ(cache.DeletedPageNumbers(), std::vector<int32_t>{7});
    if (reuse) {
      TVLRPage* page = cache.AddPage(kWriter, dbstIndex, 1, true);
      EXPECT_EQ(page->PageNo(), 7);
      EXPECT_TRUE(cache.AddedPageNumbers().empty());
      EXPECT_TRUE(cache.DeletedPageNumbers().empty());
    }
    cache.ApplyChanges(2, dbstNone, 0);
    EXPECT_EQ(memory.IsAllocated(7), reuse);
    EXPECT_EQ(memory.PageCount(), reuse ? 8 : 7);
  }
  TVLRPageArray all(0, 1, 100);
  for (int32_t n = 0; n < 7; ++n) all.Insert(n, false);
  memory.InternalRemovePages(all, 0);
}

TEST_F(CacheTest, CancelFreesTheNumbersTheChangeSetAllocated) {
  TVLRMemoryPageManager memory;
  TVLRCache& cache = memory.Cache();
  memory.DirectAddPage();
  cache.PutPage(cache.GetPage(kCacheReader, 0, dbstIndex, 1, true, false, false));
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"two pages added",
       [&] {
         cache.AddPage(kWriter, dbstIndex, 1, true);
         cache.AddPage(kWriter, dbstIndex, 1, true);
       }},
      // The removed number stays in the added list so that the cancel frees it.
      {"a page added and removed",
       [&] {
         const int32_t page_no = cache.AddPage(kWriter, dbstIndex, 1, true)->PageNo();
         cache.RemovePage(kWriter, page_no, dbstIndex, 1);
       }},
      {"a page added, removed and added again",
       [&] {
         const int32_t page_no = cache.AddPage(kWriter, dbstIndex, 1, true)->PageNo();
         cache.RemovePage(kWriter, page_no, dbstIndex, 1);
         cache.AddPage(kWriter, dbstIndex, 1, true);
       }},
      {"pages added in one go",
       [&] {
         TVLRPageArray pages(0, 1, 100);
         cache.AddPages(pages, 3, false, kWriter, dbstIndex, 1, true);
         cache.RemovePages(pages, kWriter, dbstIndex, 1, 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    EXPECT_GT(memory.PageCount(), 1);
    cache.CancelChanges();
    EXPECT_EQ(memory.PageCount(), 1);
    EXPECT_EQ(cache.SharedPageNumbers(), std::vector<int32_t>{0});
    EXPECT_TRUE(cache.ChangedPageNumbers().empty());
  }
  memory.DirectRemovePage(0);
}

TEST_F(CacheTest, AddPagesReusesRemovedNumbersUnlessConsecutive) {
  TVLRMemoryPageManager memory;
  TVLRCache& cache = memory.Cache();
  for (int32_t i = 0; i < 6; ++i) memory.DirectAddPage();
  TVLRPageArray removed(0, 1, 100);
  for (int32_t n : {2, 4}) removed.Insert(n, false);
  cache.RemovePages(removed, kWriter, dbstIndex, 1, 0);
  EXPECT_EQ(FailureCode([&] { cache.RemovePages(removed, kWriter, dbstIndex, 1, 1); }), 11846);

  TVLRPageArray consecutive(0, 1, 100);
  cache.AddPages(consecutive, 2, true, kWriter, dbstIndex, 1, true);
  EXPECT_EQ(consecutive.GetItem(0), 6);
  EXPECT_EQ(consecutive.GetItem(1), 7);
  TVLRPageArray pages(0, 1, 100);
  cache.AddPages(pages, 3, false, kWriter, dbstIndex, 1, true);
  std::vector<int32_t> numbers;
  for (int32_t i = 0; i < pages.Count(); ++i) numbers.push_back(pages.GetItem(i));
  EXPECT_EQ(numbers, (std::vector<int32_t>{2, 4, 8}));
  EXPECT_EQ(cache.AddedPageNumbers(), (std::vector<int32_t>{6, 7, 8}));
  EXPECT_TRUE(cache.DeletedPageNumbers().empty());
  cache.ApplyChanges(2, dbstNone, 0);
  EXPECT_EQ(memory.PageCount(), 9);
  TVLRPageArray all(0, 1, 100);
  for (int32_t n = 0; n < 9; ++n) all.Insert(n, false);
  memory.InternalRemovePages(all, 0);
}

TEST_F(CacheTest, PagesLeftInAListWhileHeldStayWithTheirHolder) {
  struct Case {
    const char* name;
    std::function<void(TVLRCache&)> drop;
  };
  const Case cases[] = {
      {"ClearAllSharedPages", [](TVLRCache& c) { c.ClearAllSharedPages(); }},
      {"a commit replacing it",
       [](TVLRCache& c) {
         TVLRPage* changed = c.GetPage(kWriter, 1, dbstData, 1, true, true, true);
         changed->PageBuffer()[kMarkAt] = 0x51;
         c.PutPage(changed);
         c.ApplyChanges(2, dbstNone, 0);
       }},
      {"a commit dropping it as stale",
       [](TVLRCache& c) {
         c.AddPage(kWriter, dbstData, 7, true);
         c.ApplyChanges(8, dbstNone, 0);
       }},
      {"a commit of its removal",
       [](TVLRCache& c) {
         c.RemovePage(kWriter, 1, dbstData, 1);
         c.ApplyChanges(2, dbstNone, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetStored(1, 0x41);
    Cache().ClearAllSharedPages();
    TVLRPage* held = Cache().GetPage(kCacheReader, 1, dbstData, 1, true, false, false);
    c.drop(Cache());
    EXPECT_EQ(held->PageBuffer()[kMarkAt], 0x41);
    EXPECT_EQ(held->UseCount(), 1);
    Cache().PutPage(held);  // frees it (ASan watches for a leak or a second free)
    if (!FStore.IsAllocated(1)) FStore.DirectAddPage();
  }
}

TEST_F(CacheTest, CommittedPagesKeepTheirHolders) {
  TVLRPage* page = Cache().GetPage(kWriter, 2, dbstData, 1, true, true, false);
  page->PageBuffer()[kMarkAt] = 0x52;
  Cache().ApplyChanges(2, dbstNone, 0);
  EXPECT_EQ(page->UseCount(), 1);
  SetCacheMemoryTotalSource([] { return kCacheMemoryLimit; });
  Cache().ClearSharedCache();
  EXPECT_EQ(Shared(), std::vector<int32_t>{2});
  EXPECT_EQ(page->PageBuffer()[kMarkAt], 0x52);
  Cache().PutPage(page);
  Cache().ClearSharedCache();
  EXPECT_TRUE(Shared().empty());
}

TEST_F(CacheTest, TablePagesMoveBetweenTheTableAndTheDatabaseCache) {
  auto table = std::make_unique<TVLRTableCache>(FStore, &FStore.Cache());
  EXPECT_EQ(FailureCode([&] { table->ImportPagesFromParent(); }), 11865);
  table->SetTableID(5);
  // Pages the table read, committed and read again.
  TVLRPage* changed = table->GetPage(kWriter, 3, dbstData, 1, true, true, false);
  changed->PageBuffer()[kMarkAt] = 0x53;
  table->PutPage(changed);
  table->ApplyChanges(2, dbstNone, 0);
  table->PutPage(table->GetPage(kCacheReader, 4, dbstData, 2, true, false, false));
  EXPECT_EQ(table->SharedPageNumbers(), (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(ReadMark(4, 1), 0x44);  // the database cache's own, older copy

  table->ExportPagesToParent();
  EXPECT_TRUE(table->SharedPageNumbers().empty());
  EXPECT_EQ(Shared(), (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(ReadMark(3, 2), 0x53);  // the table's copy replaced nothing, and is found
  const int32_t reads = FStore.ReadCount();
  EXPECT_EQ(ReadMark(4, 2), 0x44);  // the table's copy replaced the older one
  EXPECT_EQ(FStore.ReadCount(), reads);
  EXPECT_EQ(ReadMark(6, 2), 0x46);  // no table's page

  table->ImportPagesFromParent();
  EXPECT_TRUE(table->AddedToParentCache());
  EXPECT_EQ(FStore.Cache().ChildCount(), 1);
  EXPECT_EQ(table->SharedPageNumbers(), (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(Shared(), std::vector<int32_t>{6});
  // A page moved while held goes back through either cache.
  TVLRPage* held = table->GetPage(kCacheReader, 3, dbstData, 2, true, false, false);
  table->ExportPagesToParent();
  EXPECT_EQ(FStore.Cache().ChildCount(), 0);
  table->PutPage(held);
  table.reset();  // nothing left to export
  EXPECT_EQ(Shared(), (std::vector<int32_t>{3, 4, 6}));
}

TEST_F(CacheTest, TableCacheGoesWithItsChangesCancelledAndItsPagesExported) {
  auto table = std::make_unique<TVLRTableCache>(FStore, &FStore.Cache());
  table->SetTableID(9);
  table->PutPage(table->GetPage(kCacheReader, 5, dbstData, 1, true, false, false));
  const int32_t added = table->AddPage(kWriter, dbstData, 1, true)->PageNo();
  table.reset();
  EXPECT_EQ(Shared(), std::vector<int32_t>{5});
  EXPECT_FALSE(FStore.IsAllocated(added));
}

// ---- savepoints ----------------------------------------------------------------------

class CacheSavepointTest : public CacheTest {
 protected:
  // Writes mark into page_no as the writer (GetPage for update).
  void Write(int32_t page_no, uint8_t mark) {
    TVLRPage* page = Cache().GetPage(kWriter, page_no, dbstData, 1, true, true, false);
    page->PageBuffer()[kMarkAt] = mark;
    Cache().PutPage(page);
  }
  // Writes mark into a page the writer got for reading, reporting it before
  // the change, as the index pages are handled.
  void WriteInPlace(int32_t page_no, uint8_t mark) {
    TVLRPage* page = Cache().GetPage(kWriter, page_no, dbstData, 1, true, false, false);
    Cache().UpdatePage(kWriter, page, dbstData, 1, false);
    page->PageBuffer()[kMarkAt] = mark;
    Cache().PutPage(page);
  }
  // The mark the writer sees.
  uint8_t Seen(int32_t page_no) {
    TVLRPage* page = Cache().GetPage(kWriter, page_no, dbstData, 1, true, false, false);
    const uint8_t mark = page->PageBuffer()[kMarkAt];
    Cache().PutPage(page);
    return mark;
  }
};

TEST_F(CacheSavepointTest, RollbackPutsBackWhatTheOperationChangedAndKeepsWhatCameBefore) {
  Write(2, 0xA2);
  Write(3, 0xA3);
  const int32_t added_before = Cache().AddPage(kWriter, dbstData, 1, true)->PageNo();
  Cache().RemovePage(kWriter, 9, dbstData, 1);
  const int32_t pages_before = FStore.GetPageCount();
  const std::vector<int32_t> changed_before = Changed();

  Cache().BeginSavepoint();
  Write(2, 0xB2);         // changed before, changed again
  WriteInPlace(3, 0xB3);  // changed before, got for reading, reported, changed
  Write(4, 0xB4);         // joins the change set
  TVLRPageArray more(0, 1, 100);
  Cache().AddPages(more, 2, true, kWriter, dbstData, 1, true);
  Cache().RemovePage(kWriter, 5, dbstData, 1);
  Cache().RemovePage(kWriter, 3, dbstData, 1);
  // The number just removed is taken again, as a new page.
  EXPECT_EQ(Cache().AddPage(kWriter, dbstData, 1, true)->PageNo(), 3);
  EXPECT_GT(FStore.GetPageCount(), pages_before);
  EXPECT_EQ(Cache().SavepointDepth(), 1);
  Cache().RollbackToSavepoint();

  EXPECT_EQ(Cache().SavepointDepth(), 0);
  EXPECT_EQ(Seen(2), 0xA2);
  EXPECT_EQ(Seen(3), 0xA3);
  EXPECT_EQ(Seen(4), 0x44);
  EXPECT_EQ(Changed(), changed_before);
  EXPECT_EQ(Cache().DeletedPageNumbers(), std::vector<int32_t>{9});
  EXPECT_EQ(Cache().AddedPageNumbers(), std::vector<int32_t>{added_before});
  EXPECT_EQ(FStore.GetPageCount(), pages_before);
  EXPECT_EQ(Cache().ActiveSessionID(), kWriter);

  // What stayed is committed as it stood before the savepoint.
  Cache().ApplyChanges(2, dbstNone, 0);
  EXPECT_EQ(StoredMark(2), 0xA2);
  EXPECT_EQ(StoredMark(3), 0xA3);
  EXPECT_EQ(StoredMark(4), 0x44);
  EXPECT_EQ(StoredMark(5), 0x45);
  EXPECT_FALSE(FStore.IsAllocated(9));
}

TEST_F(CacheSavepointTest, NestedSavepointsUndoOneLevelAtATime) {
  Cache().BeginSavepoint();
  Write(1, 0xC1);
  Cache().BeginSavepoint();
  Write(1, 0xD1);
  Write(2, 0xD2);
  EXPECT_EQ(Cache().SavepointDepth(), 2);
  Cache().RollbackToSavepoint();
  EXPECT_EQ(Seen(1), 0xC1);
  EXPECT_EQ(Seen(2), 0x42);
  Cache().BeginSavepoint();
  Write(3, 0xD3);
  Cache().ReleaseSavepoint();
  EXPECT_EQ(Seen(3), 0xD3);
  // The outer savepoint began without a change set: its rollback cancels.
  Cache().RollbackToSavepoint();
  EXPECT_EQ(Cache().ActiveSessionID(), TVLRCache::kNoSession);
  EXPECT_TRUE(Changed().empty());
  EXPECT_EQ(ReadMark(1, 1), 0x41);
  EXPECT_EQ(ReadMark(3, 1), 0x43);
}

TEST_F(CacheSavepointTest, CommitAndCancelEndEverySavepoint) {
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit);
    Cache().BeginSavepoint();
    Cache().BeginSavepoint();
    const int32_t page_no = commit ? 6 : 7;
    Write(page_no, 0xE6);
    if (commit) {
      Cache().ApplyChanges(3, dbstNone, 0);
    } else {
      Cache().CancelChanges();
    }
    EXPECT_EQ(Cache().SavepointDepth(), 0);
    EXPECT_EQ(StoredMark(page_no), commit ? 0xE6 : 0x47);
  }
  EXPECT_EQ(FailureCode([&] { Cache().RollbackToSavepoint(); }), 20150);
  EXPECT_EQ(FailureCode([&] { Cache().ReleaseSavepoint(); }), 20150);
}

// What the writer sees of the change set, compared at every rollback with
// what it saw when the savepoint began.
struct TChangeSetView {
  std::vector<int32_t> Changed, Added, Deleted;
  std::map<int32_t, uint8_t> Marks;  // every changed page's mark
  std::set<int32_t> Allocated;       // the store's numbers in use

  friend bool operator==(const TChangeSetView&, const TChangeSetView&) = default;
};

TEST_F(CacheSavepointTest, RandomOperationsUnderNestedSavepointsRollBackExactly) {
  std::mt19937 rng(28);
  std::mt19937 in_place(6);  // apart, so that rng's run stays as it was
  const auto view = [&] {
    TChangeSetView v{Changed(), Cache().AddedPageNumbers(), Cache().DeletedPageNumbers(), {}, {}};
    for (const int32_t page_no : v.Changed) v.Marks[page_no] = Seen(page_no);
    for (int32_t page_no = 0; page_no < 200; ++page_no) {
      if (FStore.IsAllocated(page_no)) v.Allocated.insert(page_no);
    }
    return v;
  };
  // Numbers the writer may still write or remove: the store's, not removed.
  const auto live = [&] {
    std::set<int32_t> pages = view().Allocated;
    for (const int32_t page_no : Cache().DeletedPageNumbers()) pages.erase(page_no);
    return std::vector<int32_t>(pages.begin(), pages.end());
  };
  std::vector<TChangeSetView> begun;  // one per open savepoint
  int32_t rollbacks = 0;
  for (int32_t step = 0; step < 400; ++step) {
    SCOPED_TRACE(step);
    const uint32_t action = rng() % 10;
    const std::vector<int32_t> pages = live();
    if (action < 3 && !pages.empty()) {
      const int32_t page_no = pages[rng() % pages.size()];
      // A read first: reading a changed page under a savepoint notes nothing,
      // the report before the change does.
      if (in_place() % 2 == 0) {
        Seen(page_no);
        WriteInPlace(page_no, static_cast<uint8_t>(rng()));
      } else {
        Write(page_no, static_cast<uint8_t>(rng()));
      }
    } else if (action < 4) {
      Cache().AddPage(kWriter, dbstData, 1, true);
    } else if (action < 5) {
      TVLRPageArray more(0, 1, 100);
      Cache().AddPages(more, 1 + rng() % 3, rng() % 2 == 0, kWriter, dbstData, 1, true);
    } else if (action < 6 && pages.size() > 4) {
      Cache().RemovePage(kWriter, pages[rng() % pages.size()], dbstData, 1);
    } else if (action < 7 && begun.size() < 3) {
      begun.push_back(view());
      Cache().BeginSavepoint();
    } else if (action < 8 && !begun.empty()) {
      Cache().ReleaseSavepoint();
      begun.pop_back();
    } else if (action < 10 && !begun.empty()) {
      Cache().RollbackToSavepoint();
      ASSERT_TRUE(view() == begun.back()) << "rollback " << rollbacks;
      begun.pop_back();
      ++rollbacks;
    }
    ASSERT_EQ(Cache().SavepointDepth(), static_cast<int32_t>(begun.size()));
  }
  EXPECT_GT(rollbacks, 20);
}


// ---- ranged before-images ----------------------------------------------------------

class CacheRangedSavepointTest : public CacheSavepointTest {
 protected:
  using TBytes = std::vector<uint8_t>;

  // Reports one range of page for the writer.
  void Report(TVLRPage* page, const TVLRPageRange& range) {
    Cache().UpdatePageRanges(kWriter, page, dbstData, 1, {&range, 1});
  }
  // Writes value over [offset, offset + length) of a page the writer got for
  // reading, reporting just that range first.
  void WriteRange(int32_t page_no, int32_t offset, int32_t length, uint8_t value) {
    TVLRPage* page = Cache().GetPage(kWriter, page_no, dbstData, 1, true, false, false);
    Report(page, {offset, 0, length});
    std::memset(page->PageBuffer() + offset, value, static_cast<size_t>(length));
    Cache().PutPage(page);
  }
  // Moves the moved bytes at offset distance bytes on and writes value over
  // the distance bytes at offset, reporting the move first.
  void WriteMove(int32_t page_no, int32_t offset, int32_t moved, int32_t distance, uint8_t value) {
    TVLRPage* page = Cache().GetPage(kWriter, page_no, dbstData, 1, true, false, false);
    Report(page, {offset, moved, distance});
    uint8_t* at = page->PageBuffer() + offset;
    std::memmove(at + distance, at, static_cast<size_t>(moved));
    std::memset(at, value, static_cast<size_t>(distance));
    Cache().PutPage(page);
  }
  // Reports ranges in one call, then makes their changes in order: a
  // range's move, then value over its Length bytes at Offset.
  void WriteRanges(int32_t page_no, const std::vector<TVLRPageRange>& ranges, uint8_t value) {
    TVLRPage* page = Cache().GetPage(kWriter, page_no, dbstData, 1, true, false, false);
    Cache().UpdatePageRanges(kWriter, page, dbstData, 1, ranges);
    for (const TVLRPageRange& range : ranges) {
      uint8_t* at = page->PageBuffer() + range.Offset;
      std::memmove(at + range.Length, at, static_cast<size_t>(range.Moved));
      std::memset(at, value, static_cast<size_t>(range.Length));
    }
    Cache().PutPage(page);
  }
  // Writes value over the same bytes of a page got for update (no range).
  void WriteWhole(int32_t page_no, int32_t offset, int32_t length, uint8_t value) {
    TVLRPage* page = Cache().GetPage(kWriter, page_no, dbstData, 1, true, true, false);
    std::memset(page->PageBuffer() + offset, value, static_cast<size_t>(length));
    Cache().PutPage(page);
  }
  // Every byte of every page of the change set, as the writer sees them.
  std::map<int32_t, TBytes> Pages() {
    std::map<int32_t, TBytes> pages;
    for (const int32_t page_no : Changed()) {
      TVLRPage* page = Cache().GetPage(kWriter, page_no, dbstData, 1, true, false, false);
      pages[page_no] = TBytes(page->PageBuffer(), page->PageBuffer() + page->PageSize());
      Cache().PutPage(page);
    }
    return pages;
  }
  int32_t PageSize() { return FStore.PageSize(); }
};

// Each case changes pages 2 and 3 (both in the change set before the
// savepoint) in its own way under the savepoint, which is then rolled back.
TEST_F(CacheRangedSavepointTest, RollbackPutsBackEveryByteWhateverMixOfRangedAndWholeNotes) {
  struct TCase {
    const char* Name;
    std::function<void()> Change;
  };
  const std::vector<TCase> cases = {
      {"ranges, then the page got for update", [&] {
         WriteRange(2, 40, 8, 0x11);
         WriteRange(2, 10, 20, 0x12);
         WriteWhole(2, 0, PageSize(), 0x13);
         WriteRange(2, 50, 10, 0x14);
       }},
      {"overlapping ranges", [&] {
         WriteRange(3, 20, 30, 0x21);
         WriteRange(3, 30, 34, 0x22);
         WriteRange(3, 25, 10, 0x23);
       }},
      {"ranges, removed, the number taken again", [&] {
         WriteRange(2, 32, 16, 0x31);
         Cache().RemovePage(kWriter, 2, dbstData, 1);
         EXPECT_EQ(Cache().AddPage(kWriter, dbstData, 1, true)->PageNo(), 2);
         WriteRange(2, 24, 32, 0x32);
         WriteWhole(2, 0, 16, 0x33);
       }},
      {"removed after its whole note, taken again, ranges", [&] {
         WriteWhole(3, 40, 20, 0x41);
         Cache().RemovePage(kWriter, 3, dbstData, 1);
         EXPECT_EQ(Cache().AddPage(kWriter, dbstData, 1, true)->PageNo(), 3);
         WriteRange(3, 0, 40, 0x42);
       }},
      {"a range outside the page is noted whole", [&] {
         TVLRPage* page = Cache().GetPage(kWriter, 2, dbstData, 1, true, false, false);
         Report(page, {PageSize() - 8, 0, 16});
         std::memset(page->PageBuffer(), 0x51, static_cast<size_t>(PageSize()));
         Cache().PutPage(page);
       }},
      {"moves, overlapping ranges and moves", [&] {
         WriteMove(2, 20, 30, 6, 0x71);
         WriteRange(2, 30, 10, 0x72);
         WriteMove(2, 10, 40, 14, 0x73);
         WriteMove(3, 0, 0, 8, 0x74);
       }},
      {"a move beyond the page is noted whole", [&] {
         TVLRPage* page = Cache().GetPage(kWriter, 3, dbstData, 1, true, false, false);
         Report(page, {40, 20, 8});
         std::memset(page->PageBuffer(), 0x75, static_cast<size_t>(PageSize()));
         Cache().PutPage(page);
       }},
      {"a range of a page outside the change set joins it", [&] {
         WriteRange(6, 10, 10, 0x61);
         WriteRange(6, 30, 10, 0x62);
       }},
      {"several ranges and a move in one report, then overlapping ones", [&] {
         WriteRanges(2, {{0, 0, 2}, {10, 20, 4}, {40, 0, 10}}, 0x81);
         WriteRanges(2, {{1, 0, 8}, {12, 0, 10}, {50, 8, 4}}, 0x82);
         WriteRange(2, 0, 40, 0x83);
       }},
      {"a report whose second range is outside the page is noted whole", [&] {
         TVLRPage* page = Cache().GetPage(kWriter, 3, dbstData, 1, true, false, false);
         const TVLRPageRange ranges[] = {{10, 0, 20}, {PageSize() - 8, 0, 16}, {40, 0, 8}};
         Cache().UpdatePageRanges(kWriter, page, dbstData, 1, ranges);
         std::memset(page->PageBuffer(), 0x84, static_cast<size_t>(PageSize()));
         Cache().PutPage(page);
         WriteRanges(3, {{0, 0, 8}, {50, 10, 4}}, 0x85);
       }},
      {"a page covered whole, then reported by ranges", [&] {
         WriteWhole(3, 0, 16, 0x91);
         WriteRanges(3, {{20, 0, 8}, {40, 16, 4}}, 0x92);
         WriteRange(3, 0, 64, 0x93);
       }},
      {"several ranges of a page outside the change set", [&] {
         WriteRanges(6, {{10, 0, 10}, {30, 20, 6}}, 0x94);
         WriteRanges(6, {{0, 0, 4}, {12, 0, 40}}, 0x95);
       }},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Name);
    WriteWhole(2, 0, PageSize(), 0xA2);
    WriteRange(3, 20, 40, 0xA3);
    const std::map<int32_t, TBytes> before = Pages();
    Cache().BeginSavepoint();
    test.Change();
    Cache().RollbackToSavepoint();
    EXPECT_TRUE(Pages() == before);
    Cache().CancelChanges();
  }
}

TEST_F(CacheRangedSavepointTest, NestedSavepointsWithRangesInsideWholeNotesRollBackLevelByLevel) {
  WriteWhole(4, 0, PageSize(), 0x04);
  const std::map<int32_t, TBytes> at_outer = Pages();
  Cache().BeginSavepoint();
  WriteWhole(4, 30, 20, 0x14);   // noted whole by the outer savepoint
  WriteRange(5, 10, 20, 0x15);   // joins under the outer savepoint
  for (const bool release : {true, false}) {
    SCOPED_TRACE(release);
    const std::map<int32_t, TBytes> at_inner = Pages();
    Cache().BeginSavepoint();
    WriteRange(4, 40, 20, 0x24);  // the inner savepoint notes only ranges
    WriteRange(5, 0, 15, 0x25);
    WriteRange(4, 0, 8, 0x26);
    if (release) {
      Cache().ReleaseSavepoint();
      // What the inner savepoint noted serves the outer one now.
      WriteRange(4, 50, 14, 0x27);
    } else {
      Cache().RollbackToSavepoint();
      EXPECT_TRUE(Pages() == at_inner);
      WriteRange(4, 20, 10, 0x28);
    }
  }
  Cache().RollbackToSavepoint();
  EXPECT_TRUE(Pages() == at_outer);
}

TEST_F(CacheRangedSavepointTest, RandomRangedChangesUnderNestedSavepointsRollBackEveryByte) {
  std::mt19937 rng(6128);
  std::vector<std::map<int32_t, TBytes>> begun;  // the pages at each open savepoint
  std::vector<std::vector<int32_t>> begun_numbers;
  const auto numbers = [&] {
    std::vector<int32_t> all = Cache().AddedPageNumbers();
    const std::vector<int32_t> deleted = Cache().DeletedPageNumbers();
    all.insert(all.end(), deleted.begin(), deleted.end());
    return all;
  };
  // Numbers the writer may still change: the store's first ones and those
  // it added, not removed.
  const auto live = [&] {
    std::set<int32_t> pages;
    for (int32_t page_no = 0; page_no < 12; ++page_no) pages.insert(page_no);
    for (const int32_t page_no : Cache().AddedPageNumbers()) pages.insert(page_no);
    for (const int32_t page_no : Cache().DeletedPageNumbers()) pages.erase(page_no);
    return std::vector<int32_t>(pages.begin(), pages.end());
  };
  int32_t rollbacks = 0;
  for (int32_t step = 0; step < 600; ++step) {
    SCOPED_TRACE(step);
    const uint32_t action = rng() % 12;
    const std::vector<int32_t> pages = live();
    const int32_t page_no = pages[rng() % pages.size()];
    const int32_t offset = static_cast<int32_t>(rng() % static_cast<uint32_t>(PageSize()));
    const int32_t length = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(PageSize() - offset));
    const auto value = static_cast<uint8_t>(rng());
    if (action < 3) {
      WriteRange(page_no, offset, length, value);
    } else if (action < 4) {
      // A move of the bytes [offset, offset + length) by a distance that
      // keeps them inside the page (cut to fit).
      const int32_t distance = 1 + static_cast<int32_t>(rng() % 16);
      const int32_t moved = std::max(std::min(length, PageSize() - offset - distance), 0);
      if (offset + distance <= PageSize()) WriteMove(page_no, offset, moved, distance, value);
    } else if (action < 5) {
      WriteWhole(page_no, offset, length, value);
    } else if (action < 6) {
      WriteInPlace(page_no, value);
    } else if (action < 7) {
      Cache().AddPage(kWriter, dbstData, 1, true);
    } else if (action < 8 && pages.size() > 6) {
      Cache().RemovePage(kWriter, page_no, dbstData, 1);
    } else if (action < 9 && begun.size() < 3) {
      begun.push_back(Pages());
      begun_numbers.push_back(numbers());
      Cache().BeginSavepoint();
    } else if (action < 10 && !begun.empty()) {
      Cache().ReleaseSavepoint();
      begun.pop_back();
      begun_numbers.pop_back();
    } else if (!begun.empty()) {
      Cache().RollbackToSavepoint();
      ASSERT_TRUE(Pages() == begun.back()) << "rollback " << rollbacks;
      ASSERT_EQ(numbers(), begun_numbers.back());
      begun.pop_back();
      begun_numbers.pop_back();
      ++rollbacks;
    }
    ASSERT_EQ(Cache().SavepointDepth(), static_cast<int32_t>(begun.size()));
  }
  EXPECT_GT(rollbacks, 30);
}

}  // namespace
}  // namespace vlr
