/*
 * Enciphers 16-byte blocks as four little-endian words, using lookup tables that join byte
 * substitution and column mixing in one step. InitKey expands the key into two schedules in the
 * User() area; EncodeBlocks and DecodeBlocks then run the same Crypt routine, each with its own
 * tables, S-box and schedule. InitKey has to run before either of them. The tables are built once,
 * on first use, and only read afterwards.
 */
#include "vlr_cipher_square.h"

#include <algorithm>
#include <cstring>

#include "vlr_crypto_cipher_internal.h"

namespace vlr {

namespace {

constexpr int kRounds = 8;
constexpr int kSquareDecryptKeys = 4 * (kRounds + 1);  // word offset of the decryption keys

// GF(2^8) modulo x^8 + x^7 + x^6 + x^5 + x^4 + x^2 + 1.
uint8_t Mul(uint8_t a, uint8_t b) {
  // x is 16 bits wide so that the bit shifted out of the byte can still be tested; 0x1F5 contains
  // that bit and so clears it. Mul(0x80, 2) shifts to 0x100 and reduces to 0xF5.
  uint16_t x = a;
  uint8_t p = 0;
  for (; b != 0; b >>= 1) {
    if (b & 1) p ^= static_cast<uint8_t>(x);
    x <<= 1;
    if (x & 0x100) x ^= 0x1F5;
  }
  return p;
}

// Θ(x): the bytes 2x, x, x, 3x; Θ'(x): 14x, 9x, 13x, 11x.
uint32_t Theta(uint8_t x) {
  return uint32_t{Mul(x, 2)} | uint32_t{x} << 8 | uint32_t{x} << 16 | uint32_t{Mul(x, 3)} << 24;
}

uint32_t InvTheta(uint8_t x) {
  return uint32_t{Mul(x, 14)} | uint32_t{Mul(x, 9)} << 8 | uint32_t{Mul(x, 13)} << 16 |
         uint32_t{Mul(x, 11)} << 24;
}

struct TSquareTables {
  uint8_t Se[256];
  uint8_t Sd[256];
  uint32_t T[4][256];
  uint32_t U[4][256];

  TSquareTables() {
    // Images of bits 0 to 7 under the linear map of the S-box.
    static constexpr uint8_t kLinear[8] = {0x7F, 0xDA, 0xBC, 0x78, 0xF0, 0x60, 0xC0, 0x80};
    for (int x = 0; x < 256; ++x) {
      uint8_t inverse = 0;
      // Zero has no inverse, so the search is skipped and inverse stays 0, giving Se[0] = 0xB1.
      // For x = 1 the inverse is 1, and Se[1] = 0xB1 ^ 0x7F = 0xCE.
      for (int y = 1; x != 0 && y < 256; ++y) {
        if (Mul(static_cast<uint8_t>(x), static_cast<uint8_t>(y)) == 1) {
          inverse = static_cast<uint8_t>(y);
          break;
        }
      }
      uint8_t s = 0xB1;
      for (int bit = 0; bit < 8; ++bit) {
        if (inverse >> bit & 1) s ^= kLinear[bit];
      }
      Se[x] = s;
      Sd[s] = static_cast<uint8_t>(x);
    }
    for (int x = 0; x < 256; ++x) {
      for (int k = 0; k < 4; ++k) {
        // Table k serves state word k. The rotation moves the mixed column to where that word's
        // byte lands, so a round needs no shifts of the looked-up values.
        T[k][x] = Rotl(Theta(Se[x]), 8 * k);
        U[k][x] = Rotl(InvTheta(Sd[x]), 8 * k);
      }
    }
  }
};

const TSquareTables& SquareTables() {
  static const TSquareTables tables;
  return tables;
}

// θ of a round-key word.
uint32_t ThetaWord(uint32_t w) {
  return Theta(static_cast<uint8_t>(w)) ^ Rotl(Theta(static_cast<uint8_t>(w >> 8)), 8) ^
         Rotl(Theta(static_cast<uint8_t>(w >> 16)), 16) ^ Rotl(Theta(static_cast<uint8_t>(w >> 24)), 24);
}

// Seven table rounds and the S-box round; keys are nine groups of four words.
void Crypt(const uint32_t (&table)[4][256], const uint8_t* sbox, const uint8_t* keys, const void* source,
           void* dest) {
  const auto* in = static_cast<const uint8_t*>(source);
  uint32_t s[4];
  for (int j = 0; j < 4; ++j) s[j] = LoadLE32(in + 4 * j) ^ Word(keys, j);
  for (int r = 1; r < kRounds; ++r) {
    uint32_t t[4];
    for (int j = 0; j < 4; ++j) {
      const int shift = 8 * j;
      // Word j gathers byte j of all four state words, so the lookups also transpose the state.
      // The results go to t because the later words still need the old s.
      t[j] = table[0][s[0] >> shift & 0xFF] ^ table[1][s[1] >> shift & 0xFF] ^ table[2][s[2] >> shift & 0xFF] ^
             table[3][s[3] >> shift & 0xFF] ^ Word(keys, 4 * r + j);
    }
    std::memcpy(s, t, sizeof(s));
  }
  auto* out = static_cast<uint8_t*>(dest);
  for (int j = 0; j < 4; ++j) {
    const int shift = 8 * j;
    const uint32_t w = uint32_t{sbox[s[0] >> shift & 0xFF]} | uint32_t{sbox[s[1] >> shift & 0xFF]} << 8 |
                       uint32_t{sbox[s[2] >> shift & 0xFF]} << 16 | uint32_t{sbox[s[3] >> shift & 0xFF]} << 24;
    StoreLE32(out + 4 * j, w ^ Word(keys, 4 * kRounds + j));
  }
}

}  // namespace

void TCipher_Square::InitKey(const void* key, int32_t size) {
  uint8_t material[16] = {};
  if (size > 0) std::memcpy(material, key, static_cast<size_t>(std::min(size, 16)));
  uint32_t k[kRounds + 1][4];
  for (int i = 0; i < 4; ++i) k[0][i] = LoadLE32(material + 4 * i);
  for (int t = 1; t <= kRounds; ++t) {
    k[t][0] = k[t - 1][0] ^ Rotr(k[t - 1][3], 8) ^ (1u << (t - 1));
    for (int i = 1; i < 4; ++i) k[t][i] = k[t - 1][i] ^ k[t][i - 1];
  }
  uint8_t* w = User();
  for (int t = 0; t <= kRounds; ++t) {
    for (int i = 0; i < 4; ++i) {
      SetWord(w, 4 * t + i, t < kRounds ? ThetaWord(k[t][i]) : k[t][i]);
      // Deciphering takes the keys in reverse order. The inner ones stay unmixed because the
      // tables in U have already undone the mixing, and the last group is the mixed k[0] that
      // enciphering starts with.
      SetWord(w, kSquareDecryptKeys + 4 * t + i, t < kRounds ? k[kRounds - t][i] : ThetaWord(k[0][i]));
    }
  }
  WipeBuffer(material, sizeof(material));
  WipeBuffer(k, sizeof(k));
}

void TCipher_Square::EncodeBlocks(const void* source, void* dest, int32_t) {
  const TSquareTables& t = SquareTables();
  Crypt(t.T, t.Se, User(), source, dest);
}

void TCipher_Square::DecodeBlocks(const void* source, void* dest, int32_t) {
  const TSquareTables& t = SquareTables();
  Crypt(t.U, t.Sd, User() + 4 * kSquareDecryptKeys, source, dest);
}

}  // namespace vlr
