/*
 * Checks the AES, DES, triple DES and Blowfish ciphers block by block against fixed answers and
 * against a second implementation, the oracle. Most tests turn a key into a codec and compare
 * single blocks; the later ones cover key handling, from seed through stored form to erased key.
 * Ciphers are local to each test, so the tests do not depend on each other's order. Results are
 * compared as hex text where a readable failure message helps.
 */
#include <gtest/gtest.h>

#include "container-config/ciphers/aes.h"
#include "container-config/ciphers/blowfish.h"
#include "container-config/ciphers/des.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"
#include "test_support.h"

namespace {

// All three are hex texts. Plaintext and ciphertext must be equally long and a whole number of
// blocks, because CheckVectors slices both with the same offsets.
struct Vector {
  const char* key;
  const char* plaintext;
  const char* ciphertext;
};

// One codec serves all blocks of a vector in both directions, so a codec that carried state from
// one block to the next would fail here.
void CheckVectors(IBlockCipher& cipher, std::initializer_list<Vector> vectors) {
  for (const auto& v : vectors) {
    SCOPED_TRACE(U8(cipher.ProgId()) + " key " + v.key);
    auto codec = CodecFor(cipher, Hex(v.key));
    const Bytes plain = Hex(v.plaintext), cipher_text = Hex(v.ciphertext);
    // BlockSize counts bits: 128 gives slices of 16 bytes, 64 gives 8. The first DES vector, 24
    // bytes long, is thus checked as three separate blocks.
    const size_t b = static_cast<size_t>(cipher.BlockSize() / 8);
    for (size_t at = 0; at < plain.size(); at += b) {
      const Bytes p(plain.begin() + at, plain.begin() + at + b), c(cipher_text.begin() + at, cipher_text.begin() + at + b);
      EXPECT_EQ(ToHex(EncryptBlock(*codec, p)), ToHex(c));
      EXPECT_EQ(ToHex(DecryptBlock(*codec, c)), ToHex(p));
    }
  }
}

// The last three vectors share one plaintext and use keys of ascending bytes, so between them only
// the key length differs.
TEST(BlockCipherTest, AesReproducesFips197) {
  TAES aes128(128), aes192(192), aes256(256);
  CheckVectors(aes128, {{"2B7E151628AED2A6ABF7158809CF4F3C", "3243F6A8885A308D313198A2E0370734",
                         "3925841D02DC09FBDC118597196A0B32"},
                        {"000102030405060708090A0B0C0D0E0F", "00112233445566778899AABBCCDDEEFF",
                         "69C4E0D86A7B0430D8CDB78070B4C55A"}});
  CheckVectors(aes192, {{"000102030405060708090A0B0C0D0E0F1011121314151617", "00112233445566778899AABBCCDDEEFF",
                         "DDA97CA4864CDFE06EAF70A0EC0D7191"}});
  CheckVectors(aes256, {{"000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F",
                         "00112233445566778899AABBCCDDEEFF", "8EA2B7CA516745BFEAFC49904B496089"}});
}

// The lowest bit of each DES key byte is parity and does not affect the cipher. Key
// 0101010101010101 therefore has no effective bit set and leaves a single plaintext bit to be
// traced, while the two vectors with a zero plaintext set a single effective key bit.
TEST(BlockCipherTest, DesReproducesPublishedVectors) {
  TDES des;
  CheckVectors(des, {{"0123456789ABCDEF", "4E6F77206973207468652074696D6520666F7220616C6C20",
                      "3FA40E8A984D48156A271787AB8883F9893D51EC4B563B53"},
                     {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
                     {"0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
                     {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
                     {"0101010101010102", "0000000000000000", "869EFD7F9F265A09"},
                     {"1046913489980131", "0000000000000000", "88D55E54F54C97B4"},
                     {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
                     {"0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271"},
                     {"1C587F1C13924FEF", "305532286D6F295A", "63FAC0D034D9F793"}});
}

TEST(BlockCipherTest, TripleDesReproducesBothKeyingOptions) {
  T3DES option2;
  T3DES_KO1 option1;
  CheckVectors(option2, {{"259DF16E7AF804FE83B90E9BF7C7E557", "A4619C433BBD6787C07C81728F9AC9FA",
                          "9E06DE155C483C6BCFD834DBC8BD5830"},
                         {"151F10383D6D199B4A763BD54A46A445", "D8DA89298878ED7D", "89321BA75BA545DB"},
                         {"023DFBE6621AA17CC219EAE9CDECD923", "9B071622181E6412DE6066429401410D",
                          "54045DC71D8D565B227EC19F06FEF912"},
                         {"195BA486C7BF6B9E2943A71CC4E0BA54", "695643CEEA53105B", "9F8F537C0B0B5189"}});
  CheckVectors(option1, {{"0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123",
                          "54686520717566636B2062726F776E20666F78206A756D70",
                          "A826FD8CE53B855FCCE21C8112256FE668D5C05DD9B6B900"}});
}

// Option 2 encrypts with the first half, decrypts with the second and encrypts with the first
// again. With equal halves the first two steps cancel out and single DES remains. Unequal results
// for swapped halves show only that the order matters; the oracle shows that it is the right one.
TEST(BlockCipherTest, TripleDesOption2WithEqualHalvesIsSingleDesAndHalvesAreOrdered) {
  T3DES option2;
  TDES des;
  const Bytes k1 = Hex("0123456789ABCDEF"), k2 = Hex("FEDCBA9876543210");
  const Bytes block = Hex("4E6F772069732074");
  Bytes same = k1;
  same.insert(same.end(), k1.begin(), k1.end());
  EXPECT_EQ(EncryptBlock(*CodecFor(option2, same), block), EncryptBlock(*CodecFor(des, k1), block));
  Bytes forward = k1, swapped = k2;
  forward.insert(forward.end(), k2.begin(), k2.end());
  swapped.insert(swapped.end(), k1.begin(), k1.end());
  EXPECT_NE(EncryptBlock(*CodecFor(option2, forward), block), EncryptBlock(*CodecFor(option2, swapped), block));
  EXPECT_EQ(EncryptBlock(*CodecFor(option2, forward), block),
            OracleEncryptBlock(OracleCipher::TripleDES2, forward, block));
}

TEST(BlockCipherTest, BlowfishReproducesPublishedVectorsForEveryKeyLength) {
  TBlowFish blowfish;
  CheckVectors(blowfish, {{"0000000000000000", "0000000000000000", "4EF997456198DD78"},
                          {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
                          {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
                          {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
                          {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
                          {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
                          {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"}});
  // Entry n - 1 belongs to the key made of the first n bytes of long_key, from 1 to 24 bytes, so a
  // mistake in repeating short keys shows at its length.
  const char* variable[] = {"F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
                            "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
                            "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
                            "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
                            "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
                            "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080"};
  const Bytes long_key = Hex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
  for (size_t n = 1; n <= 24; ++n) {
    SCOPED_TRACE(n);
    const Bytes key(long_key.begin(), long_key.begin() + n);
    EXPECT_EQ(ToHex(EncryptBlock(*CodecFor(blowfish, key), Hex("FEDCBA9876543210"))), variable[n - 1]);
  }
  // 56 bytes, the longest key, against the oracle.
  const Bytes key56 = RandomBytes(56, 56), block = RandomBytes(8, 8);
  EXPECT_EQ(EncryptBlock(*CodecFor(blowfish, key56), block), OracleEncryptBlock(OracleCipher::Blowfish, key56, block));
}

TEST(BlockCipherTest, RandomKeysAndBlocksAgreeWithTheOracle) {
  TAES aes128(128), aes192(192), aes256(256);
  TDES des;
  T3DES option2;
  T3DES_KO1 option1;
  TBlowFish blowfish;
  const struct {
    IBlockCipher* cipher;
    OracleCipher oracle;
    size_t key_bytes;
  } cases[] = {{&aes128, OracleCipher::AES, 16},       {&aes192, OracleCipher::AES, 24},
               {&aes256, OracleCipher::AES, 32},       {&des, OracleCipher::DES, 8},
               {&option2, OracleCipher::TripleDES2, 16}, {&option1, OracleCipher::TripleDES3, 24},
               {&blowfish, OracleCipher::Blowfish, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.cipher->ProgId()));
    for (uint32_t seed = 1; seed <= 20; ++seed) {
      // Keys use seeds 1 to 20 and blocks 101 to 120: with a common seed, an AES-128 key and its
      // block, both 16 bytes, might come out alike.
      const Bytes key = RandomBytes(c.key_bytes, seed), block = RandomBytes(c.cipher->BlockSize() / 8, seed + 100);
      auto codec = CodecFor(*c.cipher, key);
      const Bytes encrypted = EncryptBlock(*codec, block);
      EXPECT_EQ(encrypted, OracleEncryptBlock(c.oracle, key, block));
      EXPECT_EQ(DecryptBlock(*codec, encrypted), block);
    }
  }
}

// The expected ciphertext is compared as text, so the ciphers' own self-test strings must be
// spelled exactly as ToHex writes them.
TEST(BlockCipherTest, SelfTestTextsAreTrueKnownAnswers) {
  TAES aes128(128), aes256(256);
  TDES des;
  T3DES option2;
  T3DES_KO1 option1;
  TBlowFish blowfish;
  // The list type is spelled out because pointers to different cipher classes give no common type
  // to deduce.
  for (IBlockCipher* cipher : std::initializer_list<IBlockCipher*>{&aes128, &aes256, &des, &option2, &option1}) {
    SCOPED_TRACE(cipher->SelfTest_Key());
    auto codec = CodecFor(*cipher, Hex(cipher->SelfTest_Key()));
    EXPECT_EQ(ToHex(EncryptBlock(*codec, Hex(cipher->SelfTest_Plaintext()))), cipher->SelfTest_Ciphertext());
  }
  // Blowfish's key text is a stored key.
  TMemoryStream store = StreamOf(Hex(blowfish.SelfTest_Key()));
  auto key = blowfish.LoadKeyFromStream(store);
  EXPECT_EQ(ToHex(EncryptBlock(*blowfish.MakeBlockCodec(*key), Hex(blowfish.SelfTest_Plaintext()))),
            blowfish.SelfTest_Ciphertext());
}

TEST(BlockCipherTest, IdentitiesAndSizes) {
  TAES aes128(128), aes256(256);
  T3DES option2;
  TBlowFish blowfish;
  TDES des;
  EXPECT_EQ(aes128.ProgId(), u"native.AES-128");
  EXPECT_EQ(aes256.ProgId(), u"native.AES-256");
  EXPECT_EQ(aes128.DisplayName(), u"AES-%d");
  EXPECT_EQ(aes128.SeedByteSize(), 16);
  EXPECT_FALSE(aes128.Features().Contains(TAlgorithmicFeature::afStar));
  EXPECT_TRUE(aes256.Features().Contains(TAlgorithmicFeature::afStar));
  // KeySize and seed length are separate figures: 80 here, although the seed takes 16 bytes, which
  // is 128 bits.
  EXPECT_EQ(option2.KeySize(), 80);
  EXPECT_EQ(option2.SeedByteSize(), 16);
  EXPECT_EQ(option2.DisplayName(), u"3DES (Keying option 2)");
  EXPECT_TRUE(des.Features().Contains(TAlgorithmicFeature::afCryptographicallyWeak));
  ASSERT_TRUE(blowfish.SeedByteRange().has_value());
  EXPECT_EQ(blowfish.SeedByteRange()->FMin, 1);
  EXPECT_EQ(blowfish.SeedByteRange()->FMax, 56);
  // Only a cipher with a variable key length reports a range; AES gives its fixed length through
  // SeedByteSize.
  EXPECT_FALSE(aes128.SeedByteRange().has_value());
  try {
    TAES bad(160);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Invalid key size for AES.");
  }
}

TEST(BlockCipherTest, ShortSeedsAndBadBlowfishKeyLengthsAreRefused) {
  TAES aes(128);
  T3DES option2;
  TBlowFish blowfish;
  TMemoryStream short_seed = StreamOf(Bytes(15, 1));
  EXPECT_THROW(aes.GenerateKey(short_seed), EReadError);
  // The failed read may have moved the position; rewinding makes the second cipher fail on the 15
  // bytes themselves and not on a used-up stream.
  short_seed.SetPosition(0);
  EXPECT_THROW(option2.GenerateKey(short_seed), EReadError);
  // The lengths just outside the permitted 1 to 56.
  for (size_t n : {size_t{0}, size_t{57}}) {
    TMemoryStream seed = StreamOf(Bytes(n, 7));
    EXPECT_THROW(blowfish.GenerateKey(seed), Exception) << n;
  }
  TMemoryStream one = StreamOf(Bytes{0x42});
  one.SetPosition(1);  // Blowfish reads the whole stream from its start
  EXPECT_EQ(EncryptBlock(*blowfish.MakeBlockCodec(*blowfish.GenerateKey(one)), Bytes(8, 0)),
            OracleEncryptBlock(OracleCipher::Blowfish, Bytes{0x42}, Bytes(8, 0)));
}

// The reloaded key is judged by what it encrypts, not by its fields. The stored form is as long as
// the seed except for Blowfish: a length byte, 11 key bytes, a flag byte, four tables of 256 words
// (4096 bytes) and 18 words (72 bytes), 4181 in all.
TEST(BlockCipherTest, StoredKeysRoundTripAndDesParityIsChecked) {
  TAES aes(192);
  TDES des;
  T3DES option2;
  T3DES_KO1 option1;
  TBlowFish blowfish;
  const struct {
    IBlockCipher* cipher;
    size_t seed_bytes;
    size_t stored_bytes;
  } cases[] = {{&aes, 24, 24}, {&des, 8, 8}, {&option2, 16, 16}, {&option1, 24, 24}, {&blowfish, 11, 1 + 11 + 1 + 4096 + 72}};
  const Bytes block = RandomBytes(16, 3);
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.cipher->ProgId()));
    TMemoryStream seed = StreamOf(RandomBytes(c.seed_bytes, 9));
    auto key = c.cipher->GenerateKey(seed);
    TMemoryStream stored;
    key->SaveToStream(stored);
    ASSERT_EQ(stored.GetSize(), static_cast<int64_t>(c.stored_bytes));
    // Saving leaves the position at the end, where loading would find nothing.
    stored.SetPosition(0);
    auto loaded = c.cipher->LoadKeyFromStream(stored);
    const Bytes b(block.begin(), block.begin() + c.cipher->BlockSize() / 8);
    EXPECT_EQ(EncryptBlock(*c.cipher->MakeBlockCodec(*loaded), b), EncryptBlock(*c.cipher->MakeBlockCodec(*key), b));
  }
  // DES family: every stored byte has an even number of one bits, and any
  // single flipped bit 0 makes the key fail to load.
  for (IBlockCipher* cipher : std::initializer_list<IBlockCipher*>{&des, &option2, &option1}) {
    TMemoryStream seed = StreamOf(RandomBytes(static_cast<size_t>(cipher->SeedByteSize()), 4));
    TMemoryStream stored;
    cipher->GenerateKey(seed)->SaveToStream(stored);
    const Bytes good = BytesOf(stored);
    for (size_t i = 0; i < good.size(); ++i) {
      // The random seed has no such parity, so it is set on the way to the store. Flipping one bit
      // makes the count odd: 03 has two one bits, 02 has one.
      EXPECT_EQ(__builtin_popcount(good[i]) % 2, 0) << i;
      Bytes bad = good;
      bad[i] ^= 1;
      TMemoryStream s = StreamOf(bad);
      try {
        cipher->LoadKeyFromStream(s);
        // Unlike FAIL, this does not leave the test, so the remaining bytes are still tried.
        ADD_FAILURE() << "byte " << i;
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Invalid key.");
      }
    }
  }
  // Zero bytes have even parity, so the missing eighth byte is the only reason to refuse this key.
  TMemoryStream short_store = StreamOf(Bytes(7, 0));
  EXPECT_THROW(des.LoadKeyFromStream(short_store), EReadError);
}

// The stored text reads as length 3, three key bytes and a flag of 0 for "no tables", so loading
// has to run the key expansion itself. The expected block is the answer for the 3-byte key in the
// variable-length test above. A length of 0 is refused.
TEST(BlockCipherTest, BlowfishStoredKeyWithoutTablesIsExpandedAgain) {
  TBlowFish blowfish;
  TMemoryStream stored = StreamOf(Hex("03 F0E1D2 00"));
  auto key = blowfish.LoadKeyFromStream(stored);
  EXPECT_EQ(ToHex(EncryptBlock(*blowfish.MakeBlockCodec(*key), Hex("FEDCBA9876543210"))), "E9C2B70A1BC65CF3");
  TMemoryStream empty = StreamOf(Hex("00 00"));
  EXPECT_THROW(blowfish.LoadKeyFromStream(empty), Exception);
}

TEST(BlockCipherTest, BurnClearsKeyMaterial) {
  TBlowFish blowfish;
  TMemoryStream seed = StreamOf(Bytes(10, 0xAB));
  auto key = blowfish.GenerateKey(seed);
  // A reference cast throws when the key has another type, so the fields below are not read from a
  // wrong object.
  auto& bf = dynamic_cast<TBlowfishKey&>(*key);
  bf.Burn();
  EXPECT_EQ(bf.FKeySize, 0);
  EXPECT_TRUE(bf.FSeedData.empty());
  EXPECT_EQ(bf.FPBox[0], 0u);
  TAES aes(128);
  // Non-zero seed bytes matter: AES copies the key into the first words of w, so these would stay
  // non-zero if Burn left them untouched.
  TMemoryStream aes_seed = StreamOf(Bytes(16, 0xCD));
  auto aes_key = aes.GenerateKey(aes_seed);
  aes_key->Burn();
  for (uint32_t w : dynamic_cast<TAESKey&>(*aes_key).w) EXPECT_EQ(w, 0u);
}

}  // namespace
