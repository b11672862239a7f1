#include "platform/rtl/locale.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/rtl/text.h"

namespace {

// Pins the locale order that stored text indexes depend on.
struct OrderCase {
  const char* a;
  const char* b;
  int case_sensitive;    // expected sign with case
  int case_insensitive;  // expected sign without case
};

int Sign(int v) { return (v > 0) - (v < 0); }

TEST(LocaleTest, CollationOrderIsPinned) {
  const OrderCase cases[] = {
      {"a", "b", -1, -1},
      {"a", "A", -1, 0},
      {"abc", "ABC", -1, 0},
      {"B", "a", 1, 1},
      {"Zebra", "apple", 1, 1},
      {"1", "9", -1, -1},
      {"9", "a", -1, -1},
      {"10", "9", -1, -1},
      {"-", "a", -1, -1},
      {"a-b", "ab", -1, -1},
      {" ", "!", -1, -1},
      {"_", "-", -1, -1},
      {"", "a", -1, -1},
      {"e", "\xC3\xA9", -1, -1},          // e < é (accents count without case too)
      {"\xC3\xA9", "f", -1, -1},
      {"\xC3\x84", "\xC3\xA4", 1, 0},      // Ä vs ä
      {"z", "\xD0\xB0", -1, -1},           // Latin before Cyrillic
      {"\xD0\x96", "\xD0\xB6", 1, 0},      // Ж vs ж
      {"\xD0\xB0", "\xD0\xB1", -1, -1},    // а < б
      {"same", "same", 0, 0},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(Sign(LocaleCompareWide(W(c.a), W(c.b), true)), c.case_sensitive);
    EXPECT_EQ(Sign(LocaleCompareWide(W(c.a), W(c.b), false)), c.case_insensitive);
    EXPECT_EQ(Sign(LocaleCompareWide(W(c.b), W(c.a), true)), -c.case_sensitive);
    // Collation keys order as the comparison does, equal exactly when it
    // finds the texts equal.
    for (const bool case_sensitive : {true, false}) {
      const std::string a = LocaleSortKeyWide(W(c.a), case_sensitive);
      const std::string b = LocaleSortKeyWide(W(c.b), case_sensitive);
      EXPECT_EQ(Sign(a.compare(b)), case_sensitive ? c.case_sensitive : c.case_insensitive);
    }
  }
  // A key longer than the first guess of its size.
  const WideString long_text(5000, u'\u0416');
  EXPECT_EQ(LocaleSortKeyWide(long_text, true), LocaleSortKeyWide(WideString(5000, u'\u0416'), true));
  EXPECT_NE(LocaleSortKeyWide(long_text, true), LocaleSortKeyWide(long_text + u"a", true));
}

// ANSI texts order as their wide forms do, whether both are ASCII (a path
// of their own) or not; long texts put the first high byte past a word.
TEST(LocaleTest, AnsiComparisonOrdersAsTheWideForms) {
  const std::pair<std::string, std::string> cases[] = {
      {"a", "b"},
      {"a", "A"},
      {"abc", "ABC"},
      {"Zebra", "apple"},
      {"10", "9"},
      {"a-b", "ab"},
      {"_", "-"},
      {"", "a"},
      {"", ""},
      {"same", "same"},
      {"row 10 defghijk", "row 9 defghijkl"},
      {"caf\xE9", "cafe"},
      {"caf\xE9", "cafF"},
      {"abcdefghij\xE9", "abcdefghije"},
      {"abcdefghij\xC9", "abcdefghij\xE9"},
      {"\x80", "E"},  // the euro sign, one of the bytes the code page maps apart
      {"\x9F", "Y"},
      {std::string("a\0b", 3), std::string("a\0c", 3)},
      {std::string(300, 'q'), std::string(300, 'q') + "a"},
  };
  for (const auto& [a, b] : cases) {
    SCOPED_TRACE(a + " vs " + b);
    for (const bool case_sensitive : {true, false}) {
      EXPECT_EQ(Sign(LocaleCompareAnsi(a, b, case_sensitive)),
                Sign(LocaleCompareWide(AnsiToWide(a), AnsiToWide(b), case_sensitive)));
      EXPECT_EQ(Sign(LocaleCompareAnsi(b, a, case_sensitive)),
                Sign(LocaleCompareWide(AnsiToWide(b), AnsiToWide(a), case_sensitive)));
    }
  }
}

// Every pair of ASCII characters, after a common start and before
// differing tails, orders as the collator orders the wide forms: texts that
// first differ in two characters of different weight skip the collator.
TEST(LocaleTest, AsciiTextsDifferingInOneCharacterOrderAsTheWideForms) {
  const std::string starts[] = {"", std::string("row 1\0", 6)};
  const std::pair<std::string, std::string> tails[] = {{"", ""}, {"b", "A"}, {"\xE9", "-"}, {"", "b"}, {"", "\x01"}};
  int failures = 0;
  for (const std::string& start : starts) {
    for (const auto& [tail_a, tail_b] : tails) {
      for (int x = 0; x < 128; ++x) {
        for (int y = 0; y < 128; ++y) {
          const std::string a = start + static_cast<char>(x) + tail_a;
          const std::string b = start + static_cast<char>(y) + tail_b;
          for (const bool case_sensitive : {true, false}) {
            const int expected = Sign(LocaleCompareWide(AnsiToWide(a), AnsiToWide(b), case_sensitive));
            if (Sign(LocaleCompareAnsi(a, b, case_sensitive)) != expected && ++failures <= 10) {
              ADD_FAILURE() << "characters " << x << " and " << y << " after a start of " << start.size()
                            << " bytes, tails '" << tail_a << "' and '" << tail_b << "', case "
                            << case_sensitive;
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// Where two texts' order prefixes decide, they order the texts as the
// comparison does with and without case: every pair of ASCII characters at
// the first and at a later place of the prefix, at its last place and past
// it, before tails that agree, differ or end; texts of other characters and
// ends among them.
TEST(LocaleTest, OrderPrefixesDecideAsTheComparisonDoes) {
  const std::string starts[] = {"", "aB c", "row 1234", "row 12345"};
  const std::pair<std::string, std::string> tails[] = {{"", ""}, {"b", "A"}, {"", "b"}, {"é", "-"}};
  int failures = 0;
  int decided = 0;
  auto check = [&](const std::string& a, const std::string& b) {
    const int order = LocaleCompareOrderPrefixes(LocaleAnsiOrderPrefix(a), LocaleAnsiOrderPrefix(b));
    if (order == 0) return;
    ++decided;
    for (const bool case_sensitive : {true, false}) {
      if (Sign(LocaleCompareAnsi(a, b, case_sensitive)) != order && ++failures <= 10) {
        ADD_FAILURE() << "'" << a << "' and '" << b << "', case " << case_sensitive;
      }
    }
  };
  for (const std::string& start : starts) {
    for (const auto& [tail_a, tail_b] : tails) {
      for (int x = 0; x < 128; ++x) {
        for (int y = 0; y < 128; ++y) {
          check(start + static_cast<char>(x) + tail_a, start + static_cast<char>(y) + tail_b);
        }
      }
    }
  }
  const std::string texts[] = {"", "a", "A", "ab", "a b", "a-b", "\x01" "a", "a\x01", "caf\xE9", "\xE9", "\x80",
                               "abcdefghi", "abcdefghij", "ABCDEFGHIJ", "abcdefgh\xE9", "row 9 x", "row 10 x", "_"};
  for (const std::string& a : texts) {
    for (const std::string& b : texts) check(a, b);
  }
  EXPECT_EQ(failures, 0);
  // Most pairs of texts that differ early need no collator.
  EXPECT_GT(decided, 4 * 128 * 128);
  EXPECT_EQ(LocaleCompareOrderPrefixes(LocaleAnsiOrderPrefix("row 10 x"), LocaleAnsiOrderPrefix("row 9 x")), -1);
  EXPECT_EQ(LocaleCompareOrderPrefixes(LocaleAnsiOrderPrefix("a"), LocaleAnsiOrderPrefix("A")), 0);
}

TEST(LocaleTest, CaseMappingKeepsLength) {
  EXPECT_EQ(LocaleUpperCaseWide(u"abc\u00E9\u00DF\u0436"), u"ABC\u00C9\u00DF\u0416");
  EXPECT_EQ(LocaleLowerCaseWide(u"ABC\u00C9\u0416"), u"abc\u00E9\u0436");
  EXPECT_EQ(LocaleUpperCaseAnsi("caf\xE9 \xFF"), "CAF\xC9 \x9F");  // ÿ -> Ÿ at 0x9F
  EXPECT_EQ(LocaleUpperCaseAnsi("\xB5"), "\xB5");  // µ has no upper case in Windows-1252
  EXPECT_EQ(AsciiUpperCase(WideString(u"a\u00E9z")), u"A\u00E9Z");
  // Of ASCII only the letters change case.
  for (char16_t c = 0; c < 0x80; ++c) {
    SCOPED_TRACE(static_cast<int>(c));
    EXPECT_EQ(LocaleUpperChar(c), c >= u'a' && c <= u'z' ? c - 32 : c);
    EXPECT_EQ(LocaleLowerChar(c), c >= u'A' && c <= u'Z' ? c + 32 : c);
  }
}

}  // namespace
