/*
 * Exercises the byte and naming helpers of the crypto base code, then the registry that tells
 * classes apart by a 32-bit identity. The identity is recomputed with zlib, which gives the
 * library's value an independent check. The last test depends on call order: registrations count
 * between InitCryptoUnit and DoneCryptoUnit, and one made after that has no effect.
 */
#include "dbengine/codecs/vlr_crypto_object.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "dbengine/codecs/vlr_crypto_format.h"
#include "platform/rtl/text.h"

namespace vlr {
namespace {

TEST(CryptoHelpersTest, WipeBufferLeavesZeros) {
  uint8_t buffer[37];
  for (uint8_t& b : buffer) b = 0xC3;
  // One byte short of the array, so that buffer[36] would show an overrun.
  WipeBuffer(buffer, 36);
  for (int i = 0; i < 36; ++i) EXPECT_EQ(buffer[i], 0) << i;
  EXPECT_EQ(buffer[36], 0xC3);
  WipeBuffer(buffer + 36, 0);
  EXPECT_EQ(buffer[36], 0xC3);

  AnsiString secret = "a secret that is longer than the small-string buffer";
  WipeBinary(secret);
  EXPECT_TRUE(secret.empty());
}

TEST(CryptoHelpersTest, XorBytesMayWriteOverASource) {
  std::string a = "0123456789abcdefXYZ", b = "ZYX0123456789abcdef";
  std::string expected(a.size(), '\0');
  for (size_t i = 0; i < a.size(); ++i) expected[i] = static_cast<char>(a[i] ^ b[i]);
  // b is both second source and destination, so expected has to be worked out before this call
  // overwrites it.
  XorBytes(a.data(), b.data(), static_cast<int32_t>(a.size()), b.data());
  EXPECT_EQ(b, expected);
}

TEST(CryptoHelpersTest, ReverseBytesAndShortNames) {
  EXPECT_EQ(ReverseBytes32(0x01020304u), 0x04030201u);
  EXPECT_EQ(ShortClassName("TFormat_HEX"), "HEX");
  EXPECT_EQ(ShortClassName("TCipher_Blowfish"), "Blowfish");
  // The name is cut after the first underscore, so a later one stays in the result.
  EXPECT_EQ(ShortClassName("THash_RipeMD_256"), "RipeMD_256");
  EXPECT_EQ(ShortClassName("TRandom"), "TRandom");
  EXPECT_EQ(ShortClassName(static_cast<const TCryptoObject*>(nullptr)), "");
  EXPECT_EQ(ShortClassName(&TFormat_MIME64::Class()), "MIME64");
}

// zlib's CRC-32 continues from a value with the complement at both ends, the
// same parameter set as the identity.
TEST(CryptoRegistryTest, IdentityIsTheCrcOfTheSignature) {
  for (std::string name : {"TFormat_HEX", "TCipher_Rijndael", "x"}) {
    SCOPED_TRACE(name);
    // The signature is 256 characters long: "x" gives 255 times Z and then X. Widening each
    // character to two bytes, low byte first, makes 512 bytes for the CRC.
    std::string signature(256 - name.size(), 'Z');
    for (char c : name) signature.push_back(static_cast<char>(toupper(c)));
    std::string wide;
    for (char c : signature) wide += std::string{c, '\0'};
    const auto expected = static_cast<uint32_t>(
        crc32(0x25844852, reinterpret_cast<const Bytef*>(wide.data()), static_cast<uInt>(wide.size())));
    EXPECT_EQ(CryptoClassIdentity(name), expected);
  }
  EXPECT_EQ(TFormat_HEX::Class().Identity(), 0xE7431E88u);
}

TEST(CryptoRegistryTest, SameIdentityIsRefusedUntilTheLibraryStops) {
  InitCryptoUnit();
  // Two names found by search whose identities collide.
  ASSERT_EQ(CryptoClassIdentity("TCipher_C38093187"), CryptoClassIdentity("TCipher_C100060060"));
  RegisterCryptoClass("TCipher_C38093187");
  // Repeating a name is accepted; a different name with an equal identity is what raises.
  RegisterCryptoClass("TCipher_C38093187");
  EXPECT_TRUE(IsCryptoClassRegistered("TCipher_C38093187"));
  try {
    RegisterCryptoClass("TCipher_C100060060");
    ADD_FAILURE() << "no exception";
  } catch (const ECryptoException& e) {
    EXPECT_EQ(U8(e.Message()),
              "Another class \"TCipher_C38093187\" with the same identity as \"TCipher_C100060060\" has already "
              "been registered.");
  }
  DoneCryptoUnit();
  // With the registry stopped, the colliding name neither raises nor gets registered.
  RegisterCryptoClass("TCipher_C100060060");
  EXPECT_FALSE(IsCryptoClassRegistered("TCipher_C100060060"));
}

}  // namespace
}  // namespace vlr
