/*
 * Tests the layer that turns a crypto description, holding a password or raw key, an algorithm, a
 * mode and perhaps a vector, into in-place coding of buffers and into a header that recognises the
 * right key. Results are compared with fixed vectors, with OpenSSL and with ciphers keyed
 * directly. Each call to EncryptBuffer or DecryptBuffer is a message of its own, so calls may come
 * in any order, mix keys and run on several threads. The one thing that lasts between calls by
 * design is the flag read by EncryptionInUse.
 */
#include "dbengine/codecs/vlr_crypto_info.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "crypto_test_util.h"
#include "dbengine/codecs/vlr_cipher_blowfish.h"
#include "dbengine/codecs/vlr_cipher_rijndael.h"
#include "dbengine/codecs/vlr_cipher_rijndael_internal.h"
#include "dbengine/codecs/vlr_hash_ripemd.h"
#include "dbengine/foundation/vlr_engine_settings.h"
#include "dbengine/foundation/vlr_exception.h"
#include "platform/rtl/text.h"

namespace vlr {
namespace {

using vlr_test::Hex;
using vlr_test::Unhex;

TVLRCryptoInfo PasswordInfo(const char* password, TVLRCryptoAlgorithm algorithm, TVLRCryptoMode mode) {
  TVLRCryptoInfo info;
  info.Password = password;
  info.CryptoAlgorithm = algorithm;
  info.CryptoMode = mode;
  return info;
}

// The key is copied without a length check and must fit the 56 bytes of the key array. No password
// is set, so the bytes serve as the key directly and are not hashed.
TVLRCryptoInfo KeyInfo(const std::string& key, TVLRCryptoAlgorithm algorithm, TVLRCryptoMode mode) {
  TVLRCryptoInfo info;
  std::memcpy(info.KeyInfo.Key, key.data(), key.size());
  info.KeyInfo.KeySize = static_cast<uint16_t>(key.size());
  info.CryptoAlgorithm = algorithm;
  info.CryptoMode = mode;
  return info;
}

// Takes the data by value because EncryptBuffer codes in place; the caller's string stays plain
// and can be compared afterwards.
std::string Encrypt(const TVLRCryptoInfo& info, std::string data) {
  EncryptBuffer(info, data.data(), static_cast<int32_t>(data.size()));
  return data;
}

std::string Decrypt(const TVLRCryptoInfo& info, std::string data) {
  DecryptBuffer(info, data.data(), static_cast<int32_t>(data.size()));
  return data;
}

TEST(EncryptBufferTest, PasswordVectors) {
  struct Case {
    TVLRCryptoAlgorithm algorithm;
    TVLRCryptoMode mode;
    size_t size;
    const char* expected;
  } cases[] = {
      {craRijndael_128, acmECB, 16, "2940D5DD423587977DF6EF62A20DD1A6"},
      {craRijndael_128, acmCBC, 32, "8BB5DA4C9A631C7CCB9014DD8AFB61E779CF2CBB8E047CECA851FE16DA9C4685"},
      {craRijndael_256, acmECB, 16, "6C51478B5213502B877C408BDF5073EC"},
      {craBlowfish, acmECB, 8, "C7C9D9240712BC48"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(std::string{static_cast<char>(c.algorithm), static_cast<char>(c.mode)}));
    const TVLRCryptoInfo info = PasswordInfo("abc", c.algorithm, c.mode);
    EXPECT_EQ(Hex(Encrypt(info, std::string(c.size, '\0'))), c.expected);
    EXPECT_EQ(Decrypt(info, Unhex(c.expected)), std::string(c.size, '\0'));
  }
}

// A whole page through the engine path against OpenSSL: raw key, derived vector.
TEST(EncryptBufferTest, RijndaelCBCPageMatchesOpenSsl) {
  const std::string key = Unhex("000102030405060708090A0B0C0D0E0F");
  std::mt19937 rng(5);
  std::string page(4096, '\0');
  for (char& c : page) c = static_cast<char>(rng());

  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  unsigned char iv[16];
  const std::string ff(16, '\xFF');
  int n = 0;
  // Derives the vector the way the engine does when none is given: a block of 0xFF enciphered
  // under the same key. It must be done before the context is set up again for CBC.
  EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key.data()), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, iv, &n, reinterpret_cast<const unsigned char*>(ff.data()), 16);
  std::string expected(4096, '\0');
  EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()), iv);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  // 4096 bytes are 256 whole blocks, so Update hands out the complete result and no final call is
  // needed.
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(expected.data()), &n,
                    reinterpret_cast<const unsigned char*>(page.data()), 4096);
  EVP_CIPHER_CTX_free(ctx);

  const TVLRCryptoInfo info = KeyInfo(key, craRijndael_128, acmCBC);
  EXPECT_EQ(Hex(Encrypt(info, page)), Hex(expected));
  EXPECT_EQ(Decrypt(info, expected), page);
}

// Every algorithm in every mode: calls are independent and round-trip.
TEST(EncryptBufferTest, EveryAlgorithmAndModeRoundTrips) {
  std::mt19937 rng(9);
  // The enumerators are walked as integers, so a new algorithm or mode is covered only if its
  // value lies between these ends.
  for (int algorithm = craRijndael_128; algorithm <= craDES_Triple_24; ++algorithm) {
    for (int mode = acmCTS; mode <= acmCFS8; ++mode) {
      SCOPED_TRACE(testing::Message() << "algorithm " << algorithm << " mode " << mode);
      const TVLRCryptoInfo info = PasswordInfo("pass", static_cast<TVLRCryptoAlgorithm>(algorithm),
                                               static_cast<TVLRCryptoMode>(mode));
      const size_t block = algorithm == craDES_Triple_24 ? 24 : 16;  // or 8, which divides 16
      for (size_t size : {0u, 48u, 72u, 4096u, 1000u}) {
        // ECB takes whole blocks only. With a block of 24, sizes 48 and 72 stay and 4096 is left
        // out, as 170 blocks make 4080; with 16, 48 and 4096 stay. Size 0 passes in either case.
        if (mode == acmECB && size % block != 0) continue;
        std::string plain(size, '\0');
        for (char& c : plain) c = static_cast<char>(rng());
        const std::string coded = Encrypt(info, plain);
        // A second call gives the same bytes, so no feedback is carried over from the first.
        EXPECT_EQ(Encrypt(info, plain), coded);
        // An empty buffer comes out equal to its input, so the difference is asked for only where
        // there is data.
        if (size >= 8) {
          EXPECT_NE(coded, plain);
        }
        EXPECT_EQ(Decrypt(info, coded), plain);
      }
    }
  }
}

// Pages written together are enciphered together, several at once where
// the cipher can (Rijndael in CBC and CTS on the AES instructions, 8 at a
// time): each must come out as enciphering it alone would, whatever the
// number of pages; partial blocks and the other ciphers and modes go one by
// one.
TEST(EncryptBufferTest, ManyBuffersAtOnceAsEachAlone) {
  std::mt19937 rng(5);
  const auto check = [&](const TVLRCryptoInfo& info, size_t size, size_t count) {
    SCOPED_TRACE(testing::Message() << count << " buffers of " << size);
    std::vector<std::string> buffers(count, std::string(size, '\0'));
    for (std::string& buffer : buffers) {
      for (char& c : buffer) c = static_cast<char>(rng());
    }
    std::vector<std::string> expected;
    // The expected pages are made before the joint call, which overwrites the buffers in place.
    for (const std::string& buffer : buffers) expected.push_back(Encrypt(info, buffer));
    const std::string probe = Encrypt(info, std::string(size, 'p'));
    std::vector<uint8_t*> pointers;
    // The pointers lead into the strings themselves, so the vector and its strings must not be
    // resized until the call is done.
    for (std::string& buffer : buffers) pointers.push_back(reinterpret_cast<uint8_t*>(buffer.data()));
    EncryptBuffers(info, pointers, static_cast<int32_t>(size));
    EXPECT_TRUE(buffers == expected);
    // The next call starts a message of its own as before.
    EXPECT_TRUE(Encrypt(info, std::string(size, 'p')) == probe);
  };
  for (TRijndaelCode code : {TRijndaelCode::kTables, TRijndaelCode::kAesInstructions}) {
    TRijndaelCodeScope scope(code);
    for (TVLRCryptoAlgorithm algorithm : {craRijndael_128, craRijndael_256}) {
      for (TVLRCryptoMode mode : {acmCBC, acmCTS}) {
        SCOPED_TRACE(testing::Message() << "code " << static_cast<int>(code) << " algorithm " << algorithm
                                        << " mode " << mode);
        const TVLRCryptoInfo info = PasswordInfo("pass", algorithm, mode);
        for (size_t size : {16u, 4096u, 1000u}) {
          // The counts lie around the group of 8: 7 is one short, 9 is a group and one more, and
          // 19 is two groups and three. A size of 1000 is 62 blocks and a rest of 8 bytes, which
          // takes the path for single buffers.
          for (size_t count : {1u, 2u, 7u, 8u, 9u, 19u}) check(info, size, count);
        }
      }
    }
  }
  // Starts at craNone, unlike the round-trip test, so the joint call must also leave buffers alone
  // when there is no encryption.
  for (int algorithm = craNone; algorithm <= craDES_Triple_24; ++algorithm) {
    for (int mode = acmCTS; mode <= acmCFS8; ++mode) {
      SCOPED_TRACE(testing::Message() << "algorithm " << algorithm << " mode " << mode);
      const TVLRCryptoInfo info = PasswordInfo("pass", static_cast<TVLRCryptoAlgorithm>(algorithm),
                                               static_cast<TVLRCryptoMode>(mode));
      // 48 is a multiple of 8, 16 and 24, so it suits ECB with every block size here. 50 leaves 2
      // bytes over for each of them, which ECB would refuse.
      check(info, 48, 9);
      if (mode != acmECB) check(info, 50, 3);
    }
  }
}

// In the second round each key comes back after six others have been used. Whatever is kept
// between calls for speed, a key must give what it gave the first time.
TEST(EncryptBufferTest, ManyKeysInTurnGiveWhatFreshKeysGive) {
  std::vector<std::string> first;
  for (int round = 0; round < 2; ++round) {
    for (int k = 0; k < 7; ++k) {
      const std::string key(16, static_cast<char>('a' + k));
      const std::string coded = Encrypt(KeyInfo(key, craTwofish_256, acmCTS), std::string(40, 'x'));
      if (round == 0) {
        first.push_back(coded);
      } else {
        EXPECT_EQ(coded, first[static_cast<size_t>(k)]) << k;
      }
    }
  }
}

TEST(EncryptBufferTest, UnknownAlgorithmOrModeLeavesTheBufferUntouched) {
  struct Case {
    int algorithm, mode, code;
    const char* message;
  } cases[] = {
      {13, 0, 10027, "Error - unknown crypto algorithm = 13 - Native error: 10027"},
      {1, 9, 10028, "Error - unknown crypto mode = 9 - Native error: 10028"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // The casts carry values with no enumerator, as could be read from a stored header. Algorithm
    // 13 and mode 9 are each paired with a valid partner, so the error code tells which one was
    // refused.
    TVLRCryptoInfo info = PasswordInfo("abc", static_cast<TVLRCryptoAlgorithm>(c.algorithm),
                                       static_cast<TVLRCryptoMode>(c.mode));
    // Exactly 16 bytes, so the length cannot be the reason for the refusal.
    std::string data = "untouched data..";
    try {
      EncryptBuffer(info, data.data(), static_cast<int32_t>(data.size()));
      ADD_FAILURE() << "no exception";
    } catch (const EVLRException& e) {
      EXPECT_EQ(e.NativeError(), c.code);
      EXPECT_EQ(U8(e.Message()), c.message);
    }
    EXPECT_THROW(DecryptBuffer(info, data.data(), 16), EVLRException);
    EXPECT_EQ(data, "untouched data..");
  }
}

TEST(EncryptBufferTest, NoneIgnoresTheModeAndTheFlag) {
  // The flag is shared by the whole process and other tests set it, so it has to be cleared before
  // it can be expected false.
  ResetEncryptionInUse();
  TVLRCryptoInfo info = PasswordInfo("abc", craNone, static_cast<TVLRCryptoMode>(9));
  std::string data = "plain";
  EncryptBuffer(info, data.data(), 5);
  DecryptBuffer(info, data.data(), 5);
  EXPECT_EQ(data, "plain");
  EXPECT_FALSE(EncryptionInUse());
  info.CryptoAlgorithm = craSquare;
  info.CryptoMode = acmCTS;
  // Even a call with no bytes sets the flag: what counts is that a real algorithm was asked for,
  // not that data was changed.
  EncryptBuffer(info, data.data(), 0);
  EXPECT_EQ(data, "plain");
  EXPECT_TRUE(EncryptionInUse());
  // Opening a plain database afterwards does not clear it here.
  info.CryptoAlgorithm = craNone;
  EncryptBuffer(info, data.data(), 5);
  EXPECT_TRUE(EncryptionInUse());
}

// ECB cannot take a partial block: refused with the cipher's message before
// any byte changes (the cipher itself would have enciphered the whole blocks).
TEST(EncryptBufferTest, ECBPartialBlockIsRefusedBeforeAnyByteChanges) {
  const TVLRCryptoInfo info = PasswordInfo("abc", craDES_Triple_24, acmECB);
  // 256 is ten blocks of 24 and 16 bytes over.
  std::string data(256, 'z');
  try {
    EncryptBuffer(info, data.data(), 256);
    ADD_FAILURE() << "no exception";
  } catch (const ECryptoException& e) {
    EXPECT_EQ(U8(e.Message()), "Message length for 8 must be a multiple of 24 bytes");
  }
  EXPECT_THROW(DecryptBuffer(info, data.data(), 256), ECryptoException);
  EXPECT_EQ(data, std::string(256, 'z'));
}

TEST(EncryptBufferTest, CFS8SelectsEightBitOFB) {
  const std::string plain = "acmCFS8 and acmOFB8 agree";
  // At this level acmCFS8 gives the 8-bit OFB output, although the cipher has a CFS8 mode of its
  // own. Data coded under either name can be read with the other.
  EXPECT_EQ(Encrypt(PasswordInfo("k", craBlowfish, acmCFS8), plain),
            Encrypt(PasswordInfo("k", craBlowfish, acmOFB8), plain));
}

// The key and vector reach the cipher as the rules say: compared with a
// cipher keyed directly.
TEST(EncryptBufferTest, KeyAndVectorRules) {
  // A password for 128-bit Rijndael is hashed with RipeMD-128, which gives the 16 bytes of the
  // key.
  const std::string digest = TCryptoHash::CalcBinary(THash_RipeMD128::Class(), "secret");
  const std::string plain(40, 'v');
  // Sets no mode, so it also shows that a new cipher starts in the one that acmCTS selects.
  auto direct = [&](const std::string& key, const std::string& vector) {
    auto cipher = std::make_unique<TCipher_Rijndael>();
    cipher->Init(key, vector);
    std::string out = plain;
    cipher->Encode(out.data(), out.data(), 40);
    return out;
  };
  TVLRCryptoInfo info = PasswordInfo("secret", craRijndael_128, acmCTS);
  EXPECT_EQ(Encrypt(info, plain), direct(digest, ""));
  info.UseInitVector = true;
  std::memcpy(info.InitVector, "12345678901234567890", 20);
  // The size decides, not the 20 bytes stored: only "12345" is used, and the cipher fills up the
  // rest of the block.
  info.InitVectorSize = 5;
  EXPECT_EQ(Encrypt(info, plain), direct(digest, "12345"));
  info.InitVectorSize = 0;  // a set flag with no vector still derives it
  EXPECT_EQ(Encrypt(info, plain), direct(digest, ""));
  info.InitVectorSize = 300;  // only the block's worth is used
  EXPECT_EQ(Encrypt(info, plain), direct(digest, "1234567890123456"));

  TVLRCryptoInfo raw = KeyInfo("0123456789abcdef", craRijndael_128, acmCTS);
  EXPECT_EQ(Encrypt(raw, plain), direct("0123456789abcdef", ""));
  raw.KeyInfo.KeySize = 300;  // beyond the key array: the 56 bytes
  // 56 bytes are the 16 given and the 40 zero bytes behind them, so a size that is too large
  // changes the key instead of raising an error.
  EXPECT_EQ(Encrypt(raw, plain), direct(std::string("0123456789abcdef") + std::string(40, '\0'), ""));
}

// Three whole blocks and four bytes by the 8-bit CFS rest of the mode.
TEST(EncryptBufferTest, BlowfishCTSWithARest) {
  // Blowfish takes the 32-byte RipeMD-256 digest, not the 16-byte one used for 128-bit Rijndael.
  const std::string digest = TCryptoHash::CalcBinary(THash_RipeMD256::Class(), "pw");
  const std::string plain = "twenty-eight bytes of a page";
  auto cipher = std::make_unique<TCipher_Blowfish>();
  cipher->Init(digest);
  std::string expected = plain;
  cipher->Encode(expected.data(), expected.data(), 28);
  EXPECT_EQ(cipher->State(), csPadded);
  const TVLRCryptoInfo info = PasswordInfo("pw", craBlowfish, acmCTS);
  EXPECT_EQ(Hex(Encrypt(info, plain)), Hex(expected));
  EXPECT_EQ(Decrypt(info, expected), plain);
}

TEST(EncryptBufferTest, ThreadsEncryptAtOnce) {
  std::vector<std::string> expected;
  for (int t = 0; t < 4; ++t) {
    // Worked out on one thread before the others start, so every later result has a fixed value to
    // be held against. Each thread has its own key, and a mix-up of keys between threads would
    // show.
    expected.push_back(Encrypt(KeyInfo(std::string(24, static_cast<char>(t + 1)), craDES_Triple_8, acmCBC),
                               std::string(4096, static_cast<char>(t))));
  }
  std::vector<std::thread> threads;
  // One slot for each thread, so no two threads write the same element; the main thread reads them
  // only after the joins.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const TVLRCryptoInfo info = KeyInfo(std::string(24, static_cast<char>(t + 1)), craDES_Triple_8, acmCBC);
      for (int i = 0; i < 50; ++i) {
        if (Encrypt(info, std::string(4096, static_cast<char>(t))) != expected[static_cast<size_t>(t)]) {
          ++mismatches[static_cast<size_t>(t)];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(CryptoHeaderTest, ValidForItsOwnKeyOnly) {
  TVLRCryptoHeader header;
  // The pattern shows which bytes the call writes: those still 0xA5 were left alone.
  std::memset(&header, 0xA5, sizeof(header));
  const TVLRCryptoInfo info = PasswordInfo("right", craTwofish_128, acmCBC);
  MakeCryptoHeader(info, header);
  // The checks go by byte offset because the layout is fixed: 256 bytes of control block, the CRC
  // at 256, the algorithm at 260, the mode at 261 and the password flag at 262.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&header);
  EXPECT_EQ(bytes[260], craTwofish_128);
  EXPECT_EQ(bytes[261], acmCBC);
  EXPECT_EQ(bytes[262], 1);
  for (int i = 263; i < 268; ++i) EXPECT_EQ(bytes[i], 0xA5) << i;
  EXPECT_TRUE(IsCryptoHeaderValid(header, info));
  EXPECT_FALSE(IsCryptoHeaderValid(header, PasswordInfo("wrong", craTwofish_128, acmCBC)));
  // With craNone there is nothing to check, so any header passes, even one made with another
  // password.
  EXPECT_TRUE(IsCryptoHeaderValid(header, PasswordInfo("wrong", craNone, acmCBC)));

  // The stored CRC is of the plain block, which the key recovers.
  TVLRCryptoControlBlock plain = header.ControlBlock;
  DecryptBuffer(info, plain.Data, 256);
  EXPECT_EQ(CalcCRC32(0, plain.Data, 256), header.ControlBlockCRC);
  uint32_t stored;
  std::memcpy(&stored, bytes + 256, 4);
  EXPECT_EQ(stored, header.ControlBlockCRC);

  TVLRCryptoHeader raw_header{};
  const TVLRCryptoInfo raw = KeyInfo("raw key", craSquare, acmOFB);
  MakeCryptoHeader(raw, raw_header);
  // Cleared for a raw key, so a reader can tell whether a password is to be asked for.
  EXPECT_EQ(raw_header.CryptoAskPassword, 0);
  EXPECT_TRUE(IsCryptoHeaderValid(raw_header, raw));
}

TEST(CryptoHeaderTest, NoneWritesOnlyTheAlgorithm) {
  TVLRCryptoHeader header;
  std::memset(&header, 0x5A, sizeof(header));
  MakeCryptoHeader(TVLRCryptoInfo(), header);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&header);
  // Only the algorithm byte is set. The control block, CRC and mode keep their old content and
  // mean nothing when the algorithm is craNone.
  for (int i = 0; i < 268; ++i) EXPECT_EQ(bytes[i], i == 260 ? 0 : 0x5A) << i;
}

TEST(CryptoHeaderTest, TripleBlockDESInCTSAndECB) {
  TVLRCryptoHeader header{};
  // The 256-byte control block is no multiple of 24. CTS codes the 16 bytes left over, while ECB
  // has to refuse the header.
  const TVLRCryptoInfo cts = PasswordInfo("p", craDES_Triple_24, acmCTS);
  MakeCryptoHeader(cts, header);
  EXPECT_TRUE(IsCryptoHeaderValid(header, cts));

  TVLRCryptoHeader untouched{};
  // A byte other than zero makes it visible if a refused call clears the header before it throws.
  untouched.Reserverd[0] = 7;
  const TVLRCryptoHeader before = untouched;
  EXPECT_THROW(MakeCryptoHeader(PasswordInfo("p", craDES_Triple_24, acmECB), untouched), ECryptoException);
  EXPECT_EQ(std::memcmp(&before, &untouched, sizeof(before)), 0);
  EXPECT_THROW(MakeCryptoHeader(PasswordInfo("p", static_cast<TVLRCryptoAlgorithm>(13), acmCTS), untouched),
               EVLRException);
  EXPECT_EQ(std::memcmp(&before, &untouched, sizeof(before)), 0);
}

TEST(CryptoHeaderTest, CRCAndRandomBytes) {
  // This is not 0xCBF43926, the well-known check value of zlib's CRC-32, so zlib's function cannot
  // simply take the place of this one.
  EXPECT_EQ(CalcCRC32(0, "123456789", 9), 0x2DFD2D88u);
  // With no data the starting value comes back unchanged.
  EXPECT_EQ(CalcCRC32(0x1234, "x", 0), 0x1234u);
  EXPECT_THROW(CalcCRC32(0, "x", -1), ERangeError);
  // Both arrays start as zeros, so a fill that wrote nothing would leave them equal and fail the
  // comparison. Two random fills of 32 bytes practically never agree.
  uint8_t a[32] = {}, b[32] = {};
  FillRandomBuffer(a, 32);
  FillRandomBuffer(b, 32);
  EXPECT_NE(std::memcmp(a, b, 32), 0);
}

}  // namespace
}  // namespace vlr
