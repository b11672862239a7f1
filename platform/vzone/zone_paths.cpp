#include "zone_paths.h"

// ResolveZonePath lives with the loaded kit (zone_kit_module.cpp), which it
// keeps alive for the call.

WideString ZoneRealPath(const WideString& path) {
  WideString real;
  return ResolveZonePath(path, real) ? real : path;
}
