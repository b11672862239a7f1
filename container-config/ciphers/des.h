// DES (FIPS 46-3) and Triple DES (SP 800-67) with keying options 2 (K1, K2,
// K1) and 1 (K1, K2, K3): descriptors, keys and block codecs.
//
// Stored keys carry a parity bit in bit 0 of every key byte: the XOR of bits
// 7 to 1, so that each byte has an even number of one bits (the opposite of
// FIPS 46-3's odd parity). Keys made from seed bytes get the same bit; the
// cipher ignores it. Loading a stored key whose bytes break the rule raises
// "Invalid key.".
#pragma once

#include <array>

#include "cipher_interfaces.h"

using TExpandedKey = std::array<uint64_t, 16>;  // the 16 round keys, 48 bits each

class TDESKey : public TSymetricKey {
 public:
  // Reads 8 bytes from the seed's position; check_parity for stored keys.
  TDESKey(TStream& seed, bool check_parity);
  ~TDESKey() override;
  void SaveToStream(TStream& stream) override;
  void Burn() override;

  uint64_t FNativeKey = 0;  // the 8 key bytes, first byte most significant
  TExpandedKey FExpandedKey{};
};

class T3DESKey : public TSymetricKey {
 public:
  T3DESKey(TStream& seed, bool check_parity);
  ~T3DESKey() override;
  void SaveToStream(TStream& stream) override;
  void Burn() override;

  uint64_t FNativeKey1 = 0, FNativeKey2 = 0;
  TExpandedKey FExpandedKey1{}, FExpandedKey2{};
};

class T3DESKey_KO1 : public T3DESKey {
 public:
  T3DESKey_KO1(TStream& seed, bool check_parity);
  ~T3DESKey_KO1() override;
  void SaveToStream(TStream& stream) override;
  void Burn() override;

  uint64_t FNativeKey3 = 0;
  TExpandedKey FExpandedKey3{};
};

// The identity and values shared by the three DES descriptors.
class TDESFamilyCipher : public IBlockCipher {
 public:
  WideString DefinitionURL() const override;
  WideString WikipediaReference() const override { return u"Data_Encryption_Standard"; }
  int32_t BlockSize() const override { return 64; }
};

class TDES : public TDESFamilyCipher {
 public:
  WideString DisplayName() const override { return u"DES"; }
  WideString ProgId() const override { return u"native.DES"; }
  TAlgorithmicFeatureSet Features() const override;
  std::unique_ptr<TSymetricKey> GenerateKey(TStream& seed) override;
  std::unique_ptr<TSymetricKey> LoadKeyFromStream(TStream& store) override;
  int32_t KeySize() const override { return 56; }
  int32_t SeedByteSize() const override { return 8; }
  std::unique_ptr<IBlockCodec> MakeBlockCodec(const TSymetricKey& key) override;
  AnsiString SelfTest_Key() const override { return "0123456789ABCDEF"; }
  AnsiString SelfTest_Plaintext() const override { return "4E6F772069732074"; }
  AnsiString SelfTest_Ciphertext() const override { return "3FA40E8A984D4815"; }
};

class T3DES : public TDESFamilyCipher {
 public:
  WideString DisplayName() const override { return u"3DES (Keying option 2)"; }
  WideString ProgId() const override { return u"native.3DES.2"; }
  TAlgorithmicFeatureSet Features() const override;
  std::unique_ptr<TSymetricKey> GenerateKey(TStream& seed) override;
  std::unique_ptr<TSymetricKey> LoadKeyFromStream(TStream& store) override;
  // 80 is the value the design gives (two keys carry 112 effective bits).
  int32_t KeySize() const override { return 80; }
  int32_t SeedByteSize() const override { return 16; }
  std::unique_ptr<IBlockCodec> MakeBlockCodec(const TSymetricKey& key) override;
  AnsiString SelfTest_Key() const override { return "151F10383D6D199B 4A763BD54A46A445"; }
  AnsiString SelfTest_Plaintext() const override { return "D8DA89298878ED7D"; }
  AnsiString SelfTest_Ciphertext() const override { return "89321BA75BA545DB"; }
};

class T3DES_KO1 : public T3DES {
 public:
  WideString DisplayName() const override { return u"3DES (Keying option 1)"; }
  WideString ProgId() const override { return u"native.3DES.1"; }
  std::unique_ptr<TSymetricKey> GenerateKey(TStream& seed) override;
  std::unique_ptr<TSymetricKey> LoadKeyFromStream(TStream& store) override;
  int32_t KeySize() const override { return 112; }
  int32_t SeedByteSize() const override { return 24; }
  std::unique_ptr<IBlockCodec> MakeBlockCodec(const TSymetricKey& key) override;
  AnsiString SelfTest_Key() const override { return "0123456789ABCDEF 23456789ABCDEF01 456789ABCDEF0123"; }
  AnsiString SelfTest_Plaintext() const override { return "5468652071756663"; }
  AnsiString SelfTest_Ciphertext() const override { return "A826FD8CE53B855F"; }
};

// Applies one, or three (E D E), DES passes with copies of the round keys.
class TDESCodec : public IBlockCodec {
 public:
  // One key: single DES. Three keys: Triple DES encryption E k1, D k2, E k3.
  explicit TDESCodec(const TExpandedKey& key);
  TDESCodec(const TExpandedKey& k1, const TExpandedKey& k2, const TExpandedKey& k3);
  ~TDESCodec() override;
  void Encrypt_Block(const TMemoryStream& plaintext, TMemoryStream& ciphertext) override;
  void Decrypt_Block(TMemoryStream& plaintext, const TMemoryStream& ciphertext) override;
  void Reset() override {}
  void Burn() override {}

 private:
  std::array<TExpandedKey, 3> FCodecKey{};
  bool FTriple;
};
using T3DESCodec = TDESCodec;

// Sets bit 0 of each byte to the XOR of bits 7 to 1.
uint64_t SetDESParity(uint64_t key);
bool HasDESParity(uint64_t key);
