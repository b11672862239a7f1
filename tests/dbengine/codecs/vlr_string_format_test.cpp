/*
 * Checks the conversions between raw bytes and text forms, chosen by a numeric identifier.
 * BytesToFormat and FormatToBytes look up the registered format and must undo each other. A
 * format's own ToStr is lenient and skips characters, while FormatToBytes raises on text that is
 * not valid. The last test covers the line-break helpers.
 */
#include "dbengine/codecs/vlr_string_format.h"

#include <gtest/gtest.h>

#include "platform/rtl/text.h"

namespace vlr {
namespace {

TEST(StringFormatTest, RegisteredFormatsByIdentifier) {
  struct Case {
    int32_t id;
    const char* name;
  } cases[] = {{1, "copy Input to Output"}, {16, "Hexadecimal"}, {1016, "Hexadecimal lowercase"},
               {4196, "MIME Base 64"},       {-1, "MIME Base 64"}, {21845, "UU Coding"}, {22616, "XX Coding"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_NE(FindStringFormat(c.id), nullptr);
    EXPECT_EQ(FindStringFormat(c.id)->Name(), c.name);
  }
  // The lookup answers an unknown identifier with null, while the conversion below raises and
  // names the number.
  EXPECT_EQ(FindStringFormat(7), nullptr);
  try {
    BytesToFormat("x", 1, 7);
    ADD_FAILURE() << "no exception";
  } catch (const EStringFormat& e) {
    EXPECT_EQ(U8(e.Message()), "String Format \"7\" not exists.");
  }
}

TEST(StringFormatTest, TextFormsOfBytes) {
  struct Case {
    int32_t id;
    AnsiString bytes;
    const char* text;
  } cases[] = {
      {16, AnsiString("\x00\xAB\x1f", 3), "00AB1F"},
      {1016, AnsiString("\x00\xAB\x1f", 3), "00ab1f"},
      {4196, "ab", "YWI="},
      {21845, "Cat", "#0V%T"},
      {1, "as is", "as is"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(BytesToFormat(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), c.id), c.text);
    // A length of -1 has the text measured up to its terminator.
    EXPECT_EQ(FormatToBytes(c.text, -1, c.id), c.bytes);
  }
}

TEST(StringFormatTest, ReadingSkipsWhatItCannotUse) {
  // Separators and the z's are skipped, and the single digit left at the end makes no byte.
  EXPECT_EQ(TStringFormat_HEX::Class().ToStr("0a-Bc zz 1"), "\x0A\xBC");
  // An x drops the digits before it, so only 34 is left.
  EXPECT_EQ(TStringFormat_HEX::Class().ToStr("12x34"), "\x34");
  EXPECT_EQ(TStringFormat_MIME64::Class().ToStr("YWI"), "ab");
  // Padding ends a group but not the reading: "YQ==" gives "a" and "YWJj" gives "abc".
  EXPECT_EQ(TStringFormat_MIME64::Class().ToStr("YQ==YWJj"), "aabc");
  EXPECT_EQ(TStringFormat_MIME64::Class().ToStr("YW Jj\r\n"), "abc");
}

TEST(StringFormatTest, UUAndXXRoundTripOverSeveralLines) {
  AnsiString bytes;
  for (int i = 0; i < 100; ++i) bytes.push_back(static_cast<char>(i * 7));
  for (int32_t id : {21845, 22616}) {
    SCOPED_TRACE(id);
    const AnsiString text = BytesToFormat(bytes.data(), 100, id);
    // The 100 bytes split into 45, 45 and 10. Each line has one length character and then four
    // characters per three bytes, so 15, 15 and 4 groups make 139 in all, with no room for line
    // breaks.
    EXPECT_EQ(text.size(), 3u + 4 * (15 + 15 + 4));
    EXPECT_TRUE(FindStringFormat(id)->IsValid(text, true));
    EXPECT_EQ(FormatToBytes(text.data(), static_cast<int32_t>(text.size()), id), bytes);
  }
}

TEST(StringFormatTest, RefusedTexts) {
  struct Case {
    int32_t id;
    const char* text;
    const char* message;
  } cases[] = {
      {16, "00GG", "Input is not an valid Hexadecimal Format."},
      {21845, "N", "Input is not an valid UU Coding Format."},  // length 46
      {21845, "#0V%", "Input is not an valid UU Coding Format."},
      {22616, "+~", "Input is not an valid XX Coding Format."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      FormatToBytes(c.text, -1, c.id);
      ADD_FAILURE() << "no exception";
    } catch (const EStringFormat& e) {
      EXPECT_EQ(U8(e.Message()), c.message);
    }
  }
}

TEST(StringFormatTest, LineBreaks) {
  const AnsiString line(64, 'a');
  // Once a text is longer than one line, each full line gets a break, the last one included. A
  // shorter rest gets none, and a text of exactly one line stays as it is.
  EXPECT_EQ(BreakLines(line + line, 64), line + "\r\n" + line + "\r\n");
  EXPECT_EQ(BreakLines(line + line + "bc", 64), line + "\r\n" + line + "\r\nbc");
  EXPECT_EQ(BreakLines(line, 64), line);
  EXPECT_EQ(BreakLines("abc", 0), "abc");
  EXPECT_EQ(RemoveLineBreaks("a\r\nb\nc\r"), "abc");
}

}  // namespace
}  // namespace vlr
