/*
 * These tests pin down how a list of view definitions answers questions about what each view
 * reads, and how it removes, stores and copies them. AddView fills the shared list, and a test
 * then searches it, deletes by name, or sends it through a saved form into a second list. Lookups
 * ignore case and work by name, while a single definition can also be asked by the CRC of a name.
 */
#include "dbengine/tables/vlr_view_def.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "dbengine/foundation/vlr_wide_string_list.h"
#include "tests/dbengine/tables/vlr_tables_test_util.h"

namespace vlr {
namespace {

class ViewDefTest : public tables_test::TablesTest {
 protected:
  // A view over the tables or views named.
  TVLRViewDef* AddView(WideStringView name, const std::vector<WideString>& children) {
    TVLRWideStringList list(0, 10, 100);
    for (const WideString& child : children) list.Add(child);
    FViews.Add(std::make_unique<TVLRViewDef>(name, u"SELECT *", list, nullptr, false, u"note"));
    // Relies on Add putting the new definition last. The pointer stays usable only while the
    // definition is in FViews.
    return FViews.GetDef(FViews.Count() - 1);
  }

  TVLRViewDefs FViews;
};

TEST_F(ViewDefTest, ChildrenAreFoundByNameWithoutCase) {
  AddView(u"v1", {u"Orders", u"Items"});
  AddView(u"v2", {u"v1"});
  EXPECT_TRUE(FViews.FindChildren(u"ORDERS"));
  EXPECT_TRUE(FViews.FindChildren(u"v1"));
  // v2 is itself in the list, but no view reads it: the search covers children, not the views' own
  // names.
  EXPECT_FALSE(FViews.FindChildren(u"v2"));
  EXPECT_TRUE(FViews.GetDef(0)->FindChild(DefNameCRC(u"items")));
}

// Only direct readers go: b stays although its one child, a, has just been removed. View c matches
// through its second child and in the other case.
TEST_F(ViewDefTest, DeleteChildrenRemovesDirectReadersInOnePass) {
  AddView(u"a", {u"T"});
  AddView(u"b", {u"a"});  // reads a, not T: stays
  AddView(u"c", {u"X", u"t"});
  FViews.DeleteChildren(u"T");
  ASSERT_EQ(FViews.Count(), 1);
  EXPECT_EQ(FViews.GetDef(0)->Name(), u"b");
}

// A cascading drop takes every view that reads the name through any chain of
// views, and no other.
TEST_F(ViewDefTest, DeleteDependentsRemovesEveryViewOverTheName) {
  struct TCase {
    const char* Title;
    std::vector<std::pair<WideString, std::vector<WideString>>> Views;
    std::vector<WideString> Kept;
  };
  // In the backwards chain only a reads T, and it stands after b and c, so one forward pass would
  // miss them. In the cycle, a is reached from T and b through a, while x and y only reach each
  // other and stay.
  const TCase cases[] = {
      {"a chain", {{u"a", {u"T"}}, {u"b", {u"a"}}, {u"c", {u"B"}}, {u"d", {u"U"}}}, {u"d"}},
      {"a chain listed backwards", {{u"c", {u"b"}}, {u"b", {u"a"}}, {u"a", {u"t"}}, {u"d", {u"U"}}}, {u"d"}},
      {"a view over a kept one and a dropped one",
       {{u"a", {u"T"}}, {u"k", {u"U"}}, {u"j", {u"k", u"a"}}, {u"m", {u"k"}}},
       {u"k", u"m"}},
      // Views that read each other (a name used again) end the walk.
      {"a cycle", {{u"a", {u"T", u"b"}}, {u"b", {u"a"}}, {u"x", {u"y"}}, {u"y", {u"x"}}}, {u"x", u"y"}},
      {"nothing reads the name", {{u"a", {u"U"}}, {u"b", {u"a"}}}, {u"a", u"b"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Title);
    FViews.Clear();
    for (const auto& [name, children] : c.Views) AddView(name, children);
    FViews.DeleteDependents(u"t");
    std::vector<WideString> kept;
    // The comparison is by position, so the views kept must also stay in their old order.
    for (int32_t i = 0; i < FViews.Count(); ++i) kept.push_back(FViews.GetDef(i)->Name());
    EXPECT_EQ(kept, c.Kept);
  }
}

// BDBAAAAA and XYCFTYVM have one name CRC (0xB712B424).
TEST_F(ViewDefTest, ANameWithTheSameCRCIsNotAChild) {
  AddView(u"v", {u"BDBAAAAA"});
  // Without this collision the checks below would pass for any two different names and prove
  // nothing.
  ASSERT_EQ(DefNameCRC(u"BDBAAAAA"), DefNameCRC(u"XYCFTYVM"));
  EXPECT_TRUE(FViews.FindChildren(u"bdbaaaaa"));
  EXPECT_FALSE(FViews.FindChildren(u"XYCFTYVM"));
  EXPECT_TRUE(FViews.GetDef(0)->FindChild(DefNameCRC(u"XYCFTYVM")));  // by CRC alone it is
}

TEST_F(ViewDefTest, LoadRebuildsTheChildrenCRCsAndKeepsNoDate) {
  TVLRViewDef* view = AddView(u"v", {u"One", u"Two"});
  view->ColumnNames().Add(u"x");
  // Shows that a date was set, so the 0 after loading means it was not carried over.
  EXPECT_GT(view->CreationDate(), 0);
  TVLRViewDefs read;
  tables_test::Load(read, tables_test::Saved(FViews));
  const TVLRViewDef& again = *read.GetDef(0);
  ASSERT_EQ(again.ChildrenCRC().ItemCount(), 2);
  // CRCs stand in the order of the children, so item 1 belongs to Two.
  EXPECT_EQ(static_cast<uint32_t>(again.ChildrenCRC().Items(1)), DefNameCRC(u"TWO"));
  EXPECT_EQ(again.ColumnNames().GetString(0), u"x");
  EXPECT_EQ(again.Comment(), u"note");
  EXPECT_EQ(again.CreationDate(), 0);
}

TEST_F(ViewDefTest, AssignCopiesAllButTheComment) {
  TVLRViewDef* view = AddView(u"v", {u"t"});
  view->SetWithCheckOption(true);
  TVLRViewDef copy;
  copy.SetComment(u"mine");
  copy.Assign(*view);
  EXPECT_EQ(copy.Name(), u"v");
  EXPECT_EQ(copy.SelectStatement(), u"SELECT *");
  EXPECT_TRUE(copy.WithCheckOption());
  // The children came along too, and the lookup still ignores case.
  EXPECT_TRUE(copy.RefersTo(u"T"));
  EXPECT_EQ(copy.CreationDate(), view->CreationDate());
  EXPECT_EQ(copy.Comment(), u"mine");
}

TEST_F(ViewDefTest, AFailedLoadKeepsTheViewItWasReading) {
  AddView(u"a", {u"t"});
  AddView(u"b", {u"t"});
  tables_test::Bytes saved = tables_test::Saved(FViews);
  // Cutting the last byte makes the load fail after b's name has been read, so b is already in the
  // list when the error is raised.
  saved.pop_back();
  TVLRViewDefs read;
  EXPECT_EQ(test_util::FailureCode([&] { tables_test::Load(read, saved); }), 11956);
  ASSERT_EQ(read.Count(), 2);
  EXPECT_EQ(read.GetDef(1)->Name(), u"b");
}

}  // namespace
}  // namespace vlr
