#include "zone_paths.h"

#include "platform/vzone/zone_kit_module.h"

bool ResolveZonePath(const WideString& path, WideString& real) {
  const TZoneKit* kit = LoadedZoneKit();
  return kit != nullptr && kit->ResolvePath(path, real);
}

WideString ZoneRealPath(const WideString& path) {
  WideString real;
  return ResolveZonePath(path, real) ? real : path;
}
