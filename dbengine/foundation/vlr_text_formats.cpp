/*
 * Turns byte buffers into HEX or Base64 text and back through the two character tables in the
 * header. The encoders cut the input into 4-bit or 6-bit values and use them as table positions;
 * the decoders search the same tables and let the position found decide between digit, mark, pad
 * and stray character. The order of the table entries is therefore part of both formats. Nothing
 * is kept between calls.
 */
#include "vlr_text_formats.h"

#include <cstring>

#include "platform/rtl/format.h"

namespace vlr {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// Position of c among the first count characters of table, or -1.
int IndexIn(const char* table, int count, char c) {
  // The search is bounded by count, not by the table's terminating zero, so a zero character in
  // the text is not found and counts as foreign.
  const void* hit = std::memchr(table, c, static_cast<size_t>(count));
  return hit ? static_cast<int>(static_cast<const char*>(hit) - table) : -1;
}

bool AllIn(const char* table, AnsiStringView text) {
  const int count = static_cast<int>(std::strlen(table));
  for (char c : text) {
    if (IndexIn(table, count, c) < 0) return false;
  }
  return true;
}

}  // namespace

AnsiString HEXEncode(const void* buffer, int32_t size) {
  AnsiString text;
  if (size <= 0) return text;
  text.resize(static_cast<size_t>(size) * 2);
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  for (int32_t i = 0; i < size; ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  return text;
}

bool TryHEXDecode(AnsiStringView text, AnsiString& bytes) {
  bytes.clear();
  bool mark_seen = false;
  bool high_pending = false;
  uint8_t high = 0;
  for (char c : text) {
    // The count 18 covers the digits and the marks X and $ but stops before the separators, so a
    // blank gives -1 and fails. The lower-case digits also lie past it and are computed instead:
    // 'c' becomes 12.
    int value = IndexIn(kHEXCharTable, 18, c);
    if (value < 0 && c >= 'a' && c <= 'f') value = c - 'a' + 10;
    // The bytes decoded so far stay in the output on failure; the false result tells the caller to
    // ignore them.
    if (value < 0) return false;
    if (value >= 16) {  // X or $
      if (!mark_seen) {
        mark_seen = true;
        // In "0X1F" the leading 0 is waiting as a high nibble when X arrives. Dropping it lets 1
        // and F pair up into the byte 0x1F.
        bytes.clear();
        high_pending = false;
      }
      continue;
    }
    if (!high_pending) {
      high = static_cast<uint8_t>(value);
      high_pending = true;
    } else {
      bytes.push_back(static_cast<char>(high << 4 | value));
      high_pending = false;
    }
  }
  return true;
}

AnsiString HEXDecode(AnsiStringView text) {
  AnsiString bytes;
  if (!TryHEXDecode(text, bytes)) throw ETextFormatError(Format(SInvalidTextFormat, {u"HEX"}));
  return bytes;
}

bool HEXIsValid(AnsiStringView text) { return AllIn(kHEXCharTable, text); }

AnsiString MIME64Encode(const void* buffer, int32_t size) {
  AnsiString text;
  if (size <= 0) return text;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  text.reserve((static_cast<size_t>(size) + 2) / 3 * 4);
  for (int32_t i = 0; i < size; i += 3) {
    const int left = size - i < 3 ? size - i : 3;
    // Bytes missing from the last group stay zero in the 24 bits. The single byte 0x41 gives
    // 0x410000, whose first two 6-bit values are both 16, hence "QQ==".
    uint32_t group = static_cast<uint32_t>(bytes[i]) << 16;
    if (left > 1) group |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (left > 2) group |= bytes[i + 2];
    text += kMIME64CharTable[group >> 18 & 0x3F];
    text += kMIME64CharTable[group >> 12 & 0x3F];
    text += left > 1 ? kMIME64CharTable[group >> 6 & 0x3F] : '=';
    text += left > 2 ? kMIME64CharTable[group & 0x3F] : '=';
  }
  return text;
}

AnsiString MIME64Decode(AnsiStringView text) {
  AnsiString bytes;
  uint32_t group = 0;
  int symbols = 0;
  for (char c : text) {
    const int value = IndexIn(kMIME64CharTable, 65, c);
    if (value < 0) continue;
    if (value == 64) break;  // "=" ends the text
    group = group << 6 | static_cast<uint32_t>(value);
    if (++symbols == 4) {
      bytes += static_cast<char>(group >> 16);
      bytes += static_cast<char>(group >> 8);
      bytes += static_cast<char>(group);
      group = 0;
      symbols = 0;
    }
  }
  // Three symbols carry 18 bits, two bytes and 2 spare bits; two carry 12, one byte and 4 spare
  // bits. The shifts drop the spare bits: "QQ" is 16 << 6 | 16 = 1040, and 1040 >> 4 is 0x41
  // again.
  if (symbols == 3) {
    bytes += static_cast<char>(group >> 10);
    bytes += static_cast<char>(group >> 2);
  } else if (symbols == 2) {
    bytes += static_cast<char>(group >> 4);
  }
  return bytes;
}

bool MIME64IsValid(AnsiStringView text) { return AllIn(kMIME64CharTable, text); }

}  // namespace vlr
