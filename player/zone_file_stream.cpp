/*
 * Creates real files only: a zone path gets nil without touching the disk, and a COM registration
 * always raises.
 */
#include "player/zone_file_stream.h"

#include "platform/rtl/exception.h"

std::unique_ptr<TStream> CreateZoneFileStream(const WideString& path, bool in_virtual_zone) {
  if (in_virtual_zone) return nullptr;
  try {
    return std::make_unique<TFileStream>(path, fmCreate);
  } catch (const Exception&) {
    return nullptr;
  }
}

int32_t RegisterZoneCOMLibrary(const WideString& path) {
  throw Exception(u"No virtual zone to register " + path);
}
