// The code providers of the Flash engine: each owns one mapped engine image
// and makes engine objects from it; one of them is the process's current
// provider, which every Flash host control asks for its engine object.
//
// A provider that could not map its image (no stream, a missing registered
// control, a damaged image) still exists, as a provider without engine:
// version 0, no objects.
//
// Lifecycle: start-up creates the provider of the installed control;
// ReplaceFlashOCXImage frees it and makes one from an image the program
// carries; shut-down frees the current one. Engine objects made earlier
// keep running code of their image, so replacing is meant for start-up,
// before any control exists.
//
// Thread safety: providers are made, replaced and freed on the UI thread;
// CreateInstance is called there too. The current provider is read by the
// GetProcAddress substitute from engine threads while it does not change.
#pragma once

#include <cstdint>
#include <memory>

#include "flash-host/flash_ocx_loader.h"
#include "platform/com/com_interfaces.h"
#include "platform/ole/shockwave_flash.h"
#include "platform/rtl/streams.h"

// Where the installed control's file is registered (default value).
inline constexpr char16_t kFlashInprocServerKey[] =
    u"CLSID\\{D27CDB6E-AE6D-11cf-96B8-444553540000}\\InprocServer32";
// The longest registered file path read: the system's path limit.
inline constexpr size_t kMaxPathChars = 260;

class TFlashOCXCodeProviderBasedOnStream {
 public:
  // Becomes the current provider, then maps the stream's image (no stream:
  // no engine). A failure to map is dropped: the provider keeps what was
  // reached.
  explicit TFlashOCXCodeProviderBasedOnStream(TStream* stream);
  virtual ~TFlashOCXCodeProviderBasedOnStream();
  TFlashOCXCodeProviderBasedOnStream(const TFlashOCXCodeProviderBasedOnStream&) = delete;
  TFlashOCXCodeProviderBasedOnStream& operator=(const TFlashOCXCodeProviderBasedOnStream&) = delete;

  // The packed version of the mapped image, 0 when unknown.
  uint32_t GetVersion() const { return dwFlashVersion; }
  // One engine object through the image's class factory. E_FAIL without an
  // engine; callers judge success by whether pv was filled.
  HRESULT CreateInstance(const TGUID& iid, std::shared_ptr<IUnknown>& pv);
  // The loader's HookFunc; false without a loader.
  bool HookFunc(AnsiStringView dll_name, AnsiStringView proc_name, FARPROC new_address);

  // nullptr when no mapping was tried.
  TFlashOCXLoader* Loader() const { return FlashOCXLoader.get(); }

 protected:
  // Maps the image of the stream, dropping any failure.
  void MapImage(TStream& stream);

 private:
  uintptr_t pDllGetClassObjectFunction = 0;
  uint32_t dwFlashVersion = 0;
  std::unique_ptr<TFlashOCXLoader> FlashOCXLoader;
};

// The provider of the installed Flash control: the file registered under
// kFlashInprocServerKey of the classes root.
class TFlashOCXCodeProviderBasedOnSystemInstalledOCX : public TFlashOCXCodeProviderBasedOnStream {
 public:
  TFlashOCXCodeProviderBasedOnSystemInstalledOCX();
};

// The current provider; nullptr when there is none.
TFlashOCXCodeProviderBasedOnStream* FlashOCXCodeProvider();
// Makes the process own a provider (which made itself current).
void AdoptFlashOCXCodeProvider(std::unique_ptr<TFlashOCXCodeProviderBasedOnStream> provider);
// Frees the owned provider; no provider is current afterwards.
void FreeFlashOCXCodeProvider();

// Frees the current provider and makes a new one from the stream's image.
void ReplaceFlashOCXImage(TStream* stream);
// The packed version of the file registered for the Flash control, 0 when
// the key, the value or the file's version information is missing.
uint32_t RegisteredFlashVersion();
// The current provider's version, 0 without a provider.
uint32_t LoadedFlashVersion();
// The address in the current provider's mapped image's import slot for a
// procedure imported by name; 0 without a provider or such an import. What
// the engine's code finds there (the stand-in engine's look-up,
// platform/flash_engine/stand_in_imports.h).
FARPROC MappedImageImport(const char* name);
// 9.0.28.0, the first engine that takes full-screen requests.
constexpr uint32_t FullscreenMinFlashVersion() { return 0x09001C00; }
