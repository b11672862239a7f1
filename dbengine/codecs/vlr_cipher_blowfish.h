// TCipher_Blowfish: Blowfish as its designer published it (16 rounds, 64-bit
// block as two big-endian words). The key material (any length) is used
// cyclically; the schedule area holds the four S-boxes, then the P-array.
#pragma once

#include "vlr_crypto_cipher.h"

namespace vlr {

class TCipher_Blowfish : public TCryptoCipher {
 public:
  TCipher_Blowfish() : TCryptoCipher(Context()) {}
  static TCipherContext Context() { return {56, 8, 8, 4168, false}; }
  const char* ClassName() const override { return "TCipher_Blowfish"; }

 protected:
  void InitKey(const void* key, int32_t size) override;
  void EncodeBlocks(const void* source, void* dest, int32_t size) override;
  void DecodeBlocks(const void* source, void* dest, int32_t size) override;

 private:
  void EncipherWords(uint32_t& left, uint32_t& right) const;
};

}  // namespace vlr
