// Helpers of the cipher-library tests: hexadecimal literals and results,
// a message through a cipher.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbengine/codecs/vlr_crypto_cipher.h"

namespace vlr_test {

inline std::string Unhex(std::string_view hex) {
  std::string out;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
  };
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    if (hex[i] == ' ') {
      --i;
      continue;
    }
    out.push_back(static_cast<char>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
  }
  return out;
}

inline std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

inline std::string Hex(const void* data, size_t size) {
  return Hex(std::string_view(static_cast<const char*>(data), size));
}

// data enciphered or deciphered in place by the cipher's current message.
inline std::string CodeInPlace(vlr::TCryptoCipher& cipher, std::string data, bool encode) {
  if (encode) {
    cipher.Encode(data.data(), data.data(), static_cast<int32_t>(data.size()));
  } else {
    cipher.Decode(data.data(), data.data(), static_cast<int32_t>(data.size()));
  }
  return data;
}

}  // namespace vlr_test
