// Test helper: builds PE32 images byte by byte, for the cases the linked
// fixtures cannot show (damaged headers and tables, sections whose raw data
// is longer than their virtual size, chosen relocation blocks).
//
// Layout: headers in the first 0x200 bytes (DOS header, PE signature at
// 0x40, file header, a 224-byte optional header with 16 directories, the
// section table); then each section's raw bytes at the next multiple of
// 0x200. Fields sit at the offsets the PE/COFF format gives them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace pe_test {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, size_t at, uint16_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  std::memcpy(&b[at], &v, 2);
}
inline void Put32(Bytes& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  std::memcpy(&b[at], &v, 4);
}
inline uint32_t Get32(const Bytes& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}
inline void PutText(Bytes& b, size_t at, const std::string& text) {
  if (b.size() < at + text.size() + 1) b.resize(at + text.size() + 1);
  std::memcpy(&b[at], text.c_str(), text.size() + 1);
}

// Offsets of the built headers.
inline constexpr size_t kPeOffset = 0x40;
inline constexpr size_t kOptionalHeader = kPeOffset + 24;
inline constexpr size_t kDirectories = kOptionalHeader + 96;
inline constexpr size_t kSectionTable = kOptionalHeader + 224;
inline constexpr size_t kHeaderSize = 0x200;

struct TSection {
  uint32_t VirtualAddress = 0;
  uint32_t VirtualSize = 0;
  Bytes Raw;  // SizeOfRawData is its size
};

struct TImage {
  uint32_t ImageBase = 0x10000000;
  uint32_t SizeOfImage = 0x4000;
  uint32_t EntryPoint = 0;
  uint32_t Directories[16][2] = {};
  std::vector<TSection> Sections;

  void SetDirectory(int index, uint32_t rva, uint32_t size) {
    Directories[index][0] = rva;
    Directories[index][1] = size;
  }

  Bytes Build() const {
    Bytes b(kHeaderSize, 0);
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, kPeOffset);
    std::memcpy(&b[kPeOffset], "PE\0\0", 4);
    Put16(b, kPeOffset + 4, 0x14C);  // i386
    Put16(b, kPeOffset + 6, static_cast<uint16_t>(Sections.size()));
    Put16(b, kPeOffset + 20, 224);
    Put16(b, kOptionalHeader, 0x10B);
    Put32(b, kOptionalHeader + 16, EntryPoint);
    Put32(b, kOptionalHeader + 28, ImageBase);
    Put32(b, kOptionalHeader + 32, 0x1000);  // section alignment
    Put32(b, kOptionalHeader + 36, 0x200);   // file alignment
    Put32(b, kOptionalHeader + 56, SizeOfImage);
    Put32(b, kOptionalHeader + 60, kHeaderSize);
    Put32(b, kOptionalHeader + 92, 16);
    for (int i = 0; i < 16; ++i) {
      Put32(b, kDirectories + 8 * i, Directories[i][0]);
      Put32(b, kDirectories + 8 * i + 4, Directories[i][1]);
    }
    size_t raw_at = kHeaderSize;
    for (size_t i = 0; i < Sections.size(); ++i) {
      const TSection& s = Sections[i];
      const size_t header = kSectionTable + 40 * i;
      std::memcpy(&b[header], ".sect", 5);
      Put32(b, header + 8, s.VirtualSize);
      Put32(b, header + 12, s.VirtualAddress);
      Put32(b, header + 16, static_cast<uint32_t>(s.Raw.size()));
      Put32(b, header + 20, s.Raw.empty() ? 0 : static_cast<uint32_t>(raw_at));
      if (s.Raw.empty()) continue;
      b.resize(raw_at);
      b.insert(b.end(), s.Raw.begin(), s.Raw.end());
      raw_at = (b.size() + 0x1FF) / 0x200 * 0x200;
    }
    return b;
  }
};

// One section at 0x1000 whose raw bytes the caller fills (size bytes).
inline TImage OneSectionImage(uint32_t size = 0x1000) {
  TImage image;
  TSection s;
  s.VirtualAddress = 0x1000;
  s.VirtualSize = size;
  s.Raw.assign(size, 0);
  image.Sections.push_back(s);
  image.SizeOfImage = 0x1000 + ((size + 0xFFF) & ~0xFFFu);
  return image;
}

// The whole file, or nothing when it cannot be read.
inline Bytes FileBytes(const char* path) {
  Bytes bytes;
  if (FILE* f = std::fopen(path, "rb")) {
    uint8_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return bytes;
}

}  // namespace pe_test
