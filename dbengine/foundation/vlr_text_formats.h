// The HEX and MIME64 text forms of binary values: what users see and type for
// BLOB values in SQL (TOBLOB, the SQL export), and what the codec library's
// TFormat_HEX and TFormat_MIME64 classes are built on. Texts are 8-bit
// (ANSI); decoded bytes are returned in an AnsiString.
#pragma once

#include <cstdint>

#include "platform/rtl/exception.h"
#include "platform/rtl/types.h"

namespace vlr {

// Character tables. HEX: 0..15 the digits, 16 and 17 the prefix marks X and
// $, the rest separators that only the validity test accepts. MIME64: 0..63
// the Base64 symbols, 64 the pad "=", the rest separators.
inline constexpr char kHEXCharTable[] = "0123456789ABCDEFX$ abcdefhHx()[]{},;:-_/\\*+\"'\t\n\r";
inline constexpr char kMIME64CharTable[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= $()[]{},;:-_\\*\"'\t\n\r";

// "Input is not an valid %s format." with the format's short name ("HEX").
inline constexpr char16_t SInvalidTextFormat[] = u"Input is not an valid %s format.";

// A malformed text. Its message is the library's own; a caller that reports
// such failures in another exception class takes Message() over unchanged.
class ETextFormatError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "ETextFormatError"; }
};

// Two upper-case digits per byte, the high nibble first; "" for size <= 0.
AnsiString HEXEncode(const void* buffer, int32_t size);
// Digits in either case; the first X or $ restarts the output (so "0X1F"
// gives one byte), later ones are ignored; a final lone digit is dropped.
// Any other character (blanks and separators too) makes the text malformed:
// TryHEXDecode answers false, HEXDecode raises ETextFormatError.
bool TryHEXDecode(AnsiStringView text, AnsiString& bytes);
AnsiString HEXDecode(AnsiStringView text);
// True when every character is in kHEXCharTable, separators included.
bool HEXIsValid(AnsiStringView text);

// Base64 with "=" padding and no line breaks; "" for size <= 0.
AnsiString MIME64Encode(const void* buffer, int32_t size);
// Lenient: characters outside the 64 symbols and "=" are skipped, "=" ends
// the text, a final group of 3 or 2 symbols gives 2 or 1 bytes, a single one
// none. Never fails.
AnsiString MIME64Decode(AnsiStringView text);
bool MIME64IsValid(AnsiStringView text);

}  // namespace vlr
