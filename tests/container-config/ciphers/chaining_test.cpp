/*
 * Runs CBC and 8-bit CFB over AES-128 against published vectors, then checks the helpers that
 * wipe, XOR, copy and fill streams. A mode object hands out a link from Start_Encrypt or
 * Start_Decrypt; the link starts at the IV and carries the chaining value from one call to the
 * next, so data must pass through it in order. A test that needs a fresh start takes a new link or
 * calls Reset.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "container-config/ciphers/aes.h"
#include "container-config/ciphers/block_buffers.h"
#include "container-config/ciphers/cbc.h"
#include "container-config/ciphers/cfb_8bit.h"
#include "container-config/ciphers/nonce_source.h"
#include "test_support.h"

namespace {

// NIST SP 800-38A appendix F: key and IV of the AES-128 examples.
const char* const kKey = "2B7E151628AED2A6ABF7158809CF4F3C";
const char* const kIV = "000102030405060708090A0B0C0D0E0F";

class ChainingTest : public ::testing::Test {
 protected:
  TAES aes_{128};
  // Made from aes_, so it stays below it: members are initialised in order of declaration.
  std::unique_ptr<IBlockCodec> codec_ = CodecFor(aes_, Hex(kKey));
  TMemoryStream iv_ = StreamOf(Hex(kIV));
};

// Sends data through the link in 16-byte slices and joins the results. The length must be a
// multiple of 16, because the last slice is cut without looking at the end. Empty data leaves the
// link untouched.
Bytes EncryptBlocks(TBlockChainLink& link, const Bytes& data, bool encrypt) {
  Bytes out;
  for (size_t at = 0; at < data.size(); at += 16) {
    TMemoryStream in = StreamOf(Bytes(data.begin() + at, data.begin() + at + 16)), result;
    if (encrypt) {
      link.Encrypt_Block(in, result);
    } else {
      // The plaintext stream is the first parameter in both directions, so the output comes first
      // here.
      link.Decrypt_Block(result, in);
    }
    const Bytes b = BytesOf(result);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

TEST_F(ChainingTest, CbcReproducesSp800_38A) {
  const Bytes plain = Hex(
      "6BC1BEE22E409F96E93D7E117393172A AE2D8A571E03AC9C9EB76FAC45AF8E51 "
      "30C81C46A35CE411E5FBC1191A0A52EF F69F2445DF4F9B17AD2B417BE66C3710");
  const Bytes cipher = Hex(
      "7649ABAC8119B246CEE98E9B12E9197D 5086CB9B507219EE95DB113A917678B2 "
      "73BED6B8E3C1743B7116E69E22229516 3FF1CAA1681FAC09120ECA307586E1A7");
  TCBC cbc;
  EXPECT_EQ(EncryptBlocks(*cbc.Start_Encrypt(iv_, *codec_), plain, true), cipher);
  EXPECT_EQ(EncryptBlocks(*cbc.Start_Decrypt(iv_, *codec_), cipher, false), plain);
}

TEST_F(ChainingTest, CbcDecryptsInPlace) {
  TCBC cbc;
  auto link = cbc.Start_Decrypt(iv_, *codec_);
  TMemoryStream block = StreamOf(Hex("7649ABAC8119B246CEE98E9B12E9197D"));
  // Source and target are one stream. CBC needs this ciphertext again for the next block, so the
  // link has to keep it before the plaintext overwrites it; the second block below comes out right
  // only then.
  link->Decrypt_Block(block, block);
  EXPECT_EQ(ToHex(BytesOf(block)), "6BC1BEE22E409F96E93D7E117393172A");
  TMemoryStream second = StreamOf(Hex("5086CB9B507219EE95DB113A917678B2"));
  link->Decrypt_Block(second, second);
  EXPECT_EQ(ToHex(BytesOf(second)), "AE2D8A571E03AC9C9EB76FAC45AF8E51");
}

TEST_F(ChainingTest, Cfb8ReproducesSp800_38A) {
  // Eighteen bytes, two more than a block: by the last two the IV has been shifted out and
  // ciphertext alone feeds the cipher.
  const Bytes plain = Hex("6BC1BEE22E409F96E93D7E117393172AAE2D");
  const Bytes cipher = Hex("3B79424C9C0DD436BACE9E0ED4586A4F32B9");
  TCFB_8Bit cfb;
  auto encryptor = cfb.Start_Encrypt(iv_, *codec_);
  auto decryptor = cfb.Start_Decrypt(iv_, *codec_);
  for (size_t i = 0; i < plain.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(encryptor->Encrypt_8bit(plain[i]), cipher[i]);
    EXPECT_EQ(decryptor->Decrypt_8bit(cipher[i]), plain[i]);
  }
}

TEST_F(ChainingTest, CloneKeepsTheChainingValueOfItsMoment) {
  TCBC cbc;
  TCFB_8Bit cfb;
  for (IBlockChainingModel* mode : std::initializer_list<IBlockChainingModel*>{&cbc, &cfb}) {
    auto link = mode->Start_Encrypt(iv_, *codec_);
    // Moves the link away from the IV, so that a clone restarting there would be noticed.
    EncryptBlocks(*link, Bytes(16, 1), true);
    link->Encrypt_8bit(0x33);
    auto clone = link->Clone();
    const Bytes block = RandomBytes(16, 5);
    // With a shared chaining value the second call would start where the first ended, and the
    // results would differ.
    EXPECT_EQ(EncryptBlocks(*clone, block, true), EncryptBlocks(*link, block, true));
    EXPECT_EQ(clone->Encrypt_8bit(0x44), link->Encrypt_8bit(0x44));
  }
}

TEST_F(ChainingTest, ResetRewindsAndBurnEmpties) {
  TCBC cbc;
  auto link = cbc.Start_Encrypt(iv_, *codec_);
  const Bytes first = EncryptBlocks(*link, Bytes(16, 9), true);
  link->Reset(iv_);
  EXPECT_EQ(EncryptBlocks(*link, Bytes(16, 9), true), first);
  link->Burn();
  EXPECT_EQ(link->ChainingValue().Size(), 0);
}

TEST_F(ChainingTest, IdentitiesOfTheModes) {
  TCBC cbc;
  TCFB_8Bit cfb;
  EXPECT_EQ(cbc.ProgId(), u"native.CBC");
  EXPECT_EQ(cbc.DisplayName(), u"CBC");
  EXPECT_TRUE(cbc.ChainingFeatures().Empty());
  EXPECT_TRUE(cbc.Features().Contains(TAlgorithmicFeature::afStar));
  EXPECT_EQ(cfb.ProgId(), u"native.CFB-8bit");
  EXPECT_EQ(cfb.DisplayName(), u"CFB 8-bit");
  EXPECT_EQ(cfb.ChainingFeatures().Bits(), 2u + 8u);
}

TEST(BlockBuffersTest, WipeXorDuplicateAndCompare) {
  TMemoryStream buffer = StreamOf(Bytes(16, 0xAA));
  const uint8_t* memory = buffer.Memory();
  WipeStream(&buffer);
  EXPECT_EQ(buffer.Size(), 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(memory[i], 0) << i;  // the capacity stays allocated
  WipeStream(nullptr);

  TMemoryStream target = StreamOf(Bytes(16, 0x0F)), source = StreamOf(Bytes(8, 0xF0));
  // The shorter source sets the length: 0F xor F0 gives FF in the first 8 bytes, the other 8 keep
  // 0F.
  XorInto(&target, &source);
  EXPECT_EQ(ToHex(BytesOf(target)), "FFFFFFFFFFFFFFFF0F0F0F0F0F0F0F0F");
  XorInto(&target, nullptr);

  TMemoryStream out = StreamOf(Bytes(4, 0)), a = StreamOf(Hex("01020304050607")), b = StreamOf(Hex("10203040"));
  // 01 xor 10 gives 11, and so on for four bytes; the last three bytes of a have no partner.
  XorOf(out, a, b);
  EXPECT_EQ(ToHex(BytesOf(out)), "11223344");

  // A position other than 0 shows that the copy takes over the position as well as the bytes.
  a.SetPosition(3);
  auto copy = DuplicateStream(&a);
  EXPECT_TRUE(SameStreams(*copy, a));
  EXPECT_EQ(copy->GetPosition(), 3);
  EXPECT_EQ(DuplicateStream(nullptr)->GetSize(), 0);
  EXPECT_FALSE(SameStreams(a, b));

  TMemoryStream zeroed = StreamOf(Bytes(5, 7));
  ZeroStream(&zeroed);
  EXPECT_EQ(BytesOf(zeroed), Bytes(5, 0));
}

TEST(BlockBuffersTest, FillStreamRandomDrawsFromTheNonceSource) {
  TNonceSourceScope scope([](void* buffer, size_t count) { std::memset(buffer, 0x5C, count); });
  TMemoryStream s = StreamOf(Bytes(6, 0));
  FillStreamRandom(&s);
  EXPECT_EQ(BytesOf(s), Bytes(6, 0x5C));
  FillStreamRandom(nullptr);
}

}  // namespace
