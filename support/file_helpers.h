// Path and file helpers. Paths the user gives (the command line, settings)
// are real paths and taken as given; names from containers or URLs go
// through ResolveContainedPath (platform/win/contained_path.h) first.
// None of these raises.
#pragma once

#include <cstdint>

#include "platform/rtl/types.h"

// The trimmed path with "\" appended unless it ends with one; "" for blanks.
WideString IncludeTrailingBackslash(WideStringView path);
// For real paths: the trimmed path with "/" appended unless it ends with
// one; "" for blanks.
WideString IncludeTrailingPathDelimiter(WideStringView path);
// The folder part of a real path, up to and including its last "/"; "" when
// it has none.
WideString ExtractFilePath(WideStringView path);
// The name part: after the last "\" or "/" (the whole text without one).
WideString ExtractFileName(WideStringView path);
// After the last dot of the name part ("\" and "/" separate folders).
WideString GetFileExtNoDot(WideStringView file_name);
WideString GetFileNameNoExt(WideStringView file_name);
// "\\server...", "C:\..." and, on this platform, "/...".
bool IsAbsolutePath(WideStringView path);
// No network drive letters here: the path is returned unchanged.
WideString ExpandNetworkDrive(WideStringView path);
bool ForceDirectoryExists(const WideString& folder);
// Deletes the file; false when it is missing or in use: held open by a
// handle of any process (a database file's share mode) or locked by another
// open file (a log file being written), as the platform refuses to delete
// files in use (DeleteFile, platform/win/file_handle.h).
bool DeleteFileQuiet(const WideString& file_name);
// The read-only attribute is the owner's missing write permission.
bool IsFileReadOnly(const WideString& file_name);
bool ClearReadOnly(const WideString& file_name);
bool CanOpenForWrite(const WideString& file_name);
// Exists and can be opened for writing with no other process holding a lock.
bool IsFileUnlocked(const WideString& file_name);
// The program's executable; "" when it cannot be told or is longer than
// 2,047 characters.
WideString GetModulePath();
// The folder with a trailing "/"; "" on failure.
WideString GetSpecialFolder(int32_t csidl);
// Writes the program's resource to the file (created or overwritten).
bool ExtractResourceToFile(WideStringView resource_name, WideStringView resource_type, const WideString& file_name);
