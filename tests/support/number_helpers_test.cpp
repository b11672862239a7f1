/*
 * Checks the conversions between numbers and text: padded decimals, floats with a fixed dot, bases
 * 36 and 62, and hex. Many rows pin down what happens to input that does not fit, since some
 * functions throw, some return a fallback and some also report to the log. TRecordingLog catches
 * those reports, so their number, order and text can be compared.
 */
#include "support/number_helpers.h"

#include <gtest/gtest.h>

#include "platform/rtl/exception.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "tests/support/recording_log.h"

namespace {

TEST(NumberHelpersTest, ZeroPaddingAndIntegerTexts) {
  EXPECT_EQ(IntToZeroPadded(7, 3), u"007");
  EXPECT_EQ(IntToZeroPadded(1234, 3), u"1234");
  // The minus sign counts towards the width and the zeros go in front of it: "-5" has two
  // characters, so one zero is added.
  EXPECT_EQ(IntToZeroPadded(-5, 3), u"0-5");
  EXPECT_TRUE(IsIntegerText(u"42"));
  EXPECT_TRUE(IsIntegerText(u"$1F"));
  EXPECT_FALSE(IsIntegerText(u"4.2"));
  EXPECT_FALSE(IsIntegerText(u""));
  EXPECT_EQ(IntPower(36, 0), 1);
  EXPECT_EQ(IntPower(36, 3), 46656);
  // A negative exponent gives 1, just as zero does.
  EXPECT_EQ(IntPower(2, -1), 1);
}

TEST(NumberHelpersTest, DotTextsIgnoreTheLocale) {
  TFormatSettingsScope scope;
  // The two separators are swapped, so a parser that followed the locale would read "1,234.5"
  // differently.
  FormatSettings().DecimalSeparator = u',';
  FormatSettings().ThousandSeparator = u'.';
  EXPECT_EQ(StrToFloatDot(u"1,234.5"), 1234.5L);
  EXPECT_EQ(StrToFloatDot(u"-0.25"), -0.25L);
  EXPECT_THROW(StrToFloatDot(u"1.2.3"), EConvertError);
  EXPECT_THROW(StrToFloatDot(u"abc"), EConvertError);
  EXPECT_EQ(FloatToStrDot(2.5), u"2.5");
  EXPECT_EQ(FloatToStrDot(1.0 / 3), u"0.333333333333333");
}

TEST(NumberHelpersTest, Base36DigitsAndTheirReports) {
  TRecordingLog log;
  const struct {
    const char16_t* text;
    int32_t value;
  } digits[] = {{u"0", 0}, {u"9", 9}, {u"a", 10}, {u"Z", 35}, {u"z", 35}};
  for (const auto& c : digits) {
    SCOPED_TRACE(U8(c.text));
    EXPECT_EQ(NrOf(c.text), c.value);
    // CharOf answers in lower case, so "Z" comes back as "z".
    EXPECT_EQ(CharOf(c.value), LowerCase(c.text));
  }
  // Valid digits report nothing, which is why the indexes below can start at 0.
  EXPECT_TRUE(log.Lines.empty());

  EXPECT_EQ(NrOf(u"ab"), -1);
  EXPECT_EQ(NrOf(u"!"), -1);
  EXPECT_EQ(CharOf(36), u"");
  ASSERT_EQ(log.Lines.size(), 3u);
  EXPECT_EQ(log.Lines[0].code, u"#hkfile004");
  EXPECT_EQ(log.Lines[0].text, u"String too long in NrOf(ab)");
  EXPECT_EQ(log.Lines[1].code, u"#hkfile005");
  EXPECT_EQ(log.Lines[1].text, u"Wrong Character in NrOf(\"!\")");
  EXPECT_EQ(log.Lines[2].type, 1005);
  EXPECT_EQ(log.Lines[2].text, u"Digit out of range in CharOf(36)");

  // 35 * 36 + 35 = 1295, the largest value that fits two digits.
  EXPECT_EQ(IntToBase36(1295, 2), u"zz");
  EXPECT_EQ(IntToBase36(36, 3), u"010");
  log.Lines.clear();
  EXPECT_EQ(IntToBase36(1296, 2), u"0");  // 36^2 does not fit: the first digit is lost
  ASSERT_EQ(log.Lines.size(), 1u);
  EXPECT_EQ(log.Lines[0].code, u"#hkfile008");
  EXPECT_EQ(log.Lines[0].text, u"iDigit out of range [0..35]: 36");
}

TEST(NumberHelpersTest, Base62Table) {
  const struct {
    int64_t value;
    int32_t width;
    // The digits run 0 to 9, a to z, A to Z, so 35 is "z", 36 is "A" and 61 is "Z". A value too
    // wide loses its leading digits, and a negative one gives zeros.
    const char16_t* text;
  } cases[] = {{61, 1, u"Z"}, {62, 1, u"0"}, {0, 3, u"000"}, {62, 2, u"10"}, {3843, 2, u"ZZ"},
               {-7, 3, u"000"}, {35, 1, u"z"}, {36, 1, u"A"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(IntToBase62(c.value, c.width), c.text);
  }
  EXPECT_EQ(CardinalToBase62(0xFFFFFFFFu, 6), u"4GFfc3");  // 4294967295 = 4*62^5 + ...
  EXPECT_EQ(Base62ToInt(u"4GFfc3"), 4294967295LL);
  EXPECT_EQ(Base62ToInt(u"xx10"), Base62Value(u"x") * 62 * 62 * 62 + Base62Value(u"x") * 62 * 62 + 62);
  // Only the last six characters count, so the leading 1 has no effect.
  EXPECT_EQ(Base62ToInt(u"1234567"), Base62ToInt(u"234567"));
  // A character that is no digit enters the sum as -1.
  EXPECT_EQ(Base62ToInt(u"1-"), 62 - 1);
  EXPECT_EQ(Base62Value(u""), -1);
  EXPECT_EQ(Base62Value(u"-"), -1);
  EXPECT_EQ(Base62Digit(62), u"0");
  EXPECT_EQ(Base62Digit(-1), u"0");
  EXPECT_EQ(KeepBase62Digits(u"a-b_C 9!"), u"abC9");
}

TEST(NumberHelpersTest, BinaryTextsInBase62) {
  EXPECT_EQ(BinStringToLong(u""), 0u);
  // The first character fills the lowest byte: A is 0x41 and B is 0x42, which gives 0x4241.
  EXPECT_EQ(BinStringToLong(u"AB"), 0x4241u);
  EXPECT_EQ(BinStringToLong(u"\u00ff\u00ff\u00ff\u00ff"), 0xFFFFFFFFu);
  try {
    BinStringToLong(u"abcde");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"BinStringToLong: String enthält mehr als 4 Zeichen.");
  }
  EXPECT_EQ(BinToBase62Text(u""), u"r");
  EXPECT_EQ(BinToBase62Text(u"A"), u"E000013");  // 65 = 1*62 + 3
  EXPECT_EQ(BinToBase62Text(u"AB").substr(0, 1), u"F");
  // One leading character and six digits for each started group of four: seven characters make two
  // groups, so 1 + 2 * 6 = 13.
  EXPECT_EQ(BinToBase62Text(u"ABCDEFG").size(), 13u);
  EXPECT_EQ(BinToBase62Text(u"ABCDEFG").substr(0, 1), u"3");
}

TEST(NumberHelpersTest, HexTexts) {
  // Codes below 16 are padded with a space, not a zero, and a code above 255 takes three digits.
  EXPECT_EQ(StrToHexText(u"A\u000f\u00ff\u0100"), u"41 FFF100");
  EXPECT_EQ(HexToInt(u"1f"), 31u);
  EXPECT_EQ(HexToInt(u" F"), 15u);
  EXPECT_EQ(HexToInt(u"x1-2"), 0x12u);
  EXPECT_EQ(HexTextToStr(u"41 F42"), u"A\u000fB");
  // The odd digit left at the end is dropped.
  EXPECT_EQ(HexTextToStr(u"414"), u"A");
  EXPECT_EQ(StrToHex4Text(u"A\u20ac"), u"004120AC");
  EXPECT_EQ(Hex4TextToStr(u"004120AC"), u"A\u20ac");
  EXPECT_THROW(Hex4TextToStr(u"00G1"), EConvertError);
  // The emoji is a surrogate pair, so the round trip covers a character of two UTF-16 units.
  const WideString sample = u"Gr\u00fc\u00dfe \U0001F600";
  EXPECT_EQ(Hex4TextToStr(StrToHex4Text(sample)), sample);
}

}  // namespace
