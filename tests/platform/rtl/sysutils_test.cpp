/*
 * Checks the text and file helpers: parsing integers, floats and booleans, formatting floats,
 * trimming, replacing and comparing text, and looking for files. Most tests walk a table of cases
 * and put the input text in the trace, so that a failure names its case. The parsers are called in
 * forms that return false, raise EConvertError or fall back to a default.
 */
#include "platform/rtl/sysutils.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/rtl/exception.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/text.h"

namespace {

TEST(SysUtilsTest, IntegerTextsParseAsTheRunTimeLibraryDoes) {
  // Leading blanks pass but trailing ones do not, and $, 0x and x introduce hexadecimal.
  // Hexadecimal digits may fill all 32 bits, so $FFFFFFFF gives -1, while decimal 2147483648 is
  // one above the maximum and fails.
  const struct {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"0", true, 0},          {"  42", true, 42},       {"-17", true, -17},     {"+5", true, 5},
      {"$A", true, 10},        {"0x1f", true, 31},       {"xFF", true, 255},     {"$FFFFFFFF", true, -1},
      {"2147483647", true, 2147483647}, {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0}, {"", false, 0},          {" ", false, 0},        {"12 ", false, 0},
      {"1.5", false, 0},       {"abc", false, 0},        {"-", false, 0},        {"$", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t v = 12345;
    EXPECT_EQ(TryStrToInt(W(c.text), v), c.ok);
    // The value is compared on success only; what a failed parse leaves in v is not laid down
    // here.
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
  EXPECT_THROW(StrToInt(u"x1z"), EConvertError);
  EXPECT_EQ(StrToIntDef(u"nope", 7), 7);
}

TEST(SysUtilsTest, FloatTextsUseTheGivenSeparator) {
  // Blanks may stand on both sides here, unlike for integers. Digits on one side of the separator
  // are enough, an exponent needs digits of its own, and grouping commas and values beyond the
  // range are refused.
  const struct {
    const char* text;
    char16_t separator;
    bool ok;
    long double value;
  } cases[] = {
      {"3.5", u'.', true, 3.5L},  {" -2.25 ", u'.', true, -2.25L}, {"1e3", u'.', true, 1000.0L},
      {".5", u'.', true, 0.5L},   {"5.", u'.', true, 5.0L},       {"3,5", u'.', false, 0},
      {"3,5", u',', true, 3.5L},  {"1,000.5", u'.', false, 0},    {"", u'.', false, 0},
      {"1e", u'.', false, 0},     {"e5", u'.', false, 0},         {"1e99999", u'.', false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    long double v = 0;
    EXPECT_EQ(TryStrToFloat(W(c.text), v, c.separator), c.ok);
    if (c.ok) {
      // Plain equality works because the expected values are all exact in binary.
      EXPECT_EQ(v, c.value);
    }
  }
}

TEST(SysUtilsTest, FloatToStrUsesTheGeneralForm) {
  // Fifteen significant digits are kept: 1234567890123456 rounds to 1.23456789012346E15, while the
  // number with 15 digits stays plain. At the small end 0.00001 is still plain and 0.000001
  // becomes 1E-6.
  const struct {
    long double value;
    const char* text;
  } cases[] = {{0.1L, "0.1"},       {1e20L, "1E20"},     {1.5e-7L, "1.5E-7"},  {-2.5L, "-2.5"},
               {123456789012345.0L, "123456789012345"}, {1234567890123456.0L, "1.23456789012346E15"},
               {0.00001L, "0.00001"}, {0.000001L, "1E-6"}, {0.0L, "0"},          {100.0L, "100"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(U8(FloatToStr(c.value)), c.text);
  }
}

TEST(SysUtilsTest, BooleanTextsAreNumbersOrTheTwoWords) {
  // A number is true unless it is zero, and fractions count, so 2.5 is true. The two words pass in
  // any case and with blanks around them, but $1 fails although the integer parser takes that
  // prefix.
  const struct {
    const char* text;
    bool valid;
    bool value;
  } cases[] = {{"1", true, true},      {"0", true, false},     {"-1", true, true},   {"0.0", true, false},
               {"2.5", true, true},    {" 7 ", true, true},    {"TRUE", true, true}, {"false", true, false},
               {" True ", true, true}, {"FaLsE", true, false}, {"", false, false},   {"yes", false, false},
               {"on", false, false},   {"t", false, false},    {"$1", false, false}, {"truex", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Starting from the opposite of the expected value catches a parse that reports success
    // without storing its result.
    bool value = !c.value;
    EXPECT_EQ(TryStrToBool(W(c.text), value), c.valid);
    if (c.valid) {
      EXPECT_EQ(value, c.value);
      EXPECT_EQ(StrToBool(W(c.text)), c.value);
    } else {
      try {
        StrToBool(W(c.text));
        ADD_FAILURE() << "no error";
      } catch (const EConvertError& error) {
        EXPECT_EQ(U8(error.Message()), "'" + std::string(c.text) + "' is not a valid boolean value");
      }
    }
  }
}

TEST(SysUtilsTest, TextHelpers) {
  EXPECT_EQ(Trim(WideStringView(u" \t a b \r\n")), u"a b");
  EXPECT_EQ(TrimLeft(u"  x "), u"x ");
  EXPECT_EQ(IntToHex(255, 4), u"00FF");
  // The width is a minimum, so the eight digits of -1 are not cut to two.
  EXPECT_EQ(IntToHex(-1, 2), u"FFFFFFFF");
  EXPECT_TRUE(SameText(u"Hello", u"hELLO"));
  EXPECT_FALSE(SameText(u"\u00E9", u"\u00C9"));  // A to Z only
  EXPECT_TRUE(AnsiSameText(u"\u00E9", u"\u00C9"));
  // Both replaces all three letters regardless of case; with None the capitals stay.
  EXPECT_EQ(StringReplace(u"aAbA", u"a", u"x", TReplaceFlag::Both), u"xxbx");
  EXPECT_EQ(StringReplace(u"aAbA", u"a", u"x", TReplaceFlag::None), u"xAbA");
  // Positions count from 1, which leaves 0 for no match, the answer also given for an empty search
  // text.
  EXPECT_EQ(Pos(u"lo", u"hello"), 4);
  EXPECT_EQ(Pos(u"", u"hello"), 0);
}

TEST(SysUtilsTest, AnsiSameTextAgreesWithTheCollation) {
  // Printable ASCII is matched without the collator: every pair of its
  // characters, and texts of several, must be judged as the collation does.
  for (char16_t x = 0x20; x < 0x7F; ++x) {
    // The 95 characters give 9025 ordered pairs, so both argument orders are covered; the
    // assertion stops at the first mismatch.
    for (char16_t y = 0x20; y < 0x7F; ++y) {
      const WideString a(1, x), b(1, y);
      ASSERT_EQ(AnsiSameText(a, b), AnsiCompareText(a, b) == 0) << static_cast<int>(x) << " " << static_cast<int>(y);
    }
  }
  const struct {
    const char16_t* a;
    const char16_t* b;
  } cases[] = {
      {u"FieldName", u"fIELDnAME"}, {u"a b", u"ab"}, {u"a-b", u"ab"}, {u"ab", u"abc"},
      {u"a\u0001b", u"ab"},  // a control character leaves the fast path
      {u"caf\u00E9", u"CAF\u00C9"}, {u"", u""}, {u"", u"a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AnsiSameText(c.a, c.b), AnsiCompareText(c.a, c.b) == 0) << WideToUtf8(c.a) << " / " << WideToUtf8(c.b);
  }
}

TEST(SysUtilsTest, FileExistsSeesFilesAndLinksButNotFolders) {
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
  char folder_template[] = "/tmp/vlr_fileexists_XXXXXX";
  ASSERT_NE(mkdtemp(folder_template), nullptr);
  const std::string folder = folder_template;
  const std::string file = folder + "/f\xc3\xa9.txt";  // a name outside ASCII
  std::fclose(std::fopen(file.c_str(), "w"));
  ASSERT_EQ(symlink(file.c_str(), (folder + "/link").c_str()), 0);
  // The target is never created. FileExists judges a link by what it points to, so this one must
  // count as missing.
  ASSERT_EQ(symlink((folder + "/gone").c_str(), (folder + "/dangling").c_str()), 0);
  EXPECT_TRUE(FileExists(W(file)));
  EXPECT_TRUE(FileExists(W(folder + "/link")));
  EXPECT_FALSE(FileExists(W(folder + "/dangling")));
  EXPECT_FALSE(FileExists(W(folder)));
  EXPECT_FALSE(FileExists(u""));
  // rmdir takes only an empty folder, so the entries go first; removing a link leaves its target
  // alone.
  for (const char* name : {"/f\xc3\xa9.txt", "/link", "/dangling"}) std::remove((folder + name).c_str());
  rmdir(folder.c_str());
}

}  // namespace
