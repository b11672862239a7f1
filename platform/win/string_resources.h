// String-table resources of the program (the stand-in for LoadString on the
// program's own module): texts by numeric identifier, compiled into the
// program and registered at start-up. A missing identifier loads as "".
//
// Thread-safe: registration and look-ups take one lock.
#pragma once

#include <cstdint>
#include <map>
#include <span>

#include "platform/rtl/types.h"

struct TStringResource {
  uint32_t Id;
  const char16_t* Text;
};

// Adds the table; an identifier registered again takes the newer text.
void RegisterStringResources(std::span<const TStringResource> table);
// The text of the identifier; "" when there is none.
WideString LoadStr(uint32_t id);
// False when the identifier has no text.
bool FindStringResource(uint32_t id, WideString& text);

// Tests: replaces the registered texts while it lives and restores them.
class TStringResourceScope {
 public:
  TStringResourceScope();
  ~TStringResourceScope();
  TStringResourceScope(const TStringResourceScope&) = delete;
  TStringResourceScope& operator=(const TStringResourceScope&) = delete;

 private:
  std::map<uint32_t, WideString> FSaved;
};
