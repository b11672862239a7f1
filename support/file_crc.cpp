/*
 * Computes CRC-32 values over a buffer or a whole file. UpdateCRC32 can be chained over blocks;
 * starting at 0xFFFFFFFF and complementing the end value gives what FileCRC32 gives for the same
 * bytes.
 */
#include "file_crc.h"

#include <cerrno>
#include <vector>

#include <unistd.h>

#include "platform/rtl/crc32_table.h"
#include "platform/win/files.h"

uint32_t UpdateCRC32(uint32_t crc, const void* buffer, int32_t count) {
  // A negative count would turn into a huge size_t below.
  if (count <= 0) return crc;
  return Crc32Update(crc, buffer, static_cast<size_t>(count));
}

uint32_t FileCRC32(const WideString& file_name) {
  constexpr size_t kBlockSize = 65536;
  const int fd = OpenRegularFileForRead(file_name);
  if (fd < 0) return 0;
  std::vector<uint8_t> block(kBlockSize);
  uint32_t crc = 0xFFFFFFFFu;
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), kBlockSize);
    // A signal interrupted the read before any data arrived; ending here would give the CRC of a
    // part of the file.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the end, or a read error: the CRC of what was read
    crc = Crc32Update(crc, block.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  return ~crc;
}
