// Little-endian integers and UTF-16LE text at any address of a stored form.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/rtl/types.h"

namespace vlr {

// An integer whose bytes in memory are already its stored form: the
// compiler does not merge the byte loop of an 8-byte value into one access.
template <class T>
inline constexpr bool kStoredAsInMemory =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && std::endian::native == std::endian::little;

template <class T>
void PutLE(uint8_t* at, T value) {
  if constexpr (kStoredAsInMemory<T>) {
    std::memcpy(at, &value, sizeof(T));
  } else {
    const auto bits = static_cast<uint64_t>(value);
    for (size_t i = 0; i < sizeof(T); ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
  }
}

template <class T>
T GetLE(const uint8_t* at) {
  if constexpr (kStoredAsInMemory<T>) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
  } else {
    uint64_t bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i) bits |= uint64_t{at[i]} << (8 * i);
    return static_cast<T>(bits);
  }
}

// Writes the text's code units, 2 * text.size() bytes.
inline void PutUtf16LE(uint8_t* at, WideStringView text) {
  for (size_t i = 0; i < text.size(); ++i) PutLE(at + 2 * i, static_cast<uint16_t>(text[i]));
}

// Reads units code units (2 * units bytes).
inline WideString GetUtf16LE(const uint8_t* at, size_t units) {
  WideString text(units, u'\0');
  for (size_t i = 0; i < units; ++i) text[i] = static_cast<char16_t>(GetLE<uint16_t>(at + 2 * i));
  return text;
}

}  // namespace vlr
