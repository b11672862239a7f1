#include "vlr_crc.h"

#include <vector>

#include "platform/rtl/crc32_table.h"
#include "platform/rtl/locale.h"
#include "vlr_little_endian_internal.h"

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
  if (s.empty()) return 0;
  const WideString text = upper_case ? LocaleUpperCaseWide(s) : WideString(s);
  // Hash the little-endian bytes whatever the host order is.
  std::vector<uint8_t> bytes(text.size() * 2);
  PutUtf16LE(bytes.data(), text);
  return CRC32(0, bytes.data(), static_cast<int32_t>(bytes.size()));
}

}  // namespace vlr
