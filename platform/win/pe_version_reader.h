// Reads the version resource of a Windows PE image (32 or 64 bit): the
// resource directory's RT_VERSION entry, the first name and language below
// it, and the VS_VERSIONINFO block in it (fixed file information and the
// StringFileInfo tables). Every offset, size and count is checked against
// the image; a damaged image gives false, never a read outside it.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/win/version_info.h"

// Reads size bytes at offset; false when they are not all there.
using TReadAt = std::function<bool(uint64_t offset, void* buffer, size_t size)>;

bool ReadPeVersionInfo(const TReadAt& read_at, uint64_t image_size, TVersionInfo& info);
bool ReadPeVersionInfo(const uint8_t* image, size_t size, TVersionInfo& info);
