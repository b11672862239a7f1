/*
 * Checks Format against expected texts, one directive or option at a time, then the errors for
 * unsuitable arguments, the locale's separators and the narrow-string overload. Arguments keep
 * their type, and a directive accepts only fitting ones.
 */
#include "platform/rtl/format.h"

#include <gtest/gtest.h>

#include "platform/rtl/exception.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/text.h"

namespace {

struct FormatCase {
  const char* format;
  // This list does not own its elements; they live as long as the cases array because the rows are
  // written in place there.
  std::initializer_list<TVarRec> args;
  const char* expected;
};

TEST(FormatTest, DirectivesProduceTheRunTimeLibraryForms) {
  // Precision depends on the directive: least digits for %d, with zeros after the sign (-5 gives
  // -00005), most characters for %s, and total digits for %e, so %.3e gives -1.23E-004. Halves
  // round away from zero, 0.125 to 0.13, and -0.0004 at three decimals loses its sign.
  const FormatCase cases[] = {
      {"%d", {42}, "42"},
      {"%.5d", {2156}, "02156"},
      {"%.5d", {123456}, "123456"},
      {"%.5d", {-5}, "-00005"},
      {"%5d|%-5d|", {7, 7}, "    7|7    |"},
      {"%u", {-1}, "4294967295"},
      {"%x", {255}, "FF"},
      {"%.8x", {-1}, "FFFFFFFF"},
      {"%d", {int64_t{-9000000000}}, "-9000000000"},
      {"%s and %s", {"ansi", u"wide"}, "ansi and wide"},
      {"%.3s", {u"abcdef"}, "abc"},
      {"%1:s %0:s", {u"a", u"b"}, "b a"},
      {"%*d", {4, 1}, "   1"},
      {"100%%", {}, "100%"},
      {"%f", {1.0051}, "1.01"},
      {"%.2f", {0.125}, "0.13"},
      {"%.0f", {2.5}, "3"},
      {"%.3f", {-0.0004}, "0.000"},
      {"%e", {1234.5}, "1.23450000000000E+003"},
      {"%.3e", {-0.00012345}, "-1.23E-004"},
      {"%g", {0.1}, "0.1"},
      {"%g", {1e20}, "1E20"},
      {"%g", {1.5e-7}, "1.5E-7"},
      {"%g", {123456.0}, "123456"},
      {"%n", {1234567.891}, "1,234,567.89"},
      {"%m", {-1234.5}, "($1,234.50)"},
      {"%m", {3.0}, "$3.00"},
      {"%s", {u'x'}, "x"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(U8(Format(W(c.format), c.args)), c.expected);
  }
}

TEST(FormatTest, MismatchedOrMissingArgumentsRaiseConvertError) {
  EXPECT_THROW(Format(u"%d", {u"text"}), EConvertError);
  EXPECT_THROW(Format(u"%s", {5}), EConvertError);
  EXPECT_THROW(Format(u"%f", {1}), EConvertError);  // integers are not floats
  EXPECT_THROW(Format(u"%d %d", {1}), EConvertError);
  EXPECT_THROW(Format(u"%c", {u'c'}), EConvertError);
  EXPECT_THROW(Format(u"%", {1}), EConvertError);
  try {
    Format(u"%d", {});
    FAIL();
  } catch (const EConvertError& e) {
    // The message quotes the whole format text.
    EXPECT_EQ(e.Message(), u"No argument for format '%d'");
  }
}

TEST(FormatTest, FloatsFollowTheLocaleSeparators) {
  TFormatSettingsScope scope;
  FormatSettings().DecimalSeparator = u',';
  FormatSettings().ThousandSeparator = u'.';
  EXPECT_EQ(Format(u"%n", {1234.5}), u"1.234,50");
  EXPECT_EQ(FloatToStrF(0.25L, TFloatFormat::ffGeneral, 15, 0), u"0,25");
}

TEST(FormatTest, AnsiOverloadKeepsWindows1252Bytes) {
  // A lone E9 byte is not valid UTF-8, so a detour through UTF-8 would damage it.
  EXPECT_EQ(Format("%s\xE9", {"caf"}), "caf\xE9");
}

}  // namespace
