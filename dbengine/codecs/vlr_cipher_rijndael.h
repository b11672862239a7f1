// TCipher_Rijndael: AES (FIPS-197) with a 128-bit block; the key length is
// chosen by the size of the key material (up to 16 bytes AES-128, up to 24
// AES-192, more AES-256; zero-padded, at most 32 bytes used). Runs on the
// processor's AES instructions where it has them, on tables otherwise, with
// identical results (vlr_cipher_rijndael_internal.h).
#pragma once

#include "vlr_crypto_cipher.h"

namespace vlr {

class TCipher_Rijndael : public TCryptoCipher {
 public:
  TCipher_Rijndael() : TCryptoCipher(Context()) {}
  static TCipherContext Context() { return {32, 16, 16, 480, false}; }
  const char* ClassName() const override { return "TCipher_Rijndael"; }
  int32_t Rounds() const { return FRounds; }

 protected:
  void InitKey(const void* key, int32_t size) override;
  void EncodeBlocks(const void* source, void* dest, int32_t size) override;
  void DecodeBlocks(const void* source, void* dest, int32_t size) override;
  bool EncodeChainedBlocks(const uint8_t* source, uint8_t* dest, int32_t count, uint8_t* feedback,
                           bool running_xor) override;
  bool DecodeChainedBlocks(const uint8_t* source, uint8_t* dest, int32_t count, uint8_t* feedback,
                           uint8_t* last_cipher, bool running_xor) override;
  bool EncodeChainedMessages(uint8_t* const* messages, int32_t message_count, int32_t count, uint8_t* feedback,
                             bool running_xor) override;

 private:
  int32_t FRounds = 10;
};

}  // namespace vlr
