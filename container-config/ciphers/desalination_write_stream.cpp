/*
 * Strips a fixed-length prefix from a byte stream, even when it arrives split over several writes.
 */
#include "desalination_write_stream.h"

#include <algorithm>

int32_t TDesalinationWriteStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  // A volume of 3 and a count of 5 drop 3 bytes and forward 2; a negative volume counts as 0.
  const int32_t dropped = std::min(std::max(FSaltVolume, 0), count);
  FSaltVolume -= dropped;
  int32_t accepted = 0;
  if (count > dropped && FFreshwaterStream != nullptr) {
    accepted = FFreshwaterStream->Write(static_cast<const uint8_t*>(buffer) + dropped, count - dropped);
  }
  return dropped + accepted;
}

int64_t TDesalinationWriteStream::Seek(int64_t offset, TSeekOrigin origin) {
  return FFreshwaterStream != nullptr ? FFreshwaterStream->Seek(offset, origin) : 0;
}
