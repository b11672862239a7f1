// TApplicationInfo: a file's modification day and four-part file version,
// read at start-up for the program itself (log header, registry paths, the
// PDF reader comparison). BuildVersionText gives "major.0" for a file.
#pragma once

#include <cstdint>

#include "platform/rtl/types.h"

class TApplicationInfo {
 public:
  TApplicationInfo() = default;

  // FileDate is filled whenever the file can be examined; true only when its
  // version information was read. Never raises.
  bool GetBuildInfo(const WideString& file_name);

  WideString FileDate;  // the modification day in the locale's date form
  uint16_t V1 = 0;      // high word of the version's most significant half
  uint16_t V2 = 0;
  uint16_t V3 = 0;
  uint16_t V4 = 0;
};

// The file's major version followed by ".0"; "0.0" without version
// information. Never raises.
WideString BuildVersionText(const WideString& file_name);
