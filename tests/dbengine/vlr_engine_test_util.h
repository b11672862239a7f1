// Helpers shared by the engine's test programs: capturing the engine error a
// body raises, stored forms in and out of memory streams, and a memory stream
// that moves fewer bytes than asked.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/text.h"

namespace vlr::test_util {

// The code and message (UTF-8) of the EVLRException body raises; {0, ""}
// when it raises nothing.
template <class Body>
std::pair<int32_t, std::string> Failure(Body&& body) {
  try {
    body();
  } catch (const EVLRException& e) {
    return {e.NativeError(), U8(e.Message())};
  }
  return {0, ""};
}

template <class Body>
int32_t FailureCode(Body&& body) {
  return Failure(std::forward<Body>(body)).first;
}

// Everything a memory stream holds.
inline std::vector<uint8_t> StreamBytes(const TMemoryStream& stream) {
  return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size());
}

// A memory stream holding bytes, positioned at its start.
inline TMemoryStream StreamOf(const std::vector<uint8_t>& bytes) {
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  stream.SetPosition(0);
  return stream;
}

// A memory stream that takes at most `room` more bytes and reads at most
// `read_room` more bytes (negative: no limit).
class TLimitedStream : public TMemoryStream {
 public:
  explicit TLimitedStream(int64_t room, int64_t read_room = -1) : FRoom(room), FReadRoom(read_room) {}
  int32_t Write(const void* buffer, int32_t count) override {
    const auto n = static_cast<int32_t>(std::min<int64_t>(count, FRoom));
    const int32_t written = TMemoryStream::Write(buffer, n);
    FRoom -= written;
    return written;
  }
  int32_t Read(void* buffer, int32_t count) override {
    const auto n = FReadRoom < 0 ? count : static_cast<int32_t>(std::min<int64_t>(count, FReadRoom));
    const int32_t read = TMemoryStream::Read(buffer, n);
    if (FReadRoom >= 0) FReadRoom -= read;
    return read;
  }

 private:
  int64_t FRoom;
  int64_t FReadRoom;
};

}  // namespace vlr::test_util
