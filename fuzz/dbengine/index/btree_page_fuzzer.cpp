// Reads arbitrary bytes as the index pages of one tree and searches them,
// as an index does with the pages of a damaged or foreign file. The input:
//   0      key layout (modulo 3): an integer; a case-insensitive text and a
//          descending integer; a descending wide text
//   1      the root: which of the pages (modulo their count)
//   2      pages, at most 8: a 16-bit length n, then n bytes of the page
//          (zero-padded to 4096)
//   then   probe keys, one key size each, at most 8
// Every search must end in a result or an EVLRException. Where the
// integrity check accepts the tree, the searches must agree with the
// entries of the leaf level, and inserting the probe keys and deleting
// entries must leave a tree the check accepts, holding what it should.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/index/vlr_btree_page.h"
#include "dbengine/storage/vlr_cache.h"
#include "dbengine/storage/vlr_cache_manager_thread.h"
#include "dbengine/storage/vlr_memory_page_manager.h"
#include "fuzz/fuzz_target.h"

namespace btree_page_fuzzer {

using namespace vlr;
using TBytes = std::vector<uint8_t>;

constexpr int32_t kSession = 1;
constexpr size_t kMaxPages = 8;
constexpr size_t kMaxProbes = 8;

TVLRKeyPart Part(TVLRBaseFieldType type, int32_t data_size, bool descending, bool case_insensitive) {
  TVLRKeyPart part;
  part.Size = data_size + 1;
  part.DataType = type;
  part.Descending = descending;
  part.CaseInsensitive = case_insensitive;
  return part;
}

std::vector<TVLRKeyPart> Layout(uint8_t choice) {
  switch (choice % 3) {
    case 0: return {Part(bftSignedInt32, 4, false, false)};
    case 1: return {Part(bftVarchar, 6, false, true), Part(bftSignedInt32, 4, true, false)};
    default: return {Part(bftWideVarchar, 8, true, false)};
  }
}

// The pages of one memory table, as its index sees them.
class TStore : public IVLRBTreeStore {
 public:
  explicit TStore(const std::vector<TVLRKeyPart>& parts) : FCache(FPages, nullptr) { FKeyRef.AssignParts(parts); }
  ~TStore() {
    try {
      FCache.CancelChanges();
    } catch (const EVLRException&) {
    }
  }
  const TVLRBTreeKeyRef& KeyRef() const override { return FKeyRef; }
  TVLRPage* AddIndexPage(int32_t session_id) override { return FCache.AddPage(session_id, dbstIndex, 0, false); }
  TVLRPage* GetIndexPage(int32_t session_id, int32_t page_no) override {
    return FCache.GetPage(session_id, page_no, dbstIndex, 0, true, false, false);
  }
  void PutIndexPage(TVLRPage* page) override { FCache.PutPage(page); }
  void RemoveIndexPage(int32_t session_id, int32_t page_no) override {
    FCache.RemovePage(session_id, page_no, dbstIndex, 0);
  }
  void UpdateIndexPage(int32_t session_id, TVLRPage* page) override {
    FCache.UpdatePage(session_id, page, dbstIndex, 0, false);
  }
  int32_t IndexPageLimit() override { return FPages.PageCount(); }

  // A page holding bytes, zero-padded; its number.
  int32_t Store(const uint8_t* bytes, size_t size) {
    TVLRPage* page = FCache.AddPage(kSession, dbstIndex, 0, false);
    std::memset(page->PageBuffer(), 0, kMemoryPageSize);
    std::memcpy(page->PageBuffer(), bytes, std::min<size_t>(size, kMemoryPageSize));
    const int32_t page_no = page->PageNo();
    FCache.PutPage(page);
    return page_no;
  }

 private:
  TVLRMemoryPageManager FPages;
  TVLRTableCache FCache;
  TVLRBTreeKeyRef FKeyRef;
};

struct TEntry {
  TBytes Key;
  TBytes Reference;
};

// The leaf level from the first leaf rightward; bounded, as its links are
// outside bytes.
std::vector<TEntry> LeafEntries(TStore& store, int32_t root) {
  std::vector<TEntry> entries;
  TVLRKeyPath path;
  if (!TVLRBTreePage::Fetch(store, kSession, root)->GetFirstPosition(kSession, path)) return entries;
  int32_t page_no = path.Leaf().PageNo;
  for (size_t hops = 0; page_no != kNoPage && hops <= kMaxPages + 64; ++hops) {
    TVLRBTreePagePtr leaf = TVLRBTreePage::Fetch(store, kSession, page_no);
    for (int32_t i = 0; i < leaf->EntryCount(); ++i) {
      const uint8_t* key = leaf->GetPKey(i);
      const uint8_t* reference = leaf->GetPReference(i);
      entries.push_back({TBytes(key, key + leaf->KeyPrefixSize()), TBytes(reference, reference + 6)});
    }
    page_no = leaf->RightPageNo();
  }
  return entries;
}

bool Satisfies(const TVLRBTreeKeyRef& key_ref, const TBytes& entry, const TBytes& key, TVLRSearchCondition op) {
  const int32_t c = key_ref.CompareKeys(entry.data(), key.data());
  switch (op) {
    case scEqual: return c == 0;
    case scLower: return c < 0;
    case scGreater: return c > 0;
    case scLowerEqual: return c <= 0;
    case scGreaterEqual: return c >= 0;
    default: return true;
  }
}

// Searches that must not fail other than by the engine's exception; with
// entries (a tree the check accepted), their answers are checked too.
void Search(TStore& store, int32_t root, const std::vector<TBytes>& probes, const std::vector<TEntry>* entries) {
  const TVLRBTreeKeyRef& key_ref = store.KeyRef();
  for (const TBytes& probe : probes) {
    for (int op = scNone; op <= scGreaterEqual; ++op) {
      for (bool first : {true, false}) {
        TVLRKeyPath path;
        bool found = false;
        try {
          found = TVLRBTreePage::Fetch(store, kSession, root)
                      ->FindByCondition(kSession, first, probe.data(), static_cast<TVLRSearchCondition>(op), path);
        } catch (const EVLRException&) {
          VLR_FUZZ_CHECK(entries == nullptr);
          continue;
        }
        if (entries == nullptr) continue;
        const TEntry* expected = nullptr;
        for (const TEntry& entry : *entries) {
          if (!Satisfies(key_ref, entry.Key, probe, static_cast<TVLRSearchCondition>(op))) continue;
          expected = &entry;
          if (first) break;
        }
        VLR_FUZZ_CHECK(found == (expected != nullptr));
        if (!found) continue;
        TVLRBTreePagePtr leaf = TVLRBTreePage::Fetch(store, kSession, path.Leaf().PageNo);
        VLR_FUZZ_CHECK(leaf->IsLeaf() && path.Leaf().EntryNo < leaf->EntryCount());
        VLR_FUZZ_CHECK(key_ref.CompareKeys(leaf->GetPKey(path.Leaf().EntryNo), expected->Key.data()) == 0);
      }
    }
  }
}

bool Accepted(TStore& store, int32_t root) {
  try {
    CheckBTreeIntegrity(store, kSession, root);
    return true;
  } catch (const EVLRException&) {
    return false;
  }
}

// A tree the check accepts stays accepted through inserts and deletes, and
// holds what was put in and not taken out.
void Change(TStore& store, int32_t root, const std::vector<TBytes>& probes, std::vector<TEntry> entries) {
  const TVLRBTreeKeyRef& key_ref = store.KeyRef();
  int32_t next = 0;
  for (const TBytes& probe : probes) {
    const TBytes reference = {static_cast<uint8_t>(next++), 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    TVLRKeyPath path;
    TVLRBTreePage::Fetch(store, kSession, root)->InsertLeafEntry(kSession, probe.data(), reference.data(), path);
    entries.push_back({probe, reference});
    VLR_FUZZ_CHECK(Accepted(store, root));
  }
  for (size_t i = 0; i < entries.size(); i += 2) {
    TVLRKeyPath path;
    const bool deleted = TVLRBTreePage::Fetch(store, kSession, root)
                             ->DeleteLeafEntry(kSession, entries[i].Key.data(), entries[i].Reference.data(), path);
    VLR_FUZZ_CHECK(deleted);
    VLR_FUZZ_CHECK(Accepted(store, root));
  }
  std::vector<TEntry> expected;
  for (size_t i = 1; i < entries.size(); i += 2) expected.push_back(entries[i]);
  std::vector<TEntry> held = LeafEntries(store, root);
  const auto order = [&](const TEntry& a, const TEntry& b) {
    const int32_t c = key_ref.CompareKeys(a.Key.data(), b.Key.data());
    return c != 0 ? c < 0 : a.Reference < b.Reference;
  };
  std::sort(expected.begin(), expected.end(), order);
  std::sort(held.begin(), held.end(), order);
  VLR_FUZZ_CHECK(held.size() == expected.size());
  for (size_t i = 0; i < held.size(); ++i) {
    VLR_FUZZ_CHECK(held[i].Key == expected[i].Key && held[i].Reference == expected[i].Reference);
  }
}

void FuzzOne(const uint8_t* data, size_t size) {
  if (size < 2) return;
  TMemoryManagerUsage memory;
  SetCacheManagerThreadAutoStart(false);
  TStore store(Layout(data[0]));
  size_t pos = 2;
  std::vector<int32_t> pages;
  while (pages.size() < kMaxPages && pos + 2 <= size) {
    const size_t length = std::min<size_t>(data[pos] | data[pos + 1] << 8, size - pos - 2);
    pages.push_back(store.Store(data + pos + 2, length));
    pos += 2 + length;
  }
  if (pages.empty()) return;
  const auto key_size = static_cast<size_t>(store.KeyRef().KeySize());
  std::vector<TBytes> probes;
  for (; probes.size() < kMaxProbes && pos + key_size <= size; pos += key_size) {
    probes.emplace_back(data + pos, data + pos + key_size);
  }
  const int32_t root = pages[data[1] % pages.size()];

  Search(store, root, probes, nullptr);
  try {
    TVLRKeyPath path;
    TVLRBTreePage::Fetch(store, kSession, root)->GetLastPosition(kSession, path);
  } catch (const EVLRException&) {
  }
  if (!Accepted(store, root)) return;
  const std::vector<TEntry> entries = LeafEntries(store, root);
  Search(store, root, probes, &entries);
  Change(store, root, probes, entries);
}

// Trees the tree code built itself, with probes of each layout.
std::vector<TFuzzSeed> Seeds() {
  std::vector<TFuzzSeed> seeds;
  for (uint8_t layout = 0; layout < 3; ++layout) {
    for (int32_t count : {0, 5, 800}) {
      TMemoryManagerUsage memory;
      SetCacheManagerThreadAutoStart(false);
      TStore store(Layout(layout));
      const auto key_size = static_cast<size_t>(store.KeyRef().KeySize());
      int32_t root;
      {
        TVLRBTreePagePtr page = TVLRBTreePage::Add(store, kSession);
        page->InitAsRoot();
        root = page->PageNo();
      }
      std::vector<TBytes> probes;
      for (int32_t i = 0; i < count; ++i) {
        TBytes key(key_size, 0);
        for (size_t b = 1; b < key_size; ++b) key[b] = static_cast<uint8_t>("0123456789abcdef"[(i * 7 + b) % 16]);
        if (layout == 0) std::memcpy(key.data() + 1, &i, 4);
        const TBytes reference = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 0, 0, 0, 0};
        TVLRKeyPath path;
        TVLRBTreePage::Fetch(store, kSession, root)->InsertLeafEntry(kSession, key.data(), reference.data(), path);
        if (i % 300 == 0) probes.push_back(key);
      }
      // The pages in number order, the root first among them.
      TBytes bytes = {layout, 0};
      std::vector<int32_t> numbers = {root};
      for (int32_t page_no = 0; page_no < static_cast<int32_t>(kMaxPages) + 1; ++page_no) {
        if (page_no != root) numbers.push_back(page_no);
      }
      size_t stored = 0;
      for (int32_t page_no : numbers) {
        if (stored == kMaxPages) break;
        TBytes page;
        try {
          TVLRBTreePagePtr view = TVLRBTreePage::Fetch(store, kSession, page_no);
          page.assign(view->PageBuffer(), view->PageBuffer() + kMemoryPageSize);
        } catch (const EVLRException&) {
          break;
        }
        // Trailing zeros are implied.
        while (!page.empty() && page.back() == 0) page.pop_back();
        bytes.push_back(static_cast<uint8_t>(page.size()));
        bytes.push_back(static_cast<uint8_t>(page.size() >> 8));
        bytes.insert(bytes.end(), page.begin(), page.end());
        ++stored;
      }
      for (const TBytes& probe : probes) bytes.insert(bytes.end(), probe.begin(), probe.end());
      seeds.push_back({"layout" + std::to_string(layout) + "-" + std::to_string(count), bytes});
    }
  }
  return seeds;
}

}  // namespace btree_page_fuzzer

VLR_FUZZ_TARGET(btree_page, btree_page_fuzzer::FuzzOne, btree_page_fuzzer::Seeds)
