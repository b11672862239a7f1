/*
 * Holds the table that pairs system function names with the host's own routines, along with the
 * substitutes for cache flushing, memory allocation and procedure lookup. FindSubstitute scans the
 * table by name. HostGetProcAddress covers lookups the engine makes while running: it asks the
 * code provider's loader first and falls back to the system when that yields nothing.
 */
#include "flash-host/substituted_imports.h"

#include "flash-host/flash_code_provider.h"
#include "platform/flash/procedure_table.h"
#include "platform/flash/system_modules.h"

namespace {

// F is deduced for each row, so routines of different signatures can share one table.
template <class F>
TSubstitute Row(const char* name, F* substitute) {
  return {name, ProcedureAddress(name, substitute)};
}

}  // namespace

const std::vector<TSubstitute>& SubstitutionTable() {
  // Built once, on the first call; the language makes that initialisation safe when several
  // threads arrive together.
  static const std::vector<TSubstitute> table = {
      Row("CreateURLMoniker", &HostCreateURLMoniker),
      Row("RegisterClassExA", &HostRegisterClassExA),
      Row("RegisterClassA", &HostRegisterClassA),
      Row("RegisterClassExW", &HostRegisterClassExW),
      Row("RegisterClassW", &HostRegisterClassW),
      Row("CreateWindowExA", &HostCreateWindowExA),
      Row("CreateWindowExW", &HostCreateWindowExW),
      Row("LoadCursorA", &HostLoadCursorA),
      Row("LoadMenuA", &HostLoadMenuA),
      Row("waveOutWrite", &HostwaveOutWrite),
      Row("waveOutOpen", &HostwaveOutOpen),
      Row("waveOutClose", &HostwaveOutClose),
      Row("FlushInstructionCache", &HostFlushInstructionCache),
      Row("CreateFileA", &HostCreateFileA),
      Row("VirtualAlloc", &HostVirtualAlloc),
      Row("ReadFile", &HostReadFile),
      Row("CloseHandle", &HostCloseHandle),
      Row("GetFileSize", &HostGetFileSize),
      Row("GetFileSizeEx", &HostGetFileSizeEx),
      Row("SetFilePointer", &HostSetFilePointer),
      Row("SetFilePointerEx", &HostSetFilePointerEx),
      Row("CreateFileW", &HostCreateFileW),
      Row("GetProcAddress", &HostGetProcAddress),
  };
  return table;
}

FARPROC FindSubstitute(AnsiStringView proc_name) {
  for (const TSubstitute& row : SubstitutionTable()) {
    if (proc_name == row.Name) return row.Address;
  }
  return 0;
}

BOOL HostFlushInstructionCache(HANDLE process, const void* address, SIZE_T size) {
  // VirtualProtect fails without a place for the old protection, so the variable is needed
  // although its value is not used.
  DWORD old_protect = 0;
  ::VirtualProtect(const_cast<void*>(address), size, PAGE_EXECUTE_READWRITE, &old_protect);
  return ::FlushInstructionCache(process, address, size);
}

void* HostVirtualAlloc(void* address, SIZE_T size, DWORD allocation_type, DWORD protect) {
  if (address != nullptr && (protect & PAGE_GUARD) != 0) {
    MEMORY_BASIC_INFORMATION info;
    // The region's size replaces the requested one: asking for 0x1000 bytes where the region spans
    // 0x10000 allocates 0x10000. If the query fails, the requested size stands.
    if (::VirtualQuery(address, &info, sizeof info) != 0) size = info.RegionSize;
    // Only the guard bit goes: PAGE_READWRITE with PAGE_GUARD, 0x104, becomes 0x04.
    protect &= ~PAGE_GUARD;
  }
  return ::VirtualAlloc(address, size, allocation_type, protect);
}

FARPROC HostGetProcAddress(HMODULE module, const char* name_or_ordinal) {
  const TFlashOCXCodeProviderBasedOnStream* provider = FlashOCXCodeProvider();
  // An ordinal is a small number carried in the pointer, so it must be ruled out before the name
  // is read as text below.
  if (provider != nullptr && provider->Loader() != nullptr && !IsIntResource(name_or_ordinal)) {
    TImportProc proc;
    proc.Name = name_or_ordinal;
    // The library name is fixed, whichever module the engine asked about.
    if (const FARPROC substitute = provider->Loader()->OnGetImportedProcAddress("kernel32.dll", proc)) {
      return substitute;
    }
  }
  return ::GetProcAddress(module, name_or_ordinal);
}
