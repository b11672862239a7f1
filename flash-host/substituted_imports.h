// The engine's imports that the host answers with its own routines, and
// those routines. Each substitute has the signature of the system function
// it replaces and returns what that returns, unless said otherwise.
//
// The table is searched in its order for the procedure's exact name
// (case counts), whatever library it is imported from; imports by ordinal
// are never substituted. The binding and file substitutes
// (file_substitutes.cpp) go to the process's content manager
// (content_manager.h); before it exists, to the system.
//
// Thread safety: the substitutes run on whichever thread the engine calls
// them from; each takes the lock of the state it touches
// (flash_host_state.h).
#pragma once

#include <vector>

#include "platform/com/url_interfaces.h"
#include "platform/flash/kernel_files.h"
#include "platform/flash/virtual_memory.h"
#include "platform/flash/wave_out.h"
#include "platform/flash/window_system.h"
#include "platform/rtl/types.h"

struct TSubstitute {
  const char* Name;
  FARPROC Address;
};

// The table in search order.
const std::vector<TSubstitute>& SubstitutionTable();
// The substitute of that exact name; 0 when none.
FARPROC FindSubstitute(AnsiStringView proc_name);

// The name a window class is registered under: "FlashHostControl_<name>_<N>",
// N a number fixed for the host's module and different for every module of
// the process that carries a host.
WideString SubstitutedClassName(WideStringView class_name);

// Window classes: registered under the substituted name and the host's
// instance (kProgramInstance), the name recorded in the window-class-name
// map, any earlier class of that name unregistered first. A class named by
// an atom is registered unchanged.
ATOM HostRegisterClassExA(const WNDCLASSEXA* window_class);
ATOM HostRegisterClassA(const WNDCLASSA* window_class);
ATOM HostRegisterClassExW(const WNDCLASSEXW* window_class);
ATOM HostRegisterClassW(const WNDCLASSW* window_class);
// A non-zero instance becomes the host's; a class name found in the map is
// replaced by its substituted name.
HWND HostCreateWindowExA(DWORD ex_style, const char* class_name, const char* window_name, DWORD style, int32_t x,
                         int32_t y, int32_t width, int32_t height, HWND parent, HMENU menu, HINSTANCE instance,
                         void* param);
HWND HostCreateWindowExW(DWORD ex_style, const char16_t* class_name, const char16_t* window_name, DWORD style,
                         int32_t x, int32_t y, int32_t width, int32_t height, HWND parent, HMENU menu,
                         HINSTANCE instance, void* param);

// Cursors and menus from the resources of the mapped image at instance;
// cursors cached per instance and name.
HCURSOR HostLoadCursorA(HINSTANCE instance, const char* cursor_name);
HMENU HostLoadMenuA(HINSTANCE instance, const char* menu_name);

// Sound through the host's volume and sound-enabled flag.
MMRESULT HostwaveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT header_size);
MMRESULT HostwaveOutOpen(HWAVEOUT* device, UINT device_id, const WAVEFORMATEX* format, DWORD_PTR callback,
                         DWORD_PTR callback_instance, DWORD flags);
MMRESULT HostwaveOutClose(HWAVEOUT device);
// Scales the samples of a buffer to volume percent: 8-bit samples around
// 128, 16-bit signed samples around 0, divisions truncating toward zero;
// other widths unchanged.
void ScaleWaveSamples(uint8_t* data, uint32_t length, uint32_t bytes_per_sample, int32_t volume);

// The range made readable, writable and executable first.
BOOL HostFlushInstructionCache(HANDLE process, const void* address, SIZE_T size);
// A guard allocation at an address is widened to its region, without the
// guard.
void* HostVirtualAlloc(void* address, SIZE_T size, DWORD allocation_type, DWORD protect);
// The substitution table first (for a name), then the system's.
FARPROC HostGetProcAddress(HMODULE module, const char* name_or_ordinal);

// The moniker cleared, then the content manager's TMyMoniker for the URL.
HRESULT HostCreateURLMoniker(IMoniker* context, const WideString& url, std::shared_ptr<IMoniker>& moniker);
// The content manager's file opens: fake handles for memory paths served by
// a stream, files below the control's Base, else the name as given.
HANDLE HostCreateFileA(const char* file_name, DWORD desired_access, DWORD share_mode, void* security_attributes,
                       DWORD creation_disposition, DWORD flags_and_attributes, HANDLE template_file);
HANDLE HostCreateFileW(const char16_t* file_name, DWORD desired_access, DWORD share_mode, void* security_attributes,
                       DWORD creation_disposition, DWORD flags_and_attributes, HANDLE template_file);
// On a fake handle, the stream behind it (a stream that raises gives the
// failure value: FALSE, INVALID_FILE_SIZE, INVALID_SET_FILE_POINTER); on any
// other handle, the system's function. ReadFile ignores the overlapped
// argument of a fake handle; SetFilePointer reads no high part and
// SetFilePointerEx only the low 32 bits of the distance, as signed values.
BOOL HostReadFile(HANDLE file, void* buffer, DWORD count, DWORD* read, void* overlapped);
// A fake handle: the control's OnUnloadExternalResourceAsync with the
// stream, the event closed, the stream freed; TRUE.
BOOL HostCloseHandle(HANDLE handle);
DWORD HostGetFileSize(HANDLE file, DWORD* size_high);
BOOL HostGetFileSizeEx(HANDLE file, int64_t* size);
DWORD HostSetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD move_method);
BOOL HostSetFilePointerEx(HANDLE file, int64_t distance, int64_t* new_position, DWORD move_method);
