/*
 * Checks how TrkLanguage turns numbers, tokens and display names into language codes and back, and
 * how it handles lists separated by semicolons. A full code is a multiple of 10000, such as 20000
 * for English; its short form is 2, and 0 stands for automatic. The table also holds a current and
 * an automatic language, so each test creates its own object. The failure value differs between
 * methods: -1, 0 or an empty text.
 */
#include "support/rk_language.h"

#include <gtest/gtest.h>

namespace {

TEST(RkLanguageTest, GetLanguageReadsCodesNumbersAndTokens) {
  struct Case {
    const char16_t* text;
    int32_t code;
  };
  // Short numbers are multiplied by 10000, so 23 gives 230000, and full codes must hit a language
  // exactly. Tokens match in either case but not in part: "e" is refused. Hexadecimal follows the
  // same limits: $17 is 23 and passes, $18 is 24 and does not.
  const Case cases[] = {
      {u"20000", 20000}, {u"2", 20000}, {u"EN", 20000}, {u"us", 20000}, {u"uk", 20000}, {u"en;us", 20000},
      {u"0", 0}, {u"Auto", 0}, {u"AUTO", 0}, {u"5", 50000}, {u"50000", 50000}, {u"230000", 230000},
      {u"23", 230000}, {u"dT", 10000}, {u"por", 60000}, {u"br", 60000}, {u"bul", 230000}, {u"lith", 190000},
      {u" 3", 30000},  // blanks before a number are allowed, as the integer conversion allows them
      // The run-time library's integer conversion also reads hexadecimal.
      {u"$A", 100000}, {u"0x14", 200000}, {u"$17", 230000}, {u"$18", -1},
      {u"55", -1}, {u"100", -1}, {u"-3", -1}, {u"english", -1}, {u"", -1}, {u"15000", -1}, {u"240000", -1},
      {u"e", -1}, {u"en;", -1}, {u"2147483647", -1}, {u"3 ", -1},
  };
  TrkLanguage table;
  for (const Case& c : cases) {
    // Copying unit by unit into a narrow string is enough because these texts are all ASCII.
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    EXPECT_EQ(table.GetLanguage(c.text), c.code);
    // Code 0 counts as valid, so validity means not negative rather than not zero.
    EXPECT_EQ(table.IsAValidLanguage(c.text), c.code >= 0);
  }
}

TEST(RkLanguageTest, NamesAndTokens) {
  TrkLanguage table;
  EXPECT_EQ(table.GetLanguageToken(u"20000"), u"en");
  EXPECT_EQ(table.GetLanguageToken(u"2"), u"en");
  // Several tokens can mean one language; the answer is its main token, "en" for "us" and "por"
  // for "br".
  EXPECT_EQ(table.GetLanguageToken(u"us"), u"en");
  EXPECT_EQ(table.GetLanguageToken(u"br"), u"por");
  EXPECT_EQ(table.GetLanguageToken(u"0"), u"auto");
  // 50000 is a valid code without a token or a display name, so an empty answer does not prove
  // that the code is wrong.
  EXPECT_EQ(table.GetLanguageToken(u"50000"), u"");
  EXPECT_EQ(table.GetLanguageToken(u"xx"), u"");
  EXPECT_EQ(table.GetLanguageText(u"5"), u"");
  EXPECT_EQ(table.GetLanguageText(u"13"), u"\u010ce\u0161tina");
  EXPECT_EQ(table.GetLanguageText(u"fr"), u"Fran\u00e7ais");
  EXPECT_EQ(table.Get10kLanguageFromLanguageText(u"Deutsch"), 10000);
  EXPECT_EQ(table.Get10kLanguageFromLanguageText(u"deutsch"), 0);  // exact
  // Auto, an empty text and an unmatched name all give 0, and a caller cannot tell them apart by
  // the result.
  EXPECT_EQ(table.Get10kLanguageFromLanguageText(u"Auto"), 0);
  EXPECT_EQ(table.Get10kLanguageFromLanguageText(u""), 0);
  EXPECT_EQ(table.Get10kLanguageFromLanguageText(u"Bulgarian"), 230000);
}

// The steps build on each other, since the table keeps its state between them.
TEST(RkLanguageTest, CurrentAndAutomaticCodes) {
  TrkLanguage table;
  EXPECT_EQ(table.GetMyLanguage2k(), 0);
  EXPECT_EQ(table.GetMyLanguageToken(), u"auto");
  table.SetAutoLanguage(u"20000");
  // The 2k code is a fifth of the 10k code: 20000 gives 4000, and 30000 gives 6000 further down.
  EXPECT_EQ(table.GetMyLanguage2k(), 4000);
  EXPECT_EQ(table.GetMyLanguageText(), u"English");
  // A text that is no language leaves the automatic language at 20000; SetLanguage treats 15000
  // the same way.
  table.SetAutoLanguage(u"nonsense");
  EXPECT_EQ(table.GetMyAutoLanguage10k(), 20000);
  table.SetLanguage(u"fr");
  EXPECT_EQ(table.GetMyLanguage10k(), 30000);
  EXPECT_EQ(table.GetMyLanguage2k(), 6000);
  EXPECT_EQ(table.GetMyLanguageSmall(), 3);
  table.SetLanguage(u"15000");
  EXPECT_EQ(table.i10kLanguage, 30000);
  // With the current language on automatic, the getters answer with the automatic language set
  // earlier.
  table.SetLanguage(u"auto");
  EXPECT_EQ(table.GetMyLanguage10k(), 20000);
  EXPECT_EQ(table.GetMyLanguageToken(), u"en");
}

TEST(RkLanguageTest, ListsOfLanguages) {
  TrkLanguage table;
  // The second argument goes first if it is a language, then the list follows without unknown or
  // repeated entries. Duplicates are found by language, not by spelling: "2" and "us" leave a
  // single "en".
  EXPECT_EQ(table.FitLanguages(u"de;xx;en;de", u"en"), u"en;de;");
  EXPECT_EQ(table.FitLanguages(u"", u"0"), u"auto;");
  EXPECT_EQ(table.FitLanguages(u"fr;FR;3", u"xx"), u"fr;");
  EXPECT_EQ(table.FitLanguages(u"", u"xx"), u"");
  EXPECT_EQ(table.FitLanguages(u"2;us;de", u"auto"), u"auto;en;de;");

  // No entry at all means English, exactly one valid entry means that language, and several give
  // 0. Unknown and empty entries are not counted, so "xx;;it;" is Italian alone.
  EXPECT_EQ(table.GetSingle10kLanguage(u";;"), 20000);
  EXPECT_EQ(table.GetSingle10kLanguage(u"fr"), 30000);
  EXPECT_EQ(table.GetSingle10kLanguage(u"fr;it"), 0);
  EXPECT_EQ(table.GetSingle10kLanguage(u"xx;;it;"), 40000);

  // Counting starts at 1 and skips what is no language: in this list de is first, fr second and it
  // third, so the fourth gives 0.
  EXPECT_EQ(table.GetNthLanguageFromSet(2, u"xx;de;;fr;it"), 30000);
  EXPECT_EQ(table.GetNthLanguageFromSet(4, u"xx;de;;fr;it"), 0);
  EXPECT_EQ(table.GetNthLanguageFromSet(0, u"de"), 0);
  EXPECT_TRUE(table.IsLanguageInSet(90000, u"de;es"));
  EXPECT_FALSE(table.IsLanguageInSet(90000, u"de;esp"));

  TStringList names;
  table.FillLanguagesFromSet(u"nl;xx;1", names);
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names[0], u"Nederlands");
  EXPECT_EQ(names[1], u"Deutsch");
  TStringList codes;
  table.FillLangnoFromLanguagelist(u"nl;xx;1", codes);
  EXPECT_EQ(codes.Text(), u"70000\r\n10000\r\n");
  table.FillStringListWithAllLanguages(names);
  // The 23 language numbers without the unnamed 5 leave 22 names. A row is therefore not simply
  // the code's number less one: Portuguese has code 60000 but row 4. The two names from before are
  // gone.
  ASSERT_EQ(names.Count(), 22);
  EXPECT_EQ(names[0], u"Deutsch");
  EXPECT_EQ(names[4], u"Portugu\u00eas");
  EXPECT_EQ(names[21], u"Bulgarian");
}

TEST(RkLanguageTest, ComboItemsAndSelection) {
  TrkLanguage table;
  TStringList items;
  TStringList cache;
  // The items are sorted by display name and not in the order of the set, so French lands in row
  // 1.
  EXPECT_EQ(table.FillLanguageComboStringlistAndReturnIdx(items, 30000, cache, u"it;fr;en"), 1);
  ASSERT_EQ(items.Count(), 3);
  EXPECT_EQ(items[0], u"English");
  EXPECT_EQ(items[1], u"Fran\u00e7ais");
  EXPECT_EQ(items[2], u"Italiano");
  // The cache is used as it is once filled; an unknown code selects English.
  EXPECT_EQ(table.FillLanguageComboStringlistAndReturnIdx(items, 90000, cache, u"de"), 0);
  EXPECT_EQ(items.Count(), 3);
  TStringList other;
  // Neither the wanted language nor English is in this list, and the first row is selected; -1 is
  // left for an empty list.
  EXPECT_EQ(table.FillLanguageComboStringlistAndReturnIdx(items, 90000, other, u"it;de"), 0);
  TStringList empty;
  EXPECT_EQ(table.FillLanguageComboStringlistAndReturnIdx(items, 90000, empty, u"xx"), -1);

  TStringList list;
  list.Add(u"20000");
  list.Add(u"English");
  // The search goes by display name, so "en" finds row 1 and passes over the code text in row 0.
  EXPECT_EQ(table.GetIndexOfLanguage(u"en", list), 1);
  EXPECT_EQ(table.GetIndexOfLanguage(u"5", list), -1);
  EXPECT_EQ(table.GetSelectedLanguage(list, 0), 20000);
  EXPECT_EQ(table.GetSelectedLanguage(list, 1), -1);  // a display name is no language text
  // A row beyond the end gives 0, unlike the -1 for a row whose text is no language.
  EXPECT_EQ(table.GetSelectedLanguage(list, 2), 0);
}

}  // namespace
