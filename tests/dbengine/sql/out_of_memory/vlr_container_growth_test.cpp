// A container whose growth fails for want of memory stays as it was: each
// container is filled to the capacity its growth rule gave it, then the
// operation that must grow it runs with each of its allocations failing in
// turn. Its count, capacity, steps and items read the same afterwards, and
// the operation succeeds once memory is there. The page caches' trim walks
// a shared list whose growth failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_compressed_stream_block_headers_array.h"
#include "dbengine/foundation/vlr_integer_array.h"
#include "dbengine/foundation/vlr_list.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_object_name_array.h"
#include "dbengine/foundation/vlr_record_id_array.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/storage/vlr_page_array.h"
#include "dbengine/tables/temporary/vlr_temporary_record_manager.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/sql/out_of_memory/vlr_alloc_faults.h"
#include "tests/dbengine/storage/page_store.h"

namespace vlr {
namespace container_growth_test {

using oom_test::TAllocFaultScope;

// A stand-in for a page the sorted array lists: it only keeps and compares
// the pointers, never follows them.
TVLRPage* FakePage(int32_t key) { return reinterpret_cast<TVLRPage*>(uintptr_t{0x10000} + 16 * uintptr_t(key)); }

// One container, full, with the operation that must grow it and a text of
// everything it shows.
class TSubject {
 public:
  virtual ~TSubject() = default;
  virtual void Grow() = 0;
  virtual std::string Contents() = 0;
};

template <class C>
class TSubjectOf : public TSubject {
 public:
  TSubjectOf(std::unique_ptr<C> container, std::function<void(C&)> grow, std::function<std::string(C&)> contents)
      : FContainer(std::move(container)), FGrow(std::move(grow)), FContents(std::move(contents)) {}
  void Grow() override { FGrow(*FContainer); }
  std::string Contents() override { return FContents(*FContainer); }

 private:
  std::unique_ptr<C> FContainer;
  std::function<void(C&)> FGrow;
  std::function<std::string(C&)> FContents;
};

template <class C>
std::unique_ptr<TSubject> Subject(std::unique_ptr<C> container, std::function<void(C&)> grow,
                                  std::function<std::string(C&)> contents) {
  return std::make_unique<TSubjectOf<C>>(std::move(container), std::move(grow), std::move(contents));
}

std::string Counters(int64_t count, int64_t alloc, int64_t alloc_by) {
  return "count " + std::to_string(count) + ", slots " + std::to_string(alloc) + ", step " + std::to_string(alloc_by) +
         ":";
}

// The growable arrays' view: counters and items, each item by its text.
template <class Array, class Item>
std::string ArrayContents(Array& array, Item item) {
  std::string text = Counters(array.ItemCount(), array.AllocItemCount(), array.AllocBy());
  for (int32_t i = 0; i < array.ItemCount(); ++i) text += " " + item(array, i);
  return text;
}

// A temporary table's records in blocks of its own memory manager.
struct TTemporaryRecords {
  TVLRMemoryManager Memory;
  TVLRTemporaryRecordManager Records{8, 1, 1, &Memory};

  void Add(int64_t value) {
    TVLRRecordID id;
    Records.AddRecord(&value, id, 0);
  }
};

struct TGrowthCase {
  const char* Name;
  std::function<std::unique_ptr<TSubject>()> Make;
};

std::vector<TGrowthCase> GrowthCases() {
  return {
      {"sorted page array, insert in the middle",
       [] {
         auto pages = std::make_unique<TVLRSortedPageArray>(0, 10, 1000);
         while (pages->Count() == 0 || pages->Count() < pages->AllocItemCount()) {
           pages->Insert(2 * pages->Count(), FakePage(2 * pages->Count()));
         }
         return Subject<TVLRSortedPageArray>(
             std::move(pages), [](TVLRSortedPageArray& a) { a.Insert(7, FakePage(7)); },
             [](TVLRSortedPageArray& a) {
               std::string text = Counters(a.Count(), a.AllocItemCount(), a.AllocBy());
               for (int32_t i = 0; i < a.Count(); ++i) {
                 text += " " + std::to_string(a.GetKey(i)) + "=" +
                         std::to_string(reinterpret_cast<uintptr_t>(a.GetValue(i)));
               }
               return text;
             });
       }},
      {"page array, append",
       [] {
         auto numbers = std::make_unique<TVLRPageArray>(0, 10, 1000);
         while (numbers->Count() == 0 || numbers->Count() < numbers->AllocItemCount()) {
           numbers->Append(numbers->Count());
         }
         return Subject<TVLRPageArray>(
             std::move(numbers), [](TVLRPageArray& a) { a.Insert(500, false); },
             [](TVLRPageArray& a) {
               return ArrayContents(a, [](TVLRPageArray& x, int32_t i) { return std::to_string(x.GetItem(i)); });
             });
       }},
      {"integer array, add",
       [] {
         auto values = std::make_unique<TVLRIntegerArray>(0, 1, 100);
         while (values->ItemCount() == 0 || values->ItemCount() < values->AllocItemCount()) {
           values->Add(values->ItemCount());
         }
         return Subject<TVLRIntegerArray>(
             std::move(values), [](TVLRIntegerArray& a) { a.Add(-1); },
             [](TVLRIntegerArray& a) {
               return ArrayContents(a, [](TVLRIntegerArray& x, int32_t i) { return std::to_string(x.Items(i)); });
             });
       }},
      {"record id array, insert in the middle",
       [] {
         auto ids = std::make_unique<TVLRRecordIDArray>(0, 10, 1000);
         while (ids->ItemCount() == 0 || ids->ItemCount() < ids->AllocItemCount()) {
           ids->Append({ids->ItemCount(), 1});
         }
         return Subject<TVLRRecordIDArray>(
             std::move(ids),
             [](TVLRRecordIDArray& a) {
               a.Insert(3, {-5, 2});
             },
             [](TVLRRecordIDArray& a) {
               return ArrayContents(a, [](TVLRRecordIDArray& x, int32_t i) {
                 return std::to_string(x.Items(i).PageNo) + "." + std::to_string(x.Items(i).PageItemNo);
               });
             });
       }},
      {"block headers of a compressed stream, append",
       [] {
         auto headers = std::make_unique<TVLRCompressedStreamBlockHeadersArray>();
         while (headers->ItemCount() == 0 || headers->ItemCount() < headers->AllocItemCount()) {
           headers->AppendItem({static_cast<int32_t>(headers->ItemCount()), 7, 9, 20}, 100 * headers->ItemCount());
         }
         return Subject<TVLRCompressedStreamBlockHeadersArray>(
             std::move(headers),
             [](TVLRCompressedStreamBlockHeadersArray& a) {
               a.AppendItem({1, 2, 3, 4}, 99999);
             },
             [](TVLRCompressedStreamBlockHeadersArray& a) {
               return ArrayContents(a, [](TVLRCompressedStreamBlockHeadersArray& x, int32_t i) {
                 return std::to_string(x.Items(i).CompressedSize) + "@" + std::to_string(x.Positions(i));
               });
             });
       }},
      {"wide-string list, add",
       [] {
         auto lines = std::make_unique<TVLRWideStringList>(0, 10, 1000);
         for (int32_t i = 0; i < 20; ++i) lines->Add(u"line " + IntToStr(i));
         return Subject<TVLRWideStringList>(
             std::move(lines), [](TVLRWideStringList& a) { a.Add(u"one more line, long enough to be allocated"); },
             [](TVLRWideStringList& a) { return WideToUtf8(a.Text()) + "|" + std::to_string(a.Count()); });
       }},
      {"wide-string list, text replaced",
       [] {
         auto lines = std::make_unique<TVLRWideStringList>(0, 10, 1000);
         lines->SetText(u"first\r\nsecond\r\n");
         return Subject<TVLRWideStringList>(
             std::move(lines), [](TVLRWideStringList& a) { a.SetText(WideString(40, u'x') + u"\r\nb\r\nc"); },
             [](TVLRWideStringList& a) { return WideToUtf8(a.Text()) + "|" + std::to_string(a.Count()); });
       }},
      {"wide-string list, assigned",
       [] {
         auto lines = std::make_unique<TVLRWideStringList>(0, 10, 1000);
         lines->SetText(u"first\r\nsecond\r\n");
         return Subject<TVLRWideStringList>(
             std::move(lines),
             [](TVLRWideStringList& a) {
               TStringList source;
               for (int32_t i = 0; i < 30; ++i) source.Add(u"assigned line " + IntToStr(i));
               a.Assign(source);
             },
             [](TVLRWideStringList& a) { return WideToUtf8(a.Text()) + "|" + std::to_string(a.Count()); });
       }},
      {"list, add",
       [] {
         auto list = std::make_unique<TVLRList>(0, 10, 1000);
         while (list->Count() == 0 || list->Count() < list->Capacity()) list->Add(FakePage(list->Count()));
         return Subject<TVLRList>(
             std::move(list), [](TVLRList& a) { a.Add(FakePage(1000)); },
             [](TVLRList& a) {
               std::string text = Counters(a.Count(), a.Capacity(), a.AllocBy());
               for (int32_t i = 0; i < a.Count(); ++i) {
                 text += " " + std::to_string(reinterpret_cast<uintptr_t>(a.GetItem(i)));
               }
               return text;
             });
       }},
      {"object name array, add",
       [] {
         auto names = std::make_unique<TVLRObjectNameArray>();
         // The name offsets take 20 slots with the first name: 20 names fill them.
         for (int32_t i = 0; i < 20; ++i) names->Add(u"name " + IntToStr(i));
         return Subject<TVLRObjectNameArray>(
             std::move(names), [](TVLRObjectNameArray& a) { a.Add(u"twenty-first"); },
             [](TVLRObjectNameArray& a) {
               // The stored form: its total size, the count, then the names.
               int32_t stored[2];
               std::memcpy(stored, a.Buffer(), sizeof stored);
               std::string text = "size " + std::to_string(stored[0]) + ", count " + std::to_string(stored[1]) +
                                  " of " + std::to_string(a.Count()) + ":";
               for (int32_t i = 0; i < a.Count(); ++i) text += " " + WideToUtf8(a.GetString(i));
               return text;
             });
       }},
      {"temporary records, a record that needs a new block",
       [] {
         // A block for each record: the fifth one grows the list of four.
         auto records = std::make_unique<TTemporaryRecords>();
         for (int64_t value = 0; value < 4; ++value) records->Add(value);
         return Subject<TTemporaryRecords>(
             std::move(records), [](TTemporaryRecords& r) { r.Add(4); },
             [](TTemporaryRecords& r) {
               // A block taken and not listed would still count as allocated.
               return "records " + std::to_string(r.Records.CachedRecordCount()) + " of " +
                      std::to_string(r.Records.AllocatedRecordCount()) + " in " +
                      std::to_string(r.Records.BlockCount()) + " blocks, " +
                      std::to_string(r.Memory.TotalMemAllocated()) + " bytes";
             });
       }},
  };
}

class ContainerGrowthTest : public ::testing::Test {
 protected:
  TMemoryManagerUsage FMemory;
};

TEST_F(ContainerGrowthTest, AGrowthThatFailsLeavesTheContainerAsItWas) {
  for (const TGrowthCase& c : GrowthCases()) {
    SCOPED_TRACE(c.Name);
    int64_t failures = 0;
    for (int64_t fail_at = 1;; ++fail_at) {
      SCOPED_TRACE("allocation " + std::to_string(fail_at));
      std::unique_ptr<TSubject> subject = c.Make();
      const std::string before = subject->Contents();
      bool refused = false;
      bool failed = false;
      {
        TAllocFaultScope faults(fail_at);
        try {
          subject->Grow();
        } catch (const std::bad_alloc&) {
          refused = true;
        }
        failed = faults.Failed();
      }
      EXPECT_EQ(refused, failed);
      if (!failed) {
        EXPECT_NE(subject->Contents(), before);
        break;
      }
      ++failures;
      EXPECT_EQ(subject->Contents(), before);
      subject->Grow();
      EXPECT_NE(subject->Contents(), before);
    }
    EXPECT_GE(failures, 1);
  }
}

// The cache-manager thread's trim walks the shared list of a cache whose
// last read could not list its page: it sees the pages it had, each once.
class CacheGrowthTest : public storage_test::StorageTest {
 protected:
  static constexpr int32_t kSession = 1;

  // The cache of a store of page_count pages, sharing the first shared.
  static TVLRCache& ShareFirstPages(storage_test::TPageStore& store, int32_t page_count, int32_t shared) {
    for (int32_t i = 0; i < page_count; ++i) store.DirectAddPage();
    TVLRCache& cache = store.Cache();
    for (int32_t page_no = 0; page_no < shared; ++page_no) {
      cache.PutPage(cache.GetPage(kSession, page_no, dbstData, 0, true, false, false));
    }
    return cache;
  }

  // Gets page_no (for a change when update) and puts it back, with the
  // fail_at-th allocation failing: whether that allocation was reached.
  static bool GetAndPutFailing(TVLRCache& cache, int32_t page_no, bool update, int64_t fail_at) {
    TAllocFaultScope faults(fail_at);
    try {
      cache.PutPage(cache.GetPage(kSession, page_no, dbstData, 0, true, update, false));
    } catch (const std::bad_alloc&) {
    }
    return faults.Failed();
  }
};

TEST_F(CacheGrowthTest, TheTrimAfterAFailedReadSeesTheSharedPagesAsTheyWere) {
  for (int64_t fail_at = 1;; ++fail_at) {
    SCOPED_TRACE("allocation " + std::to_string(fail_at));
    storage_test::TPageStore store;
    // The shared list grows to 20 slots with its first page: fill them.
    TVLRCache& cache = ShareFirstPages(store, 24, 20);
    const std::vector<int32_t> before = cache.SharedPageNumbers();
    if (!GetAndPutFailing(cache, 20, false, fail_at)) break;
    // A trim that keeps every page (none is idle long enough) walks them all.
    cache.ClearSharedCache();
    EXPECT_EQ(cache.SharedPageNumbers(), before);
    // Every page nobody holds goes.
    SetCacheMemoryTotalSource([] { return kCacheMemoryLimit; });
    cache.ClearSharedCache();
    SetCacheMemoryTotalSource(nullptr);
    EXPECT_TRUE(cache.SharedPageNumbers().empty());
  }
}

// A shared page asked for a change stays listed when the change set's
// list cannot take it: shared as it was, or changed for the caller to cancel.
TEST_F(CacheGrowthTest, ASharedPageTheChangeSetCannotListStaysListed) {
  int64_t failures = 0;
  for (int64_t fail_at = 1;; ++fail_at) {
    SCOPED_TRACE("allocation " + std::to_string(fail_at));
    storage_test::TPageStore store;
    TVLRCache& cache = ShareFirstPages(store, 8, 8);
    const std::vector<int32_t> before = cache.SharedPageNumbers();
    if (!GetAndPutFailing(cache, 5, true, fail_at)) {
      EXPECT_EQ(cache.ChangedPageNumbers(), std::vector<int32_t>{5});
      cache.CancelChanges();
      break;
    }
    ++failures;
    // Shared as before, or in the change set the caller cancels: listed.
    std::vector<int32_t> listed = cache.SharedPageNumbers();
    for (int32_t page_no : cache.ChangedPageNumbers()) listed.push_back(page_no);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, before);
    cache.CancelChanges();
  }
  EXPECT_GE(failures, 1);
}

// A store that takes the memory of its transfers before the first of them,
// as the file's does.
class TBufferedStore : public storage_test::TPageStore {
 public:
  void DirectWritePages(std::span<TVLRPage* const> pages, const std::function<void(TVLRPage*)>& stored,
                        const std::function<void()>& writing) override {
    std::vector<uint8_t> buffer(pages.size() * static_cast<size_t>(PageSize()));
    for (TVLRPage* page : pages) {
      if (writing) writing();
      DirectWritePage(page);
      stored(page);
    }
  }
};

// A commit that runs out of memory says that the store holds none of its
// pages exactly when the store holds none.
TEST_F(CacheGrowthTest, ACommitOutOfMemorySaysWhetherTheStoreIsAsItWas) {
  int64_t failures = 0;
  for (int64_t fail_at = 1;; ++fail_at) {
    SCOPED_TRACE("allocation " + std::to_string(fail_at));
    TBufferedStore store;
    TVLRCache& cache = ShareFirstPages(store, 4, 0);
    for (int32_t page_no = 0; page_no < 3; ++page_no) {
      TVLRPage* page = cache.GetPage(kSession, page_no, dbstData, 0, true, true, false);
      page->PageBuffer()[page->PageSize() - 1] = 0x5A;
      cache.PutPage(page);
    }
    std::vector<std::vector<uint8_t>> stored_before;
    for (int32_t page_no = 0; page_no < 3; ++page_no) stored_before.push_back(store.Stored(page_no));
    cache.WatchCommit();
    bool failed = false;
    bool raised = false;
    {
      TAllocFaultScope faults(fail_at);
      try {
        cache.ApplyChanges(1, dbstNone, 0);
      } catch (const std::exception&) {
        raised = true;
      }
      failed = faults.Failed();
    }
    if (!failed) break;
    if (!raised) continue;  // absorbed once the pages were stored
    ++failures;
    std::vector<std::vector<uint8_t>> stored_now;
    for (int32_t page_no = 0; page_no < 3; ++page_no) stored_now.push_back(store.Stored(page_no));
    EXPECT_EQ(cache.CommitUndone(), stored_now == stored_before);
    cache.CancelChanges();
  }
  EXPECT_GE(failures, 1);
}

}  // namespace container_growth_test
}  // namespace vlr
