// TCryptoCipher: the base of the engine's block ciphers. It owns the key
// schedule and the chaining state of one message and runs one of nine modes
// of operation over the block primitive each cipher class supplies. Stored
// databases depend on every detail of the modes, including the handling of a
// final partial block, which differs from mode to mode.
//
// States (TCipherState):
//
//   csNew --Init--> csInitialized --Encode--> csEncode --rest in CBC/CTS--> csPadded
//                         |      \--Decode--> csDecode --rest in CBC/CTS--> csPadded
//                         |                      |                            |
//                         +------ Done (also CalcMAC, a mode change) --> csDone <-+
//   csDone accepts Encode or Decode: a new message from the same vector.
//   Protect (and destruction) returns to csNew, wiping all working data.
//
// One object belongs to one thread at a time; it has no lock.
#pragma once

#include <cstdint>

#include "platform/rtl/streams.h"
#include "platform/rtl/types.h"
#include "vlr_crypto_format.h"
#include "vlr_crypto_object.h"

namespace vlr {

// Stored indirectly (TVLRCryptoMode selects one): DO NOT CHANGE THE VALUES.
enum TCipherMode : uint8_t {
  cmCTSx = 0,  // double chaining: the feedback is the running XOR of all cipher blocks
  cmCBCx = 1,  // cipher block chaining; a final partial block by cmCFB8
  cmCFB8 = 2,  // 8-bit cipher feedback
  cmCFBx = 3,  // cipher feedback with whole-buffer segments, streaming
  cmOFB8 = 4,  // 8-bit output feedback
  cmOFBx = 5,  // output feedback with whole-buffer segments, streaming
  cmCFS8 = 6,  // 8-bit cipher feedback with the cipher byte XORed into the register
  cmCFSx = 7,  // whole-buffer form of cmCFS8, streaming
  cmECBx = 8,  // electronic code book; no partial block
};

enum TCipherState : uint8_t {
  csNew = 0,
  csInitialized = 1,
  csEncode = 2,
  csDecode = 3,
  csPadded = 4,
  csDone = 5,
};

struct TCipherContext {
  int32_t KeySize = 0;     // largest useful key, bytes
  int32_t BlockSize = 0;   // the cipher's block
  int32_t BufferSize = 0;  // the unit the modes work in (= BlockSize here)
  int32_t UserSize = 0;    // key schedule bytes
  bool UserSave = false;   // enciphering changes the schedule: keep a copy
};

// The piece size of the stream coders before rounding up to the block.
inline constexpr int32_t kCipherStreamBufferSize = 8192;

class TCryptoCipher : public TCryptoObject {
 public:
  ~TCryptoCipher() override;

  // Keys the cipher and starts a message. The key size is not checked: each
  // cipher uses what it can. An empty vector makes the vector the filler
  // block enciphered; a short one keeps filler bytes after it; only the first
  // InitVectorSize() bytes of a longer one are used.
  void Init(const void* key, int32_t key_size, const void* init_vector, int32_t init_vector_size,
            uint8_t filler = 0xFF);
  void Init(AnsiStringView key, AnsiStringView init_vector = {}, uint8_t filler = 0xFF);
  // Closes the message: the buffer becomes the feedback enciphered (the MAC)
  // and the next message starts from the same vector.
  void Done();
  // Wipes all working data (0x55, 0xAA, 0xFF, 0x00) and returns to csNew.
  virtual void Protect();

  // source and dest may be the same memory (the engine always passes it so).
  void Encode(const void* source, void* dest, int32_t size);
  void Decode(const void* source, void* dest, int32_t size);
  AnsiString EncodeBinary(AnsiStringView source, TCryptoFormatClass format = nullptr);
  AnsiString DecodeBinary(AnsiStringView source, TCryptoFormatClass format = nullptr);
  // size < 0 means the rest of the source. Stream errors pass through.
  void EncodeStream(TStream& source, TStream& dest, int64_t size, ICryptoProgress* progress = nullptr);
  void DecodeStream(TStream& source, TStream& dest, int64_t size, ICryptoProgress* progress = nullptr);
  void EncodeFile(const WideString& source, const WideString& dest, ICryptoProgress* progress = nullptr);
  void DecodeFile(const WideString& source, const WideString& dest, ICryptoProgress* progress = nullptr);
  // Runs Done and returns the code block in the format; not in cmECBx.
  AnsiString CalcMAC(TCryptoFormatClass format = nullptr);

  TCipherMode GetMode() const { return FMode; }
  // A different mode in the middle of a message runs Done first.
  void SetMode(TCipherMode mode);
  int32_t InitVectorSize() const { return FBufferSize; }
  const uint8_t* InitVector() const { return FVector; }
  const uint8_t* Feedback() const { return FFeedback; }
  TCipherState State() const { return FState; }
  const TCipherContext& CipherContext() const { return FContext; }

 protected:
  explicit TCryptoCipher(const TCipherContext& context);

  // Builds the key schedule in User() from key material of any size.
  virtual void InitKey(const void* key, int32_t size) = 0;
  // Encipher or decipher one buffer of BufferSize bytes; source and dest may
  // be the same memory (for 2DES and 3DES the result then differs).
  virtual void EncodeBlocks(const void* source, void* dest, int32_t size) = 0;
  virtual void DecodeBlocks(const void* source, void* dest, int32_t size) = 0;
  // CBC (running_xor false) or CTS (true) encoding of count whole buffers,
  // for a cipher with a faster way than block by block: Y = E(X ^ F), then
  // F = Y or F = F ^ Y, feedback updated as it goes. Returns false, having
  // done nothing, when the cipher has none (the base).
  virtual bool EncodeChainedBlocks(const uint8_t* source, uint8_t* dest, int32_t count, uint8_t* feedback,
                                   bool running_xor);
  // CBC (running_xor false) or CTS (true) decoding of count whole buffers,
  // for a cipher that deciphers several blocks at once: X = D(Y) ^ F, then
  // F = Y or F = F ^ Y, each D from the source block to the destination
  // block, feedback updated as it goes and the last cipher block copied to
  // last_cipher. Returns false, having done nothing, when the cipher has no
  // such code (the base); the blocks then go one by one. source and dest
  // are the same memory or do not overlap.
  virtual bool DecodeChainedBlocks(const uint8_t* source, uint8_t* dest, int32_t count, uint8_t* feedback,
                                   uint8_t* last_cipher, bool running_xor);
  // CBC (running_xor false) or CTS (true) encoding of message_count
  // messages of count whole buffers each, in place, every one from the
  // feedback as it is on entry (the vector), for a cipher that codes several
  // messages at once; the feedback ends as the last message leaves it.
  // Returns false, having done nothing, when the cipher has no such code
  // (the base).
  virtual bool EncodeChainedMessages(uint8_t* const* messages, int32_t message_count, int32_t count,
                                     uint8_t* feedback, bool running_xor);

  uint8_t* User() { return FUser; }
  const uint8_t* User() const { return FUser; }

 private:
  friend class TCryptoCipherInternal;

  void CheckState(bool encode) const;
  void RaiseMessageLength();
  void StreamCode(TStream& source, TStream& dest, int64_t size, ICryptoProgress* progress, bool encode);
  void FileCode(const WideString& source, const WideString& dest, ICryptoProgress* progress, bool encode);
  // Starts a new message from the vector without making a MAC.
  void Restart();
  // Restart, then Encode in place, for each of messages (size bytes each).
  void EncodeMessages(uint8_t* const* messages, int32_t message_count, int32_t size);

  void EncodeECBx(const uint8_t* s, uint8_t* d, int32_t size);
  void DecodeECBx(const uint8_t* s, uint8_t* d, int32_t size);
  void EncodeCBCx(const uint8_t* s, uint8_t* d, int32_t size);
  void DecodeCBCx(const uint8_t* s, uint8_t* d, int32_t size);
  void EncodeCTSx(const uint8_t* s, uint8_t* d, int32_t size);
  void DecodeCTSx(const uint8_t* s, uint8_t* d, int32_t size);
  void EncodeCFB8(const uint8_t* s, uint8_t* d, int32_t size);
  void DecodeCFB8(const uint8_t* s, uint8_t* d, int32_t size);
  void CodeOFB8(const uint8_t* s, uint8_t* d, int32_t size);
  void EncodeCFS8(const uint8_t* s, uint8_t* d, int32_t size);
  void DecodeCFS8(const uint8_t* s, uint8_t* d, int32_t size);
  void EncodeCFBx(const uint8_t* s, uint8_t* d, int32_t size);
  void DecodeCFBx(const uint8_t* s, uint8_t* d, int32_t size);
  void CodeOFBx(const uint8_t* s, uint8_t* d, int32_t size);
  void EncodeCFSx(const uint8_t* s, uint8_t* d, int32_t size);
  void DecodeCFSx(const uint8_t* s, uint8_t* d, int32_t size);
  // The whole buffers of CBC and CTS encoding: Y = E(X ^ F), then F = Y
  // (CBC) or F = F ^ Y (CTS). Returns the bytes done.
  int32_t EncodeChained(const uint8_t* s, uint8_t* d, int32_t size, bool running_xor);
  // The whole buffers of CBC and CTS decoding: X = D(Y) ^ F, then F = Y
  // (CBC) or F = F ^ Y (CTS). Returns the bytes done.
  int32_t DecodeChained(const uint8_t* s, uint8_t* d, int32_t size, bool running_xor);
  // Shifts the feedback one byte towards its start.
  void ShiftFeedback();

  TCipherState FState = csNew;
  TCipherMode FMode = cmCTSx;
  TCipherContext FContext;
  // vector (B) | feedback (B) | buffer (B) | schedule (UserSize) [| saved schedule]
  TWipingBuffer FData;
  int32_t FDataSize = 0;
  int32_t FBufferSize = 0;
  int32_t FBufferIndex = 0;
  int32_t FUserSize = 0;
  uint8_t* FBuffer = nullptr;
  uint8_t* FVector = nullptr;
  uint8_t* FFeedback = nullptr;
  uint8_t* FUser = nullptr;
  uint8_t* FUserSave = nullptr;
};

}  // namespace vlr
