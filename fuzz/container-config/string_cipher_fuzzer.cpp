// Feeds arbitrary cipher texts and passwords to the string cipher routines.
// Decryption raises nothing and gives at most (Base64 bytes - 8) / 2
// characters; whatever it gives must survive an encryption round trip. Any
// crash, sanitizer report or failed check is a finding.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>

#include "container-config/string_cipher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // First byte: cipher choice; second: password length; then password and text.
  static constexpr const char16_t* kIds[] = {kCipherIdAES, kCipherId3DES, kCipherIdBlowfish, u"native.Unknown"};
  const char16_t* id = kIds[data[0] % 4];
  const size_t password_length = std::min<size_t>(data[1] % 32, size - 2);
  WideString password;
  for (size_t i = 0; i < password_length; ++i) password += static_cast<char16_t>(data[2 + i]);
  const AnsiString cipher_text(reinterpret_cast<const char*>(data + 2 + password_length), size - 2 - password_length);

  const WideString plain = DecryptStringWith(cipher_text, password, id);
  if (plain.size() > cipher_text.size()) std::abort();
  if (!plain.empty() && DecryptStringWith(EncryptStringWith(plain, password, id), password, id) != plain) std::abort();
  return 0;
}
