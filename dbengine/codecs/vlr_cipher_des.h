// The DES family: single DES (FIPS 46-3) and the library's multiple-DES
// constructions. Blocks are big-endian words; key bytes give the key bits most
// significant bit of byte 0 first, parity bits ignored.
//
// Stored databases depend on the exact data flow of the multiple-DES classes:
// each step of TCipher_2DES and TCipher_3DES reads the caller's source block,
// so out of place only the last step counts (single DES under K1 or K3), and
// the feedback modes, which encipher out of place, run single DES. The
// double- and triple-block classes exchange bytes between their layers and
// read the source only in the first layer.
#pragma once

#include "vlr_crypto_cipher.h"

namespace vlr {

class TCipher_1DES : public TCryptoCipher {
 public:
  TCipher_1DES() : TCryptoCipher(Context()) {}
  static TCipherContext Context() { return {8, 8, 8, 256, false}; }
  const char* ClassName() const override { return "TCipher_1DES"; }

 protected:
  explicit TCipher_1DES(const TCipherContext& context) : TCryptoCipher(context) {}
  void InitKey(const void* key, int32_t size) override;
  void EncodeBlocks(const void* source, void* dest, int32_t size) override;
  void DecodeBlocks(const void* source, void* dest, int32_t size) override;

  // One DES schedule takes this many bytes of the schedule area.
  static constexpr int kScheduleSize = 128;
  // The schedule of one 8-byte key, for enciphering or deciphering.
  static void MakeSchedule(const uint8_t* key, uint8_t* schedule, bool decrypt);
  // One DES block; reads all of from before writing to (they may be equal).
  static void DESFunc(const uint8_t* schedule, const void* from, void* to);
  // Copies up to `bytes` of key material into a zeroed area of that size.
  static void CopyKey(const void* key, int32_t size, uint8_t* area, int32_t bytes);
  const uint8_t* Schedule(int index) const { return User() + kScheduleSize * index; }
};

// Two-key triple DES; schedules E(K1), D(K2), D(K1), E(K2).
class TCipher_2DES : public TCipher_1DES {
 public:
  TCipher_2DES() : TCipher_1DES(Context()) {}
  static TCipherContext Context() { return {16, 8, 8, 512, false}; }
  const char* ClassName() const override { return "TCipher_2DES"; }

 protected:
  explicit TCipher_2DES(const TCipherContext& context) : TCipher_1DES(context) {}
  void InitKey(const void* key, int32_t size) override;
  void EncodeBlocks(const void* source, void* dest, int32_t size) override;
  void DecodeBlocks(const void* source, void* dest, int32_t size) override;
};

// Three-key triple DES; schedules E(K1), D(K2), E(K3), D(K3), E(K2), D(K1).
class TCipher_3DES : public TCipher_1DES {
 public:
  TCipher_3DES() : TCipher_1DES(Context()) {}
  static TCipherContext Context() { return {24, 8, 8, 768, false}; }
  const char* ClassName() const override { return "TCipher_3DES"; }

 protected:
  explicit TCipher_3DES(const TCipherContext& context) : TCipher_1DES(context) {}
  void InitKey(const void* key, int32_t size) override;
  void EncodeBlocks(const void* source, void* dest, int32_t size) override;
  void DecodeBlocks(const void* source, void* dest, int32_t size) override;
};

// Two-key triple DES over a 16-byte block.
class TCipher_2DDES : public TCipher_2DES {
 public:
  TCipher_2DDES() : TCipher_2DES(Context()) {}
  static TCipherContext Context() { return {16, 16, 16, 512, false}; }
  const char* ClassName() const override { return "TCipher_2DDES"; }

 protected:
  void EncodeBlocks(const void* source, void* dest, int32_t size) override;
  void DecodeBlocks(const void* source, void* dest, int32_t size) override;
};

// Three-key triple DES over a 16-byte block.
class TCipher_3DDES : public TCipher_3DES {
 public:
  TCipher_3DDES() : TCipher_3DES(Context()) {}
  static TCipherContext Context() { return {24, 16, 16, 768, false}; }
  const char* ClassName() const override { return "TCipher_3DDES"; }

 protected:
  void EncodeBlocks(const void* source, void* dest, int32_t size) override;
  void DecodeBlocks(const void* source, void* dest, int32_t size) override;
};

// Three-key triple DES over a 24-byte block.
class TCipher_3TDES : public TCipher_3DES {
 public:
  TCipher_3TDES() : TCipher_3DES(Context()) {}
  static TCipherContext Context() { return {24, 24, 24, 768, false}; }
  const char* ClassName() const override { return "TCipher_3TDES"; }

 protected:
  void EncodeBlocks(const void* source, void* dest, int32_t size) override;
  void DecodeBlocks(const void* source, void* dest, int32_t size) override;
};

}  // namespace vlr
