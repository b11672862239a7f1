/*
 * Chains blocks by XORing each plaintext block with the previous ciphertext block, which the link
 * keeps in FCV and which starts as the IV.
 */
#include "cbc.h"

#include "block_buffers.h"

TCBC::TCBC()
    : TChainingModelBase(u"NIST SP 800-38A, section 6.2 (CBC)",
                         u"Cipher_block_chaining#Cipher-block_chaining_.28CBC.29") {}

TAlgorithmicFeatureSet TCBC::Features() const {
  return {TAlgorithmicFeature::afStar, TAlgorithmicFeature::afOpenSourceSoftware};
}

std::unique_ptr<TBlockChainLink> TCBC::Start_Encrypt(const TMemoryStream& iv, IBlockCodec& codec) {
  return std::make_unique<TCBCLink>(codec, iv, false);
}

std::unique_ptr<TBlockChainLink> TCBC::Start_Decrypt(const TMemoryStream& iv, IBlockCodec& codec) {
  return std::make_unique<TCBCLink>(codec, iv, true);
}

TCBCLink::TCBCLink(IBlockCodec& codec, const TMemoryStream& iv, bool with_next_cv)
    : TBlockChainLink(codec, iv), FNextCV(with_next_cv ? std::make_unique<TMemoryStream>() : nullptr) {}

TCBCLink::~TCBCLink() { WipeStream(FNextCV.get()); }

void TCBCLink::Burn() {
  TBlockChainLink::Burn();
  WipeStream(FNextCV.get());
}

// The clone starts with the current FCV as its IV, so it continues the chain from this point, on
// the same codec.
std::unique_ptr<TBlockChainLink> TCBCLink::Clone() {
  auto clone = std::make_unique<TCBCLink>(FCipher, FCV, FNextCV != nullptr);
  if (FNextCV) CopyStreamInto(*FNextCV, *clone->FNextCV);
  return clone;
}

void TCBCLink::Encrypt_Block(const TMemoryStream& plaintext, TMemoryStream& ciphertext) {
  XorInto(&FCV, &plaintext);
  FCipher.Encrypt_Block(FCV, ciphertext);
  // The ciphertext just made masks the next plaintext block.
  CopyStreamInto(ciphertext, FCV);
}

void TCBCLink::Decrypt_Block(TMemoryStream& plaintext, const TMemoryStream& ciphertext) {
  // Saved before decrypting, because an in-place call overwrites the ciphertext. FNextCV exists
  // only in links made with with_next_cv, so an encrypting link must not get here.
  CopyStreamInto(ciphertext, *FNextCV);
  FCipher.Decrypt_Block(plaintext, ciphertext);
  XorInto(&plaintext, &FCV);
  CopyStreamInto(*FNextCV, FCV);
}
