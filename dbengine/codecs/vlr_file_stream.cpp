#include "dbengine/codecs/vlr_file_stream.h"

#include <algorithm>
#include <cstring>

#include "dbengine/codecs/vlr_stream_messages.h"
#include "dbengine/foundation/vlr_exception.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"

namespace vlr {

TVLRFileStream::TVLRFileStream(const AnsiString& file_name, uint16_t mode) : FFileName(file_name), FMode(mode) {
  Open(AnsiToWide(file_name), mode);
}

TVLRFileStream::TVLRFileStream(const WideString& file_name, uint16_t mode)
    : FUnicodeFileName(file_name), FMode(mode) {
  Open(file_name, mode);
}

TVLRFileStream::~TVLRFileStream() = default;

void TVLRFileStream::Open(const WideString& path, uint16_t mode) {
  try {
    FFile = std::make_unique<TFileStream>(path, mode);
  } catch (const EFCreateError&) {
    RaiseVLR(10104, SCannotCreateFile, {path});
  } catch (const EFOpenError&) {
    RaiseVLR(10105, SCannotOpenFile, {path, mode});
  }
}

int32_t TVLRFileStream::Read(void* buffer, int32_t count) { return FFile->Read(buffer, count); }

int32_t TVLRFileStream::Write(const void* buffer, int32_t count) { return FFile->Write(buffer, count); }

int64_t TVLRFileStream::Seek(int64_t offset, TSeekOrigin origin) { return FFile->Seek(offset, origin); }

void TVLRFileStream::SetSize(int64_t new_size) { FFile->SetSize(new_size); }

void TVLRFileStream::ZeroFill() {
  constexpr int32_t kChunk = 4096;
  uint8_t zeros[kChunk];
  std::memset(zeros, 0, sizeof(zeros));
  const int64_t size = GetSize();
  SetPosition(0);
  for (int64_t done = 0; done < size;) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(kChunk, size - done));
    const int32_t written = Write(zeros, n);
    if (written <= 0) break;
    done += written;
  }
}

}  // namespace vlr
