/*
 * Checks how one B-tree page searches, changes and validates itself, mostly without a tree around
 * it. The tests fill a root leaf by giving InsertEntry explicit positions, then compare the
 * positions, results and error codes it returns with tables worked out by hand or with a plain
 * scan. The damage tests write into the page buffer, let go of the page and fetch it again,
 * because the header is checked on fetching. The last test goes through a whole tree, to see a
 * full root leaf split.
 */
#include "dbengine/index/vlr_btree_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dbengine/index/vlr_btree_format.h"
#include "dbengine/storage/vlr_memory_page_manager.h"
#include "tests/dbengine/index/btree_test_util.h"

namespace vlr::btree_test {
namespace {

using test_util::FailureCode;

class BTreePageTest : public TreeTest {
 protected:
  BTreePageTest() : FStore(4096, {Part(bftSignedInt32, 4)}) {}

  // A root leaf holding one entry per key, row references 100, 101, ...
  TVLRBTreePagePtr LeafOf(const std::vector<int32_t>& keys) {
    // Entry i goes to position i as given and nothing sorts it, so callers must pass keys in
    // ascending order or the searches have no order to rely on. The first key gets reference 100,
    // the second 101, which lets a test tell equal keys apart.
    TVLRBTreePagePtr page = TVLRBTreePage::Add(FStore, kSession);
    page->InitAsRoot();
    for (size_t i = 0; i < keys.size(); ++i) {
      page->LeafController().InsertEntry(IntKey(keys[i]).data(), Ref(100 + static_cast<int32_t>(i)).data(),
                                         static_cast<int32_t>(i));
    }
    return page;
  }

  TTreeStore FStore;
};

TEST_F(BTreePageTest, FindKeyPositionTieRules) {
  TVLRBTreePagePtr page = LeafOf({1, 2, 2, 2, 3});
  // The three 2s fill positions 1 to 3, so each direction has its own answer. For a key that is
  // missing, the position is where it would be inserted: 0 goes before everything at 0, and 4 goes
  // to 5, one past the last entry.
  const struct {
    int32_t key;
    TVLRKeyDirection direction;
    int32_t position;
    TVLRKeySearchResult result;
  } cases[] = {
      {2, TVLRKeyDirection::Leftmost, 1, TVLRKeySearchResult::Found},
      {2, TVLRKeyDirection::Rightmost, 3, TVLRKeySearchResult::Found},
      {2, TVLRKeyDirection::Any, 2, TVLRKeySearchResult::Found},  // the halving meets the middle one
      {1, TVLRKeyDirection::Leftmost, 0, TVLRKeySearchResult::Found},
      {3, TVLRKeyDirection::Rightmost, 4, TVLRKeySearchResult::Found},
      {0, TVLRKeyDirection::Any, 0, TVLRKeySearchResult::NotFound},
      {4, TVLRKeyDirection::Leftmost, 5, TVLRKeySearchResult::NotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    TVLRKeySearchResult result;
    EXPECT_EQ(page->LeafController().FindKeyPosition(IntKey(c.key).data(), 0, c.direction, result), c.position);
    EXPECT_EQ(result, c.result);
  }
}

TEST_F(BTreePageTest, FindKeyPositionBetweenKeysAndOnEmptyPage) {
  // Text keys make "between 2 and 3" a key of its own.
  TTreeStore store(4096, {Part(bftVarchar, 4)});
  TVLRBTreePagePtr page = TVLRBTreePage::Add(store, kSession);
  page->InitAsRoot();
  TVLRKeySearchResult result;
  // An empty page has its own result, distinct from NotFound, though position 0 is still the right
  // place for the first insert.
  EXPECT_EQ(page->LeafController().FindKeyPosition(TKey().Text("2", 4).data(), 0, TVLRKeyDirection::Any, result), 0);
  EXPECT_EQ(result, TVLRKeySearchResult::EmptyPage);
  int32_t i = 0;
  for (const char* text : {"1", "2", "2", "2", "3"}) {
    page->LeafController().InsertEntry(TKey().Text(text, 4).data(), Ref(i).data(), i);
    ++i;
  }
  // As text "25" sorts after "2" and before "3", so it belongs behind the three 2s at positions 1
  // to 3, at 4.
  EXPECT_EQ(page->LeafController().FindKeyPosition(TKey().Text("25", 4).data(), 0, TVLRKeyDirection::Any, result), 4);
  EXPECT_EQ(result, TVLRKeySearchResult::NotFound);
}

// Searches over integer columns compare in place; whatever the layout, each
// must find what a scan comparing through CompareKeys finds, on a page of
// edge keys (each twice, some missing) in CompareKeys' order, also from a
// low bound.
TEST_F(BTreePageTest, FindKeyPositionAgreesWithAScanOverEdgeKeys) {
  // Gives each integer key two successors, ending in "a" and "b". When both parts are compared the
  // text decides between them; when only the integer is, the two are equal.
  const auto with_text = [](const std::vector<Bytes>& keys) {
    std::vector<Bytes> out;
    for (const Bytes& key : keys) {
      for (const char* text : {"a", "b"}) out.push_back(TKey().Raw(key).Text(text, 4));
    }
    return out;
  };
  const struct {
    const char* name;
    std::vector<TVLRKeyPart> parts;
    int32_t compare_count;
    std::vector<Bytes> keys;
  } cases[] = {
      {"int8 descending", {Part(bftSignedInt8, 1, true)}, 1, EdgeKeys<int8_t>(1)},
      {"int16", {Part(bftSignedInt16, 2)}, 1, EdgeKeys<int16_t>(2)},
      {"int32", {Part(bftSignedInt32, 4)}, 1, EdgeKeys<int32_t>(4)},
      {"int32 descending", {Part(bftSignedInt32, 4, true)}, 1, EdgeKeys<int32_t>(4)},
      {"date", {Part(bftDate, 4)}, 1, EdgeKeys<int32_t>(4)},
      {"int64 descending", {Part(bftSignedInt64, 8, true)}, 1, EdgeKeys<int64_t>(8)},
      {"uint8", {Part(bftUnsignedInt8, 1)}, 1, EdgeKeys<uint8_t>(1)},
      {"uint16 descending", {Part(bftUnsignedInt16, 2, true)}, 1, EdgeKeys<uint16_t>(2)},
      {"uint32", {Part(bftUnsignedInt32, 4)}, 1, EdgeKeys<uint32_t>(4)},
      {"int32 stored in 2 bytes", {Part(bftSignedInt32, 2)}, 1, EdgeKeys<int16_t>(2)},
      {"double", {Part(bftDouble, 8)}, 1, EdgeKeys<int64_t>(8)},
      {"int64 and text, both compared", {Part(bftSignedInt64, 8), Part(bftVarchar, 4)}, 2,
       with_text(EdgeKeys<int64_t>(8))},
      {"int64 and text, the int64 compared", {Part(bftSignedInt64, 8, true), Part(bftVarchar, 4)}, 1,
       with_text(EdgeKeys<int64_t>(8))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTreeStore store(4096, c.parts);
    // Sets how many leading parts count in a comparison. It has to be in force before the sort
    // below and stay so through the searches, or the page would be ordered by one rule and
    // searched by another.
    TVLRCompareFieldCountScope scope(store.MutableKeyRef(), c.compare_count);
    const TVLRBTreeKeyRef& key_ref = store.KeyRef();
    // Every third key is left out, so that searches also miss.
    std::vector<Bytes> stored;
    for (size_t i = 0; i < c.keys.size(); ++i) {
      // Indexes 1, 4, 7 and so on are left out, the others stored twice. With the text ignored, a
      // key left out still has its "a" or "b" partner on the page, as two neighbours are never
      // both dropped, so it is found from low bound 0.
      if (i % 3 != 1) stored.insert(stored.end(), 2, c.keys[i]);
    }
    // The edge keys need not come in the layout's order, and a descending part reverses it, while
    // the inserts below take positions as they are given.
    std::stable_sort(stored.begin(), stored.end(),
                     [&](const Bytes& a, const Bytes& b) { return key_ref.CompareKeys(a.data(), b.data()) < 0; });
    TVLRBTreePagePtr page = TVLRBTreePage::Add(store, kSession);
    page->InitAsRoot();
    for (size_t i = 0; i < stored.size(); ++i) {
      page->LeafController().InsertEntry(stored[i].data(), Ref(static_cast<int32_t>(i)).data(),
                                         static_cast<int32_t>(i));
    }
    const auto count = static_cast<int32_t>(stored.size());
    for (const Bytes& key : c.keys) {
      // Entries below the low bound must not be reported even if they are equal. Where a key has
      // just its two copies, at positions 2 and 3, a bound of 3 cuts the pair and both Leftmost
      // and Rightmost must say 3.
      for (int32_t low : {0, 3}) {
        SCOPED_TRACE(testing::PrintToString(key) + " from " + std::to_string(low));
        // The scan: the equal entries from low on, or where the key belongs.
        int32_t leftmost = -1, rightmost = -1, greater = count;
        // Going down, the first equal entry met is the rightmost and the last one met the
        // leftmost, while greater ends at the lowest entry above the key. For 1 1 5 5 and key 1,
        // greater goes 3, 2, then rightmost is 1 and leftmost ends at 0. If no entry is above the
        // key, greater stays at count, the end of the page.
        for (int32_t i = count - 1; i >= low; --i) {
          const int32_t order = key_ref.CompareKeys(key.data(), stored[static_cast<size_t>(i)].data());
          if (order == 0 && rightmost < 0) rightmost = i;
          if (order == 0) leftmost = i;
          if (order < 0) greater = i;
        }
        TVLRKeySearchResult result;
        const int32_t left = page->LeafController().FindKeyPosition(key.data(), low, TVLRKeyDirection::Leftmost, result);
        if (leftmost < 0) {
          EXPECT_EQ(result, TVLRKeySearchResult::NotFound);
          EXPECT_EQ(left, greater);
          continue;
        }
        EXPECT_EQ(result, TVLRKeySearchResult::Found);
        EXPECT_EQ(left, leftmost);
        EXPECT_EQ(page->LeafController().FindKeyPosition(key.data(), low, TVLRKeyDirection::Rightmost, result),
                  rightmost);
        const int32_t any = page->LeafController().FindKeyPosition(key.data(), low, TVLRKeyDirection::Any, result);
        // Any may stop at whichever equal entry the halving meets first, so only the range is
        // fixed.
        EXPECT_GE(any, leftmost);
        EXPECT_LE(any, rightmost);
      }
    }
  }
}

TEST_F(BTreePageTest, FirstAndLastEntryByCondition) {
  TVLRBTreePagePtr page = LeafOf({1, 2, 2, 3});
  // With 1 2 2 3 at positions 0 to 3, scLower 2 leaves only entry 0 and scGreater 2 only entry 3,
  // so first and last coincide. scNone ignores the key and spans the page.
  const struct {
    TVLRSearchCondition op;
    int32_t key;
    int32_t first;  // -1: nothing satisfies the condition
    int32_t last;
  } cases[] = {
      {scNone, 2, 0, 3},        {scEqual, 2, 1, 2},        {scEqual, 5, -1, -1},
      {scLower, 2, 0, 0},       {scLower, 1, -1, -1},      {scGreater, 2, 3, 3},
      {scGreater, 3, -1, -1},   {scGreater, 0, 0, 3},      {scLowerEqual, 2, 0, 2},
      {scLowerEqual, 0, -1, -1}, {scLowerEqual, 9, 0, 3},  {scGreaterEqual, 2, 1, 3},
      {scGreaterEqual, 4, -1, -1}, {scGreaterEqual, 0, 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.op) + " " + std::to_string(c.key));
    const Bytes key = IntKey(c.key);
    TVLRKeyPath path;
    // The path is read only after a search that succeeded, and it is cleared before the second
    // search so that no answer of the first can be taken for it.
    ASSERT_EQ(page->LeafController().FindFirstByCondition(key.data(), c.op, path), c.first >= 0);
    if (c.first >= 0) {
      EXPECT_EQ(path.Leaf().EntryNo, c.first);
    }
    path.Clear();
    ASSERT_EQ(page->LeafController().FindLastByCondition(key.data(), c.op, path), c.last >= 0);
    if (c.last >= 0) {
      EXPECT_EQ(path.Leaf().EntryNo, c.last);
    }
  }
}

TEST_F(BTreePageTest, EntriesMoveAsOneBlock) {
  TVLRBTreePagePtr page = LeafOf({10, 20, 30});
  // The delete moves 30 down to position 1 and the insert moves it up to 2 again; its reference
  // 102 must travel with it both times.
  page->LeafController().DeleteEntry(1);
  page->LeafController().InsertEntry(IntKey(15).data(), Ref(7).data(), 1);
  EXPECT_EQ(TTestTree::Read(*page, 0), (TEntry{IntKey(10), Ref(100)}));
  EXPECT_EQ(TTestTree::Read(*page, 1), (TEntry{IntKey(15), Ref(7)}));
  EXPECT_EQ(TTestTree::Read(*page, 2), (TEntry{IntKey(30), Ref(102)}));
  int32_t position;
  EXPECT_TRUE(page->LeafController().FindEntryByReference(IntKey(30).data(), Ref(102).data(), position));
  EXPECT_EQ(position, 2);
  // Key and reference must match in the same entry: 7 is on the page, but under key 15. A miss
  // sets the position to -1, and a null key below searches by reference alone.
  EXPECT_FALSE(page->LeafController().FindEntryByReference(IntKey(30).data(), Ref(7).data(), position));
  EXPECT_EQ(position, -1);
  EXPECT_TRUE(page->LeafController().FindEntryByReference(nullptr, Ref(7).data(), position));
  EXPECT_EQ(position, 1);
}

TEST_F(BTreePageTest, DeletingFromAnEmptyPageRaises) {
  TVLRBTreePagePtr page = LeafOf({});
  EXPECT_EQ(FailureCode([&] { page->LeafController().DeleteEntry(0); }), 20025);
}

TEST_F(BTreePageTest, NodeOperationsOnALeafRaise) {
  TVLRBTreePagePtr page = LeafOf({1});
  TVLRKeyPath path;
  // The null pointer and the empty path show that the page kind is refused before either is
  // needed. FailureCode gives 0 when nothing is raised, so a missing refusal would fail here too.
  EXPECT_EQ(FailureCode([&] { page->InsertNodeEntry(kSession, nullptr, 3, path); }), 20020);
  EXPECT_EQ(FailureCode([&] { page->DeleteNodeEntry(kSession, path, true, nullptr); }), 20024);
}

// A 4-byte integer key is a 5-byte part: leaf entries of 11 bytes, node
// entries of 9, on 4096-byte pages (4078 bytes for entries).
TEST_F(BTreePageTest, CapacityOfMemoryPages) {
  TVLRBTreePagePtr page = LeafOf({});
  EXPECT_EQ(page->EntrySize(), 11);
  // 4078 / 11 gives 370 whole leaf entries and 4078 / 9 gives 453 node entries. Changing the leaf
  // flag is enough to switch both figures, as a leaf's reference takes 6 bytes and a node's child
  // number 4.
  EXPECT_EQ(page->Capacity(), 370);
  page->SetIsLeaf(false);
  EXPECT_EQ(page->EntrySize(), 9);
  EXPECT_EQ(page->Capacity(), 453);
}

// Every field a search multiplies by is checked when a page is fetched.
TEST_F(BTreePageTest, DamagedHeadersAreRefusedWhenFetched) {
  // Two-byte fields are written low byte first: 0x73, 0x01 is 371 against a capacity of 370, {4,
  // 0} is a key size of 4 where the layout has 5, and 0x00, 0x10 is 4096, the whole page size.
  const struct {
    const char* name;
    int32_t offset;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"IsRoot 2", kBTreeIsRootOffset, {2}},
      {"IsLeaf 255", kBTreeIsLeafOffset, {255}},
      {"HasSuffixes 7", kBTreeHasSuffixesOffset, {7}},
      {"another key size", kBTreeKeyPrefixSizeOffset, {4, 0}},
      {"one entry more than fits", kBTreeEntryCountOffset, {0x73, 0x01}},  // 371
      {"entry count 65535", kBTreeEntryCountOffset, {0xFF, 0xFF}},
      {"page prefix past the page", kBTreePagePrefixSizeOffset, {0x00, 0x10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t page_no;
    {
      TVLRBTreePagePtr page = LeafOf({5, 6});
      page_no = page->PageNo();
      std::memcpy(page->PageBuffer() + c.offset, c.bytes.data(), c.bytes.size());
    }
    EXPECT_EQ(FailureCode([&] { TVLRBTreePage::Fetch(FStore, kSession, page_no); }), 20079);
    EXPECT_EQ(FailureCode([&] { TVLRBTreePage page(FStore, kSession, page_no); }), 20079);
    // Refused, the page is put back: only the hold taken here is left.
    TVLRPage* page = FStore.GetIndexPage(kSession, page_no);
    EXPECT_EQ(page->UseCount(), 1);
    FStore.PutIndexPage(page);
  }
}

TEST_F(BTreePageTest, ANodeWithoutEntriesIsRefused) {
  int32_t page_no;
  {
    TVLRBTreePagePtr page = LeafOf({});
    // The same empty page is valid as a leaf; as a node it would give a descent no child to go to.
    page->SetIsLeaf(false);
    page_no = page->PageNo();
  }
  EXPECT_EQ(FailureCode([&] { TVLRBTreePage::Fetch(FStore, kSession, page_no); }), 20079);
}

// The root split keeps the root's number; the halves link to each other.
TEST_F(BTreePageTest, ARootLeafThatOverflowsSplitsBelowItself) {
  TTreeStore store(64, {Part(bftSignedInt32, 4)});  // (64 - 18) / 11 = 4 leaf entries
  TTestTree tree(store);
  for (int32_t k : {10, 20, 30, 40}) tree.Insert(IntKey(k), Ref(k));
  EXPECT_TRUE(tree.RootPage()->IsLeaf());
  // The fifth entry does not fit. In order the keys are 10 20 25 30 40, split into 10 20 and 25 30
  // 40, so the new key itself becomes the upper half's first key and the separator in the root.
  tree.Insert(IntKey(25), Ref(25));
  TVLRBTreePagePtr root = tree.RootPage();
  ASSERT_FALSE(root->IsLeaf());
  EXPECT_TRUE(root->IsRoot());
  ASSERT_EQ(root->EntryCount(), 2);
  EXPECT_EQ(Bytes(root->GetPKey(0), root->GetPKey(0) + 5), Bytes(5, 0));  // a zero key
  EXPECT_EQ(Bytes(root->GetPKey(1), root->GetPKey(1) + 5), IntKey(25));
  TVLRBTreePagePtr lower = tree.Page(root->ChildPageNo(0));
  TVLRBTreePagePtr upper = tree.Page(root->ChildPageNo(1));
  EXPECT_EQ(lower->EntryCount(), 2);
  EXPECT_EQ(upper->EntryCount(), 3);
  EXPECT_FALSE(lower->IsRoot());
  EXPECT_EQ(lower->LeftPageNo(), kNoPage);
  EXPECT_EQ(lower->RightPageNo(), upper->PageNo());
  EXPECT_EQ(upper->LeftPageNo(), lower->PageNo());
  EXPECT_EQ(upper->RightPageNo(), kNoPage);
  tree.Check();
}

}  // namespace
}  // namespace vlr::btree_test
