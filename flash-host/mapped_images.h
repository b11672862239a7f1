// The images mapped by the in-memory loader, by base address, so that a
// lookup given only a base (a resource of the instance the engine names)
// reads inside a known image and nowhere else.
//
// Thread safety: every function takes the list's lock. An image is
// registered before its entry routine runs and unregistered before its
// memory is released.
#pragma once

#include <cstdint>

#include "flash-host/byte_view.h"
#include "platform/flash/win32_types.h"

void RegisterMappedImage(HMODULE base, uint32_t size);
void UnregisterMappedImage(HMODULE base);
// The bytes of the image mapped at base; false when no image starts there.
bool FindMappedImage(HMODULE base, TByteView& image);
