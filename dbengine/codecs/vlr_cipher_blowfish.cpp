#include "vlr_cipher_blowfish.h"

#include "platform/cipher_tables/blowfish_tables.h"
#include "vlr_crypto_cipher_internal.h"

namespace vlr {

namespace {

constexpr int kPWords = 18;
constexpr int kPOffset = 4 * 256;  // word index of the P-array in the schedule

// F(x) = ((S0[a] + S1[b]) ^ S2[c]) + S3[d] over the bytes of x, high first.
inline uint32_t BlowfishF(const uint8_t* s, uint32_t x) {
  return ((Word(s, x >> 24) + Word(s, 256 + (x >> 16 & 0xFF))) ^ Word(s, 512 + (x >> 8 & 0xFF))) +
         Word(s, 768 + (x & 0xFF));
}

}  // namespace

void TCipher_Blowfish::EncipherWords(uint32_t& left, uint32_t& right) const {
  const uint8_t* s = User();
  uint32_t l = left, r = right;
  for (int i = 0; i < 16; i += 2) {
    l ^= Word(s, kPOffset + i);
    r ^= BlowfishF(s, l);
    r ^= Word(s, kPOffset + i + 1);
    l ^= BlowfishF(s, r);
  }
  left = r ^ Word(s, kPOffset + 17);
  right = l ^ Word(s, kPOffset + 16);
}

// The tables start from the digits of pi, shared with the container's own
// Blowfish.
void TCipher_Blowfish::InitKey(const void* key, int32_t size) {
  uint8_t* s = User();
  for (int k = 0; k < 4; ++k) {
    for (int i = 0; i < 256; ++i) SetWord(s, 256 * k + i, kBlowfishInitialS[k][i]);
  }
  const auto* bytes = static_cast<const uint8_t*>(key);
  int32_t j = 0;
  for (int i = 0; i < kPWords; ++i) {
    uint32_t word = 0;
    for (int b = 0; b < 4 && size > 0; ++b) {
      word = word << 8 | bytes[j];
      j = (j + 1) % size;
    }
    SetWord(s, kPOffset + i, kBlowfishInitialP[i] ^ word);
  }
  // The expansion replaces P, then the S-boxes, by successive encipherments
  // of the zero block.
  uint32_t l = 0, r = 0;
  for (int i = 0; i < kPWords; i += 2) {
    EncipherWords(l, r);
    SetWord(s, kPOffset + i, l);
    SetWord(s, kPOffset + i + 1, r);
  }
  for (int i = 0; i < 4 * 256; i += 2) {
    EncipherWords(l, r);
    SetWord(s, i, l);
    SetWord(s, i + 1, r);
  }
}

void TCipher_Blowfish::EncodeBlocks(const void* source, void* dest, int32_t) {
  const auto* in = static_cast<const uint8_t*>(source);
  uint32_t l = LoadBE32(in), r = LoadBE32(in + 4);
  EncipherWords(l, r);
  auto* out = static_cast<uint8_t*>(dest);
  StoreBE32(out, l);
  StoreBE32(out + 4, r);
}

void TCipher_Blowfish::DecodeBlocks(const void* source, void* dest, int32_t) {
  const uint8_t* s = User();
  const auto* in = static_cast<const uint8_t*>(source);
  uint32_t l = LoadBE32(in), r = LoadBE32(in + 4);
  for (int i = 17; i > 1; i -= 2) {
    l ^= Word(s, kPOffset + i);
    r ^= BlowfishF(s, l);
    r ^= Word(s, kPOffset + i - 1);
    l ^= BlowfishF(s, r);
  }
  auto* out = static_cast<uint8_t*>(dest);
  StoreBE32(out, r ^ Word(s, kPOffset + 0));
  StoreBE32(out + 4, l ^ Word(s, kPOffset + 1));
}

}  // namespace vlr
