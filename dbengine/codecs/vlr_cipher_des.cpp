#include "vlr_cipher_des.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "vlr_crypto_cipher_internal.h"

namespace vlr {

namespace {

// FIPS 46-3 tables; bit 1 is the most significant bit of its word.
constexpr uint8_t kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                             62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                             57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                             61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
constexpr uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                              10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                              63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                              14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
constexpr uint8_t kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0, 15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9,  11, 5, 0,  14, 7,  11, 10, 4, 13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1,  3,  15, 4,  2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,  13, 7,  0,  9,  3,  4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2,  12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8,  5,  11, 12, 4,  15, 13, 8,  11, 5,  6,  15,
     0,  3,  4,  7, 2,  12, 1,  10, 14, 9, 10, 6,  9,  0,  12, 11, 7,  13, 15, 1,  3,  14,
     5,  2,  8,  4, 3,  15, 0,  6,  10, 1, 13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5,  0,  15, 10, 3,  9,  8,  6,  4,  2,  1,  11, 10, 13, 7, 8,  15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2,  7,  12,
     9,  5,  6,  1,  13, 14, 0,  11, 3,  8,  9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10,
     1,  13, 11, 6,  4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8, 13, 3,  12, 9, 7,  5,  10, 6, 1,  13, 0,  11, 7,  4,  9,
     1,  10, 14, 3,  5,  12, 2, 15, 8,  6,  1, 4,  11, 13, 12, 3, 7,  14, 10, 15, 6,  8,
     0,  5,  9,  2,  6,  11, 13, 8, 1,  4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,  1,  15, 13, 8,  10, 3,
     7,  4,  12, 5,  6,  11, 0,  14, 9,  2,  7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13,
     15, 3,  5,  8,  2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11},
};

struct TDESTables {
  // Initial and final permutation, one table per input byte (byte 0 high).
  uint64_t IP[8][256];
  uint64_t FP[8][256];
  // S-box i and the P permutation for every 6-bit input of the box.
  uint32_t SP[8][64];

  TDESTables() {
    uint8_t fp[64];
    for (int i = 0; i < 64; ++i) fp[kIP[i] - 1] = static_cast<uint8_t>(i + 1);
    BuildPermutation(kIP, IP);
    BuildPermutation(fp, FP);
    for (int box = 0; box < 8; ++box) {
      for (int v = 0; v < 64; ++v) {
        const int row = (v >> 4 & 2) | (v & 1);
        const int col = v >> 1 & 15;
        const uint32_t before = uint32_t{kS[box][16 * row + col]} << (28 - 4 * box);
        uint32_t after = 0;
        for (int j = 0; j < 32; ++j) after |= (before >> (32 - kP[j]) & 1) << (31 - j);
        SP[box][v] = after;
      }
    }
  }

  static void BuildPermutation(const uint8_t (&perm)[64], uint64_t (&table)[8][256]) {
    for (int byte = 0; byte < 8; ++byte) {
      for (int v = 0; v < 256; ++v) {
        const uint64_t input = uint64_t(v) << (56 - 8 * byte);
        uint64_t out = 0;
        for (int j = 0; j < 64; ++j) out |= (input >> (64 - perm[j]) & 1) << (63 - j);
        table[byte][v] = out;
      }
    }
  }

  static uint64_t Permute(const uint64_t (&table)[8][256], uint64_t x) {
    uint64_t out = 0;
    for (int byte = 0; byte < 8; ++byte) out |= table[byte][x >> (56 - 8 * byte) & 0xFF];
    return out;
  }
};

const TDESTables& Tables() {
  static const TDESTables tables;
  return tables;
}

// Exchanges bytes 4-7 with 8-11 (and 12-15 with 16-19 in a triple block).
void ExchangeHalves(uint8_t* block, int parts) {
  std::swap_ranges(block + 4, block + 8, block + 8);
  if (parts == 3) std::swap_ranges(block + 12, block + 16, block + 16);
}

}  // namespace

void TCipher_1DES::CopyKey(const void* key, int32_t size, uint8_t* area, int32_t bytes) {
  std::memset(area, 0, static_cast<size_t>(bytes));
  if (size > 0) std::memcpy(area, key, static_cast<size_t>(std::min(size, bytes)));
}

// The schedule holds, per round, the eight 6-bit subkey groups of the boxes.
void TCipher_1DES::MakeSchedule(const uint8_t* key, uint8_t* schedule, bool decrypt) {
  uint8_t bits[64], cd[56], sub[48];
  for (int i = 0; i < 64; ++i) bits[i] = key[i / 8] >> (7 - i % 8) & 1;
  for (int i = 0; i < 56; ++i) cd[i] = bits[kPC1[i] - 1];
  for (int round = 0; round < 16; ++round) {
    for (int n = 0; n < kShifts[round]; ++n) {
      std::rotate(cd, cd + 1, cd + 28);
      std::rotate(cd + 28, cd + 29, cd + 56);
    }
    for (int i = 0; i < 48; ++i) sub[i] = cd[kPC2[i] - 1];
    uint8_t* out = schedule + 8 * (decrypt ? 15 - round : round);
    for (int box = 0; box < 8; ++box) {
      uint8_t group = 0;
      for (int b = 0; b < 6; ++b) group = static_cast<uint8_t>(group << 1 | sub[6 * box + b]);
      out[box] = group;
    }
  }
  WipeBuffer(bits, sizeof(bits));
  WipeBuffer(cd, sizeof(cd));
  WipeBuffer(sub, sizeof(sub));
}

void TCipher_1DES::DESFunc(const uint8_t* schedule, const void* from, void* to) {
  const TDESTables& t = Tables();
  const auto* in = static_cast<const uint8_t*>(from);
  const uint64_t x = TDESTables::Permute(t.IP, uint64_t{LoadBE32(in)} << 32 | LoadBE32(in + 4));
  uint32_t l = static_cast<uint32_t>(x >> 32), r = static_cast<uint32_t>(x);
  for (int round = 0; round < 16; ++round) {
    const uint8_t* k = schedule + 8 * round;
    uint32_t f = 0;
    // Box i reads DES bits 4i to 4i+5 of the (circular) right half.
    for (int box = 0; box < 8; ++box) f ^= t.SP[box][(Rotl(r, (5 + 4 * box) & 31) & 63) ^ k[box]];
    const uint32_t next = l ^ f;
    l = r;
    r = next;
  }
  const uint64_t y = TDESTables::Permute(t.FP, uint64_t{r} << 32 | l);
  auto* out = static_cast<uint8_t*>(to);
  StoreBE32(out, static_cast<uint32_t>(y >> 32));
  StoreBE32(out + 4, static_cast<uint32_t>(y));
}

void TCipher_1DES::InitKey(const void* key, int32_t size) {
  uint8_t k[8];
  CopyKey(key, size, k, 8);
  MakeSchedule(k, User(), false);
  MakeSchedule(k, User() + kScheduleSize, true);
  WipeBuffer(k, sizeof(k));
}

void TCipher_1DES::EncodeBlocks(const void* source, void* dest, int32_t) { DESFunc(Schedule(0), source, dest); }
void TCipher_1DES::DecodeBlocks(const void* source, void* dest, int32_t) { DESFunc(Schedule(1), source, dest); }

void TCipher_2DES::InitKey(const void* key, int32_t size) {
  uint8_t k[16];
  CopyKey(key, size, k, 16);
  uint8_t* s = User();
  MakeSchedule(k, s, false);                          // E(K1)
  MakeSchedule(k + 8, s + kScheduleSize, true);       // D(K2)
  MakeSchedule(k, s + 2 * kScheduleSize, true);       // D(K1)
  MakeSchedule(k + 8, s + 3 * kScheduleSize, false);  // E(K2)
  WipeBuffer(k, sizeof(k));
}

// Each step reads the source: in place E-D-E, out of place E_K1 alone.
void TCipher_2DES::EncodeBlocks(const void* source, void* dest, int32_t) {
  DESFunc(Schedule(0), source, dest);
  DESFunc(Schedule(1), source, dest);
  DESFunc(Schedule(0), source, dest);
}

void TCipher_2DES::DecodeBlocks(const void* source, void* dest, int32_t) {
  DESFunc(Schedule(2), source, dest);
  DESFunc(Schedule(3), source, dest);
  DESFunc(Schedule(2), source, dest);
}

void TCipher_3DES::InitKey(const void* key, int32_t size) {
  uint8_t k[24];
  CopyKey(key, size, k, 24);
  uint8_t* s = User();
  MakeSchedule(k, s, false);                            // E(K1)
  MakeSchedule(k + 8, s + kScheduleSize, true);         // D(K2)
  MakeSchedule(k + 16, s + 2 * kScheduleSize, false);   // E(K3)
  MakeSchedule(k + 16, s + 3 * kScheduleSize, true);    // D(K3)
  MakeSchedule(k + 8, s + 4 * kScheduleSize, false);    // E(K2)
  MakeSchedule(k, s + 5 * kScheduleSize, true);         // D(K1)
  WipeBuffer(k, sizeof(k));
}

// Each step reads the source: in place E-D-E, out of place E_K3 alone.
void TCipher_3DES::EncodeBlocks(const void* source, void* dest, int32_t) {
  DESFunc(Schedule(0), source, dest);
  DESFunc(Schedule(1), source, dest);
  DESFunc(Schedule(2), source, dest);
}

void TCipher_3DES::DecodeBlocks(const void* source, void* dest, int32_t) {
  DESFunc(Schedule(3), source, dest);
  DESFunc(Schedule(4), source, dest);
  DESFunc(Schedule(5), source, dest);
}

namespace {

// Three DES layers over `parts` 8-byte parts with byte exchanges between
// them; only the first layer reads the source.
void LayeredDES(const uint8_t* first, const uint8_t* second, const uint8_t* third, const void* source,
                void* dest, int parts, void (*des)(const uint8_t*, const void*, void*)) {
  const auto* in = static_cast<const uint8_t*>(source);
  auto* out = static_cast<uint8_t*>(dest);
  for (int p = 0; p < parts; ++p) des(first, in + 8 * p, out + 8 * p);
  ExchangeHalves(out, parts);
  for (int p = 0; p < parts; ++p) des(second, out + 8 * p, out + 8 * p);
  ExchangeHalves(out, parts);
  for (int p = 0; p < parts; ++p) des(third, out + 8 * p, out + 8 * p);
}

}  // namespace

void TCipher_2DDES::EncodeBlocks(const void* source, void* dest, int32_t) {
  LayeredDES(Schedule(0), Schedule(1), Schedule(0), source, dest, 2, DESFunc);
}

void TCipher_2DDES::DecodeBlocks(const void* source, void* dest, int32_t) {
  LayeredDES(Schedule(2), Schedule(3), Schedule(2), source, dest, 2, DESFunc);
}

void TCipher_3DDES::EncodeBlocks(const void* source, void* dest, int32_t) {
  LayeredDES(Schedule(0), Schedule(1), Schedule(2), source, dest, 2, DESFunc);
}

void TCipher_3DDES::DecodeBlocks(const void* source, void* dest, int32_t) {
  LayeredDES(Schedule(3), Schedule(4), Schedule(5), source, dest, 2, DESFunc);
}

void TCipher_3TDES::EncodeBlocks(const void* source, void* dest, int32_t) {
  LayeredDES(Schedule(0), Schedule(1), Schedule(2), source, dest, 3, DESFunc);
}

void TCipher_3TDES::DecodeBlocks(const void* source, void* dest, int32_t) {
  LayeredDES(Schedule(3), Schedule(4), Schedule(5), source, dest, 3, DESFunc);
}

}  // namespace vlr
