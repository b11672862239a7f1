/*
 * Checks TNamedVars, an ordered list of name and value pairs, in its two uses: looking values up
 * by name and replacing marked names in text. Lookup ignores case for A to Z, while replacement
 * respects case and walks the list from first to last, so the order in which variables are set
 * decides the result.
 */
#include "support/named_vars.h"

#include <gtest/gtest.h>

#include "platform/rtl/exception.h"

namespace {

TEST(NamedVarsTest, NamesMatchWithoutCaseAndTakeTheNewSpelling) {
  TNamedVars vars;
  vars.SetVar(u"Product", u"Kestrova");
  vars.SetVar(u"PRODUCT", u"Player");
  ASSERT_EQ(vars.Count(), 1);
  EXPECT_EQ(vars.GetItem(0)->VarName, u"PRODUCT");
  EXPECT_EQ(vars.GetVal(u"product"), u"Player");
  EXPECT_TRUE(vars.ExistsVar(u"pRoDuCt"));
  EXPECT_FALSE(vars.ExistsVar(u"prod"));
  // Only A to Z fold.
  vars.SetVar(u"\u00e4x", u"1");
  EXPECT_FALSE(vars.ExistsVar(u"\u00c4X"));
  // The search by value ignores case as well, and a value that is not found gives an empty name,
  // not an exception.
  EXPECT_EQ(vars.GetVarForValue(u"PLAYER"), u"PRODUCT");
  EXPECT_EQ(vars.GetVarForValue(u"none"), u"");
  EXPECT_THROW(vars.GetItem(5), EListError);
}

TEST(NamedVarsTest, DefaultOnlyWhenNoNameMatches) {
  TNamedVars vars;
  vars.SetVar(u"empty", u"");
  // A stored empty value counts as a match, so the default is not used.
  EXPECT_EQ(vars.GetVal(u"EMPTY", u"fallback"), u"");
  EXPECT_EQ(vars.GetVal(u"missing", u"fallback"), u"fallback");
  EXPECT_EQ(vars.GetVal(u"missing"), u"");
}

TEST(NamedVarsTest, ReplacementRunsInListOrder) {
  TNamedVars vars;
  vars.SetVar(u"a", u"X");
  vars.SetVar(u"ab", u"Y");
  EXPECT_EQ(vars.ReplaceAllInString(u"$ab $a $A", u"$"), u"Xb X $A");  // case-sensitive, a wins
  TNamedVars reversed;
  reversed.SetVar(u"ab", u"Y");
  reversed.SetVar(u"a", u"X");
  EXPECT_EQ(reversed.ReplaceAllInString(u"$ab $a", u"$"), u"Y X");
  // A later item replaces markers an earlier value brought in.
  TNamedVars chain;
  chain.SetVar(u"first", u"$second");
  chain.SetVar(u"second", u"done");
  EXPECT_EQ(chain.ReplaceAllInString(u"$first", u"$"), u"done");
  // The value brought in starts with "$", which is not the marker of this call, so the second item
  // does not touch it.
  EXPECT_EQ(chain.ReplaceAllInString(u"%first", u"%"), u"$second");
  EXPECT_EQ(chain.ReplaceAllInString(u"first", u"%"), u"first");
  TNamedVars none;
  EXPECT_EQ(none.ReplaceAllInString(u"$first", u"$"), u"$first");
}

TEST(NamedVarsTest, StringListLinesWithoutDollarAreLeftAlone) {
  TNamedVars vars;
  vars.SetVar(u"name", u"Vantor");
  TStringList list;
  list.Add(u"name stays");
  list.Add(u"$name is set");
  EXPECT_TRUE(vars.ReplaceInStringlist(list));
  EXPECT_EQ(list[0], u"name stays");
  EXPECT_EQ(list[1], u"Vantor is set");
}

TEST(NamedVarsTest, AssignCopiesInOrder) {
  TNamedVars a;
  a.SetVar(u"x", u"1");
  a.SetVar(u"y", u"2");
  TNamedVars b;
  b.SetVar(u"old", u"gone");
  b.Assign(a);
  ASSERT_EQ(b.Count(), 2);
  EXPECT_EQ(b.GetItem(1)->VarName, u"y");
  EXPECT_FALSE(b.ExistsVar(u"old"));
  // Changing the source afterwards must not reach b, which holds copies of its own.
  a.SetVar(u"x", u"changed");
  EXPECT_EQ(b.GetVal(u"x"), u"1");
  TNamedVar item;
  item.SetVar(u"z", u"3");
  b.SetItem(0, item);
  EXPECT_EQ(b.GetVal(u"z"), u"3");
}

}  // namespace
