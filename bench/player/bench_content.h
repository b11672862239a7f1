// Content for the player's benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace player_bench {

// Half-compressible bytes: runs of noise and of one byte.
inline std::string HalfCompressibleContent(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    bytes[i] = (i / 16) % 2 == 0 ? static_cast<char>(x >> 24) : static_cast<char>(seed);
  }
  return bytes;
}

}  // namespace player_bench
