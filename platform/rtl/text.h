// Conversions between the text encodings the system meets: UTF-16 inside,
// UTF-8 at POSIX calls, Windows-1252 for ANSI text.
#pragma once

#include "types.h"

// Replaces ill-formed UTF-16 (lone surrogates) with U+FFFD.
std::string WideToUtf8(WideStringView text);
// Replaces ill-formed UTF-8 with U+FFFD.
WideString Utf8ToWide(std::string_view text);

// Windows-1252. Characters without a code are written as kAnsiDefaultChar,
// the way the platform's conversion substitutes its default character.
inline constexpr char kAnsiDefaultChar = '?';
AnsiString WideToAnsi(WideStringView text);
WideString AnsiToWide(AnsiStringView text);
char16_t AnsiCharToWide(unsigned char c);
// Returns false when the character has no Windows-1252 code.
bool WideCharToAnsi(char16_t c, unsigned char& out);

// Bytes read from a file, shown in a message: printable ASCII as it is, a
// backslash doubled, every other byte as \xNN (no control character or
// stray byte reaches a log line or a message box).
WideString PrintableBytes(std::string_view bytes);

// Short forms for tests and literals.
inline WideString W(std::string_view utf8) { return Utf8ToWide(utf8); }
inline std::string U8(WideStringView wide) { return WideToUtf8(wide); }
