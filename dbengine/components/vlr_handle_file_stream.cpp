// TVLRHandleFileStream: an engine stream over an open file handle.
#include "dbengine/components/vlr_handle_file_stream.h"

#include <algorithm>
#include <cerrno>

#include "platform/win/file_handle.h"

namespace vlr {

namespace {

// Written bytes are handed to the disk in stretches of this size.
constexpr int64_t kWriteBackStretch = int64_t{1} << 20;

}  // namespace

// Only a reference to the file is kept, so the file must outlive the stream.
TVLRHandleFileStream::TVLRHandleFileStream(TFileHandle& file, int64_t size, int64_t limit)
    : FFile(file), FSize(size), FLimit(limit) {}

int32_t TVLRHandleFileStream::Read(void* buffer, int32_t count) {
  if (count <= 0 || FError != 0 || FPosition >= FSize) return 0;
  // With size 100 and position 90, a request for 20 bytes reads 10.
  const auto n = static_cast<size_t>(std::min<int64_t>(count, FSize - FPosition));
  size_t transferred = 0;
  FError = FFile.ReadAt(buffer, n, FPosition, transferred);
  FPosition += static_cast<int64_t>(transferred);
  return static_cast<int32_t>(transferred);
}

int32_t TVLRHandleFileStream::Write(const void* buffer, int32_t count) {
  // The first error sticks: once FError is set, later reads, writes and size changes do nothing.
  if (count <= 0 || FError != 0) return 0;
  if (FPosition >= FLimit) {
    FError = EFBIG;
    return 0;
  }
  const auto n = static_cast<size_t>(std::min<int64_t>(count, FLimit - FPosition));
  size_t transferred = 0;
  FError = FFile.WriteAt(buffer, n, FPosition, transferred);
  // A write that does not continue the previous one starts a new stretch, so a stretch is one
  // unbroken range of the file.
  if (FPosition != FWriteBackTo) FWriteBackFrom = FPosition;
  FPosition += static_cast<int64_t>(transferred);
  FWriteBackTo = FPosition;
  if (FWriteBackTo - FWriteBackFrom >= kWriteBackStretch) {
    FFile.StartWriteBack(FWriteBackFrom, FWriteBackTo - FWriteBackFrom);
    FWriteBackFrom = FWriteBackTo;
  }
  FSize = std::max(FSize, FPosition);
  // With limit 100 and position 90, a write of 20 moves 10 bytes and then sets EFBIG; an error
  // from the write itself is not overwritten.
  if (FError == 0 && n < static_cast<size_t>(count)) FError = EFBIG;
  return static_cast<int32_t>(transferred);
}

int64_t TVLRHandleFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? FPosition : FSize;
  // A position past the end is allowed: a read there returns 0, and a write fails only at the
  // limit.
  FPosition = std::max<int64_t>(0, base + offset);
  return FPosition;
}

void TVLRHandleFileStream::SetSize(int64_t new_size) {
  if (FError != 0) return;
  new_size = std::clamp<int64_t>(new_size, 0, FLimit);
  FError = FFile.SetSize(new_size);
  if (FError == 0) FSize = new_size;
  // After a cut the position may lie beyond the new end and is pulled back to it.
  FPosition = std::min(FPosition, FSize);
}

}  // namespace vlr
