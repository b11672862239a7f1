// TCipher_Square: the Square block cipher (8 rounds, 16-byte block and key;
// key material zero-padded or cut to 16 bytes). Words are little-endian.
// The schedule area holds the nine encryption round keys, then the nine
// decryption round keys.
#pragma once

#include "vlr_crypto_cipher.h"

namespace vlr {

class TCipher_Square : public TCryptoCipher {
 public:
  TCipher_Square() : TCryptoCipher(Context()) {}
  static TCipherContext Context() { return {16, 16, 16, 288, false}; }
  const char* ClassName() const override { return "TCipher_Square"; }

 protected:
  void InitKey(const void* key, int32_t size) override;
  void EncodeBlocks(const void* source, void* dest, int32_t size) override;
  void DecodeBlocks(const void* source, void* dest, int32_t size) override;
};

}  // namespace vlr
