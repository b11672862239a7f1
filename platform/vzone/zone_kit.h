// The virtual-zone kit: the stand-in of the closed virtualization library
// the player carries. A zone is a folder the kit makes with mode 0700 below
// the private temporary folder when it starts, and a map from zone paths to
// backing files in it. A zone path is an absolute path the program names
// ("/"-separated; empty and "." parts dropped, ".." refused); the file the
// kit creates for it lies at the zone folder + that path, so its companions
// lie beside it, and the path itself never appears in the real file system.
// The program reaches a zone file only through the kit's resolver
// (ResolvePath; zone_paths.h for the loaded kit); while started, the kit is
// also the launch path resolver (platform/win/shell.h), so a started program
// is given the backing file for itself, its working folder and every
// argument that is exactly a zone path, and nothing else is translated:
// programs cannot see the zone.
//
// Options and COM registrations are kept as state and have no further
// effect. With a log file set and its debug log on, the kit appends a line
// per call to that file.
//
// A kit is made by the loader when its module loads (zone_kit_module.h) and
// goes with the module's last free, ending a zone still started. Tests make
// their own kit through TZoneKitFactoryScope.
//
// Thread safety: the zone's map is guarded, so that a worker thread may
// resolve paths while the UI thread works with the kit.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/com/com_interfaces.h"
#include "platform/flash/win32_types.h"
#include "platform/rtl/types.h"

class TZoneKit {
 public:
  TZoneKit();
  virtual ~TZoneKit();
  TZoneKit(const TZoneKit&) = delete;
  TZoneKit& operator=(const TZoneKit&) = delete;

  // The kit's entry points (exported as "BoxedAppSDK_" + the name, with
  // "W" for the texts).
  // Makes the zone folder; TRUE when started (also when already started).
  virtual BOOL Init();
  // Removes the zone folder with every backing file; the kit stops.
  virtual void Exit();
  virtual void EnableOption(DWORD option, BOOL enable);
  virtual void SetLogFile(const WideString& path);
  virtual void EnableDebugLog(BOOL enable);
  // The backing file of the zone path, created with the kernel's file
  // calls (platform/flash/kernel_files.h) and its folders made; the kernel
  // handle, or INVALID_HANDLE_VALUE with the last error set: not started
  // or not a zone path (ERROR_PATH_NOT_FOUND), or the file's own failure.
  virtual HANDLE CreateVirtualFile(const WideString& path, DWORD access, DWORD share, DWORD disposition, DWORD flags);
  virtual BOOL CreateVirtualDirectory(const WideString& path);
  // Kept; S_OK.
  virtual HRESULT RegisterCOMLibrary(const WideString& path);
  virtual HRESULT RegisterCOMServer(const WideString& command_line);
  // S_OK when the file carries the 64-bit kit's marker (then held in use
  // until the kit stops), E_FAIL otherwise.
  virtual HRESULT SetBxSdk64DllPath(const WideString& path);

  // Whether a module of this kit exports the entry point (all do here).
  virtual bool HasExport(AnsiStringView name) const;

  bool IsStarted() const;
  // Options never set read false.
  bool GetOption(DWORD option) const;
  std::vector<WideString> COMLibraries() const;
  std::vector<WideString> COMServers() const;
  WideString LogFile() const;
  bool DebugLogEnabled() const;
  WideString Dll64Path() const;
  // "" while not started.
  WideString ZoneFolder() const;

  // The real path behind a zone path: a zone file's backing file, or the
  // backing folder of a folder created in the zone or holding zone files.
  // False (real untouched) for any other path and while not started.
  bool ResolvePath(const WideString& path, WideString& real) const;

  // The zone path form of a path: absolute, "." and empty parts dropped;
  // false for a relative path, a ".." part, a NUL or no part at all.
  static bool NormalizeZonePath(WideStringView path, WideString& normal);

 protected:
  void Log(const WideString& line) const;

 private:
  void StopZone();  // REQUIRES: FLock held

  mutable std::mutex FLock;
  bool FStarted = false;
  WideString FZoneFolder;
  std::set<WideString> FFiles;    // normalized zone paths
  std::set<WideString> FFolders;  // made by CreateVirtualDirectory
  std::map<DWORD, bool> FOptions;
  std::vector<WideString> FCOMLibraries;
  std::vector<WideString> FCOMServers;
  WideString FLogFile;
  bool FDebugLog = false;
  WideString FDll64Path;
  int FDll64Lock = -1;
};

// What the loader makes a kit with; tests install their own.
using TZoneKitFactory = std::function<std::unique_ptr<TZoneKit>()>;
std::unique_ptr<TZoneKit> MakeZoneKit();

class TZoneKitFactoryScope {
 public:
  explicit TZoneKitFactoryScope(TZoneKitFactory factory);
  ~TZoneKitFactoryScope();
  TZoneKitFactoryScope(const TZoneKitFactoryScope&) = delete;
  TZoneKitFactoryScope& operator=(const TZoneKitFactoryScope&) = delete;

 private:
  TZoneKitFactory FSaved;
};
