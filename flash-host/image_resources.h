// Resources and the version of an image mapped by the in-memory loader.
//
// A type or name argument is a number below 0x10000 (MakeIntResource) or an
// ANSI text; a text matches a named entry whose UTF-16 name is equal, case
// counting. The base must be that of a mapped image (mapped_images.h): any
// other address finds nothing. Every offset of the resource tree is checked
// against the resource directory and every data entry against the image, so
// a damaged tree finds nothing instead of reading outside the image.
//
// Thread safety: the lookups only read the mapped image and may run on any
// thread while the image stays mapped.
#pragma once

#include <cstdint>

#include "platform/flash/win32_types.h"

// The resource of that type, name and exact language.
bool FindImageResource(HMODULE base, const char* type, const char* name, uint16_t language, const uint8_t*& data,
                       uint32_t& size);
// The same, trying the languages in order: the thread's locale, the system
// default locale, the user default locale, neutral (0), US English (1033).
bool FindImageResourceAnyLanguage(HMODULE base, const char* type, const char* name, const uint8_t*& data,
                                  uint32_t& size);

// The packed product version of the image's version resource, 0 without
// one.
uint32_t GetImageVersion(HMODULE base);

// A version as one number: major in the top byte, then minor, build and
// revision, from the two double words of a product version. A part above
// 255 carries into the next byte up.
constexpr uint32_t PackVersion(uint32_t version_ms, uint32_t version_ls) {
  return (((version_ms >> 16) * 256 + (version_ms & 0xFFFF)) * 256 + (version_ls >> 16)) * 256 +
         (version_ls & 0xFFFF);
}
