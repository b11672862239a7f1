// THkInfo: the program's own version information with its text values, read
// when the object is made (the main form's component "HkInfo").
#pragma once

#include <cstdint>

#include "platform/rtl/types.h"
#include "platform/win/version_info.h"

class THkInfo {
 public:
  // Reads the running program's executable.
  THkInfo();

  // Fills every property from the file; true when its version information
  // was read. Never raises.
  bool GetAppInfo(const WideString& file_name);
  // The text value of that name in the string block of the system's default
  // language with the code page 04E4; "" when it is missing or empty.
  static WideString GetVerValue(const TVersionInfo& info, WideStringView name);

  WideString GetVersion() const;         // Major.Minor.Release
  WideString GetProductVersion() const;  // ProductMajor.ProductMinor.ProductRelease

  TDateTime FileDate = 0;
  uint16_t Major = 0, Minor = 0, Release = 0, Build = 0;
  uint16_t ProductMajor = 0, ProductMinor = 0, ProductRelease = 0, ProductBuild = 0;
  WideString CompanyName, FileDescription, LegalCopyright, OriginalFilename, Comments, ProductName,
      LegalTrademarks;
};
