/*
 * Checks the text helpers for replacing, splitting, padding, wrapping, naming and recognising
 * texts, mostly with tables of inputs and expected results. Lists are filled by the helpers and
 * reused from case to case, so old entries must be gone after each call. Positions count from 1,
 * and 0 means not found. The last test swaps the run-time random generator and has to put it back
 * before it ends.
 */
#include "support/text_helpers.h"

#include <gtest/gtest.h>

#include "platform/rtl/random.h"
#include "platform/rtl/text.h"

namespace {

// The brackets make empty entries and their number visible: "a;;b" shows as [a][][b], while an
// empty list shows as nothing.
std::string Joined(const TStringList& list) {
  std::string out;
  for (int32_t i = 0; i < list.Count(); ++i) out += "[" + U8(list[i]) + "]";
  return out;
}

// The search goes on behind each match, so "aaa" with "aa" gives "ba", and a replacement holding
// the pattern, as "xaby" does, cannot cause endless work. An empty pattern changes nothing.
TEST(TextHelpersTest, ReplaceAllNeverSearchesInsertedText) {
  const struct {
    const char16_t *text, *pattern, *replacement, *result;
  } cases[] = {
      {u"aaa", u"aa", u"b", u"ba"},     {u"abab", u"ab", u"xaby", u"xabyxaby"}, {u"abc", u"", u"x", u"abc"},
      {u"abc", u"d", u"x", u"abc"},     {u"$1 and $1", u"$1", u"", u" and "},   {u"", u"a", u"b", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.text));
    EXPECT_EQ(ReplaceAll(c.text, c.pattern, c.replacement), c.result);
    EXPECT_EQ(ReplaceAllWide(c.text, c.pattern, c.replacement), c.result);
  }
}

TEST(TextHelpersTest, SplittingAndJoining) {
  TStringList list;
  const struct {
    const char16_t* text;
    // A separator at the end adds no empty entry, but one at the start or next to another does. An
    // empty text gives no entries at all.
    const char* parts;
  } splits[] = {{u"a;b;", "[a][b]"}, {u"a;;b", "[a][][b]"}, {u"", ""}, {u";a", "[][a]"}, {u"abc", "[abc]"}};
  for (const auto& c : splits) {
    SCOPED_TRACE(U8(c.text));
    // Has to be gone after the split, even when the text is empty and nothing new is added.
    list.Add(u"stale");
    EXPECT_TRUE(SplitString(c.text, u";", list));
    EXPECT_EQ(Joined(list), c.parts);
  }
  const struct {
    const char16_t* text;
    // CR LF and a lone CR end a line, while a lone LF stays inside it. A break at the very end
    // adds no empty line.
    const char* lines;
  } line_cases[] = {{u"a\r\nb", "[a][b]"}, {u"a\rb", "[a][b]"}, {u"a\nb", "[a\nb]"},
                    {u"a\r\n", "[a]"},     {u"\r\n\r\n", "[][]"}, {u"", ""}};
  for (const auto& c : line_cases) {
    SCOPED_TRACE(U8(c.text));
    SplitLines(c.text, list);
    EXPECT_EQ(Joined(list), c.lines);
  }
  StringsFromArray(list, {u"a", u"b"});
  // The separator follows the last entry as well, which SplitString takes back without an extra
  // entry.
  EXPECT_EQ(JoinStrings(u";", list), u"a;b;");
  list.Clear();
  EXPECT_EQ(JoinStrings(u";", list), u"");
}

// Between separators, parts and tags take turns. An empty part before a leading tag or between two
// tags is kept, but none is added after a tag that ends the text. Without the closing separator
// the rest goes to the parts and the result is false.
TEST(TextHelpersTest, SplitTaggedAlternatesPartsAndTags) {
  const struct {
    const char16_t* text;
    bool closed;
    const char *parts, *tags;
  } cases[] = {
      {u"a|t|b", true, "[a][b]", "[t]"},   {u"|t|b", true, "[][b]", "[t]"}, {u"a|t1||t2|", true, "[a][]", "[t1][t2]"},
      {u"a|open", false, "[a][open]", ""}, {u"plain", true, "[plain]", ""},
  };
  TStringList parts, tags;
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.text));
    EXPECT_EQ(SplitTagged(c.text, u"|", parts, tags), c.closed);
    EXPECT_EQ(Joined(parts), c.parts);
    EXPECT_EQ(Joined(tags), c.tags);
  }
}

TEST(TextHelpersTest, PartsOfTexts) {
  EXPECT_EQ(RepeatText(u"ab", 3), u"ababab");
  EXPECT_EQ(RepeatText(u"ab", -1), u"");
  // TextBefore and TextAfter both cut at the first separator; the third argument is the answer
  // when there is none.
  EXPECT_EQ(TextBefore(u"key=value=x", u"="), u"key");
  EXPECT_EQ(TextBefore(u"key", u"=", u"none"), u"none");
  EXPECT_EQ(TextAfter(u"key=value=x", u"="), u"value=x");
  EXPECT_EQ(TextAfter(u"key", u"="), u"");
  EXPECT_EQ(TextBetween(u"a<b>c<d>", u"<", u">"), u"b");
  // The end mark counts only behind the start mark, so the earlier ">" is not used.
  EXPECT_EQ(TextBetween(u"a>b<c", u"<", u">"), u"");
  EXPECT_EQ(RightStr(u"abcdef", 2), u"ef");
  EXPECT_EQ(RightStr(u"ab", 5), u"ab");
  // The last argument true fills on the left, false on the right. A text already longer than the
  // width is not cut.
  EXPECT_EQ(PadText(u"7", u'0', 3, true), u"007");
  EXPECT_EQ(PadText(u"7", u'.', 3, false), u"7..");
  EXPECT_EQ(PadText(u"1234", u'0', 3, true), u"1234");
}

TEST(TextHelpersTest, PositionsCountOverlappingOccurrences) {
  EXPECT_EQ(PosNth(u"aa", u"aaaa", 1), 1);
  // "aaaa" holds "aa" at 1, 2 and 3, because the search moves on by one character and not by the
  // pattern's length.
  EXPECT_EQ(PosNth(u"aa", u"aaaa", 3), 3);
  EXPECT_EQ(PosNth(u"aa", u"aaaa", 4), 0);
  // The backslashes stand at 3, 5 and 7; counted from the end, the first is 7 and the third is 3.
  EXPECT_EQ(PosFromEnd(u"\\", u"C:\\a\\b\\c.swf", 1), 7);
  EXPECT_EQ(PosFromEnd(u"\\", u"C:\\a\\b\\c.swf", 3), 3);
  EXPECT_EQ(PosFromEnd(u"\\", u"C:\\a\\b\\c.swf", 4), 0);
  EXPECT_EQ(PosFromEnd(u"abc", u"ab", 1), 0);
}

TEST(TextHelpersTest, EscapingAndSafeNames) {
  // Only the ampersand, the quote and the two line break characters are escaped. A percent sign
  // stays as it is, so the result cannot always be turned back.
  EXPECT_EQ(EscapeUrlText(u"a&b\"c\nd\re%"), u"a%26b%22c%0Ad%0De%");
  const struct {
    // Blanks and dots go from both ends, then separators become underscores: "..\..\etc" loses its
    // first dots and ends as "_.._etc". If nothing is left, the default name is used.
    const char16_t *text, *name;
  } names[] = {{u"  ..report.pdf. ", u"report.pdf"}, {u"a\\b/c", u"a_b_c"}, {u" ... ", u"default"},
               {u"..\\..\\etc", u"_.._etc"}};
  for (const auto& c : names) {
    SCOPED_TRACE(U8(c.text));
    EXPECT_EQ(MakeSafeName(c.text, u"default"), c.name);
  }
  EXPECT_TRUE(IsPrintableAscii(32));
  EXPECT_TRUE(IsPrintableAscii(126));
  EXPECT_FALSE(IsPrintableAscii(127));
  EXPECT_FALSE(IsPrintableAscii(31));
}

// A blank at the break stays at the end of its line, as in "abc ", but after a hard break the next
// blank is dropped. Outer blanks are trimmed, and a width of 0 turns wrapping off.
TEST(TextHelpersTest, WrapTextBreaksAtBlanksOrHard) {
  const struct {
    const char16_t* text;
    int32_t width;
    const char16_t* wrapped;
  } cases[] = {
      {u"abc def", 5, u"abc \r\ndef"},
      {u"abcd efgh", 4, u"abcd\r\nefgh"},  // no blank before the width: a hard break
      {u"abcdefgh", 3, u"abc\r\ndef\r\ngh"},
      {u"  short  ", 10, u"short"},
      {u"one two three", 0, u"one two three"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.text));
    EXPECT_EQ(WrapText(c.text, c.width), c.wrapped);
  }
}

// There must be exactly one @ with text on both sides, and the domain may not begin or end with a
// dot.
TEST(TextHelpersTest, EmailAddresses) {
  const struct {
    const char16_t* text;
    bool valid;
  } cases[] = {{u"user@example.com", true}, {u"first.last@mail.example.org", true}, {u"", false},
               {u"userexample.com", false}, {u"first.last@examplecom", true},              {u"user@localhost", false},
               {u"a@b@c.de", false},        {u"@example.com", false},                {u"user@", false},
               {u"user@.example.com", false}, {u"user@example.com.", false},         {u"us er@example.com", false},
               {u"user@exa[mple.com", false}, {u"us/er@example.com", false},         {u"user@ex\u00e4mple.com", false},
               {u"us\u0001er@example.com", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.text));
    EXPECT_EQ(IsValidEmail(c.text), c.valid);
  }
}

// Blanks around the text and letter case do not matter, and German words count too. "2" and an
// empty text are neither true nor false, so a false answer from IsTrueText does not mean that
// IsFalseText holds.
TEST(TextHelpersTest, TrueAndFalseTexts) {
  const struct {
    const char16_t* text;
    bool is_true, is_false;
  } cases[] = {{u" YES ", true, false}, {u"-1", true, false}, {u"Ja", true, false}, {u"on", true, false},
               {u"Off", false, true},   {u"NEIN", false, true}, {u"0", false, true}, {u"2", false, false},
               {u"", false, false},     {u"yes please", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.text));
    EXPECT_EQ(IsTrueText(c.text), c.is_true);
    EXPECT_EQ(IsFalseText(c.text), c.is_false);
    EXPECT_EQ(IsBoolText(c.text), c.is_true || c.is_false);
  }
  EXPECT_EQ(BoolToString(true), u"true");
  EXPECT_EQ(BoolToString(false), u"false");
}

TEST(TextHelpersTest, RandomHelpersUseTheRunTimeGenerator) {
  uint32_t next = 0;
  // A fixed sequence makes the run repeatable. The lambda refers to the local variable next, so
  // the source must be reset before the test returns.
  SetRandomSource([&] { return next += 0x9E3779B9u; });
  const WideString text = RandomText(5, 8);
  // The upper bound is exclusive: 5 and 8 allow lengths from 5 to 7.
  EXPECT_GE(text.size(), 5u);
  EXPECT_LE(text.size(), 7u);
  for (char16_t c : text) EXPECT_TRUE(c >= 33 && c <= 125);

  TStringList list;
  StringsFromArray(list, {u"a", u"b", u"c", u"d"});
  ShuffleStrings(list);
  SetRandomSource(nullptr);
  list.SetSorted(true);
  EXPECT_EQ(Joined(list), "[a][b][c][d]");  // the same entries, whatever the order

  TStringList combo;
  StringsFromArray(combo, {u"English", u"Deutsch"});
  int32_t index = 0;
  EXPECT_EQ(SelectComboText(combo, index, u"Deutsch"), 1);
  EXPECT_EQ(index, 1);
  // The comparison is exact, and a miss returns -1 but leaves index at its last value.
  EXPECT_EQ(SelectComboText(combo, index, u"deutsch"), -1);
  EXPECT_EQ(index, 1);
}

}  // namespace
