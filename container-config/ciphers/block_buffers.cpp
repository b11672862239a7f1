/*
 * Wipes, fills, copies, XORs and compares whole buffers by size, whatever the stream position. The
 * wiping routines all end in ZeroBytes, which overwrites through SecureZero.
 */
#include "block_buffers.h"

#include <algorithm>
#include <cstring>

#include "nonce_source.h"
#include "platform/rtl/sysutils.h"

void ZeroBytes(void* address, size_t count) {
  if (count > 0) SecureZero(address, count);
}

void WipeText(WideString& text) {
  // Must come before clear, which sets the length to 0 and would leave nothing to overwrite. The
  // size counts characters of two bytes each.
  ZeroBytes(text.data(), text.size() * sizeof(char16_t));
  text.clear();
}

void WipeText(AnsiString& text) {
  ZeroBytes(text.data(), text.size());
  text.clear();
}

void ZeroStream(TMemoryStream* stream) {
  if (stream != nullptr && stream->Size() > 0) ZeroBytes(stream->Memory(), static_cast<size_t>(stream->Size()));
}

void WipeStream(TMemoryStream* stream) {
  if (stream == nullptr) return;
  // Zeroing goes first because ZeroStream covers only the current size.
  ZeroStream(stream);
  stream->SetSize(0);
}

void FillStreamRandom(TMemoryStream* stream) {
  if (stream != nullptr && stream->Size() > 0) NonceBytes(stream->Memory(), static_cast<size_t>(stream->Size()));
}

std::unique_ptr<TMemoryStream> DuplicateStream(TMemoryStream* stream) {
  auto copy = std::make_unique<TMemoryStream>();
  if (stream != nullptr) {
    CopyStreamInto(*stream, *copy);
    copy->SetPosition(stream->GetPosition());
  }
  return copy;
}

void CopyStreamInto(const TMemoryStream& source, TMemoryStream& destination) {
  // Copying a stream onto itself would hand memcpy overlapping ranges, which it does not allow.
  if (&source == &destination) return;
  destination.SetSize(source.Size());
  if (source.Size() > 0) std::memcpy(destination.Memory(), source.Memory(), static_cast<size_t>(source.Size()));
}

void XorInto(TMemoryStream* target, const TMemoryStream* source) {
  if (target == nullptr || source == nullptr) return;
  // With sizes 16 and 5, only the first 5 bytes of the target change.
  const int64_t n = std::min(target->Size(), source->Size());
  uint8_t* t = target->Memory();
  const uint8_t* s = source->Memory();
  for (int64_t i = 0; i < n; ++i) t[i] ^= s[i];
}

// Never resizes the output, so the caller must size it first; an empty output stays empty. It may
// be the same stream as a or b, since each byte depends only on its own index.
void XorOf(TMemoryStream& output, const TMemoryStream& a, const TMemoryStream& b) {
  const int64_t n = std::min({output.Size(), a.Size(), b.Size()});
  for (int64_t i = 0; i < n; ++i) output.Memory()[i] = a.Memory()[i] ^ b.Memory()[i];
}

bool SameStreams(const TMemoryStream& a, const TMemoryStream& b) {
  // The size test keeps memcmp from being called on empty streams.
  return a.Size() == b.Size() && (a.Size() == 0 || std::memcmp(a.Memory(), b.Memory(), static_cast<size_t>(a.Size())) == 0);
}
