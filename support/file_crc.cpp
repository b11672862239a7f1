#include "file_crc.h"

#include <vector>

#include "platform/rtl/crc32_table.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"

uint32_t UpdateCRC32(uint32_t crc, const void* buffer, int32_t count) {
  if (count <= 0) return crc;
  return Crc32Update(crc, buffer, static_cast<size_t>(count));
}

uint32_t FileCRC32(const WideString& file_name) {
  constexpr int32_t kBlockSize = 65536;
  try {
    TFileStream file(file_name, fmOpenRead | fmShareDenyNone);
    std::vector<uint8_t> block(kBlockSize);
    uint32_t crc = 0xFFFFFFFFu;
    int32_t n;
    do {
      n = file.Read(block.data(), kBlockSize);
      crc = UpdateCRC32(crc, block.data(), n);
    } while (n == kBlockSize);
    return ~crc;
  } catch (const EStreamError&) {
    return 0;
  }
}
