/*
 * Checks the Rijndael cipher and the choice between its table code and its two AES-instruction
 * codes. Published vectors fix the results and round counts, and the processor's flags are
 * compared with what the library detects. The table code then serves as the reference for the
 * instruction codes, with scope objects forcing one code for key setup and another for the data. A
 * forced choice lasts as long as its scope, so the order in which scopes open and close decides
 * what is tested.
 */
#include "dbengine/codecs/vlr_cipher_rijndael.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "crypto_test_util.h"
#include "dbengine/codecs/vlr_cipher_rijndael_internal.h"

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
    // In this direction the argument named plain carries the ciphertext.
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
    // The round count follows the key length: 10 for 16 bytes, 12 for 24 and 14 for 32. It can be
    // read only after the call above has keyed the cipher.
    EXPECT_EQ(cipher->Rounds(), c.rounds);
    EXPECT_EQ(Hex(EcbBlock(*cipher, Unhex(c.key), Unhex(c.cipher), false)), c.plain);
  }
}

// Whether the processor's own account of itself names a feature.
bool CpuInfoNames(const std::string& feature) {
  // If the file cannot be opened, the first getline fails and the answer is false.
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("flags", 0) != 0) continue;
    // The list starts after the colon. Without one, find gives npos, and npos + 1 is 0, so the
    // whole line is split.
    std::istringstream flags(line.substr(line.find(':') + 1));
    // Whole words are compared, so "vaes" does not count as "aes".
    for (std::string flag; flags >> flag;)
      if (flag == feature) return true;
    // The first flags line settles the answer; the lines of further processors are not read.
    return false;
  }
  return false;
}

constexpr TRijndaelCode kTables = TRijndaelCode::kTables;
constexpr TRijndaelCode kAes = TRijndaelCode::kAesInstructions;
constexpr TRijndaelCode kVectorAes = TRijndaelCode::kVectorAesInstructions;

TEST(RijndaelTest, TheWidestAesInstructionsTheProcessorHasAreUsed) {
#if defined(__x86_64__)
  EXPECT_EQ(ProcessorHasCode(kAes), CpuInfoNames("aes"));
  // The vector code needs all three features, so a processor with "vaes" but without "avx2" must
  // be reported as lacking it.
  EXPECT_EQ(ProcessorHasCode(kVectorAes), CpuInfoNames("aes") && CpuInfoNames("vaes") && CpuInfoNames("avx2"));
#endif
  const TRijndaelCode widest = ProcessorHasCode(kVectorAes) ? kVectorAes : ProcessorHasCode(kAes) ? kAes : kTables;
  EXPECT_EQ(RijndaelCode(), widest);
  {
    // The inner braces end the forced choice before the last check, which expects the automatic
    // choice to be back.
    const TRijndaelCodeScope tables(kTables);
    EXPECT_TRUE(tables.Forced());
    EXPECT_EQ(RijndaelCode(), kTables);
  }
  EXPECT_EQ(RijndaelCode(), widest);
}

// A message through a fresh cipher: keyed under one code, coded under another.
std::string CodeUnder(TRijndaelCode key_code, TRijndaelCode data_code, const std::string& key, TCipherMode mode,
                      const std::string& data, bool encode) {
  TCipher_Rijndael cipher;
  {
    // This scope must close before the next one opens, so that the key schedule is made by
    // key_code and the message is coded by data_code.
    TRijndaelCodeScope scope(key_code);
    cipher.Init(key);
  }
  // Lives until the function returns, so it covers the whole coding call.
  TRijndaelCodeScope scope(data_code);
  cipher.SetMode(mode);
  return vlr_test::CodeInPlace(cipher, data, encode);
}

// The AES instructions and the tables give the same bytes for every key
// length, mode and message length (with and without a rest, past the runs
// that are deciphered at once), also when the key schedule was made by the
// other code.
TEST(RijndaelTest, AesInstructionsAndTablesGiveIdenticalBytes) {
  if (!ProcessorHasCode(kAes)) GTEST_SKIP() << "the processor has no AES instructions";
  std::mt19937 rng(41);
  auto random = [&](size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
  };
  for (const TRijndaelCode code : {kAes, kVectorAes}) {
    if (!ProcessorHasCode(code)) continue;
    // Besides the standard 16, 24 and 32 bytes, the list has an empty key, lengths between the
    // standard ones and one beyond 32.
    for (const size_t key_size : {0u, 5u, 16u, 20u, 24u, 31u, 32u, 56u}) {
      const std::string key = random(key_size);
      // Counting from cmCTSx to cmECBx relies on the modes having consecutive values.
      for (int mode = cmCTSx; mode <= cmECBx; ++mode) {
        // The sizes lie around one block and around 16 blocks; 531 is 33 blocks and a rest of 3
        // bytes.
        for (const size_t size : {1u, 15u, 16u, 17u, 255u, 256u, 272u, 531u, 4096u}) {
          // ECB is run on whole blocks only, so sizes with a rest are left to the other modes.
          if (mode == cmECBx && size % 16 != 0) continue;
          SCOPED_TRACE(testing::Message() << "code " << int(code) << " key " << key_size << " mode " << mode
                                          << " size " << size);
          const auto m = static_cast<TCipherMode>(mode);
          const std::string plain = random(size);
          // The reference ciphertext, with both key setup and coding done by the tables.
          const std::string coded = CodeUnder(kTables, kTables, key, m, plain, true);
          EXPECT_EQ(Hex(CodeUnder(code, code, key, m, plain, true)), Hex(coded));
          // The mixed pairs prove that the schedules are interchangeable: here a table-made
          // schedule enciphers with instructions, and on the next line an instruction-made one
          // deciphers with the tables.
          EXPECT_EQ(Hex(CodeUnder(kTables, code, key, m, plain, true)), Hex(coded));
          EXPECT_EQ(Hex(CodeUnder(code, kTables, key, m, coded, false)), Hex(plain));
          EXPECT_EQ(Hex(CodeUnder(code, code, key, m, coded, false)), Hex(plain));
        }
      }
    }
  }
}

}  // namespace
}  // namespace vlr
