// TFlashOCXLoader: the loader of the Flash engine image, which resolves the
// engine's substituted imports to the host's own routines
// (substituted_imports.h).
#pragma once

#include "flash-host/dll_loader.h"

class TFlashOCXLoader : public TDLLLoader {
 public:
  // The substitute whose name equals the procedure's exactly, whatever the
  // library; 0 for an import by ordinal or any other name.
  FARPROC OnGetImportedProcAddress(AnsiStringView dll_name, const TImportProc& proc) override;
};
