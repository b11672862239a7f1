// SHA-1 (FIPS 180): the hash descriptor and its hasher.
#pragma once

#include <array>

#include "cipher_interfaces.h"

class TSHA1 : public IHashDsc {
 public:
  WideString DisplayName() const override { return u"SHA-1"; }
  WideString ProgId() const override { return u"native.hash.SHA-1"; }
  TAlgorithmicFeatureSet Features() const override;
  WideString DefinitionURL() const override { return u"FIPS 180-1, Secure Hash Standard"; }
  WideString WikipediaReference() const override { return u"SHA1"; }
  int32_t DigestBits() const override { return 160; }
  // TSimpleHash sizes its input buffer as this value / 8, so it must agree with the 64 bytes that
  // ProcessBlock reads.
  int32_t BlockBits() const override { return 512; }
  std::unique_ptr<IHasher> NewHasher() override;
};

// Serves one message: Burn zeroes H instead of restoring the start values, so the next message
// needs a new object from NewHasher.
class TSHA1_Hasher : public IHasher {
 public:
  TSHA1_Hasher();
  ~TSHA1_Hasher() override;
  void ProcessBlock(const TMemoryStream& block) override;
  void Finish(const TMemoryStream& source, TMemoryStream& digest) override;
  void Burn() override;
  AnsiString SelfTestInput() const override;
  AnsiString SelfTestDigest() const override;

 private:
  void Compress(const uint8_t* block);

  std::array<uint32_t, 5> H;
  // Counts whole blocks only; Finish adds the pending bytes itself, so one block and 3 more bytes
  // give 512 + 24 = 536.
  int64_t FCount = 0;  // message bits processed
};
