// The kit as a loaded module, and LoadLibraryW, which loads it by path.
//
// A kit file is a file that begins with the stand-in kit's marker: the
// product carries the 32-bit one as the resource "VirtualZone" and the
// 64-bit one as "VirtualZone64" (type "BIN"; RegisterZoneKitResources). A
// 32-bit kit file loads as a module of the system-modules registry
// (platform/flash/system_modules.h), named by its file name, exporting the
// kit's entry points by name (those the kit offers; a missing one stays
// empty: GetProcAddress answers 0). While loaded the file is in use: the
// loader holds a shared flock on it. The kit itself is made at the first
// load (TZoneKitFactory) and goes with the last FreeLibrary.
//
// Only one kit file is loaded at a time; another one loaded beside it fails.
// Any other name loads a module of the registry by its file name: a path
// must name an existing file (a library that is a real file here has no
// code to run, so a COM library's own registration cannot load unless a
// test installs a module of that name). Failures leave the kernel's last
// error (platform/flash/kernel_files.h): ERROR_MOD_NOT_FOUND, or
// ERROR_ACCESS_DENIED for a second kit.
//
// Thread safety: loading and the last free are serialised.
#pragma once

#include <span>

#include "platform/com/com_interfaces.h"
#include "platform/flash/win32_types.h"
#include "platform/rtl/types.h"
#include "platform/vzone/zone_kit.h"
#include "platform/win/system_errors.h"

HMODULE LoadLibraryW(const WideString& file_name);

// The kit of the loaded kit module; nullptr when none is loaded. The
// pointer is good until the module's last free: threads that may meet that
// free resolve through ResolveZonePath (zone_paths.h) instead.
TZoneKit* LoadedZoneKit();

// The files the product carries for the kit: each is its marker.
std::span<const uint8_t> ZoneKitImage(bool is64);
// Registers them as "VirtualZone" and "VirtualZone64" of type "BIN".
void RegisterZoneKitResources();
// Whether the file begins with the kit's marker.
bool IsZoneKitFile(const WideString& file_name, bool is64);

// The kit's entry points as GetProcAddress hands them out
// (ProcedureTarget<TBoxedAppSDK_Init>(address), ...).
using TBoxedAppSDK_Init = BOOL();
using TBoxedAppSDK_Exit = void();
using TBoxedAppSDK_EnableOption = void(DWORD option, BOOL enable);
using TBoxedAppSDK_SetLogFileW = void(const char16_t* path);
using TBoxedAppSDK_EnableDebugLog = void(BOOL enable);
using TBoxedAppSDK_CreateVirtualFileW = HANDLE(const char16_t* path, DWORD access, DWORD share, void* security,
                                               DWORD disposition, DWORD flags, HANDLE template_file);
using TBoxedAppSDK_CreateVirtualDirectoryW = BOOL(const char16_t* path, void* security);
using TBoxedAppSDK_RegisterCOMLibraryInVirtualRegistryW = HRESULT(const char16_t* path);
using TBoxedAppSDK_RegisterCOMServerInVirtualRegistryW = HRESULT(const char16_t* command_line);
using TBoxedAppSDK_SetBxSdk64DllPathW = HRESULT(const char16_t* path);
