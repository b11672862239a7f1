// Processes: started with an argument vector (posix_spawn, never through a
// shell), waited for, ended, and listed from /proc. A started process is
// known by a handle of this layer (never a pid or a native descriptor), as
// the platform's process handles; the caller closes it with CloseHandle.
//
// Thread safety: every call takes one process-wide lock; a wait releases it
// while it blocks.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/types.h"

using THandle = uint32_t;  // 0 is no handle

inline constexpr uint32_t WAIT_OBJECT_0 = 0;
inline constexpr uint32_t WAIT_TIMEOUT = 0x102;
inline constexpr uint32_t WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr uint32_t INFINITE = 0xFFFFFFFFu;
inline constexpr uint32_t STILL_ACTIVE = 259;

// Access rights of a process handle, as the system numbers them.
inline constexpr uint32_t PROCESS_TERMINATE = 0x0001;
inline constexpr uint32_t PROCESS_QUERY_INFORMATION = 0x0400;
inline constexpr uint32_t SYNCHRONIZE = 0x00100000;
inline constexpr uint32_t PROCESS_ALL_ACCESS = 0x001FFFFF;

// Starts arguments[0] (searched on PATH when it holds no "/") with the
// arguments, in the working folder when one is given. 0 on failure, with
// errno in error.
THandle StartProcess(const std::vector<WideString>& arguments, const WideString& working_folder, int& error);
// A handle of a running process by its id, any process's: it holds the
// process's pidfd, so it never names another process that later gets the
// same id, and it is never the one that reaps a child (a handle from
// StartProcess keeps that). 0 when no such process runs, or when the rights
// asked for cannot be had: terminating needs the right to signal the
// process (kill(2)'s rule: this user's processes). The handle has only the
// rights asked for (PROCESS_ALL_ACCESS: all): waiting needs SYNCHRONIZE,
// the exit code PROCESS_QUERY_INFORMATION, terminating PROCESS_TERMINATE.
// The inherit flag has no meaning here. Not reaped by this handle, an
// ended process's exit code is unknown to it: it reads 0, or the code its
// TerminateProcess asked for.
THandle OpenProcess(uint32_t desired_access, bool inherit_handle, uint32_t process_id);
// WAIT_OBJECT_0 when the process has ended, WAIT_TIMEOUT when it still runs
// after the time, WAIT_FAILED for an unknown handle. Waits in real time.
uint32_t WaitForSingleObject(THandle handle, uint32_t milliseconds);
// STILL_ACTIVE while running; a terminated process gives the code asked for
// in TerminateProcess, a killed one 128 + the signal.
bool GetExitCodeProcess(THandle handle, uint32_t& exit_code);
// Kills a running process (SIGKILL); false when it has already ended.
bool TerminateProcess(THandle handle, uint32_t exit_code);
uint32_t GetProcessId(THandle handle);
// Closes a handle of this layer: a process's (processes.h) or a mutex's
// (named_mutex.h). False for an unknown handle.
bool CloseHandle(THandle handle);
uint32_t GetCurrentProcessId();

// The number of a new handle of this layer, of whatever kind: one counter
// for all, so that CloseHandle tells the kinds apart.
THandle NewHandleNumber();

struct TProcessEntry {
  uint32_t ProcessID = 0;
  WideString ExeFile;  // the executable's file name without folders
};
// The running processes (a snapshot of /proc).
std::vector<TProcessEntry> ListProcesses();
// The effective user id a process runs under; false when it is gone.
bool GetProcessUid(uint32_t pid, uint32_t& uid);
