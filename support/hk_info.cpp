/*
 * Fills the fields from an executable's version resource: the constructor passes the running
 * module's path to GetAppInfo, which takes the file date first, then the fixed numbers, then the
 * named texts through GetVerValue. GetVersion and GetProductVersion only format numbers already
 * stored. A failure part-way keeps what was set before it, so a false result can still come with a
 * new FileDate.
 */
#include "hk_info.h"

#include <exception>

#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "platform/win/files.h"
#include "platform/win/os_info.h"

// The result is dropped: whatever could not be read keeps its initial zero or empty text.
THkInfo::THkInfo() { GetAppInfo(GetModuleFileName()); }

bool THkInfo::GetAppInfo(const WideString& file_name) {
  try {
    TDateTime age;
    if (!FileAge(file_name, age)) return false;
    FileDate = age;
    TVersionInfo info;
    if (!GetFileVersionInfo(file_name, info)) return false;
    if (info.HasFixedInfo) {
      const TFixedFileInfo& f = info.Fixed;
      // Each 32-bit half packs two numbers, the high word first: FileVersionMS 0x00020005 gives
      // Major 2 and Minor 5.
      Major = static_cast<uint16_t>(f.FileVersionMS >> 16);
      Minor = static_cast<uint16_t>(f.FileVersionMS & 0xFFFF);
      Release = static_cast<uint16_t>(f.FileVersionLS >> 16);
      Build = static_cast<uint16_t>(f.FileVersionLS & 0xFFFF);
      ProductMajor = static_cast<uint16_t>(f.ProductVersionMS >> 16);
      ProductMinor = static_cast<uint16_t>(f.ProductVersionMS & 0xFFFF);
      ProductRelease = static_cast<uint16_t>(f.ProductVersionLS >> 16);
      ProductBuild = static_cast<uint16_t>(f.ProductVersionLS & 0xFFFF);
    }
    CompanyName = GetVerValue(info, u"CompanyName");
    FileDescription = GetVerValue(info, u"FileDescription");
    LegalCopyright = GetVerValue(info, u"LegalCopyright");
    OriginalFilename = GetVerValue(info, u"OriginalFilename");
    Comments = GetVerValue(info, u"Comments");
    ProductName = GetVerValue(info, u"ProductName");
    LegalTrademarks = GetVerValue(info, u"LegalTrademarks");
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

WideString THkInfo::GetVerValue(const TVersionInfo& info, WideStringView name) {
  // The block name is the language as four hex digits followed by the code page, so language
  // 0x0407 looks up \StringFileInfo\040704E4\ProductName.
  const WideString path =
      u"\\StringFileInfo\\" + IntToHex(OsInfo().SystemDefaultLangID, 4) + u"04E4\\" + WideString(name);
  WideString value;
  if (!VerQueryString(info, path, value) || value.empty()) return u"";
  return AnsiToWide(WideToAnsi(value));  // the values pass the ANSI code page
}

WideString THkInfo::GetVersion() const { return IntToStr(Major) + u"." + IntToStr(Minor) + u"." + IntToStr(Release); }

WideString THkInfo::GetProductVersion() const {
  return IntToStr(ProductMajor) + u"." + IntToStr(ProductMinor) + u"." + IntToStr(ProductRelease);
}
