// Many threads on the caches of one file at once, checked against a model of
// the bytes each page must hold. Run under AddressSanitizer (ci) and
// ThreadSanitizer (tsan): a page freed under a holder, a torn, stale or
// uncommitted page, or a race on the caches' bookkeeping fails it.
//
// Two page stores over one file stand for two processes; each has its
// database cache and a table cache per table below it. The table's state
// counter and its write lock are shared, as the file's would be.
// - a writer per table and process: transactions that change data pages (as
//   copies, or in place while holding the process's latch of the table
//   exclusively, as the table layer's locks would), add and remove scratch
//   pages, then commit or cancel; between transactions the table gives its
//   pages to the database cache and takes them back;
// - readers: read data pages of any table in any process, through the table
//   cache or the database cache, at the table's current state (holding the
//   latch shared), and check the bytes while they hold the page;
// - a trimmer: eviction with the memory total at its limit (every unheld
//   page goes), ClearAllSharedPages now and then, the cache-manager thread's
//   trim of all caches;
// - a churner: table caches made and dropped, so the thread's lists change
//   under its trims.
//
// Page bytes: the header, the version (8 bytes) and a fill byte derived from
// version and page number. Versions are unique; a commit records
// (state, version) per page, a cancel marks its versions as cancelled. A
// reader at state S must see a version at least as new as the one committed
// at S, and never a cancelled one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "dbengine/storage/vlr_cache.h"
#include "dbengine/storage/vlr_cache_manager_thread.h"
#include "tests/dbengine/storage/page_store.h"

namespace vlr {
namespace {

constexpr int32_t kProcesses = 2;
constexpr int32_t kTables = 2;
constexpr int32_t kPagesPerTable = 8;
constexpr int32_t kReaders = 3;
constexpr int32_t kTransactions = 300;
constexpr int32_t kVersionAt = 21;
constexpr int32_t kFillAt = 29;

uint8_t FillByte(uint64_t version, int32_t page_no) { return static_cast<uint8_t>(version * 31 + page_no * 7 + 1); }

void WriteVersion(uint8_t* buffer, int32_t page_size, int32_t page_no, uint64_t version) {
  std::memcpy(buffer + kVersionAt, &version, sizeof version);
  std::memset(buffer + kFillAt, FillByte(version, page_no), static_cast<size_t>(page_size - kFillAt));
}

// The version the bytes hold, or an explanation of why they hold none.
bool ReadVersion(const uint8_t* buffer, int32_t page_size, int32_t page_no, uint64_t& version, std::string& why) {
  if (std::memcmp(buffer, "VLSP", 4) != 0) {
    why = "header damaged";
    return false;
  }
  std::memcpy(&version, buffer + kVersionAt, sizeof version);
  const uint8_t fill = FillByte(version, page_no);
  for (int32_t i = kFillAt; i < page_size; ++i) {
    if (buffer[i] != fill) {
      why = "torn at byte " + std::to_string(i) + " of version " + std::to_string(version);
      return false;
    }
  }
  return true;
}

// What each data page must hold: per table its state counter, per page the
// versions committed and the state that committed them.
class TModel {
 public:
  uint32_t State(int32_t table) const { return FState[table].load(); }
  // The version committed at or before state.
  uint64_t VersionAt(int32_t page_no, uint32_t state) {
    std::lock_guard<std::mutex> guard(FLock);
    uint64_t version = 0;
    for (const auto& [committed_at, committed] : FHistory[page_no]) {
      if (committed_at <= state) version = committed;
    }
    return version;
  }
  uint64_t Latest(int32_t page_no) {
    std::lock_guard<std::mutex> guard(FLock);
    return FHistory[page_no].empty() ? 0 : FHistory[page_no].back().second;
  }
  // After the commit wrote the pages, before others see the new state.
  void Committed(int32_t table, const std::map<int32_t, uint64_t>& versions) {
    const uint32_t state = FState[table].load() + 1;
    {
      std::lock_guard<std::mutex> guard(FLock);
      for (const auto& [page_no, version] : versions) FHistory[page_no].emplace_back(state, version);
    }
    FState[table].store(state);
  }
  void Cancelled(const std::map<int32_t, uint64_t>& versions) {
    std::lock_guard<std::mutex> guard(FLock);
    for (const auto& entry : versions) FCancelled.insert(entry.second);
  }
  bool WasCancelled(uint64_t version) {
    std::lock_guard<std::mutex> guard(FLock);
    return FCancelled.count(version) > 0;
  }
  uint64_t NextVersion() { return FNextVersion.fetch_add(1); }

 private:
  std::atomic<uint32_t> FState[kTables] = {1, 1};
  std::atomic<uint64_t> FNextVersion{1};
  std::mutex FLock;
  std::map<int32_t, std::vector<std::pair<uint32_t, uint64_t>>> FHistory;
  std::set<uint64_t> FCancelled;
};

class CacheStressTest : public storage_test::StorageTest {
 protected:
  CacheStressTest() {
    SetCacheManagerThreadAutoStart(true);
    SetCacheMemoryTotalSource([] { return kCacheMemoryLimit; });
    for (int32_t p = 0; p < kProcesses; ++p) {
      FStores[p] = std::make_unique<storage_test::TPageStore>(
          64, p == 0 ? std::make_shared<storage_test::TPageFile>() : FStores[0]->File());
      for (int32_t t = 0; t < kTables; ++t) {
        FTables[p][t] = std::make_unique<TVLRTableCache>(*FStores[p], &FStores[p]->Cache());
        FTables[p][t]->SetTableID(t + 1);
      }
    }
    storage_test::TPageStore& store = *FStores[0];
    for (int32_t t = 0; t < kTables; ++t) {
      for (int32_t i = 0; i < kPagesPerTable; ++i) {
        const int32_t page_no = store.DirectAddPage();
        FPages[t].push_back(page_no);
        TVLRPage page(&store, nullptr);
        page.AllocPageBuffer();
        WriteVersion(page.PageBuffer(), store.PageSize(), page_no, 0);
        store.Store(page_no, std::vector<uint8_t>(page.PageBuffer(), page.PageBuffer() + store.PageSize()));
      }
    }
  }
  ~CacheStressTest() override {
    for (auto& tables : FTables) {
      for (auto& table : tables) table.reset();
    }
    for (auto& store : FStores) store.reset();
  }

  void Fail(const std::string& what) {
    std::lock_guard<std::mutex> guard(FFailuresLock);
    if (FFailures.size() < 10) FFailures.push_back(what);
  }
  // The bytes of a page a thread holds, against the model; the version.
  uint64_t Check(const TVLRPage& page, uint64_t floor, uint32_t state);

  void Writer(int32_t process, int32_t table, uint32_t seed);
  void Reader(int32_t session, uint32_t seed);
  void Trimmer(uint32_t seed);
  void Churner();

  std::unique_ptr<storage_test::TPageStore> FStores[kProcesses];
  std::unique_ptr<TVLRTableCache> FTables[kProcesses][kTables];
  std::vector<int32_t> FPages[kTables];
  // The table lock writers of both processes take.
  std::mutex FTableLocks[kTables];
  // A process's latch of a table: in-place changes against its readers.
  std::shared_mutex FLatches[kProcesses][kTables];
  std::vector<int32_t> FScratch[kProcesses][kTables];
  TModel FModel;
  std::atomic<int32_t> FWritersLeft{kProcesses * kTables};
  std::mutex FFailuresLock;
  std::vector<std::string> FFailures;
  std::mutex FObservedLock;
  std::vector<uint64_t> FObserved;
};

uint64_t CacheStressTest::Check(const TVLRPage& page, uint64_t floor, uint32_t state) {
  uint64_t version = 0;
  uint64_t first = 0;
  std::string why;
  // Twice: the bytes must not change while the page is held.
  for (int pass = 0; pass < 2; ++pass) {
    if (!ReadVersion(page.PageBuffer(), page.PageSize(), page.PageNo(), version, why)) {
      Fail("page " + std::to_string(page.PageNo()) + ": " + why);
    } else if (version < floor) {
      Fail("page " + std::to_string(page.PageNo()) + " holds version " + std::to_string(version) + " older than " +
           std::to_string(floor) + " of state " + std::to_string(state));
    } else if (pass == 1 && version != first) {
      Fail("page " + std::to_string(page.PageNo()) + " changed under its holder");
    }
    first = version;
    std::this_thread::yield();
  }
  return version;
}

void CacheStressTest::Writer(int32_t process, int32_t table, uint32_t seed) {
  std::mt19937 random(seed);
  TVLRTableCache& cache = *FTables[process][table];
  const int32_t session = 10 + process * kTables + table;
  std::vector<int32_t>& scratch = FScratch[process][table];
  for (int32_t round = 0; round < kTransactions; ++round) {
    std::lock_guard<std::mutex> table_lock(FTableLocks[table]);
    const bool in_place = random() % 3 == 0;
    std::unique_lock<std::shared_mutex> latch(FLatches[process][table], std::defer_lock);
    if (in_place) latch.lock();
    const uint32_t state = FModel.State(table);
    std::map<int32_t, uint64_t> versions;
    for (int32_t i = 1 + static_cast<int32_t>(random() % 3); i > 0; --i) {
      const int32_t page_no = FPages[table][random() % kPagesPerTable];
      TVLRPage* page = cache.GetPage(session, page_no, dbstData, state, true, true, !in_place);
      if (versions.count(page_no) == 0) Check(*page, FModel.VersionAt(page_no, state), state);
      const uint64_t version = FModel.NextVersion();
      WriteVersion(page->PageBuffer(), page->PageSize(), page_no, version);
      versions[page_no] = version;
      cache.PutPage(page);
    }
    // Scratch pages: added, some removed again at once, some by a later
    // transaction.
    std::vector<int32_t> added;
    for (int32_t i = random() % 3; i > 0; --i) {
      TVLRPage* page = cache.AddPage(session, dbstData, state, false);
      WriteVersion(page->PageBuffer(), page->PageSize(), page->PageNo(), 0);
      added.push_back(page->PageNo());
      cache.PutPage(page);
    }
    if (!added.empty() && random() % 2 == 0) {
      cache.RemovePage(session, added.back(), dbstData, state);
      added.pop_back();
    }
    std::vector<int32_t> removed;
    if (!scratch.empty() && random() % 2 == 0) {
      TVLRPageArray pages(0, 1, 100);
      pages.Insert(scratch.back(), false);
      cache.RemovePages(pages, session, dbstData, state, 0);
      removed.push_back(scratch.back());
    }
    if (random() % 4 != 0) {
      cache.ApplyChanges(state + 1, dbstNone, 0);
      FModel.Committed(table, versions);
      for (const auto& [page_no, version] : versions) {
        uint64_t stored = 0;
        std::string why;
        const std::vector<uint8_t> bytes = FStores[process]->Stored(page_no);
        if (!ReadVersion(bytes.data(), static_cast<int32_t>(bytes.size()), page_no, stored, why) || stored != version) {
          Fail("page " + std::to_string(page_no) + " not stored as committed: " + why);
        }
      }
      scratch.insert(scratch.end(), added.begin(), added.end());
      for (int32_t page_no : removed) std::erase(scratch, page_no);
    } else {
      cache.CancelChanges();
      FModel.Cancelled(versions);
    }
    if (in_place) latch.unlock();
    if (round % 10 == 9) {
      cache.ExportPagesToParent();
      cache.ImportPagesFromParent();
    }
  }
  FWritersLeft.fetch_sub(1);
}

void CacheStressTest::Reader(int32_t session, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint64_t> observed;
  while (FWritersLeft.load() > 0) {
    const int32_t process = static_cast<int32_t>(random() % kProcesses);
    const int32_t table = static_cast<int32_t>(random() % kTables);
    const int32_t page_no = FPages[table][random() % kPagesPerTable];
    TVLRCache& cache =
        random() % 4 == 0 ? static_cast<TVLRCache&>(FStores[process]->Cache()) : *FTables[process][table];
    std::shared_lock<std::shared_mutex> latch(FLatches[process][table]);
    const uint32_t state = FModel.State(table);
    const uint64_t floor = FModel.VersionAt(page_no, state);
    TVLRPage* page = cache.GetPage(session, page_no, dbstData, state, true, false, false);
    observed.push_back(Check(*page, floor, state));
    cache.PutPage(page);
  }
  std::lock_guard<std::mutex> guard(FObservedLock);
  FObserved.insert(FObserved.end(), observed.begin(), observed.end());
}

void CacheStressTest::Trimmer(uint32_t seed) {
  std::mt19937 random(seed);
  TVLRCacheManagerThread* thread = CacheManagerThread();
  while (FWritersLeft.load() > 0) {
    const int32_t process = static_cast<int32_t>(random() % kProcesses);
    // Not too often: pages must live long enough to go stale.
    switch (random() % 64) {
      case 0:
        FStores[process]->Cache().ClearSharedCache();
        break;
      case 1:
        FTables[process][random() % kTables]->ClearSharedCache();
        break;
      case 2:
        thread->TrimCaches();
        break;
      case 3:
        FTables[process][random() % kTables]->ClearAllSharedPages();
        break;
      default:
        break;
    }
    std::this_thread::yield();
  }
}

void CacheStressTest::Churner() {
  while (FWritersLeft.load() > 0) {
    TVLRTableCache passing(*FStores[0], &FStores[0]->Cache());
    passing.SetTableID(99);
    std::this_thread::yield();
  }
}

TEST_F(CacheStressTest, ReadersWritersAndTrimmersOnTheCachesOfOneFile) {
  std::vector<std::thread> threads;
  for (int32_t p = 0; p < kProcesses; ++p) {
    for (int32_t t = 0; t < kTables; ++t) threads.emplace_back([this, p, t] { Writer(p, t, 100 + p * 10 + t); });
  }
  for (int32_t r = 0; r < kReaders; ++r) threads.emplace_back([this, r] { Reader(20 + r, 200 + r); });
  threads.emplace_back([this] { Trimmer(300); });
  threads.emplace_back([this] { Churner(); });
  for (std::thread& thread : threads) thread.join();

  for (const std::string& failure : FFailures) ADD_FAILURE() << failure;
  int32_t cancelled_seen = 0;
  for (uint64_t version : FObserved) cancelled_seen += FModel.WasCancelled(version) ? 1 : 0;
  EXPECT_EQ(cancelled_seen, 0) << "readers saw changes that were cancelled";
  EXPECT_GT(FObserved.size(), 0u);

  // The file holds the last committed version of every page, each process's
  // caches agree, and every scratch page is accounted for.
  int32_t scratch_pages = 0;
  for (int32_t p = 0; p < kProcesses; ++p) {
    for (int32_t t = 0; t < kTables; ++t) {
      scratch_pages += static_cast<int32_t>(FScratch[p][t].size());
      for (int32_t page_no : FPages[t]) {
        SCOPED_TRACE(testing::Message() << "process " << p << " page " << page_no);
        const std::vector<uint8_t> bytes = FStores[p]->Stored(page_no);
        uint64_t version = 0;
        std::string why;
        ASSERT_TRUE(ReadVersion(bytes.data(), static_cast<int32_t>(bytes.size()), page_no, version, why)) << why;
        EXPECT_EQ(version, FModel.Latest(page_no));
        TVLRPage* page = FTables[p][t]->GetPage(1, page_no, dbstData, FModel.State(t), true, false, false);
        EXPECT_EQ(Check(*page, FModel.Latest(page_no), FModel.State(t)), FModel.Latest(page_no));
        FTables[p][t]->PutPage(page);
      }
    }
  }
  for (const std::string& failure : FFailures) ADD_FAILURE() << failure;
  EXPECT_EQ(FStores[0]->PageCount(), kTables * kPagesPerTable + scratch_pages);
}

}  // namespace
}  // namespace vlr
