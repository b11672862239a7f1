/*
 * Named imports go to FindSubstitute; an ordinal import gets 0 at once.
 */
#include "flash-host/flash_ocx_loader.h"

#include "flash-host/substituted_imports.h"

FARPROC TFlashOCXLoader::OnGetImportedProcAddress(AnsiStringView, const TImportProc& proc) {
  return proc.ByOrdinal ? 0 : FindSubstitute(proc.Name);
}
