// A bounded view of bytes: every read names an offset and answers false
// when the bytes are not all inside the view. The image readers read
// everything that comes from an image through one.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/rtl/types.h"

class TByteView {
 public:
  TByteView() = default;
  TByteView(const uint8_t* data, uint64_t size) : FData(data), FSize(data ? size : 0) {}

  uint64_t Size() const { return FSize; }
  const uint8_t* Data() const { return FData; }
  bool Has(uint64_t offset, uint64_t count) const { return offset <= FSize && count <= FSize - offset; }

  template <class T>
  bool Get(uint64_t offset, T& value) const {
    if (!Has(offset, sizeof(T))) return false;
    std::memcpy(&value, FData + offset, sizeof(T));  // little-endian, as this machine
    return true;
  }

  // The zero-terminated text at offset; false when no zero comes before the
  // end of the view.
  bool GetText(uint64_t offset, AnsiString& text) const {
    if (offset >= FSize) return false;
    const void* end = std::memchr(FData + offset, 0, FSize - offset);
    if (!end) return false;
    text.assign(reinterpret_cast<const char*>(FData + offset), static_cast<const uint8_t*>(end) - FData - offset);
    return true;
  }

 private:
  const uint8_t* FData = nullptr;
  uint64_t FSize = 0;
};
