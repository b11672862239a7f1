/*
 * Presents a block cipher and a chaining mode as one stream cipher. An adapter begins unbound;
 * Parameterize builds a new one from a selector's offer, and the Start methods then check that
 * adapter and pass its two parts, the key and the output stream to a new encryptor or decryptor.
 * Key handling is forwarded to the block cipher alone, so it works without a chaining mode.
 */
#include "stream_to_block.h"

#include "encryptor_decryptor.h"
#include "platform/rtl/exception.h"

TStreamToBlock_Adapter::TStreamToBlock_Adapter(std::shared_ptr<IBlockCipher> block_cipher,
                                               std::shared_ptr<IBlockChainingModel> chaining,
                                               TSymetricEncryptionOptionSet options)
    : FBlockCipher(std::move(block_cipher)), FChaining(std::move(chaining)), FAdvancedOptions(options) {}

WideString TStreamToBlock_Adapter::DisplayName() const {
  return FBlockCipher ? FBlockCipher->DisplayName() : WideString(u"Block mode");
}

TAlgorithmicFeatureSet TStreamToBlock_Adapter::Features() const {
  return {TAlgorithmicFeature::afStar, TAlgorithmicFeature::afOpenSourceSoftware, TAlgorithmicFeature::afBlockAdapter,
          TAlgorithmicFeature::afDoesNotNeedSalt};
}

std::unique_ptr<TSymetricKey> TStreamToBlock_Adapter::GenerateKey(TStream& seed) {
  return FBlockCipher ? FBlockCipher->GenerateKey(seed) : nullptr;
}

std::unique_ptr<TSymetricKey> TStreamToBlock_Adapter::LoadKeyFromStream(TStream& store) {
  return FBlockCipher ? FBlockCipher->LoadKeyFromStream(store) : nullptr;
}

// The value -1 stands for "no block cipher bound", so a caller has to test for it before using the
// result as a size.
int32_t TStreamToBlock_Adapter::SeedByteSize() const { return FBlockCipher ? FBlockCipher->SeedByteSize() : -1; }

std::shared_ptr<IStreamCipher> TStreamToBlock_Adapter::Parameterize(IBlockCipherSelector* selector) {
  // A fully bound adapter refuses to be bound again. One that holds just one part may be, but the
  // new adapter takes both parts from the selector and inherits nothing from this one.
  if ((FBlockCipher && FChaining) || selector == nullptr) return nullptr;
  auto block_cipher = selector->GetBlockCipher();
  auto chaining = selector->GetChainMode();
  TSymetricEncryptionOptionSet options;
  if (auto* ex2 = dynamic_cast<IBlockCipherSelectorEx2*>(selector)) options = ex2->GetAdvancedOptions2();
  // One part is enough to get an adapter here; the missing one is reported later, by
  // CheckCanStart.
  if (!block_cipher && !chaining) return nullptr;
  return std::make_shared<TStreamToBlock_Adapter>(std::move(block_cipher), std::move(chaining), options);
}

// Returns normally in one case only: both parts are set, the mode uses an IV and the OpenSSL
// option is off.
void TStreamToBlock_Adapter::CheckCanStart() const {
  if (!FBlockCipher || !FChaining) {
    throw Exception(u"TStreamToBlock_Adapter.Start - block cipher or chaining mode not set.");
  }
  const bool no_iv = FChaining->ChainingFeatures().Contains(TChainingFeature::chfNoIV);
  if (FAdvancedOptions.Contains(TSymetricEncryptionOption::optOpenSSL_CompatibilityMode)) {
    if (!no_iv) throw Exception(u"OpenSSL Compability mode requires an explicit IV (except ECB mode).");
    throw ENotSupportedException(u"TStreamToBlock_Adapter.Start - OpenSSL Compatibility mode is not provided.");
  }
  if (no_iv) throw ENotSupportedException(u"TStreamToBlock_Adapter.Start - chaining modes without an IV are not provided.");
}

std::unique_ptr<IStreamEncryptor> TStreamToBlock_Adapter::Start_Encrypt(TSymetricKey& key, TStream& ciphertext) {
  CheckCanStart();
  return std::make_unique<TNoncibleEncryptor>(key, FChaining, FBlockCipher, ciphertext);
}

std::unique_ptr<IStreamDecryptor> TStreamToBlock_Adapter::Start_Decrypt(TSymetricKey& key, TStream& plaintext) {
  CheckCanStart();
  return std::make_unique<TNoncibleDecryptor>(key, FChaining, FBlockCipher, plaintext);
}

const IControlObject* TStreamToBlock_Adapter::ControlObject() const {
  // Without a block cipher the cast is given null and yields null, so the adapter answers for
  // itself.
  if (auto* control = dynamic_cast<const IControlObject*>(FBlockCipher.get())) return control->ControlObject();
  return this;
}
