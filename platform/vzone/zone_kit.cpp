/*
 * Keeps a zone: a private temporary folder plus two sets of normalized zone paths that say what
 * lies in it. Init makes the folder and hooks the launch path resolver, the create calls put
 * entries below the folder and record them, ResolvePath turns a recorded path into its real one,
 * and StopZone drops hook, folder and sets. FLock guards this state and is not recursive, so Log,
 * which takes it too, must be called with it free.
 */
#include "zone_kit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <utility>

#include "platform/flash/kernel_files.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "platform/vzone/zone_kit_module.h"
#include "platform/win/shell.h"
#include "platform/win/special_folders.h"

namespace {

std::mutex g_factory_lock;
TZoneKitFactory g_factory;  // empty: the product's kit

// Makes the folders of a backing file's path below the zone folder, private.
void MakeParentFolders(const std::string& zone_folder, const std::string& backing) {
  // The search starts past the slash after the zone folder, and what follows the last slash is not
  // made: zone "/tmp/zone-a" with backing "/tmp/zone-a/app/lib/x.dll" makes "/tmp/zone-a/app",
  // then "/tmp/zone-a/app/lib".
  size_t slash = zone_folder.size();
  while ((slash = backing.find('/', slash + 1)) != std::string::npos) {
    ::mkdir(backing.substr(0, slash).c_str(), 0700);
  }
}

WideString Quoted(const WideString& text) { return u"\"" + text + u"\""; }

}  // namespace

TZoneKit::TZoneKit() = default;

TZoneKit::~TZoneKit() {
  std::lock_guard guard(FLock);
  StopZone();
  // StopZone returns at once when no zone is started, so a descriptor taken by SetBxSdk64DllPath
  // without one is closed here; after a real stop it is already -1.
  if (FDll64Lock >= 0) ::close(FDll64Lock);
}

void TZoneKit::Log(const WideString& line) const {
  WideString file;
  {
    std::lock_guard guard(FLock);
    if (!FDebugLog || FLogFile.empty()) return;
    file = FLogFile;
  }
  std::ofstream(WideToUtf8(file), std::ios::app) << WideToUtf8(line) << '\n';
}

BOOL TZoneKit::Init() {
  Log(u"Init()");
  std::lock_guard guard(FLock);
  if (FStarted) return TRUE;
  const WideString temp = GetTempPath();
  if (temp.empty()) return FALSE;
  std::string folder = WideToUtf8(temp) + "zone-XXXXXX";
  if (!::mkdtemp(folder.data())) return FALSE;  // mode 0700
  FZoneFolder = Utf8ToWide(folder);
  FStarted = true;
  // The resolver holds a bare pointer to this kit, so StopZone must unhook it before the kit dies.
  SetLaunchPathResolver([this](const WideString& path) {
    WideString real;
    return ResolvePath(path, real) ? real : path;
  });
  return TRUE;
}

void TZoneKit::Exit() {
  Log(u"Exit()");
  std::lock_guard guard(FLock);
  StopZone();
}

void TZoneKit::StopZone() {
  if (!FStarted) return;
  SetLaunchPathResolver(nullptr);
  std::error_code ignored;
  std::filesystem::remove_all(WideToUtf8(FZoneFolder), ignored);  // links are removed, never followed
  // Options, COM registrations, log settings and FDll64Path outlast the stop, so a later Init
  // starts with empty sets but the same settings.
  FStarted = false;
  FZoneFolder.clear();
  FFiles.clear();
  FFolders.clear();
  if (FDll64Lock >= 0) ::close(FDll64Lock);
  FDll64Lock = -1;
}

void TZoneKit::EnableOption(DWORD option, BOOL enable) {
  Log(u"EnableOption(" + IntToStr(static_cast<int64_t>(option)) + u", " + IntToStr(enable) + u")");
  std::lock_guard guard(FLock);
  FOptions[option] = enable != FALSE;
}

void TZoneKit::SetLogFile(const WideString& path) {
  {
    std::lock_guard guard(FLock);
    FLogFile = path;
  }
  Log(u"SetLogFile(" + Quoted(path) + u")");
}

void TZoneKit::EnableDebugLog(BOOL enable) {
  {
    std::lock_guard guard(FLock);
    FDebugLog = enable != FALSE;
  }
  // Logged after the switch, so turning the log on writes this line and turning it off does not.
  Log(u"EnableDebugLog(" + IntToStr(enable) + u")");
}

HANDLE TZoneKit::CreateVirtualFile(const WideString& path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  Log(u"CreateVirtualFile(" + Quoted(path) + u")");
  WideString normal;
  WideString backing;
  {
    std::lock_guard guard(FLock);
    if (!FStarted || !NormalizeZonePath(path, normal)) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    backing = FZoneFolder + normal;
    MakeParentFolders(WideToUtf8(FZoneFolder), WideToUtf8(backing));
  }
  // Runs without FLock; the path is recorded only on success, so a failed open adds nothing for
  // ResolvePath to find.
  const HANDLE file = CreateFileW(backing.c_str(), access, share, nullptr, disposition, flags, 0);
  if (file != INVALID_HANDLE_VALUE) {
    std::lock_guard guard(FLock);
    FFiles.insert(normal);
  }
  return file;
}

BOOL TZoneKit::CreateVirtualDirectory(const WideString& path) {
  Log(u"CreateVirtualDirectory(" + Quoted(path) + u")");
  WideString normal;
  std::lock_guard guard(FLock);
  if (!FStarted || !NormalizeZonePath(path, normal)) return FALSE;
  const std::string backing = WideToUtf8(FZoneFolder + normal);
  // The added slash makes the last part count as a parent, so "/data/sub" gets both "data" and
  // "sub" made.
  MakeParentFolders(WideToUtf8(FZoneFolder), backing + "/");
  FFolders.insert(normal);
  return TRUE;
}

HRESULT TZoneKit::RegisterCOMLibrary(const WideString& path) {
  Log(u"RegisterCOMLibraryInVirtualRegistry(" + Quoted(path) + u")");
  std::lock_guard guard(FLock);
  FCOMLibraries.push_back(path);
  return S_OK;
}

HRESULT TZoneKit::RegisterCOMServer(const WideString& command_line) {
  Log(u"RegisterCOMServerInVirtualRegistry(" + Quoted(command_line) + u")");
  std::lock_guard guard(FLock);
  FCOMServers.push_back(command_line);
  return S_OK;
}

HRESULT TZoneKit::SetBxSdk64DllPath(const WideString& path) {
  Log(u"SetBxSdk64DllPath(" + Quoted(path) + u")");
  if (!IsZoneKitFile(path, true)) return E_FAIL;
  // The new file is opened before the old one is let go, so a failure here keeps the previous path
  // and its lock. Closing the descriptor drops the flock.
  const int lock = ::open(WideToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (lock < 0) return E_FAIL;
  ::flock(lock, LOCK_SH);
  std::lock_guard guard(FLock);
  if (FDll64Lock >= 0) ::close(FDll64Lock);
  FDll64Lock = lock;
  FDll64Path = path;
  return S_OK;
}

// An override that answers false for a name keeps it out of the module's export list.
bool TZoneKit::HasExport(AnsiStringView) const { return true; }

bool TZoneKit::IsStarted() const {
  std::lock_guard guard(FLock);
  return FStarted;
}

bool TZoneKit::GetOption(DWORD option) const {
  std::lock_guard guard(FLock);
  const auto found = FOptions.find(option);
  return found != FOptions.end() && found->second;
}

std::vector<WideString> TZoneKit::COMLibraries() const {
  std::lock_guard guard(FLock);
  return FCOMLibraries;
}

std::vector<WideString> TZoneKit::COMServers() const {
  std::lock_guard guard(FLock);
  return FCOMServers;
}

WideString TZoneKit::LogFile() const {
  std::lock_guard guard(FLock);
  return FLogFile;
}

bool TZoneKit::DebugLogEnabled() const {
  std::lock_guard guard(FLock);
  return FDebugLog;
}

WideString TZoneKit::Dll64Path() const {
  std::lock_guard guard(FLock);
  return FDll64Path;
}

WideString TZoneKit::ZoneFolder() const {
  std::lock_guard guard(FLock);
  return FZoneFolder;
}

bool TZoneKit::ResolvePath(const WideString& path, WideString& real) const {
  WideString normal;
  if (!NormalizeZonePath(path, normal)) return false;
  std::lock_guard guard(FLock);
  if (!FStarted) return false;
  bool found = FFiles.count(normal) || FFolders.count(normal);
  // A folder that holds zone files or folders is in the zone as well.
  const WideString prefix = normal + u"/";
  for (const std::set<WideString>* paths : {&FFiles, &FFolders}) {
    // Sorted order makes one lookup enough: if a path starts with the prefix, the first one not
    // below it does. "/app" searches for "/app/", which finds "/app/bin/a.dll" but does not match
    // "/apple/x".
    const auto next = paths->lower_bound(prefix);
    found = found || (next != paths->end() && next->starts_with(prefix));
  }
  if (!found) return false;
  real = FZoneFolder + normal;
  return true;
}

bool TZoneKit::NormalizeZonePath(WideStringView path, WideString& normal) {
  if (path.empty() || path[0] != u'/') return false;
  WideString result;
  size_t start = 1;
  // A trailing slash yields one more, empty part: "/app//./x.dll/" splits into "app", "", ".",
  // "x.dll" and "", giving "/app/x.dll". "/" alone leaves nothing and is refused.
  while (start <= path.size()) {
    size_t end = path.find(u'/', start);
    if (end == WideStringView::npos) end = path.size();
    const WideStringView part = path.substr(start, end - start);
    // A ".." is refused rather than folded, because the result is appended to the zone folder and
    // could climb out of it.
    if (part == u".." || part.find(u'\0') != WideStringView::npos) return false;
    if (!part.empty() && part != u".") result += u"/" + WideString(part);
    start = end + 1;
  }
  if (result.empty()) return false;
  normal = std::move(result);
  return true;
}

std::unique_ptr<TZoneKit> MakeZoneKit() {
  std::lock_guard guard(g_factory_lock);
  // The factory runs under g_factory_lock, so it must not call MakeZoneKit or open a
  // TZoneKitFactoryScope itself.
  return g_factory ? g_factory() : std::make_unique<TZoneKit>();
}

TZoneKitFactoryScope::TZoneKitFactoryScope(TZoneKitFactory factory) {
  std::lock_guard guard(g_factory_lock);
  FSaved = std::exchange(g_factory, std::move(factory));
}

TZoneKitFactoryScope::~TZoneKitFactoryScope() {
  std::lock_guard guard(g_factory_lock);
  g_factory = std::move(FSaved);
}
