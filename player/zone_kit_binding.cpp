/*
 * Holds one loaded kit library and forwards each call to the export of the same name with the
 * prefix "BoxedAppSDK_". Load has to come first; exports are looked up again at every call, so no
 * stale pointer survives an Unload. The kit's own result codes go back to the caller unread. The
 * destructor only unloads: ending a started kit with Exit is the caller's step.
 */
#include "player/zone_kit_binding.h"

#include "platform/flash/kernel_files.h"
#include "platform/flash/procedure_table.h"
#include "platform/flash/system_modules.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"

TZoneKitBinding::~TZoneKitBinding() { Unload(); }

void TZoneKitBinding::Load(const WideString& path) {
  // The held library goes before the new one is tried, so a failed Load leaves nothing loaded.
  Unload();
  const HMODULE module = LoadLibraryW(path);
  if (module == 0) {
    throw EZoneKitError(u"Cannot load \"" + path + u"\" (windows error:" +
                        IntToStr(static_cast<int64_t>(GetLastError())) + u")");
  }
  FModule = module;
}

void TZoneKitBinding::Unload() {
  // Makes repeated calls harmless; Load and the destructor both rely on it.
  if (FModule == 0) return;
  FreeLibrary(FModule);
  FModule = 0;
}

bool TZoneKitBinding::Has(AnsiStringView name) const {
  return FModule != 0 && GetProcAddress(FModule, ("BoxedAppSDK_" + AnsiString(name)).c_str()) != 0;
}

template <class F>
F* TZoneKitBinding::Entry(AnsiStringView name) const {
  const AnsiString full = "BoxedAppSDK_" + AnsiString(name);
  // No loaded library and a missing export both end as a null entry, and so in the same exception.
  F* entry = FModule == 0 ? nullptr : ProcedureTarget<F>(GetProcAddress(FModule, full.c_str()));
  if (entry == nullptr) throw EZoneKitError(u"The virtual zone kit has no entry point " + AnsiToWide(full));
  return entry;
}

BOOL TZoneKitBinding::Init() { return Entry<TBoxedAppSDK_Init>("Init")(); }

void TZoneKitBinding::Exit() { Entry<TBoxedAppSDK_Exit>("Exit")(); }

void TZoneKitBinding::EnableOption(DWORD option, BOOL enable) {
  Entry<TBoxedAppSDK_EnableOption>("EnableOption")(option, enable);
}

void TZoneKitBinding::SetLogFileW(const WideString& path) {
  Entry<TBoxedAppSDK_SetLogFileW>("SetLogFileW")(path.c_str());
}

void TZoneKitBinding::EnableDebugLog(BOOL enable) { Entry<TBoxedAppSDK_EnableDebugLog>("EnableDebugLog")(enable); }

HANDLE TZoneKitBinding::CreateVirtualFileW(const WideString& path, DWORD access, DWORD share, DWORD disposition,
                                           DWORD flags) {
  // The null and the final 0 stand where CreateFileW takes its security attributes and template
  // file.
  return Entry<TBoxedAppSDK_CreateVirtualFileW>("CreateVirtualFileW")(path.c_str(), access, share, nullptr,
                                                                      disposition, flags, 0);
}

BOOL TZoneKitBinding::CreateVirtualDirectoryW(const WideString& path) {
  return Entry<TBoxedAppSDK_CreateVirtualDirectoryW>("CreateVirtualDirectoryW")(path.c_str(), nullptr);
}

HRESULT TZoneKitBinding::RegisterCOMLibraryInVirtualRegistryW(const WideString& path) {
  return Entry<TBoxedAppSDK_RegisterCOMLibraryInVirtualRegistryW>("RegisterCOMLibraryInVirtualRegistryW")(
      path.c_str());
}

HRESULT TZoneKitBinding::RegisterCOMServerInVirtualRegistryW(const WideString& command_line) {
  return Entry<TBoxedAppSDK_RegisterCOMServerInVirtualRegistryW>("RegisterCOMServerInVirtualRegistryW")(
      command_line.c_str());
}

HRESULT TZoneKitBinding::SetBxSdk64DllPathW(const WideString& path) {
  // Asked first so that a kit without this export is an ordinary answer, not an exception. With
  // nothing loaded, Has is False and the answer is E_NOTIMPL too.
  if (!Has("SetBxSdk64DllPathW")) return E_NOTIMPL;
  return Entry<TBoxedAppSDK_SetBxSdk64DllPathW>("SetBxSdk64DllPathW")(path.c_str());
}
