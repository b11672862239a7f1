/*
 * Converts text between UTF-16, UTF-8 and Windows-1252 and renders raw bytes for messages. The
 * Unicode converters decode one code point at a time, put U+FFFD in place of ill-formed input and
 * pass the result to an Append helper that encodes it. The Windows-1252 functions share one table,
 * indexed in one direction and searched in the other, so every byte survives a trip to wide text
 * and back.
 */
#include "text.h"

#include <array>

namespace {

// Code points of bytes 0x80..0x9F; the five unassigned bytes map to the
// matching C1 control characters, as the platform's conversion does.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The lead byte's high bits give the sequence length and each later byte carries six bits: U+20AC
// becomes 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C, which is E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void AppendUtf16(WideString& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    // The 20 bits left are split ten and ten: U+1F600 leaves 0xF600, giving 0xD83D and 0xDE00.
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

}  // namespace

std::string WideToUtf8(WideStringView text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate counts only with a low one right after it; otherwise this unit alone is
    // replaced and the next is judged on its own.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

WideString Utf8ToWide(std::string_view text) {
  WideString out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t cp = 0;
    // Smallest code point allowed for the sequence length, so that an overlong form such as C0 80
    // (cp 0, min 0x80) is refused.
    char32_t min = 0;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, cp = b & 0x07, min = 0x10000;
    } else {
      out += u'\xFFFD';
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < extra; ++k, ++j) {
      // The byte that breaks a sequence is not consumed: E2 41 gives U+FFFD and then "A".
      if (j >= text.size() || (static_cast<unsigned char>(text[j]) & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
    }
    if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out += u'\xFFFD';
      i = j;  // the maximal ill-formed prefix becomes one replacement
      continue;
    }
    AppendUtf16(out, cp);
    i = j;
  }
  return out;
}

char16_t AnsiCharToWide(unsigned char c) {
  if (c >= 0x80 && c <= 0x9F) return kCp1252High[c - 0x80];
  return c;
}

// Leaves out untouched on failure. U+0080 fails, since byte 0x80 stands for U+20AC, while U+0081
// is found in the table.
bool WideCharToAnsi(char16_t c, unsigned char& out) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
    out = static_cast<unsigned char>(c);
    return true;
  }
  for (size_t i = 0; i < kCp1252High.size(); ++i) {
    if (kCp1252High[i] == c) {
      out = static_cast<unsigned char>(0x80 + i);
      return true;
    }
  }
  return false;
}

AnsiString WideToAnsi(WideStringView text) {
  AnsiString out;
  out.reserve(text.size());
  // Works per code unit, so a surrogate pair yields two default characters.
  for (char16_t c : text) {
    unsigned char b;
    out += WideCharToAnsi(c, b) ? static_cast<char>(b) : kAnsiDefaultChar;
  }
  return out;
}

WideString AnsiToWide(AnsiStringView text) {
  // Sized once and filled: appending checked the capacity for every
  // character of texts that index comparisons widen by the million.
  WideString out(text.size(), u'\0');
  for (size_t i = 0; i < text.size(); ++i) out[i] = AnsiCharToWide(static_cast<unsigned char>(text[i]));
  return out;
}

WideString PrintableBytes(std::string_view bytes) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  WideString text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Doubled so that a literal \x41 in the input cannot be mistaken for an escaped byte.
    if (byte == '\\') {
      text += u"\\\\";
    } else if (byte >= 0x20 && byte < 0x7F) {
      text += static_cast<char16_t>(byte);
    } else {
      text += {u'\\', u'x', kHex[byte >> 4], kHex[byte & 0xF]};
    }
  }
  return text;
}
