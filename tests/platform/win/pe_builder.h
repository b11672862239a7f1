// Test helper: builds a small PE32 image whose only section holds a resource
// directory with one RT_VERSION resource, laid out as the PE/COFF and
// version-resource documentation describes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/types.h"

namespace pe_builder {

using Bytes = std::vector<uint8_t>;

// Overwrites bytes in place and never grows the vector, so the field must already lie inside it.
// The bytes go in the host's order, which is the file's order on a little-endian machine.
inline void Put16(Bytes& b, size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }
inline void Put32(Bytes& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
inline void Pad4(Bytes& b) {
  while (b.size() % 4) b.push_back(0);
}

// One version-resource node: header, key, value, children.
inline Bytes Node(const std::u16string& key, uint16_t type, const Bytes& value, uint16_t value_length,
                  const std::vector<Bytes>& children) {
  // Room for three 16-bit fields, filled in last because the total length is known only then.
  Bytes b(6, 0);
  for (char16_t c : key + u'\0') {
    b.push_back(static_cast<uint8_t>(c));
    b.push_back(static_cast<uint8_t>(c >> 8));
  }
  // Brings the value to a multiple of 4: "VS_VERSION_INFO" takes 6 + 32 = 38 bytes and is padded
  // to 40.
  Pad4(b);
  b.insert(b.end(), value.begin(), value.end());
  for (const Bytes& child : children) {
    // Padding goes before a child, not after the last one, so it never counts in that child's own
    // length. Children start at multiples of 4, which keeps the alignment they were built with.
    Pad4(b);
    b.insert(b.end(), child.begin(), child.end());
  }
  Put16(b, 0, static_cast<uint16_t>(b.size()));
  Put16(b, 2, value_length);
  Put16(b, 4, type);
  return b;
}

inline Bytes Text(const std::u16string& text) {
  Bytes b;
  for (char16_t c : text + u'\0') {
    b.push_back(static_cast<uint8_t>(c));
    b.push_back(static_cast<uint8_t>(c >> 8));
  }
  return b;
}

struct Table {
  std::u16string block;
  std::vector<std::pair<std::u16string, std::u16string>> values;
};

inline Bytes VersionInfo(uint32_t file_ms, uint32_t file_ls, uint32_t product_ms, uint32_t product_ls,
                         const std::vector<Table>& tables) {
  Bytes fixed(52, 0);
  Put32(fixed, 0, 0xFEEF04BD);
  Put32(fixed, 4, 0x00010000);
  Put32(fixed, 8, file_ms);
  Put32(fixed, 12, file_ls);
  Put32(fixed, 16, product_ms);
  Put32(fixed, 20, product_ls);
  std::vector<Bytes> table_nodes;
  for (const Table& t : tables) {
    std::vector<Bytes> strings;
    for (const auto& [name, value] : t.values) {
      // The length of a text value counts characters with the closing NUL, so "Player" gives 7;
      // the binary block below gives its 52 in bytes.
      strings.push_back(Node(name, 1, Text(value), static_cast<uint16_t>(value.size() + 1), {}));
    }
    table_nodes.push_back(Node(t.block, 1, {}, 0, strings));
  }
  return Node(u"VS_VERSION_INFO", 0, fixed, 52, {Node(u"StringFileInfo", 1, {}, 0, table_nodes)});
}

// The image: DOS header, PE32 headers, one ".rsrc" section at RVA 0x1000.
inline Bytes Image(const Bytes& version) {
  // The section table starts at 0x138 and its single 40-byte header ends at 0x160, well before the
  // section's data at 0x200.
  constexpr size_t kPe = 0x40, kOptional = kPe + 24, kSections = kOptional + 224, kRaw = 0x200;
  constexpr uint32_t kRva = 0x1000;
  // Three directories of 16 bytes with one 8-byte entry each fill 0x48 bytes; the 16-byte data
  // entry ends at 0x58, where the version data begins.
  Bytes rsrc(0x58, 0);
  Put16(rsrc, 0x0E, 1);  // root: one id entry
  Put32(rsrc, 0x10, 16);
  // The high bit says that the offset leads to another directory. The language entry lacks it, so
  // its 0x48 leads to the data entry.
  Put32(rsrc, 0x14, 0x80000000u | 0x18);
  Put16(rsrc, 0x18 + 0x0E, 1);  // names: one id entry
  Put32(rsrc, 0x28, 1);
  Put32(rsrc, 0x2C, 0x80000000u | 0x30);
  Put16(rsrc, 0x30 + 0x0E, 1);  // languages: one id entry
  Put32(rsrc, 0x40, 0x0409);
  Put32(rsrc, 0x44, 0x48);
  // Directory offsets count from the start of the section, but the data entry holds an RVA, hence
  // the added kRva.
  Put32(rsrc, 0x48, kRva + 0x58);  // data entry
  Put32(rsrc, 0x4C, static_cast<uint32_t>(version.size()));
  rsrc.insert(rsrc.end(), version.begin(), version.end());

  Bytes image(kRaw, 0);
  image[0] = 'M';
  image[1] = 'Z';
  Put32(image, 0x3C, kPe);
  std::memcpy(&image[kPe], "PE\0\0", 4);
  Put16(image, kPe + 4, 0x14C);
  Put16(image, kPe + 6, 1);
  Put16(image, kPe + 20, 224);
  Put16(image, kOptional, 0x10B);
  Put32(image, kOptional + 92, 16);
  // Data directories take 8 bytes each from offset 96, so 16 further on is entry 2, the resources.
  Put32(image, kOptional + 96 + 16, kRva);
  Put32(image, kOptional + 96 + 20, static_cast<uint32_t>(rsrc.size()));
  std::memcpy(&image[kSections], ".rsrc", 5);
  Put32(image, kSections + 8, static_cast<uint32_t>(rsrc.size()));
  Put32(image, kSections + 12, kRva);
  Put32(image, kSections + 16, static_cast<uint32_t>(rsrc.size()));
  Put32(image, kSections + 20, kRaw);
  image.insert(image.end(), rsrc.begin(), rsrc.end());
  return image;
}

// 6.4.0.1130, product 6.4.0.0, a German and an English string block.
inline Bytes SampleImage() {
  // Each number packs two parts: 0x00060004 is 6 and 4, 0x0000046A is 0 and 1130. The empty
  // comment and the characters outside Latin-1 exercise readers of the strings.
  return Image(VersionInfo(0x00060004, 0x0000046A, 0x00060004, 0, {
      {u"040704E4", {{u"CompanyName", u"Quorvel GmbH"}, {u"ProductName", u"Kestrova"}, {u"Comments", u""}}},
      {u"040904E4", {{u"CompanyName", u"Quorvel Ltd \u20ac\u0142"}, {u"FileDescription", u"Player"}}},
  }));
}

}  // namespace pe_builder
