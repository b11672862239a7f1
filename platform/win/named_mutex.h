// Named mutexes, as far as a program marks with one that it runs: a
// mutex exists while any handle to it is open, in any process of the user.
//
// A mutex "<name>" is the lock file "mutexes/<name>" in the user's private
// temporary folder (GetUserTempPath, special_folders.h), made with mode 0600
// in a folder of mode 0700; every open handle holds a shared flock on it.
// The system drops the lock when the handle is closed or its process ends,
// however it ends, so a crashed program leaves no mutex behind. The last
// handle closed removes the file; an opener that finds its file removed
// once it holds the lock opens the name again, so a later creator and the
// holders never part.
// Handles are not inherited by started programs.
//
// Owning and waiting are not offered: nothing here waits on a mutex.
// CreateMutexW refuses an initial owner, and WaitForSingleObject
// (processes.h) fails on a mutex handle. CloseHandle closes it.
//
// Names are the bare names the program chooses: not empty, not "." or "..",
// without "/", "\" or NUL, at most 255 bytes as UTF-8.
//
// Thread safety: every call may be made from any thread.
#pragma once

#include <cstdint>

#include "platform/rtl/types.h"
#include "platform/win/processes.h"
#include "platform/win/system_errors.h"

inline constexpr uint32_t MUTEX_ALL_ACCESS = 0x001F0001;

// A handle to the mutex, made when no handle held it; 0 on failure. error:
// ERROR_SUCCESS (made), ERROR_ALREADY_EXISTS (a handle held it already; the
// new handle is good), or why it failed: ERROR_INVALID_NAME,
// ERROR_INVALID_PARAMETER (an initial owner), ERROR_ACCESS_DENIED (the
// folder or the file is not the user's own private one), ERROR_PATH_NOT_FOUND
// (no private temporary folder). The attributes are not read. Of two programs
// creating one mutex at the same moment, one may be told wrongly whether it
// existed; both hold it.
THandle CreateMutexW(const void* attributes, bool initial_owner, WideStringView name, uint32_t& error);
// A handle to the mutex only while a handle holds it; else 0 and
// ERROR_FILE_NOT_FOUND (or the errors above). The rights asked for and the
// inherit flag have no meaning here.
THandle OpenMutexW(uint32_t desired_access, bool inherit_handle, WideStringView name, uint32_t& error);

// CloseHandle's part for mutex handles: false for any other handle.
bool CloseMutexHandle(THandle handle);
