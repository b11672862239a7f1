// TDLLLoader: maps a 32-bit Windows DLL image held in a stream into memory
// itself, without the system's loader, so that the image runs without being
// registered and so that every import can be redirected
// (OnGetImportedProcAddress).
//
// Load, in order: copy the stream; read and check the headers; reserve and
// commit SizeOfImage bytes, readable, writable and executable as a whole
// (section protections are not applied: the host rewrites import slots after
// the load); copy the headers and the sections (each zero-filled over its
// VirtualSize, then min(VirtualSize, SizeOfRawData) bytes copied); apply the
// HIGHLOW relocations by the difference between the mapped base and the
// image base; resolve the imports; flush the instruction cache; call the
// entry routine for process attach and thread attach. Nothing else is
// processed (no TLS callbacks, exception or load-configuration tables, or
// delay-load descriptors).
//
// Every header field, section, directory, descriptor, thunk and name is
// checked against the stream's bytes or the image's size before it is used;
// a damaged image raises EDLLLoadError with the reason, and the loader
// then holds nothing (memory and loaded libraries released).
//
// Calling the image's code goes through ImageCodeInvoker() (image_code.h).
//
// States: empty -> loaded (Module() set) -> destroyed. A loader loads once.
// Thread safety: load and destruction on one thread; GetProcAddress and
// OnGetImportedProcAddress only read and may run on any thread.
#pragma once

#include <memory>
#include <vector>

#include "flash-host/imported_functions.h"
#include "flash-host/pe_headers.h"
#include "platform/flash/win32_types.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"

// The image cannot be mapped: the message names the reason.
VLR_DECLARE_EXCEPTION(EDLLLoadError, Exception);

// The procedure an import asks for: a name, or an ordinal.
struct TImportProc {
  bool ByOrdinal = false;
  uint16_t Ordinal = 0;
  AnsiString Name;
};

class TDLLLoader {
 public:
  TDLLLoader();
  virtual ~TDLLLoader();
  TDLLLoader(const TDLLLoader&) = delete;
  TDLLLoader& operator=(const TDLLLoader&) = delete;

  // Maps the whole image in the stream. REQUIRES: nothing loaded yet.
  void Load(TStream& stream);
  // The address of an export by its exact name; 0 before a load or when
  // there is no such name.
  uintptr_t GetProcAddress(AnsiStringView name) const;
  // Points every recorded import slot of that library and procedure (case
  // ignored) at new_address; false when none matched or nothing is loaded.
  bool HookFunc(AnsiStringView dll_name, AnsiStringView proc_name, FARPROC new_address);

  // The address that replaces an import, or 0 to resolve it normally.
  virtual FARPROC OnGetImportedProcAddress(AnsiStringView dll_name, const TImportProc& proc);

  HMODULE Module() const { return hModule; }
  uint32_t ImageSize() const { return FImageSize; }
  const std::vector<HMODULE>& LoadedModules() const { return ListOfLoadedModules; }
  const TImportedFunctions* ImportedFunctions() const { return FImportedFunctions.get(); }

 private:
  void Map(TStream& stream);
  void Relocate(const TPeHeaders& headers);
  void ResolveImports(const TPeHeaders& headers);
  // Releases what a load reached: libraries, the image's registration and
  // memory.
  void Unload();

  HMODULE hModule = 0;
  std::vector<HMODULE> ListOfLoadedModules;
  std::unique_ptr<TImportedFunctions> FImportedFunctions;
  uint8_t* FMemory = nullptr;  // the image's memory, also while loading
  uint32_t FImageSize = 0;
  uint32_t FEntryPoint = 0;  // RVA, 0 without one
  uint32_t FExportRva = 0;  // export directory, 0 without one
};
