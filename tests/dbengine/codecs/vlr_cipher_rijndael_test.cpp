#include "dbengine/codecs/vlr_cipher_rijndael.h"

#include <gtest/gtest.h>

#include "crypto_test_util.h"

namespace vlr {
namespace {

using vlr_test::Hex;
using vlr_test::Unhex;

// One block through the cipher in ECB, both ways.
std::string EcbBlock(TCryptoCipher& cipher, const std::string& key, const std::string& plain, bool encode) {
  cipher.Init(key);
  cipher.SetMode(cmECBx);
  std::string out(plain.size(), '\0');
  if (encode) {
    cipher.Encode(plain.data(), out.data(), static_cast<int32_t>(out.size()));
  } else {
    cipher.Decode(plain.data(), out.data(), static_cast<int32_t>(out.size()));
  }
  return out;
}

TEST(RijndaelTest, PublishedVectorsBothWays) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
    int rounds;
  } cases[] = {
      {"2B7E151628AED2A6ABF7158809CF4F3C", "3243F6A8885A308D313198A2E0370734", "3925841D02DC09FBDC118597196A0B32", 10},
      {"000102030405060708090A0B0C0D0E0F", "00112233445566778899AABBCCDDEEFF", "69C4E0D86A7B0430D8CDB78070B4C55A", 10},
      {"000102030405060708090A0B0C0D0E0F1011121314151617", "00112233445566778899AABBCCDDEEFF",
       "DDA97CA4864CDFE06EAF70A0EC0D7191", 12},
      {"000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F", "00112233445566778899AABBCCDDEEFF",
       "8EA2B7CA516745BFEAFC49904B496089", 14},
      {"00000000000000000000000000000000", "00000000000000000000000000000000", "66E94BD4EF8A2C3B884CFA59CA342B2E", 10},
  };
  auto cipher = std::make_unique<TCipher_Rijndael>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(Hex(EcbBlock(*cipher, Unhex(c.key), Unhex(c.plain), true)), c.cipher);
    EXPECT_EQ(cipher->Rounds(), c.rounds);
    EXPECT_EQ(Hex(EcbBlock(*cipher, Unhex(c.key), Unhex(c.cipher), false)), c.plain);
  }
}

}  // namespace
}  // namespace vlr
