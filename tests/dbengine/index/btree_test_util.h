// Helpers of the B-tree tests: keys spelt out byte by byte, a tree over a
// table cache of a page store with small pages (so that a few entries split
// and merge pages), and readers of what a tree holds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/index/vlr_btree_key_ref.h"
#include "dbengine/index/vlr_btree_page.h"
#include "dbengine/storage/vlr_cache.h"
#include "tests/dbengine/storage/page_store.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr::btree_test {

using Bytes = std::vector<uint8_t>;

inline constexpr int32_t kSession = 1;

// A key part of a type, data_size bytes of data after its flag byte.
inline TVLRKeyPart Part(TVLRBaseFieldType type, int32_t data_size, bool descending = false,
                        bool case_insensitive = false) {
  TVLRKeyPart part;
  part.Size = data_size + 1;
  part.DataType = type;
  part.Descending = descending;
  part.CaseInsensitive = case_insensitive;
  return part;
}

// Key bytes, part by part.
class TKey {
 public:
  TKey& Null(int32_t data_size) {
    FBytes.push_back(1);
    FBytes.insert(FBytes.end(), static_cast<size_t>(data_size), 0);
    return *this;
  }
  template <class T>
  TKey& Value(T value) {
    FBytes.push_back(0);
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    FBytes.insert(FBytes.end(), p, p + sizeof value);
    return *this;
  }
  TKey& Int(int32_t value) { return Value(value); }
  // ANSI text in a part of data_size bytes (terminator and padding zero).
  TKey& Text(const std::string& text, int32_t data_size) {
    FBytes.push_back(0);
    Bytes data(static_cast<size_t>(data_size), 0);
    std::memcpy(data.data(), text.data(), std::min(text.size(), data.size() - 1));
    FBytes.insert(FBytes.end(), data.begin(), data.end());
    return *this;
  }
  TKey& Wide(const std::u16string& text, int32_t data_size) {
    FBytes.push_back(0);
    Bytes data(static_cast<size_t>(data_size), 0);
    std::memcpy(data.data(), text.data(), std::min(text.size() * 2, data.size() - 2));
    FBytes.insert(FBytes.end(), data.begin(), data.end());
    return *this;
  }
  TKey& Raw(const Bytes& bytes) {
    FBytes.insert(FBytes.end(), bytes.begin(), bytes.end());
    return *this;
  }
  const uint8_t* data() const { return FBytes.data(); }
  const Bytes& Get() const { return FBytes; }
  operator const Bytes&() const { return FBytes; }  // NOLINT: reads as the bytes

 private:
  Bytes FBytes;
};

inline Bytes IntKey(int32_t value) { return TKey().Int(value); }

// Keys of one column of T: both ends of T's range and their neighbours, -1,
// 0, 1, a byte pattern, and nulls (one with bytes behind its flag, which no
// compare may read); each value in a part of data_size bytes.
template <class T>
inline std::vector<Bytes> EdgeKeys(int32_t data_size) {
  using TLimits = std::numeric_limits<T>;
  std::vector<Bytes> keys;
  for (const T value : {TLimits::min(), static_cast<T>(TLimits::min() + 1), static_cast<T>(-1), T{0}, T{1},
                        static_cast<T>(TLimits::max() - 1), TLimits::max(), static_cast<T>(0x5A5A5A5A5A5A5A5All)}) {
    Bytes key = TKey().Value(value);
    key.resize(static_cast<size_t>(data_size) + 1, 0);
    keys.push_back(key);
  }
  keys.push_back(TKey().Null(data_size));
  Bytes null_with_bytes(static_cast<size_t>(data_size) + 1, 0xA7);
  null_with_bytes[0] = 1;
  keys.push_back(null_with_bytes);
  return keys;
}

// The 6 bytes of a row reference.
inline Bytes Ref(int32_t page_no, uint16_t item_no = 0) {
  Bytes bytes(6);
  std::memcpy(bytes.data(), &page_no, 4);
  std::memcpy(bytes.data() + 4, &item_no, 2);
  return bytes;
}

// The index pages of one table: a table cache over a page store, one
// session, one state stamp.
class TTreeStore : public IVLRBTreeStore {
 public:
  TTreeStore(uint16_t page_size, std::vector<TVLRKeyPart> parts) : FPages(page_size), FCache(FPages, nullptr) {
    FKeyRef.AssignParts(std::move(parts));
  }
  ~TTreeStore() { FCache.CancelChanges(); }

  const TVLRBTreeKeyRef& KeyRef() const override { return FKeyRef; }
  TVLRBTreeKeyRef& MutableKeyRef() { return FKeyRef; }
  TVLRPage* AddIndexPage(int32_t session_id) override { return FCache.AddPage(session_id, dbstIndex, FState, false); }
  TVLRPage* GetIndexPage(int32_t session_id, int32_t page_no) override {
    return FCache.GetPage(session_id, page_no, dbstIndex, FState, true, false, false);
  }
  void PutIndexPage(TVLRPage* page) override { FCache.PutPage(page); }
  void RemoveIndexPage(int32_t session_id, int32_t page_no) override {
    FCache.RemovePage(session_id, page_no, dbstIndex, FState);
  }
  void UpdateIndexPage(int32_t session_id, TVLRPage* page) override {
    FCache.UpdatePage(session_id, page, dbstIndex, FState, false);
  }
  int32_t IndexPageLimit() override { return FPages.PageCount(); }

  storage_test::TPageStore& Pages() { return FPages; }
  TVLRTableCache& Cache() { return FCache; }
  // Pages allocated and not freed in the change set.
  int32_t LivePageCount() {
    return static_cast<int32_t>(FCache.AddedPageNumbers().size() - FCache.DeletedPageNumbers().size());
  }

 private:
  storage_test::TPageStore FPages;
  TVLRTableCache FCache;
  TVLRBTreeKeyRef FKeyRef;
  uint32_t FState = 7;
};

// An entry as a test reads it.
struct TEntry {
  Bytes Key;
  Bytes Reference;
  friend bool operator==(const TEntry&, const TEntry&) = default;
};

// A tree in a store: the root page made at construction, and the steps an
// index takes for each operation.
class TTestTree {
 public:
  explicit TTestTree(TTreeStore& store) : FStore(store) {
    TVLRBTreePagePtr root = TVLRBTreePage::Add(FStore, kSession);
    root->InitAsRoot();
    FRoot = root->PageNo();
  }
  // A tree whose root exists already.
  TTestTree(TTreeStore& store, int32_t root_page_no) : FStore(store), FRoot(root_page_no) {}

  int32_t Root() const { return FRoot; }
  TVLRBTreePagePtr Page(int32_t page_no) { return TVLRBTreePage::Fetch(FStore, kSession, page_no); }
  TVLRBTreePagePtr RootPage() { return Page(FRoot); }

  void Insert(const Bytes& key, const Bytes& reference) {
    TVLRKeyPath path;
    RootPage()->InsertLeafEntry(kSession, key.data(), reference.data(), path);
  }
  bool Delete(const Bytes& key, const Bytes& reference) {
    TVLRKeyPath path;
    return RootPage()->DeleteLeafEntry(kSession, key.data(), reference.data(), path);
  }
  bool Find(const Bytes& key, const Bytes& reference, TVLRKeyPath& path) {
    path.Clear();
    return RootPage()->FindEntry(kSession, key.data(), reference.data(), path);
  }
  bool FindBy(bool first, const Bytes* key, TVLRSearchCondition op, TVLRKeyPath& path) {
    path.Clear();
    return RootPage()->FindByCondition(kSession, first, key == nullptr ? nullptr : key->data(), op, path);
  }
  void Check() { CheckBTreeIntegrity(FStore, kSession, FRoot); }

  // The entry a path leads to.
  TEntry At(const TVLRKeyPath& path) {
    TVLRBTreePagePtr leaf = Page(path.Leaf().PageNo);
    return Read(*leaf, path.Leaf().EntryNo);
  }
  // Every entry, from the first leaf rightward.
  std::vector<TEntry> Entries() {
    std::vector<TEntry> entries;
    TVLRKeyPath path;
    if (!RootPage()->GetFirstPosition(kSession, path)) return entries;
    for (int32_t page_no = path.Leaf().PageNo; page_no != kNoPage;) {
      TVLRBTreePagePtr leaf = Page(page_no);
      for (int32_t i = 0; i < leaf->EntryCount(); ++i) entries.push_back(Read(*leaf, i));
      page_no = leaf->RightPageNo();
    }
    return entries;
  }
  // Levels below the root (0 for a root leaf).
  int32_t Height() {
    int32_t height = 0;
    for (TVLRBTreePagePtr page = RootPage(); !page->IsLeaf(); page = Page(page->ChildPageNo(0))) ++height;
    return height;
  }

  static TEntry Read(const TVLRBTreePage& page, int32_t i) {
    const uint8_t* key = page.GetPKey(i);
    const uint8_t* reference = page.GetPReference(i);
    return {Bytes(key, key + page.KeyPrefixSize()), Bytes(reference, reference + page.ReferenceSize())};
  }

 private:
  TTreeStore& FStore;
  int32_t FRoot = kNoPage;
};

// Holds the memory manager and keeps the cache-manager thread away.
using TreeTest = storage_test::StorageTest;

}  // namespace vlr::btree_test
