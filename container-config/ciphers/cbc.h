// Cipher block chaining (NIST SP 800-38A section 6.2).
#pragma once

#include "block_chain_link.h"

class TCBC : public TChainingModelBase {
 public:
  TCBC();
  WideString DisplayName() const override { return u"CBC"; }
  WideString ProgId() const override { return u"native.CBC"; }
  TAlgorithmicFeatureSet Features() const override;
  std::unique_ptr<TBlockChainLink> Start_Encrypt(const TMemoryStream& iv, IBlockCodec& codec) override;
  std::unique_ptr<TBlockChainLink> Start_Decrypt(const TMemoryStream& iv, IBlockCodec& codec) override;
  TChainingFeatureSet ChainingFeatures() const override { return {}; }
};

class TCBCLink : public TBlockChainLink {
 public:
  // with_next_cv: a decrypting link, which keeps the next chaining value
  // apart so that plaintext and ciphertext may share one buffer.
  TCBCLink(IBlockCodec& codec, const TMemoryStream& iv, bool with_next_cv);
  ~TCBCLink() override;
  void Burn() override;
  std::unique_ptr<TBlockChainLink> Clone() override;
  void Encrypt_Block(const TMemoryStream& plaintext, TMemoryStream& ciphertext) override;
  void Decrypt_Block(TMemoryStream& plaintext, const TMemoryStream& ciphertext) override;

 private:
  std::unique_ptr<TMemoryStream> FNextCV;
};
