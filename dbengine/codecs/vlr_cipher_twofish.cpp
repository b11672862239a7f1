/*
 * Implements Twofish with the key-dependent S-boxes computed in full when the key is set. InitKey
 * reduces the key material to three word lists: two feed H to make the 40 round subkeys, the third
 * fixes four tables of 256 words that already include the MDS product. EncodeBlocks and
 * DecodeBlocks read those subkeys and tables from the User() area through G, so InitKey has to run
 * before them. The key-independent permutations and MDS products are built once, on first use.
 */
#include "vlr_cipher_twofish.h"

#include <algorithm>
#include <cstring>

#include "vlr_crypto_cipher_internal.h"

namespace vlr {

namespace {

// The 4-bit permutations from which q0 and q1 are built.
constexpr uint8_t kQ0T[4][16] = {
    {0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
    {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
    {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
    {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA},
};
constexpr uint8_t kQ1T[4][16] = {
    {0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
    {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
    {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
    {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA},
};

// Columns of the MDS matrix (over GF(2^8) modulo 0x169).
constexpr uint8_t kMDS[4][4] = {
    {0x01, 0x5B, 0xEF, 0xEF},
    {0xEF, 0xEF, 0x5B, 0x01},
    {0x5B, 0xEF, 0x01, 0xEF},
    {0x5B, 0x01, 0xEF, 0x5B},
};

// The Reed-Solomon matrix (over GF(2^8) modulo 0x14D).
constexpr uint8_t kRS[4][8] = {
    {0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
    {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
    {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
    {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03},
};

// Shift-and-add multiplication. The modulus includes bit 8, so the XOR also clears the bit that
// left the byte and x stays below 0x100.
uint8_t GfMul(uint8_t a, uint8_t b, uint16_t modulus) {
  uint16_t x = a;
  uint8_t p = 0;
  for (; b != 0; b >>= 1) {
    if (b & 1) p ^= static_cast<uint8_t>(x);
    x <<= 1;
    if (x & 0x100) x ^= modulus;
  }
  return p;
}

uint8_t Ror4(uint8_t x) { return static_cast<uint8_t>((x >> 1 | x << 3) & 0xF); }

struct TTwofishTables {
  uint8_t Q[2][256];
  // MDS column j times every byte value.
  uint32_t Mds[4][256];

  TTwofishTables() {
    for (int x = 0; x < 256; ++x) {
      Q[0][x] = Permute(kQ0T, static_cast<uint8_t>(x));
      Q[1][x] = Permute(kQ1T, static_cast<uint8_t>(x));
    }
    for (int j = 0; j < 4; ++j) {
      for (int x = 0; x < 256; ++x) {
        uint32_t w = 0;
        // Row i of the column goes to byte i, so Mds[0][1] is 0xEFEF5B01 and a matrix product
        // becomes four lookups joined by XOR.
        for (int i = 0; i < 4; ++i) w |= uint32_t{GfMul(static_cast<uint8_t>(x), kMDS[j][i], 0x169)} << (8 * i);
        Mds[j][x] = w;
      }
    }
  }

  // Splits the byte into two nibbles and runs two mix-and-substitute stages, the low nibble ending
  // up on top. For x = 0 in kQ0T, stage 0 gives a = 8, b = 0xE; stage 1 looks up indexes 6 and
  // 0xF, giving a = 9, b = 0xA, so the result is 0xA9.
  static uint8_t Permute(const uint8_t (&t)[4][16], uint8_t x) {
    uint8_t a = x >> 4, b = x & 0xF;
    for (int stage = 0; stage < 2; ++stage) {
      const uint8_t a1 = a ^ b;
      const uint8_t b1 = static_cast<uint8_t>(a ^ Ror4(b) ^ ((8 * a) & 0xF));
      a = t[2 * stage][a1];
      b = t[2 * stage + 1][b1];
    }
    return static_cast<uint8_t>(16 * b + a);
  }
};

const TTwofishTables& TwofishTables() {
  static const TTwofishTables tables;
  return tables;
}

constexpr int kTableOffset = 40;  // word index of the S-box tables

// The byte-wise q chain of h for byte position j, before the MDS column.
uint8_t HByte(const TTwofishTables& t, int j, uint8_t y, const uint32_t* l, int k) {
  // Which permutation each layer applies to byte j, outermost last.
  static constexpr int kLayer4[4] = {1, 0, 0, 1};
  static constexpr int kLayer3[4] = {1, 1, 0, 0};
  static constexpr int kLayer2[4] = {0, 1, 0, 1};
  static constexpr int kLayer1[4] = {0, 0, 1, 1};
  static constexpr int kLayer0[4] = {1, 0, 1, 0};
  auto byte = [j](uint32_t w) { return static_cast<uint8_t>(w >> (8 * j)); };
  // A longer key only adds layers at the front: k = 4 starts here, k = 3 one line down, and k = 2
  // with l[1]. The key words are thus used from l[k - 1] down to l[0], and k must be 2, 3 or 4.
  if (k == 4) y = t.Q[kLayer4[j]][y] ^ byte(l[3]);
  if (k >= 3) y = t.Q[kLayer3[j]][y] ^ byte(l[2]);
  y = t.Q[kLayer2[j]][y] ^ byte(l[1]);
  y = t.Q[kLayer1[j]][y] ^ byte(l[0]);
  return t.Q[kLayer0[j]][y];
}

uint32_t H(const TTwofishTables& t, uint32_t x, const uint32_t* l, int k) {
  uint32_t z = 0;
  for (int j = 0; j < 4; ++j) z ^= t.Mds[j][HByte(t, j, static_cast<uint8_t>(x >> (8 * j)), l, k)];
  return z;
}

}  // namespace

void TCipher_Twofish::InitKey(const void* key, int32_t size) {
  const TTwofishTables& t = TwofishTables();
  uint8_t material[32] = {};
  const int32_t used = std::min(size, 32);
  if (used > 0) std::memcpy(material, key, static_cast<size_t>(used));
  // k counts the 8-byte groups in use. A 20-byte key gives k = 3, with the last four bytes of the
  // third group left at zero.
  const int k = used <= 16 ? 2 : used <= 24 ? 3 : 4;
  uint32_t even[4] = {}, odd[4] = {}, sbox_key[4] = {};
  for (int i = 0; i < k; ++i) {
    even[i] = LoadLE32(material + 8 * i);
    odd[i] = LoadLE32(material + 8 * i + 4);
    uint32_t s = 0;
    for (int row = 0; row < 4; ++row) {
      uint8_t v = 0;
      for (int c = 0; c < 8; ++c) v ^= GfMul(kRS[row][c], material[8 * i + c], 0x14D);
      s |= uint32_t{v} << (8 * row);
    }
    sbox_key[k - 1 - i] = s;  // the S-box key words are used in reverse order
  }
  uint8_t* w = User();
  constexpr uint32_t kRho = 0x01010101;
  for (int i = 0; i < 20; ++i) {
    // Multiplying by kRho copies the index into all four bytes, so for i = 19 the two inputs are
    // 0x26262626 and 0x27272727. The sums below wrap modulo 2^32, as the cipher requires.
    const uint32_t a = H(t, 2 * i * kRho, even, k);
    const uint32_t b = Rotl(H(t, (2 * i + 1) * kRho, odd, k), 8);
    SetWord(w, 2 * i, a + b);
    SetWord(w, 2 * i + 1, Rotl(a + 2 * b, 9));
  }
  for (int j = 0; j < 4; ++j) {
    for (int x = 0; x < 256; ++x) {
      // Stores the whole chain for byte position j, MDS column included. The last index is 40 +
      // 1023 = 1063, so the schedule fills 1064 words, the 4256 bytes that Context() asks for.
      SetWord(w, kTableOffset + 256 * j + x, t.Mds[j][HByte(t, j, static_cast<uint8_t>(x), sbox_key, k)]);
    }
  }
  WipeBuffer(material, sizeof(material));
  WipeBuffer(even, sizeof(even));
  WipeBuffer(odd, sizeof(odd));
  WipeBuffer(sbox_key, sizeof(sbox_key));
}

namespace {

// Gives the same result as H with the S-box key words, but by four lookups in the key's own
// tables.
inline uint32_t G(const uint8_t* w, uint32_t x) {
  return Word(w, kTableOffset + (x & 0xFF)) ^ Word(w, kTableOffset + 256 + (x >> 8 & 0xFF)) ^
         Word(w, kTableOffset + 512 + (x >> 16 & 0xFF)) ^ Word(w, kTableOffset + 768 + (x >> 24));
}

}  // namespace

void TCipher_Twofish::EncodeBlocks(const void* source, void* dest, int32_t) {
  const uint8_t* w = User();
  const auto* in = static_cast<const uint8_t*>(source);
  uint32_t x0 = LoadLE32(in) ^ Word(w, 0), x1 = LoadLE32(in + 4) ^ Word(w, 1);
  uint32_t x2 = LoadLE32(in + 8) ^ Word(w, 2), x3 = LoadLE32(in + 12) ^ Word(w, 3);
  for (int r = 0; r < 8; ++r) {
    // One pass does two rounds: the first changes x2 and x3 from x0 and x1, the second the
    // reverse. Alternating the roles saves swapping the halves. Subkeys 8 to 39 are used here,
    // four a pass; 0 to 7 are kept for the whitening before and after.
    uint32_t t0 = G(w, x0), t1 = G(w, Rotl(x1, 8));
    x2 = Rotr(x2 ^ (t0 + t1 + Word(w, 8 + 4 * r)), 1);
    x3 = Rotl(x3, 1) ^ (t0 + 2 * t1 + Word(w, 9 + 4 * r));
    t0 = G(w, x2), t1 = G(w, Rotl(x3, 8));
    x0 = Rotr(x0 ^ (t0 + t1 + Word(w, 10 + 4 * r)), 1);
    x1 = Rotl(x1, 1) ^ (t0 + 2 * t1 + Word(w, 11 + 4 * r));
  }
  auto* out = static_cast<uint8_t*>(dest);
  // The halves go out crossed, x2 and x3 first, and DecodeBlocks loads them in that same order.
  StoreLE32(out, x2 ^ Word(w, 4));
  StoreLE32(out + 4, x3 ^ Word(w, 5));
  StoreLE32(out + 8, x0 ^ Word(w, 6));
  StoreLE32(out + 12, x1 ^ Word(w, 7));
}

void TCipher_Twofish::DecodeBlocks(const void* source, void* dest, int32_t) {
  const uint8_t* w = User();
  const auto* in = static_cast<const uint8_t*>(source);
  uint32_t x2 = LoadLE32(in) ^ Word(w, 4), x3 = LoadLE32(in + 4) ^ Word(w, 5);
  uint32_t x0 = LoadLE32(in + 8) ^ Word(w, 6), x1 = LoadLE32(in + 12) ^ Word(w, 7);
  for (int r = 7; r >= 0; --r) {
    // Undoes the second round of the pass first. That round left x2 and x3 alone, so t0 and t1
    // come out as they did in enciphering. Rotation and XOR swap places: where enciphering XORed
    // and then rotated right, this rotates left and then XORs.
    uint32_t t0 = G(w, x2), t1 = G(w, Rotl(x3, 8));
    x0 = Rotl(x0, 1) ^ (t0 + t1 + Word(w, 10 + 4 * r));
    x1 = Rotr(x1 ^ (t0 + 2 * t1 + Word(w, 11 + 4 * r)), 1);
    t0 = G(w, x0), t1 = G(w, Rotl(x1, 8));
    x2 = Rotl(x2, 1) ^ (t0 + t1 + Word(w, 8 + 4 * r));
    x3 = Rotr(x3 ^ (t0 + 2 * t1 + Word(w, 9 + 4 * r)), 1);
  }
  auto* out = static_cast<uint8_t*>(dest);
  StoreLE32(out, x0 ^ Word(w, 0));
  StoreLE32(out + 4, x1 ^ Word(w, 1));
  StoreLE32(out + 8, x2 ^ Word(w, 2));
  StoreLE32(out + 12, x3 ^ Word(w, 3));
}

}  // namespace vlr
