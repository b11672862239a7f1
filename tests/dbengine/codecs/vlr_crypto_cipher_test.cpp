// The cipher framework's modes: standard ones against OpenSSL, the library's
// own ones against a model built here from OpenSSL's single-block AES and the
// mode formulas, and the state rules.
#include "dbengine/codecs/vlr_crypto_cipher.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include <unistd.h>

#include "crypto_test_util.h"
#include "dbengine/codecs/vlr_cipher_blowfish.h"
#include "dbengine/codecs/vlr_cipher_des.h"
#include "dbengine/codecs/vlr_cipher_rijndael.h"
#include "dbengine/codecs/vlr_cipher_rijndael_internal.h"
#include "dbengine/codecs/vlr_cipher_twofish.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/text.h"

namespace vlr {
namespace {

using vlr_test::Hex;
using vlr_test::Unhex;

// Codes one whole message with padding off, so the result is as long as the input; in ECB and CBC
// the data must therefore be a multiple of the block. An empty iv goes in as null, which suits
// ECB, the mode that takes no vector.
std::string OpenSsl(const EVP_CIPHER* type, const std::string& key, const std::string& iv, const std::string& data,
                    bool encode) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, type, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                    iv.empty() ? nullptr : reinterpret_cast<const unsigned char*>(iv.data()), encode ? 1 : 0);
  // With padding on, enciphering whole blocks would add one more block and deciphering would try
  // to strip one, and neither would match the library.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  std::string out(data.size() + 32, '\0');
  int n = 0, m = 0;
  EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                   reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  // Final writes behind the n bytes that Update gave, and the two counts together cut the spare 32
  // bytes off again.
  EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &m);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n + m));
  return out;
}

// Init comes first on every call, so one cipher object can serve many cases in a row: whatever
// state, feedback or keystream the last message left is gone before the mode is set and the data
// coded.
std::string Code(TCryptoCipher& cipher, TCipherMode mode, const std::string& key, const std::string& iv,
                 const std::string& data, bool encode) {
  cipher.Init(key, iv);
  cipher.SetMode(mode);
  return vlr_test::CodeInPlace(cipher, data, encode);
}

// One generator step goes into each byte, so with a fixed seed the data and the lengths drawn
// after it repeat from run to run. Adding a draw shifts every later case of the same test.
std::string RandomBytes(std::mt19937& rng, size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// 16 bytes, which is why the OpenSSL side uses the 128-bit AES functions throughout.
const std::string kKey = Unhex("2B7E151628AED2A6ABF7158809CF4F3C");

// The single-block function under kKey. The model takes it as its E, and the tests use it to work
// out derived vectors and the MAC.
std::string AesBlock(const std::string& block) { return OpenSsl(EVP_aes_128_ecb(), kKey, "", block, true); }

TEST(CipherModeTest, StandardModesMatchOpenSslOverRandomLengths) {
  // Without an initialisation vector the vector is the 0xFF block enciphered.
  const std::string iv = AesBlock(std::string(16, '\xFF'));
  struct Case {
    TCipherMode mode;
    const EVP_CIPHER* type;
    // Set for CBC and ECB: OpenSSL without padding cannot finish a partial block, and the library
    // codes a CBC rest in a way of its own, which the model covers instead.
    bool whole_blocks;
  } cases[] = {
      {cmCBCx, EVP_aes_128_cbc(), true}, {cmECBx, EVP_aes_128_ecb(), true}, {cmCFB8, EVP_aes_128_cfb8(), false},
      {cmCFBx, EVP_aes_128_cfb128(), false}, {cmOFBx, EVP_aes_128_ofb(), false},
  };
  std::mt19937 rng(7);
  auto cipher = std::make_unique<TCipher_Rijndael>();
  for (const Case& c : cases) {
    for (int round = 0; round < 6; ++round) {
      size_t length = rng() % 300;
      // Rounds down to whole blocks: 299 becomes 288. A length under 16 becomes 0, so the empty
      // message can be drawn too.
      if (c.whole_blocks) length -= length % 16;
      SCOPED_TRACE(::testing::Message() << "mode " << int(c.mode) << " length " << length);
      const std::string plain = RandomBytes(rng, length);
      const std::string expected = OpenSsl(c.type, kKey, iv, plain, true);
      // The library gets no vector and must derive it, while OpenSSL is handed the derived one, so
      // a wrong derivation fails in each mode but ECB.
      EXPECT_EQ(Hex(Code(*cipher, c.mode, kKey, "", plain, true)), Hex(expected));
      // Deciphers OpenSSL's output and not the library's own, so an error made alike in both
      // directions cannot cancel out.
      EXPECT_EQ(Hex(Code(*cipher, c.mode, kKey, "", expected, false)), Hex(plain));
    }
  }
}

TEST(CipherModeTest, PublishedModeVectors) {
  const std::string sp_iv = Unhex("000102030405060708090A0B0C0D0E0F");
  const std::string bf_key = Unhex("0123456789ABCDEFF0E1D2C3B4A59687"), bf_iv = Unhex("FEDCBA9876543210");
  // 29 bytes. CFB and OFB take them as they are and end inside an 8-byte block; for CBC three zero
  // bytes are added, which makes 32, or four whole blocks.
  const std::string bf_data = Unhex("37363534333231204E6F77206973207468652074696D6520666F722000");
  struct Case {
    const char* name;
    std::unique_ptr<TCryptoCipher> cipher;
    TCipherMode mode;
    std::string key, iv, plain;
    const char* expected;
  } cases[] = {
      {"AES CBC", std::make_unique<TCipher_Rijndael>(), cmCBCx, kKey, sp_iv,
       Unhex("6BC1BEE22E409F96E93D7E117393172AAE2D8A571E03AC9C9EB76FAC45AF8E51"),
       "7649ABAC8119B246CEE98E9B12E9197D5086CB9B507219EE95DB113A917678B2"},
      {"AES CFB8", std::make_unique<TCipher_Rijndael>(), cmCFB8, kKey, sp_iv,
       Unhex("6BC1BEE22E409F96E93D7E117393172AAE2D"), "3B79424C9C0DD436BACE9E0ED4586A4F32B9"},
      {"Blowfish CBC", std::make_unique<TCipher_Blowfish>(), cmCBCx, bf_key, bf_iv, bf_data + std::string(3, '\0'),
       "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC"},
      {"Blowfish CFB64", std::make_unique<TCipher_Blowfish>(), cmCFBx, bf_key, bf_iv, bf_data,
       "E73214A2822139CAF26ECF6D2EB9E76E3DA3DE04D1517200519D57A6C3"},
      {"Blowfish OFB64", std::make_unique<TCipher_Blowfish>(), cmOFBx, bf_key, bf_iv, bf_data,
       "E73214A2822139CA62B343CC5B65587310DD908D0C241B2263C2CF80DA"},
      {"DES CBC", std::make_unique<TCipher_1DES>(), cmCBCx, Unhex("0123456789ABCDEF"), Unhex("1234567890ABCDEF"),
       Unhex("4E6F77206973207468652074696D6520666F7220616C6C20"),
       "E5C7CDDE872BF27C43E934008C389C0F683788499A7C05F6"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Hex(Code(*c.cipher, c.mode, c.key, c.iv, c.plain, true)), c.expected);
    EXPECT_EQ(Hex(Code(*c.cipher, c.mode, c.key, c.iv, Unhex(c.expected), false)), Hex(c.plain));
  }
}

// The library's own modes written out from their formulas over a block
// function E, independent of the product code.
struct TModeModel {
  // Must take and return exactly one block of B bytes. The model only enciphers, so the inverse of
  // E is never needed: deciphering is tested by giving the library the model's output and
  // expecting the plain text back.
  std::function<std::string(const std::string&)> E;
  size_t B;

  // The result is as long as a, and b must be at least that long, as it is indexed without a
  // check. That is why a short last piece is passed first and the keystream second.
  static std::string Xor(const std::string& a, const std::string& b) {
    std::string r = a;
    for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<char>(r[i] ^ b[i]);
    return r;
  }
  // Enciphering in the 8-bit modes: kind 0 CFB8, 1 OFB8, 2 CFS8.
  std::string Bytes(std::string f, const std::string& x, int kind) const {
    std::string out;
    for (char in : x) {
      // Each byte costs a full block operation, of which only the first byte is used as keystream.
      const char k = E(f)[0];
      const char y = static_cast<char>(in ^ k);
      // Read before the shift, because the new byte pushed at the end takes its place.
      const char last = f.back();
      f.erase(0, 1);
      // The feedback block moves left by one byte and keeps its length B. For kind 2, a last byte
      // of 0x0F and a coded byte of 0x3B shift in 0x34.
      f.push_back(kind == 0 ? y : kind == 1 ? k : static_cast<char>(last ^ y));
      out.push_back(y);
    }
    return out;
  }
  // Like CBC, but the feedback is xored with each coded block instead of replaced by it, so it
  // holds the vector xored with all coded blocks so far. The rest goes through the 8-bit CFS mode,
  // starting from that feedback.
  std::string CTS(const std::string& iv, const std::string& x) const {
    std::string f = iv, out;
    size_t i = 0;
    // Only whole blocks enter: for 35 bytes the loop runs at 0 and 16 and leaves 3 bytes at 32.
    // With no rest, i equals the size, substr gives an empty string and Bytes adds nothing.
    for (; i + B <= x.size(); i += B) {
      const std::string y = E(Xor(x.substr(i, B), f));
      f = Xor(f, y);
      out += y;
    }
    return out + Bytes(f, x.substr(i), 2);
  }
  // Ordinary CBC over the whole blocks, then CFB8 over the rest with the last coded block as its
  // first feedback. A message shorter than one block is thus CFB8 from the vector alone.
  std::string CBCRest(const std::string& iv, const std::string& x) const {
    std::string f = iv, out;
    size_t i = 0;
    for (; i + B <= x.size(); i += B) {
      f = E(Xor(x.substr(i, B), f));
      out += f;
    }
    return out + Bytes(f, x.substr(i), 0);
  }
  std::string CFSx(const std::string& iv, const std::string& x) const {
    std::string f = iv, out;
    for (size_t i = 0; i < x.size(); i += B) {
      // substr stops at the end of x, so the last piece may be short. The keystream is then cut to
      // match.
      const std::string piece = x.substr(i, B);
      const std::string y = Xor(piece, E(f).substr(0, piece.size()));
      // Changes only as many feedback bytes as were coded. A short piece can only be the last one,
      // so the unchanged tail of f is not used again.
      for (size_t j = 0; j < y.size(); ++j) f[j] = static_cast<char>(f[j] ^ y[j]);
      out += y;
    }
    return out;
  }
};

TEST(CipherModeTest, LibraryModesMatchTheirModel) {
  const TModeModel model{AesBlock, 16};
  const std::string iv = Unhex("000102030405060708090A0B0C0D0E0F");
  std::mt19937 rng(11);
  auto cipher = std::make_unique<TCipher_Rijndael>();
  for (int round = 0; round < 8; ++round) {
    // Lengths run from 0 to 199, so CBC and CTS are also tried with a partial block at the end,
    // unlike CBC in the comparison with OpenSSL.
    const std::string plain = RandomBytes(rng, rng() % 200);
    SCOPED_TRACE(plain.size());
    struct Case {
      TCipherMode mode;
      std::string expected;
    } cases[] = {
        {cmCTSx, model.CTS(iv, plain)},           {cmCBCx, model.CBCRest(iv, plain)},
        {cmCFS8, model.Bytes(iv, plain, 2)}, {cmOFB8, model.Bytes(iv, plain, 1)},
        {cmCFSx, model.CFSx(iv, plain)},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(int(c.mode));
      EXPECT_EQ(Hex(Code(*cipher, c.mode, kKey, iv, plain, true)), Hex(c.expected));
      // Deciphers the model's output, so the two directions are checked apart.
      EXPECT_EQ(Hex(Code(*cipher, c.mode, kKey, iv, c.expected, false)), Hex(plain));
    }
  }
}

// CBC and CTS decipher runs of blocks at once: lengths inside a run, on its
// end and over several, in place, out of place and split over two calls, on
// both Rijndael codes, give what the model gives.
TEST(CipherModeTest, ChainedDecodingInRunsMatchesTheModel) {
  const TModeModel model{AesBlock, 16};
  const std::string iv = Unhex("000102030405060708090A0B0C0D0E0F");
  std::mt19937 rng(12);
  for (const TRijndaelCode code :
       {TRijndaelCode::kTables, TRijndaelCode::kAesInstructions, TRijndaelCode::kVectorAesInstructions}) {
    // Declared before the cipher, so the cipher is built, used and destroyed while the chosen code
    // is in force.
    TRijndaelCodeScope scope(code);
    if (!scope.Forced()) continue;  // a processor without AES instructions
    auto cipher = std::make_unique<TCipher_Rijndael>();
    // In blocks of 16 these are 15, 16, 16 and one byte, 17, 33 and seven bytes, and 256.
    for (const size_t size : {240u, 256u, 257u, 272u, 535u, 4096u}) {
      const std::string plain = RandomBytes(rng, size);
      for (const TCipherMode mode : {cmCTSx, cmCBCx}) {
        SCOPED_TRACE(::testing::Message() << "code " << int(code) << " mode " << int(mode) << " size " << size);
        const std::string coded = mode == cmCTSx ? model.CTS(iv, plain) : model.CBCRest(iv, plain);
        EXPECT_EQ(Hex(Code(*cipher, mode, kKey, iv, coded, false)), Hex(plain));
        // The out-of-place case: the coded text stays as it was and the result goes to a buffer of
        // its own.
        std::string out(size, '\0');
        cipher->Init(kKey, iv);
        cipher->SetMode(mode);
        cipher->Decode(coded.data(), out.data(), static_cast<int32_t>(size));
        EXPECT_EQ(Hex(out), Hex(plain));
        // The split below lies at 336 bytes, so only 535 and 4096 go on. It has to fall on a block
        // boundary, since a partial block in the first call would close the message.
        if (size < 16 * 21) continue;
        out = coded;
        cipher->Init(kKey, iv);
        cipher->SetMode(mode);
        cipher->Decode(out.data(), out.data(), 16 * 21);
        // The first call has already overwritten its coded text in place, so the feedback for this
        // one must come from the cipher's own state. For 535 bytes it takes 199: twelve blocks and
        // a rest of 7.
        cipher->Decode(out.data() + 16 * 21, out.data() + 16 * 21, static_cast<int32_t>(size) - 16 * 21);
        EXPECT_EQ(Hex(out), Hex(plain));
      }
    }
  }
}

TEST(CipherModeTest, StreamingModesGiveOneOutputHoweverSplit) {
  const std::string plain = Unhex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");
  auto cipher = std::make_unique<TCipher_Rijndael>();
  for (TCipherMode mode : {cmCFBx, cmOFBx, cmCFSx, cmCFB8, cmOFB8, cmCFS8}) {
    SCOPED_TRACE(int(mode));
    const std::string whole = Code(*cipher, mode, kKey, "", plain, true);
    for (bool encode : {true, false}) {
      const std::string& input = encode ? plain : whole;
      // The vector is derived as in the single call above, and SetMode then starts the same mode,
      // so the outputs differ only if the split matters.
      cipher->Init(kKey);
      cipher->SetMode(mode);
      std::string out = input;
      int offset = 0;
      // The first piece stops inside a block, the second goes on from there to the boundary at 16,
      // and the third is one whole block. The block-wide modes must therefore carry their unused
      // keystream from call to call.
      for (int piece : {5, 11, 16}) {
        if (encode) {
          cipher->Encode(out.data() + offset, out.data() + offset, piece);
        } else {
          cipher->Decode(out.data() + offset, out.data() + offset, piece);
        }
        offset += piece;
      }
      EXPECT_EQ(Hex(out), Hex(encode ? whole : plain));
    }
  }
}

// With 2DES and 3DES the feedback modes encipher out of place, so their
// keystream is single DES under K1 or K3.
TEST(CipherModeTest, TripleDESFeedbackModesRunSingleDES) {
  const std::string k1 = Unhex("0123456789ABCDEF"), k2 = Unhex("FEDCBA9876543210"), k3 = Unhex("89ABCDEF01234567");
  // The text is 28 bytes, three 8-byte blocks and 4 more, so the block-wide feedback modes also
  // end on a partial block.
  const std::string iv = Unhex("1122334455667788"), plain = "Feedback modes of triple DES";
  auto single = std::make_unique<TCipher_1DES>();
  auto three = std::make_unique<TCipher_3DES>();
  auto two = std::make_unique<TCipher_2DES>();
  for (TCipherMode mode : {cmCFB8, cmOFB8, cmCFS8, cmCFBx, cmCFSx}) {
    SCOPED_TRACE(int(mode));
    // Equality means that K1 and K2 have no effect on the three-key output in these modes. Data
    // coded this way can only be read back while that stays so.
    EXPECT_EQ(Code(*three, mode, k1 + k2 + k3, iv, plain, true), Code(*single, mode, k3, iv, plain, true));
    EXPECT_EQ(Code(*two, mode, k1 + k2, iv, plain, true), Code(*single, mode, k1, iv, plain, true));
  }
  // OFB enciphers the feedback in place: all three steps.
  EXPECT_NE(Code(*three, cmOFBx, k1 + k2 + k3, iv, plain, true), Code(*single, cmOFBx, k3, iv, plain, true));
}

TEST(CipherStateTest, PartialBlockClosesTheMessage) {
  auto cipher = std::make_unique<TCipher_Rijndael>();
  for (TCipherMode mode : {cmCTSx, cmCBCx}) {
    // Init also reopens the cipher for the second mode, after the first one has left it in
    // csPadded.
    cipher->Init(kKey);
    cipher->SetMode(mode);
    std::string data(35, 'x');
    // 35 bytes are two blocks and a rest of 3, and the rest is what closes the message.
    cipher->Encode(data.data(), data.data(), 35);
    EXPECT_EQ(cipher->State(), csPadded);
    try {
      // Even a whole block is refused now. Nothing may follow the rest until the cipher is
      // restarted.
      cipher->Encode(data.data(), data.data(), 16);
      ADD_FAILURE() << "no exception";
    } catch (const ECryptoException& e) {
      EXPECT_EQ(U8(e.Message()), "Cipher has already been padded, cannot process message");
    }
  }
}

TEST(CipherStateTest, ECBRefusesARestAfterTheWholeBlocks) {
  auto cipher = std::make_unique<TCipher_Rijndael>();
  cipher->Init(kKey);
  cipher->SetMode(cmECBx);
  // 49 bytes are three blocks and one byte over. The plain text is kept apart because the data is
  // coded in place.
  const std::string plain(49, 'e');
  std::string data = plain;
  try {
    cipher->Encode(data.data(), data.data(), 49);
    ADD_FAILURE() << "no exception";
  } catch (const ECryptoException& e) {
    EXPECT_EQ(U8(e.Message()), "Message length for 8 must be a multiple of 16 bytes");
  }
  EXPECT_EQ(cipher->State(), csPadded);
  // The exception comes after the whole blocks are done: 48 bytes are already enciphered and only
  // the last is still plain. A caller that catches it cannot take the buffer for unchanged.
  EXPECT_EQ(Hex(data.substr(0, 48)), Hex(OpenSsl(EVP_aes_128_ecb(), kKey, "", plain.substr(0, 48), true)));
  EXPECT_EQ(data[48], 'e');
}

TEST(CipherStateTest, EncodeThenDecodeNeedsDone) {
  auto cipher = std::make_unique<TCipher_Rijndael>();
  std::string data(16, 'd');
  EXPECT_THROW(cipher->Encode(data.data(), data.data(), 16), ECryptoException);  // csNew
  cipher->Init(kKey);
  cipher->Encode(data.data(), data.data(), 16);
  try {
    // A cipher that is enciphering does not turn round by itself, even on a block boundary. Done
    // or Init has to end the message first.
    cipher->Decode(data.data(), data.data(), 16);
    ADD_FAILURE() << "no exception";
  } catch (const ECryptoException& e) {
    EXPECT_EQ(U8(e.Message()), "Cipher is not in valid state for this action");
  }
}

TEST(CipherStateTest, DoneRestartsFromTheSameVector) {
  auto cipher = std::make_unique<TCipher_Rijndael>();
  cipher->Init(kKey);
  const std::string plain(40, 'q');
  std::string first = plain, second = plain;
  // 40 bytes end in a rest of 8, so the restart below is made from a message that had a partial
  // block.
  cipher->Encode(first.data(), first.data(), 40);
  cipher->Done();
  EXPECT_EQ(cipher->State(), csDone);
  // No Init in between: Done keeps the key and the vector, and coding starts again from that
  // vector.
  cipher->Encode(second.data(), second.data(), 40);
  EXPECT_EQ(first, second);
}

TEST(CipherStateTest, VectorIsTheEncipheredFillerBlock) {
  auto cipher = std::make_unique<TCipher_Rijndael>();
  cipher->Init(kKey);
  EXPECT_EQ(Hex(cipher->InitVector(), 16), Hex(AesBlock(std::string(16, '\xFF'))));
  // The third argument is the filler byte; the first Init shows that it is 0xFF when left out.
  cipher->Init(kKey, "", 0x00);
  EXPECT_EQ(Hex(cipher->InitVector(), 16), Hex(AesBlock(std::string(16, '\0'))));
  // A vector that is given but short is filled up with 0xFF, here 11 bytes after the 5, and is
  // used without being enciphered.
  cipher->Init(kKey, "ABCDE");
  EXPECT_EQ(Hex(cipher->InitVector(), 16), Hex("ABCDE" + std::string(11, '\xFF')));
}

TEST(CipherStateTest, MACIsTheLastFeedbackEnciphered) {
  auto cipher = std::make_unique<TCipher_Rijndael>();
  const std::string iv = Unhex("000102030405060708090A0B0C0D0E0F");
  const std::string plain(32, 'm');
  const std::string coded = Code(*cipher, cmCBCx, kKey, iv, plain, true);
  // After two CBC blocks the feedback is the second coded block, bytes 16 to 31, and the MAC is
  // that block enciphered once more.
  EXPECT_EQ(Hex(cipher->CalcMAC()), Hex(AesBlock(coded.substr(16))));
  cipher->SetMode(cmECBx);
  EXPECT_THROW(cipher->CalcMAC(), ECryptoException);
}

TEST(CipherStateTest, ModeChangeMidMessageClosesIt) {
  auto cipher = std::make_unique<TCipher_Rijndael>();
  cipher->Init(kKey);
  std::string data(16, 'c');
  cipher->Encode(data.data(), data.data(), 16);
  cipher->SetMode(cmCFBx);
  EXPECT_EQ(cipher->State(), csDone);
  // The feedback is back at the vector, so the next call begins a new message in the new mode and
  // does not chain to the block already coded.
  EXPECT_EQ(Hex(cipher->Feedback(), 16), Hex(cipher->InitVector(), 16));
}

TEST(CipherStateTest, ReinitAfterAPartlyUsedKeystreamStartsAfresh) {
  auto cipher = std::make_unique<TCipher_Rijndael>();
  const std::string plain(20, 'r');
  const std::string expected = Code(*cipher, cmCFBx, kKey, "", plain, true);
  std::string data(5, 'r');
  // Init leaves the mode alone, so this short message still runs in the CFB mode set by Code
  // above.
  cipher->Init(kKey);
  cipher->Encode(data.data(), data.data(), 5);  // leaves 11 keystream bytes
  // Keystream left from the short message would be used for the first 11 bytes here and make them
  // differ.
  EXPECT_EQ(Hex(Code(*cipher, cmCFBx, kKey, "", plain, true)), Hex(expected));
}

// Keeps each report as a triple of min, max and position, in the order received, so a test can
// compare the whole sequence.
class TRecordingProgress : public ICryptoProgress {
 public:
  void ReportProgress(int64_t min, int64_t max, int64_t position) override {
    Calls.push_back({min, max, position});
  }
  std::vector<std::array<int64_t, 3>> Calls;
};

TEST(CipherStreamTest, StreamCoderEqualsOneEncodeAndReportsProgress) {
  std::mt19937 rng(3);
  const std::string plain = RandomBytes(rng, 20000);
  auto cipher = std::make_unique<TCipher_Rijndael>();
  const std::string expected = Code(*cipher, cmCTSx, kKey, "", plain, true);

  TMemoryStream source, coded, decoded;
  source.WriteBuffer("head", 4);
  source.WriteBuffer(plain.data(), static_cast<int32_t>(plain.size()));
  // Coding must start at the stream's position and not at its beginning, so the four bytes of
  // "head" may not turn up in the output.
  source.SetPosition(4);
  TRecordingProgress progress;
  cipher->Init(kKey);
  // A size of -1 takes everything from the position to the end, here 20004 - 4 = 20000 bytes. The
  // mode is still the CTS that Code set.
  cipher->EncodeStream(source, coded, -1, &progress);
  ASSERT_EQ(coded.GetSize(), 20000);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(coded.Memory()), 20000), expected);
  // Positions are absolute in the source. One report comes before any data, then one after each
  // chunk of 8192 bytes, and the last chunk has 3616. 8192 is a multiple of the block, so no chunk
  // but the last could close the message.
  const std::vector<std::array<int64_t, 3>> calls = {
      {4, 20004, 4}, {4, 20004, 8196}, {4, 20004, 16388}, {4, 20004, 20004}};
  EXPECT_EQ(progress.Calls, calls);

  coded.SetPosition(0);
  cipher->Init(kKey);
  cipher->DecodeStream(coded, decoded, 20000);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoded.Memory()), 20000), plain);
}

TEST(CipherStreamTest, ShortSourceRaisesAndStillReportsTheEnd) {
  auto cipher = std::make_unique<TCipher_Rijndael>();
  cipher->Init(kKey);
  TMemoryStream source, dest;
  source.WriteBuffer("short", 5);
  source.SetPosition(0);
  TRecordingProgress progress;
  EXPECT_THROW(cipher->EncodeStream(source, dest, 100, &progress), EReadError);
  ASSERT_FALSE(progress.Calls.empty());
  // The last report says 100 although the source held 5 bytes, so reaching max means that the
  // operation ended, not that it succeeded.
  EXPECT_EQ(progress.Calls.back(), (std::array<int64_t, 3>{0, 100, 100}));
}

TEST(CipherStreamTest, FilesRoundTrip) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // files.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vlr_cipher_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string plain(10000, 'f');
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read below.
  std::ofstream(dir / "plain") << plain;
  auto cipher = std::make_unique<TCipher_Twofish>();
  cipher->Init(kKey);
  cipher->EncodeFile(W((dir / "plain").string()), W((dir / "coded").string()));
  cipher->Init(kKey);
  cipher->DecodeFile(W((dir / "coded").string()), W((dir / "decoded").string()));
  std::ifstream decoded(dir / "decoded");
  const std::string back((std::istreambuf_iterator<char>(decoded)), std::istreambuf_iterator<char>());
  // 10000 bytes in and out: the coded file has no header, no stored vector and no padding, so the
  // reader needs the key from elsewhere.
  EXPECT_EQ(std::filesystem::file_size(dir / "coded"), 10000u);
  EXPECT_EQ(back, plain);
  std::filesystem::remove_all(dir);
}

TEST(CipherStreamTest, BinaryFormsRoundTrip) {
  auto cipher = std::make_unique<TCipher_Blowfish>();
  cipher->Init("key");
  const std::string coded = cipher->EncodeBinary("a binary message of 27 byte");
  EXPECT_EQ(coded.size(), 27u);
  // Needed before deciphering, because the cipher is still in the state that enciphering left. The
  // 27 bytes are three blocks of 8 and a rest of 3, and the length does not change.
  cipher->Init("key");
  EXPECT_EQ(cipher->DecodeBinary(coded), "a binary message of 27 byte");
}

}  // namespace
}  // namespace vlr
