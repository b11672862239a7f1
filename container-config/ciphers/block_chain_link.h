// TBlockChainLink: the per-message state of one chaining mode over one block
// codec. The owner (an encryptor or decryptor) owns the link and the codec;
// the codec must outlive the link and its clones. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "cipher_interfaces.h"

class TBlockChainLink {
 public:
  // Copies the IV into the chaining value.
  TBlockChainLink(IBlockCodec& codec, const TMemoryStream& iv);
  virtual ~TBlockChainLink();
  TBlockChainLink(const TBlockChainLink&) = delete;
  TBlockChainLink& operator=(const TBlockChainLink&) = delete;

  // Zero-fills and empties the chaining value.
  virtual void Burn();
  virtual void Reset(const TMemoryStream& iv);
  // A new link of the same class, same codec, copied chaining value(s).
  virtual std::unique_ptr<TBlockChainLink> Clone() = 0;
  virtual void Encrypt_Block(const TMemoryStream& plaintext, TMemoryStream& ciphertext) = 0;
  // The plaintext buffer is the output.
  virtual void Decrypt_Block(TMemoryStream& plaintext, const TMemoryStream& ciphertext) = 0;
  virtual uint8_t Encrypt_8bit(uint8_t plaintext) { return plaintext; }
  virtual uint8_t Decrypt_8bit(uint8_t ciphertext) { return ciphertext; }

  const TMemoryStream& ChainingValue() const { return FCV; }

 protected:
  TMemoryStream FCV;
  IBlockCodec& FCipher;
};

// The identity and chaining features every mode answers, kept in one place.
class TChainingModelBase : public IBlockChainingModel {
 public:
  WideString DefinitionURL() const override { return FDefinition; }
  WideString WikipediaReference() const override { return FWikipedia; }

 protected:
  TChainingModelBase(WideString definition, WideString wikipedia)
      : FDefinition(std::move(definition)), FWikipedia(std::move(wikipedia)) {}

 private:
  WideString FDefinition;
  WideString FWikipedia;
};
