/*
 * Keeps modules in a map by folded file name, gives each a handle and resolves exports by scanning
 * the module's list. Registering is not loading: a handle answers lookups only while its load
 * count is above zero, so LoadLibraryA must come before GetProcAddress. The free functions at the
 * end go through SystemModules, which picks the innermost scope's registry or else the process's
 * own.
 */
#include "platform/flash/system_modules.h"

#include <algorithm>
#include <utility>

#include "platform/flash/stand_in_modules.h"
#include "platform/rtl/locale.h"

namespace {

// The registry key of a module: the file-name part, A to Z folded, with
// ".dll" when it names no extension.
AnsiString ModuleKey(AnsiStringView file_name) {
  // For example, "C:\Windows\USER32" is cut to "USER32", folded to "user32" and completed to
  // "user32.dll". A name with a dot anywhere, such as "my.lib", gets no suffix.
  const size_t slash = file_name.find_last_of("\\/:");
  AnsiString name = AsciiLowerCase(slash == AnsiStringView::npos ? file_name : file_name.substr(slash + 1));
  if (name.find('.') == AnsiString::npos) name += ".dll";
  return name;
}

// Module handles lie 64 KiB apart from 0xE0000000 up, in the part of the
// 32-bit range where no image or allocation of this platform lies.
constexpr HMODULE kHandleStep = 0x10000;

TSystemModules* g_current = nullptr;

}  // namespace

void TSystemModules::AddModule(AnsiStringView name, std::vector<TModuleExport> exports,
                               std::function<void()> on_last_free) {
  std::lock_guard guard(FLock);
  Module& module = FModules[ModuleKey(name)];
  // Handle 0 marks an entry that the lookup above has just created. A known module keeps its
  // handle, name and load count, so handles already given out still work after its exports are
  // replaced.
  if (module.Handle == 0) {
    module.Name = AnsiString(name);
    module.Handle = FNextHandle;
    FNextHandle += kHandleStep;
  }
  module.Exports = std::move(exports);
  module.OnLastFree = std::move(on_last_free);
}

HMODULE TSystemModules::LoadLibraryA(AnsiStringView file_name) {
  std::lock_guard guard(FLock);
  auto found = FModules.find(ModuleKey(file_name));
  if (found == FModules.end()) return 0;
  ++found->second.Loads;
  FEvents.push_back({true, found->second.Name});
  return found->second.Handle;
}

// Call with FLock held: the result points into FModules, and taking the non-recursive mutex again
// here would deadlock the callers.
const TSystemModules::Module* TSystemModules::FindLoaded(HMODULE module) const {
  for (const auto& [key, candidate] : FModules) {
    if (candidate.Handle == module && candidate.Loads > 0) return &candidate;
  }
  return nullptr;
}

bool TSystemModules::ModuleName(HMODULE module, AnsiString& name) const {
  std::lock_guard guard(FLock);
  const Module* loaded = FindLoaded(module);
  if (!loaded) return false;
  name = loaded->Name;
  return true;
}

FARPROC TSystemModules::GetProcAddress(HMODULE module, AnsiStringView name) const {
  std::lock_guard guard(FLock);
  const Module* loaded = FindLoaded(module);
  if (!loaded) return 0;
  for (const TModuleExport& e : loaded->Exports) {
    // Exports by ordinal only have an empty name; skipping them keeps a lookup of "" from matching
    // one.
    if (!e.Name.empty() && e.Name == name) return e.Address;
  }
  return 0;
}

FARPROC TSystemModules::GetProcAddressByOrdinal(HMODULE module, uint16_t ordinal) const {
  std::lock_guard guard(FLock);
  const Module* loaded = FindLoaded(module);
  if (!loaded || ordinal == 0) return 0;
  for (const TModuleExport& e : loaded->Exports) {
    if (e.Ordinal == ordinal) return e.Address;
  }
  return 0;
}

BOOL TSystemModules::FreeLibrary(HMODULE module) {
  // Copied under the lock but run after it is released, so the callback may itself call the
  // registry without deadlocking. With two loads, the first free leaves this empty and the second
  // fills it.
  std::function<void()> last_free;
  {
    std::lock_guard guard(FLock);
    auto found = std::find_if(FModules.begin(), FModules.end(), [&](const auto& entry) {
      return entry.second.Handle == module && entry.second.Loads > 0;
    });
    if (found == FModules.end()) return FALSE;
    Module& freed = found->second;
    FEvents.push_back({false, freed.Name});
    if (--freed.Loads == 0) last_free = freed.OnLastFree;
  }
  if (last_free) last_free();
  return TRUE;
}

int32_t TSystemModules::LoadCount(AnsiStringView name) const {
  std::lock_guard guard(FLock);
  auto found = FModules.find(ModuleKey(name));
  return found == FModules.end() ? 0 : found->second.Loads;
}

std::vector<TModuleEvent> TSystemModules::Events() const {
  std::lock_guard guard(FLock);
  return FEvents;
}

TSystemModules& SystemModules() {
  if (g_current) return *g_current;
  // A function-local static is initialised once even when threads race here. The initialiser must
  // not call SystemModules itself, since re-entering it is undefined.
  static TSystemModules* process_modules = [] {
    auto* modules = new TSystemModules;  // lives as long as the process
    AddStandInSystemModules(*modules);
    return modules;
  }();
  return *process_modules;
}

// The new registry starts empty. Scopes may nest, but must end in reverse order for the saved
// pointer to be right.
TSystemModulesScope::TSystemModulesScope() : FModules(std::make_unique<TSystemModules>()), FSaved(g_current) {
  g_current = FModules.get();
}

// Runs before FModules is destroyed, so g_current does not outlive the registry it points to.
TSystemModulesScope::~TSystemModulesScope() { g_current = FSaved; }

HMODULE LoadLibraryA(const char* file_name) {
  if (file_name == nullptr || IsIntResource(file_name)) return 0;
  return SystemModules().LoadLibraryA(file_name);
}

FARPROC GetProcAddress(HMODULE module, const char* name_or_ordinal) {
  if (IsIntResource(name_or_ordinal)) {
    return SystemModules().GetProcAddressByOrdinal(module, ResourceId(name_or_ordinal));
  }
  return SystemModules().GetProcAddress(module, name_or_ordinal);
}

BOOL FreeLibrary(HMODULE module) { return SystemModules().FreeLibrary(module); }
