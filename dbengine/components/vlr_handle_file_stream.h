// TVLRHandleFileStream: an engine stream over an open file handle, for the
// files a backup and a restore read and write (the handle's faults reach
// them, as the tests inject them).
//
// The stream's size is fixed by the caller: reads end there, even when the
// file grows meanwhile, and writes stop there (a write beyond moves only the
// bytes up to the limit, so a caller's short-write check fires). A failed
// transfer moves fewer bytes and keeps its errno value in Error().
//
// Written bytes are handed to the disk in stretches as they come, without
// waiting: the flush before the file replaces its target then finds most of
// them written, instead of waiting for the whole file at the end.
#pragma once

#include <cstdint>

#include "dbengine/codecs/vlr_stream.h"

class TFileHandle;

namespace vlr {

class TVLRHandleFileStream : public TVLRStream {
 public:
  // size: the bytes readable from the file; limit: the furthest a write may
  // reach (the stream's size grows with the writes up to it).
  TVLRHandleFileStream(TFileHandle& file, int64_t size, int64_t limit);

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return FSize; }
  // Cuts or grows the file within the limit.
  void SetSize(int64_t new_size) override;
  int Error() const { return FError; }

 private:
  TFileHandle& FFile;
  int64_t FSize;
  int64_t FLimit;
  int64_t FPosition = 0;
  int FError = 0;
  // Written bytes not yet handed to the disk: [FWriteBackFrom, FWriteBackTo).
  int64_t FWriteBackFrom = 0;
  int64_t FWriteBackTo = 0;
};

}  // namespace vlr
