// File version information: the fixed file information (file and product
// versions) and the string tables of a version resource.
//
// Where it comes from: for the running program itself, the record that the
// program compiled in and handed over at start-up (SetOwnVersionInfo); for a
// Windows PE file, its version resource (pe_version_reader.h); for any other
// file, none.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/rtl/types.h"

struct TFixedFileInfo {
  uint32_t FileVersionMS = 0;  // high word: first part, low word: second
  uint32_t FileVersionLS = 0;  // high word: third part, low word: fourth
  uint32_t ProductVersionMS = 0;
  uint32_t ProductVersionLS = 0;
};

struct TVersionStringTable {
  WideString Block;  // language and code page, "040904E4"
  std::vector<std::pair<WideString, WideString>> Values;
};

struct TVersionInfo {
  bool HasFixedInfo = false;
  TFixedFileInfo Fixed;
  std::vector<TVersionStringTable> StringTables;
};

// The running program's compiled-in record.
void SetOwnVersionInfo(const TVersionInfo& info);
void ClearOwnVersionInfo();

// The file's version information; false when it has none or cannot be read,
// and at once for anything but a regular file (a named pipe, a device).
bool GetFileVersionInfo(const WideString& file_name, TVersionInfo& info);

// A string value by its query path "\StringFileInfo\<block>\<name>"; block
// and name are matched without regard to case. False when it does not exist.
bool VerQueryString(const TVersionInfo& info, WideStringView path, WideString& value);
