// The virtual zone: the private file system and registry in which the
// player puts the programs and documents it starts, through the
// virtual-zone kit the program carries (the resources "VirtualZone" and
// "VirtualZone64", platform/vzone/zone_kit_module.h).
//
// InitVirtualZone chooses the kit files (first match wins): "bxsdk32.dll"
// (with "bxsdk64.dll") in the program's folder, which also gets the kit's
// own log "bxsdk32.log" there; else "vyr-virtual-zone.dll" (with
// "vyr-virtual-zone-64.dll") there; else the carried resources written into
// the private temporary folder as "vyr-virtual-zone-<i>.dll" and
// "vyr-virtual-zone-64-<j>.dll", the first number whose file is absent or
// could be deleted (a file another running player has loaded is in use and
// stays). It loads the 32-bit file, starts the kit and sets the options.
//
// The zone's paths never appear in the real file system: the player reaches
// its zone files only through ZoneRealPath (platform/vzone/zone_paths.h),
// and a program it starts gets the backing paths of itself, its working
// folder and every argument that is exactly a zone path; other text naming
// zone paths is not translated (programs do not see the zone).
//
// Every routine logs and answers its failure; none raises. While the zone is
// not ready the routines that need the kit refuse with their own message.
//
// Thread safety: UI thread only (the state is process-wide and unlocked);
// other threads reach zone files through ZoneRealPath.
#pragma once

#include <memory>

#include "platform/rtl/streams.h"
#include "platform/rtl/types.h"
#include "player/zone_kit_binding.h"

// A COM library's own registration, as a library exports it.
using TDllRegisterServer = HRESULT();

// The zone unit's process-wide state.
struct TVirtualZoneState {
  bool Ready = false;     // the last initialisation's result
  WideString Dll32Path;   // the kit file loaded
  WideString Dll64Path;   // the 64-bit file handed to the kit; "" for none
  bool Extracted = false;  // the files were written from the resources (deleted when freed)
  bool Disabled = false;   // between DisableVirtualZone and ReEnableVirtualZone
  // The initialisation's choices, which ReEnableVirtualZone restores.
  bool HideVirtualFiles = false;   // option 6
  bool EmulateCOMServers = false;  // options 7 and 8
  TZoneKitBinding Kit;
  // Where the kit files beside the program are looked for; "" for the
  // program's own folder (tests name one of their own).
  WideString ProgramFolder;
};
TVirtualZoneState& VirtualZoneState();

bool IsVirtualZoneReady();
// True when the kit was loaded and started; a kit that did not start is
// ended, unloaded and its written files deleted.
bool InitVirtualZone(bool display_virtual_files, bool emulate_com_servers, bool use64);
void DisableVirtualZone();
void ReEnableVirtualZone();
// Ends the kit (its zone and every file in it go), unloads it and deletes
// kit files written from the resources. The zone is not ready afterwards.
void FreeVirtualZone();

// A new file (created or overwritten) for writing, or nil. In the zone the
// path is a zone path whose backing file the kit makes; else a real path.
// The caller frees the stream, which closes the file.
std::unique_ptr<TStream> CreateZoneFileStream(const WideString& path, bool in_virtual_zone);
// Writes the source's bytes, from its start, to the path (in the zone or
// not). A real file is written under a new name beside the path and put in
// its place only once whole (ReplaceFile), so a failure, logged, leaves
// what was there as it was; a zone file is the kit's, in the run's own
// zone, and written directly. The file written is noted as this run's
// (NoteWrittenFile, platform/win/temp_runs.h). Raises what reading the
// source raises, after removing the half-written file.
bool WriteZoneFileWhole(const WideString& path, bool in_virtual_zone, TStream& source);
// True when the kit made the folder in the zone.
bool CreateZoneDirectory(const WideString& folder);
// Registers a COM server program of the zone ("path" /regserver); true
// unless the registration raised.
bool RegisterZoneCOMServer(const WideString& path);
// Registers a COM library of the zone: with own_way through the library's
// own DllRegisterServer (option 1 on around it), else or when that cannot
// be done through the kit; true unless the registration raised.
bool RegisterZoneCOMLibrary(const WideString& path, bool own_way);
// The kit's own registration of a COM library (what extraction of a whole
// container uses); raises EZoneKitError while no kit is loaded.
HRESULT RegisterZoneCOMLibraryInKit(const WideString& path);
// Writes the program's resource of type "BIN" to the file (in the zone or
// not); true when written, or when a file there could not be deleted and
// stays.
bool ExtractBinResource(const WideString& resource_name, const WideString& file_name, bool in_virtual_zone);
