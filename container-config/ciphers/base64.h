// Base64 text (RFC 4648 section 4: the standard alphabet, "=" padding, no
// line breaks) and the byte-string and file-size routines of the same layer.
// Texts are 8-bit strings.
#pragma once

#include <cstdint>

#include "platform/rtl/streams.h"
#include "platform/rtl/types.h"

inline constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Rewinds the stream and encodes all of it: 4 × ⌈size ÷ 3⌉ characters. An
// empty alphabet means the standard one; another must have 64 characters.
AnsiString EncodeStreamBase64(TStream& stream, AnsiStringView alphabet = {});

// Decodes whole groups of 4 characters and writes the bytes at the stream's
// position. A group ends at its first "=" (two give 1 byte, one gives 2);
// characters after it in the group and 1 to 3 characters after the last
// whole group are ignored. Any other character outside the alphabet raises
// EConvertError "Invalid Base64 text.": such a text was not made by this
// encoding, and decoding it would give bytes of no meaning.
void DecodeBase64ToStream(AnsiStringView text, TStream& stream);

// The stream's bytes from its position to its end.
AnsiString StreamToByteString(TStream& stream);
void ByteStringToStream(AnsiStringView text, TStream& stream);

// The file's size; 0 when it does not exist or cannot be opened for reading.
int64_t FileSizeOf(const WideString& file_name);
