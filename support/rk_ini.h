// TRKIni: the player's per-user settings, each a typed registry value under
// the current user's <product path>\<major version>\Player. The product path
// is "SOFTWARE\Quorvel\Kestrova" unless the local machine's value "Kestrova"
// under "SOFTWARE\Quorvel\Profiles" names another key.
//
// Values (re-read at every access): "Language" (integer, 0 automatic),
// "Dbg" (Boolean), "PDFViewerFile" (text), "VYRRegMode" (integer) and the
// four parts of the last installed PDF reader's version (integers).
//
// Not thread-safe: used on the UI thread.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/rtl/types.h"
#include "support/hk_reg.h"

class TRKIni {
 public:
  // major_version: the first part of the program's own file version, which
  // start-up determines before it creates the settings.
  explicit TRKIni(int32_t major_version);
  TRKIni(const TRKIni&) = delete;
  TRKIni& operator=(const TRKIni&) = delete;

  // The product path as read at creation: the redirecting value when it is
  // not empty, else the default. The values' key is built from it.
  const WideString& GetPath() const { return FPath; }
  // The stored language code; a stored 100 reads as English (20000).
  int32_t GetLanguage();
  // Stores the code only when it is a language text the language table
  // accepts (codes below 100 are stored as they are).
  void SetLanguage(int32_t code);

  std::unique_ptr<THkReg> ProfileRegKey;  // local machine, read-only, read once
  std::unique_ptr<THkReg> iLanguage;
  std::unique_ptr<THkReg> Dbg;
  std::unique_ptr<THkReg> PDFViewerFile;
  std::unique_ptr<THkReg> VYRRegMode;
  std::unique_ptr<THkReg> VYRInstPDFViewerMajor;
  std::unique_ptr<THkReg> VYRInstPDFViewerMinor;
  std::unique_ptr<THkReg> VYRInstPDFViewerEdition;
  std::unique_ptr<THkReg> VYRInstPDFViewerBuild;

 private:
  WideString FPath;
};
