/*
 * Checks an RSA public-key blob field by field and writes the key out only once the checks have
 * passed, so a refused blob leaves the caller's key unchanged.
 */
#include "rsa_key_blob.h"

#include <algorithm>

namespace {

constexpr size_t kHeaderSize = 8;     // BLOBHEADER
constexpr size_t kRsaPubKeySize = 12;  // RSAPUBKEY

// Builds the value byte by byte, so host byte order and alignment do not matter: 00 A4 00 00 gives
// 0x0000A400. The caller guarantees four bytes from at.
uint32_t ReadLittle32(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

}  // namespace

uint32_t ParseRsaPublicKeyBlob(std::span<const uint8_t> blob, TRsaPublicKeyBlob& key) {
  // Makes the fixed-offset reads below stay inside the blob.
  if (blob.size() < kHeaderSize + kRsaPubKeySize) return NTE_BAD_DATA;
  if (blob[0] != PUBLICKEYBLOB) return NTE_BAD_TYPE;
  if (blob[1] != CUR_BLOB_VERSION) return NTE_BAD_VER;
  if (ReadLittle32(blob, 4) != CALG_RSA_KEYX) return NTE_BAD_ALGID;
  if (ReadLittle32(blob, kHeaderSize) != RSA1_MAGIC) return NTE_BAD_KEY;
  const uint32_t bits = ReadLittle32(blob, kHeaderSize + 4);
  const uint32_t exponent = ReadLittle32(blob, kHeaderSize + 8);
  if (bits < kMinRsaKeyBits || bits > kMaxRsaKeyBits || bits % 8 != 0) return NTE_BAD_KEY;
  const size_t modulus_size = bits / 8;
  // The size was limited above; 2048 bits require exactly 8 + 12 + 256 = 276 bytes.
  if (blob.size() != kHeaderSize + kRsaPubKeySize + modulus_size) return NTE_BAD_DATA;
  const std::span<const uint8_t> modulus = blob.subspan(kHeaderSize + kRsaPubKeySize);
  // The key's size is its modulus's: a top byte of 0 would make the key
  // shorter than it claims, and an RSA modulus is odd.
  if (modulus.back() == 0 || (modulus.front() & 1) == 0) return NTE_BAD_KEY;
  if (exponent < 3 || (exponent & 1) == 0) return NTE_BAD_KEY;
  key.BitLength = bits;
  key.PublicExponent = exponent;
  key.Modulus.assign(modulus.rbegin(), modulus.rend());
  return 0;
}
