/*
 * Runs messages of any length through a block cipher whose key schedule and block primitives come
 * from derived classes. Init builds the schedule and the start vector; Encode and Decode check the
 * state, then hand the data to the coder of the current mode, which carries the chain in the
 * feedback register from call to call. Done turns that register into the code block and puts
 * vector and schedule back for the next message. The string, stream and file calls are wrappers
 * that end in the same Encode and Decode, so they obey the same state rules and continue a message
 * already begun.
 */
#include "vlr_crypto_cipher.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/format.h"
#include "platform/rtl/sysutils.h"
#include "vlr_crypto_messages.h"

namespace vlr {

TCryptoCipher::TCryptoCipher(const TCipherContext& context) : FContext(context) {
  FBufferSize = context.BufferSize;
  FUserSize = context.UserSize;
  // One allocation holds all regions, so a single wipe covers them. With a 16-byte buffer and a
  // 176-byte schedule this is 3 * 16 + 176 = 224 bytes, or 400 when a saved copy of the schedule
  // is kept. The pointers below point into it and rely on FData not being reset again.
  FDataSize = 3 * FBufferSize + FUserSize + (context.UserSave ? FUserSize : 0);
  FData.Reset(static_cast<size_t>(FDataSize));
  FVector = FData.data();
  FFeedback = FVector + FBufferSize;
  FBuffer = FFeedback + FBufferSize;
  FUser = FBuffer + FBufferSize;
  FUserSave = context.UserSave ? FUser + FUserSize : nullptr;
  // Inside a constructor the call reaches this class's Protect, not an override, and the same
  // holds in the destructor. A derived class with key data outside FData has to wipe it itself.
  Protect();
}

TCryptoCipher::~TCryptoCipher() { Protect(); }

// The mode survives, but key and vector are gone: CheckState refuses csNew, so Init must come
// before the next Encode or Decode.
void TCryptoCipher::Protect() {
  FState = csNew;
  // A stale index would make the next message start inside a wiped keystream.
  FBufferIndex = 0;
  WipeBuffer(FData.data(), FDataSize);
}

void TCryptoCipher::Init(const void* key, int32_t key_size, const void* init_vector,
                         int32_t init_vector_size, uint8_t filler) {
  Protect();
  // A null key counts as zero bytes whatever size was passed, and a negative size as zero.
  InitKey(key, key == nullptr ? 0 : std::max(key_size, 0));
  // The copy has to be taken between InitKey and the first encipherment, because enciphering may
  // change the schedule and the copy must hold its fresh form.
  if (FUserSave != nullptr) std::memcpy(FUserSave, FUser, static_cast<size_t>(FUserSize));
  // The filler goes in first so that a short vector leaves it behind: with an 8-byte buffer, 3
  // vector bytes and filler 0xFF, bytes 3 to 7 stay 0xFF.
  std::memset(FVector, filler, static_cast<size_t>(FBufferSize));
  if (init_vector == nullptr || init_vector_size <= 0) {
    EncodeBlocks(FVector, FVector, FBufferSize);
    // Enciphering the filler block may have altered the schedule; without this the first message
    // would start from a different schedule than those after Done or Restart.
    if (FUserSave != nullptr) std::memcpy(FUser, FUserSave, static_cast<size_t>(FUserSize));
  } else {
    std::memcpy(FVector, init_vector, static_cast<size_t>(std::min(init_vector_size, FBufferSize)));
  }
  std::memcpy(FFeedback, FVector, static_cast<size_t>(FBufferSize));
  FState = csInitialized;
}

void TCryptoCipher::Init(AnsiStringView key, AnsiStringView init_vector, uint8_t filler) {
  Init(key.data(), static_cast<int32_t>(key.size()), init_vector.data(),
       static_cast<int32_t>(init_vector.size()), filler);
}

void TCryptoCipher::Done() {
  // A second call must not encipher again: FBuffer already holds the code block, and CalcMAC can
  // be repeated with the same result.
  if (FState == csDone) return;
  FState = csDone;
  FBufferIndex = 0;
  // The order matters: the code block is made from the final feedback, which the next line
  // overwrites with the vector.
  EncodeBlocks(FFeedback, FBuffer, FBufferSize);
  std::memcpy(FFeedback, FVector, static_cast<size_t>(FBufferSize));
  if (FUserSave != nullptr) std::memcpy(FUser, FUserSave, static_cast<size_t>(FUserSize));
}

// Unlike Done it enciphers nothing, so any code block in FBuffer is lost. It checks no state and
// relies on Init having filled the vector and the schedule.
void TCryptoCipher::Restart() {
  FState = csInitialized;
  FBufferIndex = 0;
  std::memcpy(FFeedback, FVector, static_cast<size_t>(FBufferSize));
  std::memset(FBuffer, 0, static_cast<size_t>(FBufferSize));
  if (FUserSave != nullptr) std::memcpy(FUser, FUserSave, static_cast<size_t>(FUserSize));
}

void TCryptoCipher::SetMode(TCipherMode mode) {
  // Modes use the feedback and FBufferIndex differently (cmOFBx indexes the feedback itself,
  // cmCFBx the separate keystream buffer), so a message cannot go on in another mode. Setting the
  // current mode again changes nothing, even in mid-message.
  if (mode != FMode && (FState == csEncode || FState == csDecode || FState == csPadded)) Done();
  FMode = mode;
}

void TCryptoCipher::CheckState(bool encode) const {
  const TCipherState running = encode ? csEncode : csDecode;
  // csDone is accepted because Done has already put the vector back. Changing direction in
  // mid-message ends in the second exception, as does csNew.
  if (FState == csInitialized || FState == running || FState == csDone) return;
  if (FState == csPadded) throw ECryptoException(SCipherAlreadyPadded);
  throw ECryptoException(SCipherStateInvalid);
}

void TCryptoCipher::RaiseMessageLength() {
  // Set before the throw, so that further calls are refused until Done, Restart or Init.
  FState = csPadded;
  throw ECryptoException(Format(SCipherMessageLength, {IntToStr(cmECBx), FContext.BlockSize}));
}

void TCryptoCipher::Encode(const void* source, void* dest, int32_t size) {
  CheckState(true);
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(dest);
  if (size < 0) size = 0;
  // Where the state is set depends on the mode. CBC and CTS set it themselves, since only they
  // know whether a rest ended the message. ECB leaves it as it was on success: it never touches
  // the feedback, so there is no chain to close. The other modes can be continued at any byte and
  // always end in csEncode.
  switch (FMode) {
    case cmECBx: EncodeECBx(s, d, size); break;
    case cmCBCx: EncodeCBCx(s, d, size); break;
    case cmCTSx: EncodeCTSx(s, d, size); break;
    case cmCFB8: EncodeCFB8(s, d, size); FState = csEncode; break;
    case cmOFB8: CodeOFB8(s, d, size); FState = csEncode; break;
    case cmCFS8: EncodeCFS8(s, d, size); FState = csEncode; break;
    case cmCFBx: FState = csEncode; EncodeCFBx(s, d, size); break;
    case cmOFBx: FState = csEncode; CodeOFBx(s, d, size); break;
    case cmCFSx: FState = csEncode; EncodeCFSx(s, d, size); break;
  }
}

void TCryptoCipher::Decode(const void* source, void* dest, int32_t size) {
  CheckState(false);
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(dest);
  if (size < 0) size = 0;
  switch (FMode) {
    case cmECBx: DecodeECBx(s, d, size); break;
    case cmCBCx: DecodeCBCx(s, d, size); break;
    case cmCTSx: DecodeCTSx(s, d, size); break;
    case cmCFB8: DecodeCFB8(s, d, size); FState = csDecode; break;
    case cmOFB8: CodeOFB8(s, d, size); FState = csDecode; break;
    case cmCFS8: DecodeCFS8(s, d, size); FState = csDecode; break;
    case cmCFBx: FState = csDecode; DecodeCFBx(s, d, size); break;
    case cmOFBx: FState = csDecode; CodeOFBx(s, d, size); break;
    case cmCFSx: FState = csDecode; DecodeCFSx(s, d, size); break;
  }
}

// ECB: each whole buffer from the caller's source to its destination; a
// rest is refused after the whole buffers are done.
void TCryptoCipher::EncodeECBx(const uint8_t* s, uint8_t* d, int32_t size) {
  const int32_t b = FBufferSize;
  int32_t i = 0;
  // With an 8-byte buffer and 20 bytes, the blocks at 0 and 8 are written, i stops at 16 and the
  // remaining 4 bytes raise the exception; the first 16 output bytes are already in place by then.
  for (; i + b <= size; i += b) EncodeBlocks(s + i, d + i, b);
  if (i < size) RaiseMessageLength();
}

void TCryptoCipher::DecodeECBx(const uint8_t* s, uint8_t* d, int32_t size) {
  const int32_t b = FBufferSize;
  int32_t i = 0;
  for (; i + b <= size; i += b) DecodeBlocks(s + i, d + i, b);
  if (i < size) RaiseMessageLength();
}

// CBC: Y = E(X ^ F) enciphered where it lies, F = Y; a rest by CFB8.
void TCryptoCipher::EncodeCBCx(const uint8_t* s, uint8_t* d, int32_t size) {
  // With a 16-byte buffer and 20 bytes, 16 are chained and 4 go through CFB8, which starts from
  // the last cipher block. The rest closes the message to further data, so when a message is split
  // over calls, only the last piece may have a size that is not a multiple of the buffer.
  const int32_t i = EncodeChained(s, d, size, false);
  if (i < size) {
    EncodeCFB8(s + i, d + i, size - i);
    FState = csPadded;
  } else {
    FState = csEncode;
  }
}

// Sends EncodeChained to its own loop. An override must leave the feedback exactly as that loop
// would, because a rest and the code block are made from it.
bool TCryptoCipher::EncodeChainedBlocks(const uint8_t*, uint8_t*, int32_t, uint8_t*, bool) { return false; }

bool TCryptoCipher::EncodeChainedMessages(uint8_t* const*, int32_t, int32_t, uint8_t*, bool) { return false; }

// Messages of whole buffers in CBC or CTS leave the state Encode would
// leave; anything else goes message by message.
void TCryptoCipher::EncodeMessages(uint8_t* const* messages, int32_t message_count, int32_t size) {
  // A rest or another mode needs the full path through Encode, so only whole buffers in the two
  // chained modes qualify for coding together.
  const bool whole = size > 0 && size % FBufferSize == 0 && (FMode == cmCBCx || FMode == cmCTSx);
  if (whole && message_count > 1) {
    // The batch code starts each message from the feedback it finds, so that must be the vector
    // here. If the batch is declined, the loop below restarts again and nothing is lost.
    Restart();
    if (EncodeChainedMessages(messages, message_count, size / FBufferSize, FFeedback, FMode == cmCTSx)) {
      FState = csEncode;
      return;
    }
  }
  for (int32_t i = 0; i < message_count; ++i) {
    Restart();
    Encode(messages[i], messages[i], size);
  }
}

// Each block is enciphered where it lies in the destination, after X ^ F is
// put there.
int32_t TCryptoCipher::EncodeChained(const uint8_t* s, uint8_t* d, int32_t size, bool running_xor) {
  const int32_t b = FBufferSize;
  const int32_t count = size / b;
  // The override takes all whole buffers or none, so the loop never continues a half-done run.
  if (count > 0 && EncodeChainedBlocks(s, d, count, FFeedback, running_xor)) return count * b;
  int32_t i = 0;
  for (; i + b <= size; i += b) {
    XorBytes(s + i, FFeedback, b, d + i);
    // Source and destination are deliberately the same address: for 2DES and 3DES the result
    // depends on it, so going through a temporary block would change the stored format.
    EncodeBlocks(d + i, d + i, b);
    if (running_xor) {
      // With a feedback byte of 0x0F and a cipher byte of 0x35, CTS goes on with 0x3A and CBC with
      // 0x35.
      XorBytes(FFeedback, d + i, b, FFeedback);
    } else {
      std::memcpy(FFeedback, d + i, static_cast<size_t>(b));
    }
  }
  return i;
}

bool TCryptoCipher::DecodeChainedBlocks(const uint8_t*, uint8_t*, int32_t, uint8_t*, uint8_t*, bool) {
  return false;
}

// In place the cipher block is saved in FBuffer before it is overwritten.
int32_t TCryptoCipher::DecodeChained(const uint8_t* s, uint8_t* d, int32_t size, bool running_xor) {
  const int32_t b = FBufferSize;
  const int32_t count = size / b;
  // FBuffer receives the last cipher block here, as the loop below would leave it.
  if (count > 0 && DecodeChainedBlocks(s, d, count, FFeedback, FBuffer, running_xor)) return count * b;
  int32_t i = 0;
  for (; i + b <= size; i += b) {
    std::memcpy(FBuffer, s + i, static_cast<size_t>(b));
    DecodeBlocks(s + i, d + i, b);
    XorBytes(d + i, FFeedback, b, d + i);
    if (running_xor) {
      XorBytes(FFeedback, FBuffer, b, FFeedback);
    } else {
      std::memcpy(FFeedback, FBuffer, static_cast<size_t>(b));
    }
  }
  return i;
}

// X = D(Y) ^ F, F = Y; in place the cipher block is saved first.
void TCryptoCipher::DecodeCBCx(const uint8_t* s, uint8_t* d, int32_t size) {
  // The rest is decoded from the same register the encoder had, the last cipher block, or the
  // vector when the message is shorter than one buffer.
  const int32_t i = DecodeChained(s, d, size, false);
  if (i < size) {
    DecodeCFB8(s + i, d + i, size - i);
    FState = csPadded;
  } else {
    FState = csDecode;
  }
}

// CTS: Y = E(X ^ F) enciphered where it lies, F = F ^ Y; a rest by CFS8.
void TCryptoCipher::EncodeCTSx(const uint8_t* s, uint8_t* d, int32_t size) {
  // No ciphertext stealing takes place despite the mode's name: the rest is coded by CFS8 from the
  // running XOR, and the output is as long as the input.
  const int32_t i = EncodeChained(s, d, size, true);
  if (i < size) {
    EncodeCFS8(s + i, d + i, size - i);
    FState = csPadded;
  } else {
    FState = csEncode;
  }
}

// X = D(Y) ^ F, F = F ^ Y; the decipherment runs from source to destination.
void TCryptoCipher::DecodeCTSx(const uint8_t* s, uint8_t* d, int32_t size) {
  // As the feedback gathers every cipher block, a changed cipher block also alters all blocks
  // after it, where in CBC only the next one suffers.
  const int32_t i = DecodeChained(s, d, size, true);
  if (i < size) {
    DecodeCFS8(s + i, d + i, size - i);
    FState = csPadded;
  } else {
    FState = csDecode;
  }
}

void TCryptoCipher::ShiftFeedback() {
  // The regions overlap, hence memmove. The last byte stays, so 1 2 3 4 becomes 2 3 4 4; CFB8 and
  // OFB8 then replace it, while CFS8 XORs into it.
  std::memmove(FFeedback, FFeedback + 1, static_cast<size_t>(FBufferSize - 1));
}

// The 8-bit modes: K = E(F) from the feedback into the keystream buffer,
// never in place, once per byte.
void TCryptoCipher::EncodeCFB8(const uint8_t* s, uint8_t* d, int32_t size) {
  for (int32_t i = 0; i < size; ++i) {
    EncodeBlocks(FFeedback, FBuffer, FBufferSize);
    const uint8_t y = s[i] ^ FBuffer[0];
    ShiftFeedback();
    FFeedback[FBufferSize - 1] = y;
    d[i] = y;
  }
}

void TCryptoCipher::DecodeCFB8(const uint8_t* s, uint8_t* d, int32_t size) {
  for (int32_t i = 0; i < size; ++i) {
    // Decoding also enciphers the feedback, since both sides need the same keystream; DecodeBlocks
    // has no part in the feedback modes.
    EncodeBlocks(FFeedback, FBuffer, FBufferSize);
    // The cipher byte is read before d[i] is written, as both may be the same byte.
    const uint8_t y = s[i];
    ShiftFeedback();
    FFeedback[FBufferSize - 1] = y;
    d[i] = y ^ FBuffer[0];
  }
}

void TCryptoCipher::CodeOFB8(const uint8_t* s, uint8_t* d, int32_t size) {
  for (int32_t i = 0; i < size; ++i) {
    EncodeBlocks(FFeedback, FBuffer, FBufferSize);
    ShiftFeedback();
    // The keystream byte is fed back, not the cipher byte, so the register does not depend on the
    // data and one method serves both directions.
    FFeedback[FBufferSize - 1] = FBuffer[0];
    d[i] = s[i] ^ FBuffer[0];
  }
}

// CFS8: the register's last byte keeps its value and takes the cipher byte in.
void TCryptoCipher::EncodeCFS8(const uint8_t* s, uint8_t* d, int32_t size) {
  for (int32_t i = 0; i < size; ++i) {
    EncodeBlocks(FFeedback, FBuffer, FBufferSize);
    const uint8_t y = s[i] ^ FBuffer[0];
    ShiftFeedback();
    FFeedback[FBufferSize - 1] ^= y;
    d[i] = y;
  }
}

void TCryptoCipher::DecodeCFS8(const uint8_t* s, uint8_t* d, int32_t size) {
  for (int32_t i = 0; i < size; ++i) {
    EncodeBlocks(FFeedback, FBuffer, FBufferSize);
    const uint8_t y = s[i];
    ShiftFeedback();
    FFeedback[FBufferSize - 1] ^= y;
    d[i] = y ^ FBuffer[0];
  }
}

// The streaming modes carry a partly used keystream buffer over to the next
// call through FBufferIndex, so any split of a message gives one output.
void TCryptoCipher::EncodeCFBx(const uint8_t* s, uint8_t* d, int32_t size) {
  const int32_t b = FBufferSize;
  // FBufferIndex counts the keystream bytes already used. With an 8-byte buffer and an earlier
  // call of 5 bytes, a call of 10 first takes the 3 left over, resets the index, then codes 7
  // bytes from a new block and leaves the index at 7.
  if (FBufferIndex > 0) {
    const int32_t n = std::min(b - FBufferIndex, size);
    for (int32_t j = 0; j < n; ++j) {
      const uint8_t y = s[j] ^ FBuffer[FBufferIndex + j];
      FFeedback[FBufferIndex + j] = y;
      d[j] = y;
    }
    FBufferIndex += n;
    s += n, d += n, size -= n;
    if (FBufferIndex < b) return;
    FBufferIndex = 0;
  }
  // Strictly greater, so a last full buffer goes to the tail below and leaves FBufferIndex equal
  // to b. The next call then finds 0 bytes left over and resets the index, so its valid range is 0
  // to b inclusive.
  while (size > b) {
    EncodeBlocks(FFeedback, FBuffer, b);
    XorBytes(s, FBuffer, b, d);
    std::memcpy(FFeedback, d, static_cast<size_t>(b));
    s += b, d += b, size -= b;
  }
  if (size > 0) {
    EncodeBlocks(FFeedback, FBuffer, b);
    XorBytes(s, FBuffer, size, d);
    // Only the first size bytes are replaced; the next call fills the others at the matching
    // offsets before the register is enciphered again.
    std::memcpy(FFeedback, d, static_cast<size_t>(size));
    FBufferIndex = size;
  }
}

void TCryptoCipher::DecodeCFBx(const uint8_t* s, uint8_t* d, int32_t size) {
  const int32_t b = FBufferSize;
  if (FBufferIndex > 0) {
    const int32_t n = std::min(b - FBufferIndex, size);
    for (int32_t j = 0; j < n; ++j) {
      const uint8_t y = s[j];
      FFeedback[FBufferIndex + j] = y;
      d[j] = y ^ FBuffer[FBufferIndex + j];
    }
    FBufferIndex += n;
    s += n, d += n, size -= n;
    if (FBufferIndex < b) return;
    FBufferIndex = 0;
  }
  while (size > b) {
    EncodeBlocks(FFeedback, FBuffer, b);
    // The cipher text must reach the feedback before the XOR, which overwrites it when decoding in
    // place. The keystream is already in FBuffer, so the old feedback is no longer needed.
    std::memcpy(FFeedback, s, static_cast<size_t>(b));
    XorBytes(s, FBuffer, b, d);
    s += b, d += b, size -= b;
  }
  if (size > 0) {
    EncodeBlocks(FFeedback, FBuffer, b);
    std::memcpy(FFeedback, s, static_cast<size_t>(size));
    XorBytes(s, FBuffer, size, d);
    FBufferIndex = size;
  }
}

// OFB: the feedback itself is the keystream, F = E(F) in place.
void TCryptoCipher::CodeOFBx(const uint8_t* s, uint8_t* d, int32_t size) {
  const int32_t b = FBufferSize;
  if (FBufferIndex > 0) {
    const int32_t n = std::min(b - FBufferIndex, size);
    // Here FBufferIndex is an offset into the feedback, and FBuffer is not used. The register must
    // stay unchanged until all its bytes are spent.
    XorBytes(s, FFeedback + FBufferIndex, n, d);
    FBufferIndex += n;
    s += n, d += n, size -= n;
    if (FBufferIndex < b) return;
    FBufferIndex = 0;
  }
  while (size > b) {
    EncodeBlocks(FFeedback, FFeedback, b);
    XorBytes(s, FFeedback, b, d);
    s += b, d += b, size -= b;
  }
  if (size > 0) {
    EncodeBlocks(FFeedback, FFeedback, b);
    XorBytes(s, FFeedback, size, d);
    FBufferIndex = size;
  }
}

// CFS: K = E(F), Y = X ^ K, then F = F ^ Y over the same bytes.
void TCryptoCipher::EncodeCFSx(const uint8_t* s, uint8_t* d, int32_t size) {
  const int32_t b = FBufferSize;
  if (FBufferIndex > 0) {
    const int32_t n = std::min(b - FBufferIndex, size);
    for (int32_t j = 0; j < n; ++j) {
      const uint8_t y = s[j] ^ FBuffer[FBufferIndex + j];
      FFeedback[FBufferIndex + j] ^= y;
      d[j] = y;
    }
    FBufferIndex += n;
    s += n, d += n, size -= n;
    if (FBufferIndex < b) return;
    FBufferIndex = 0;
  }
  while (size > b) {
    EncodeBlocks(FFeedback, FBuffer, b);
    XorBytes(s, FBuffer, b, d);
    // Reads the cipher text back from d, so it has to follow the XOR that writes it.
    XorBytes(FFeedback, d, b, FFeedback);
    s += b, d += b, size -= b;
  }
  if (size > 0) {
    EncodeBlocks(FFeedback, FBuffer, b);
    XorBytes(s, FBuffer, size, d);
    XorBytes(FFeedback, d, size, FFeedback);
    FBufferIndex = size;
  }
}

void TCryptoCipher::DecodeCFSx(const uint8_t* s, uint8_t* d, int32_t size) {
  const int32_t b = FBufferSize;
  if (FBufferIndex > 0) {
    const int32_t n = std::min(b - FBufferIndex, size);
    for (int32_t j = 0; j < n; ++j) {
      const uint8_t y = s[j];
      FFeedback[FBufferIndex + j] ^= y;
      d[j] = y ^ FBuffer[FBufferIndex + j];
    }
    FBufferIndex += n;
    s += n, d += n, size -= n;
    if (FBufferIndex < b) return;
    FBufferIndex = 0;
  }
  while (size > b) {
    EncodeBlocks(FFeedback, FBuffer, b);
    // Takes the cipher text from s before the next line can overwrite it in place.
    XorBytes(FFeedback, s, b, FFeedback);
    XorBytes(s, FBuffer, b, d);
    s += b, d += b, size -= b;
  }
  if (size > 0) {
    EncodeBlocks(FFeedback, FBuffer, b);
    // Covers only the bytes at hand; the remaining register bytes take in their cipher bytes at
    // the start of the next call.
    XorBytes(FFeedback, s, size, FFeedback);
    XorBytes(s, FBuffer, size, d);
    FBufferIndex = size;
  }
}

AnsiString TCryptoCipher::EncodeBinary(AnsiStringView source, TCryptoFormatClass format) {
  // The cipher text gets a string of its own, so the caller's source stays unchanged. The message
  // is not closed afterwards, and another call continues the chain.
  AnsiString coded(source.size(), '\0');
  Encode(source.data(), coded.data(), static_cast<int32_t>(coded.size()));
  AnsiString result = FormatOf(format).Encode(coded);
  WipeBinary(coded);
  return result;
}

AnsiString TCryptoCipher::DecodeBinary(AnsiStringView source, TCryptoFormatClass format) {
  // The format is undone first, as only its result has the true cipher length; the bytes are then
  // deciphered in place.
  AnsiString result = FormatOf(format).Decode(source);
  Decode(result.data(), result.data(), static_cast<int32_t>(result.size()));
  return result;
}

AnsiString TCryptoCipher::CalcMAC(TCryptoFormatClass format) {
  Done();
  // ECB never changes the feedback, so its code block would not depend on the data. Done has
  // already run at this point, so the message is closed even when this throws.
  if (FMode == cmECBx) throw ECryptoException(SCipherMACModeInvalid);
  return FormatOf(format).Encode(FBuffer, FBufferSize);
}

void TCryptoCipher::StreamCode(TStream& source, TStream& dest, int64_t size, ICryptoProgress* progress,
                               bool encode) {
  if (size < 0) size = source.GetSize() - source.GetPosition();
  if (size <= 0) return;
  // Pieces must be whole blocks, as a rest in CBC or CTS before the last piece would make the next
  // one fail in CheckState. With 16-byte blocks, 8192 bytes are 512 of them. Neither Init nor Done
  // is called here, so the caller keys the cipher beforehand and may take the code block
  // afterwards.
  CodeStreamPieces(source, size, kCipherStreamBufferSize, FContext.BlockSize, progress,
                   [this, &dest, encode](uint8_t* data, int32_t n) {
                     if (encode) {
                       Encode(data, data, n);
                     } else {
                       Decode(data, data, n);
                     }
                     dest.WriteBuffer(data, n);
                   });
}

void TCryptoCipher::EncodeStream(TStream& source, TStream& dest, int64_t size, ICryptoProgress* progress) {
  StreamCode(source, dest, size, progress, true);
}

void TCryptoCipher::DecodeStream(TStream& source, TStream& dest, int64_t size, ICryptoProgress* progress) {
  StreamCode(source, dest, size, progress, false);
}

void TCryptoCipher::FileCode(const WideString& source, const WideString& dest, ICryptoProgress* progress,
                             bool encode) {
  // The source is opened first, so that a failure to open it leaves the destination untouched.
  // fmCreate empties an existing file, so the two names must not mean the same file.
  TFileStream input(source, fmOpenRead | fmShareDenyNone);
  TFileStream output(dest, fmCreate);
  StreamCode(input, output, input.GetSize(), progress, encode);
}

void TCryptoCipher::EncodeFile(const WideString& source, const WideString& dest, ICryptoProgress* progress) {
  FileCode(source, dest, progress, true);
}

void TCryptoCipher::DecodeFile(const WideString& source, const WideString& dest, ICryptoProgress* progress) {
  FileCode(source, dest, progress, false);
}

}  // namespace vlr
