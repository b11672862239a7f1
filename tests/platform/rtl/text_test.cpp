/*
 * Checks the conversions between UTF-16, UTF-8 and Windows-1252, and the display of raw bytes as
 * text. Ill-formed input and characters without a counterpart give a substitute, not an error.
 */
#include "platform/rtl/text.h"

#include <gtest/gtest.h>

namespace {

TEST(TextTest, Utf8RoundTripsAllPlanes) {
  // The characters take 1, 2, 2, 3 and 4 bytes in UTF-8; the last is a surrogate pair in UTF-16.
  const WideString wide = u"a\u00E9\u0416\u20AC\U0001F600";
  EXPECT_EQ(WideToUtf8(wide), "a\xC3\xA9\xD0\x96\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8ToWide(WideToUtf8(wide)), wide);
}

TEST(TextTest, IllFormedInputBecomesReplacementCharacter) {
  EXPECT_EQ(WideToUtf8(WideString(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  // The literal is split because b is a hex digit and would join the escape before it.
  EXPECT_EQ(Utf8ToWide("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(Utf8ToWide("\xC0\x80"), u"\uFFFD");  // overlong
  EXPECT_EQ(Utf8ToWide("\xE2\x82"), u"\uFFFD");  // cut short
}

TEST(TextTest, Windows1252MapsTheHighControlRange) {
  // Windows-1252 assigns no character to 0x81; it maps to the control code of the same number, so
  // the round trip still works.
  const struct {
    unsigned char byte;
    char16_t wide;
  } cases[] = {{0x41, u'A'}, {0x80, u'\u20AC'}, {0x8A, u'\u0160'}, {0x9F, u'\u0178'},
               {0x81, u'\u0081'}, {0xB0, u'\u00B0'}, {0xFF, u'\u00FF'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.byte);
    EXPECT_EQ(AnsiCharToWide(c.byte), c.wide);
    unsigned char back = 0;
    ASSERT_TRUE(WideCharToAnsi(c.wide, back));
    EXPECT_EQ(back, c.byte);
  }
}

TEST(TextTest, CharactersOutsideWindows1252BecomeQuestionMarks) {
  EXPECT_EQ(WideToAnsi(u"a\u0416b"), "a?b");
  EXPECT_EQ(AnsiToWide(WideToAnsi(u"\u00C4\u20AC")), u"\u00C4\u20AC");
}

TEST(TextTest, PrintableBytesShowsWhatIsNoText) {
  // A std::string can hold the zero byte. Backslashes are doubled to tell them from escapes.
  const struct {
    std::string bytes;
    const char* shown;
  } cases[] = {
      {"VLS5", "VLS5"},
      {std::string("\0\x01\x7F\x80\xFF", 5), "\\x00\\x01\\x7F\\x80\\xFF"},
      {"a\\b\r\n", "a\\\\b\\x0D\\x0A"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(U8(PrintableBytes(c.bytes)), c.shown) << c.shown;
}

}  // namespace
