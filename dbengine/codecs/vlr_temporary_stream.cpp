/*
 * Forwards reading, writing and seeking to an inner stream, in memory at first and in a file
 * later, so position and content live there. SetSize alone switches between them.
 */
#include "dbengine/codecs/vlr_temporary_stream.h"

namespace vlr {

TVLRTemporaryStream::TVLRTemporaryStream() : FMemoryStream(std::make_unique<TVLRMemoryStream>(nullptr, -1)) {
  SetBlockSize(kTemporaryBlockSize);
}

TVLRTemporaryStream::TVLRTemporaryStream(void* block, int32_t size)
    : FMemoryStream(std::make_unique<TVLRMemoryStream>(block, size)) {
  SetBlockSize(kTemporaryBlockSize);
}

TVLRTemporaryStream::~TVLRTemporaryStream() = default;

TVLRStream& TVLRTemporaryStream::Active() const {
  if (FMemoryStream) return *FMemoryStream;
  return *FFileStream;
}

int32_t TVLRTemporaryStream::Read(void* buffer, int32_t count) { return Active().Read(buffer, count); }

int32_t TVLRTemporaryStream::Write(const void* buffer, int32_t count) { return Active().Write(buffer, count); }

int64_t TVLRTemporaryStream::Seek(int64_t offset, TSeekOrigin origin) { return Active().Seek(offset, origin); }

void TVLRTemporaryStream::SetSize(int64_t new_size) {
  if (FMemoryStream && new_size <= FMemoryLimit) {
    FMemoryStream->SetSize(new_size);
  } else if (FMemoryStream) {
    // The constructor copies content and position, so the memory stream may be released only
    // afterwards. If it throws, FMemoryStream is still set and the stream goes on in memory.
    FFileStream = std::make_unique<TVLRTempFileStream>(FMemoryStream.get());
    FMemoryStream.reset();
    FFileStream->SetSize(new_size);
  } else {
    FFileStream->SetSize(new_size);
  }
  TVLRStream& active = Active();
  const int64_t size = active.GetSize();
  // Needed because the file stream leaves its position alone when it shrinks.
  if (active.GetPosition() > size) active.SetPosition(size);
}

}  // namespace vlr
