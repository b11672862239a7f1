#include "platform/flash/stand_in_modules.h"

#include <vector>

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

template <class F>
TNamedProcedure Proc(const char* name, F* function) {
  return {name, ProcedureAddress(name, function)};
}

void Add(TSystemModules& modules, const char* module, const std::vector<TNamedProcedure>& procedures) {
  std::vector<TModuleExport> exports;
  uint16_t ordinal = 1;
  for (const TNamedProcedure& p : procedures) exports.push_back({p.Name, ordinal++, p.Address});
  modules.AddModule(module, std::move(exports));
}

}  // namespace

void AddStandInSystemModules(TSystemModules& modules) {
  Add(modules, "kernel32.dll",
      {Proc("LoadLibraryA", &LoadLibraryA), Proc("GetProcAddress", &GetProcAddress),
       Proc("FreeLibrary", &FreeLibrary), Proc("VirtualAlloc", &VirtualAlloc), Proc("VirtualFree", &VirtualFree),
       Proc("VirtualProtect", &VirtualProtect), Proc("VirtualQuery", &VirtualQuery),
       Proc("GetCurrentProcess", &GetCurrentProcess), Proc("FlushInstructionCache", &FlushInstructionCache),
       Proc("SetProcessWorkingSetSize", &SetProcessWorkingSetSize)});
  Add(modules, "user32.dll",
      {Proc("RegisterClassA", &RegisterClassA), Proc("RegisterClassW", &RegisterClassW),
       Proc("RegisterClassExA", &RegisterClassExA), Proc("RegisterClassExW", &RegisterClassExW),
       Proc("UnregisterClassA", &UnregisterClassA), Proc("UnregisterClassW", &UnregisterClassW),
       Proc("CreateWindowExA", &CreateWindowExA), Proc("CreateWindowExW", &CreateWindowExW),
       Proc("LoadCursorA", &LoadCursorA), Proc("LookupIconIdFromDirectory", &LookupIconIdFromDirectory),
       Proc("CreateIconFromResource", &CreateIconFromResource), Proc("LoadMenuIndirectA", &LoadMenuIndirectA)});
  Add(modules, "winmm.dll",
      {Proc("waveOutOpen", &waveOutOpen), Proc("waveOutWrite", &waveOutWrite), Proc("waveOutClose", &waveOutClose)});
  static const FARPROC create_url_moniker = RegisterForeignProcedure("CreateURLMoniker");
  static const FARPROC register_bind_status_callback = RegisterForeignProcedure("RegisterBindStatusCallback");
  Add(modules, "urlmon.dll",
      {{"CreateURLMoniker", create_url_moniker}, {"RegisterBindStatusCallback", register_bind_status_callback}});
}
