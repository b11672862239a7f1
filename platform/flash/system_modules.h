// The system's loaded modules: a registry of named modules and their
// exported procedures that answers LoadLibraryA, GetProcAddress and
// FreeLibrary, and counts loads and frees.
//
// A module is known by its file name, matched without regard to case and
// without any folder part; a name without an extension gets ".dll", as the
// system's loader adds it. Exports are found by exact name or by ordinal.
//
// The process's registry starts with the stand-in system modules
// (stand_in_modules.h). A test replaces it with TSystemModulesScope, with
// the modules it wants present (and the others left out).
//
// Thread safety: every member takes the registry's lock.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/flash/win32_types.h"
#include "platform/rtl/types.h"

struct TModuleExport {
  AnsiString Name;       // "" for an export by ordinal only
  uint16_t Ordinal = 0;  // 0 for an export by name only
  FARPROC Address = 0;
};

struct TModuleEvent {
  bool Load = false;  // false: a free
  AnsiString Module;  // the registered name
};

class TSystemModules {
 public:
  // Adds a module, or replaces the exports of one of that name.
  // on_last_free runs (outside the registry's lock) when a free ends the
  // module's last load: a module made from a file lets the file go then.
  void AddModule(AnsiStringView name, std::vector<TModuleExport> exports, std::function<void()> on_last_free = {});

  // The module's handle, its load count raised; 0 for an unknown module.
  HMODULE LoadLibraryA(AnsiStringView file_name);
  // 0 when the module is not loaded or has no such export.
  FARPROC GetProcAddress(HMODULE module, AnsiStringView name) const;
  FARPROC GetProcAddressByOrdinal(HMODULE module, uint16_t ordinal) const;
  // FALSE when the module is not loaded.
  BOOL FreeLibrary(HMODULE module);

  // The registered name of a loaded module; false for another handle.
  bool ModuleName(HMODULE module, AnsiString& name) const;
  // Loads not yet freed.
  int32_t LoadCount(AnsiStringView name) const;
  // Every load and free in order.
  std::vector<TModuleEvent> Events() const;

 private:
  struct Module {
    AnsiString Name;
    HMODULE Handle = 0;
    std::vector<TModuleExport> Exports;
    std::function<void()> OnLastFree;
    int32_t Loads = 0;
  };
  const Module* FindLoaded(HMODULE module) const;

  mutable std::mutex FLock;
  std::map<AnsiString, Module> FModules;  // by folded file name
  std::vector<TModuleEvent> FEvents;
  HMODULE FNextHandle = 0xE0000000u;
};

// The process's registry.
TSystemModules& SystemModules();

// Makes a registry of its own the process's registry while it lives.
class TSystemModulesScope {
 public:
  TSystemModulesScope();
  ~TSystemModulesScope();
  TSystemModulesScope(const TSystemModulesScope&) = delete;
  TSystemModulesScope& operator=(const TSystemModulesScope&) = delete;

  TSystemModules& Modules() { return *FModules; }

 private:
  std::unique_ptr<TSystemModules> FModules;
  TSystemModules* FSaved;
};

// The system functions over the process's registry. name_or_ordinal is a
// text or, below 0x10000, an ordinal.
HMODULE LoadLibraryA(const char* file_name);
FARPROC GetProcAddress(HMODULE module, const char* name_or_ordinal);
BOOL FreeLibrary(HMODULE module);
