// How the stand-in engine reaches system functions: as engine code does,
// through the import slots of its mapped image, and for functions the image
// does not import, through its GetProcAddress import (which the host
// substitutes) on the library loaded through its LoadLibraryA import.
//
// The engine lies below the host that maps its image: the program (or the
// tests' world) that maps it installs the look-up of the image's import
// slots. The image's instance is the one its entry routine received.
//
// Thread safety: the look-up is installed before the engine runs and read
// under a lock.
#pragma once

#include <functional>

#include "platform/flash/procedure_table.h"
#include "platform/flash/win32_types.h"

// The address in the mapped image's import slot for a procedure; 0 when the
// image does not import it (or no look-up is installed).
using TStandInImportLookup = std::function<FARPROC(const char* name)>;
void SetStandInImportLookup(TStandInImportLookup lookup);
FARPROC StandInImageImport(const char* name);

// The mapped image's instance handle, as its entry routine received it.
void SetStandInImageInstance(HINSTANCE instance);
HINSTANCE StandInImageInstance();

// The function of that name as the engine calls it; nullptr when the image
// reaches none of that type.
template <class F>
F* StandInSystemFunction(const char* library, const char* name) {
  if (const FARPROC imported = StandInImageImport(name)) return ProcedureTarget<F>(imported);
  auto* load_library = ProcedureTarget<HMODULE(const char*)>(StandInImageImport("LoadLibraryA"));
  auto* get_proc_address = ProcedureTarget<FARPROC(HMODULE, const char*)>(StandInImageImport("GetProcAddress"));
  if (load_library == nullptr || get_proc_address == nullptr) return nullptr;
  return ProcedureTarget<F>(get_proc_address(load_library(library), name));
}
