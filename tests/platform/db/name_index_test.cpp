// The name index of the field and definition lists: what it answers after
// any sequence of inserts, erases, renames and clearings, beside a model of
// one value per name folded to upper case (the first inserted keeps it),
// and the memory blocks it takes for a list of thousands of names.
#include "platform/db/name_index.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace name_index_test {

// Atomic because blocks may be taken on any thread. It is set up at compile time, so counting
// works even for blocks taken before main starts.
std::atomic<int64_t> gBlocksTaken{0};

}  // namespace name_index_test

// Every block this program takes through new is counted.
void* operator new(std::size_t size) {
  ++name_index_test::gBlocksTaken;
  // malloc may answer null for a size of 0, which would look like a lack of memory, while operator
  // new must return a real block. One byte is asked for instead.
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
// Arrays pass through the function above and are counted there once.
void* operator new[](std::size_t size) { return ::operator new(size); }
// The blocks come from malloc, so every form of delete has to be replaced as well and hand them to
// free. The sized forms can ignore the size.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace name_index_test {
namespace {

// Folding works unit by unit with the function from the index's own header, so the model takes the
// same names for alike. Units are replaced in place and the length stays.
WideString Folded(WideStringView name) {
  WideString folded(name);
  for (char16_t& c : folded) c = name_index_internal::FoldAscii(c);
  return folded;
}

// The answers the index must give: one value per folded name, the first
// inserted; names it cannot keep only counted.
class TModel {
 public:
  void Insert(WideStringView name, int32_t value) {
    if (!name_index_internal::Indexable(name)) {
      ++FUnindexed;
      return;
    }
    // try_emplace does nothing when the key is present: after Id with 1, an insert of ID with 2
    // leaves the value 1.
    FValues.try_emplace(Folded(name), value);
  }
  // A name goes only if it holds the value given. With a = 1, erasing A with 2 changes nothing.
  // For a name that cannot be kept no value is known, so the count simply drops, and the caller
  // must erase just what was inserted.
  void Erase(WideStringView name, int32_t value) {
    if (!name_index_internal::Indexable(name)) {
      --FUnindexed;
      return;
    }
    const auto it = FValues.find(Folded(name));
    if (it != FValues.end() && it->second == value) FValues.erase(it);
  }
  void Rename(WideStringView old_name, WideStringView new_name, int32_t value) {
    // Without this return, a rename by case only would lose the name: inserting NEW would do
    // nothing because new is there, and the erase of new would then remove the value.
    if (name_index_internal::Indexable(old_name) && Folded(old_name) == Folded(new_name)) return;
    // The insert yields to a name already listed, and the erase of the old name follows
    // regardless. Renaming x (1) to Y while y holds 2 drops x and leaves y at 2.
    Insert(new_name, value);
    Erase(old_name, value);
  }
  void Clear() {
    FValues.clear();
    FUnindexed = 0;
  }
  // One name that cannot be kept spoils the certainty for all: while it is listed, even a plain
  // name gets no final answer, because the match might be the name left out.
  bool Exact(WideStringView name) const { return FUnindexed == 0 && name_index_internal::Indexable(name); }
  const int32_t* Find(WideStringView name) const {
    const auto it = FValues.find(Folded(name));
    return it == FValues.end() ? nullptr : &it->second;
  }

 private:
  std::map<WideString, int32_t> FValues;
  int32_t FUnindexed = 0;
};

// The ASSERT macros leave this function only, so the caller goes on with its next step after a
// failure.
void ExpectSameAnswers(const TNameIndex<int32_t>& index, const TModel& model, const std::vector<WideString>& probes) {
  for (const WideString& probe : probes) {
    SCOPED_TRACE(std::string(probe.begin(), probe.end()));
    ASSERT_EQ(index.Exact(probe), model.Exact(probe));
    // Find is compared only where the answer is final; otherwise its result binds nobody.
    if (!model.Exact(probe)) continue;
    const int32_t* found = index.Find(probe);
    const int32_t* expected = model.Find(probe);
    // Both must find the name or both must miss it. With that settled, a value on the model's side
    // means that found can be read too.
    ASSERT_EQ(found == nullptr, expected == nullptr);
    if (expected != nullptr) {
      ASSERT_EQ(*found, *expected);
    }
  }
}

// Name("Column ", 7) gives "Column 7". The prefixes used are plain ASCII, so copying char by char
// into the wide string is enough.
WideString Name(const char* prefix, int32_t i) {
  const std::string text = prefix + std::to_string(i);
  return WideString(text.begin(), text.end());
}

TEST(NameIndex, AnswersAsTheModelAfterEverySequenceOfChanges) {
  enum TOp { opInsert, opErase, opRename, opClear };
  struct TStep {
    TOp Op;
    const char16_t* Name;
    const char16_t* NewName;
    int32_t Value;
  };
  struct TCase {
    const char* Title;
    std::vector<TStep> Steps;
  };
  const std::vector<TCase> cases = {
      {"a name folded alike keeps its first value",
       {{opInsert, u"Id", nullptr, 1}, {opInsert, u"ID", nullptr, 2}, {opInsert, u"name", nullptr, 3}}},
      {"an erase of another value leaves the name",
       {{opInsert, u"a", nullptr, 1}, {opErase, u"A", nullptr, 2}, {opErase, u"b", nullptr, 1}}},
      {"an erased name listed again takes the new value",
       {{opInsert, u"a", nullptr, 1}, {opErase, u"a", nullptr, 1}, {opInsert, u"A", nullptr, 5}}},
      {"a rename moves the value; one by case only keeps it",
       {{opInsert, u"old", nullptr, 1}, {opRename, u"old", u"new", 1}, {opRename, u"new", u"NEW", 1},
        {opInsert, u"old", nullptr, 2}}},
      {"a rename onto a listed name leaves that name's value",
       {{opInsert, u"x", nullptr, 1}, {opInsert, u"y", nullptr, 2}, {opRename, u"x", u"Y", 1}}},
      {"names it cannot keep make no answer final until they are gone",
       {{opInsert, u"plain", nullptr, 1}, {opInsert, u"\u00e9t\u00e9", nullptr, 2}, {opInsert, u"", nullptr, 3},
        {opErase, u"\u00e9t\u00e9", nullptr, 2}, {opErase, u"", nullptr, 3}}},
      {"a clearing forgets all", {{opInsert, u"a", nullptr, 1}, {opClear, nullptr, nullptr, 0}}},
  };
  // Beside the names from the steps in several cases, the list holds names that no step inserts
  // (ab, missing) and two that cannot be kept (the empty one and the accented one), so misses are
  // compared as well as hits.
  const std::vector<WideString> probes = {u"Id",   u"id",  u"name", u"NAME", u"a",     u"A",        u"b",
                                          u"old",  u"new", u"New",  u"x",    u"y",     u"plain",    u"PLAIN",
                                          u"ab",   u"",    u"\u00e9t\u00e9", u"missing"};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Title);
    TNameIndex<int32_t> index;
    TModel model;
    for (const TStep& step : c.Steps) {
      switch (step.Op) {
        // The comma joins the two calls so that the index and the model take the same step under
        // one label.
        case opInsert: index.Insert(step.Name, step.Value), model.Insert(step.Name, step.Value); break;
        case opErase: index.Erase(step.Name, step.Value), model.Erase(step.Name, step.Value); break;
        case opRename:
          index.Rename(step.Name, step.NewName, step.Value), model.Rename(step.Name, step.NewName, step.Value);
          break;
        case opClear: index.Clear(), model.Clear(); break;
      }
      // Compared after each step and not just at the end, so a wrong answer that a later step
      // would hide is still seen.
      ExpectSameAnswers(index, model, probes);
    }
  }
}

// Thousands of names grown, erased in part, renamed and listed again: every
// answer stays the model's while the index grows and drops what was erased.
TEST(NameIndex, ManyNamesGrownErasedAndRenamedAnswerAsTheModel) {
  constexpr int32_t kNames = 1000;
  TNameIndex<int32_t> index;
  TModel model;
  std::vector<WideString> probes;
  for (int32_t i = 0; i < kNames; ++i) {
    index.Insert(Name("Column ", i), i);
    model.Insert(Name("Column ", i), i);
    // The probes are spelled in another case than the inserted names, and the second kind must be
    // missing whenever the answers are compared.
    probes.push_back(Name("COLUMN ", i));
    probes.push_back(Name("renamed ", i));
  }
  ExpectSameAnswers(index, model, probes);
  for (int32_t round = 0; round < 3; ++round) {
    // Each rename goes there and back. Once a name holds i + 1000 from an earlier round, the value
    // i no longer matches: the first rename adds Renamed i but leaves Column i, and the second
    // finds Column i taken and removes Renamed i. The name ends with i + 1000 either way.
    for (int32_t i = round; i < kNames; i += 2) {
      index.Rename(Name("column ", i), Name("Renamed ", i), i);
      model.Rename(Name("column ", i), Name("Renamed ", i), i);
      index.Rename(Name("renamed ", i), Name("Column ", i), i);
      model.Rename(Name("renamed ", i), Name("Column ", i), i);
    }
    // The three rounds start at 0, 1 and 2 with a step of 3, so each name is erased and listed
    // again exactly once. It still holds i at that moment, so the erase matches, and afterwards it
    // holds i + 1000.
    for (int32_t i = round; i < kNames; i += 3) {
      index.Erase(Name("column ", i), i);
      model.Erase(Name("column ", i), i);
      index.Insert(Name("Column ", i), i + kNames);
      model.Insert(Name("Column ", i), i + kNames);
    }
    ExpectSameAnswers(index, model, probes);
  }
}

// A list of 2,000 names is indexed in a few blocks that double as it grows,
// not in a block or two per name.
TEST(NameIndex, ThousandsOfNamesTakeAFewBlocks) {
  // The names are built before the count is taken, so their own blocks are left out of it.
  std::vector<WideString> names;
  for (int32_t i = 0; i < 2000; ++i) names.push_back(Name("a longer column name ", i));
  const int64_t before = gBlocksTaken.load();
  {
    TNameIndex<int32_t> index;
    for (int32_t i = 0; i < 2000; ++i) index.Insert(names[static_cast<size_t>(i)], i);
    // Finding the last name in another case shows that the index really holds the list whose
    // blocks are being counted.
    ASSERT_NE(index.Find(u"A LONGER COLUMN NAME 1999"), nullptr);
  }
  // One block per name would be 2,000. Growth by doubling needs about eleven steps to reach that
  // many names, so 64 leaves room for several arrays that grow this way.
  EXPECT_LT(gBlocksTaken.load() - before, 64);
}

}  // namespace
}  // namespace name_index_test
