/*
 * Checks the 128-bit and 256-bit RipeMD hashes against known digests, and the hash base class
 * through them. A hash object goes through Init, any number of Calc calls and Done before its
 * digest is read; CalcBinary and CalcStream do the same in one call. The derivation functions are
 * compared with values assembled here from single digests, so an error in the hash itself shows up
 * in the known digests first.
 */
#include "dbengine/codecs/vlr_hash_ripemd.h"

#include <gtest/gtest.h>

#include "crypto_test_util.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/text.h"

namespace vlr {
namespace {

using vlr_test::Hex;

// Passing a format yields text; calls below that leave it out work with the raw digest bytes.
const TCryptoFormat* const kHex = &TFormat_HEX::Class();

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The lengths matter as well as the contents. The 56-character message needs 56 + 1 + 8 = 65 bytes
// with padding and length, one more than a 64-byte block, so the padding spills into a second one.
// The 80-digit message fills a block with data alone.
TEST(RipeMDTest, PublishedVectors) {
  struct Case {
    std::string message;
    const char* ripemd128;
    const char* ripemd256;
  } cases[] = {
      {"", "CDF26213A150DC3ECB610F18F6B38B46", "02BA4C4E5F8ECD1877FC52D64D30E37A2D9774FB1E5D026380AE0168E3C5522D"},
      {"a", "86BE7AFA339D0FC7CFC785E72F578D33", "F9333E45D857F5D90A91BAB70A1EBA0CFB1BE4B0783C9ACFCD883A9134692925"},
      {"abc", "C14A12199C66E4BA84636B0F69144C77", "AFBD6E228B9D8CBBCEF5CA2D03E6DBA10AC0BC7DCBE4680E1E42D2E975459B65"},
      {"message digest", "9E327B3D6E523062AFC1132D7DF9D1B8",
       "87E971759A1CE47A514D5C914C392C9018C7C46BC14465554AFCDF54A5070C0E"},
      {"abcdefghijklmnopqrstuvwxyz", "FD2AA607F71DC8F510714922B371834E",
       "649D3034751EA216776BF9A18ACC81BC7896118A5197968782DD1FD97D8D5133"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "A1AA0689D0FAFA2DDC22E88B49133A06",
       "3843045583AAC6C8C8D9128573E7A9809AFB2A0F34CCC36EA9E72F16F6368E3F"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D1E959EB179C911FAEA4624C60C5C702",
       "5740A408AC16B720B84424AE931CBB1FE363D1D0BF4017F1A89F7EA6DE77A0B8"},
      {Repeat("1234567890", 8), "3F45EF194732C2DBB2C4A2C769795FA3",
       "06FDCC7A409548AAF91368C06A6275B553E3F099BF0EA4EDFD6778DF89A890DD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(TCryptoHash::CalcBinary(THash_RipeMD128::Class(), c.message, kHex), c.ripemd128);
    EXPECT_EQ(TCryptoHash::CalcBinary(THash_RipeMD256::Class(), c.message, kHex), c.ripemd256);
  }
}

// A million "a" fed in uneven pieces, which also crosses every buffer state.
TEST(RipeMDTest, MillionAInPieces) {
  struct Case {
    TCryptoHashClass hash_class;
    const char* digest;
  } cases[] = {
      {THash_RipeMD128::Class(), "4A7F5723F954EBA1216C9D8F6320431F"},
      {THash_RipeMD256::Class(), "AC953744E10E31514C150D4D8D7B677342E33399788296E43AE4850CE4F97978"},
  };
  const std::string chunk(1024, 'a');
  for (const Case& c : cases) {
    auto hash = c.hash_class();
    hash->Init();
    int remaining = 1000000;
    // Piece sizes run 1, 14, 27 and so on up to 989 and 1002, then wrap to 1002 % 997 + 13 = 18.
    // None can exceed 996 + 13 = 1009, so the 1024-byte chunk is large enough.
    for (int piece = 1; remaining > 0; piece = piece % 997 + 13) {
      const int n = std::min(piece, remaining);
      hash->Calc(chunk.data(), n);
      remaining -= n;
    }
    hash->Done();
    EXPECT_EQ(hash->DigestStr(kHex), c.digest);
  }
}

TEST(RipeMDTest, CalcNeedsInit) {
  THash_RipeMD128 hash;
  // An empty piece passes even before Init; the first real byte raises.
  hash.Calc("x", 0);
  try {
    hash.Calc("x", 1);
    ADD_FAILURE() << "no exception";
  } catch (const ECryptoException& e) {
    EXPECT_EQ(U8(e.Message()), "Hash must be initialized");
  }
  // The refused call leaves the object usable, and a normal run still gives the right digest.
  hash.Init();
  hash.Calc("abc", 3);
  hash.Done();
  EXPECT_EQ(hash.DigestStr(kHex), "C14A12199C66E4BA84636B0F69144C77");
  // Done ends the run, so more data needs a new Init.
  EXPECT_THROW(hash.Calc("x", 1), ECryptoException);
}

TEST(RipeMDTest, PaddingByteChangesTheDigest) {
  THash_RipeMD128 hash;
  // Set ahead of Init, the padding byte lasts through the whole run and is still readable after
  // Done. Digests match just between hashes that use the same byte.
  hash.SetPaddingByte(0x01);
  hash.Init();
  hash.Calc("abc", 3);
  hash.Done();
  EXPECT_NE(hash.DigestStr(kHex), "C14A12199C66E4BA84636B0F69144C77");
  EXPECT_EQ(hash.PaddingByte(), 0x01);
}

TEST(RipeMDTest, CalcStreamFromAnyPosition) {
  TMemoryStream stream;
  stream.WriteBuffer("message digest", 14);
  stream.SetPosition(8);
  // A size of -1 means the whole stream from its start, so position 8 has no influence and all 14
  // bytes are hashed.
  EXPECT_EQ(TCryptoHash::CalcStream(THash_RipeMD128::Class(), stream, -1, kHex), "9E327B3D6E523062AFC1132D7DF9D1B8");
  // The previous call moved the position, so it is set again. An explicit size reads from there:
  // the 6 bytes after "message " are "digest".
  stream.SetPosition(8);
  EXPECT_EQ(TCryptoHash::CalcStream(THash_RipeMD128::Class(), stream, 6, kHex),
            TCryptoHash::CalcBinary(THash_RipeMD128::Class(), "digest", kHex));
}

// The derivation functions against their definitions written out over CalcBinary.
TEST(RipeMDTest, DerivationFunctionsFollowTheirDefinitions) {
  const TCryptoHashClass h = THash_RipeMD128::Class();
  // Four bytes, most significant first, as the counters and lengths enter the digests.
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  const std::string data = "shared secret", seed = "seed";
  // A digest has 16 bytes, so 20 take all of the one for counter 0 and the first 4 of the one for
  // counter 1.
  const std::string kdf2 = TCryptoHash::CalcBinary(h, data + be32(0) + seed) +
                           TCryptoHash::CalcBinary(h, data + be32(1) + seed).substr(0, 4);
  EXPECT_EQ(Hex(TCryptoHash::KDF2(h, data, seed, 20)), Hex(kdf2));
  EXPECT_EQ(TCryptoHash::MGF1(h, data, 20), TCryptoHash::KDF2(h, data, "", 20));

  std::string kdfx;
  for (uint32_t i = 0; i < 3; ++i) {
    // Every round hashes the output made so far, so the bytes have to be produced in order. The 7
    // is the index passed as the last argument of KDFx, and be32(4) equals the length of the seed.
    const std::string digest = TCryptoHash::CalcBinary(
        h, be32(i) + kdfx + be32(7) + be32(4) + seed + be32(static_cast<uint32_t>(data.size())) + data);
    char folded = 0;
    // Xor folds the 16 digest bytes into one, so each round adds a single byte to the result.
    for (char c : digest) folded ^= c;
    kdfx.push_back(folded);
  }
  EXPECT_EQ(Hex(TCryptoHash::KDFx(h, data, seed, 3, nullptr, 7)), Hex(kdfx));
}

}  // namespace
}  // namespace vlr
