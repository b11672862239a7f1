// Cipher-library internals shared by its own files: word loads and stores in
// either byte order, rotations, and access to TCryptoCipher's message restart
// and its encoding of many messages at once, for the page encryption's
// per-key cipher cache. Not for other folders.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "vlr_crypto_cipher.h"

namespace vlr {

inline uint32_t LoadLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void StoreLE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

inline uint32_t LoadBE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

inline void StoreBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Native-order word i of a schedule area (no alignment assumed).
inline uint32_t Word(const uint8_t* area, int i) {
  uint32_t v;
  std::memcpy(&v, area + 4 * i, 4);
  return v;
}

inline void SetWord(uint8_t* area, int i, uint32_t v) { std::memcpy(area + 4 * i, &v, 4); }

inline uint32_t Rotl(uint32_t v, int n) { return std::rotl(v, n); }
inline uint32_t Rotr(uint32_t v, int n) { return std::rotr(v, n); }

class TCryptoCipherInternal {
 public:
  // Starts a new message from the vector, as after Init, without making a MAC.
  // REQUIRES: the cipher was initialised.
  static void Restart(TCryptoCipher& cipher) { cipher.Restart(); }
  // Each message started afresh and encoded in place, several at once where
  // the cipher can. REQUIRES: the cipher was initialised.
  static void EncodeMessages(TCryptoCipher& cipher, uint8_t* const* messages, int32_t message_count, int32_t size) {
    cipher.EncodeMessages(messages, message_count, size);
  }
};

}  // namespace vlr
