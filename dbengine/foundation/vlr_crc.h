// The engine's name CRC: the reflected CRC-32 table with start value 0 and no
// inversion before or after. Tables, fields, indexes, parameters, SQL type
// names and keywords are found by the CRC of their (upper-cased) names.
#pragma once

#include <cstdint>

#include "platform/rtl/types.h"

namespace vlr {

// Returns start unchanged when data is null or length <= 0.
uint32_t CRC32(uint32_t start, const void* data, int32_t length);
// Empty text gives 0; otherwise upper-cased by the locale when upper_case.
uint32_t AnsiStringCRC32(AnsiStringView s, bool upper_case);
// Over the UTF-16LE bytes.
uint32_t WideStringCRC32(WideStringView s, bool upper_case);

}  // namespace vlr
