/*
 * Wraps a TFileStream and turns its open failures into engine errors. Open, read, write and size
 * change ask the fault hook first and go on to the file when it reports nothing. A read or write
 * fault shows as a short count, so callers must compare the result with what they asked for, while
 * opening and SetSize throw.
 */
#include "dbengine/codecs/vlr_file_stream.h"

#include <algorithm>
#include <cstring>

#include "dbengine/codecs/vlr_stream_messages.h"
#include "dbengine/foundation/vlr_exception.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"
#include "platform/win/file_faults.h"

namespace vlr {

TVLRFileStream::TVLRFileStream(const AnsiString& file_name, uint16_t mode) : FFileName(file_name), FMode(mode) {
  Open(AnsiToWide(file_name), mode);
}

TVLRFileStream::TVLRFileStream(const WideString& file_name, uint16_t mode)
    : FUnicodeFileName(file_name), FMode(mode) {
  Open(file_name, mode);
}

TVLRFileStream::~TVLRFileStream() = default;

// The tests' file faults reach this stream as they reach the file handles:
// an open, read, write or size change that fails moves nothing (a torn write
// its first bytes).
void TVLRFileStream::Open(const WideString& path, uint16_t mode) {
  // The full mask is compared because fmCreate has several bits; sharing some of them does not
  // make a mode a create request.
  const bool creating = (mode & fmCreate) == fmCreate;
  if (file_faults_internal::Check(TFileOperation::Open) != 0) {
    if (creating) RaiseVLR(10104, SCannotCreateFile, {path});
    RaiseVLR(10105, SCannotOpenFile, {path, mode});
  }
  try {
    FFile = std::make_unique<TFileStream>(path, mode);
  } catch (const EFCreateError&) {
    RaiseVLR(10104, SCannotCreateFile, {path});
  } catch (const EFOpenError&) {
    RaiseVLR(10105, SCannotOpenFile, {path, mode});
  }
}

int32_t TVLRFileStream::Read(void* buffer, int32_t count) {
  if (file_faults_internal::Check(TFileOperation::Read) != 0) return 0;
  return FFile->Read(buffer, count);
}

int32_t TVLRFileStream::Write(const void* buffer, int32_t count) {
  int64_t short_bytes = -1;
  if (file_faults_internal::Check(TFileOperation::Write, &short_bytes) != 0) {
    if (short_bytes <= 0 || count <= 0) return 0;
    // A torn write: with count 4096 and short_bytes 100, the first 100 bytes go to the file.
    return FFile->Write(buffer, static_cast<int32_t>(std::min<int64_t>(count, short_bytes)));
  }
  return FFile->Write(buffer, count);
}

int64_t TVLRFileStream::Seek(int64_t offset, TSeekOrigin origin) { return FFile->Seek(offset, origin); }

void TVLRFileStream::SetSize(int64_t new_size) {
  if (const int error = file_faults_internal::Check(TFileOperation::Truncate)) {
    throw EOSError(Utf8ToWide(std::strerror(error)), error);
  }
  FFile->SetSize(new_size);
}

void TVLRFileStream::ZeroFill() {
  constexpr int32_t kChunk = 4096;
  uint8_t zeros[kChunk];
  std::memset(zeros, 0, sizeof(zeros));
  const int64_t size = GetSize();
  SetPosition(0);
  for (int64_t done = 0; done < size;) {
    // A 10000-byte file takes chunks of 4096, 4096 and 1808; a short write just advances done by
    // what was written.
    const auto n = static_cast<int32_t>(std::min<int64_t>(kChunk, size - done));
    const int32_t written = Write(zeros, n);
    // Without this a write that moves nothing would loop forever.
    if (written <= 0) break;
    done += written;
  }
}

}  // namespace vlr
