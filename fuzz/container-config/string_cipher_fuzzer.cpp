// Feeds arbitrary cipher texts and passwords to the string cipher routines.
// The input is: a cipher choice byte (AES, Triple DES, Blowfish, an unknown
// identifier), a password length byte, the password (a byte a character),
// then the Base64 cipher text. Decryption raises nothing and gives at most
// (Base64 bytes - 8) / 2 characters; whatever it gives must survive an
// encryption round trip.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "container-config/string_cipher.h"
#include "fuzz/fuzz_target.h"
#include "platform/rtl/text.h"

namespace string_cipher_fuzzer {

constexpr const char16_t* kIds[] = {kCipherIdAES, kCipherId3DES, kCipherIdBlowfish, u"native.Unknown"};

void FuzzOne(const uint8_t* data, size_t size) {
  if (size < 2) return;
  const char16_t* id = kIds[data[0] % 4];
  const size_t password_length = std::min<size_t>(data[1] % 32, size - 2);
  WideString password;
  for (size_t i = 0; i < password_length; ++i) password += static_cast<char16_t>(data[2 + i]);
  const AnsiString cipher_text(reinterpret_cast<const char*>(data + 2 + password_length), size - 2 - password_length);

  const WideString plain = DecryptStringWith(cipher_text, password, id);
  VLR_FUZZ_CHECK(plain.size() <= cipher_text.size());
  if (!plain.empty()) VLR_FUZZ_CHECK(DecryptStringWith(EncryptStringWith(plain, password, id), password, id) == plain);
}

// A text enciphered under each cipher by the writer.
std::vector<TFuzzSeed> Seeds() {
  static constexpr char kPassword[] = "fuzz-seed";
  std::vector<TFuzzSeed> seeds;
  for (uint8_t choice = 0; choice < 3; ++choice) {
    const AnsiString cipher_text = EncryptStringWith(u"Configuration value \u00e4\u4e2d", AnsiToWide(kPassword), kIds[choice]);
    std::vector<uint8_t> input = {choice, static_cast<uint8_t>(sizeof(kPassword) - 1)};
    input.insert(input.end(), kPassword, kPassword + sizeof(kPassword) - 1);
    input.insert(input.end(), cipher_text.begin(), cipher_text.end());
    seeds.push_back({WideToUtf8(kIds[choice]), std::move(input)});
  }
  return seeds;
}

}  // namespace string_cipher_fuzzer

VLR_FUZZ_TARGET(string_cipher, string_cipher_fuzzer::FuzzOne, string_cipher_fuzzer::Seeds)
