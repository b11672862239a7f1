/*
 * Computes the RIPEMD-128 and RIPEMD-256 block transforms, together with the start values and
 * final padding they build on. The chaining state lives in FDigest as little-endian bytes:
 * InitState fills it, and TransformBlock loads it, runs 64 steps on two parallel lines and stores
 * the updated words back. FinishState comes last, since it appends the padding and bit length to
 * what is left in FBuffer and transforms one or two closing blocks.
 */
#include "vlr_hash_ripemd.h"

#include <cstring>
#include <utility>

#include "vlr_crypto_cipher_internal.h"
#include "vlr_crypto_messages.h"

namespace vlr {

namespace {

constexpr uint32_t kMD4Init[10] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0,
                                   0x76543210, 0xFEDCBA98, 0x89ABCDEF, 0x01234567, 0x3C2D1E0F};
constexpr uint32_t kRipeMD256Init[10] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0x76543210,
                                         0xFEDCBA98, 0x89ABCDEF, 0x01234567, 0x01234567, 0x3C2D1E0F};

// Message word order and rotations of the left and right lines, four rounds.
constexpr uint8_t kRL[64] = {0, 1,  2,  3,  4,  5,  6,  7,  8, 9, 10, 11, 12, 13, 14, 15,
                             7, 4,  13, 1,  10, 6,  15, 3,  12, 0, 9,  5,  2,  14, 11, 8,
                             3, 10, 14, 4,  9,  15, 8,  1,  2, 7, 0,  6,  13, 11, 5,  12,
                             1, 9,  11, 10, 0,  8,  12, 4,  13, 3, 7,  15, 14, 5,  6,  2};
constexpr uint8_t kRR[64] = {5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12,
                             6,  11, 3,  7, 0, 13, 5,  10, 14, 15, 8,  12, 4,  9,  1,  2,
                             15, 5,  1,  3, 7, 14, 6,  9,  11, 8,  12, 2,  10, 0,  4,  13,
                             8,  6,  4,  1, 3, 11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14};
constexpr uint8_t kSL[64] = {11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,
                             7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12,
                             11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,
                             11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12};
constexpr uint8_t kSR[64] = {8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,
                             9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11,
                             9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,
                             15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8};
constexpr uint32_t kKL[4] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC};
constexpr uint32_t kKR[4] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x00000000};

// Cases 1 and 3 are bitwise selections: case 1 takes y where x has a 1 and z elsewhere, case 3
// takes x where z has a 1 and y elsewhere.
inline uint32_t RipemdF(int round, uint32_t x, uint32_t y, uint32_t z) {
  switch (round) {
    case 0: return x ^ y ^ z;
    case 1: return (x & y) | (~x & z);
    case 2: return (x | ~y) ^ z;
    default: return (x & z) | (y & ~z);
  }
}

struct TLine {
  uint32_t a, b, c, d;
};

// Step j of the left line (rounds use f0..f3) or the right one (f3..f0).
inline void Step(TLine& v, const uint32_t* x, int j, bool right) {
  // Step 37 is in round 2: the left line uses function 2, word 15 and rotation 9, the right one
  // function 1, word 14 and rotation 6.
  const int round = j / 16;
  const uint32_t f = right ? RipemdF(3 - round, v.b, v.c, v.d) : RipemdF(round, v.b, v.c, v.d);
  const uint32_t k = right ? kKR[round] : kKL[round];
  const uint32_t t = Rotl(v.a + f + x[right ? kRR[j] : kRL[j]] + k, right ? kSR[j] : kSL[j]);
  v.a = v.d;
  v.d = v.c;
  v.c = v.b;
  v.b = t;
}

void LoadBlock(const uint8_t* block, uint32_t (&x)[16]) {
  for (int i = 0; i < 16; ++i) x[i] = LoadLE32(block + 4 * i);
}

}  // namespace

THashBaseMD4::~THashBaseMD4() { WipeBuffer(FDigest, sizeof(FDigest)); }

void THashBaseMD4::InitState() {
  for (int i = 0; i < 10; ++i) StoreLE32(FDigest + 4 * i, kMD4Init[i]);
}

void THashBaseMD4::FinishState() {
  // The length field has room for 64 bits, so a count reaching the upper two words is refused
  // before the buffer or digest changes.
  if (FCount[2] != 0 || FCount[3] != 0) throw ECryptoException(SHashTooManyBits);
  if (FPaddingByte == 0) FPaddingByte = 0x80;
  uint8_t* buffer = FBuffer.data();
  buffer[FBufferIndex++] = FPaddingByte;
  // With a 64-byte buffer, 55 pending bytes plus the marker end at 56 and the length still fits.
  // With 56 pending bytes the index is 57, so this block is closed with zeros and the length goes
  // into a second one.
  if (FBufferIndex > FBufferSize - 8) {
    std::memset(buffer + FBufferIndex, 0, static_cast<size_t>(FBufferSize - FBufferIndex));
    TransformBlock(buffer);
    FBufferIndex = 0;
  }
  std::memset(buffer + FBufferIndex, 0, static_cast<size_t>(FBufferSize - FBufferIndex));
  StoreLE32(buffer + FBufferSize - 8, FCount[0]);
  StoreLE32(buffer + FBufferSize - 4, FCount[1]);
  TransformBlock(buffer);
}

void THash_RipeMD128::TransformBlock(const uint8_t* block) {
  uint32_t x[16], h[4];
  LoadBlock(block, x);
  for (int i = 0; i < 4; ++i) h[i] = LoadLE32(FDigest + 4 * i);
  TLine left{h[0], h[1], h[2], h[3]}, right = left;
  for (int j = 0; j < 64; ++j) {
    Step(left, x, j, false);
    Step(right, x, j, true);
  }
  // The sums cross the two lines, and the old h[0] is still needed for the new h[3], so its
  // replacement waits in t.
  const uint32_t t = h[1] + left.c + right.d;
  h[1] = h[2] + left.d + right.a;
  h[2] = h[3] + left.a + right.b;
  h[3] = h[0] + left.b + right.c;
  h[0] = t;
  for (int i = 0; i < 4; ++i) StoreLE32(FDigest + 4 * i, h[i]);
  WipeBuffer(x, sizeof(x));
}

void THash_RipeMD256::InitState() {
  for (int i = 0; i < 10; ++i) StoreLE32(FDigest + 4 * i, kRipeMD256Init[i]);
}

void THash_RipeMD256::TransformBlock(const uint8_t* block) {
  uint32_t x[16], h[8];
  LoadBlock(block, x);
  for (int i = 0; i < 8; ++i) h[i] = LoadLE32(FDigest + 4 * i);
  TLine left{h[0], h[1], h[2], h[3]}, right{h[4], h[5], h[6], h[7]};
  uint32_t TLine::*exchanged[4] = {&TLine::a, &TLine::b, &TLine::c, &TLine::d};
  for (int j = 0; j < 64; ++j) {
    Step(left, x, j, false);
    Step(right, x, j, true);
    // Swapping a, b, c and d after steps 15, 31, 47 and 63 mixes the lines, which otherwise would
    // run independently of each other.
    if (j % 16 == 15) std::swap(left.*exchanged[j / 16], right.*exchanged[j / 16]);
  }
  // No crossing here: each line is added to the four words it started from, which keeps the full
  // 256-bit state.
  h[0] += left.a, h[1] += left.b, h[2] += left.c, h[3] += left.d;
  h[4] += right.a, h[5] += right.b, h[6] += right.c, h[7] += right.d;
  for (int i = 0; i < 8; ++i) StoreLE32(FDigest + 4 * i, h[i]);
  WipeBuffer(x, sizeof(x));
}

}  // namespace vlr
