/*
 * Checks that a file extension and a URL protocol are registered under the expected keys and that
 * the program behind them can be looked up again. Each test makes a TRegistrySandbox first, so the
 * registry calls after it work on the sandbox's store. The keys are read back through a separate
 * TRegistry or through GetAssociatedExe. Where messages matter, a TRecordingLog has to be alive
 * before the registration call, since it collects lines only during its lifetime.
 */
#include "support/registration.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/rtl/text.h"
#include "platform/win/registry.h"
#include "platform/win/shell.h"
#include "tests/platform/win/registry_sandbox.h"
#include "tests/support/recording_log.h"

namespace {

// Two states of the store are compared as whole strings. A file that cannot be opened gives an
// empty text, so equality alone would prove little; the count of values in the test covers that
// case.
std::string StoreText(const TRegistrySandbox& sandbox) {
  std::ifstream in(sandbox.File(HKEY_CURRENT_USER));
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A key that cannot be opened fails the test and names the key, but the test goes on.
WideString Default(const WideString& key) {
  TRegistry reg(KEY_READ);
  EXPECT_TRUE(reg.OpenKeyReadOnly(key)) << U8(key);
  return reg.ReadString(u"");
}

TEST(RegistrationTest, FileExtensionWritesExactlyItsKeys) {
  TRegistrySandbox sandbox;
  TRecordingLog log;
  // Only the difference to this count is checked, so notifications from earlier tests do no harm.
  const int32_t notices = ShellChangeNotifyCount();
  const WideString exe = u"/opt/My Player/player";
  RegisterFileExtension(u"qxefile", u"Kestrova.File", exe, u"Kestrova course", 1, u" -f \"%1\"");
  EXPECT_EQ(Default(u"Software\\Classes\\.qxefile"), u"Kestrova.File");
  // The value is empty, so the real check here is that Default can open the ShellNew key.
  EXPECT_EQ(Default(u"Software\\Classes\\.qxefile\\Kestrova.File\\ShellNew"), u"");
  EXPECT_EQ(Default(u"Software\\Classes\\Kestrova.File"), u"Kestrova course");
  EXPECT_EQ(Default(u"Software\\Classes\\Kestrova.File\\DefaultIcon"), exe + u",1");
  EXPECT_EQ(Default(u"Software\\Classes\\Kestrova.File\\shell\\open\\command"),
            u"\"/opt/My Player/player\" -f \"%1\"");
  EXPECT_EQ(ShellChangeNotifyCount(), notices + 1);
  EXPECT_TRUE(log.Has(u"register qxefile extension..."));

  // Nothing else was written, and a second run changes nothing.
  const std::string first = StoreText(sandbox);
  // The five are the default values read above; a sixth string value anywhere in the store would
  // fail here.
  size_t values = 0;
  for (size_t at = first.find("=sz:"); at != std::string::npos; at = first.find("=sz:", at + 1)) ++values;
  EXPECT_EQ(values, 5u);
  RegisterFileExtension(u"qxefile", u"Kestrova.File", exe, u"Kestrova course", 1, u" -f \"%1\"");
  EXPECT_EQ(StoreText(sandbox), first);

  // The extension leads to its class and from there to the open command, whose quotes and
  // arguments are cut off. An empty verb gives the same result as "open", and a class name can be
  // looked up directly.
  EXPECT_EQ(GetAssociatedExe(u".qxefile", u""), exe);
  EXPECT_EQ(GetAssociatedExe(u".QXEFILE", u"open"), exe);
  EXPECT_EQ(GetAssociatedExe(u"Kestrova.File", u""), exe);
  EXPECT_EQ(GetAssociatedExe(u".qxefile", u"print"), u"");
  EXPECT_EQ(GetAssociatedExe(u".unknown", u""), u"");
}

TEST(RegistrationTest, UrlProtocolKeys) {
  TRegistrySandbox sandbox;
  // The arguments come without a leading blank here, and the command still has one after the
  // quoted path, unlike the extension call, which passes the blank itself.
  RegisterUrlProtocol(u"kestrova", u"/opt/player", u"-video \"%1\"", 2);
  EXPECT_EQ(Default(u"Software\\Classes\\kestrova"), u"URL:kestrova Protocol");
  TRegistry reg(KEY_READ);
  ASSERT_TRUE(reg.OpenKeyReadOnly(u"Software\\Classes\\kestrova"));
  // An absent value could also read as empty text, so its existence is checked on its own.
  EXPECT_TRUE(reg.ValueExists(u"URL Protocol"));
  EXPECT_EQ(reg.ReadString(u"URL Protocol"), u"");
  EXPECT_EQ(Default(u"Software\\Classes\\kestrova\\shell\\open\\command"), u"\"/opt/player\" -video \"%1\"");
  EXPECT_EQ(Default(u"Software\\Classes\\kestrova\\DefaultIcon"), u"/opt/player,2");
  EXPECT_EQ(GetAssociatedExe(u"kestrova", u""), u"/opt/player");
}

TEST(RegistrationTest, FailuresAreLogged) {
  TRegistrySandbox sandbox;
  TRecordingLog log;
  // From here on writes fail, and both calls must still return normally: the failure shows only in
  // the log.
  RegistryStore::SetFault(HKEY_CURRENT_USER, TRegFault::ReadOnly);
  RegisterFileExtension(u"qxeswf", u"Kestrova.Swf", u"/opt/player", u"d", 0, u"");
  RegisterUrlProtocol(u"kestrova", u"/opt/player", u"", 0);
  bool extension = false, protocol = false;
  for (const auto& line : log.Lines) {
    // rfind with start 0 matches only at the beginning, so the error wording after the prefix may
    // vary.
    extension |= line.type == 1005 && line.text.rfind(u"failed to register file extension  Error: ", 0) == 0;
    protocol |= line.type == 1005 && line.text.rfind(u"failed to register protocol  Error: ", 0) == 0;
  }
  EXPECT_TRUE(extension);
  EXPECT_TRUE(protocol);
}

TEST(RegistrationTest, LegacyUnquotedCommandsAreReadToTheFirstBlank) {
  TRegistrySandbox sandbox;
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(u"Software\\Classes\\Old.File\\shell\\open\\command", true));
  reg.WriteString(u"", u"/opt/old/player -f \"%1\"");
  EXPECT_EQ(GetAssociatedExe(u"Old.File", u""), u"/opt/old/player");
  reg.WriteString(u"", u"\"" + WideString(300, u'x') + u"\"");
  EXPECT_EQ(GetAssociatedExe(u"Old.File", u""), u"");  // would not fit 260 characters
}

}  // namespace
