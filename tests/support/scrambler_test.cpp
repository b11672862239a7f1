/*
 * Checks ScrambleString and UnscrambleString as a pair: texts of up to 62 characters come back
 * unchanged, and altered or foreign ones are recognised. UnscrambleString reports failure by
 * returning kScrambleErrorText, so a caller has to compare the result with it. A text that is too
 * long is reported through the log, which a TRecordingLog captures.
 */
#include "support/scrambler.h"

#include <gtest/gtest.h>

#include "platform/rtl/text.h"
#include "tests/support/recording_log.h"

namespace {

// Codes(16, 62) runs from 16 to 77 and Codes(194, 62) from 194 to 255, which tries both ends of
// the character range at full length.
WideString Codes(char16_t first, size_t count) {
  WideString text;
  for (size_t i = 0; i < count; ++i) text += static_cast<char16_t>(first + i);
  return text;
}

TEST(ScramblerTest, RoundTripsEveryTextWithinItsCapacity) {
  TRecordingLog log;
  const WideString texts[] = {u"",
                              u"x",
                              u"password",
                              u"0123456789",
                              WideString(1, char16_t(16)),
                              WideString(1, char16_t(255)),
                              Codes(16, 62),
                              Codes(194, 62),
                              u"Gr\u00fc\u00dfe aus K\u00f6ln",
                              WideString(62, u'Z')};
  for (const WideString& text : texts) {
    SCOPED_TRACE(U8(text));
    const WideString scrambled = ScrambleString(text);
    // Each character takes two places and four more are added, so 10 characters give 24 and 62
    // give 128; an empty text stays empty.
    EXPECT_EQ(scrambled.size(), text.empty() ? 0 : 2 * text.size() + 4);
    for (char16_t c : scrambled) EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z'));
    EXPECT_EQ(UnscrambleString(scrambled), text);
  }
  EXPECT_TRUE(log.Lines.empty());
  EXPECT_EQ(ScrambleString(u"0123456789").size(), 24u);
}

TEST(ScramblerTest, TheScrambledFormHidesTheText) {
  EXPECT_NE(ScrambleString(u"aaaa"), ScrambleString(u"aaab"));
  // The result depends on the text alone, with no random part.
  EXPECT_EQ(ScrambleString(u"same"), ScrambleString(u"same"));
  EXPECT_EQ(ScrambleString(u"secret").find(u"736563726574"), WideString::npos);
}

TEST(ScramblerTest, ChangedTextsFailTheCheck) {
  const WideString scrambled = ScrambleString(u"registry value");
  int failures = 0;
  int changes = 0;
  for (size_t i = 1; i + 1 < scrambled.size(); ++i) {  // the outer check characters are not verified
    for (char16_t c : {u'0', u'A', u'K', u'Z'}) {
      // Putting in the character already there would change nothing and must not count.
      if (scrambled[i] == c) continue;
      WideString changed = scrambled;
      changed[i] = c;
      ++changes;
      failures += UnscrambleString(changed) == kScrambleErrorText;
    }
  }
  // The 14 characters scramble to 32, which leaves 30 positions with four tries each. If all 120
  // were real changes, at least 114 would have to be detected.
  EXPECT_GE(failures * 100, changes * 95);  // "in nearly all cases"
}

TEST(ScramblerTest, ShortAndForeignTextsGiveTheErrorText) {
  TRecordingLog log;
  // Even one character scrambles to six, so the texts of up to four are too short to be genuine.
  for (const char16_t* text : {u"A", u"AB", u"ABC", u"ABCD", u"not scrambled", u"\u00e4\u00f6\u00fc\u00df!"}) {
    SCOPED_TRACE(U8(text));
    EXPECT_EQ(UnscrambleString(text), kScrambleErrorText);
  }
  EXPECT_EQ(UnscrambleString(u""), u"");
}

TEST(ScramblerTest, TooLongTextsAreReportedNotRoundTripped) {
  TRecordingLog log;
  // One character more than the capacity. What comes back is left open; it just must not equal the
  // text.
  const WideString text(63, u'x');
  EXPECT_NE(UnscrambleString(ScrambleString(text)), text);
  bool reported = false;
  for (const auto& line : log.Lines) reported |= line.code == u"#hkfile009" && line.text == u"String too long.";
  EXPECT_TRUE(reported);
}

}  // namespace
