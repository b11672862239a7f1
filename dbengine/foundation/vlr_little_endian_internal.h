// Little-endian integers at any address of a stored form.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vlr {

template <class T>
void PutLE(uint8_t* at, T value) {
  const auto bits = static_cast<uint64_t>(value);
  for (size_t i = 0; i < sizeof(T); ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

template <class T>
T GetLE(const uint8_t* at) {
  uint64_t bits = 0;
  for (size_t i = 0; i < sizeof(T); ++i) bits |= uint64_t{at[i]} << (8 * i);
  return static_cast<T>(bits);
}

}  // namespace vlr
