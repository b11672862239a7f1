/*
 * Runs the Blowfish and Twofish ciphers against fixed vectors, against OpenSSL for longer Blowfish
 * keys, and through a chain of encryptions for Twofish. Calls to the ciphers go through one helper
 * that keys the object anew, selects ECB and codes into a separate buffer. Because of that
 * rekeying, a test can keep one cipher object for many keys and for both directions.
 */
#include <gtest/gtest.h>

#include <openssl/blowfish.h>

#include "crypto_test_util.h"
#include "dbengine/codecs/vlr_cipher_blowfish.h"
#include "dbengine/codecs/vlr_cipher_twofish.h"

namespace vlr {
namespace {

using vlr_test::Hex;
using vlr_test::Unhex;

// Init comes first on each call, so nothing of the previous key may show in the result. The data
// must be whole blocks, as the callers pass them: 8 bytes for Blowfish, 16 for Twofish. The input
// string is left as it was.
std::string Ecb(TCryptoCipher& cipher, const std::string& key, const std::string& data, bool encode) {
  cipher.Init(key);
  cipher.SetMode(cmECBx);
  std::string out(data.size(), '\0');
  if (encode) {
    cipher.Encode(data.data(), out.data(), static_cast<int32_t>(out.size()));
  } else {
    cipher.Decode(data.data(), out.data(), static_cast<int32_t>(out.size()));
  }
  return out;
}

TEST(BlowfishTest, PublishedVectorsBothWays) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
      {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
      {"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
      {"F0E1D2C3B4A59687", "FEDCBA9876543210", "E87A244E2CC85E82"},
      {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210", "05044B62FA52D080"},
  };
  // The object is shared by all rows on purpose: keys of 1, 8 and 24 bytes follow each other, so a
  // key setup that kept part of the earlier schedule would fail a later row.
  auto cipher = std::make_unique<TCipher_Blowfish>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(Hex(Ecb(*cipher, Unhex(c.key), Unhex(c.plain), true)), c.cipher);
    EXPECT_EQ(Hex(Ecb(*cipher, Unhex(c.key), Unhex(c.cipher), false)), c.plain);
  }
}

TEST(BlowfishTest, EmptyKeyIsTheZeroKey) {
  auto cipher = std::make_unique<TCipher_Blowfish>();
  EXPECT_EQ(Hex(Ecb(*cipher, "", std::string(8, '\0'), true)), "4EF997456198DD78");
}

// OpenSSL's key setup is the oracle for the long keys the published set lacks.
TEST(BlowfishTest, LongKeysMatchOpenSsl) {
  auto cipher = std::make_unique<TCipher_Blowfish>();
  // The step of 7 gives keys of 25, 32, 39, 46 and 53 bytes.
  for (int length = 25; length <= 56; length += 7) {
    SCOPED_TRACE(length);
    std::string key;
    // The cast keeps the low byte, so the key runs 11, 48, 85 and on to 233, then 270 wraps to 14.
    // No byte value repeats within a key, so a skipped or misplaced key byte changes the schedule.
    for (int i = 0; i < length; ++i) key.push_back(static_cast<char>(i * 37 + 11));
    const std::string plain = Unhex("0123456789ABCDEF");
    BF_KEY bf;
    BF_set_key(&bf, length, reinterpret_cast<const unsigned char*>(key.data()));
    unsigned char expected[8];
    BF_ecb_encrypt(reinterpret_cast<const unsigned char*>(plain.data()), expected, &bf, BF_ENCRYPT);
    EXPECT_EQ(Hex(Ecb(*cipher, key, plain, true)), Hex(expected, 8));
  }
}

TEST(TwofishTest, PublishedVectorsBothWays) {
  struct Case {
    const char* key;
    const char* cipher;
  } cases[] = {
      {"00000000000000000000000000000000", "9F589F5CF6122C32B6BFEC2F2AE8C35A"},
      {"000000000000000000000000000000000000000000000000", "EFA71F788965BD4453F860178FC19101"},
      {"0000000000000000000000000000000000000000000000000000000000000000", "57FF739D4DC92C1BD7FC01700CC8216F"},
      {"0123456789ABCDEFFEDCBA98765432100011223344556677", "CFD1D2E5A9BE9CDF501F13B892BD2248"},
      {"0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF", "37527BE0052334B89F0CFCCAE87CFA20"},
  };
  auto cipher = std::make_unique<TCipher_Twofish>();
  const std::string zero(16, '\0');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(Hex(Ecb(*cipher, Unhex(c.key), zero, true)), c.cipher);
    EXPECT_EQ(Hex(Ecb(*cipher, Unhex(c.key), Unhex(c.cipher), false)), Hex(zero));
  }
}

// The designers' iterated table: PT(I) = CT(I-1), KEY(I) = CT(I-2) || CT(I-3).
TEST(TwofishTest, IteratedTableReachesStep49) {
  struct Case {
    int key_bytes;
    const char* ct48;
    const char* ct49;
  } cases[] = {
      {16, "6B459286F3FFD28D49F15B1581B08E42", "5D9D4EEFFA9151575524F115815A12E0"},
      {24, "F0AB73301125FA21EF70BE5385FB76B6", "E75449212BEEF9F4A390BD860A640941"},
      {32, "431058F4DBC7F734DA4F02F04CC4F459", "37FE26FF1CF66175F5DDF4C33B97A205"},
  };
  auto cipher = std::make_unique<TCipher_Twofish>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key_bytes);
    // The last three ciphertexts, newest in ct1. They start as zeros, which makes step 1 a zero
    // block under a zero key.
    std::string ct1(16, '\0'), ct2(16, '\0'), ct3(16, '\0'), ct48;
    for (int i = 1; i <= 49; ++i) {
      // The joined string has 32 bytes. A 16-byte key is CT(I-2) alone, a 24-byte key adds the
      // first 8 bytes of CT(I-3), and a 32-byte key takes both whole.
      const std::string key = (ct2 + ct3).substr(0, static_cast<size_t>(c.key_bytes));
      const std::string ct = Ecb(*cipher, key, ct1, true);
      // The oldest value moves first; in another order ct2 or ct1 would be overwritten before it
      // was passed on. A wrong block at one step spoils the keys and plaintexts of the steps after
      // it.
      ct3 = ct2, ct2 = ct1, ct1 = ct;
      if (i == 48) ct48 = ct;
    }
    EXPECT_EQ(Hex(ct48), c.ct48);
    // After the loop ct1 holds the ciphertext of step 49.
    EXPECT_EQ(Hex(ct1), c.ct49);
  }
}

TEST(TwofishTest, KeyMaterialBeyond32BytesIsIgnored) {
  auto cipher = std::make_unique<TCipher_Twofish>();
  std::string key40;
  for (int i = 0; i < 40; ++i) key40.push_back(static_cast<char>(i + 1));
  const std::string plain = Unhex("00112233445566778899AABBCCDDEEFF");
  // Equality shows only that bytes 33 to 40 of the key have no effect; the vectors above are what
  // fix the ciphertext itself.
  EXPECT_EQ(Ecb(*cipher, key40, plain, true), Ecb(*cipher, key40.substr(0, 32), plain, true));
}

}  // namespace
}  // namespace vlr
