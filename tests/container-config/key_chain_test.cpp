/*
 * Checks the chain of keys behind stored configuration values. The first-stage key opens the inner
 * key, the inner key opens the configuration password, and the password opens the values
 * themselves. The settings are shared by the whole process, so tests that need another chain
 * install it through TKeyChainScope, which puts the program's own back. A stage that fails writes
 * to the log and returns empty text instead of raising, which is why the tests also watch the
 * recorded lines.
 */
#include "container-config/key_chain.h"

#include <gtest/gtest.h>

#include <string>

#include "container-config/string_cipher.h"
#include "container-config/tolbeck_config.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "tests/container-config/config_test_support.h"
#include "tests/support/recording_log.h"

namespace {

// What the program's own chain unwraps to; documented here so that the
// defaults stay what stored configurations were made with.
constexpr char16_t kDefaultInnerKey[] = u"mE2pJyH7Ph77LcLANtWMj3NjuFLiMoi6BfBslgifG5z3eipQ6NrAJV";
constexpr char16_t kDefaultConfigPassword[] = u"fiPy2fPypNWOA6aYNmxUdD";

// Lower-case digits do not pass, as encoded values are written in upper case. Empty text passes.
bool IsUpperHex(const WideString& text) {
  for (char16_t c : text) {
    if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))) return false;
  }
  return true;
}

// A chain of the test's own, made with the string ciphers.
TKeyChainSettings OwnChain(const WideString& first, const WideString& inner, const WideString& password) {
  // Each text is encrypted under the key that the stage before it yields, which is the order in
  // which the chain is later unwrapped.
  return {first, AnsiToWide(Encrypt3DES(inner, first)), AnsiToWide(EncryptBlowfish(password, inner))};
}

TEST(KeyChainTest, TheProgramsChainHasTheSizesOfItsFormsAndUnwraps) {
  TRecordingLog log;
  const TKeyChainSettings chain = DefaultKeyChainSettings();
  EXPECT_EQ(chain.FirstStageKey.size(), 31u);
  // The sizes fit UTF-16 text with an 8-byte header in Base64: 54 characters give 108 + 8 = 116
  // bytes, or 39 groups of four. The 22-character password gives 44 + 8 = 52 bytes, or 18 groups.
  EXPECT_EQ(chain.InnerKeyText.size(), 156u);
  EXPECT_EQ(chain.ConfigPasswordText.size(), 72u);
  EXPECT_EQ(GetInnerKey(chain.InnerKeyText), kDefaultInnerKey);
  EXPECT_EQ(UnwrapStoredKey(chain.ConfigPasswordText), kDefaultConfigPassword);
  EXPECT_EQ(GetConfigPassword(), kDefaultConfigPassword);
  // A failing stage would not raise, so an empty log is the sign that each one worked.
  EXPECT_TRUE(log.Lines.empty());
}

TEST(KeyChainTest, UnwrapStoredKeyOpensAnyTextStoredUnderTheInnerKey) {
  TRecordingLog log;
  const WideString stored = AnsiToWide(EncryptBlowfish(u"container password", kDefaultInnerKey));
  EXPECT_EQ(UnwrapStoredKey(stored), u"container password");
}

TEST(KeyChainTest, EncodedValuesRoundTripAndDifferEachTime) {
  TRecordingLog log;
  // Covers a single character, letters outside ASCII, a surrogate pair and a text of many blocks.
  const WideString texts[] = {u"k", u"video key 0123456789", W("Schlüssel 日本 😀"), WideString(300, u'x')};
  for (const WideString& text : texts) {
    SCOPED_TRACE(U8(text));
    const WideString first = TTolbeckConfig::EncodeConfig(text);
    const WideString second = TTolbeckConfig::EncodeConfig(text);
    EXPECT_NE(first, second);
    EXPECT_TRUE(IsUpperHex(first));
    EXPECT_EQ(first.size() % 8, 0u);  // two digits per Base64 character, four characters per group
    EXPECT_EQ(TTolbeckConfig::DecodeConfig(first), text);
    EXPECT_EQ(TTolbeckConfig::DecodeConfig(second), text);
    EXPECT_EQ(TTolbeckConfig::DecodeConfig(LowerCase(first)), text);
  }
  // Empty text stays empty both ways and is not treated as a failure.
  EXPECT_EQ(TTolbeckConfig::EncodeConfig(u""), u"");
  EXPECT_EQ(TTolbeckConfig::DecodeConfig(u""), u"");
  EXPECT_TRUE(log.Lines.empty());
}

TEST(KeyChainTest, AnotherChainOpensOnlyWhatWasEncodedUnderIt) {
  TRecordingLog log;
  // Must be encoded before the scope below replaces the chain.
  const WideString under_default = TTolbeckConfig::EncodeConfig(u"the video key");
  const TKeyChainScope scope(OwnChain(u"FirstStageKeyOfThirtyOneLetters", WideString(54, u'i'), u"configpassword22chars!"));
  EXPECT_EQ(GetConfigPassword(), u"configpassword22chars!");
  const WideString under_own = TTolbeckConfig::EncodeConfig(u"the video key");
  EXPECT_EQ(TTolbeckConfig::DecodeConfig(under_own), u"the video key");
  EXPECT_NE(TTolbeckConfig::DecodeConfig(under_default), u"the video key");  // garbled, not an error
}

TEST(KeyChainTest, AFailingStageLogsOneLineAndHandsOnAnEmptyTextWithoutRaising) {
  const WideString plain = u"the video key";
  // Encoded while the good chain is still installed; the cases then break one stage each.
  const WideString encoded = TTolbeckConfig::EncodeConfig(plain);
  const TKeyChainSettings good = DefaultKeyChainSettings();
  // The stages before the broken one still work, so the first line in the log names the stage that
  // failed.
  const struct {
    const char* name;
    TKeyChainSettings chain;
    WideString value;
    const char* first_line;
  } cases[] = {
      {"stage 1", {good.FirstStageKey, u"not*base64", good.ConfigPasswordText}, encoded, "Error dec native.3DES.2"},
      {"stage 2", {good.FirstStageKey, good.InnerKeyText, u"%%%%"}, encoded, "Error dec native.Blowfish"},
      {"value", good, u"25252525", "Error dec native.AES-128"},  // "%%%%": no Base64
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TKeyChainScope scope(c.chain);
    // A new log for each case keeps lines of earlier cases out of the counts.
    TRecordingLog log;
    WideString decoded;
    EXPECT_NO_THROW(decoded = TTolbeckConfig::DecodeConfig(c.value));
    EXPECT_EQ(decoded, u"");  // the later stages get "" and fail on it in turn
    ASSERT_FALSE(log.Lines.empty());
    EXPECT_EQ(log.Lines[0].type, 1005);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(U8(log.Lines[0].text).rfind(std::string(c.first_line) + " Error: ", 0), 0u) << U8(log.Lines[0].text);
    size_t stage_lines = 0;
    for (const auto& line : log.Lines) {
      if (line.text.rfind(W(c.first_line), 0) == 0) ++stage_lines;
      // No key or password of the chain reaches the log.
      for (const WideString& secret : {good.FirstStageKey, WideString(kDefaultInnerKey), WideString(kDefaultConfigPassword)}) {
        EXPECT_EQ(line.text.find(secret), WideString::npos);
      }
    }
    // Later stages log failures of their own, but the broken stage reports just once.
    EXPECT_EQ(stage_lines, 1u);
  }
}

TEST(KeyChainTest, StageOneFailureGivesAnEmptyInnerKey) {
  TRecordingLog log;
  EXPECT_EQ(GetInnerKey(u"%%%%"), u"");
  // GetInnerKey runs the first stage alone, so no lines from later stages follow.
  ASSERT_EQ(log.Lines.size(), 1u);
  EXPECT_EQ(U8(log.Lines[0].text).rfind("Error dec native.3DES.2", 0), 0u);
}

}  // namespace
