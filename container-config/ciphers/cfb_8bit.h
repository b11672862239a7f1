// 8-bit cipher feedback (NIST SP 800-38A section 6.3 with s = 8): the shift
// register is the chaining value; both directions use the block encryption.
#pragma once

#include "block_chain_link.h"

class TCFB_8Bit : public TChainingModelBase {
 public:
  TCFB_8Bit();
  WideString DisplayName() const override { return u"CFB 8-bit"; }
  WideString ProgId() const override { return u"native.CFB-8bit"; }
  TAlgorithmicFeatureSet Features() const override { return {TAlgorithmicFeature::afOpenSourceSoftware}; }
  std::unique_ptr<TBlockChainLink> Start_Encrypt(const TMemoryStream& iv, IBlockCodec& codec) override;
  std::unique_ptr<TBlockChainLink> Start_Decrypt(const TMemoryStream& iv, IBlockCodec& codec) override;
  TChainingFeatureSet ChainingFeatures() const override {
    return {TChainingFeature::chfStreaming, TChainingFeature::chfByteWise};
  }
};

class TCFB_8BitLink : public TBlockChainLink {
 public:
  TCFB_8BitLink(IBlockCodec& codec, const TMemoryStream& iv);
  ~TCFB_8BitLink() override;
  void Burn() override;
  std::unique_ptr<TBlockChainLink> Clone() override;
  // The envelope drives this mode only through the 8-bit operations; the
  // block operations do nothing.
  void Encrypt_Block(const TMemoryStream&, TMemoryStream&) override {}
  void Decrypt_Block(TMemoryStream&, const TMemoryStream&) override {}
  uint8_t Encrypt_8bit(uint8_t plaintext) override;
  uint8_t Decrypt_8bit(uint8_t ciphertext) override;

 private:
  TMemoryStream FTemp;
  int32_t FBlockSize_Minus1;
};
