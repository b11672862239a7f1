/*
 * Drives three string ciphers through one table of function pointers, so that each gets the same
 * round trip: a text is encrypted, its Base64 is decoded to check the size, and it is decrypted
 * again with the same password. Fresh nonces make the output differ from call to call, so the
 * known answers first install a seeded nonce source. A failed decryption writes to the log target
 * and returns empty text, while a failed encryption throws; the tests that decrypt therefore keep
 * a recording log target alive.
 */
#include "container-config/string_cipher.h"

#include <gtest/gtest.h>

#include <vector>

#include "container-config/ciphers/base64.h"
#include "container-config/ciphers/nonce_source.h"
#include "container-config/ciphers/random_stream.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"
#include "support/log_calls.h"

namespace {

class TLinesLog : public TLogTarget {
 public:
  // The object registers itself, and its destructor clears the registration instead of restoring
  // an earlier target, so only one may be alive at a time.
  TLinesLog() { SetLogTarget(this); }
  ~TLinesLog() override { SetLogTarget(nullptr); }
  void Log(int32_t log_type, const WideString& text) override { lines.push_back({log_type, U8(text)}); }
  void ErrorOut(bool, int32_t, const WideString&, const WideString&) override {}
  std::vector<std::pair<int32_t, std::string>> lines;
};

using TEncrypt = AnsiString (*)(WideStringView, WideStringView);
using TDecrypt = WideString (*)(AnsiStringView, WideStringView);

const struct {
  const char* name;
  TEncrypt encrypt;
  TDecrypt decrypt;
} kRoutines[] = {{"Blowfish", EncryptBlowfish, DecryptBlowfish},
                 {"3DES", Encrypt3DES, Decrypt3DES},
                 {"AES", EncryptAES, DecryptAES}};

TEST(StringCipherTest, EachRoutineRoundTripsTextsOfEveryShortLength) {
  TLinesLog log;
  for (const auto& r : kRoutines) {
    for (size_t n = 0; n <= 20; ++n) {
      SCOPED_TRACE(std::string(r.name) + " " + std::to_string(n));
      const WideString text = W(std::string(n, 'k'));
      const AnsiString encrypted = r.encrypt(text, u"Passwort");
      TMemoryStream raw;
      DecodeBase64ToStream(encrypted, raw);
      // A non-empty text takes an 8-byte header plus two bytes for each UTF-16 unit, with no
      // padding: n = 3 gives 14 bytes. Lengths up to 20 reach 40 bytes and so cross the cipher
      // block sizes of 8 and 16 bytes. Empty text gets no header either.
      EXPECT_EQ(raw.GetSize(), n == 0 ? 0 : static_cast<int64_t>(8 + 2 * n));
      EXPECT_EQ(r.decrypt(encrypted, u"Passwort"), text);
    }
    const WideString unicode = W("Schlüssel für 日本 — 😀") + WideString(200, u'∑');
    EXPECT_EQ(r.decrypt(r.encrypt(unicode, u"ä"), u"ä"), unicode);
    EXPECT_NE(r.encrypt(u"same", u"pw"), r.encrypt(u"same", u"pw"));  // fresh nonces
  }
  EXPECT_TRUE(log.lines.empty());
}

TEST(StringCipherTest, KnownAnswerEnvelopes) {
  const struct {
    TEncrypt encrypt;
    const char16_t* password;
    const char16_t* text;
    const char* base64;
  } cases[] = {{EncryptAES, u"ABCDEFGH", u"ABCDEFGHI", "782riWdFIwEauT8A3uj/AQkmoLMxs9inuwk="},
               {EncryptAES, u"ABCDEFGHI", u"Hi", "782riWdFIwGuFd7Y"},
               {EncryptBlowfish, u"pw", u"Hello", "782riWdFIwFYrbwalGpmvrJD"},
               {Encrypt3DES, u"ABCDEFGH", u"Hell", "782riWdFIwFo3z6Yhu6E2w=="}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base64);
    TRandomStream seeded;
    seeded.UseSeed(0x0123456789ABCDEF);
    // Declared after the generator that it captures by reference, so it is removed before the
    // generator goes away. Seeding anew in each case is why all the expected texts start with the
    // same characters.
    TNonceSourceScope scope([&](void* buffer, size_t count) { seeded.Read(buffer, static_cast<int32_t>(count)); });
    EXPECT_EQ(c.encrypt(c.text, c.password), c.base64);
  }
}

TEST(StringCipherTest, WrongPasswordOrCipherGivesGarbledOrEmptyTextWithoutRaising) {
  TLinesLog log;
  const AnsiString encrypted = EncryptAES(u"configuration value", u"right");
  WideString garbled;
  EXPECT_NO_THROW(garbled = DecryptAES(encrypted, u"wrong"));
  // The length survives a wrong password: 19 characters went in and 19 come out, so only the
  // content shows the mismatch.
  EXPECT_EQ(garbled.size(), 19u);
  EXPECT_NE(garbled, u"configuration value");
  EXPECT_NO_THROW(garbled = DecryptBlowfish(encrypted, u"right"));
  EXPECT_NE(garbled, u"configuration value");
  EXPECT_TRUE(log.lines.empty());  // a wrong password is no error
}

TEST(StringCipherTest, FailedDecryptionWritesOneErrorLineAndGivesEmptyText) {
  const struct {
    const char* cipher_text;
    const char16_t* password;
    const char16_t* cipher_id;
    const char* line;
  } cases[] = {
      {"!!!!", u"secret-pw", kCipherIdAES, "Error dec native.AES-128 Error: Invalid Base64 text."},
      {"789giQiADcTzm+ul", u"", kCipherIdBlowfish,
       "Error dec native.Blowfish Error: TSimpleCodec.Begin_DecryptMemory - Wrong mode."},
      {"789giQiADcTzm+ul", u"secret-pw", u"native.Enigma",
       "Error dec native.Enigma Error: TSimpleCodec.Begin_DecryptMemory - Algorithms not set."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TLinesLog log;
    // Starts with a text other than the expected one, so that the empty result must come from the
    // call.
    WideString result = u"unchanged";
    EXPECT_NO_THROW(result = DecryptStringWith(c.cipher_text, c.password, c.cipher_id));
    EXPECT_EQ(result, u"");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].first, kLogTypeError);
    EXPECT_EQ(log.lines[0].second, c.line);
    EXPECT_EQ(log.lines[0].second.find("secret-pw"), std::string::npos);
  }
}

TEST(StringCipherTest, EmptyAndHeaderOnlyCipherTextsDecryptToEmptyText) {
  TLinesLog log;
  EXPECT_EQ(EncryptBlowfish(u"", u"pw"), "");
  EXPECT_EQ(DecryptBlowfish("", u"pw"), u"");
  EXPECT_EQ(DecryptAES("AAAAAAAAAAA=", u"pw"), u"");  // 8 bytes: a header only
  EXPECT_TRUE(log.lines.empty());
}

TEST(StringCipherTest, EncryptionPassesErrorsOn) {
  // Caught by hand because EXPECT_THROW checks only the type, and the message matters here.
  try {
    EncryptStringWith(u"text", u"pw", u"native.Enigma");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"TSimpleCodec.Begin_EncryptMemory - Algorithms not set.");
  }
  EXPECT_THROW(EncryptAES(u"text", u""), Exception);
}

}  // namespace
