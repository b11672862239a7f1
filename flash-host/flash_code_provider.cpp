/*
 * Maps a Flash engine image, from the registered control's file or a given stream, and makes
 * engine objects through the image's class factory. Constructing a provider makes it current
 * through g_current, while g_owned separately holds the one the process must free. MapImage loads
 * the image, then looks up the factory entry and reads the version; CreateInstance, HookFunc and
 * MappedImageImport work on what it left. After a failed load the address and version stay 0,
 * which callers see as E_FAIL and version 0.
 */
#include "flash-host/flash_code_provider.h"

#include <cstring>

#include "flash-host/image_resources.h"
#include "platform/flash/image_code.h"
#include "platform/win/registry_store.h"
#include "platform/win/version_info.h"
#include "support/log_calls.h"

namespace {

// Does not own: a provider is current from its constructor on, before anything has adopted it.
TFlashOCXCodeProviderBasedOnStream* g_current = nullptr;
std::unique_ptr<TFlashOCXCodeProviderBasedOnStream> g_owned;

// The registered control's file; false when the key or the value is
// missing, or the path is longer than the system's path limit (a longer
// value does not fit the system's buffer for it).
bool RegisteredControlFile(WideString& path) {
  TRegValue value;
  if (RegistryStore::QueryValue(HKEY_CLASSES_ROOT, kFlashInprocServerKey, u"", value) != ERROR_SUCCESS) return false;
  // Only a plain REG_SZ is taken. A path of exactly 260 characters passes, one of 261 is refused.
  if (value.Type != TRegDataType::REG_SZ || value.Text.empty() || value.Text.size() > kMaxPathChars) return false;
  path = value.Text;
  return true;
}

}  // namespace

TFlashOCXCodeProviderBasedOnStream::TFlashOCXCodeProviderBasedOnStream(TStream* stream) {
  g_current = this;  // first: the image's code may look for its provider while it is mapped
  if (stream != nullptr) MapImage(*stream);
}

TFlashOCXCodeProviderBasedOnStream::~TFlashOCXCodeProviderBasedOnStream() {
  // The image goes while this provider is still current. The comparison then spares a newer
  // provider that has already made itself current.
  FlashOCXLoader.reset();
  if (g_current == this) g_current = nullptr;
}

void TFlashOCXCodeProviderBasedOnStream::MapImage(TStream& stream) {
  try {
    // The loader is stored before Load so that Loader() already finds it while the image's entry
    // routine runs. It also stays after a failed load, so a loader alone does not prove an engine.
    FlashOCXLoader = std::make_unique<TFlashOCXLoader>();
    FlashOCXLoader->Load(stream);
    pDllGetClassObjectFunction = FlashOCXLoader->GetProcAddress("DllGetClassObject");
    dwFlashVersion = GetImageVersion(FlashOCXLoader->Module());
  } catch (const std::exception& e) {
    // The provider stays, without engine.
    LogError(u"The Flash engine image could not be mapped.", e);
  }
}

HRESULT TFlashOCXCodeProviderBasedOnStream::CreateInstance(const TGUID& iid, std::shared_ptr<IUnknown>& pv) {
  if (pDllGetClassObjectFunction == 0) return E_FAIL;
  std::shared_ptr<IUnknown> object;
  if (!Succeeded(ImageCodeInvoker().CallDllGetClassObject(pDllGetClassObjectFunction, CLSID_ShockwaveFlash,
                                                          IID_IClassFactory, object))) {
    return E_FAIL;
  }
  auto factory = std::dynamic_pointer_cast<IClassFactory>(object);
  if (!factory) return E_FAIL;
  // The factory's result is not passed on: S_OK means only that a factory was found.
  factory->CreateInstance(nullptr, iid, pv);
  return S_OK;
}

bool TFlashOCXCodeProviderBasedOnStream::HookFunc(AnsiStringView dll_name, AnsiStringView proc_name,
                                                  FARPROC new_address) {
  return FlashOCXLoader && FlashOCXLoader->HookFunc(dll_name, proc_name, new_address);
}

TFlashOCXCodeProviderBasedOnSystemInstalledOCX::TFlashOCXCodeProviderBasedOnSystemInstalledOCX()
    : TFlashOCXCodeProviderBasedOnStream(nullptr) {
  WideString path;
  if (!RegisteredControlFile(path)) return;
  std::unique_ptr<TFileStream> file;
  try {
    file = std::make_unique<TFileStream>(path, fmOpenRead | fmShareDenyWrite);
  } catch (const EFOpenError&) {
    return;  // a registered file that is gone: no engine
  }
  MapImage(*file);
}

TFlashOCXCodeProviderBasedOnStream* FlashOCXCodeProvider() { return g_current; }

void AdoptFlashOCXCodeProvider(std::unique_ptr<TFlashOCXCodeProviderBasedOnStream> provider) {
  // Assigning destroys the provider owned before; its destructor leaves g_current alone if the new
  // one is current.
  g_owned = std::move(provider);
}

void FreeFlashOCXCodeProvider() {
  g_owned.reset();
  g_current = nullptr;
}

void ReplaceFlashOCXImage(TStream* stream) {
  // The old image is released before the new one is mapped.
  FreeFlashOCXCodeProvider();
  g_owned = std::make_unique<TFlashOCXCodeProviderBasedOnStream>(stream);
}

uint32_t RegisteredFlashVersion() {
  WideString path;
  TVersionInfo info;
  if (!RegisteredControlFile(path) || !GetFileVersionInfo(path, info) || !info.HasFixedInfo) return 0;
  return PackVersion(info.Fixed.ProductVersionMS, info.Fixed.ProductVersionLS);
}

uint32_t LoadedFlashVersion() {
  const TFlashOCXCodeProviderBasedOnStream* provider = FlashOCXCodeProvider();
  return provider ? provider->GetVersion() : 0;
}

FARPROC MappedImageImport(const char* name) {
  TFlashOCXCodeProviderBasedOnStream* provider = FlashOCXCodeProvider();
  if (provider == nullptr || provider->Loader() == nullptr || provider->Loader()->ImportedFunctions() == nullptr) {
    return 0;
  }
  // The first import with this name wins, whatever its library. The slot itself is read, so an
  // address placed by HookFunc is returned.
  for (const auto& import : provider->Loader()->ImportedFunctions()->Items()) {
    if (import->ProcName() != name) continue;
    FARPROC address = 0;
    std::memcpy(&address, import->GetAddress(), sizeof address);
    return address;
  }
  return 0;
}
