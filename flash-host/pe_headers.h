// The headers of a PE32 image, read and checked: the DOS header leads to the
// PE headers, which must lie inside the bytes; the optional header must be
// of the 32-bit form and hold its own fields.
#pragma once

#include <cstdint>

#include "flash-host/byte_view.h"
#include "platform/rtl/types.h"

struct TPeDirectory {
  uint32_t VirtualAddress = 0;
  uint32_t Size = 0;
};

struct TPeHeaders {
  uint32_t AddressOfEntryPoint = 0;
  uint32_t ImageBase = 0;
  uint32_t SizeOfImage = 0;
  uint32_t SizeOfHeaders = 0;
  uint16_t NumberOfSections = 0;
  uint64_t SectionTable = 0;  // offset of the first section header
  // A directory the header does not hold reads as absent (0, 0).
  TPeDirectory Directories[16];
};

// Reads the headers; answers "" or the reason the bytes are no PE32 image.
WideString ReadPeHeaders(const TByteView& bytes, TPeHeaders& headers);
