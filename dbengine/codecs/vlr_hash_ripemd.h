// The MD4-family base and the two RipeMD hashes the engine turns passwords
// into keys with: RIPEMD-128 and RIPEMD-256 as their designers published
// them (two parallel lines of four rounds; RIPEMD-256 exchanges a chaining
// word between the lines after each round).
#pragma once

#include "vlr_crypto_hash.h"

namespace vlr {

// MD-style padding with a 64-bit little-endian bit count; ten state words.
class THashBaseMD4 : public TCryptoHash {
 public:
  ~THashBaseMD4() override;
  const char* ClassName() const override { return "THashBaseMD4"; }
  const uint8_t* Digest() const override { return FDigest; }
  int32_t DigestSize() const override { return 16; }
  int32_t BlockSize() const override { return 64; }

 protected:
  void InitState() override;
  void FinishState() override;

  // The state words, little-endian, as the digest reads them.
  uint8_t FDigest[40] = {};
};

class THash_RipeMD128 : public THashBaseMD4 {
 public:
  static TCryptoHashClass Class() { return &CreateCryptoHash<THash_RipeMD128>; }
  const char* ClassName() const override { return "THash_RipeMD128"; }

 protected:
  void TransformBlock(const uint8_t* block) override;
};

class THash_RipeMD256 : public THashBaseMD4 {
 public:
  static TCryptoHashClass Class() { return &CreateCryptoHash<THash_RipeMD256>; }
  const char* ClassName() const override { return "THash_RipeMD256"; }
  int32_t DigestSize() const override { return 32; }

 protected:
  void InitState() override;
  void TransformBlock(const uint8_t* block) override;
};

}  // namespace vlr
