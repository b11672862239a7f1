#include "vlr_crc.h"

#include <algorithm>

#include "platform/rtl/crc32_table.h"
#include "platform/rtl/locale.h"

namespace vlr {

uint32_t CRC32(uint32_t start, const void* data, int32_t length) {
  if (data == nullptr || length <= 0) return start;
  return Crc32Update(start, data, static_cast<size_t>(length));
}

uint32_t AnsiStringCRC32(AnsiStringView s, bool upper_case) {
  if (s.empty()) return 0;
  const AnsiString text = upper_case ? LocaleUpperCaseAnsi(s) : AnsiString(s);
  return CRC32(0, text.data(), static_cast<int32_t>(text.size()));
}

uint32_t WideStringCRC32(WideStringView s, bool upper_case) {
  // Hash the little-endian bytes of the (upper-cased) text whatever the
  // host order is, a piece at a time on the stack: names are hashed at
  // every look-up and every copy of a definition.
  constexpr size_t kPiece = 64;
  uint8_t bytes[kPiece * 2];
  uint32_t crc = 0;
  for (size_t start = 0; start < s.size(); start += kPiece) {
    const size_t count = std::min(kPiece, s.size() - start);
    for (size_t i = 0; i < count; ++i) {
      const char16_t c = upper_case ? LocaleUpperChar(s[start + i]) : s[start + i];
      bytes[2 * i] = static_cast<uint8_t>(c & 0xFF);
      bytes[2 * i + 1] = static_cast<uint8_t>(c >> 8);
    }
    crc = CRC32(crc, bytes, static_cast<int32_t>(count * 2));
  }
  return crc;
}

}  // namespace vlr
