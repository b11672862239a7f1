// The framework's stream over a kernel file handle (kernel_files.h), which
// it owns and closes when it goes: how the virtual-zone kit's files, which
// the kit hands out as handles, are written.
#pragma once

#include "platform/flash/win32_types.h"
#include "platform/rtl/streams.h"

class THandleStream : public TStream {
 public:
  explicit THandleStream(HANDLE handle);
  ~THandleStream() override;
  THandleStream(const THandleStream&) = delete;
  THandleStream& operator=(const THandleStream&) = delete;

  // 0 moved when the handle fails (its last error tells why).
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  // -1 when the handle cannot seek there.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

  HANDLE Handle() const { return FHandle; }

 private:
  HANDLE FHandle;
};
