// Starting, finding and ending processes. Each routine logs what it does
// and answers with its documented value; none raises.
#pragma once

#include <cstdint>

#include "platform/rtl/types.h"
#include "platform/win/processes.h"

// Starts the file with its default verb; the process handle (the caller
// closes it), or 0. The show mode has no meaning here.
THandle ShellExecuteAndGetProcess(const WideString& file, const WideString& parameters, const WideString& folder,
                                  int32_t show_mode);
// Opens a file or address with its default verb; no result.
void ShellOpen(const WideString& target);
void OpenDocument(const WideString& target);
// Waits up to 500 ms and ends a process that still runs (exit code 0):
// true only then. The handle stays the caller's.
bool KillProcess(THandle process);
// The result of KillProcess's last wait.
uint32_t LastWaitResult();
// The account a process runs under: user name and, for the domain, the host.
bool GetProcessOwner(uint32_t pid, WideString& user, WideString& domain);
// The first process whose executable name contains the text (without regard
// to case) and that runs under this process's account; 0 when none.
uint32_t FindProcessOfSameUser(WideStringView text);
