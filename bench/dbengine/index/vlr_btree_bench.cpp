// B-tree speed over a memory page manager (4096-byte pages, as tables in
// memory keep their indexes) beside std::map on the same keys, measured in
// pairs (paired_bench.h): 1,000,000 random 64-bit integer keys and 100,000
// text keys inserted, 1,000,000 random point searches, and a full scan of
// the leaf level. The per-search time is the search row's
// engine_ns_per_search. Recorded on a shared 2.1 GHz machine under load: a
// search 1.8 us (std::map 0.46 us), 1,000,000 inserts 1.8 s (std::map
// 0.96 s), 100,000 text inserts 0.28 s (std::map 0.05 s: text compares by
// the locale's collation), the full scan 10 ms (std::map 210 ms).
//
//   ./build/release/bench/dbengine/index/dbengine_index_bench --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/dbengine/codecs/paired_bench.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/index/vlr_btree_page.h"
#include "dbengine/storage/vlr_cache.h"
#include "dbengine/storage/vlr_cache_manager_thread.h"
#include "dbengine/storage/vlr_memory_page_manager.h"

namespace vlr::bench {
namespace {

// Times a B-tree kept in memory against std::multimap on identical key and row pairs. Fixed-seed
// generators supply the values, IntKey and TextKey lay them out as key buffers, and TBenchStore
// hands pages to TVLRBTreePage, which does the tree work. Each operation starts again from the
// stored root page number. The insert benchmarks build a new store in every timed pass, while the
// search and scan benchmarks share one filled fixture and only read it.
constexpr int32_t kSession = 1;
constexpr int32_t kIntKeys = 1000000;
constexpr int32_t kTextKeys = 100000;
constexpr int32_t kTextSize = 16;  // varchar(15) with its terminator
constexpr int32_t kSearches = 1000000;

// Built on first use and kept until exit. A static TIntFixture reaches this call inside its own
// constructor, so the usage object finishes construction first and is destroyed after the fixture.
TMemoryManagerUsage& Memory() {
  static TMemoryManagerUsage usage;
  return usage;
}

// One index's pages: a table cache over a memory page manager.
class TBenchStore : public IVLRBTreeStore {
 public:
  explicit TBenchStore(TVLRKeyPart part) : FCache(FPages, nullptr) {
    Memory();
    SetCacheManagerThreadAutoStart(false);
    FKeyRef.AssignParts({part});
    TVLRBTreePagePtr root = TVLRBTreePage::Add(*this, kSession);
    root->InitAsRoot();
    // Only the page number is kept. Insert, Find and ScanAll fetch the root by it and nothing here
    // updates it, so the root has to stay on this page as the tree grows.
    FRoot = root->PageNo();
  }
  ~TBenchStore() { FCache.CancelChanges(); }

  const TVLRBTreeKeyRef& KeyRef() const override { return FKeyRef; }
  TVLRPage* AddIndexPage(int32_t session_id) override { return FCache.AddPage(session_id, dbstIndex, 1, false); }
  TVLRPage* GetIndexPage(int32_t session_id, int32_t page_no) override {
    return FCache.GetPage(session_id, page_no, dbstIndex, 1, true, false, false);
  }
  void PutIndexPage(TVLRPage* page) override { FCache.PutPage(page); }
  void RemoveIndexPage(int32_t session_id, int32_t page_no) override {
    FCache.RemovePage(session_id, page_no, dbstIndex, 1);
  }
  void UpdateIndexPage(int32_t session_id, TVLRPage* page) override {
    FCache.UpdatePage(session_id, page, dbstIndex, 1, false);
  }
  int32_t IndexPageLimit() override { return FPages.GetPageCount() + 1; }

  // The row number fills the first four of the reference's six bytes in native order and the last
  // two stay zero: row 258 on a little-endian machine gives 02 01 00 00 00 00.
  void Insert(const uint8_t* key, int32_t row) {
    uint8_t reference[6] = {};
    std::memcpy(reference, &row, 4);
    TVLRKeyPath path;
    TVLRBTreePage::Fetch(*this, kSession, FRoot)->InsertLeafEntry(kSession, key, reference, path);
  }
  // Clearing the path first lets a caller reuse one path object for many searches without carrying
  // over the previous position.
  bool Find(const uint8_t* key, TVLRKeyPath& path) {
    path.Clear();
    return TVLRBTreePage::Fetch(*this, kSession, FRoot)->FindByCondition(kSession, true, key, scEqual, path);
  }
  // Every entry of the leaf level, left to right; their count.
  int64_t ScanAll() {
    TVLRKeyPath path;
    if (!TVLRBTreePage::Fetch(*this, kSession, FRoot)->GetFirstPosition(kSession, path)) return 0;
    int64_t count = 0;
    // Descends once to the first leaf, then follows right-hand links until -1, so upper levels are
    // not visited again. The loop header has no step: the body must set page_no while the leaf is
    // still held.
    for (int32_t page_no = path.Leaf().PageNo; page_no != -1;) {
      TVLRBTreePagePtr leaf = TVLRBTreePage::Fetch(*this, kSession, page_no);
      for (int32_t i = 0; i < leaf->EntryCount(); ++i) benchmark::DoNotOptimize(leaf->GetPReference(i)[0]);
      count += leaf->EntryCount();
      page_no = leaf->RightPageNo();
    }
    return count;
  }

 private:
  // Must stay declared before FCache, which is constructed over it and has to be destroyed first.
  TVLRMemoryPageManager FPages;
  TVLRTableCache FCache;
  TVLRBTreeKeyRef FKeyRef;
  int32_t FRoot = -1;
};

TVLRKeyPart Int64Part() {
  TVLRKeyPart part;
  // One leading byte plus the 8-byte integer, matching the buffer IntKey builds.
  part.Size = 9;
  part.DataType = bftSignedInt64;
  return part;
}

TVLRKeyPart TextPart() {
  TVLRKeyPart part;
  part.Size = kTextSize + 1;
  part.DataType = bftVarchar;
  return part;
}

const std::vector<int64_t>& IntKeys() {
  static const std::vector<int64_t> keys = [] {
    std::mt19937_64 random(20261215);
    std::vector<int64_t> values(kIntKeys);
    for (int64_t& value : values) value = static_cast<int64_t>(random());
    return values;
  }();
  return keys;
}

const std::vector<std::string>& TextKeys() {
  static const std::vector<std::string> keys = [] {
    std::mt19937 random(20261216);
    std::vector<std::string> values(kTextKeys);
    for (std::string& value : values) {
      // Lengths run from 6 to 14, so every value fits varchar(15) and leaves room for its
      // terminator.
      value.resize(6 + random() % 9);
      for (char& c : value) c = static_cast<char>('a' + random() % 26);
    }
    return values;
  }();
  return keys;
}

// Byte 0 stays zero and the value follows in native byte order: 5 on a little-endian machine
// becomes 00 05 and seven more zeros.
std::vector<uint8_t> IntKey(int64_t value) {
  std::vector<uint8_t> key(9, 0);
  std::memcpy(key.data() + 1, &value, 8);
  return key;
}

// The value must not exceed 15 characters, or no terminator remains; there is no check. "abcdef"
// takes bytes 1 to 6 of the 17, and the zero fill ends and pads it.
std::vector<uint8_t> TextKey(const std::string& value) {
  std::vector<uint8_t> key(kTextSize + 1, 0);
  std::memcpy(key.data() + 1, value.data(), value.size());
  return key;
}

void BM_InsertRandomInt64Keys(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> keys;
  // Keys are encoded before RunPair, so the engine's pass covers building the store, inserting and
  // tearing it down, but not the encoding.
  for (int64_t value : IntKeys()) keys.push_back(IntKey(value));
  RunPair(
      state, 0,
      [&] {
        TBenchStore store(Int64Part());
        for (int32_t i = 0; i < kIntKeys; ++i) store.Insert(keys[static_cast<size_t>(i)].data(), i);
      },
      [&] {
        std::multimap<int64_t, int32_t> map;
        for (int32_t i = 0; i < kIntKeys; ++i) map.emplace(IntKeys()[static_cast<size_t>(i)], i);
        benchmark::DoNotOptimize(map.size());
      });
}

void BM_InsertTextKeys(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> keys;
  for (const std::string& value : TextKeys()) keys.push_back(TextKey(value));
  RunPair(
      state, 0,
      [&] {
        TBenchStore store(TextPart());
        for (int32_t i = 0; i < kTextKeys; ++i) store.Insert(keys[static_cast<size_t>(i)].data(), i);
      },
      [&] {
        std::multimap<std::string, int32_t> map;
        for (int32_t i = 0; i < kTextKeys; ++i) map.emplace(TextKeys()[static_cast<size_t>(i)], i);
        benchmark::DoNotOptimize(map.size());
      });
}

// Both sides built once, outside the timing.
struct TIntFixture {
  TBenchStore Store{Int64Part()};
  std::multimap<int64_t, int32_t> Map;
  std::vector<std::vector<uint8_t>> Probes;
  // Parallel to Probes: entry i is the same key as a plain integer, so both sides search the same
  // keys in the same order.
  std::vector<int64_t> ProbeValues;
  TIntFixture() {
    for (int32_t i = 0; i < kIntKeys; ++i) {
      Store.Insert(IntKey(IntKeys()[static_cast<size_t>(i)]).data(), i);
      Map.emplace(IntKeys()[static_cast<size_t>(i)], i);
    }
    std::mt19937 random(7);
    for (int32_t i = 0; i < kSearches; ++i) {
      // Draws from the inserted keys, with repeats possible, so every probe has a match;
      // BM_PointSearches relies on this when it demands kSearches hits.
      ProbeValues.push_back(IntKeys()[random() % kIntKeys]);
      Probes.push_back(IntKey(ProbeValues.back()));
    }
  }
};

TIntFixture& IntFixture() {
  static TIntFixture fixture;
  return fixture;
}

void BM_PointSearches(benchmark::State& state) {
  TIntFixture& fixture = IntFixture();
  RunPair(
      state, 0,
      [&] {
        TVLRKeyPath path;
        int32_t found = 0;
        for (const std::vector<uint8_t>& probe : fixture.Probes) found += fixture.Store.Find(probe.data(), path);
        if (found != kSearches) throw std::runtime_error("a key was not found");
      },
      [&] {
        int32_t found = 0;
        for (int64_t value : fixture.ProbeValues) found += fixture.Map.find(value) != fixture.Map.end();
        benchmark::DoNotOptimize(found);
      });
  // Has to follow RunPair, since it reads the engine_ms counter. With 1,000,000 searches the
  // factors cancel: 1,800 ms gives 1,800 ns per search.
  state.counters["engine_ns_per_search"] = state.counters["engine_ms"] * 1e6 / kSearches;
}

void BM_FullScan(benchmark::State& state) {
  TIntFixture& fixture = IntFixture();
  RunPair(
      state, 0,
      [&] {
        if (fixture.Store.ScanAll() != kIntKeys) throw std::runtime_error("the scan missed entries");
      },
      [&] {
        // Needs 64 bits: rows 0 to 999,999 add up to 499,999,500,000.
        int64_t sum = 0;
        for (const auto& [key, row] : fixture.Map) sum += row;
        benchmark::DoNotOptimize(sum);
      });
}

// Fixed iteration counts keep the library from choosing its own number of repeats for passes this
// long.
BENCHMARK(BM_InsertRandomInt64Keys)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertTextKeys)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointSearches)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullScan)->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vlr::bench
