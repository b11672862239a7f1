/*
 * Checks that TStringList splits and joins text, keeps entries sorted, refuses bad indexes, and
 * handles entries as name and value pairs.
 */
#include "platform/rtl/string_list.h"

#include <gtest/gtest.h>

#include "platform/rtl/exception.h"

namespace {

TEST(StringListTest, TextSplitsAtEveryLineBreakKind) {
  TStringList list;
  // CR LF counts as one break, so the two pairs after d enclose one empty line.
  list.SetText(u"a\r\nb\rc\nd\r\n\r\ne");
  ASSERT_EQ(list.Count(), 6);
  EXPECT_EQ(list[4], u"");
  EXPECT_EQ(list[5], u"e");
  EXPECT_EQ(list.Text(), u"a\r\nb\r\nc\r\nd\r\n\r\ne\r\n");
}

TEST(StringListTest, SortedListFindsWithoutCaseAndHandlesDuplicates) {
  TStringList list;
  list.SetSorted(true);
  list.Add(u"pear");
  list.Add(u"Apple");
  list.Add(u"banana");
  EXPECT_EQ(list.Add(u"APPLE"), 0);  // ignored duplicate
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list[0], u"Apple");
  EXPECT_EQ(list.IndexOf(u"BANANA"), 1);
  int32_t at = -1;
  EXPECT_FALSE(list.Find(u"cherry", at));
  // A failed Find still gives the insertion place: cherry belongs after Apple and banana.
  EXPECT_EQ(at, 2);
  list.SetDuplicates(TDuplicates::dupError);
  EXPECT_THROW(list.Add(u"pear"), EListError);
  EXPECT_THROW(list.Insert(0, u"x"), EListError);
}

TEST(StringListTest, IndexErrorsNameTheIndex) {
  TStringList list;
  list.Add(u"x");
  try {
    list.Delete(3);
    FAIL();
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), u"List index out of bounds (3)");
  }
}

TEST(StringListTest, NameValuePairs) {
  TStringList list;
  list.SetValues(u"Key", u"1");
  list.SetValues(u"other", u"2");
  // KEY matches the entry Key regardless of case, so the value is replaced and the count stays 2.
  list.SetValues(u"KEY", u"3");
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Values(u"key"), u"3");
  EXPECT_EQ(list.Names(1), u"other");
  // An empty value removes the pair.
  list.SetValues(u"other", u"");
  EXPECT_EQ(list.Count(), 1);
}

}  // namespace
