// Picture headers as the four formats write them, for the tests and the
// fuzz target of the header reader (platform/ui/picture.h). Only the bytes
// a header reader looks at are real; the rest is filler.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/crc32_table.h"

namespace ui_test {

inline void PutBigEndian(std::vector<uint8_t>& bytes, uint32_t value, int width) {
  for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
}
inline void PutLittleEndian(std::vector<uint8_t>& bytes, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Signature and IHDR with its CRC.
inline std::vector<uint8_t> PngBytes(uint32_t width, uint32_t height) {
  std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  PutBigEndian(bytes, 13, 4);
  const size_t type_at = bytes.size();
  bytes.insert(bytes.end(), {'I', 'H', 'D', 'R'});
  PutBigEndian(bytes, width, 4);
  PutBigEndian(bytes, height, 4);
  bytes.insert(bytes.end(), {8, 6, 0, 0, 0});  // depth, colour type, methods
  PutBigEndian(bytes, ~Crc32Update(0xFFFFFFFFu, bytes.data() + type_at, 17), 4);
  bytes.insert(bytes.end(), {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82});
  return bytes;
}

inline std::vector<uint8_t> GifBytes(uint16_t width, uint16_t height) {
  std::vector<uint8_t> bytes = {'G', 'I', 'F', '8', '9', 'a'};
  PutLittleEndian(bytes, width, 2);
  PutLittleEndian(bytes, height, 2);
  bytes.insert(bytes.end(), {0, 0, 0, ';'});
  return bytes;
}

// A bitmap with a header of info_size bytes (12, or 40 to 124).
inline std::vector<uint8_t> BmpBytes(int32_t width, int32_t height, uint32_t info_size = 40) {
  std::vector<uint8_t> bytes = {'B', 'M'};
  PutLittleEndian(bytes, 14 + info_size, 4);  // file size: no pixels
  PutLittleEndian(bytes, 0, 4);
  PutLittleEndian(bytes, 14 + info_size, 4);  // pixel offset
  PutLittleEndian(bytes, info_size, 4);
  const int width_bytes = info_size == 12 ? 2 : 4;
  PutLittleEndian(bytes, static_cast<uint32_t>(width), width_bytes);
  PutLittleEndian(bytes, static_cast<uint32_t>(height), width_bytes);
  bytes.resize(14 + info_size, 0);
  return bytes;
}

// Start of image, an application segment of app_size bytes before the
// frame (as a camera's picture carries), the frame, a scan and the end.
inline std::vector<uint8_t> JpegBytes(uint16_t width, uint16_t height, uint16_t app_size = 16,
                                      uint8_t frame_marker = 0xC0) {
  std::vector<uint8_t> bytes = {0xFF, 0xD8, 0xFF, 0xE0};
  PutBigEndian(bytes, app_size, 2);
  bytes.resize(bytes.size() + app_size - 2, 'x');
  bytes.insert(bytes.end(), {0xFF, 0xFF, frame_marker});  // with a fill byte
  PutBigEndian(bytes, 11, 2);
  bytes.push_back(8);
  PutBigEndian(bytes, height, 2);
  PutBigEndian(bytes, width, 2);
  bytes.insert(bytes.end(), {1, 1, 0x11, 0});
  bytes.insert(bytes.end(), {0xFF, 0xDA, 0, 2, 0xFF, 0xD9});
  return bytes;
}

}  // namespace ui_test
