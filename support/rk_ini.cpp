/*
 * Binds each of the player's settings to a registry value below a key that is worked out once, at
 * construction. The redirecting value must be read first, because all the other values are created
 * with the path it yields.
 */
#include "rk_ini.h"

#include "platform/rtl/sysutils.h"
#include "support/rk_language.h"

namespace {

constexpr char16_t kProfilesKey[] = u"SOFTWARE\\Quorvel\\Profiles";
constexpr char16_t kProfilesValue[] = u"Kestrova";
constexpr char16_t kDefaultProductPath[] = u"SOFTWARE\\Quorvel\\Kestrova";

}  // namespace

TRKIni::TRKIni(int32_t major_version) {
  ProfileRegKey = std::make_unique<THkReg>(kProfilesKey, kProfilesValue, u"", HKEY_LOCAL_MACHINE, -1);
  ProfileRegKey->SetReadOnly(true);
  ProfileRegKey->ReadNow();
  const WideString path = Trim(ProfileRegKey->GetAsString());
  // The text is trimmed before the test, so a value of blanks alone also leads to the default
  // path.
  FPath = path.empty() ? WideString(kDefaultProductPath) : path;
  const WideString key = FPath + u"\\" + IntToStr(major_version) + u"\\Player";
  iLanguage = std::make_unique<THkReg>(key, u"Language", 0);
  Dbg = std::make_unique<THkReg>(key, u"Dbg", false);
  PDFViewerFile = std::make_unique<THkReg>(key, u"PDFViewerFile", u"");
  VYRRegMode = std::make_unique<THkReg>(key, u"VYRRegMode", 0);
  VYRInstPDFViewerMajor = std::make_unique<THkReg>(key, u"VYRInstPDFViewerMajor", 0);
  VYRInstPDFViewerMinor = std::make_unique<THkReg>(key, u"VYRInstPDFViewerMinor", 0);
  VYRInstPDFViewerEdition = std::make_unique<THkReg>(key, u"VYRInstPDFViewerEdition", 0);
  VYRInstPDFViewerBuild = std::make_unique<THkReg>(key, u"VYRInstPDFViewerBuild", 0);
}

int32_t TRKIni::GetLanguage() {
  const int32_t code = iLanguage->GetAsInteger();
  // Only 100 is translated, and the stored value stays 100; any other number is returned
  // unchecked.
  return code == 100 ? kLanguageEnglish : code;
}

void TRKIni::SetLanguage(int32_t code) {
  // Whether a code is a language does not depend on the texts object's state,
  // so a table of its own answers even before the texts exist.
  if (TrkLanguage().IsAValidLanguage(IntToStr(code))) iLanguage->SetAsInteger(code);
}
