/*
 * Reads a file's date and fixed version record through the platform layer and turns a standard
 * exception into a false result. BuildVersionText ignores that result and relies on the zero
 * defaults of a fresh TApplicationInfo.
 */
#include "application_info.h"

#include <exception>

#include "platform/rtl/datetime.h"
#include "platform/rtl/sysutils.h"
#include "platform/win/files.h"
#include "platform/win/version_info.h"

bool TApplicationInfo::GetBuildInfo(const WideString& file_name) {
  try {
    TDateTime age;
    if (!FileAge(file_name, age)) return false;
    FileDate = DateTimeToStr(DateOf(age));
    TVersionInfo info;
    if (!GetFileVersionInfo(file_name, info)) return false;
    // Version information without the fixed part still counts as success and leaves V1 to V4 as
    // they were. FileVersionMS 0x00020005 gives V1 = 2 and V2 = 5.
    if (info.HasFixedInfo) {
      V1 = static_cast<uint16_t>(info.Fixed.FileVersionMS >> 16);
      V2 = static_cast<uint16_t>(info.Fixed.FileVersionMS & 0xFFFF);
      V3 = static_cast<uint16_t>(info.Fixed.FileVersionLS >> 16);
      V4 = static_cast<uint16_t>(info.Fixed.FileVersionLS & 0xFFFF);
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

WideString BuildVersionText(const WideString& file_name) {
  TApplicationInfo info;
  info.GetBuildInfo(file_name);
  return IntToStr(info.V1) + u".0";
}
