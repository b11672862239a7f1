/*
 * Turns key material into DES round keys and runs blocks through one DES pass or three. InitKey
 * must run first: it fills the User() area with one schedule per key and direction, and the block
 * methods pick them by slot number, so slot order and indices must change together. One routine
 * serves both directions, because a deciphering schedule is the enciphering one with its rounds
 * reversed.
 */
#include "vlr_cipher_des.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/cipher_tables/des_tables.h"
#include "vlr_crypto_cipher_internal.h"

namespace vlr {

namespace {

struct TDESTables {
  // Initial and final permutation, one table per input byte (byte 0 high).
  uint64_t IP[8][256];
  uint64_t FP[8][256];
  // S-box i and the P permutation for every 6-bit input of the box.
  uint32_t SP[8][64];

  TDESTables() {
    uint8_t fp[64];
    // Inverts the initial permutation: if output bit 1 comes from input bit 58, fp[57] becomes 1
    // and sends it back.
    for (int i = 0; i < 64; ++i) fp[kDesIP[i] - 1] = static_cast<uint8_t>(i + 1);
    BuildPermutation(kDesIP, IP);
    BuildPermutation(fp, FP);
    for (int box = 0; box < 8; ++box) {
      for (int v = 0; v < 64; ++v) {
        // The outer two of the six input bits select the row, the inner four the column: v = 45
        // (101101) gives row 3, column 6, so entry 54 of the box.
        const int row = (v >> 4 & 2) | (v & 1);
        const int col = v >> 1 & 15;
        const uint32_t before = uint32_t{kDesSBoxes[box][16 * row + col]} << (28 - 4 * box);
        uint32_t after = 0;
        for (int j = 0; j < 32; ++j) after |= (before >> (32 - kDesP[j]) & 1) << (31 - j);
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

  // Each input byte has its own table, and a permutation sends different input bits to different
  // output bits, so the partial results can be ORed.
  static uint64_t Permute(const uint64_t (&table)[8][256], uint64_t x) {
    uint64_t out = 0;
    for (int byte = 0; byte < 8; ++byte) out |= table[byte][x >> (56 - 8 * byte) & 0xFF];
    return out;
  }
};

const TDESTables& DESTables() {
  static const TDESTables tables;
  return tables;
}

// Exchanges bytes 4-7 with 8-11 (and 12-15 with 16-19 in a triple block).
void ExchangeHalves(uint8_t* block, int parts) {
  // In 4-byte words, A B C D becomes A C B D, and A B C D E F becomes A C B E D F. Applying it
  // twice restores the block.
  std::swap_ranges(block + 4, block + 8, block + 8);
  if (parts == 3) std::swap_ranges(block + 12, block + 16, block + 16);
}

}  // namespace

// A short key keeps its zero tail, a long one is cut, and with size 0 or less the key pointer is
// not read.
void TCipher_1DES::CopyKey(const void* key, int32_t size, uint8_t* area, int32_t bytes) {
  std::memset(area, 0, static_cast<size_t>(bytes));
  if (size > 0) std::memcpy(area, key, static_cast<size_t>(std::min(size, bytes)));
}

// The schedule holds, per round, the eight 6-bit subkey groups of the boxes.
void TCipher_1DES::MakeSchedule(const uint8_t* key, uint8_t* schedule, bool decrypt) {
  uint8_t bits[64], cd[56], sub[48];
  for (int i = 0; i < 64; ++i) bits[i] = key[i / 8] >> (7 - i % 8) & 1;
  for (int i = 0; i < 56; ++i) cd[i] = bits[kDesPC1[i] - 1];
  for (int round = 0; round < 16; ++round) {
    // The rotations add up from round to round, so rounds are generated in ascending order even
    // for a deciphering schedule.
    for (int n = 0; n < kDesShifts[round]; ++n) {
      std::rotate(cd, cd + 1, cd + 28);
      std::rotate(cd + 28, cd + 29, cd + 56);
    }
    for (int i = 0; i < 48; ++i) sub[i] = cd[kDesPC2[i] - 1];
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
  const TDESTables& t = DESTables();
  const auto* in = static_cast<const uint8_t*>(from);
  const uint64_t x = TDESTables::Permute(t.IP, uint64_t{LoadBE32(in)} << 32 | LoadBE32(in + 4));
  uint32_t l = static_cast<uint32_t>(x >> 32), r = static_cast<uint32_t>(x);
  for (int round = 0; round < 16; ++round) {
    const uint8_t* k = schedule + 8 * round;
    // The rotation does the work of the DES expansion step: box 0 rotates by 5 and sees bits 32,
    // 1, 2, 3, 4, 5; box 7 rotates by 33 & 31 = 1 and sees bits 28 to 32 and 1.
    uint32_t f = 0;
    // Box i reads DES bits 4i to 4i+5 of the (circular) right half.
    for (int box = 0; box < 8; ++box) f ^= t.SP[box][(Rotl(r, (5 + 4 * box) & 31) & 63) ^ k[box]];
    const uint32_t next = l ^ f;
    l = r;
    r = next;
  }
  // The halves go in swapped, which cancels the exchange made by the last round; without this the
  // reversed schedule would not decipher.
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

// Ten bytes of key material give K2 two bytes followed by six zeros. TCipher_2DDES inherits this
// method and relies on the same four slots.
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

// In place the steps D(K1), E(K2), D(K1) undo the enciphering. Out of place the last step alone
// decides, D(K1), so a block must be deciphered the same way, in place or not, as it was
// enciphered.
void TCipher_2DES::DecodeBlocks(const void* source, void* dest, int32_t) {
  DESFunc(Schedule(2), source, dest);
  DESFunc(Schedule(3), source, dest);
  DESFunc(Schedule(2), source, dest);
}

// Slots 3 to 5 are already in the order deciphering uses them. TCipher_3DDES and TCipher_3TDES
// inherit this layout.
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
  // Source and dest may be the same block: DESFunc loads a whole part before storing it, and each
  // part goes back to its own place.
  for (int p = 0; p < parts; ++p) des(first, in + 8 * p, out + 8 * p);
  // Gives the next layer halves of different parts to mix; without the exchange each part would be
  // an independent 8-byte block.
  ExchangeHalves(out, parts);
  for (int p = 0; p < parts; ++p) des(second, out + 8 * p, out + 8 * p);
  ExchangeHalves(out, parts);
  for (int p = 0; p < parts; ++p) des(third, out + 8 * p, out + 8 * p);
}

}  // namespace

void TCipher_2DDES::EncodeBlocks(const void* source, void* dest, int32_t) {
  LayeredDES(Schedule(0), Schedule(1), Schedule(0), source, dest, 2, DESFunc);
}

// The exchange is its own inverse, so the opposite schedules in reverse layer order, D(K1), E(K2),
// D(K1), undo EncodeBlocks.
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

// The part count must match EncodeBlocks, as it sets both the DES calls per layer and the second
// byte exchange.
void TCipher_3TDES::DecodeBlocks(const void* source, void* dest, int32_t) {
  LayeredDES(Schedule(3), Schedule(4), Schedule(5), source, dest, 3, DESFunc);
}

}  // namespace vlr
