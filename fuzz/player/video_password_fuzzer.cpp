// The video password's encryption with whatever key the video player sends
// through its pipe: the first byte is the password's length in characters,
// the rest the key message. What matters: the password is encrypted only
// under exactly one well-formed key and only when it fits the key's OAEP
// limit, the block then has the key's size, and otherwise nothing is left.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "platform/crypt/rsa_key_blob.h"
#include "player/video_player_install.h"

namespace video_password_fuzzer {

void PutLittle32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void FuzzOne(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const WideString password(data[0], u'\u00e4');
  const std::span<const uint8_t> key_blob(data + 1, size - 1);
  std::vector<uint8_t> block;
  const bool encrypted = EncryptVideoPassword(key_blob, password, block);
  TRsaPublicKeyBlob key;
  const bool well_formed = ParseRsaPublicKeyBlob(key_blob, key) == 0;
  const size_t plain = password.size() * 2;
  VLR_FUZZ_CHECK(encrypted == (well_formed && plain > 0 && plain + 42 <= key.Modulus.size()));
  if (encrypted) {
    VLR_FUZZ_CHECK(block.size() == key.Modulus.size());
  } else {
    VLR_FUZZ_CHECK(block.empty());
  }
}

std::vector<TFuzzSeed> Seeds() {
  auto make = [](uint8_t characters, uint32_t bits, uint32_t exponent) {
    std::vector<uint8_t> input = {characters, PUBLICKEYBLOB, CUR_BLOB_VERSION, 0, 0};
    PutLittle32(input, CALG_RSA_KEYX);
    PutLittle32(input, RSA1_MAGIC);
    PutLittle32(input, bits);
    PutLittle32(input, exponent);
    for (uint32_t i = 0; i < bits / 8; ++i) {
      uint8_t byte = static_cast<uint8_t>(0x9D + 31 * i);
      if (i == 0) byte |= 0x01;             // least significant first: odd
      if (i + 1 == bits / 8) byte |= 0x80;  // the full size
      input.push_back(byte);
    }
    return input;
  };
  std::vector<uint8_t> truncated = make(10, 1024, 65537);
  truncated.resize(truncated.size() - 1);
  return {
      {"password-2048", make(10, 2048, 65537)},
      {"empty-password", make(0, 1024, 65537)},
      {"at-the-limit-1024", make(43, 1024, 65537)},
      {"past-the-limit-1024", make(44, 1024, 65537)},
      {"truncated", truncated},
  };
}

}  // namespace video_password_fuzzer

VLR_FUZZ_TARGET(video_password, video_password_fuzzer::FuzzOne, video_password_fuzzer::Seeds)
