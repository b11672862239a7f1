/*
 * Converts bytes to printable text and back through stateless format objects, one static instance
 * per class. BytesToFormat and FormatToBytes look an object up by number in a list guarded by a
 * mutex, then call its virtual methods; FormatToBytes asks IsValid before it calls ToStr. Derived
 * formats supply their own CharTable, and the code they inherit works from that table. Two further
 * functions insert and remove line breaks and use no format.
 */
#include "vlr_string_format.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "dbengine/foundation/vlr_text_formats.h"
#include "platform/rtl/format.h"
#include "vlr_crypto_messages.h"

namespace vlr {

namespace {

// Used for membership tests only, through the inherited IsValid, so the order of the characters
// has no meaning here.
constexpr char kHEXLCharTable[] = "0123456789abcdefX$ ABCDEFhHx()[]{},;:-_/\\*+\"'\t\n\r";
// Position is value: 2 signs, 10 digits and 52 letters fill 0 to 63, and everything from the space
// at 64 on is skipped between symbols. Inserting a character among the first 64 would shift every
// later code.
constexpr char kXXCharTable[] = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz \"()[]'\t\n\r";
constexpr size_t kUULineBytes = 45;

// The grave accent for 0, "!" to "_" for 1 to 63, then the blanks.
AnsiString MakeUUTable() {
  AnsiString table = "`";
  for (char c = '!'; c <= '_'; ++c) table.push_back(c);
  return table + " \t\n\r";
}

bool AllInTable(AnsiStringView text, AnsiStringView table) {
  return std::all_of(text.begin(), text.end(), [table](char c) { return table.find(c) != AnsiStringView::npos; });
}

struct TFormatList {
  std::mutex lock;
  std::vector<TStringFormatClass> formats = {
      &TStringFormat::Class(),        &TStringFormat_HEX::Class(), &TStringFormat_HEXL::Class(),
      &TStringFormat_MIME64::Class(), &TStringFormat_UU::Class(),  &TStringFormat_XX::Class(),
  };
};

TFormatList& Formats() {
  static TFormatList list;
  return list;
}

TStringFormatClass RequireFormat(int32_t format) {
  TStringFormatClass found = FindStringFormat(format);
  if (found == nullptr) throw EStringFormat(::Format(SStringFormatExists, {format}));
  return found;
}

// The result is a view into the caller's buffer, not a copy, and must not outlive it. A null
// buffer gives an empty view whatever the length.
AnsiStringView BufferView(const void* buffer, int32_t length) {
  if (buffer == nullptr) return {};
  const auto* text = static_cast<const char*>(buffer);
  if (length < 0) return AnsiStringView(text);
  return AnsiStringView(text, static_cast<size_t>(length));
}

}  // namespace

const TStringFormat& TStringFormat::Class() {
  static const TStringFormat instance;
  return instance;
}

AnsiString TStringFormat::ToStr(AnsiStringView text) const { return AnsiString(text); }
AnsiString TStringFormat::StrTo(AnsiStringView bytes) const { return AnsiString(bytes); }
bool TStringFormat::IsValid(AnsiStringView, bool) const { return true; }

const TStringFormat_HEX& TStringFormat_HEX::Class() {
  static const TStringFormat_HEX instance;
  return instance;
}

// Everything but digits (either case) and the prefix marks is skipped, then
// the engine's hexadecimal reading applies.
AnsiString TStringFormat_HEX::ToStr(AnsiStringView text) const {
  AnsiString kept;
  for (char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '$') {
      kept.push_back(c);
    } else if (c == 'x' || c == 'X') {
      // Both cases become one mark, so "0x4A" is passed on as "0X4A" and the X makes the decoder
      // drop the leading 0.
      kept.push_back('X');
    }
  }
  AnsiString bytes;
  TryHEXDecode(kept, bytes);  // cannot fail on the kept characters
  return bytes;
}

AnsiString TStringFormat_HEX::StrTo(AnsiStringView bytes) const {
  return HEXEncode(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Checks membership only, not the number or arrangement of the characters. CharTable is virtual,
// so derived formats reuse this check with their own tables.
bool TStringFormat_HEX::IsValid(AnsiStringView text, bool to_bytes) const {
  return !to_bytes || AllInTable(text, CharTable());
}

AnsiStringView TStringFormat_HEX::CharTable() const { return kHEXCharTable; }

const TStringFormat_HEXL& TStringFormat_HEXL::Class() {
  static const TStringFormat_HEXL instance;
  return instance;
}

AnsiString TStringFormat_HEXL::StrTo(AnsiStringView bytes) const {
  AnsiString text = TStringFormat_HEX::StrTo(bytes);
  for (char& c : text) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c + ('a' - 'A'));
  }
  return text;
}

AnsiStringView TStringFormat_HEXL::CharTable() const { return kHEXLCharTable; }

const TStringFormat_MIME64& TStringFormat_MIME64::Class() {
  static const TStringFormat_MIME64 instance;
  return instance;
}

AnsiString TStringFormat_MIME64::ToStr(AnsiStringView text) const {
  const AnsiStringView table = CharTable();
  AnsiString padded(text);
  while (padded.size() % 4 != 0) padded.push_back('=');
  AnsiString bytes;
  uint32_t bits = 0;
  int members = 0, pads = 0;
  // Emits one group: four 6-bit values make 24 bits, and each pad takes one byte off the three.
  // For "TQ==" the values 19, 16, 0 and 0 give 0x4D0000 with pads at 2, so only 0x4D comes out.
  auto flush = [&] {
    for (; members < 4; ++members, ++pads) bits <<= 6;  // a short last group counts as padded
    for (int k = 0; k < 3 - pads; ++k) bytes.push_back(static_cast<char>(bits >> (16 - 8 * k)));
    bits = 0, members = 0, pads = 0;
  };
  for (char c : padded) {
    const size_t index = table.find(c);
    if (index == AnsiStringView::npos || index > 64) continue;
    bits = bits << 6 | (index == 64 ? 0 : static_cast<uint32_t>(index));
    if (index == 64) ++pads;
    if (++members == 4) flush();
  }
  // The padding above counted skipped characters too, so a group can still be short: "TQ" followed
  // by CR LF has four characters and gets no "=", yet holds two symbols. It yields one byte.
  if (members > 0) flush();
  return bytes;
}

AnsiString TStringFormat_MIME64::StrTo(AnsiStringView bytes) const {
  return MIME64Encode(bytes.data(), static_cast<int32_t>(bytes.size()));
}

AnsiStringView TStringFormat_MIME64::CharTable() const { return kMIME64CharTable; }

const TStringFormat_UU& TStringFormat_UU::Class() {
  static const TStringFormat_UU instance;
  return instance;
}

// "Cat" becomes "#0V%T": "#" is position 3, the byte count, and the 24 bits split into 16, 54, 5
// and 52. A full line starts with "M", position 45, and is 61 characters long. Empty input gives
// empty text.
AnsiString TStringFormat_UU::StrTo(AnsiStringView bytes) const {
  const AnsiStringView table = CharTable();
  AnsiString text;
  for (size_t line = 0; line < bytes.size(); line += kUULineBytes) {
    const size_t n = std::min(kUULineBytes, bytes.size() - line);
    text.push_back(table[n]);
    for (size_t i = 0; i < n; i += 3) {
      uint32_t group = 0;
      for (size_t k = 0; k < 3; ++k) {
        // Without the cast to uint8_t, a char of 0x80 or more could be sign-extended over the
        // bytes already in group.
        group = group << 8 | (i + k < n ? static_cast<uint8_t>(bytes[line + i + k]) : 0u);
      }
      for (int k = 3; k >= 0; --k) text.push_back(table[group >> (6 * k) & 63]);
    }
  }
  return text;
}

namespace {

// Reads the UU-style lines of text; false when a length character is out of
// range or the symbols run out. bytes may be null (a validity check).
bool ReadUULines(AnsiStringView text, AnsiStringView table, AnsiString* bytes) {
  // ToStr and IsValid share this reader, so both apply the same line structure. On false, bytes
  // may already hold part of the result, which the caller has to discard.
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t length = table.find(text[pos++]);
    // Blanks sit at 64 and above and fail this test: they may stand among the symbols of a line,
    // but not where a length character is due. A length of 0 is accepted and reads no symbols.
    if (length == AnsiStringView::npos || length > kUULineBytes) return false;
    for (size_t produced = 0; produced < length; produced += 3) {
      uint32_t group = 0;
      for (int members = 0; members < 4;) {
        if (pos >= text.size()) return false;
        const size_t index = table.find(text[pos++]);
        if (index == AnsiStringView::npos) return false;
        if (index >= 64) continue;  // blanks between symbols
        group = group << 6 | static_cast<uint32_t>(index);
        ++members;
      }
      // Groups are always whole in the text, and the length tells which bytes are fill: with
      // length 4 the second group yields one byte and drops two.
      for (size_t k = 0; k < 3 && produced + k < length; ++k) {
        if (bytes != nullptr) bytes->push_back(static_cast<char>(group >> (16 - 8 * k)));
      }
    }
  }
  return true;
}

}  // namespace

AnsiString TStringFormat_UU::ToStr(AnsiStringView text) const {
  AnsiString bytes;
  if (!ReadUULines(text, CharTable(), &bytes)) throw EStringFormat(::Format(SStringFormatInvalid, {Name()}));
  return bytes;
}

// Each length character is followed by the symbols StrTo writes for it: four
// for every started group of three bytes.
bool TStringFormat_UU::IsValid(AnsiStringView text, bool to_bytes) const {
  if (!to_bytes) return true;
  return AllInTable(text, CharTable()) && ReadUULines(text, CharTable(), nullptr);
}

AnsiStringView TStringFormat_UU::CharTable() const {
  static const AnsiString table = MakeUUTable();
  return table;
}

const TStringFormat_XX& TStringFormat_XX::Class() {
  static const TStringFormat_XX instance;
  return instance;
}

AnsiStringView TStringFormat_XX::CharTable() const { return kXXCharTable; }

void RegisterStringFormats(std::initializer_list<TStringFormatClass> formats) {
  TFormatList& list = Formats();
  std::lock_guard<std::mutex> guard(list.lock);
  for (TStringFormatClass format : formats) {
    if (format == nullptr) continue;
    // Replacing in place keeps one entry per identifier, so the first match in FindStringFormat is
    // the only one. The list stores bare pointers: a registered object must live as long as it can
    // be looked up.
    auto same = std::find_if(list.formats.begin(), list.formats.end(),
                             [format](TStringFormatClass f) { return f->Format() == format->Format(); });
    if (same != list.formats.end()) {
      *same = format;
    } else {
      list.formats.push_back(format);
    }
  }
}

TStringFormatClass FindStringFormat(int32_t format) {
  if (format == -1) format = kDefaultStringFormat;
  TFormatList& list = Formats();
  std::lock_guard<std::mutex> guard(list.lock);
  for (TStringFormatClass f : list.formats) {
    if (f->Format() == format) return f;
  }
  return nullptr;
}

AnsiString BytesToFormat(const void* buffer, int32_t length, int32_t format) {
  return RequireFormat(format)->StrTo(BufferView(buffer, length));
}

AnsiString FormatToBytes(const void* buffer, int32_t length, int32_t format) {
  TStringFormatClass f = RequireFormat(format);
  const AnsiStringView text = BufferView(buffer, length);
  if (!f->IsValid(text, true)) throw EStringFormat(::Format(SStringFormatInvalid, {f->Name()}));
  return f->ToStr(text);
}

// With line_length 3, "abcdefg" becomes "abc", "def" and "g" with two breaks. "abcdef" also gets
// two, the second at its very end, while "abc" fits one line and gets none.
AnsiString BreakLines(AnsiStringView text, int32_t line_length) {
  if (line_length <= 0 || text.size() <= static_cast<size_t>(line_length)) return AnsiString(text);
  const auto n = static_cast<size_t>(line_length);
  AnsiString out;
  size_t pos = 0;
  for (; pos + n <= text.size(); pos += n) {
    out.append(text.substr(pos, n));
    out.append("\r\n");
  }
  out.append(text.substr(pos));
  return out;
}

AnsiString RemoveLineBreaks(AnsiStringView text) {
  AnsiString out;
  for (char c : text) {
    if (c != '\r' && c != '\n') out.push_back(c);
  }
  return out;
}

}  // namespace vlr
