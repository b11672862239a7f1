// The IEEE 802.3 CRC-32 (reflected polynomial 0xEDB88320) over buffers and
// whole files; the player compares file CRCs to tell whether an extracted
// document was changed.
#pragma once

#include <cstdint>

#include "platform/rtl/types.h"

// No inversion at either end; a count of 0 or less leaves the CRC as it is.
uint32_t UpdateCRC32(uint32_t crc, const void* buffer, int32_t count);
// Start 0xFFFFFFFF, 65,536-byte blocks, result complemented. A file that
// cannot be opened or is no regular file (a folder, a named pipe) gives 0 at
// once, as an empty file does.
uint32_t FileCRC32(const WideString& file_name);
