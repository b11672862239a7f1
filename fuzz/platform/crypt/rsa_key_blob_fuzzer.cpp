// Imports arbitrary bytes as a peer's RSA public-key blob, as the player
// does with what the video player sends through its pipe. What matters: a
// blob is accepted only when it is exactly one well-formed key (written
// back field by field it gives the same bytes, the reserved ones aside),
// and every accepted key imports and encrypts a block of the key's size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "platform/crypt/crypt_api.h"

namespace rsa_key_blob_fuzzer {

void PutLittle32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<uint8_t> WriteBlob(const TRsaPublicKeyBlob& key, uint8_t reserved0, uint8_t reserved1) {
  std::vector<uint8_t> blob = {PUBLICKEYBLOB, CUR_BLOB_VERSION, reserved0, reserved1};
  PutLittle32(blob, CALG_RSA_KEYX);
  PutLittle32(blob, RSA1_MAGIC);
  PutLittle32(blob, key.BitLength);
  PutLittle32(blob, key.PublicExponent);
  blob.insert(blob.end(), key.Modulus.rbegin(), key.Modulus.rend());
  return blob;
}

void FuzzOne(const uint8_t* data, size_t size) {
  TRsaPublicKeyBlob key;
  if (ParseRsaPublicKeyBlob({data, size}, key) != 0) return;
  VLR_FUZZ_CHECK(key.Modulus.size() * 8 == key.BitLength);
  VLR_FUZZ_CHECK(WriteBlob(key, data[2], data[3]) == std::vector<uint8_t>(data, data + size));

  HCRYPTPROV provider = 0;
  VLR_FUZZ_CHECK(CryptAcquireContextA(&provider, nullptr, MS_STRONG_PROV_A, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
  HCRYPTKEY imported = 0;
  VLR_FUZZ_CHECK(CryptImportKey(provider, data, static_cast<uint32_t>(size), 0, 0, &imported));
  std::vector<uint8_t> block(key.Modulus.size(), 0x41);
  uint32_t length = static_cast<uint32_t>(block.size() - 42);
  VLR_FUZZ_CHECK(CryptEncrypt(imported, 0, true, CRYPT_OAEP, block.data(), &length, static_cast<uint32_t>(block.size())));
  VLR_FUZZ_CHECK(length == block.size());
  CryptDestroyKey(imported);
  CryptReleaseContext(provider, 0);
}

// Well-formed blobs of the smallest, a usual and a large key size (the
// modulus is a fixed odd pattern, not a product of primes: the public
// operation does not care), and one of each field a peer could get wrong.
std::vector<TFuzzSeed> Seeds() {
  auto make = [](uint32_t bits, uint32_t exponent) {
    TRsaPublicKeyBlob key;
    key.BitLength = bits;
    key.PublicExponent = exponent;
    for (uint32_t i = 0; i < bits / 8; ++i) key.Modulus.push_back(static_cast<uint8_t>(0x9D + 31 * i));
    key.Modulus.front() |= 0x80;
    key.Modulus.back() |= 0x01;
    return WriteBlob(key, 0, 0);
  };
  std::vector<uint8_t> wrong_type = make(1024, 65537), long_by_one = make(1024, 65537), even = make(512, 65537);
  wrong_type[0] = 0x07;
  long_by_one.push_back(0);
  even[16] = 0x00;
  return {
      {"rsa-384-e3", make(384, 3)},
      {"rsa-2048", make(2048, 65537)},
      {"rsa-4096", make(4096, 65537)},
      {"private-key-type", wrong_type},
      {"one-byte-long", long_by_one},
      {"even-exponent", even},
  };
}

}  // namespace rsa_key_blob_fuzzer

VLR_FUZZ_TARGET(rsa_key_blob, rsa_key_blob_fuzzer::FuzzOne, rsa_key_blob_fuzzer::Seeds)
