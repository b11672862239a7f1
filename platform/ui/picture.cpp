/*
 * Finds the format and size of a picture from its leading bytes, without decoding any pixels.
 * ReadPictureHeader picks a reader by signature, and the reader checks lengths before it touches
 * the fields behind them and fills the header only on success. TPicture::LoadFromStream collects
 * the stream's remaining bytes, passes them on and turns a reported reason into an exception.
 * Width and height leave the readers as positive values that fit in int32_t.
 */
#include "platform/ui/picture.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/rtl/crc32_table.h"

namespace {

constexpr uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr int64_t kMaxPngDimension = 0x7FFFFFFF;

uint32_t BigEndian32(const uint8_t* p) {
  // Each byte is widened before the shift, since a promoted int could not hold a top byte of 0x80
  // or more shifted by 24. The bytes 00 00 00 0D give 13.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t BigEndian16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint16_t LittleEndian16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t LittleEndian32(const uint8_t* p) {
  uint32_t value;
  std::memcpy(&value, p, 4);  // the build is little-endian, as the stored forms
  return value;
}

// The size is compared first, so data shorter than the prefix is a mismatch and is never read past
// its end.
bool StartsWith(std::span<const uint8_t> data, const void* prefix, size_t size) {
  return data.size() >= size && std::memcmp(data.data(), prefix, size) == 0;
}

// Each reader gives false for a damaged header, leaving the header unset.

bool ReadPng(std::span<const uint8_t> data, TPictureHeader& header) {
  // signature 8, length 4, type 4, data 13, CRC 4
  constexpr size_t kIhdrEnd = 8 + 4 + 4 + 13 + 4;
  if (data.size() < kIhdrEnd) return false;
  // Offsets from here: length at 0, type at 4, width at 8, height at 12 and the CRC at 21, which
  // makes 33 bytes with the signature.
  const uint8_t* chunk = data.data() + 8;
  if (BigEndian32(chunk) != 13 || std::memcmp(chunk + 4, "IHDR", 4) != 0) return false;
  // The stored CRC covers type and data: a header that lies fails it.
  const uint32_t crc = ~Crc32Update(0xFFFFFFFFu, chunk + 4, 4 + 13);
  if (crc != BigEndian32(chunk + 8 + 13)) return false;
  const uint32_t width = BigEndian32(chunk + 8);
  const uint32_t height = BigEndian32(chunk + 12);
  // The upper bound keeps the casts to int32_t below from turning negative.
  if (width == 0 || height == 0 || width > kMaxPngDimension || height > kMaxPngDimension) return false;
  header = {TPictureFormat::PNG, static_cast<int32_t>(width), static_cast<int32_t>(height)};
  return true;
}

bool ReadGif(std::span<const uint8_t> data, TPictureHeader& header) {
  // Six bytes of signature and two 16-bit sizes.
  if (data.size() < 10) return false;
  const uint16_t width = LittleEndian16(data.data() + 6);
  const uint16_t height = LittleEndian16(data.data() + 8);
  if (width == 0 || height == 0) return false;
  header = {TPictureFormat::GIF, width, height};
  return true;
}

bool ReadBmp(std::span<const uint8_t> data, TPictureHeader& header) {
  constexpr size_t kFileHeader = 14;
  constexpr uint32_t kCoreHeader = 12, kInfoHeader = 40, kLargestHeader = 124;
  if (data.size() < kFileHeader + 4) return false;
  const uint8_t* info = data.data() + kFileHeader;
  const uint32_t size = LittleEndian32(info);
  // The size field decides the layout read below: 12 means 16-bit dimensions, 40 to 124 means
  // 32-bit signed ones.
  if (size != kCoreHeader && (size < kInfoHeader || size > kLargestHeader)) return false;
  if (data.size() < kFileHeader + size) return false;
  // 64 bits wide, so that negating a height of -2^31 does not overflow; the result, 2^31, then
  // fails the range check. A height of -480 becomes 480.
  int64_t width, height;
  if (size == kCoreHeader) {
    width = LittleEndian16(info + 4);
    height = LittleEndian16(info + 6);
  } else {
    width = static_cast<int32_t>(LittleEndian32(info + 4));
    height = static_cast<int32_t>(LittleEndian32(info + 8));
  }
  height = height < 0 ? -height : height;  // rows stored top down; -2^31 has no size
  if (width <= 0 || height == 0 || height > kMaxPngDimension) return false;
  header = {TPictureFormat::BMP, static_cast<int32_t>(width), static_cast<int32_t>(height)};
  return true;
}

bool IsStartOfFrame(uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks from segment to segment until a frame header gives the size. At each turn of the loop, at
// stands where the next marker must begin, and running out of data counts as damage.
bool ReadJpeg(std::span<const uint8_t> data, TPictureHeader& header) {
  size_t at = 2;  // after the start of image
  while (at < data.size()) {
    if (data[at] != 0xFF) return false;  // every segment starts with a marker
    while (at < data.size() && data[at] == 0xFF) ++at;  // fill bytes
    if (at >= data.size()) return false;
    const uint8_t marker = data[at++];
    // Markers that stand alone, without a length.
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    // A scan or the end before any frame: the header never came.
    if (marker == 0xDA || marker == 0xD9 || marker == 0x00) return false;
    // Subtracting from the size cannot wrap, because at is never beyond the end here.
    if (data.size() - at < 2) return false;
    const uint16_t length = BigEndian16(data.data() + at);
    // A length counts its own two bytes, so less than 2 is impossible. The check against the
    // remaining bytes keeps the frame fields and the next step within the data.
    if (length < 2 || length > data.size() - at) return false;
    if (IsStartOfFrame(marker)) {
      // length 2, precision 1, height 2, width 2, component count 1
      if (length < 8) return false;
      const uint16_t height = BigEndian16(data.data() + at + 3);
      const uint16_t width = BigEndian16(data.data() + at + 5);
      if (width == 0 || height == 0) return false;
      header = {TPictureFormat::JPEG, width, height};
      return true;
    }
    // With at on the length field, adding the length lands on the next marker: after FF E0 00 10
    // it moves 16 bytes on from the 00.
    at += length;
  }
  return false;
}

}  // namespace

// Sets reason on every path, to null on success, so callers can test it alone.
TPictureHeader ReadPictureHeader(std::span<const uint8_t> data, const char16_t*& reason) {
  TPictureHeader header;
  bool read = false;
  if (StartsWith(data, kPngSignature, sizeof kPngSignature)) {
    read = ReadPng(data, header);
  } else if (StartsWith(data, "GIF87a", 6) || StartsWith(data, "GIF89a", 6)) {
    read = ReadGif(data, header);
  } else if (StartsWith(data, "BM", 2)) {
    read = ReadBmp(data, header);
  } else if (StartsWith(data, "\xFF\xD8\xFF", 3)) {
    read = ReadJpeg(data, header);
  } else {
    reason = SUnknownPictureFormat;
    return {};
  }
  reason = read ? nullptr : SDamagedPictureHeader;
  return read ? header : TPictureHeader{};
}

void TPicture::LoadFromStream(TStream& stream) {
  // Cleared first, so an exception from the stream or from a bad header leaves the picture empty
  // instead of showing the previous one.
  Clear();
  const int64_t size = std::max<int64_t>(stream.GetSize() - stream.GetPosition(), 0);
  std::vector<uint8_t> data;
  // Read in pieces: the stream's size is what it says it holds, not yet read.
  constexpr int32_t kPiece = 1 << 16;
  for (int64_t done = 0; done < size;) {
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(size - done, kPiece));
    // Grows by one piece and is trimmed below to what arrived. For 100000 bytes the requests are
    // 65536 and then 34464, if each is met in full.
    data.resize(static_cast<size_t>(done) + static_cast<size_t>(want));
    const int32_t got = stream.Read(data.data() + done, want);
    // A stream that ends early is not an error in itself; the header is read from the bytes that
    // came.
    if (got <= 0) break;
    done += got;
    data.resize(static_cast<size_t>(done));
  }
  const char16_t* reason = nullptr;
  const TPictureHeader header = ReadPictureHeader(data, reason);
  if (reason != nullptr) throw EInvalidGraphic(reason);
  FHeader = header;
}
