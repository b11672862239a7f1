/*
 * Checks the lookup of named parameters and the splitting of the raw command line into tokens.
 * Both work on the command line last set through SetCommandLine, so the checks in a test depend on
 * the latest call above them.
 */
#include "support/command_line_helpers.h"

#include <gtest/gtest.h>

#include "platform/rtl/text.h"
#include "platform/win/command_line.h"

namespace {

TEST(CommandLineHelpersTest, ParametersAndValues) {
  SetCommandLine({u"/opt/vantor/player", u"-f", u"a.qxe", u"-f", u"b.qxe", u"-REG", u"-l", u"-x"});
  // The name is given without its dash and compared with case. It occurs twice here, and the last
  // one wins: b.qxe, not a.qxe.
  EXPECT_EQ(GetParamValue(u"f", u"none"), u"b.qxe");
  EXPECT_EQ(GetParamValue(u"x", u"none"), u"none");  // the last argument is never a name
  EXPECT_EQ(GetParamValue(u"l", u"none"), u"-x");
  EXPECT_EQ(GetParamValue(u"F", u"none"), u"none");
  EXPECT_TRUE(HasParam(u"REG"));
  EXPECT_FALSE(HasParam(u"reg"));
  EXPECT_TRUE(HasParam(u"x"));
  EXPECT_FALSE(HasParam(u"/opt/vantor/player"));
  SetCommandLine({u"/opt/vantor/player"});
  EXPECT_FALSE(HasParam(u""));
  EXPECT_EQ(GetParamValue(u"f", u"d"), u"d");
}

TEST(CommandLineHelpersTest, RawTokens) {
  SetCommandLine({u"/opt/vantor/player", u"/home/u/My Files/course.qxefile", u"-l", u"it's"});
  EXPECT_EQ(GetCommandLineW(), u"/opt/vantor/player \"/home/u/My Files/course.qxefile\" -l it's");
  EXPECT_EQ(GetCmdLineToken(0), u"/opt/vantor/player");
  EXPECT_EQ(GetCmdLineToken(1), u"\"/home/u/My Files/course.qxefile\"");
  EXPECT_EQ(GetCmdLineToken(2), u"-l");
  EXPECT_EQ(GetCmdLineToken(3), u"it's");  // an open single quote runs to the end
  EXPECT_EQ(GetCmdLineToken(4), u"");
  // The joined line is p "'a b'" c. The double quote sets the flag and the single quote clears it,
  // so the space splits the argument.
  SetCommandLine({u"p", u"'a b'", u"c"});
  // Either quote toggles the one flag, so mixed quotes cancel each other.
  EXPECT_EQ(GetCmdLineToken(1), u"\"'a");
  EXPECT_EQ(GetCmdLineToken(2), u"b'\"");
  SetCommandLine({u"p", u"x", u"", u"y"});
  EXPECT_EQ(GetCmdLineToken(2), u"\"\"");
  EXPECT_EQ(GetCmdLineToken(3), u"y");
}

}  // namespace
