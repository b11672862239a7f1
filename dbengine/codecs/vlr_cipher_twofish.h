// TCipher_Twofish: Twofish as published (16 rounds, 128-bit block, 128-,
// 192- or 256-bit keys). At most 32 bytes of key material are used, zero-
// padded to 16, 24 or 32 bytes. The schedule area holds the 40 round subkeys
// followed by the four key-dependent S-box tables, MDS product included.
#pragma once

#include "vlr_crypto_cipher.h"

namespace vlr {

class TCipher_Twofish : public TCryptoCipher {
 public:
  TCipher_Twofish() : TCryptoCipher(Context()) {}
  static TCipherContext Context() { return {32, 16, 16, 4256, false}; }
  const char* ClassName() const override { return "TCipher_Twofish"; }

 protected:
  void InitKey(const void* key, int32_t size) override;
  void EncodeBlocks(const void* source, void* dest, int32_t size) override;
  void DecodeBlocks(const void* source, void* dest, int32_t size) override;
};

}  // namespace vlr
