/*
 * Fills a module registry with the procedures this platform implements. Each table row passes
 * through Proc, which obtains a 32-bit address from the process-wide procedure table, and Add then
 * turns the rows into numbered exports and gives them to AddModule. Because the procedure table
 * returns the same address for the same function and type, filling a second registry yields the
 * same addresses, while handles and load counts belong to each registry.
 */
#include "platform/flash/stand_in_modules.h"

#include <vector>

#include "platform/com/bind_context.h"
#include "platform/com/url_moniker.h"
#include "platform/flash/kernel_files.h"
#include "platform/flash/ole_aut32.h"
#include "platform/flash/procedure_table.h"
#include "platform/flash/system_modules.h"
#include "platform/flash/virtual_memory.h"
#include "platform/flash/wave_out.h"
#include "platform/flash/window_system.h"

namespace {

struct TNamedProcedure {
  const char* Name;
  FARPROC Address;
};

// F is deduced from the function passed, so the address is registered under the exact C++
// signature. ProcedureTarget returns the function only to a caller that names the same signature;
// changing one here means changing its callers' type too.
template <class F>
TNamedProcedure Proc(const char* name, F* function) {
  return {name, ProcedureAddress(name, function)};
}

void Add(TSystemModules& modules, const char* module, const std::vector<TNamedProcedure>& procedures) {
  std::vector<TModuleExport> exports;
  // Starts at 1 because 0 marks an export without an ordinal. The position in the list decides the
  // number: RegisterTypeLibForUser, third under oleaut32.dll, gets 3. A row inserted in the middle
  // shifts the ordinals of the rows after it, so add new ones at the end.
  uint16_t ordinal = 1;
  for (const TNamedProcedure& p : procedures) exports.push_back({p.Name, ordinal++, p.Address});
  modules.AddModule(module, std::move(exports));
}

}  // namespace

void AddStandInSystemModules(TSystemModules& modules) {
  // The cast on CloseHandle fixes the signature from which Proc deduces F, and with it the type
  // under which the address can be turned back into a function.
  Add(modules, "kernel32.dll",
      {Proc("LoadLibraryA", &LoadLibraryA), Proc("GetProcAddress", &GetProcAddress),
       Proc("FreeLibrary", &FreeLibrary), Proc("VirtualAlloc", &VirtualAlloc), Proc("VirtualFree", &VirtualFree),
       Proc("VirtualProtect", &VirtualProtect), Proc("VirtualQuery", &VirtualQuery),
       Proc("GetCurrentProcess", &GetCurrentProcess), Proc("FlushInstructionCache", &FlushInstructionCache),
       Proc("SetProcessWorkingSetSize", &SetProcessWorkingSetSize), Proc("CreateFileA", &CreateFileA),
       Proc("CreateFileW", &CreateFileW), Proc("ReadFile", &ReadFile), Proc("WriteFile", &WriteFile),
       Proc("CloseHandle", static_cast<BOOL (*)(HANDLE)>(&CloseHandle)), Proc("GetFileSize", &GetFileSize),
       Proc("GetFileSizeEx", &GetFileSizeEx), Proc("SetFilePointer", &SetFilePointer),
       Proc("SetFilePointerEx", &SetFilePointerEx), Proc("CreateEventW", &CreateEventW),
       Proc("GetLastError", &GetLastError), Proc("SetLastError", &SetLastError),
       Proc("GetCurrentDirectoryW", &GetCurrentDirectoryW)});
  Add(modules, "user32.dll",
      {Proc("RegisterClassA", &RegisterClassA), Proc("RegisterClassW", &RegisterClassW),
       Proc("RegisterClassExA", &RegisterClassExA), Proc("RegisterClassExW", &RegisterClassExW),
       Proc("UnregisterClassA", &UnregisterClassA), Proc("UnregisterClassW", &UnregisterClassW),
       Proc("CreateWindowExA", &CreateWindowExA), Proc("CreateWindowExW", &CreateWindowExW),
       Proc("LoadCursorA", &LoadCursorA), Proc("LookupIconIdFromDirectory", &LookupIconIdFromDirectory),
       Proc("CreateIconFromResource", &CreateIconFromResource), Proc("LoadMenuIndirectA", &LoadMenuIndirectA),
       Proc("DestroyWindow", &DestroyWindow), Proc("MoveWindow", &MoveWindow), Proc("ShowWindow", &ShowWindow),
       Proc("IsWindow", &IsWindow), Proc("SendMessageW", &SendMessageW), Proc("DefWindowProcW", &DefWindowProcW),
       Proc("CreateAcceleratorTableW", &CreateAcceleratorTableW)});
  Add(modules, "oleaut32.dll",
      {Proc("LoadTypeLib", &LoadTypeLib), Proc("RegisterTypeLib", &RegisterTypeLib),
       Proc("RegisterTypeLibForUser", &RegisterTypeLibForUser),
       Proc("UnRegisterTypeLibForUser", &UnRegisterTypeLibForUser),
       Proc("OaEnablePerUserTLibRegistration", &OaEnablePerUserTLibRegistration)});
  Add(modules, "winmm.dll",
      {Proc("waveOutOpen", &waveOutOpen), Proc("waveOutWrite", &waveOutWrite), Proc("waveOutClose", &waveOutClose)});
  Add(modules, "urlmon.dll",
      {Proc("CreateURLMoniker", &CreateURLMoniker), Proc("RegisterBindStatusCallback", &RegisterBindStatusCallback)});
}
