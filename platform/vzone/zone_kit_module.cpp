/*
 * Recognizes a kit file by its marker, loads it as a module of the system-modules registry and
 * forwards the module's exported functions to the one loaded kit. LoadLibraryW passes a 32-bit kit
 * file to LoadKit, which locks the file, makes the kit and registers its exports with UnloadKit as
 * the last-free callback. g_loaded holds this state under g_load_lock, and callers reach the kit
 * through Kit(), whose shared reference keeps it alive for the length of a call.
 */
#include "zone_kit_module.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#include "platform/flash/kernel_files.h"
#include "platform/flash/procedure_table.h"
#include "platform/flash/system_modules.h"
#include "platform/rtl/text.h"
#include "platform/vzone/zone_paths.h"
#include "platform/win/files.h"
#include "platform/win/resources.h"

namespace {

// The kit files' markers: the whole of what the product carries for them.
constexpr char kMarker32[] = "Vantor virtual zone kit (stand-in), 32-bit\n";
constexpr char kMarker64[] = "Vantor virtual zone kit (stand-in), 64-bit\n";

// The length leaves out the terminating NUL, so a kit file need not contain one; the span points
// at static storage and does not expire.
std::span<const uint8_t> MarkerBytes(bool is64) {
  const char* marker = is64 ? kMarker64 : kMarker32;
  return {reinterpret_cast<const uint8_t*>(marker), std::strlen(marker)};
}

struct TLoadedKit {
  std::string Path;   // the file as loaded
  AnsiString Module;  // its module name: the file name
  int Lock = -1;      // holds a shared flock on the file
  // Shared with the calls running in it: a worker thread resolving a path
  // keeps the kit alive while the UI thread frees the module.
  std::shared_ptr<TZoneKit> Kit;
};

std::mutex g_load_lock;
TLoadedKit g_loaded;  // guarded by g_load_lock

// Only the pointer copy happens under g_load_lock. The caller then works on the kit with the lock
// free, so a long kit call does not hold up loading or other lookups.
std::shared_ptr<TZoneKit> Kit() {
  std::lock_guard guard(g_load_lock);
  return g_loaded.Kit;
}

// The entry points, each calling the loaded kit.
BOOL KitInit() {
  const auto kit = Kit();
  return kit ? kit->Init() : FALSE;
}
void KitExit() {
  if (const auto kit = Kit()) kit->Exit();
}
void KitEnableOption(DWORD option, BOOL enable) {
  if (const auto kit = Kit()) kit->EnableOption(option, enable);
}
void KitSetLogFile(const char16_t* path) {
  // A null path is handed on as an empty one, which TZoneKit::Log treats as having no log file.
  if (const auto kit = Kit()) kit->SetLogFile(path ? path : u"");
}
void KitEnableDebugLog(BOOL enable) {
  if (const auto kit = Kit()) kit->EnableDebugLog(enable);
}
HANDLE KitCreateVirtualFile(const char16_t* path, DWORD access, DWORD share, void*, DWORD disposition, DWORD flags,
                            HANDLE) {
  const auto kit = Kit();
  // The security and template arguments only fill out the exported signature and are dropped here.
  return kit && path ? kit->CreateVirtualFile(path, access, share, disposition, flags) : INVALID_HANDLE_VALUE;
}
BOOL KitCreateVirtualDirectory(const char16_t* path, void*) {
  const auto kit = Kit();
  return kit && path ? kit->CreateVirtualDirectory(path) : FALSE;
}
HRESULT KitRegisterCOMLibrary(const char16_t* path) {
  const auto kit = Kit();
  return kit && path ? kit->RegisterCOMLibrary(path) : E_FAIL;
}
HRESULT KitRegisterCOMServer(const char16_t* command_line) {
  const auto kit = Kit();
  return kit && command_line ? kit->RegisterCOMServer(command_line) : E_FAIL;
}
HRESULT KitSetBxSdk64DllPath(const char16_t* path) {
  const auto kit = Kit();
  return kit && path ? kit->SetBxSdk64DllPath(path) : E_FAIL;
}

// The exports of a kit module, those the kit offers.
std::vector<TModuleExport> KitExports(const TZoneKit& kit) {
  const TModuleExport all[] = {
      {"BoxedAppSDK_Init", 0, ProcedureAddress<TBoxedAppSDK_Init>("BoxedAppSDK_Init", &KitInit)},
      {"BoxedAppSDK_Exit", 0, ProcedureAddress<TBoxedAppSDK_Exit>("BoxedAppSDK_Exit", &KitExit)},
      {"BoxedAppSDK_EnableOption", 0,
       ProcedureAddress<TBoxedAppSDK_EnableOption>("BoxedAppSDK_EnableOption", &KitEnableOption)},
      {"BoxedAppSDK_SetLogFileW", 0,
       ProcedureAddress<TBoxedAppSDK_SetLogFileW>("BoxedAppSDK_SetLogFileW", &KitSetLogFile)},
      {"BoxedAppSDK_EnableDebugLog", 0,
       ProcedureAddress<TBoxedAppSDK_EnableDebugLog>("BoxedAppSDK_EnableDebugLog", &KitEnableDebugLog)},
      {"BoxedAppSDK_CreateVirtualFileW", 0,
       ProcedureAddress<TBoxedAppSDK_CreateVirtualFileW>("BoxedAppSDK_CreateVirtualFileW", &KitCreateVirtualFile)},
      {"BoxedAppSDK_CreateVirtualDirectoryW", 0,
       ProcedureAddress<TBoxedAppSDK_CreateVirtualDirectoryW>("BoxedAppSDK_CreateVirtualDirectoryW",
                                                              &KitCreateVirtualDirectory)},
      {"BoxedAppSDK_RegisterCOMLibraryInVirtualRegistryW", 0,
       ProcedureAddress<TBoxedAppSDK_RegisterCOMLibraryInVirtualRegistryW>(
           "BoxedAppSDK_RegisterCOMLibraryInVirtualRegistryW", &KitRegisterCOMLibrary)},
      {"BoxedAppSDK_RegisterCOMServerInVirtualRegistryW", 0,
       ProcedureAddress<TBoxedAppSDK_RegisterCOMServerInVirtualRegistryW>(
           "BoxedAppSDK_RegisterCOMServerInVirtualRegistryW", &KitRegisterCOMServer)},
      {"BoxedAppSDK_SetBxSdk64DllPathW", 0,
       ProcedureAddress<TBoxedAppSDK_SetBxSdk64DllPathW>("BoxedAppSDK_SetBxSdk64DllPathW", &KitSetBxSdk64DllPath)},
  };
  std::vector<TModuleExport> exports;
  for (const TModuleExport& e : all) {
    // The kit is asked once, at load; a different answer from HasExport later does not change the
    // module.
    if (kit.HasExport(e.Name)) exports.push_back(e);
  }
  return exports;
}

// The module's last free: the kit goes (ending a zone still started) and
// the file is no longer in use.
void UnloadKit() {
  // The kit is moved out and g_loaded reset under the lock, but Exit runs after it, so deleting
  // the zone folder does not block lookups. Exit is called outright because a worker thread may
  // still hold a reference that puts off the destructor; the zone ends now either way.
  std::shared_ptr<TZoneKit> kit;
  {
    std::lock_guard guard(g_load_lock);
    kit = std::move(g_loaded.Kit);
    if (g_loaded.Lock >= 0) ::close(g_loaded.Lock);
    g_loaded = TLoadedKit();
  }
  if (kit) kit->Exit();
}

std::string RealPathOf(const std::string& path) {
  char real[PATH_MAX];
  return ::realpath(path.c_str(), real) ? std::string(real) : path;
}

HMODULE LoadKit(const std::string& path, const AnsiString& module) {
  // Resolved first, so that a relative path or a symbolic link compares equal to the file already
  // loaded.
  const std::string real = RealPathOf(path);
  std::unique_lock guard(g_load_lock);
  if (g_loaded.Kit) {
    const bool same = g_loaded.Path == real;
    // Released before the registry is called, here and on the first load: UnloadKit, the
    // registry's callback, takes the same non-recursive lock.
    guard.unlock();
    if (!same) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
    return SystemModules().LoadLibraryA(module);
  }
  const int lock = ::open(real.c_str(), O_RDONLY | O_CLOEXEC);
  if (lock < 0) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  ::flock(lock, LOCK_SH);
  g_loaded.Path = real;
  g_loaded.Module = module;
  g_loaded.Lock = lock;
  // The factory and the kit's HasExport both run under g_load_lock, so neither may call
  // LoadLibraryW, LoadedZoneKit or ResolveZonePath.
  g_loaded.Kit = MakeZoneKit();
  const std::vector<TModuleExport> exports = KitExports(*g_loaded.Kit);
  guard.unlock();
  // Registered only after g_loaded is filled, so an entry point called through the module finds
  // its kit.
  SystemModules().AddModule(module, exports, &UnloadKit);
  return SystemModules().LoadLibraryA(module);
}

}  // namespace

HMODULE LoadLibraryW(const WideString& file_name) {
  const size_t slash = file_name.find_last_of(u"/\\");
  const WideString name = slash == WideString::npos ? file_name : file_name.substr(slash + 1);
  // Both slashes end the folder part of the name, but only "/" makes it a path that must exist:
  // "/opt/a.dll" has to be a regular file, while "C:\lib\a.dll" and "a.dll" go straight to the
  // registry as "a.dll".
  if (file_name.find(u'/') != WideString::npos) {
    const std::string path = WideToUtf8(file_name);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    // Only the 32-bit marker loads a kit; a file with the 64-bit one falls through to the registry
    // lookup by name.
    if (IsZoneKitFile(file_name, false)) return LoadKit(path, WideToAnsi(name));
  }
  const HMODULE module = SystemModules().LoadLibraryA(WideToAnsi(name));
  if (module == 0) SetLastError(ERROR_MOD_NOT_FOUND);
  return module;
}

TZoneKit* LoadedZoneKit() { return Kit().get(); }

bool ResolveZonePath(const WideString& path, WideString& real) {
  // The local reference keeps the kit alive until ResolvePath returns, even if UnloadKit runs
  // meanwhile.
  const auto kit = Kit();
  return kit != nullptr && kit->ResolvePath(path, real);
}

std::span<const uint8_t> ZoneKitImage(bool is64) { return MarkerBytes(is64); }

void RegisterZoneKitResources() {
  RegisterResource(u"VirtualZone", u"BIN", MarkerBytes(false));
  RegisterResource(u"VirtualZone64", u"BIN", MarkerBytes(true));
}

bool IsZoneKitFile(const WideString& file_name, bool is64) {
  const std::span<const uint8_t> marker = MarkerBytes(is64);
  const int fd = OpenRegularFileForRead(file_name);
  if (fd < 0) return false;
  std::vector<uint8_t> head(marker.size());
  // A file shorter than the marker gives a short read and is no kit file: the marker is 43 bytes,
  // so 42 fail. Bytes after the marker are not looked at, so a longer file still passes.
  const bool read = ::read(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size());
  ::close(fd);
  return read && std::equal(head.begin(), head.end(), marker.begin());
}
