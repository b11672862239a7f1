// The system's kernel handles as the Flash engine and its host use them:
// files (CreateFileW/A, ReadFile, WriteFile, GetFileSize(Ex),
// SetFilePointer(Ex); the virtual-zone kit's files are such handles too),
// unnamed events (CreateEventW; the host's fake file handles are such
// events), CloseHandle, the thread's last error and the current directory.
//
// Handles are numbers of one process-wide table, from 0x1000 in steps of 4,
// never reused; a file handle holds a POSIX descriptor. A file name may use
// "\" between its parts (turned into "/" at the POSIX call). Share modes,
// security attributes, flags and templates are not examined. Events are
// only handles here: nothing waits on them.
//
// Thread safety: every call takes the table's lock; reads and seeks on one
// file handle from two threads share its position, as on the system.
#pragma once

#include "platform/flash/win32_types.h"
#include "platform/rtl/types.h"
#include "platform/win/system_errors.h"

inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;

inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;

inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;

inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;

inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;


DWORD GetLastError();
void SetLastError(DWORD error);

HANDLE CreateFileW(const char16_t* file_name, DWORD desired_access, DWORD share_mode, void* security_attributes,
                   DWORD creation_disposition, DWORD flags_and_attributes, HANDLE template_file);
// The name converted from the ANSI code page.
HANDLE CreateFileA(const char* file_name, DWORD desired_access, DWORD share_mode, void* security_attributes,
                   DWORD creation_disposition, DWORD flags_and_attributes, HANDLE template_file);
// The overlapped argument is not supported and must be null.
BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* read, void* overlapped);
// The overlapped argument is not supported and must be null; all bytes are
// written or the call fails.
BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* written, void* overlapped);
DWORD GetFileSize(HANDLE file, DWORD* size_high);
BOOL GetFileSizeEx(HANDLE file, int64_t* size);
// With high given, the distance is its 64-bit combination with distance.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD move_method);
BOOL SetFilePointerEx(HANDLE file, int64_t distance, int64_t* new_position, DWORD move_method);

// A new unnamed event; a name is not supported (0 and ERROR_INVALID_PARAMETER).
HANDLE CreateEventW(void* security_attributes, BOOL manual_reset, BOOL initial_state, const char16_t* name);

// Any handle of the table: a file is closed, an event forgotten.
BOOL CloseHandle(HANDLE handle);

// Into buffer (length in characters, the terminating 0 included): the
// characters copied without the 0, or, when buffer is too small, the length
// needed with the 0.
DWORD GetCurrentDirectoryW(DWORD length, char16_t* buffer);

// Handles of the table still open (for tests).
size_t OpenKernelHandleCount();
