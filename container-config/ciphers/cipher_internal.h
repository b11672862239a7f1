// Helpers shared by the cipher library's own files; not for other folders.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"

// The first n bytes of a block buffer. A buffer shorter than a block is a
// mistake of the caller inside this library; it raises instead of reading on.
inline const uint8_t* BlockIn(const TMemoryStream& block, size_t n) {
  if (block.Size() < static_cast<int64_t>(n)) throw Exception(u"Block buffer too short.");
  return block.Memory();
}

// The first n bytes of an output block buffer, grown to n bytes when shorter.
inline uint8_t* BlockOut(TMemoryStream& block, size_t n) {
  if (block.GetSize() < static_cast<int64_t>(n)) block.SetSize(static_cast<int64_t>(n));
  return block.Memory();
}

inline uint32_t LoadBigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

inline void StoreBigEndian32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
