/*
 * Runs the page cache over stores that count reads and writes and fail on demand. Pages that were
 * read stay in a shared list, stamped with a state type and a state number, while one session at a
 * time collects changes in a separate change set. ApplyChanges writes that set and shares its
 * pages, and CancelChanges discards it. Holders are counted, so a page obtained with a hold needs
 * a matching PutPage even after it has left its list. Most tests tell pages apart by one mark
 * byte, which starts as 0x40 plus the page number.
 */
#include "dbengine/storage/vlr_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "dbengine/storage/vlr_memory_page_manager.h"
#include "tests/dbengine/storage/page_store.h"
#include "tests/dbengine/storage/vlr_cache_fixture.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

using storage_test::CacheTest;
using storage_test::kCacheReader;
using storage_test::kMarkAt;
using storage_test::kOther;
using storage_test::kWriter;
using storage_test::TPageStore;
using test_util::FailureCode;

TEST_F(CacheTest, ReadPagesAreSharedAndStampedWithTheirState) {
  EXPECT_EQ(ReadMark(3, 5), 0x43);
  EXPECT_EQ(Shared(), std::vector<int32_t>{3});
  const int32_t reads = FStore.ReadCount();
  // The stored byte changes behind the cache's back, so from here 0x99 can only come from a real
  // read and 0x43 only from the cached page.
  SetStored(3, 0x99);
  EXPECT_EQ(ReadMark(3, 5), 0x43);  // same stamp: served from the cache
  EXPECT_EQ(FStore.ReadCount(), reads);
  // The last three arguments are read, update and copy. With read off, the differing state 6
  // neither reloads the page nor restamps it, which is why the ReadMark at state 6 below still has
  // to read.
  TVLRPage* unread = Cache().GetPage(kCacheReader, 3, dbstData, 6, false, false, false);
  EXPECT_EQ(unread->PageBuffer()[kMarkAt], 0x43);  // another stamp, but no ReadPage
  Cache().PutPage(unread);
  EXPECT_EQ(ReadMark(3, 6), 0x99);  // another stamp: read again
  EXPECT_EQ(FStore.ReadCount(), reads + 1);
  EXPECT_EQ(ReadMark(3, 6, dbstRow), 0x99);  // another state type is another stamp
  EXPECT_EQ(FStore.ReadCount(), reads + 2);
}

// A reader that asks with a newer state gets a new page object. The old one leaves the shared list
// but lives on, with its bytes, until its own holder puts it.
TEST_F(CacheTest, StalePageIsReplacedWhileItsHoldersKeepTheirBytes) {
  TVLRPage* old_page = Cache().GetPage(kCacheReader, 4, dbstData, 5, true, false, false);
  SetStored(4, 0x77);
  TVLRPage* new_page = Cache().GetPage(kOther, 4, dbstData, 6, true, false, false);
  EXPECT_NE(new_page, old_page);
  EXPECT_EQ(new_page->PageBuffer()[kMarkAt], 0x77);
  EXPECT_EQ(old_page->PageBuffer()[kMarkAt], 0x44);
  // The second GetPage must not have added a hold to the old page or taken one away, or the
  // PutPage below would free it too late or too early.
  EXPECT_EQ(old_page->UseCount(), 1);
  Cache().PutPage(old_page);  // the last holder frees it (ASan watches)
  Cache().PutPage(new_page);
  EXPECT_EQ(Shared(), std::vector<int32_t>{4});
}

// The stale page leaves the shared list although its replacement could not be read, so a later
// request cannot be served old bytes. The holder's hold is untouched by the failure.
TEST_F(CacheTest, FailedReadDropsTheStalePageButNotItsHolder) {
  TVLRPage* held = Cache().GetPage(kCacheReader, 4, dbstData, 5, true, false, false);
  FStore.FailReads(4, true);
  EXPECT_EQ(FailureCode([&] { Cache().GetPage(kOther, 4, dbstData, 6, true, false, false); }), 9001);
  EXPECT_TRUE(Shared().empty());
  EXPECT_EQ(held->PageBuffer()[kMarkAt], 0x44);
  // A miss that fails leaves nothing behind either.
  EXPECT_EQ(FailureCode([&] { Cache().GetPage(kOther, 4, dbstData, 6, true, false, false); }), 9001);
  FStore.FailReads(4, false);
  // The held page is already out of the list, so this put ends its life. The ReadMark after it has
  // to read page 4 afresh.
  Cache().PutPage(held);
  EXPECT_EQ(ReadMark(4, 6), 0x44);
}

// A store whose reads, once Meet is on, wait until two readers are inside.
class TMeetingStore : public TPageStore {
 public:
  // Holds each reader until the other has arrived, so neither can finish its read and share the
  // page before both have missed. A cache that let only one thread into a read at a time would
  // hang here.
  void InternalReadPage(TVLRPage* page) override {
    if (FMeet.load()) FMeeting.arrive_and_wait();
    TPageStore::InternalReadPage(page);
  }
  // Off at first, because a single reader, such as the one that loads the page in the stale round,
  // would wait at the barrier forever.
  void Meet() { FMeet.store(true); }

 private:
  std::atomic<bool> FMeet{false};
  std::barrier<> FMeeting{2};
};

// Both threads read the page, yet only one result may become the shared page. The round with stale
// false starts from an empty cache, the other from a page stamped 1 while the threads ask for
// state 2.
TEST_F(CacheTest, TwoThreadsMissingOnePageGetOneSharedPage) {
  for (bool stale : {false, true}) {
    SCOPED_TRACE(stale);
    TMeetingStore store;
    store.DirectAddPage();
    // Both threads then find the page stale.
    if (stale) store.PutPage(store.GetPage(kCacheReader, 0, dbstData, 1, true, false, false));
    store.Meet();
    // Each thread writes only its own element and the main thread looks after the joins, so these
    // arrays need no lock.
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
    // The reader that finishes second must end up with the first one's page. One object with two
    // holds proves it, and two objects would mean that two versions of page 0 were in use.
    EXPECT_EQ(got[0], got[1]);
    EXPECT_EQ(got[0]->UseCount(), 2);
    store.PutPage(got[0]);
    store.PutPage(got[1]);
    EXPECT_EQ(store.Cache().SharedPageNumbers(), std::vector<int32_t>{0});
  }
}

// Copying makes sense only for an update, and a session number of -1 is refused with or without
// one. The sound case shows that the same call passes once its arguments are valid.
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
    // When GetPage throws, PutPage is not reached, so a refused request leaves no hold behind.
    EXPECT_EQ(FailureCode([&] { Cache().PutPage(Cache().GetPage(c.session, 1, dbstData, 1, true, c.update, c.copy)); }),
              c.code);
  }
  const auto [code, message] = test_util::Failure([&] { Cache().GetPage(kCacheReader, 1, dbstData, 1, true, false, true); });
  EXPECT_EQ(message,
            "Error in TVLRCache.GetPage - invalid parameters. PageNo = 1, SessionID = 1 - Native error: 11801");
}

// Each kind of change by a second session is refused while the writer's change set is open, and
// accepted as soon as a commit or a cancel has closed it.
TEST_F(CacheTest, OnlyOneSessionChangesAtATime) {
  struct Case {
    const char* name;
    std::function<void(TVLRCache&)> change;
  };
  // AddPage is called with true as its last argument, which leaves the caller no hold to put back.
  // Where the tests pass false, they put the page themselves.
  const Case cases[] = {
      {"GetPage for update", [](TVLRCache& c) { c.PutPage(c.GetPage(kOther, 5, dbstData, 1, true, true, false)); }},
      {"AddPage", [](TVLRCache& c) { c.AddPage(kOther, dbstData, 1, true); }},
      {"RemovePage", [](TVLRCache& c) { c.RemovePage(kOther, 6, dbstData, 1); }},
  };
  for (bool commit : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (commit ? " then commit" : " then cancel"));
      // Getting a page for update is enough to make kWriter the active session, and putting the
      // page back does not end that.
      Cache().PutPage(Cache().GetPage(kWriter, 2, dbstData, 1, true, true, false));
      EXPECT_EQ(FailureCode([&] { c.change(Cache()); }), 11828);
      EXPECT_EQ(Cache().ActiveSessionID(), kWriter);
      if (commit) {
        Cache().ApplyChanges(1, dbstNone, 0);
      } else {
        Cache().CancelChanges();
      }
      EXPECT_EQ(FailureCode([&] { c.change(Cache()); }), 0);
      // The accepted change has made kOther the active session, so it is cancelled before the next
      // round starts with kWriter.
      Cache().CancelChanges();
    }
  }
  const auto [code, message] = test_util::Failure([&] {
    Cache().PutPage(Cache().GetPage(kWriter, 2, dbstData, 1, true, true, false));
    Cache().AddPage(kOther, dbstIndex, 7, true);
  });
  // The refusal names both sessions and the requested stamp. The search stops at "Self = " and
  // leaves the text after it unchecked.
  EXPECT_NE(message.find("SessionID = 3, FActiveSessionID = 2, StateType = 8, State = 7, ClassName = "
                         "TVLRDatabaseCache, Self = "),
            std::string::npos)
      << message;
  Cache().CancelChanges();
}

// A commit raises the stamps of shared pages that were current when it began and drops the ones
// that were already behind, because another commit may have changed those in between.
TEST_F(CacheTest, CommitRestampsOrDropsSharedPages) {
  // Three shared pages meet a commit that begins at data state 10 and metadata state 2. Page 0 is
  // current, page 1 is one state behind, and page 2 is current by the metadata counter.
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

  // Data goes from 10 to 11 and metadata from 2 to 3. Page 0 is restamped 11 and page 2 is
  // restamped 3, while page 1, stamped 9, is dropped. The changed page 3 and the added page join
  // the list under their new stamps.
  Cache().ApplyChanges(11, dbstTableMetaData, 3);
  EXPECT_EQ(Cache().ActiveSessionID(), -1);
  EXPECT_EQ(Shared(), (std::vector<int32_t>{0, 2, 3, new_page}));
  EXPECT_EQ(StoredMark(3), 0x93);
  EXPECT_EQ(StoredMark(new_page), 0x94);
  // With the count unchanged after four reads at the new states, the pages must have been
  // restamped or shared by the commit and not loaded again.
  const int32_t reads = FStore.ReadCount();
  EXPECT_EQ(ReadMark(0, 11), 0x40);
  EXPECT_EQ(ReadMark(3, 11), 0x93);
  EXPECT_EQ(ReadMark(2, 3, dbstTableMetaData), 0x42);
  EXPECT_EQ(ReadMark(new_page, 3, dbstTableMetaData), 0x94);
  EXPECT_EQ(FStore.ReadCount(), reads);
}

// Pages are taken in the order 9, 2, 7, 5 but written as 2, 5, 7. The write of 7 fails, so 9 is
// not tried.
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
  // The failed commit leaves the session active with its unwritten pages, so the caller can still
  // commit again or cancel.
  EXPECT_EQ(Cache().ActiveSessionID(), kWriter);
  Cache().CancelChanges();
  EXPECT_TRUE(Changed().empty());
  FStore.FailWrites(7, false);
  EXPECT_EQ(StoredMark(7), 0x47);
  EXPECT_EQ(ReadMark(7, 2), 0x47);
  // The cancel discards only what was still in the change set. Page 5 had been written before the
  // failure and keeps its new byte 0xA5, while page 7 is back at 0x47.
  EXPECT_EQ(ReadMark(5, 2), 0xA5);
}

// The written pages join the shared list together: each replaces the copy
// the list kept of its number, a removed page leaves (its holder keeps it),
// and after a failed write the pages before it are shared and the rest,
// the shared copies of their numbers included, stay as they were.
TEST_F(CacheTest, CommittedPagesReplaceSharedCopiesAndRemovedPagesGo) {
  for (int32_t page_no : {1, 4, 8}) EXPECT_EQ(ReadMark(page_no, 1), 0x40 + page_no);
  for (int32_t page_no : {2, 4, 8}) {
    // Pages 4 and 8 are copied, so their old versions stay shared until the commit. Page 2 has no
    // shared version, so there is nothing to keep and copy is off.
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
  // Pages 2 and 4 are the committed versions, 8 is still the old shared copy, and 1 was current
  // and stays. Page 6 is in neither list, though its holder still has it.
  EXPECT_EQ(Shared(), (std::vector<int32_t>{1, 2, 4, 8}));
  EXPECT_EQ(Changed(), std::vector<int32_t>{8});
  // Reading 4 and 2 at state 2 without touching the store shows that the pages written before the
  // failure were shared with the new stamp.
  const int32_t reads = FStore.ReadCount();
  EXPECT_EQ(ReadMark(4, 2), 0xB4);
  EXPECT_EQ(ReadMark(2, 2), 0xB2);
  EXPECT_EQ(FStore.ReadCount(), reads);
  EXPECT_TRUE(removed->Deleted());
  Cache().PutPage(removed);

  FStore.FailWrites(8, false);
  // The second commit has only page 8 left to write. Its new version then replaces the old shared
  // copy, and the read count does not move.
  Cache().ApplyChanges(2, dbstNone, 0);
  EXPECT_EQ(Shared(), (std::vector<int32_t>{1, 2, 4, 8}));
  EXPECT_TRUE(Changed().empty());
  EXPECT_EQ(ReadMark(8, 2), 0xB8);
  EXPECT_EQ(FStore.ReadCount(), reads);
  EXPECT_EQ(StoredMark(8), 0xB8);
}

// Without a copy the shared page itself becomes the change, so other readers have to load the
// stored bytes again. With a copy the shared page stays and serves them. Either way they see 0x46
// until the commit.
TEST_F(CacheTest, ChangesAreInvisibleToOthersUntilCommitted) {
  struct Case {
    const char* name;
    bool copy;
  };
  for (const Case& c : {Case{"moved into the change set", false}, Case{"copied into the change set", true}}) {
    for (bool commit : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (commit ? ", committed" : ", cancelled"));
      // A committed round leaves 0x66 in the store and in the shared list, so both are reset
      // before each round.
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
      // The session that owns the change set gets the very page it is changing, even when it asks
      // without update.
      EXPECT_EQ(again, changed);
      Cache().PutPage(again);
      Cache().PutPage(changed);
      if (commit) {
        Cache().ApplyChanges(2, dbstNone, 0);
      } else {
        Cache().CancelChanges();
      }
      // State 2 differs from the stamp that a cancelled round leaves on the shared page, so 0x46
      // is read from the store again. After a commit, 0x66 is what was written.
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
  // The changed copy with 0x61 is gone, and the page that stayed shared still holds 0x41 under
  // stamp 1.
  Cache().CancelChanges();

  TVLRPage* theirs = other_process.GetPage(kWriter, 1, dbstData, 1, true, true, false);
  theirs->PageBuffer()[kMarkAt] = 0x71;
  other_process.PutPage(theirs);
  other_process.ApplyChanges(2, dbstNone, 0);

  // A commit here that began at state 2 must not take the page read at
  // state 1 for current.
  Cache().PutPage(Cache().GetPage(kWriter, 5, dbstData, 2, true, true, false));
  // Page 1 is stamped 1 and this commit begins at 2, so it is dropped and not restamped to 3. Had
  // it been restamped, the next read would return the old 0x41 in place of the other store's 0x71.
  Cache().ApplyChanges(3, dbstNone, 0);
  EXPECT_EQ(ReadMark(1, 3), 0x71);
}

TEST_F(CacheTest, UpdatePageTurnsAReadPageIntoAChange) {
  for (bool copy : {false, true}) {
    SCOPED_TRACE(copy);
    Cache().ClearAllSharedPages();
    // Read without update, the page sits in the shared list when its byte is changed below. Only
    // UpdatePage moves it to the change set, and the caller's pointer stays valid for both copy
    // settings.
    TVLRPage* page = Cache().GetPage(kWriter, 8, dbstData, 1, true, false, false);
    page->PageBuffer()[kMarkAt] = 0x88;
    Cache().UpdatePage(kWriter, page, dbstData, 1, copy);
    EXPECT_TRUE(page->Updated());
    EXPECT_EQ(Changed(), std::vector<int32_t>{8});
    // With a copy, the shared list keeps the bytes as they were when the
    // page was reported (the caller changed them before).
    EXPECT_EQ(Shared(), copy ? std::vector<int32_t>{8} : std::vector<int32_t>{});
    // A second report of the same page must neither add it twice nor disturb the shared list,
    // since a caller may report each of several changes to one page.
    Cache().UpdatePage(kWriter, page, dbstData, 1, copy);  // already in the change set
    Cache().PutPage(page);
    Cache().ApplyChanges(2, dbstNone, 0);
    EXPECT_EQ(StoredMark(8), 0x88);
    SetStored(8, 0x48);
  }
}

// Removing a page that is still held only marks it deleted. It stays in the change set until the
// last of its two holds is put back.
TEST_F(CacheTest, RemovedPageHeldBySessionGoesAtItsLastPut) {
  TVLRPage* page = Cache().AddPage(kWriter, dbstData, 1, false);
  const int32_t page_no = page->PageNo();
  // The page's first hold, from AddPage, is still open, so this get and put pair must leave it in
  // the change set.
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
  // The number is still known as removed after its page object has gone, so a second removal is
  // refused.
  EXPECT_EQ(FailureCode([&] { Cache().RemovePage(kWriter, page_no, dbstData, 1); }), 11807);
  Cache().CancelChanges();
}

// A store that hands out the numbers it is given, in order.
class TScriptedNumbersStore : public TPageStore {
 public:
  std::vector<int32_t> Numbers;
  int32_t DirectAddPage() override {
    // The at call throws once the list is used up, so a test that takes more numbers than it
    // supplied fails at once.
    const int32_t page_no = Numbers.at(FNext++);
    std::lock_guard<std::mutex> guard(File()->Lock);
    // try_emplace leaves an existing page alone, so the store hands out a repeated number without
    // complaint and the cache has to notice it.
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
    // In the refused cases the repeated number comes last, so the numbers before it are the ones
    // kept, in the order they were taken. For 7, 7 that is a list with a single 7.
    const int32_t kept = c.refused_at < 0 ? static_cast<int32_t>(c.numbers.size()) : c.refused_at;
    EXPECT_EQ(store.Cache().AddedPageNumbers(), std::vector<int32_t>(c.numbers.begin(), c.numbers.begin() + kept));
    store.Cache().ApplyChanges(2, dbstNone, 0);
    // Each AddPage above used up one number, refused or not, so this one is next in line. It
    // repeats the first number, which is allowed now that the commit has closed the earlier change
    // set.
    store.Numbers.push_back(c.numbers[0]);
    EXPECT_EQ(FailureCode([&] { store.Cache().AddPage(kWriter, dbstData, 2, true); }), 0);
    store.Cache().CancelChanges();
  }
}

// A removal is only noted until the commit, so the number is still allocated and a later AddPage
// can take it back without asking the manager for a new one.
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
      // Number 7 was allocated before this change set, so it does not count as added. If it did, a
      // cancel would free a page that others still use.
      EXPECT_TRUE(cache.AddedPageNumbers().empty());
      EXPECT_TRUE(cache.DeletedPageNumbers().empty());
    }
    cache.ApplyChanges(2, dbstNone, 0);
    EXPECT_EQ(memory.IsAllocated(7), reuse);
    // In the first round 7 is removed and reused, which leaves all 8 pages. In the second the
    // removal stands, and the commit frees 7.
    EXPECT_EQ(memory.PageCount(), reuse ? 8 : 7);
  }
  TVLRPageArray all(0, 1, 100);
  for (int32_t n = 0; n < 7; ++n) all.Insert(n, false);
  memory.InternalRemovePages(all, 0);
}

// Every case starts and ends with page 0 as the only allocated page. The cancel has to free each
// new number, also one that was removed or reused within the same change set.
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

// Numbers 2 and 4 are removed from six pages. A consecutive request for two passes them over and
// takes 6 and 7, and a plain request for three takes 2 and 4 first and then the new number 8.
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
  // The six pages plus 6, 7 and 8 make nine. Numbers 2 and 4 were taken back before the commit, so
  // it frees nothing.
  EXPECT_EQ(memory.PageCount(), 9);
  TVLRPageArray all(0, 1, 100);
  for (int32_t n = 0; n < 9; ++n) all.Insert(n, false);
  memory.InternalRemovePages(all, 0);
}

// Each case pushes page 1 out of the shared list in a different way while a reader holds it. The
// reader must keep its bytes and its single hold, and its PutPage must be what frees the page.
TEST_F(CacheTest, PagesLeftInAListWhileHeldStayWithTheirHolder) {
  struct Case {
    const char* name;
    std::function<void(TVLRCache&)> drop;
  };
  const Case cases[] = {
      {"ClearAllSharedPages", [](TVLRCache& c) { c.ClearAllSharedPages(); }},
      {"a commit replacing it",
       [](TVLRCache& c) {
         // Copy is on so that the held page stays shared and is replaced only by the commit.
         // Without it the writer would be changing the very page the reader holds.
         TVLRPage* changed = c.GetPage(kWriter, 1, dbstData, 1, true, true, true);
         changed->PageBuffer()[kMarkAt] = 0x51;
         c.PutPage(changed);
         c.ApplyChanges(2, dbstNone, 0);
       }},
      {"a commit dropping it as stale",
       [](TVLRCache& c) {
         // The commit begins at state 7 while the held page is stamped 1, so the page counts as
         // stale and is dropped.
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

// A page may still be held when it is committed. It moves to the shared list with its hold, and
// the writer's pointer stays good.
TEST_F(CacheTest, CommittedPagesKeepTheirHolders) {
  TVLRPage* page = Cache().GetPage(kWriter, 2, dbstData, 1, true, true, false);
  page->PageBuffer()[kMarkAt] = 0x52;
  Cache().ApplyChanges(2, dbstNone, 0);
  EXPECT_EQ(page->UseCount(), 1);
  // Reports the cache memory as being at its limit, so that ClearSharedCache has a reason to drop
  // pages. It passes over page 2 while that is held and drops it after the put.
  SetCacheMemoryTotalSource([] { return kCacheMemoryLimit; });
  Cache().ClearSharedCache();
  EXPECT_EQ(Shared(), std::vector<int32_t>{2});
  EXPECT_EQ(page->PageBuffer()[kMarkAt], 0x52);
  Cache().PutPage(page);
  Cache().ClearSharedCache();
  EXPECT_TRUE(Shared().empty());
}

// A table cache can hand its shared pages to the database cache and take them back later, so they
// survive while the table is not in use.
TEST_F(CacheTest, TablePagesMoveBetweenTheTableAndTheDatabaseCache) {
  auto table = std::make_unique<TVLRTableCache>(FStore, &FStore.Cache());
  // Without a table ID the cache cannot tell which of the parent's pages are its own, so the
  // import is refused.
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

  // The import brings back pages 3 and 4 and leaves 6, which the database cache read for itself.
  table->ImportPagesFromParent();
  EXPECT_TRUE(table->AddedToParentCache());
  EXPECT_EQ(FStore.Cache().ChildCount(), 1);
  EXPECT_EQ(table->SharedPageNumbers(), (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(Shared(), std::vector<int32_t>{6});
  // A page moved while held goes back through either cache.
  TVLRPage* held = table->GetPage(kCacheReader, 3, dbstData, 2, true, false, false);
  table->ExportPagesToParent();
  EXPECT_EQ(FStore.Cache().ChildCount(), 0);
  // The page now belongs to the parent's list, yet putting it through the table cache must release
  // the same hold.
  table->PutPage(held);
  table.reset();  // nothing left to export
  EXPECT_EQ(Shared(), (std::vector<int32_t>{3, 4, 6}));
}

// Destroying a table cache cancels its open change set, which frees the added number, and passes
// its shared pages to the parent, so page 5 is not lost.
TEST_F(CacheTest, TableCacheGoesWithItsChangesCancelledAndItsPagesExported) {
  auto table = std::make_unique<TVLRTableCache>(FStore, &FStore.Cache());
  table->SetTableID(9);
  table->PutPage(table->GetPage(kCacheReader, 5, dbstData, 1, true, false, false));
  const int32_t added = table->AddPage(kWriter, dbstData, 1, true)->PageNo();
  table.reset();
  EXPECT_EQ(Shared(), std::vector<int32_t>{5});
  EXPECT_FALSE(FStore.IsAllocated(added));
}
}  // namespace
}  // namespace vlr
