/*
 * Hashes memory, streams, files and strings with whichever algorithm descriptor is set. Begin_Hash
 * makes a hasher and sizes the buffers, UpdateMemory collects input in FInputBuffer and passes on
 * full blocks, and End_Hash finishes the rest into FOutputValue. The position of FInputBuffer is
 * the fill level that these steps share. The digest stays readable until Burn or the next
 * Begin_Hash.
 */
#include "simple_hash.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "block_buffers.h"
#include "platform/rtl/exception.h"

TSimpleHash::TSimpleHash() : FSender(this) {}

TSimpleHash::~TSimpleHash() { Burn(); }

void TSimpleHash::Begin_Hash() {
  if (!FHashDsc) throw Exception(u"TSimpleHash.Begin_Hash - without undefined hash algorithm.");
  FHasher = FHashDsc->NewHasher();
  FInputBufferLen = FHashDsc->BlockBits() / 8;
  ZeroStream(&FInputBuffer);
  FInputBuffer.SetSize(FInputBufferLen);
  FInputBuffer.SetPosition(0);
  FOutputValue.SetSize(FHashDsc->DigestBits() / 8);
  FCount = 0;
  FisUserAborted = false;
}

void TSimpleHash::UpdateMemory(const void* data, int32_t length) {
  if (!FHasher) throw Exception(u"TSimpleHash.UpdateMemory - hashing not started.");
  const auto* p = static_cast<const uint8_t*>(data);
  while (length > 0) {
    // With 64-byte blocks, 60 bytes pending and 10 arriving, 4 complete the block and 6 start the
    // next. Full blocks are passed on at once, so End_Hash finds at most 63 bytes.
    const int32_t room = FInputBufferLen - static_cast<int32_t>(FInputBuffer.GetPosition());
    const int32_t n = std::min(room, length);
    FInputBuffer.WriteBuffer(p, n);
    p += n;
    length -= n;
    FCount += n;
    if (FInputBuffer.GetPosition() < FInputBufferLen) continue;
    FHasher->ProcessBlock(FInputBuffer);
    FInputBuffer.SetPosition(0);
    if (FOnProgress && !FOnProgress(FSender, FCount)) {
      FisUserAborted = true;
      // Releases the hasher, so the remaining input is ignored and another UpdateMemory would
      // throw until Begin_Hash is called.
      End_Hash();
      return;
    }
  }
}

void TSimpleHash::End_Hash() {
  // Makes a second call harmless: after an abort UpdateMemory has already ended the hash, and
  // HashString still calls this.
  if (!FHasher) return;
  if (FisUserAborted) {
    WipeStream(&FOutputValue);
  } else {
    FHasher->Finish(FInputBuffer, FOutputValue);
  }
  // Must follow Finish, which needs the chaining state that Burn erases.
  FHasher->Burn();
  FHasher.reset();
  ZeroStream(&FInputBuffer);
}

void TSimpleHash::Burn() {
  if (FHasher) FHasher->Burn();
  FHasher.reset();
  WipeStream(&FInputBuffer);
  WipeStream(&FOutputValue);
  FCount = 0;
  FisUserAborted = false;
}

void TSimpleHash::HashStream(TStream& stream) {
  Begin_Hash();
  try {
    stream.SetPosition(0);
    uint8_t piece[129];
    for (int32_t n; !FisUserAborted && (n = stream.Read(piece, sizeof piece)) > 0;) UpdateMemory(piece, n);
    ZeroBytes(piece, sizeof piece);
  } catch (...) {
    End_Hash();
    throw;
  }
  End_Hash();
}

void TSimpleHash::HashFile(const WideString& file_name) {
  TFileStream file(file_name, fmOpenRead | fmShareDenyWrite);
  HashStream(file);
}

void TSimpleHash::HashString(WideStringView text) {
  std::vector<uint8_t> bytes(text.size() * 2);
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(text[i]);
    bytes[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
  Begin_Hash();
  try {
    UpdateMemory(bytes.data(), static_cast<int32_t>(bytes.size()));
  } catch (...) {
    ZeroBytes(bytes.data(), bytes.size());
    End_Hash();
    throw;
  }
  ZeroBytes(bytes.data(), bytes.size());
  End_Hash();
}

void TSimpleHash::HashAnsiString(AnsiStringView text) {
  Begin_Hash();
  try {
    UpdateMemory(text.data(), static_cast<int32_t>(text.size()));
  } catch (...) {
    End_Hash();
    throw;
  }
  End_Hash();
}

void TSimpleHash::WriteHashOutputToStream(TStream& stream) {
  if (FOutputValue.Size() > 0) stream.WriteBuffer(FOutputValue.Memory(), static_cast<int32_t>(FOutputValue.Size()));
}

// The destination needs room for the whole digest, 20 bytes with TSHA1; no length is passed to
// check against.
void TSimpleHash::WriteHashOutputToMemory(void* destination) {
  if (FOutputValue.Size() > 0) std::memcpy(destination, FOutputValue.Memory(), static_cast<size_t>(FOutputValue.Size()));
}
