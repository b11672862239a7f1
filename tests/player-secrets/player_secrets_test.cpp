#include "player-secrets/player_secrets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container-config/key_chain.h"
#include "platform/rtl/text.h"
#include "tests/support/recording_log.h"

namespace player_secrets_test {

bool IsLetterOrDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

TEST(PlayerSecrets, TheBuildsValuesHaveTheirShapes) {
  const TPlayerSecrets built = BuiltPlayerSecrets();
  EXPECT_EQ(built.MenuToken.size(), 12u);
  EXPECT_EQ(built.MutexName.size(), 14u);
  for (const char16_t c : built.MutexName) EXPECT_TRUE(IsLetterOrDigit(c)) << static_cast<int>(c);
  // The enciphered text unwraps, under the key chain in force, to an 8-bit
  // text, as the container's crypto parameters take it.
  WideString password = UnwrapStoredKey(built.ContainerPasswordText);
  const TWipeOnExit wipe(password);
  EXPECT_FALSE(password.empty());
  EXPECT_NE(password, built.ContainerPasswordText);
  for (const char16_t c : password) EXPECT_LT(c, 256);
  const TPlayerSecrets current = PlayerSecrets();
  EXPECT_EQ(current.ContainerPasswordText, built.ContainerPasswordText);
  EXPECT_EQ(current.MenuToken, built.MenuToken);
  EXPECT_EQ(current.MutexName, built.MutexName);
}

TEST(PlayerSecrets, TestsReplaceTheValuesInForce) {
  const TPlayerSecrets built = BuiltPlayerSecrets();
  SetPlayerSecrets({u"QUJDRA==", u"abcdefghijkl", u"Mutex234567890"});
  EXPECT_EQ(PlayerSecrets().ContainerPasswordText, u"QUJDRA==");
  EXPECT_EQ(PlayerSecrets().MenuToken, u"abcdefghijkl");
  EXPECT_EQ(PlayerSecrets().MutexName, u"Mutex234567890");
  EXPECT_EQ(BuiltPlayerSecrets().MenuToken, built.MenuToken);
  SetPlayerSecrets(built);
  EXPECT_EQ(PlayerSecrets().MutexName, built.MutexName);
}

// Unwrapping the container password, sound or damaged, logs no secret: not
// the password, not its enciphered text (whole or damaged), not the other
// two values.
TEST(PlayerSecrets, NoSecretReachesALogLine) {
  const TPlayerSecrets built = BuiltPlayerSecrets();
  WideString password = UnwrapStoredKey(built.ContainerPasswordText);
  const TWipeOnExit wipe(password);
  const WideString& text = built.ContainerPasswordText;
  const WideString damaged[] = {
      text.substr(0, text.size() - 8),              // cut short
      text.substr(0, 4) + u"!" + text.substr(5),    // no Base64 any more
      WideString(text.rbegin(), text.rend()),       // other blocks
      text + text,                                  // too long
  };
  TRecordingLog recorder;
  WideString sound = UnwrapStoredKey(text);
  const TWipeOnExit wipe_sound(sound);
  for (const WideString& input : damaged) {
    WideString result = UnwrapStoredKey(input);
    const TWipeOnExit wipe_result(result);
  }
  ASSERT_FALSE(recorder.Lines.empty());  // the damaged texts were reported
  std::vector<WideString> secrets = {password, text, built.MenuToken, built.MutexName};
  secrets.insert(secrets.end(), std::begin(damaged), std::end(damaged));
  for (const TRecordingLog::Line& logged : recorder.Lines) {
    // An error report: its output and its code.
    const WideString line = logged.type == 0 ? logged.text + u" " + logged.code : logged.text;
    for (const WideString& secret : secrets) {
      EXPECT_EQ(line.find(secret), WideString::npos) << WideToUtf8(line);
    }
  }
}

}  // namespace player_secrets_test
