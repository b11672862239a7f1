// The tree operations: splits, merges and collapses in hand-built trees of
// small pages, duplicates, searches by condition, and long random runs
// checked against a model after every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/index/vlr_btree_page.h"
#include "tests/dbengine/index/btree_test_util.h"

namespace vlr::btree_test {
namespace {

using test_util::FailureCode;

// 64-byte pages of 4-byte integer keys: 4 leaf entries (a leaf of 2 or fewer
// is underfilled), 5 node entries.
constexpr uint16_t kSmallPage = 64;

// Pages written by hand: leaves of integer keys (row reference = key), nodes
// of (separator, child) with entry 0's key given like any other.
class TBuilder {
 public:
  explicit TBuilder(TTreeStore& store) : FStore(store) {}

  int32_t Leaf(const std::vector<int32_t>& keys) {
    TVLRBTreePagePtr page = New(true);
    for (int32_t key : keys) {
      page->LeafController().InsertEntry(IntKey(key).data(), Ref(key).data(), page->EntryCount());
    }
    return page->PageNo();
  }
  int32_t Node(const std::vector<std::pair<int32_t, int32_t>>& entries) {
    TVLRBTreePagePtr page = New(false);
    for (const auto& [key, child] : entries) {
      Bytes reference(4);
      std::memcpy(reference.data(), &child, 4);
      page->NodeController().InsertEntry(IntKey(key).data(), reference.data(), page->EntryCount());
    }
    return page->PageNo();
  }
  // Links the pages of one level, left to right.
  void Level(const std::vector<int32_t>& pages) {
    for (size_t i = 0; i < pages.size(); ++i) {
      TVLRBTreePagePtr page = TVLRBTreePage::Fetch(FStore, kSession, pages[i]);
      page->SetLeftPageNo(i == 0 ? kNoPage : pages[i - 1]);
      page->SetRightPageNo(i + 1 == pages.size() ? kNoPage : pages[i + 1]);
    }
  }
  void MakeRoot(int32_t page_no) { TVLRBTreePage::Fetch(FStore, kSession, page_no)->SetIsRoot(true); }

 private:
  TVLRBTreePagePtr New(bool leaf) {
    TVLRBTreePagePtr page = TVLRBTreePage::Add(FStore, kSession);
    page->Init();
    page->SetIsLeaf(leaf);
    page->SetKeyPrefixSize(FStore.KeyRef().KeySize());
    return page;
  }

  TTreeStore& FStore;
};

class BTreeTest : public TreeTest {
 protected:
  BTreeTest() : FStore(kSmallPage, {Part(bftSignedInt32, 4)}), FBuild(FStore) {}

  std::vector<int32_t> Keys(TTestTree& tree) {
    std::vector<int32_t> keys;
    for (const TEntry& entry : tree.Entries()) {
      int32_t key;
      std::memcpy(&key, entry.Key.data() + 1, 4);
      keys.push_back(key);
    }
    return keys;
  }
  int32_t KeyAt(int32_t page_no, int32_t entry) {
    int32_t key;
    std::memcpy(&key, TVLRBTreePage::Fetch(FStore, kSession, page_no)->GetPKey(entry) + 1, 4);
    return key;
  }
  void ExpectAllFound(TTestTree& tree, const std::vector<int32_t>& keys) {
    for (int32_t key : keys) {
      TVLRKeyPath path;
      EXPECT_TRUE(tree.Find(IntKey(key), Ref(key), path)) << key;
    }
  }

  TTreeStore FStore;
  TBuilder FBuild;
};

TEST_F(BTreeTest, SplitsClimbAndTheRootKeepsItsNumber) {
  TTestTree tree(FStore);
  const int32_t root = tree.Root();
  std::vector<int32_t> keys;
  for (int32_t k = 0; k < 60; ++k) {
    keys.push_back(k * 7 % 60);
    tree.Insert(IntKey(keys.back()), Ref(keys.back()));
    tree.Check();
  }
  EXPECT_EQ(tree.Root(), root);
  EXPECT_GE(tree.Height(), 2);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(Keys(tree), keys);
}

// 10 20 30 40 50 split into [10 20] [30 40 50]; deleting 50 leaves [30 40]
// underfilled, it merges into its left neighbour and the root, left with one
// entry, takes over the merged leaf.
TEST_F(BTreeTest, RootCollapsesWhenItsLastTwoChildrenMerge) {
  TTestTree tree(FStore);
  for (int32_t k : {10, 20, 30, 40, 50}) tree.Insert(IntKey(k), Ref(k));
  ASSERT_EQ(tree.Height(), 1);
  const int32_t pages = FStore.LivePageCount();
  EXPECT_TRUE(tree.Delete(IntKey(50), Ref(50)));
  tree.Check();
  EXPECT_EQ(tree.Height(), 0);
  EXPECT_TRUE(tree.RootPage()->IsRoot());
  EXPECT_EQ(Keys(tree), (std::vector<int32_t>{10, 20, 30, 40}));
  EXPECT_EQ(FStore.LivePageCount(), pages - 2);
}

// A leaf left with one entry between two full neighbours cannot merge; when
// its last entry goes it must leave the tree all the same.
TEST_F(BTreeTest, AnEmptiedLeafLeavesEvenWhenItsNeighboursAreFull) {
  const int32_t a = FBuild.Leaf({10, 20, 21, 22});
  const int32_t b = FBuild.Leaf({30});
  const int32_t c = FBuild.Leaf({50, 60, 70, 71});
  FBuild.Level({a, b, c});
  const int32_t root = FBuild.Node({{0, a}, {30, b}, {50, c}});
  FBuild.MakeRoot(root);
  TTestTree tree(FStore, root);
  tree.Check();

  EXPECT_TRUE(tree.Delete(IntKey(30), Ref(30)));
  tree.Check();
  TVLRBTreePagePtr root_page = tree.RootPage();
  ASSERT_EQ(root_page->EntryCount(), 2);
  EXPECT_EQ(root_page->ChildPageNo(1), c);
  EXPECT_EQ(tree.Page(a)->RightPageNo(), c);
  EXPECT_EQ(tree.Page(c)->LeftPageNo(), a);
  EXPECT_EQ(FStore.Cache().DeletedPageNumbers(), std::vector<int32_t>{b});
}

// The tree of the merge scenarios (keys of a page in brackets, separators
// before their children):
//   root:  [_ N1 | 50 N2 | 90 N3]
//   N1:    [_ L1 | 20 L2]     N2: [70 L3]     N3: [_ L4 | 95 L5]
// N2 has a single entry, whose key is stale (70): a first entry's key is
// never a bound. N2's range starts at the root's separator 50.
class BTreeMergeTest : public BTreeTest {
 protected:
  void Build(const std::vector<int32_t>& l2, const std::vector<int32_t>& l3, const std::vector<int32_t>& l4) {
    FL1 = FBuild.Leaf({1, 2, 3, 4});
    FL2 = FBuild.Leaf(l2);
    FL3 = FBuild.Leaf(l3);
    FL4 = FBuild.Leaf(l4);
    FL5 = FBuild.Leaf({95, 96, 97});
    FBuild.Level({FL1, FL2, FL3, FL4, FL5});
    FN1 = FBuild.Node({{0, FL1}, {20, FL2}});
    FN2 = FBuild.Node({{70, FL3}});
    FN3 = FBuild.Node({{0, FL4}, {95, FL5}});
    FBuild.Level({FN1, FN2, FN3});
    FRoot = FBuild.Node({{0, FN1}, {50, FN2}, {90, FN3}});
    FBuild.MakeRoot(FRoot);
    TTestTree(FStore, FRoot).Check();
  }

  int32_t FL1, FL2, FL3, FL4, FL5, FN1, FN2, FN3, FRoot;
};

// L3 (child 0 and only child of N2) merges into its right neighbour L4,
// which sits under N3: N3's separator in the root must fall to the lower
// bound of N2's range (50), not to N2's stale entry-0 key (70), or 55 and
// 60 could no longer be found.
TEST_F(BTreeMergeTest, KeysMovedRightFromAFirstChildTakeTheParentsLowerBound) {
  Build({20, 25, 30, 35}, {55, 60, 65}, {90, 92});
  TTestTree tree(FStore, FRoot);
  EXPECT_TRUE(tree.Delete(IntKey(65), Ref(65)));
  tree.Check();
  EXPECT_EQ(KeyAt(FRoot, 1), 50);
  EXPECT_EQ(tree.Page(FRoot)->ChildPageNo(1), FN3);
  EXPECT_EQ(tree.Page(FL4)->EntryCount(), 4);
  ExpectAllFound(tree, {1, 2, 3, 4, 20, 25, 30, 35, 55, 60, 90, 92, 95, 96, 97});
}

// L3 merges into its left neighbour L2 under N1. N2's only entry goes, so
// there is no entry 1 to take the bound from: N2 empties, merges into N1,
// and the root loses N2's separator.
TEST_F(BTreeMergeTest, AFirstChildThatWasItsParentsOnlyEntryMergesLeft) {
  Build({20, 25}, {55, 60, 65}, {90, 91, 92, 93});
  TTestTree tree(FStore, FRoot);
  EXPECT_TRUE(tree.Delete(IntKey(65), Ref(65)));
  tree.Check();
  TVLRBTreePagePtr root = tree.Page(FRoot);
  ASSERT_EQ(root->EntryCount(), 2);
  EXPECT_EQ(root->ChildPageNo(0), FN1);
  EXPECT_EQ(root->ChildPageNo(1), FN3);
  EXPECT_EQ(KeyAt(FRoot, 1), 90);
  ExpectAllFound(tree, {1, 2, 3, 4, 20, 25, 55, 60, 90, 91, 92, 93, 95, 96, 97});
}

// With a second entry in N2, child 0 merging left makes entry 1 N2's new
// lower bound, and the root's separator of N2 takes its key. N1 and N3 are
// full, so N2 stays.
TEST_F(BTreeMergeTest, AFirstChildMergingLeftRaisesTheAncestorsSeparator) {
  std::vector<int32_t> level;
  auto node_of = [&](const std::vector<std::vector<int32_t>>& leaves) {
    std::vector<std::pair<int32_t, int32_t>> entries;
    for (const std::vector<int32_t>& keys : leaves) {
      level.push_back(FBuild.Leaf(keys));
      entries.emplace_back(entries.empty() ? 0 : keys[0], level.back());
    }
    return entries;
  };
  const auto n1 = node_of({{1, 2}, {5, 6}, {8, 9}, {11, 12}, {20, 25}});
  const auto n2 = node_of({{55, 60, 65}, {75, 76, 77}});
  const auto n3 = node_of({{90, 91, 92, 93}, {95, 96}, {97, 98}, {99, 100}, {101, 102}});
  FBuild.Level(level);
  FN1 = FBuild.Node(n1);
  FN2 = FBuild.Node({{70, n2[0].second}, {75, n2[1].second}});
  FN3 = FBuild.Node(n3);
  FBuild.Level({FN1, FN2, FN3});
  FRoot = FBuild.Node({{0, FN1}, {50, FN2}, {90, FN3}});
  FBuild.MakeRoot(FRoot);
  TTestTree tree(FStore, FRoot);
  tree.Check();

  EXPECT_TRUE(tree.Delete(IntKey(65), Ref(65)));
  tree.Check();
  ASSERT_EQ(tree.Page(FRoot)->ChildPageNo(1), FN2);
  EXPECT_EQ(KeyAt(FRoot, 1), 75);
  ExpectAllFound(tree, {1, 2, 20, 25, 55, 60, 75, 76, 77, 90, 101, 102});
}

// Two levels of nodes, N2 the first and only child of M2:
//   root: [_ M1 | 50 M2]
//   M1:   [_ N1]                 M2: [_ N2 | 80 N3 | 90 N4 | 95 N5]
//   N1:   [_ L1 | 20 L2]         N2: [_ L3]   N3 .. N5: one leaf each
// L3 merges into L2 under N1; N2 empties and leaves M2 without moving a key
// itself, but the keys L3 held now lie left of the root's separator, which
// must rise above them (to M2's new lower bound 80) or they are lost to
// every search.
TEST_F(BTreeTest, KeysMergedLeftOutOfAnEmptiedParentRaiseTheSeparatorAboveIt) {
  const int32_t l1 = FBuild.Leaf({1, 2, 3, 4});
  const int32_t l2 = FBuild.Leaf({20, 25});
  const int32_t l3 = FBuild.Leaf({55, 60, 65});
  const int32_t l4 = FBuild.Leaf({80, 81, 82});
  const int32_t l5 = FBuild.Leaf({90, 91, 92});
  const int32_t l6 = FBuild.Leaf({95, 96, 97});
  FBuild.Level({l1, l2, l3, l4, l5, l6});
  const int32_t n1 = FBuild.Node({{0, l1}, {20, l2}});
  const int32_t n2 = FBuild.Node({{0, l3}});
  const int32_t n3 = FBuild.Node({{0, l4}});
  const int32_t n4 = FBuild.Node({{0, l5}});
  const int32_t n5 = FBuild.Node({{0, l6}});
  FBuild.Level({n1, n2, n3, n4, n5});
  const int32_t m1 = FBuild.Node({{0, n1}});
  const int32_t m2 = FBuild.Node({{0, n2}, {80, n3}, {90, n4}, {95, n5}});
  FBuild.Level({m1, m2});
  const int32_t root = FBuild.Node({{0, m1}, {50, m2}});
  FBuild.MakeRoot(root);
  TTestTree tree(FStore, root);
  tree.Check();

  EXPECT_TRUE(tree.Delete(IntKey(65), Ref(65)));
  EXPECT_EQ(FailureCode([&] { tree.Check(); }), 0);
  EXPECT_EQ(tree.Page(l2)->EntryCount(), 4);
  EXPECT_EQ(tree.Page(root)->ChildPageNo(1), m2);
  EXPECT_EQ(KeyAt(root, 1), 80);
  ExpectAllFound(tree, {1, 2, 3, 4, 20, 25, 55, 60, 80, 81, 82, 90, 91, 92, 95, 96, 97});
}

// Twenty rows with one key spread over several leaves; each is found and
// deleted by its reference in whichever leaf holds it.
TEST_F(BTreeTest, DuplicatesSpreadOverLeavesAreDeletedByReference) {
  TTestTree tree(FStore);
  for (int32_t r = 0; r < 20; ++r) tree.Insert(IntKey(7), Ref(r));
  tree.Insert(IntKey(3), Ref(100));
  tree.Insert(IntKey(9), Ref(101));
  ASSERT_GE(tree.Height(), 1);
  std::vector<int32_t> order(20);
  for (int32_t r = 0; r < 20; ++r) order[static_cast<size_t>(r)] = (r * 13) % 20;
  for (int32_t r : order) {
    TVLRKeyPath path;
    ASSERT_TRUE(tree.Find(IntKey(7), Ref(r), path)) << r;
    EXPECT_EQ(tree.At(path), (TEntry{IntKey(7), Ref(r)}));
    EXPECT_FALSE(tree.Delete(IntKey(7), Ref(200))) << "an unknown reference";
    ASSERT_TRUE(tree.Delete(IntKey(7), Ref(r))) << r;
    tree.Check();
    EXPECT_FALSE(tree.Find(IntKey(7), Ref(r), path));
  }
  EXPECT_EQ(Keys(tree), (std::vector<int32_t>{3, 9}));
}

// A search for keys above a node's last separator starts in that
// separator's child, not in the child before it.
TEST_F(BTreeTest, GreaterThanTheLastSeparatorStartsInItsChild) {
  const int32_t a = FBuild.Leaf({1, 5});
  const int32_t b = FBuild.Leaf({10, 15});
  const int32_t c = FBuild.Leaf({20, 25});
  FBuild.Level({a, b, c});
  const int32_t root = FBuild.Node({{0, a}, {10, b}, {20, c}});
  FBuild.MakeRoot(root);
  TTestTree tree(FStore, root);
  const Bytes key = IntKey(20);
  TVLRKeyPath path;
  ASSERT_TRUE(tree.FindBy(true, &key, scGreater, path));
  EXPECT_EQ(path.Item(0).EntryNo, 2);
  EXPECT_EQ(tree.At(path).Key, IntKey(25));
  ASSERT_TRUE(tree.FindBy(false, &key, scLower, path));
  EXPECT_EQ(tree.At(path).Key, IntKey(15));
}

TEST_F(BTreeTest, AMissingReferenceChangesNothing) {
  TTestTree tree(FStore);
  for (int32_t k = 0; k < 12; ++k) tree.Insert(IntKey(k), Ref(k));
  const std::vector<TEntry> before = tree.Entries();
  const std::vector<int32_t> changed = FStore.Cache().ChangedPageNumbers();
  FStore.Pages().TakeWriteOrder();
  EXPECT_FALSE(tree.Delete(IntKey(5), Ref(6)));
  EXPECT_FALSE(tree.Delete(IntKey(50), Ref(50)));
  EXPECT_EQ(tree.Entries(), before);
  EXPECT_EQ(FStore.Cache().ChangedPageNumbers(), changed);
}

TEST_F(BTreeTest, AKeyPathEndsAtThirtyTwoLevels) {
  TVLRKeyPath path;
  for (int32_t level = 0; level < 32; ++level) path.AddItem(level, 0, 1);
  EXPECT_EQ(FailureCode([&] { path.AddItem(32, 0, 1); }), 11660);
  EXPECT_EQ(path.Count(), 32);
}

// A node that leads back to itself ends at the key path's 32 levels, and
// walks without a path count their levels.
TEST_F(BTreeTest, LinksThatLoopEndTheDescent) {
  const int32_t leaf = FBuild.Leaf({1});
  const int32_t root = FBuild.Node({{0, leaf}, {5, leaf}});
  {
    TVLRBTreePagePtr page = TVLRBTreePage::Fetch(FStore, kSession, root);
    std::memcpy(page->GetPReference(1), &root, 4);
    page->SetIsRoot(true);
  }
  TTestTree tree(FStore, root);
  EXPECT_EQ(FailureCode([&] { tree.Insert(IntKey(9), Ref(9)); }), 11660);
  uint8_t key[5];
  EXPECT_EQ(FailureCode([&] { tree.RootPage()->GetLastKey(kSession, key); }), 20079);
  const int32_t code = FailureCode([&] { tree.Check(); });
  EXPECT_TRUE(code >= 20028 && code <= 20034) << code;
}

TEST_F(BTreeTest, TheIntegrityCheckFindsDamage) {
  const struct {
    const char* name;
    std::vector<int32_t> a, b;
    int32_t separator;
    bool cross_links;
    int32_t code;
  } cases[] = {
      {"leaf out of order", {1, 5, 3}, {10, 11}, 10, false, 20028},
      {"separator above the right child", {1, 2}, {10, 11}, 12, false, 20031},
      {"separator below the left child", {1, 9}, {10, 11}, 5, false, 20030},
      {"children not linked", {1, 2}, {10, 11}, 10, true, 20034},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTreeStore store(kSmallPage, {Part(bftSignedInt32, 4)});
    TBuilder build(store);
    const int32_t a = build.Leaf(c.a);
    const int32_t b = build.Leaf(c.b);
    if (!c.cross_links) build.Level({a, b});
    const int32_t root = build.Node({{0, a}, {c.separator, b}});
    build.MakeRoot(root);
    TTestTree tree(store, root);
    EXPECT_EQ(FailureCode([&] { tree.Check(); }), c.code);
  }
}

// ---- random runs against a model ---------------------------------------------------

struct TRunConfig {
  const char* name;
  uint16_t page_size;
  std::vector<TVLRKeyPart> parts;
  // Makes a random key of the layout.
  Bytes (*make_key)(std::mt19937& random);
  int32_t steps;
};

Bytes SmallInt(std::mt19937& random) {
  if (random() % 17 == 0) return TKey().Null(4);
  return IntKey(static_cast<int32_t>(random() % 40) - 20);
}

Bytes TextAndNumber(std::mt19937& random) {
  static const char* const texts[] = {"", "a", "A", "ab", "Ab", "b", "\xE9", "e", "-a", "10", "9", "zz"};
  TKey key;
  if (random() % 13 == 0) {
    key.Null(6);
  } else {
    key.Text(texts[random() % 12], 6);
  }
  return key.Int(static_cast<int32_t>(random() % 3));
}

Bytes WideText(std::mt19937& random) {
  static const char16_t* const texts[] = {u"", u"x", u"X", u"\u0436", u"\u0416", u"xy", u"_", u"1"};
  return TKey().Wide(texts[random() % 8], 8);
}

void PrintTo(const TRunConfig& config, std::ostream* out) { *out << config.name; }

class BTreeRunTest : public TreeTest, public ::testing::WithParamInterface<TRunConfig> {};

// The model: every entry, ordered by the layout's key order and then by
// reference, so that equal keys have one order too.
struct TModelOrder {
  const TVLRBTreeKeyRef* key_ref;
  bool operator()(const TEntry& a, const TEntry& b) const {
    const int32_t c = key_ref->CompareKeys(a.Key.data(), b.Key.data());
    return c != 0 ? c < 0 : a.Reference < b.Reference;
  }
};

// The first or last model entry whose key stands to key as op says.
const TEntry* ModelAnswer(const std::set<TEntry, TModelOrder>& model, const TVLRBTreeKeyRef& key_ref, bool first,
                          const Bytes& key, TVLRSearchCondition op) {
  auto satisfies = [&](const TEntry& entry) {
    const int32_t c = key_ref.CompareKeys(entry.Key.data(), key.data());
    switch (op) {
      case scEqual: return c == 0;
      case scLower: return c < 0;
      case scGreater: return c > 0;
      case scLowerEqual: return c <= 0;
      case scGreaterEqual: return c >= 0;
      default: return true;
    }
  };
  if (first) {
    for (const TEntry& entry : model) {
      if (satisfies(entry)) return &entry;
    }
  } else {
    for (auto it = model.rbegin(); it != model.rend(); ++it) {
      if (satisfies(*it)) return &*it;
    }
  }
  return nullptr;
}

TEST_P(BTreeRunTest, MatchesTheModelAfterEveryStep) {
  const TRunConfig& config = GetParam();
  TTreeStore store(config.page_size, config.parts);
  const TVLRBTreeKeyRef& key_ref = store.KeyRef();
  TTestTree tree(store);
  std::set<TEntry, TModelOrder> model(TModelOrder{&key_ref});
  std::mt19937 random(20240611);
  int32_t next_reference = 0;
  int32_t max_height = 0;

  for (int32_t step = 0; step < config.steps; ++step) {
    SCOPED_TRACE(step);
    // Grow for the first half of the run, shrink to empty in the second.
    const bool grow = step < config.steps / 2;
    const uint32_t dice = random() % 10;
    if (model.empty() || (grow ? dice < 6 : dice < 2)) {
      TEntry entry{config.make_key(random), Ref(next_reference++, static_cast<uint16_t>(random()))};
      tree.Insert(entry.Key, entry.Reference);
      model.insert(entry);
    } else {
      auto victim = model.begin();
      std::advance(victim, random() % model.size());
      // Now and then a reference that is not there, under an existing key.
      if (random() % 8 == 0) {
        ASSERT_FALSE(tree.Delete(victim->Key, Ref(-1)));
      } else {
        ASSERT_TRUE(tree.Delete(victim->Key, victim->Reference));
        model.erase(victim);
      }
    }
    ASSERT_NO_THROW(tree.Check());
    max_height = std::max(max_height, tree.Height());

    std::vector<TEntry> entries = tree.Entries();
    std::stable_sort(entries.begin(), entries.end(), TModelOrder{&key_ref});
    ASSERT_EQ(entries, std::vector<TEntry>(model.begin(), model.end()));

    if (!model.empty()) {
      auto probe = model.begin();
      std::advance(probe, random() % model.size());
      TVLRKeyPath path;
      ASSERT_TRUE(tree.Find(probe->Key, probe->Reference, path));
      ASSERT_EQ(tree.At(path), *probe);
    }
    const Bytes key = config.make_key(random);
    const auto op = static_cast<TVLRSearchCondition>(random() % 6);
    const bool first = random() % 2 == 0;
    const TEntry* expected = ModelAnswer(model, key_ref, first, key, op);
    TVLRKeyPath path;
    ASSERT_EQ(tree.FindBy(first, &key, op, path), expected != nullptr) << "op " << op << " first " << first;
    if (expected != nullptr) {
      ASSERT_EQ(key_ref.CompareKeys(tree.At(path).Key.data(), expected->Key.data()), 0);
    }
  }
  while (!model.empty()) {
    ASSERT_TRUE(tree.Delete(model.begin()->Key, model.begin()->Reference));
    model.erase(model.begin());
    ASSERT_NO_THROW(tree.Check());
  }
  EXPECT_TRUE(tree.Entries().empty());
  EXPECT_TRUE(tree.RootPage()->IsLeaf());
  EXPECT_GE(max_height, 2);
  // Every page but the root went back.
  EXPECT_EQ(store.LivePageCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, BTreeRunTest,
    ::testing::Values(
        TRunConfig{"IntegersOnSmallPages", kSmallPage, {Part(bftSignedInt32, 4)}, SmallInt, 3000},
        // Two leaf entries and three node entries per page: the fewest a page
        // may hold.
        TRunConfig{"TwoEntriesPerPage", 48, {Part(bftSignedInt32, 4)}, SmallInt, 2000},
        TRunConfig{"ThreeEntriesPerPage", 51, {Part(bftSignedInt32, 4)}, SmallInt, 2000},
        TRunConfig{"TextWithoutCaseThenDescendingNumber",
                   128,
                   {Part(bftVarchar, 6, false, true), Part(bftSignedInt32, 4, true)},
                   TextAndNumber,
                   2000},
        TRunConfig{"DescendingWideText", 96, {Part(bftWideVarchar, 8, true)}, WideText, 1500}),
    [](const ::testing::TestParamInfo<TRunConfig>& info) { return std::string(info.param.name); });

// Keys arriving in order (in pairs of equal keys), then deleted in sweeps
// from random places, with inserts among the deletes. The pages start full,
// so pages that underfill often cannot merge and shrink to a single entry,
// and merges move keys out of parents that empty; the tree must match the
// model after every step.
struct TInOrderRunConfig {
  const char* name;
  uint16_t page_size;
  int32_t keys;
};

void PrintTo(const TInOrderRunConfig& config, std::ostream* out) { *out << config.name; }

class BTreeInOrderRunTest : public TreeTest, public ::testing::WithParamInterface<TInOrderRunConfig> {};

TEST_P(BTreeInOrderRunTest, MatchesTheModelAfterEveryStep) {
  const TInOrderRunConfig& config = GetParam();
  int32_t max_height = 0;
  // Seeds whose runs reach a parent that empties as its only child merges
  // into the left neighbour's subtree.
  for (const uint32_t seed : {6u, 10u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TTreeStore store(config.page_size, {Part(bftSignedInt32, 4)});
    const TVLRBTreeKeyRef& key_ref = store.KeyRef();
    TTestTree tree(store);
    std::set<TEntry, TModelOrder> model(TModelOrder{&key_ref});
    std::mt19937 random(seed);
    const auto check = [&] {
      ASSERT_NO_THROW(tree.Check());
      max_height = std::max(max_height, tree.Height());
      std::vector<TEntry> entries = tree.Entries();
      std::stable_sort(entries.begin(), entries.end(), TModelOrder{&key_ref});
      ASSERT_EQ(entries, std::vector<TEntry>(model.begin(), model.end()));
      if (model.empty()) return;
      auto probe = model.begin();
      std::advance(probe, random() % model.size());
      TVLRKeyPath path;
      ASSERT_TRUE(tree.Find(probe->Key, probe->Reference, path));
    };
    for (int32_t i = 0; i < config.keys; ++i) {
      SCOPED_TRACE(i);
      const TEntry entry{IntKey(i / 2), Ref(i)};
      tree.Insert(entry.Key, entry.Reference);
      model.insert(entry);
      ASSERT_NO_FATAL_FAILURE(check());
    }
    int32_t next_reference = config.keys;
    TEntry last_deleted{IntKey(0), Ref(0)};
    for (int32_t step = 0; !model.empty(); ++step) {
      SCOPED_TRACE(step);
      if (random() % 8 < 3) {
        const TEntry entry{IntKey(static_cast<int32_t>(random() % static_cast<uint32_t>(config.keys / 2))),
                           Ref(next_reference++)};
        tree.Insert(entry.Key, entry.Reference);
        model.insert(entry);
      } else {
        // Most deletes sweep on from the last one, so that whole pages
        // and their parents empty beside full neighbours.
        auto victim = model.lower_bound(last_deleted);
        if (victim == model.end() || random() % 16 == 0) {
          victim = model.begin();
          std::advance(victim, random() % model.size());
        }
        last_deleted = *victim;
        ASSERT_TRUE(tree.Delete(victim->Key, victim->Reference));
        model.erase(victim);
      }
      ASSERT_NO_FATAL_FAILURE(check());
    }
    // Every page but the root went back.
    EXPECT_EQ(store.LivePageCount(), 1);
  }
  EXPECT_GE(max_height, 3);
}

INSTANTIATE_TEST_SUITE_P(Layouts, BTreeInOrderRunTest,
                         ::testing::Values(TInOrderRunConfig{"FourLeafEntries", kSmallPage, 100},
                                           TInOrderRunConfig{"TwoLeafEntries", 48, 80},
                                           TInOrderRunConfig{"ThreeLeafEntries", 51, 80}),
                         [](const ::testing::TestParamInfo<TInOrderRunConfig>& info) {
                           return std::string(info.param.name);
                         });

// An insert refused when the tree holds the key: the search finds the key
// or the place a new key goes, and the insert puts it there after checking
// the place against the pages. A model of every entry tells whether the
// key is there (two nulls are equal); plain inserts among the steps leave
// duplicates, as an index built over rows that repeat a key holds them.
// Now and then the tree changes between the search and the insert, so that
// the place may no longer hold: then the insert must refuse it and change
// nothing.
TEST_F(TreeTest, AnInsertUnlessPresentMatchesTheModel) {
  const struct {
    const char* name;
    uint16_t page_size;
    std::vector<TVLRKeyPart> parts;
    Bytes (*make_key)(std::mt19937& random);
    int32_t steps;
  } layouts[] = {
      {"integers", kSmallPage, {Part(bftSignedInt32, 4)}, SmallInt, 900},
      {"two entries a page", 48, {Part(bftSignedInt32, 4)}, SmallInt, 600},
      {"text without case, then a descending number",
       128,
       {Part(bftVarchar, 6, false, true), Part(bftSignedInt32, 4, true)},
       TextAndNumber,
       600},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    TTreeStore store(layout.page_size, layout.parts);
    const TVLRBTreeKeyRef& key_ref = store.KeyRef();
    TTestTree tree(store);
    std::set<TEntry, TModelOrder> model(TModelOrder{&key_ref});
    std::mt19937 random(1217);
    const auto holds = [&](const Bytes& key) {
      // Entries order by key, then by reference: the empty one comes first.
      const auto it = model.lower_bound(TEntry{key, Bytes{}});
      return it != model.end() && key_ref.CompareKeys(it->Key.data(), key.data()) == 0;
    };
    int32_t next_reference = 0;
    int32_t refused = 0;
    int32_t stale = 0;
    int32_t max_height = 0;
    for (int32_t step = 0; step < layout.steps; ++step) {
      SCOPED_TRACE(step);
      const bool grow = step < layout.steps * 2 / 3;
      const uint32_t dice = random() % 20;
      if (!model.empty() && dice >= (grow ? 14u : 8u)) {
        auto victim = model.begin();
        std::advance(victim, random() % model.size());
        ASSERT_TRUE(tree.Delete(victim->Key, victim->Reference));
        model.erase(victim);
      } else if (dice < 2) {
        const TEntry entry{layout.make_key(random), Ref(next_reference++)};
        tree.Insert(entry.Key, entry.Reference);
        model.insert(entry);
      } else {
        const TEntry entry{layout.make_key(random), Ref(next_reference++)};
        TVLRKeyPath place;
        const bool found_place = tree.RootPage()->FindPlaceForNewKey(kSession, entry.Key.data(), place);
        ASSERT_EQ(found_place, !holds(entry.Key));
        if (!found_place) {
          ++refused;
        } else if (dice < 4 && !model.empty()) {
          // Another change first: the place holds only if the insert's
          // checks say so.
          auto victim = model.begin();
          std::advance(victim, random() % model.size());
          ASSERT_TRUE(tree.Delete(victim->Key, victim->Reference));
          model.erase(victim);
          const TEntry other{layout.make_key(random), Ref(next_reference++)};
          tree.Insert(other.Key, other.Reference);
          model.insert(other);
          if (InsertAtPlace(store, kSession, tree.Root(), entry.Key.data(), entry.Reference.data(), place)) {
            ASSERT_FALSE(holds(entry.Key));
            model.insert(entry);
          } else {
            ++stale;
          }
        } else {
          ASSERT_TRUE(InsertAtPlace(store, kSession, tree.Root(), entry.Key.data(), entry.Reference.data(), place));
          model.insert(entry);
        }
      }
      ASSERT_NO_THROW(tree.Check());
      std::vector<TEntry> entries = tree.Entries();
      std::stable_sort(entries.begin(), entries.end(), TModelOrder{&key_ref});
      ASSERT_EQ(entries, std::vector<TEntry>(model.begin(), model.end()));
      max_height = std::max(max_height, tree.Height());
    }
    EXPECT_GT(refused, layout.steps / 10);
    EXPECT_GT(stale, 0);
    EXPECT_GE(max_height, 2);
  }
}

// ---- operations under savepoints ------------------------------------------------------

// Index pages whose additions and change reports fail when a countdown runs
// out, as when a split or merge cannot have the page it needs half-way.
class TFaultyTreeStore : public TTreeStore {
 public:
  using TTreeStore::TTreeStore;
  // The calls-th next addition or report fails with 9003 (0: none does).
  void FailAtCall(int32_t calls) { FCountdown = calls; }
  TVLRPage* AddIndexPage(int32_t session_id) override {
    CountCall();
    return TTreeStore::AddIndexPage(session_id);
  }
  void UpdateIndexPage(int32_t session_id, TVLRPage* page) override {
    CountCall();
    TTreeStore::UpdateIndexPage(session_id, page);
  }
  // With ranges, an insert's report notes only the bytes it moves.
  void ReportRanges() { FRanges = true; }
  bool UpdateIndexPageRanges(int32_t session_id, TVLRPage* page, std::span<const TVLRPageRange> ranges) override {
    if (!FRanges) return TTreeStore::UpdateIndexPageRanges(session_id, page, ranges);
    CountCall();
    Cache().UpdatePageRanges(session_id, page, dbstIndex, 7, ranges);
    return false;
  }

 private:
  void CountCall() {
    if (FCountdown > 0 && --FCountdown == 0) RaiseVLR(9003, u"index page fault");
  }
  int32_t FCountdown = 0;
  bool FRanges = false;
};

// Each operation runs under a savepoint, as a table runs a row's changes.
// Some fail half-way, some are rolled back after they succeed; either way
// the rollback must leave the tree as it was, whether its pages were shared
// (just after a commit) or in the change set already (changed earlier in
// the transaction, then got for reading by the descent).
TEST_F(TreeTest, AnOperationRolledBackToItsSavepointLeavesTheTreeAsItWas) {
  TFaultyTreeStore store(kSmallPage, {Part(bftSignedInt32, 4)});
  const TVLRBTreeKeyRef& key_ref = store.KeyRef();
  TTestTree tree(store);
  std::set<TEntry, TModelOrder> model(TModelOrder{&key_ref});
  std::mt19937 random(2812);
  int32_t next_reference = 0;
  int32_t failures = 0;
  int32_t rollbacks = 0;
  for (int32_t step = 0; step < 400; ++step) {
    SCOPED_TRACE(step);
    // Commits now and then: the pages become shared, as another
    // transaction finds them.
    if (step % 40 == 20) store.Cache().ApplyChanges(7, dbstNone, 0);
    const bool insert = model.empty() || random() % 10 < (step < 250 ? 7u : 3u);
    TEntry entry;
    if (insert) {
      entry = {SmallInt(random), Ref(next_reference++)};
    } else {
      auto victim = model.begin();
      std::advance(victim, random() % model.size());
      entry = *victim;
    }
    const uint32_t fate = random() % 4;  // 0: fails half-way, 1: rolled back, else kept
    store.Cache().BeginSavepoint();
    if (fate == 0) store.FailAtCall(1 + static_cast<int32_t>(random() % 4));
    bool failed = false;
    try {
      if (insert) {
        tree.Insert(entry.Key, entry.Reference);
      } else {
        ASSERT_TRUE(tree.Delete(entry.Key, entry.Reference));
      }
    } catch (const EVLRException& e) {
      ASSERT_EQ(e.NativeError(), 9003);
      failed = true;
    }
    store.FailAtCall(0);
    if (failed || fate == 1) {
      store.Cache().RollbackToSavepoint();
      failures += failed ? 1 : 0;
      ++rollbacks;
    } else {
      store.Cache().ReleaseSavepoint();
      if (insert) {
        model.insert(entry);
      } else {
        model.erase(entry);
      }
    }
    ASSERT_NO_THROW(tree.Check());
    std::vector<TEntry> entries = tree.Entries();
    std::stable_sort(entries.begin(), entries.end(), TModelOrder{&key_ref});
    ASSERT_EQ(entries, std::vector<TEntry>(model.begin(), model.end()));
  }
  EXPECT_GT(failures, 30);
  EXPECT_GT(rollbacks, 100);
  EXPECT_GE(tree.Height(), 2);
}

// An insert reports only the bytes it moves (the savepoint notes those), a
// split reports whole pages: whichever way an insert fails or is rolled
// back, every page of the change set is back byte for byte, with the page
// numbers the change set had.
TEST_F(TreeTest, AnInsertRolledBackAfterRangedReportsAndSplitsLeavesEveryByteAsItWas) {
  TFaultyTreeStore store(kSmallPage, {Part(bftSignedInt32, 4)});
  store.ReportRanges();
  TTestTree tree(store);
  TVLRCache& cache = store.Cache();
  const auto snapshot = [&] {
    std::map<int32_t, Bytes> pages;
    for (const int32_t page_no : cache.ChangedPageNumbers()) {
      TVLRPage* page = cache.GetPage(kSession, page_no, dbstIndex, 7, true, false, false);
      pages[page_no] = Bytes(page->PageBuffer(), page->PageBuffer() + page->PageSize());
      cache.PutPage(page);
    }
    return std::make_tuple(pages, cache.AddedPageNumbers(), cache.DeletedPageNumbers());
  };
  std::mt19937 random(3006);
  int32_t failures = 0;
  for (int32_t step = 0; step < 300; ++step) {
    SCOPED_TRACE(step);
    const auto before = snapshot();
    const Bytes key = SmallInt(random);
    const uint32_t fate = random() % 3;  // 0: fails half-way, 1: rolled back, 2: kept
    cache.BeginSavepoint();
    if (fate == 0) store.FailAtCall(1 + static_cast<int32_t>(random() % 6));
    const int32_t code = FailureCode([&] { tree.Insert(key, Ref(step)); });
    store.FailAtCall(0);
    if (code == 0 && fate == 2) {
      cache.ReleaseSavepoint();
      continue;
    }
    failures += code != 0 ? 1 : 0;
    cache.RollbackToSavepoint();
    ASSERT_TRUE(snapshot() == before);
  }
  EXPECT_GT(failures, 30);
  EXPECT_GE(tree.Height(), 2);
}

}  // namespace
}  // namespace vlr::btree_test
