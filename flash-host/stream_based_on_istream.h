// TStreamBasedOnIStream: the platform's stream interface over a COM stream,
// so that the host writes into content-provider streams like into any
// stream. The results of the COM calls are not examined: a call that moves
// nothing, or a stream that reports no count, gives 0.
#pragma once

#include <memory>

#include "platform/com/istream.h"
#include "platform/rtl/streams.h"

class TStreamBasedOnIStream : public TStream {
 public:
  // Keeps a reference to stream for the adapter's life.
  explicit TStreamBasedOnIStream(std::shared_ptr<IStream> stream) : FStream(std::move(stream)) {}

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  // The stream's new position; 0 when it reports none.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t new_size) override;

 private:
  std::shared_ptr<IStream> FStream;
};
