// The player's binding of the virtual-zone kit: the kit file loaded by path
// (LoadLibraryW, platform/vzone/zone_kit_module.h) and its entry points
// looked up by name. An entry point the file does not export stays empty:
// calling it raises EZoneKitError, as calling through an empty entry would
// fail, except SetBxSdk64DllPathW, which answers E_NOTIMPL.
//
// Thread safety: none; the zone unit (virtual_zone.h) uses it on the UI
// thread only.
#pragma once

#include "platform/com/com_interfaces.h"
#include "platform/flash/win32_types.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/types.h"
#include "platform/vzone/zone_kit_module.h"

VLR_DECLARE_EXCEPTION(EZoneKitError, Exception);

class TZoneKitBinding {
 public:
  TZoneKitBinding() = default;
  ~TZoneKitBinding();
  TZoneKitBinding(const TZoneKitBinding&) = delete;
  TZoneKitBinding& operator=(const TZoneKitBinding&) = delete;

  // Loads the kit file (a second load first frees the one held); raises
  // EZoneKitError with the system's error when it cannot be loaded.
  void Load(const WideString& path);
  // FreeLibrary of the loaded file, the entry points emptied.
  void Unload();
  bool Loaded() const { return FModule != 0; }
  HMODULE Module() const { return FModule; }
  // Whether the loaded file exports the entry point ("BoxedAppSDK_" + name).
  bool Has(AnsiStringView name) const;

  BOOL Init();
  void Exit();
  void EnableOption(DWORD option, BOOL enable);
  void SetLogFileW(const WideString& path);
  void EnableDebugLog(BOOL enable);
  HANDLE CreateVirtualFileW(const WideString& path, DWORD access, DWORD share, DWORD disposition, DWORD flags);
  BOOL CreateVirtualDirectoryW(const WideString& path);
  HRESULT RegisterCOMLibraryInVirtualRegistryW(const WideString& path);
  HRESULT RegisterCOMServerInVirtualRegistryW(const WideString& command_line);
  HRESULT SetBxSdk64DllPathW(const WideString& path);

 private:
  template <class F>
  F* Entry(AnsiStringView name) const;

  HMODULE FModule = 0;
};
