// TCryptoHash: the framework of the cipher library's hash functions. The
// engine uses the hashes for one thing: a database password's RipeMD digest
// becomes its key (CalcBuffer with the copy format, so the key is the raw
// digest).
//
// A hash class is referred to by a TCryptoHashClass (a factory); the
// class-level functions create an instance, use it and free it.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/rtl/streams.h"
#include "platform/rtl/types.h"
#include "vlr_crypto_format.h"
#include "vlr_crypto_object.h"

namespace vlr {

class TCryptoHash;
using TCryptoHashClass = std::unique_ptr<TCryptoHash> (*)();

template <class T>
std::unique_ptr<TCryptoHash> CreateCryptoHash() {
  return std::make_unique<T>();
}

// The piece size of CalcStream before rounding up to the block.
inline constexpr int32_t kHashStreamBufferSize = 8192;

// One object belongs to one thread at a time.
class TCryptoHash : public TCryptoObject {
 public:
  ~TCryptoHash() override;
  const char* ClassName() const override { return "TCryptoHash"; }

  // Starts a computation: zero counter, a fresh block buffer, the initial state.
  void Init();
  // Adds data. REQUIRES: Init since the last Done (else ECryptoException
  // "Hash must be initialized", unless size <= 0).
  void Calc(const void* data, int32_t size);
  // Pads and finishes; the digest stays readable until the next Init.
  void Done();

  // The digest bytes (DigestSize of them); none in the base.
  virtual const uint8_t* Digest() const { return nullptr; }
  AnsiString DigestStr(TCryptoFormatClass format = nullptr) const;
  virtual int32_t DigestSize() const { return 0; }
  virtual int32_t BlockSize() const { return 0; }
  // The first padding byte; 0 means 0x80.
  uint8_t PaddingByte() const { return FPaddingByte; }
  void SetPaddingByte(uint8_t value) { FPaddingByte = value; }

  // Init, Calc, Done and DigestStr on a fresh instance of the class.
  static AnsiString CalcBuffer(TCryptoHashClass hash_class, const void* buffer, int32_t size,
                               TCryptoFormatClass format = nullptr);
  static AnsiString CalcBinary(TCryptoHashClass hash_class, AnsiStringView data, TCryptoFormatClass format = nullptr);
  // size < 0 hashes the whole stream from position 0, else size bytes from
  // the current position. Read errors pass through.
  static AnsiString CalcStream(TCryptoHashClass hash_class, TStream& stream, int64_t size,
                               TCryptoFormatClass format = nullptr, ICryptoProgress* progress = nullptr);
  static AnsiString CalcFile(TCryptoHashClass hash_class, const WideString& file_name,
                             TCryptoFormatClass format = nullptr, ICryptoProgress* progress = nullptr);
  // Hash(data || BE32(counter) || seed) for counter 0, 1, ..., cut to
  // mask_size bytes. REQUIRES: sizes >= 0.
  static AnsiString KDF2(TCryptoHashClass hash_class, const void* data, int32_t data_size, const void* seed,
                         int32_t seed_size, int32_t mask_size, TCryptoFormatClass format = nullptr);
  static AnsiString KDF2(TCryptoHashClass hash_class, AnsiStringView data, AnsiStringView seed, int32_t mask_size,
                         TCryptoFormatClass format = nullptr);
  static AnsiString MGF1(TCryptoHashClass hash_class, const void* data, int32_t data_size, int32_t mask_size,
                         TCryptoFormatClass format = nullptr);
  static AnsiString MGF1(TCryptoHashClass hash_class, AnsiStringView data, int32_t mask_size,
                         TCryptoFormatClass format = nullptr);
  // Byte i is the XOR of the digest of BE32(i) || bytes 0..i-1 || BE32(index)
  // || BE32(seed size) || seed || BE32(data size) || data.
  static AnsiString KDFx(TCryptoHashClass hash_class, const void* data, int32_t data_size, const void* seed,
                         int32_t seed_size, int32_t mask_size, TCryptoFormatClass format = nullptr,
                         uint32_t index = 1);
  static AnsiString KDFx(TCryptoHashClass hash_class, AnsiStringView data, AnsiStringView seed, int32_t mask_size,
                         TCryptoFormatClass format = nullptr, uint32_t index = 1);
  static AnsiString MGFx(TCryptoHashClass hash_class, const void* data, int32_t data_size, int32_t mask_size,
                         TCryptoFormatClass format = nullptr, uint32_t index = 1);
  static AnsiString MGFx(TCryptoHashClass hash_class, AnsiStringView data, int32_t mask_size,
                         TCryptoFormatClass format = nullptr, uint32_t index = 1);

 protected:
  // Compresses one block of BlockSize bytes into the state; empty in the base.
  virtual void TransformBlock(const uint8_t*) {}
  virtual void InitState() {}
  // Pads and compresses the last block(s); empty in the base.
  virtual void FinishState() {}

  // The bit counter, least significant word first.
  uint32_t FCount[8] = {};
  TWipingBuffer FBuffer;
  int32_t FBufferSize = 0;
  int32_t FBufferIndex = 0;
  uint8_t FPaddingByte = 0;
};

}  // namespace vlr
