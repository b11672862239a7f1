/*
 * Converts between bytes and Base64 text in groups of 3 bytes and 4 characters, and moves raw
 * bytes between strings and streams. Encoding may use a caller's alphabet, but decoding knows only
 * the standard one, through a lookup table built at compile time.
 */
#include "base64.h"

#include <array>
#include <cstring>

#include "platform/rtl/exception.h"

namespace {

constexpr uint8_t kNotInAlphabet = 255;

constexpr std::array<uint8_t, 256> MakeDecodeTable() {
  std::array<uint8_t, 256> table{};
  for (auto& v : table) v = kNotInAlphabet;
  // Stops at 64 so that the array's terminating NUL does not become a valid character.
  for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(kBase64Alphabet[i])] = static_cast<uint8_t>(i);
  return table;
}

constexpr std::array<uint8_t, 256> kDecodeTable = MakeDecodeTable();

}  // namespace

AnsiString EncodeStreamBase64(TStream& stream, AnsiStringView alphabet) {
  if (alphabet.empty()) alphabet = kBase64Alphabet;
  if (alphabet.size() != 64) throw EArgumentException(u"A Base64 alphabet has 64 characters.");
  stream.SetPosition(0);
  AnsiString result;
  uint8_t group[3];
  for (int32_t n; (n = stream.Read(group, 3)) > 0;) {
    // A short read leaves bytes of the previous group behind, which would otherwise leak into the
    // last character.
    if (n < 3) std::memset(group + n, 0, static_cast<size_t>(3 - n));
    const uint32_t bits = (uint32_t{group[0]} << 16) | (uint32_t{group[1]} << 8) | group[2];
    // n bytes fill n + 1 characters and "=" takes the rest: the single byte 0x4D gives indexes 19
    // and 16, so "TQ==".
    for (int i = 0; i < 4; ++i) result += i <= n ? alphabet[(bits >> (18 - 6 * i)) & 63] : '=';
    if (n < 3) break;
  }
  std::memset(group, 0, sizeof group);
  return result;
}

void DecodeBase64ToStream(AnsiStringView text, TStream& stream) {
  for (size_t at = 0; at + 4 <= text.size(); at += 4) {
    uint32_t bits = 0;
    int chars = 0;
    for (; chars < 4 && text[at + chars] != '='; ++chars) {
      const uint8_t value = kDecodeTable[static_cast<uint8_t>(text[at + chars])];
      // Groups decoded before the bad character have already been written to the stream.
      if (value == kNotInAlphabet) throw EConvertError(u"Invalid Base64 text.");
      bits |= uint32_t{value} << (18 - 6 * chars);
    }
    const uint8_t bytes[3] = {static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 8),
                              static_cast<uint8_t>(bits)};
    // Undoes the encoder's n + 1 rule: "TQ==" has 2 characters and yields 1 byte. A lone character
    // carries only 6 bits and yields nothing.
    if (chars > 1) stream.WriteBuffer(bytes, chars - 1);
  }
}

AnsiString StreamToByteString(TStream& stream) {
  const int64_t n = stream.GetSize() - stream.GetPosition();
  // A position at or past the end gives an empty string.
  AnsiString result(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (!result.empty()) stream.ReadBuffer(result.data(), static_cast<int32_t>(result.size()));
  return result;
}

void ByteStringToStream(AnsiStringView text, TStream& stream) {
  stream.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
}

int64_t FileSizeOf(const WideString& file_name) {
  try {
    TFileStream file(file_name, fmOpenRead | fmShareDenyNone);
    return file.GetSize();
  } catch (const Exception&) {
    // An empty file also gives 0, so callers cannot tell the two apart.
    return 0;
  }
}
