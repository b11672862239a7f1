// File facts and attributes the platform asks about: modification time,
// the read-only attribute (the owner's write permission), opening for
// writing and the probe whether another process holds the file locked; the
// folder of a path and the flush that makes a rename in it durable.
#pragma once

#include <string>

#include "platform/rtl/types.h"

// The file's last modification as a local date-time; false when the file
// cannot be examined.
bool FileAge(const WideString& file_name, TDateTime& value);
// -1 when the attributes cannot be read, else 1 (read-only) or 0.
int32_t FileReadOnlyState(const WideString& file_name);
// Gives the owner write permission back; false when that fails.
bool ClearFileReadOnly(const WideString& file_name);
// Takes the write permission away (for tests and the player's copies).
bool SetFileReadOnly(const WideString& file_name);
// Opens the file for reading and writing and closes it again.
bool CanOpenFileForWrite(const WideString& file_name);
// Opens the file for reading and writing and probes for a conflicting
// open-file-description lock of another process (the stand-in for opening
// without sharing).
bool CanOpenFileExclusively(const WideString& file_name);
// Opens a regular file for reading and gives its descriptor (the caller
// closes it), or -1 for anything else: a missing file, a folder, a named
// pipe or a device. Never waits for a writer to open a pipe.
int OpenRegularFileForRead(const WideString& file_name);
// The running program's executable (/proc/self/exe).
WideString GetModuleFileName();
// The folder part of a UTF-8 path: "." for a bare name, "/" for a name at
// the root.
std::string FolderOfPath(const std::string& path);
// Makes a finished rename or a new name in the folder durable: its entries
// reach the disk. Nothing is reported: the rename has taken place.
void FlushFolder(const std::string& folder);
