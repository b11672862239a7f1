/*
 * Computes SHA-1 one 64-byte block at a time. ProcessBlock takes the full blocks, and Finish pads
 * what is left over, runs the last one or two compressions and writes the 20 digest bytes. Both go
 * through Compress, which folds a block into the chaining words in H, while FCount carries the bit
 * length from ProcessBlock to Finish.
 */
#include "sha1.h"

#include <cstring>

#include "cipher_internal.h"
#include "platform/rtl/sysutils.h"

namespace {

constexpr std::array<uint32_t, 5> kInitial = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

constexpr uint32_t Rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

}  // namespace

TAlgorithmicFeatureSet TSHA1::Features() const {
  return {TAlgorithmicFeature::afCryptographicallyWeak, TAlgorithmicFeature::afOpenSourceSoftware};
}

std::unique_ptr<IHasher> TSHA1::NewHasher() { return std::make_unique<TSHA1_Hasher>(); }

TSHA1_Hasher::TSHA1_Hasher() : H(kInitial) {}

TSHA1_Hasher::~TSHA1_Hasher() { Burn(); }

void TSHA1_Hasher::Compress(const uint8_t* block) {
  uint32_t w[80];
  for (int t = 0; t < 16; ++t) w[t] = LoadBigEndian32(block + 4 * t);
  for (int t = 16; t < 80; ++t) w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  uint32_t a = H[0], b = H[1], c = H[2], d = H[3], e = H[4];
  for (int t = 0; t < 80; ++t) {
    uint32_t f, k;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    const uint32_t temp = Rotl(a, 5) + f + e + k + w[t];
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = temp;
  }
  H[0] += a;
  H[1] += b;
  H[2] += c;
  H[3] += d;
  H[4] += e;
  SecureZero(w, sizeof w);
}

void TSHA1_Hasher::ProcessBlock(const TMemoryStream& block) {
  Compress(BlockIn(block, 64));
  FCount += 512;
}

void TSHA1_Hasher::Finish(const TMemoryStream& source, TMemoryStream& digest) {
  // The position, not the size, tells how many bytes are pending, so the caller must leave the
  // stream just past the last byte it wrote.
  const int64_t valid = source.Position();
  if (valid < 0 || valid > 64) throw Exception(u"TSHA1_Hasher.Finish - bad block length.");
  uint8_t tail[128] = {};
  if (valid > 0) std::memcpy(tail, BlockIn(source, static_cast<size_t>(valid)), static_cast<size_t>(valid));
  const uint64_t bits = static_cast<uint64_t>(FCount) + static_cast<uint64_t>(valid) * 8;
  size_t n = static_cast<size_t>(valid);
  tail[n++] = 0x80;
  // The 0x80 marker and the 8-byte length must both fit behind the data: 55 pending bytes give n =
  // 56 and one block, 56 give n = 57 and need a second block.
  const size_t total = (n <= 56) ? 64 : 128;
  for (int i = 0; i < 8; ++i) tail[total - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
  Compress(tail);
  if (total == 128) Compress(tail + 64);
  SecureZero(tail, sizeof tail);
  // H is still intact here because Finish does not burn it; the caller does that afterwards.
  uint8_t* out = BlockOut(digest, 20);
  for (int i = 0; i < 5; ++i) StoreBigEndian32(out + 4 * i, H[i]);
  digest.SetPosition(0);
}

void TSHA1_Hasher::Burn() {
  SecureZero(H.data(), sizeof H);
  FCount = 0;
}

AnsiString TSHA1_Hasher::SelfTestInput() const { return "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"; }

AnsiString TSHA1_Hasher::SelfTestDigest() const { return "84983E44 1C3BD26E BAAE4AA1 F95129E5 E54670F1"; }
