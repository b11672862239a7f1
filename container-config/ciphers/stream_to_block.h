// TStreamToBlock_Adapter ("native.StreamToBlock"): a block cipher and a
// chaining mode presented as a stream cipher whose messages are the nonce
// envelope (encryptor_decryptor.h). The registry holds an unparameterized
// prototype; Parameterize binds a copy to what a selector offers.
#pragma once

#include "cipher_interfaces.h"

class TStreamToBlock_Adapter : public IStreamCipher, public IControlObject {
 public:
  TStreamToBlock_Adapter() = default;
  TStreamToBlock_Adapter(std::shared_ptr<IBlockCipher> block_cipher, std::shared_ptr<IBlockChainingModel> chaining,
                         TSymetricEncryptionOptionSet options);

  // The block cipher's display name; "Block mode" without one.
  WideString DisplayName() const override;
  WideString ProgId() const override { return u"native.StreamToBlock"; }
  TAlgorithmicFeatureSet Features() const override;
  WideString DefinitionURL() const override { return {}; }
  WideString WikipediaReference() const override { return {}; }
  // Forwarded to the block cipher; no key without one.
  std::unique_ptr<TSymetricKey> GenerateKey(TStream& seed) override;
  std::unique_ptr<TSymetricKey> LoadKeyFromStream(TStream& store) override;
  int32_t SeedByteSize() const override;
  std::shared_ptr<IStreamCipher> Parameterize(IBlockCipherSelector* selector) override;
  // Raise when the adapter lacks a block cipher or a chaining mode, when the
  // mode uses no IV, or with optOpenSSL_CompatibilityMode, which this
  // adapter does not provide.
  std::unique_ptr<IStreamEncryptor> Start_Encrypt(TSymetricKey& key, TStream& ciphertext) override;
  std::unique_ptr<IStreamDecryptor> Start_Decrypt(TSymetricKey& key, TStream& plaintext) override;

  const IControlObject* ControlObject() const override;

  const std::shared_ptr<IBlockCipher>& BlockCipher() const { return FBlockCipher; }
  const std::shared_ptr<IBlockChainingModel>& Chaining() const { return FChaining; }

 private:
  void CheckCanStart() const;

  std::shared_ptr<IBlockCipher> FBlockCipher;
  std::shared_ptr<IBlockChainingModel> FChaining;
  TSymetricEncryptionOptionSet FAdvancedOptions;
};
