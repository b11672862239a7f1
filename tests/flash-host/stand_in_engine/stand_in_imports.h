// How the stand-in engine reaches system functions: as engine code does,
// through the import slots of the mapped image, and for functions the
// image does not import, through its GetProcAddress import (which the host
// substitutes) on the library loaded through its LoadLibraryA import.
#pragma once

#include <cstring>

#include "flash-host/flash_code_provider.h"
#include "platform/flash/procedure_table.h"

namespace flash_test {

// The address in the mapped image's import slot for a procedure; 0 when the
// image does not import it.
inline FARPROC ImageImport(const char* name) {
  TFlashOCXCodeProviderBasedOnStream* provider = FlashOCXCodeProvider();
  if (provider == nullptr || provider->Loader() == nullptr || provider->Loader()->ImportedFunctions() == nullptr) {
    return 0;
  }
  for (const auto& import : provider->Loader()->ImportedFunctions()->Items()) {
    if (import->ProcName() != name) continue;
    FARPROC address = 0;
    std::memcpy(&address, import->GetAddress(), sizeof address);
    return address;
  }
  return 0;
}

// The function of that name as the engine calls it; nullptr when the image
// reaches none of that type.
template <class F>
F* SystemFunction(const char* library, const char* name) {
  if (const FARPROC imported = ImageImport(name)) return ProcedureTarget<F>(imported);
  auto* load_library = ProcedureTarget<HMODULE(const char*)>(ImageImport("LoadLibraryA"));
  auto* get_proc_address = ProcedureTarget<FARPROC(HMODULE, const char*)>(ImageImport("GetProcAddress"));
  if (load_library == nullptr || get_proc_address == nullptr) return nullptr;
  return ProcedureTarget<F>(get_proc_address(load_library(library), name));
}

// The mapped image's instance handle.
inline HINSTANCE ImageInstance() {
  TFlashOCXCodeProviderBasedOnStream* provider = FlashOCXCodeProvider();
  return provider && provider->Loader() ? provider->Loader()->Module() : 0;
}

}  // namespace flash_test
