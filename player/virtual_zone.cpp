/*
 * Runs the virtual zone kit, a DLL loaded at run time, and uses it to create files and folders and
 * to register COM servers inside the zone. One shared state object holds the loaded kit, its file
 * paths and the flags. InitVirtualZone chooses or extracts the DLL, loads it and sets its options;
 * Ready then opens the way for disabling, enabling again, creating and freeing. File writing also
 * serves the real file system, where no zone is needed. Failures are logged and reported as false
 * or null, but WriteZoneFileWhole lets an exception from copying through to its caller.
 */
#include "player/virtual_zone.h"

#include <atomic>

#include "platform/flash/handle_stream.h"
#include "platform/flash/kernel_files.h"
#include "platform/flash/procedure_table.h"
#include "platform/flash/system_modules.h"
#include "platform/rtl/sysutils.h"
#include "platform/vzone/zone_paths.h"
#include "platform/win/file_handle.h"
#include "platform/win/processes.h"
#include "platform/win/resources.h"
#include "platform/win/temp_runs.h"
#include "platform/win/special_folders.h"
#include "support/file_helpers.h"
#include "support/log_calls.h"

namespace virtual_zone {

// The kit's option numbers (their meaning is the kit's), in the order the
// zone turns them off and on again.
constexpr DWORD kToggledOptions[] = {3, 5, 2, 6, 7, 8, 1};

WideString Quoted(const WideString& text) { return u"\"" + text + u"\""; }

// A folder set in the state takes precedence over the running module's own. The result ends in a
// delimiter, so callers append file names directly.
WideString ProgramFolder(const TVirtualZoneState& state) {
  return IncludeTrailingPathDelimiter(state.ProgramFolder.empty() ? ExtractFilePath(GetModulePath())
                                                                  : state.ProgramFolder);
}

// The first "<prefix><n>.dll" in the folder that is absent, or could be
// deleted: a kit file another running player has loaded is in use and stays.
WideString FreeKitFileName(const WideString& folder, const WideString& prefix, const char16_t* try_text,
                           const char16_t* existing_text, const char16_t* using_text) {
  for (int64_t i = 0;; ++i) {
    const WideString path = folder + prefix + IntToStr(i) + u".dll";
    LogInfo(try_text + path);
    if (FileExists(path)) {
      LogInfo(existing_text + path);
      DeleteFileQuiet(path);
    }
    // Asks again for the file instead of using the delete's result, which covers both an absent
    // and a deleted one. If "vyr-virtual-zone-0.dll" is loaded by another player it is still
    // there, and the loop goes on to "vyr-virtual-zone-1.dll".
    if (!FileExists(path)) {
      LogInfo(using_text + path);
      return path;
    }
  }
}

// Step 2 of the initialisation: the kit files, first match wins.
void ChooseKitFiles(TVirtualZoneState& state, bool use64) {
  const WideString program = ProgramFolder(state);
  const struct {
    const char16_t* Dll32;
    const char16_t* Dll64;
  } beside[] = {{u"bxsdk32.dll", u"bxsdk64.dll"}, {u"vyr-virtual-zone.dll", u"vyr-virtual-zone-64.dll"}};
  for (const auto& pair : beside) {
    // The 32-bit file decides whether a pair is taken; a 64-bit file alone is passed over. When
    // only the 32-bit one is there, Dll64Path stays empty and InitVirtualZone leaves out the
    // 64-bit step.
    if (!FileExists(program + pair.Dll32)) continue;
    state.Dll32Path = program + pair.Dll32;
    LogInfo(u"dll path(local dll):" + state.Dll32Path);
    if (!use64) {
      LogWarn(u"64 bit not supported");
    } else if (FileExists(program + pair.Dll64)) {
      state.Dll64Path = program + pair.Dll64;
      LogInfo(u"64-bit dll path(local dll):" + state.Dll64Path);
    }
    // Returns with Extracted still false, which keeps the clean-up from deleting kit files that
    // were placed beside the program.
    return;
  }
  // The private temporary folder: no other user can plant a file there.
  const WideString temp = IncludeTrailingPathDelimiter(GetTempPath());
  state.Dll32Path = FreeKitFileName(temp, u"vyr-virtual-zone-", u"try dll path:", u"dll already existing:",
                                    u"using dll path:");
  if (use64) {
    state.Dll64Path = FreeKitFileName(temp, u"vyr-virtual-zone-64-", u"try 64 bit dll path:",
                                      u"64 bit dll already existing:", u"using 64 bit dll path:");
  } else {
    LogWarn(u"64 bit not supported");
  }
  if (!ExtractResourceToFile(u"VirtualZone", u"BIN", state.Dll32Path)) {
    throw Exception(u"Failed to extract dll " + Quoted(state.Dll32Path));
  }
  if (use64 && !ExtractResourceToFile(u"VirtualZone64", u"BIN", state.Dll64Path)) {
    throw Exception(u"Failed to extract 64 dll " + Quoted(state.Dll64Path));
  }
  state.Extracted = true;
}

void DeleteKitFile(const WideString& path, const char16_t* text) {
  // The path is empty when no 64-bit file was chosen.
  if (path.empty() || !FileExists(path)) return;
  LogInfo(text + path);
  LogInfo(WideString(u"result:") + (DeleteFileQuiet(path) ? u"true" : u"false"));
}

// A kit that did not start is ended, unloaded and, when written from the
// resources, deleted: a failed start leaves nothing behind.
void ReleaseFailedKit(TVirtualZoneState& state) {
  // The start may have failed before the DLL was loaded, or with one that has no "Exit", so both
  // are checked first. An exception from Exit is held here so that unloading and deleting still
  // follow.
  try {
    if (state.Kit.Loaded() && state.Kit.Has("Exit")) state.Kit.Exit();
  } catch (const std::exception& e) {
    LogError(u"Exception while freeing virtual zone.", e);
  }
  // Unloading comes before deleting, because a kit file that is loaded is in use and would stay.
  state.Kit.Unload();
  if (state.Extracted) {
    DeleteKitFile(state.Dll32Path, u"delete virtual zone DLL:");
    DeleteKitFile(state.Dll64Path, u"delete virtual zone 64 bit DLL:");
  }
  state.Extracted = false;
}

}  // namespace virtual_zone

// Created on the first call and kept until the program ends, so every caller gets a reference to
// the same object.
TVirtualZoneState& VirtualZoneState() {
  static TVirtualZoneState state;
  return state;
}

// Stays true while the zone is disabled; Disabled is a separate flag.
bool IsVirtualZoneReady() { return VirtualZoneState().Ready; }

bool InitVirtualZone(bool display_virtual_files, bool emulate_com_servers, bool use64) {
  using namespace virtual_zone;
  TVirtualZoneState& state = VirtualZoneState();
  bool result = false;
  try {
    LogInfo(u"initialize virtual zone...");
    // Cleared before the choice, since ChooseKitFiles sets only what it finds. An old Dll64Path
    // would otherwise be handed to the new kit, and an old Extracted would let the clean-up delete
    // a file placed beside the program.
    state.Disabled = false;
    state.Dll32Path.clear();
    state.Dll64Path.clear();
    state.Extracted = false;
    ChooseKitFiles(state, use64);
    state.Kit.Load(state.Dll32Path);
    // From here on a refused Init or an exception turns the result back to false, and the check
    // after the try then releases the kit.
    result = true;
    if (!state.Kit.Init()) {
      LogError(u"Virtual zone cannot be initialized");
      result = false;
    }
    // A kit placed beside the program is one being examined: it logs there.
    if (state.Dll32Path.ends_with(u"bxsdk32.dll")) {
      // Goes by the file name: the other local name, "vyr-virtual-zone.dll", and the extracted
      // "vyr-virtual-zone-<n>.dll" do not end like this and get no log.
      LogInfo(u"Enable virtual zone debugging");
      const WideString log_file = ProgramFolder(state) + u"bxsdk32.log";
      LogInfo(u"Log path: " + Quoted(log_file));
      state.Kit.SetLogFileW(log_file);
      state.Kit.EnableDebugLog(TRUE);
    }
    state.Kit.EnableOption(2, TRUE);
    // Option 6 works the other way round than the parameter: showing the virtual files turns it
    // off.
    state.Kit.EnableOption(6, display_virtual_files ? FALSE : TRUE);
    state.Kit.EnableOption(7, emulate_com_servers ? TRUE : FALSE);
    state.Kit.EnableOption(8, emulate_com_servers ? TRUE : FALSE);
    // Kept for ReEnableVirtualZone, which has to restore options 6, 7 and 8 as they were chosen
    // here.
    state.HideVirtualFiles = !display_virtual_files;
    state.EmulateCOMServers = emulate_com_servers;
  } catch (const std::exception& e) {
    LogError(u"Exception while initializing virtual zone.", e);
    result = false;
  }
  state.Ready = result;
  if (!result) {
    virtual_zone::ReleaseFailedKit(state);
    return false;
  }
  // Reached only with a working kit. The answer is logged and does not change the result, so the
  // zone stays ready even if the 64-bit path is refused.
  if (!state.Dll64Path.empty()) {
    if (use64) {
      LogInfo(u"Setting 64 bit dll path...");
      const HRESULT answer = state.Kit.SetBxSdk64DllPathW(state.Dll64Path);
      LogInfo(u"result:" + IntToHex(static_cast<uint32_t>(answer), 8));
    } else {
      LogWarn(u"64 bit not supported");
    }
  }
  return result;
}

void DisableVirtualZone() {
  TVirtualZoneState& state = VirtualZoneState();
  try {
    if (!state.Ready) {
      LogError(u"Virtual Zone was not initialized before.");
    } else if (state.Disabled) {
      LogError(u"DisableVirtualZone() not possible. Virutal zone is already disabled....");
    } else {
      LogInfo(u"Disable virtual zone...");
      // Set before the options are switched: if one of the calls throws, the zone already counts
      // as disabled and ReEnableVirtualZone can still put all options back.
      state.Disabled = true;
      for (const DWORD option : virtual_zone::kToggledOptions) state.Kit.EnableOption(option, FALSE);
    }
  } catch (const std::exception& e) {
    LogError(u"Exception while calling DisableVirtualZone()", e);
  }
}

void ReEnableVirtualZone() {
  TVirtualZoneState& state = VirtualZoneState();
  try {
    if (!state.Ready) {
      LogError(u"Virtual Zone was not initialized before.");
    } else if (!state.Disabled) {
      LogError(u"ReEnableVirtualZone() not possible. Virutal zone is not disabled....");
    } else {
      LogInfo(u"Reenable virtual zone...");
      // Options 3, 5 and 2 are on and option 1 off whenever the zone is enabled.
      const bool saved[] = {true, true, true, state.HideVirtualFiles,
                            state.EmulateCOMServers, state.EmulateCOMServers, false};
      // The two arrays are paired by index, so a change in the order or length of one needs the
      // same in the other. With virtual files shown and no COM emulation, 3, 5 and 2 are turned on
      // and 6, 7, 8 and 1 off.
      for (size_t i = 0; i < std::size(virtual_zone::kToggledOptions); ++i) {
        state.Kit.EnableOption(virtual_zone::kToggledOptions[i], saved[i] ? TRUE : FALSE);
      }
      // Cleared only after the last option: an exception on the way leaves the zone marked as
      // disabled, and the call can be repeated.
      state.Disabled = false;
    }
  } catch (const std::exception& e) {
    LogError(u"Exception while calling ReEnableVirtualZone()", e);
  }
}

void FreeVirtualZone() {
  TVirtualZoneState& state = VirtualZoneState();
  if (!state.Ready) {
    LogError(u"Virtual Zone was not initialized before.");
    return;
  }
  try {
    // Exit is code inside the DLL and must run before it is unloaded; the extracted files can be
    // deleted only after that.
    state.Kit.Exit();
    state.Kit.Unload();
    if (state.Extracted) {
      virtual_zone::DeleteKitFile(state.Dll32Path, u"delete virtual zone DLL:");
      virtual_zone::DeleteKitFile(state.Dll64Path, u"delete virtual zone 64 bit DLL:");
    }
  } catch (const std::exception& e) {
    LogError(u"Exception while freeing virtual zone.", e);
    // Exit may have thrown before the Unload above was reached.
    state.Kit.Unload();
  }
  // The kit is gone: nothing may call into it any more.
  state.Ready = false;
  state.Disabled = false;
}

std::unique_ptr<TStream> CreateZoneFileStream(const WideString& path, bool in_virtual_zone) {
  TVirtualZoneState& state = VirtualZoneState();
  HANDLE file = INVALID_HANDLE_VALUE;
  try {
    if (!in_virtual_zone) {
      // CREATE_ALWAYS empties a file that already exists. Others may read the file while it is
      // open, but not write to it.
      file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, 0);
      if (file == INVALID_HANDLE_VALUE) {
        LogError(u"creating the file in the real file system failed! (windows error:" +
                 IntToStr(static_cast<int64_t>(GetLastError())) + u")");
        return nullptr;
      }
    } else if (state.Ready) {
      LogInfo(u"Create virtual file " + virtual_zone::Quoted(path));
      file = state.Kit.CreateVirtualFileW(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, 0);
      if (file == INVALID_HANDLE_VALUE) {
        LogError(u"creating the file in the virtual zone failed!");
        return nullptr;
      }
    } else {
      LogError(u"Cannot create virtual file, because Virtual Zone was not initialized!");
      return nullptr;
    }
    return std::make_unique<THandleStream>(file);
  } catch (const std::exception& e) {
    // Until the stream has been made the handle belongs to this function, so an exception in
    // between has to close it here.
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    LogError(u"Exception while creating virtual file.", e);
    return nullptr;
  }
}

bool WriteZoneFileWhole(const WideString& path, bool in_virtual_zone, TStream& source) {
  const auto copy = [&source](TStream& out) {
    // The whole source is copied wherever its position stood. An empty source skips CopyFrom and
    // leaves an empty file.
    source.SetPosition(0);
    if (source.GetSize() > 0) out.CopyFrom(source, source.GetSize());
  };
  // In the zone the file is written directly under its name. In the real file system the data goes
  // to a part file first, which then takes the place of the target, so a copy that breaks off does
  // not damage the existing file.
  if (in_virtual_zone) {
    std::unique_ptr<TStream> out = CreateZoneFileStream(path, true);
    if (!out) return false;
    copy(*out);
    // The stream is given up before the file is noted as written. The note names the real file
    // behind the zone path.
    out.reset();
    NoteWrittenFile(ZoneRealPath(path));
    return true;
  }
  // A name of its own beside the path: never one that exists already.
  static std::atomic<uint32_t> counter{0};
  WideString part;
  HANDLE file = INVALID_HANDLE_VALUE;
  // CREATE_NEW fails on an existing name, and the next number is tried. For "a.pdf", process 4120
  // and counter 7 the name is "a.pdf.part4120-7", then "a.pdf.part4120-8". The process id
  // separates running players, the atomic counter the threads of one.
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    part = path + u".part" + IntToStr(static_cast<int64_t>(GetCurrentProcessId())) + u"-" +
           IntToStr(static_cast<int64_t>(counter++));
    file = CreateFileW(part.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, 0);
    // Another error, such as a missing folder, would come back with every name, so the loop ends
    // at once.
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) {
    LogError(u"creating the file in the real file system failed! (windows error:" +
             IntToStr(static_cast<int64_t>(GetLastError())) + u")");
    return false;
  }
  // The stream lives only inside this block: it is gone before the part file is renamed, and also
  // before the handler deletes it.
  try {
    THandleStream out(file);
    copy(out);
  } catch (...) {
    DeleteFileQuiet(part);
    throw;
  }
  const int error = ReplaceFile(path, part);
  if (error != 0) {
    DeleteFileQuiet(part);
    LogError(u"The file " + virtual_zone::Quoted(path) + u" could not be replaced: " + SysErrorMessage(error));
    return false;
  }
  // Reached only when the file stands under its final name; a failed replacement has removed its
  // part file and returned above.
  NoteWrittenFile(path);
  return true;
}

bool CreateZoneDirectory(const WideString& folder) {
  TVirtualZoneState& state = VirtualZoneState();
  LogInfo(u"creating virtual directory: " + virtual_zone::Quoted(folder));
  try {
    if (!state.Ready) {
      LogError(u"Virtual zone was not initialized before!");
      return false;
    }
    return state.Kit.CreateVirtualDirectoryW(folder) != FALSE;
  } catch (const std::exception& e) {
    LogError(u"Exception while creating virtual directory " + virtual_zone::Quoted(folder) + u".", e);
    return false;
  }
}

bool RegisterZoneCOMServer(const WideString& path) {
  LogInfo(u"register virtual COM server " + virtual_zone::Quoted(path));
  try {
    const bool quoted = path.starts_with(u'"') || path.ends_with(u'"');
    // The quotation marks keep a path with blanks together, and a path that already has them gets
    // no second pair: C:\My Apps\srv.exe becomes "C:\My Apps\srv.exe" /regserver. With that switch
    // a COM server program registers itself.
    const WideString command = (quoted ? path : virtual_zone::Quoted(path)) + u" /regserver";
    const HRESULT result = VirtualZoneState().Kit.RegisterCOMServerInVirtualRegistryW(command);
    LogInfo(u"result is: " + IntToStr(result));
    // Says that the kit was called without an exception; its answer is only in the log.
    return true;
  } catch (const std::exception& e) {
    LogError(u"failed to register COM server " + virtual_zone::Quoted(path), e);
    return false;
  }
}

bool RegisterZoneCOMLibrary(const WideString& path, bool own_way) {
  TVirtualZoneState& state = VirtualZoneState();
  LogInfo(u"register virtual COM library " + virtual_zone::Quoted(path));
  try {
    bool done = false;
    // The own way loads the library into this process and calls its DllRegisterServer. If it does
    // not load, lacks that entry or answers with anything but 0, done stays false and the kit
    // registers it below.
    if (own_way) {
      LogInfo(u"register using own way...");
      // The library lies in the zone: loaded from its backing file.
      const HMODULE library = LoadLibraryW(ZoneRealPath(path));
      if (library != 0) {
        try {
          // Option 1 is on just for the registration call. ReEnableVirtualZone takes it to be off
          // at all other times, so both ways out of this block turn it off.
          state.Kit.EnableOption(1, TRUE);
          if (auto* entry = ProcedureTarget<TDllRegisterServer>(GetProcAddress(library, "DllRegisterServer"))) {
            const HRESULT result = entry();
            LogInfo(u"DllRegisterServer result is: " + IntToStr(result));
            // Only S_OK counts. S_FALSE, which is 1, is a success code as well, but it leads on to
            // the kit's registration.
            done = result == 0;
          }
        } catch (...) {
          state.Kit.EnableOption(1, FALSE);
          FreeLibrary(library);
          throw;
        }
        state.Kit.EnableOption(1, FALSE);
        FreeLibrary(library);
      }
    }
    if (!done) LogInfo(u"result is: " + IntToStr(RegisterZoneCOMLibraryInKit(path)));
    return true;
  } catch (const std::exception& e) {
    LogError(u"failed to register COM library " + virtual_zone::Quoted(path), e);
    return false;
  }
}

HRESULT RegisterZoneCOMLibraryInKit(const WideString& path) {
  return VirtualZoneState().Kit.RegisterCOMLibraryInVirtualRegistryW(path);
}

bool ExtractBinResource(const WideString& resource_name, const WideString& file_name, bool in_virtual_zone) {
  LogInfo(u"Extract ressource " + virtual_zone::Quoted(resource_name));
  try {
    // Checking and deleting work on the real file behind the zone path, while CreateZoneFileStream
    // below still gets the zone's own name.
    const WideString real = in_virtual_zone ? ZoneRealPath(file_name) : file_name;
    if (FileExists(real)) {
      if (!DeleteFileQuiet(real)) LogWarn(u"file cannot be deleted!");
      // A file that could not be deleted, because it is in use for example, is kept with its
      // present content and counts as success.
      if (FileExists(real)) {
        LogInfo(u"File already existing!");
        return true;
      }
    }
    // Loaded before the file is created, so that an exception from loading leaves no empty file
    // behind.
    const std::span<const uint8_t> data = LoadResource(resource_name, u"BIN");
    std::unique_ptr<TStream> file = CreateZoneFileStream(file_name, in_virtual_zone);
    if (!file) return false;
    file->WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
    return true;
  } catch (const std::exception& e) {
    LogError(u"Error creating file " + virtual_zone::Quoted(file_name) + u" from ressource " +
                 virtual_zone::Quoted(resource_name),
             e);
    return false;
  }
}
