/*
 * Forwards each call to the COM stream, converting between the signed counts of TStream and the
 * unsigned ones of IStream.
 */
#include "flash-host/stream_based_on_istream.h"

int32_t TStreamBasedOnIStream::Read(void* buffer, int32_t count) {
  uint32_t read = 0;
  FStream->Read(buffer, static_cast<uint32_t>(count), &read);
  return static_cast<int32_t>(read);
}

int32_t TStreamBasedOnIStream::Write(const void* buffer, int32_t count) {
  uint32_t written = 0;
  FStream->Write(buffer, static_cast<uint32_t>(count), &written);
  return static_cast<int32_t>(written);
}

int64_t TStreamBasedOnIStream::Seek(int64_t offset, TSeekOrigin origin) {
  uint64_t position = 0;
  // The origin is passed by value, so TSeekOrigin must number its members as COM does: 0 start, 1
  // current, 2 end.
  FStream->Seek(offset, static_cast<uint32_t>(origin), &position);
  return static_cast<int64_t>(position);
}

void TStreamBasedOnIStream::SetSize(int64_t new_size) { FStream->SetSize(static_cast<uint64_t>(new_size)); }
