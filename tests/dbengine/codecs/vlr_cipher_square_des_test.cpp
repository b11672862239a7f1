/*
 * Checks Square, single DES and the multi-key DES classes against fixed vectors, OpenSSL's single
 * DES and a small model built from it. The helper can code a buffer onto itself or into another
 * one, and this choice matters: for the 2DES and 3DES classes the two ways give different results,
 * while the layered classes must give the same. Tests that leave out the last argument code in
 * place.
 */
#include <gtest/gtest.h>

#include <openssl/des.h>

#include <cstring>

#include "crypto_test_util.h"
#include "dbengine/codecs/vlr_cipher_des.h"
#include "dbengine/codecs/vlr_cipher_square.h"

namespace vlr {
namespace vlr_cipher_square_des_test {

using vlr_test::Hex;
using vlr_test::Unhex;

// ECB over the data; in place when `in_place`, else from one buffer into another.
std::string Ecb(TCryptoCipher& cipher, const std::string& key, const std::string& data, bool encode,
                bool in_place = true) {
  cipher.Init(key);
  cipher.SetMode(cmECBx);
  std::string out = data;
  // out begins as a copy of data, so in place the cipher gets the same pointer as source and
  // target, and otherwise two buffers with equal contents. Any difference in the result therefore
  // comes from the placement alone.
  const char* source = in_place ? out.data() : data.data();
  if (encode) {
    cipher.Encode(source, out.data(), static_cast<int32_t>(out.size()));
  } else {
    cipher.Decode(source, out.data(), static_cast<int32_t>(out.size()));
  }
  return out;
}

TEST(SquareTest, PublishedVectorsBothWays) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"000102030405060708090A0B0C0D0E0F", "000102030405060708090A0B0C0D0E0F", "7C3491D94994E70F0EC2E7A5CCB5A14F"},
      {"00000000000000000000000000000000", "00000000000000000000000000000000", "3C00428F8ABBC0B84F057CC19C26F8CF"},
      {"000102030405060708090A0B0C0D0E0F", "00000000000000000000000000000000", "FF596FA668BFC3014200AE01E2BBA0A0"},
      {"000102030405060708090A0B0C0D0E0F", "C76C696289898137077A4A59FAEEEA4D", "88C6FF4B92604C6E66656B02DDAF9F40"},
      {"915F4619BE41B2516355A50110A9CE91", "21A5DBEE154B8F6D6FF33B98F448E95A", "3388801F66E7FCC0BCE522A23A4F0C7F"},
  };
  auto cipher = std::make_unique<TCipher_Square>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(Hex(Ecb(*cipher, Unhex(c.key), Unhex(c.plain), true)), c.cipher);
    EXPECT_EQ(Hex(Ecb(*cipher, Unhex(c.key), Unhex(c.cipher), false)), c.plain);
  }
}

TEST(SquareTest, UsesTheFirst16KeyBytes) {
  auto cipher = std::make_unique<TCipher_Square>();
  std::string key32;
  for (int i = 0; i < 32; ++i) key32.push_back(static_cast<char>(200 - i));
  const std::string plain(16, 'p');
  // The key bytes run from 200 down to 169, so the two halves differ and a cipher that used the
  // second half would give another block.
  EXPECT_EQ(Ecb(*cipher, key32, plain, true), Ecb(*cipher, key32.substr(0, 16), plain, true));
}

TEST(DESTest, PublishedVectorsBothWays) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"0123456789ABCDEF", "4E6F77206973207468652074696D6520666F7220616C6C20",
       "3FA40E8A984D48156A271787AB8883F9893D51EC4B563B53"},
      {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
      {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
      {"0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
      {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
      {"0101010101010102", "0000000000000000", "869EFD7F9F265A09"},
      {"1046913489980131", "0000000000000000", "88D55E54F54C97B4"},
      {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
      {"0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271"},
      {"1C587F1C13924FEF", "305532286D6F295A", "63FAC0D034D9F793"},
  };
  // The first row holds three blocks under one key, so it also checks that a call codes several
  // blocks; the other rows hold one block each.
  auto cipher = std::make_unique<TCipher_1DES>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(Hex(Ecb(*cipher, Unhex(c.key), Unhex(c.plain), true)), c.cipher);
    EXPECT_EQ(Hex(Ecb(*cipher, Unhex(c.key), Unhex(c.cipher), false)), c.plain);
  }
}

// Single DES through OpenSSL, the test's independent primitive.
struct TOpenSslDES {
  // key8 must hold at least 8 bytes. The unchecked call skips OpenSSL's tests for parity and weak
  // keys, so any eight bytes are accepted.
  explicit TOpenSslDES(const std::string& key8) {
    DES_cblock k;
    std::memcpy(k, key8.data(), 8);
    DES_set_key_unchecked(&k, &schedule);
  }
  std::string Run(const std::string& block8, bool encode) const {
    DES_cblock in, out;
    std::memcpy(in, block8.data(), 8);
    // OpenSSL declares the schedule parameter without const but only reads it, so the cast keeps
    // Run const without changing the object.
    DES_ecb_encrypt(&in, &out, const_cast<DES_key_schedule*>(&schedule), encode ? DES_ENCRYPT : DES_DECRYPT);
    return std::string(reinterpret_cast<const char*>(out), 8);
  }
  DES_key_schedule schedule;
};

TEST(DESTest, TripleDESInPlaceIsEdeAndOutOfPlaceIsTheLastKey) {
  const std::string k1 = Unhex("0123456789ABCDEF"), k2 = Unhex("23456789ABCDEF01"), k3 = Unhex("456789ABCDEF0123");
  const std::string plain = Unhex("54686520717566636B2062726F776E20666F78206A756D70");
  auto three = std::make_unique<TCipher_3DES>();
  // In place the three passes build on each other: encipher with k1, decipher with k2, encipher
  // with k3.
  EXPECT_EQ(Hex(Ecb(*three, k1 + k2 + k3, plain, true)), "A826FD8CE53B855FCCE21C8112256FE668D5C05DD9B6B900");
  EXPECT_EQ(Ecb(*three, k1 + k2 + k3, Unhex("A826FD8CE53B855FCCE21C8112256FE668D5C05DD9B6B900"), false), plain);

  const TOpenSslDES des1(k1), des3(k3);
  const std::string block = plain.substr(0, 8);
  // With separate buffers the result is that of the last pass applied to the source alone.
  // Enciphering ends with k3, so single DES under k3 is expected; deciphering runs the keys
  // backwards and ends with k1. Changing how the passes read their source would change these
  // bytes.
  EXPECT_EQ(Ecb(*three, k1 + k2 + k3, block, true, false), des3.Run(block, true));
  EXPECT_EQ(Ecb(*three, k1 + k2 + k3, block, false, false), des1.Run(block, false));

  auto two = std::make_unique<TCipher_2DES>();
  EXPECT_EQ(Hex(Ecb(*two, Unhex("259DF16E7AF804FE83B90E9BF7C7E557"), Unhex("A4619C433BBD6787C07C81728F9AC9FA"), true)),
            "9E06DE155C483C6BCFD834DBC8BD5830");
  // The two-key class uses k1 for its last pass in both directions, so k1 is the key expected both
  // times.
  EXPECT_EQ(Ecb(*two, k1 + k2, block, true, false), des1.Run(block, true));
  EXPECT_EQ(Ecb(*two, k1 + k2, block, false, false), des1.Run(block, false));
}

TEST(DESTest, ParityBitsAreIgnored) {
  auto cipher = std::make_unique<TCipher_1DES>();
  const std::string block = Unhex("0123456789ABCDEF");
  // The second key is the first with the lowest bit of every byte flipped: 13 becomes 12, 34
  // becomes 35, and so on to F1 and F0. DES does not use those bits, so the ciphertexts agree.
  EXPECT_EQ(Ecb(*cipher, Unhex("133457799BBCDFF1"), block, true), Ecb(*cipher, Unhex("123556789ABDDEF0"), block, true));
}

TEST(DESTest, EqualKeysCollapseToSingleDES) {
  const std::string k = Unhex("133457799BBCDFF1");
  const std::string block = Unhex("0123456789ABCDEF");
  auto two = std::make_unique<TCipher_2DES>();
  auto three = std::make_unique<TCipher_3DES>();
  // Deciphering with the same key undoes the first pass, which leaves one encipherment, the value
  // listed for this key in the single DES vectors.
  EXPECT_EQ(Hex(Ecb(*two, k + k, block, true)), "85E813540F0AB405");
  EXPECT_EQ(Hex(Ecb(*three, k + k + k, block, true)), "85E813540F0AB405");
  // Placement makes no difference here, since the last pass alone is already single DES under k.
  EXPECT_EQ(Hex(Ecb(*three, k + k + k, block, true, false)), "85E813540F0AB405");
}

// The layered classes against a model from single DES and the byte exchanges.
std::string LayeredModel(const std::string& block, const TOpenSslDES& a, bool a_enc, const TOpenSslDES& b,
                         bool b_enc, const TOpenSslDES& c, bool c_enc) {
  // The block must be 16 or 24 bytes, which gives two or three DES blocks side by side; the
  // exchange below touches bytes 4 to 11 even for the smallest.
  const size_t parts = block.size() / 8;
  auto layer = [parts](std::string x, const TOpenSslDES& des, bool enc) {
    for (size_t p = 0; p < parts; ++p) x.replace(8 * p, 8, des.Run(x.substr(8 * p, 8), enc));
    return x;
  };
  auto exchange = [parts](std::string x) {
    // Trades the second half of one DES block for the first half of the next. With 4-byte halves A
    // B C D the result is A C B D; with 24 bytes, A B C D E F becomes A C B E D F. Each DES block
    // of the next layer thus takes input from two blocks of the layer before.
    std::swap_ranges(x.begin() + 4, x.begin() + 8, x.begin() + 8);
    if (parts == 3) std::swap_ranges(x.begin() + 12, x.begin() + 16, x.begin() + 16);
    return x;
  };
  // Read from the inside out: layer a, exchange, layer b, exchange, layer c. No exchange follows
  // the last layer.
  return layer(exchange(layer(exchange(layer(block, a, a_enc)), b, b_enc)), c, c_enc);
}

TEST(DESTest, LayeredClassesMatchTheirModelInAndOutOfPlace) {
  const std::string k1 = Unhex("0123456789ABCDEF"), k2 = Unhex("FEDCBA9876543210"), k3 = Unhex("89ABCDEF01234567");
  const TOpenSslDES d1(k1), d2(k2), d3(k3);
  std::string block24;
  for (int i = 0; i < 24; ++i) block24.push_back(static_cast<char>(i * 11 + 3));
  const std::string block16 = block24.substr(0, 16);

  // The expected values come from the model, enciphering with k1, deciphering with k2, then
  // enciphering with k1 again for 2DDES or with k3 for the other two.
  struct Case {
    const char* name;
    std::unique_ptr<TCryptoCipher> cipher;
    std::string key, block, expected;
  } cases[] = {
      {"2DDES", std::make_unique<TCipher_2DDES>(), k1 + k2, block16, LayeredModel(block16, d1, true, d2, false, d1, true)},
      {"3DDES", std::make_unique<TCipher_3DDES>(), k1 + k2 + k3, block16,
       LayeredModel(block16, d1, true, d2, false, d3, true)},
      {"3TDES", std::make_unique<TCipher_3TDES>(), k1 + k2 + k3, block24,
       LayeredModel(block24, d1, true, d2, false, d3, true)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Hex(Ecb(*c.cipher, c.key, c.block, true)), Hex(c.expected));
    // The same ciphertext is required with separate buffers, and the two lines below ask the same
    // of deciphering.
    EXPECT_EQ(Hex(Ecb(*c.cipher, c.key, c.block, true, false)), Hex(c.expected));
    EXPECT_EQ(Hex(Ecb(*c.cipher, c.key, c.expected, false)), Hex(c.block));
    EXPECT_EQ(Hex(Ecb(*c.cipher, c.key, c.expected, false, false)), Hex(c.block));
  }
}

TEST(DESTest, TwoKeyDESDependsOnPlacementButDoubleBlockDoesNot) {
  const std::string key = Unhex("0123456789ABCDEFFEDCBA9876543210");
  const std::string block = Unhex("00112233445566778899AABBCCDDEEFF");
  auto two = std::make_unique<TCipher_2DES>();
  // In place all three passes take part, but with separate buffers only the last one shows, so the
  // ciphertexts must differ for two unequal keys.
  EXPECT_NE(Ecb(*two, key, block, true), Ecb(*two, key, block, true, false));
  auto ddes = std::make_unique<TCipher_2DDES>();
  // The same key and 16 bytes through the layered class, where each layer must work on the output
  // of the one before wherever the source lies.
  EXPECT_EQ(Ecb(*ddes, key, block, true), Ecb(*ddes, key, block, true, false));
}

}  // namespace vlr_cipher_square_des_test
}  // namespace vlr
