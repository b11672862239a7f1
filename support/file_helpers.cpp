/*
 * Splits and completes path texts, tests and changes files through the platform layer, and writes
 * built-in resources to disk. The name functions share NamePart, which accepts both separators,
 * while ExtractFilePath and IncludeTrailingPathDelimiter know only "/" and are meant for real
 * paths. Failures come back as false or an empty text; only the resource extraction also logs.
 */
#include "file_helpers.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "platform/win/file_handle.h"
#include "platform/win/files.h"
#include "platform/win/resources.h"
#include "platform/win/special_folders.h"
#include "support/log_calls.h"

namespace {

WideStringView NamePart(WideStringView file_name) {
  const size_t slash = file_name.find_last_of(u"\\/");
  return slash == WideStringView::npos ? file_name : file_name.substr(slash + 1);
}

}  // namespace

WideString IncludeTrailingBackslash(WideStringView path) {
  WideString result = Trim(path);
  if (!result.empty() && result.back() != u'\\') result += u'\\';
  return result;
}

WideString IncludeTrailingPathDelimiter(WideStringView path) {
  WideString result = Trim(path);
  // A blank path stays empty; adding the delimiter would turn it into the root folder "/".
  if (!result.empty() && result.back() != u'/') result += u'/';
  return result;
}

WideString ExtractFilePath(WideStringView path) {
  const size_t slash = path.rfind(u'/');
  return slash == WideStringView::npos ? WideString() : WideString(path.substr(0, slash + 1));
}

WideString ExtractFileName(WideStringView path) { return WideString(NamePart(path)); }

WideString GetFileExtNoDot(WideStringView file_name) {
  const WideStringView name = NamePart(file_name);
  const size_t dot = name.rfind(u'.');
  // Only the last dot counts: "a.tar.gz" gives "gz" here and "a.tar" from GetFileNameNoExt. A name
  // such as ".profile" is all extension, with an empty base name.
  return dot == WideStringView::npos ? WideString() : WideString(name.substr(dot + 1));
}

WideString GetFileNameNoExt(WideStringView file_name) {
  const WideStringView name = NamePart(file_name);
  // Without a dot rfind gives npos, and substr then takes the whole name.
  return WideString(name.substr(0, name.rfind(u'.')));
}

bool IsAbsolutePath(WideStringView path) {
  if (!path.empty() && path[0] == u'/') return true;
  // The length test comes first because substr(1, 2) throws on an empty text. "C:\" is the
  // shortest drive path accepted; "C:" and "C:file" are relative.
  return path.size() >= 3 && (path.substr(0, 2) == u"\\\\" || path.substr(1, 2) == u":\\");
}

WideString ExpandNetworkDrive(WideStringView path) { return WideString(path); }

bool ForceDirectoryExists(const WideString& folder) {
  std::error_code error;
  const std::filesystem::path path(WideToUtf8(folder));
  if (std::filesystem::is_directory(path, error)) return true;
  std::filesystem::create_directories(path, error);
  // Asks again instead of using the result of create_directories, which is false when it created
  // nothing, for instance because another process made the folder in the meantime. The error_code
  // overloads report failures without throwing.
  return std::filesystem::is_directory(path, error);
}

bool DeleteFileQuiet(const WideString& file_name) { return ::DeleteFile(file_name) == 0; }

bool IsFileReadOnly(const WideString& file_name) { return FileReadOnlyState(file_name) == 1; }

bool ClearReadOnly(const WideString& file_name) {
  // A negative state ends the call with false before any change is tried; a file that is not
  // read-only still goes on to ClearFileReadOnly.
  return FileReadOnlyState(file_name) >= 0 && ClearFileReadOnly(file_name);
}

bool CanOpenForWrite(const WideString& file_name) { return CanOpenFileForWrite(file_name); }

bool IsFileUnlocked(const WideString& file_name) { return CanOpenFileExclusively(file_name); }

WideString GetModulePath() {
  const WideString path = GetModuleFileName();
  // A path over the limit gives an empty text rather than a shortened one, which would name a
  // different file.
  return path.size() > 2047 ? WideString() : path;
}

WideString GetSpecialFolder(int32_t csidl) {
  WideString path;
  if (!GetSpecialFolderPath(csidl, path)) return u"";
  return path + u"/";
}

bool ExtractResourceToFile(WideStringView resource_name, WideStringView resource_type, const WideString& file_name) {
  LogDebug(u"Extract ressource \"" + WideString(resource_name) + u"\"");
  try {
    // Loaded before the file is created, so a lookup that raises leaves an existing file as it
    // was.
    const std::span<const uint8_t> data = LoadResource(resource_name, resource_type);
    TFileStream file(file_name, fmCreate);
    for (size_t done = 0; done < data.size();) {
      // WriteBuffer takes a 32-bit count, so the data goes out in pieces of at most 1 MiB: 2.5 MiB
      // takes two full pieces and one of 524,288 bytes. Empty data skips the loop and leaves an
      // empty file.
      const auto n = static_cast<int32_t>(std::min<size_t>(data.size() - done, 1 << 20));
      file.WriteBuffer(data.data() + done, n);
      done += static_cast<size_t>(n);
    }
    return true;
  } catch (const std::exception& e) {
    LogError(u"Error creating file \"" + file_name + u"\" from resource \"" + WideString(resource_name) + u"\"", e);
    return false;
  }
}
