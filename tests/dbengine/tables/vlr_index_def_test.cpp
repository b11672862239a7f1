/*
 * Checks index definitions and the collection that holds them: storing them in a stream, finding
 * an index by its leading columns, filling one from parallel lists of names, directions and cases,
 * and copying one. Two helpers build the input, one turning strings into a wide string list, the
 * other adding a filled definition to a collection. Errors from bad lists and short writes are
 * compared by number, which keeps their causes apart.
 */
#include "dbengine/tables/vlr_index_def.h"

#include <gtest/gtest.h>

#include <vector>

#include "dbengine/foundation/vlr_wide_string_list.h"
#include "tests/dbengine/tables/vlr_tables_test_util.h"

namespace vlr {
namespace {

using tables_test::Bytes;
using tables_test::TBytes;
using test_util::FailureCode;

class IndexDefTest : public tables_test::TablesTest {};

std::unique_ptr<TVLRWideStringList> List(const std::vector<WideString>& lines) {
  auto list = std::make_unique<TVLRWideStringList>(0, 10, 100);
  for (const WideString& line : lines) list->Add(line);
  return list;
}

// An index over (column name, descending, case-insensitive) triples.
TVLRIndexDef* AddIndex(TVLRIndexDefs& defs, WideStringView name, int32_t object_id,
                       const std::vector<std::tuple<WideString, bool, bool>>& columns) {
  // The pointer answered is the collection's own object, as the later comparison with
  // FindPrimaryIndex shows, so it must not be used after defs is gone.
  TVLRIndexDef* def = defs.AddCreated();
  def->SetName(name);
  def->SetObjectID(object_id);
  // The columns must exist before they are filled, since GetIndexColumn raises ERangeError for an
  // index not below the count.
  def->SetColumnCount(static_cast<int32_t>(columns.size()));
  for (size_t i = 0; i < columns.size(); ++i) {
    TVLRIndexColumn& column = def->GetIndexColumn(static_cast<int32_t>(i));
    column.SetFieldName(std::get<0>(columns[i]));
    column.SetDescending(std::get<1>(columns[i]));
    column.SetCaseInsensitive(std::get<2>(columns[i]));
  }
  return def;
}

TEST_F(IndexDefTest, TemporaryIndexesAreLeftOutOfTheStreamAndItsCount) {
  TVLRIndexDefs defs;
  AddIndex(defs, u"a", 1, {{u"x", false, false}});
  AddIndex(defs, u"tmp", 2, {{u"y", false, false}})->SetTemporary(true);
  AddIndex(defs, u"b", 3, {});
  const Bytes saved = tables_test::Saved(defs);
  // Three definitions were added and one is temporary, so the four-byte count, low byte first,
  // must be 2; with 3 a reader would expect a definition that was not written.
  EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 4), (Bytes{2, 0, 0, 0}));
  TVLRIndexDefs read;
  tables_test::Load(read, saved);
  ASSERT_EQ(read.Count(), 2);
  EXPECT_EQ(read.GetIndexDef(0)->Name(), u"a");
  EXPECT_EQ(read.GetIndexDef(1)->Name(), u"b");
  // The column was named x in lower case, so its CRC agrees with that of X only if letter case is
  // left out of it.
  EXPECT_EQ(read.GetIndexDef(0)->GetIndexColumn(0).NameCRC(), DefNameCRC(u"X"));
  // The count's own write code.
  test_util::TLimitedStream limited(2);
  EXPECT_EQ(FailureCode([&] { defs.SaveToStream(limited); }), 10343);
  // A stored index is never temporary, whatever it was.
  TVLRIndexDef again;
  defs.GetIndexDef(1)->SetTemporary(true);
  TMemoryStream one;
  // Saved on its own, a temporary definition is still written; leaving it out is the work of the
  // collection.
  defs.GetIndexDef(1)->SaveToStream(one);
  one.SetPosition(0);
  // Set before the load, so that the flag has to be cleared and is not merely false from the
  // start.
  again.SetTemporary(true);
  again.LoadFromStream(one);
  EXPECT_FALSE(again.Temporary());
}

TEST_F(IndexDefTest, FindIndexMatchesLeadingColumnsDirectionAndCase) {
  TVLRIndexDefs defs;
  AddIndex(defs, u"by_name_desc", 10, {{u"Name", true, false}, {u"ID", false, false}});
  AddIndex(defs, u"by_name_nocase", 11, {{u"name", false, true}});
  AddIndex(defs, u"by_id", 12, {{u"ID", false, false}});
  struct Case {
    std::vector<WideString> Names, Directions, Cases;
    int32_t ObjectID;
  };
  // The first index that matches, in the order they were added, is the answer. For Name with DESC
  // and NO_CASE, index 10 fails on case and 11 on direction, hence -1; ID alone gives 12, because
  // in 10 it is only the second column.
  const Case kCases[] = {
      {{}, {}, {}, 10},                                      // no columns: the first index
      {{u"NAME"}, {u""}, {u""}, 10},                         // names compared upper-cased
      {{u"Name"}, {u"ASC"}, {u""}, 11},                      // ascending skips the descending one
      {{u"Name"}, {u"DESC"}, {u"NO_CASE"}, -1},              // no descending case-insensitive index
      {{u"Name"}, {u"asc"}, {u"CASE"}, 10},                  // other texts accept either direction
      {{u"Name", u"ID"}, {u"DESC", u"ASC"}, {u"", u""}, 10},
      {{u"ID"}, {u"x"}, {u"CASE"}, 12},
      {{u"ID", u"Name"}, {u"", u""}, {u"", u""}, -1},        // the second column does not follow
      {{u"Other"}, {u""}, {u""}, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Names.empty() ? "none" : U8(c.Names[0]));
    auto names = List(c.Names), directions = List(c.Directions), cases = List(c.Cases);
    EXPECT_EQ(defs.FindIndex(names.get(), directions.get(), cases.get()), c.ObjectID);
    EXPECT_EQ(defs.IsIndexExists(names.get(), directions.get(), cases.get()), c.ObjectID != -1);
  }
  TVLRIndexDefs none;
  auto empty = List({});
  EXPECT_EQ(none.FindIndex(empty.get(), empty.get(), empty.get()), -1);
}

TEST_F(IndexDefTest, FindIndexChecksItsLists) {
  // The collection stays empty, so these codes show that the lists are checked even when there is
  // no index to search.
  TVLRIndexDefs defs;
  auto one = List({u"a"}), two = List({u"a", u"b"});
  EXPECT_EQ(FailureCode([&] { defs.FindIndex(nullptr, one.get(), one.get()); }), 10389);
  EXPECT_EQ(FailureCode([&] { defs.FindIndex(one.get(), nullptr, one.get()); }), 10390);
  EXPECT_EQ(FailureCode([&] { defs.FindIndex(one.get(), one.get(), nullptr); }), 10391);
  EXPECT_EQ(test_util::Failure([&] { defs.FindIndex(one.get(), two.get(), one.get()); }),
            std::make_pair(10276, std::string("Error - different lists length. L1 = 1, L2 = 2 - Native error: 10276")));
  EXPECT_EQ(FailureCode([&] { defs.FindIndex(one.get(), one.get(), two.get()); }), 10277);
}

TEST_F(IndexDefTest, AssignByNamesTakesExactWords) {
  TVLRIndexDef def;
  auto names = List({u"a", u"b", u"c"});
  // Only the upper-case words set a flag: desc and no_case leave column 1 ascending and
  // case-sensitive, without an error.
  auto directions = List({u"DESC", u"desc", u"ASC"});
  auto cases = List({u"NO_CASE", u"no_case", u""});
  def.AssignByNames(*names, *directions, *cases);
  ASSERT_EQ(def.ColumnCount(), 3);
  EXPECT_TRUE(def.GetIndexColumn(0).Descending());
  EXPECT_TRUE(def.GetIndexColumn(0).CaseInsensitive());
  EXPECT_FALSE(def.GetIndexColumn(1).Descending());
  EXPECT_FALSE(def.GetIndexColumn(1).CaseInsensitive());
  EXPECT_EQ(def.FindField(u"C"), 2);
  EXPECT_EQ(def.FindField(u"d"), -1);
  auto short_list = List({u"ASC"});
  // Lengths are compared here as well, with codes of their own that differ from those of
  // FindIndex.
  EXPECT_EQ(FailureCode([&] { def.AssignByNames(*names, *short_list, *cases); }), 10278);
  EXPECT_EQ(FailureCode([&] { def.AssignByNames(*names, *directions, *short_list); }), 10279);
}

TEST_F(IndexDefTest, ColumnCountAndAssign) {
  TVLRIndexDefs defs;
  TVLRIndexDef* def = AddIndex(defs, u"pk", 4, {{u"a", true, false}, {u"b", false, true}});
  def->SetPrimary(true);
  def->SetTemporary(true);
  def->SetRootPageNo(99);
  TVLRIndexDef copy;
  copy.Assign(*def);
  EXPECT_TRUE(copy.Primary());
  // Assign keeps the temporary flag, unlike a load from a stream.
  EXPECT_TRUE(copy.Temporary());
  EXPECT_EQ(copy.RootPageNo(), 99);
  ASSERT_EQ(copy.ColumnCount(), 2);
  EXPECT_TRUE(copy.GetIndexColumn(1).CaseInsensitive());
  EXPECT_EQ(copy.FindField(u"B"), 1);
  copy.SetColumnCount(1);
  EXPECT_EQ(copy.ColumnCount(), 1);
  // One column is left, so index 1 is the first one out of range.
  EXPECT_THROW(copy.GetIndexColumn(1), ERangeError);
  EXPECT_THROW(copy.SetColumnCount(-1), ERangeError);
  EXPECT_EQ(defs.FindPrimaryIndex(), def);
  TVLRIndexDef fresh;
  EXPECT_EQ(fresh.RootPageNo(), -1);
  EXPECT_EQ(fresh.ObjectID(), 0);
}

}  // namespace
}  // namespace vlr
