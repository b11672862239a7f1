#include "crc32_table.h"

#include <zlib.h>

namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

const std::array<uint32_t, 256>& Crc32Table() { return kTable; }

uint32_t Crc32Update(uint32_t crc, const void* data, size_t length) {
  if (length == 0) return crc;
  // zlib's routine is the same CRC, many bytes a step, with the register
  // inverted before and after; inverting around it undoes both.
  return ~static_cast<uint32_t>(crc32_z(~crc, static_cast<const Bytef*>(data), length));
}
