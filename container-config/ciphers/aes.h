// AES (FIPS 197) with 128-, 192- and 256-bit keys: the cipher descriptor, its
// key (the expanded schedule) and its block codec.
#pragma once

#include <array>

#include "cipher_interfaces.h"

class TAESKey : public TSymetricKey {
 public:
  // Reads key size ÷ 8 bytes from the seed's position (EReadError if short).
  TAESKey(int32_t key_size, TStream& seed);
  ~TAESKey() override;
  void SaveToStream(TStream& stream) override;
  void Burn() override;

  int32_t FKeySize;  // bits
  int32_t Nk;        // key words: 4, 6 or 8
  int32_t Nr;        // rounds: 10, 12 or 14
  int32_t FCols;     // schedule words: 4 * Nr + 4
  std::array<uint32_t, 60> w{};  // the expanded schedule, FIPS 197 word order
};

class TAES : public IBlockCipher, public IControlObject {
 public:
  // Raises Exception "Invalid key size for AES." unless 128, 192 or 256.
  explicit TAES(int32_t key_size);

  WideString DisplayName() const override { return u"AES-%d"; }
  WideString ProgId() const override;
  TAlgorithmicFeatureSet Features() const override;
  WideString DefinitionURL() const override;
  WideString WikipediaReference() const override { return u"Advanced_Encryption_Standard"; }

  std::unique_ptr<TSymetricKey> GenerateKey(TStream& seed) override;
  std::unique_ptr<TSymetricKey> LoadKeyFromStream(TStream& store) override;
  int32_t BlockSize() const override { return 128; }
  int32_t KeySize() const override { return FKeySize; }
  int32_t SeedByteSize() const override { return FKeySize / 8; }
  std::unique_ptr<IBlockCodec> MakeBlockCodec(const TSymetricKey& key) override;
  AnsiString SelfTest_Key() const override;
  AnsiString SelfTest_Plaintext() const override;
  AnsiString SelfTest_Ciphertext() const override;

  const IControlObject* ControlObject() const override { return this; }

 private:
  int32_t FKeySize;
};

// Encrypts and decrypts with its own copy of the key's schedule, so that it
// does not depend on the key object's lifetime.
class TAESBlockCodec : public IBlockCodec {
 public:
  explicit TAESBlockCodec(const TAESKey& key);
  ~TAESBlockCodec() override;
  void Encrypt_Block(const TMemoryStream& plaintext, TMemoryStream& ciphertext) override;
  void Decrypt_Block(TMemoryStream& plaintext, const TMemoryStream& ciphertext) override;
  void Reset() override {}
  void Burn() override;

 private:
  std::array<uint32_t, 60> FSchedule{};
  std::array<uint8_t, 16> State{};
  int32_t Nr;
};
