// TSynchronizedStreamWrapper: a stream that may be handed to code on any
// thread; every call on it is carried out on the main thread while the
// calling thread waits (Synchronize, platform/rtl/synchronize.h), and the
// stream it wraps is freed there too. The content manager wraps the
// adapters over content-provider streams in it, which are to be used on
// the main thread only.
//
// A call made on the main thread runs at once. An exception raised by the
// wrapped stream is raised again in the calling thread. The wrapper adds
// no checks: a short read or write returns the smaller count.
//
// Thread safety: one call at a time per wrapper (the caller's argument and
// result fields are the wrapper's own); calls on different wrappers are
// serialised by the main thread. The main thread must not wait for a
// thread that is inside a wrapper call.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/rtl/streams.h"

// Runs each stream operation of the wrapper on the main thread; one worker
// per operation.
class TSynchronizedStreamCaller {
 public:
  // stream is not owned here.
  explicit TSynchronizedStreamCaller(std::unique_ptr<TStream>& stream) : Stream(stream) {}

  void FreeStream();
  // The 32-bit size is sign-extended.
  void SetSize(int32_t new_size);
  void SetSize(int64_t new_size);
  int64_t GetSize();
  int32_t Read(void* buffer, int32_t count);
  int32_t Write(const void* buffer, int32_t count);
  // origin: 0 from the beginning, 1 from the current position, 2 from the
  // end; the offset is sign-extended and the result's low 32 bits returned.
  int32_t Seek(int32_t offset, uint16_t origin);
  int64_t Seek(int64_t offset, TSeekOrigin origin);

 private:
  std::unique_ptr<TStream>& Stream;
};

class TSynchronizedStreamWrapper : public TStream {
 public:
  explicit TSynchronizedStreamWrapper(std::unique_ptr<TStream> stream) : FStream(std::move(stream)) {}
  // Frees the wrapped stream on the main thread.
  ~TSynchronizedStreamWrapper() override;
  TSynchronizedStreamWrapper(const TSynchronizedStreamWrapper&) = delete;
  TSynchronizedStreamWrapper& operator=(const TSynchronizedStreamWrapper&) = delete;

  int64_t GetSize() override { return FStreamCaller.GetSize(); }
  void SetSize(int32_t new_size) { FStreamCaller.SetSize(new_size); }
  void SetSize(int64_t new_size) override { FStreamCaller.SetSize(new_size); }
  int32_t Read(void* buffer, int32_t count) override { return FStreamCaller.Read(buffer, count); }
  int32_t Write(const void* buffer, int32_t count) override { return FStreamCaller.Write(buffer, count); }
  int32_t Seek(int32_t offset, uint16_t origin) { return FStreamCaller.Seek(offset, origin); }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return FStreamCaller.Seek(offset, origin); }

 private:
  std::unique_ptr<TStream> FStream;
  TSynchronizedStreamCaller FStreamCaller{FStream};
};
