// The engine's imports that the host answers with its own routines, and
// those routines. Each substitute has the signature of the system function
// it replaces and returns what that returns, unless said otherwise.
//
// The table is searched in its order for the procedure's exact name
// (case counts), whatever library it is imported from; imports by ordinal
// are never substituted. Rows for the binding and file functions
// (CreateURLMoniker, CreateFileA/W, ReadFile, CloseHandle, GetFileSize,
// GetFileSizeEx, SetFilePointer, SetFilePointerEx) join with the content
// manager, which answers them.
//
// Thread safety: the substitutes run on whichever thread the engine calls
// them from; each takes the lock of the state it touches
// (flash_host_state.h).
#pragma once

#include <vector>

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
