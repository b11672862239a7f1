// Blowfish as published by its author: 64-bit blocks read as two big-endian
// 32-bit halves, 16 rounds, keys of 1 to 56 bytes cycled into the P-array.
//
// Stored key form:
//   offset 0      1 byte   key length L
//   offset 1      L bytes  key bytes
//   offset L+1    1 byte   flag: 1 when the tables follow, 0 when they are
//                          computed again from the key bytes
//   offset L+2    4096     the four S-boxes, 32-bit little-endian words
//   offset L+4098 72       the P-array, 32-bit little-endian words
#pragma once

#include <array>
#include <vector>

#include "cipher_interfaces.h"

using TSBox = std::array<std::array<uint32_t, 256>, 4>;
using TPBox = std::array<uint32_t, 18>;

class TBlowfishKey : public TSymetricKey {
 public:
  // Expands the key bytes (1 or more) into the tables.
  explicit TBlowfishKey(std::vector<uint8_t> key_bytes);
  // Reads the stored form; raises "Invalid key." for a key without bytes or
  // tables, EReadError for a short stream.
  static std::unique_ptr<TBlowfishKey> Load(TStream& store);
  ~TBlowfishKey() override;
  void SaveToStream(TStream& stream) override;
  void Burn() override;

  int32_t FKeySize = 0;  // key bytes
  std::vector<uint8_t> FSeedData;
  TSBox FSBox{};
  TPBox FPBox{};

 private:
  TBlowfishKey() = default;
};

class TBlowFish : public IBlockCipher, public IControlObject {
 public:
  WideString DisplayName() const override { return u"Blowfish"; }
  WideString ProgId() const override { return u"native.Blowfish"; }
  TAlgorithmicFeatureSet Features() const override { return {TAlgorithmicFeature::afOpenSourceSoftware}; }
  WideString DefinitionURL() const override;
  WideString WikipediaReference() const override { return u"Blowfish_(cipher)"; }

  // The whole seed stream, from position 0, is the key: 1 to 56 bytes, else
  // Exception "Invalid key size for Blowfish.".
  std::unique_ptr<TSymetricKey> GenerateKey(TStream& seed) override;
  std::unique_ptr<TSymetricKey> LoadKeyFromStream(TStream& store) override;
  int32_t BlockSize() const override { return 64; }
  int32_t KeySize() const override { return 64; }
  int32_t SeedByteSize() const override { return 8; }
  std::unique_ptr<IBlockCodec> MakeBlockCodec(const TSymetricKey& key) override;
  AnsiString SelfTest_Key() const override { return "08000000000000000000"; }
  AnsiString SelfTest_Plaintext() const override { return "0000000000000000"; }
  AnsiString SelfTest_Ciphertext() const override { return "4EF997456198DD78"; }

  const IControlObject* ControlObject() const override { return this; }
  std::optional<IntegerRange> SeedByteRange() const override { return IntegerRange{1, 56}; }
};

// Works on its own copy of the key's tables.
class TBlowfishBlockCodec : public IBlockCodec {
 public:
  explicit TBlowfishBlockCodec(const TBlowfishKey& key);
  ~TBlowfishBlockCodec() override;
  void Encrypt_Block(const TMemoryStream& plaintext, TMemoryStream& ciphertext) override;
  void Decrypt_Block(TMemoryStream& plaintext, const TMemoryStream& ciphertext) override;
  void Reset() override {}
  void Burn() override {}

 private:
  TSBox FSBox;
  TPBox FPBox;
};
