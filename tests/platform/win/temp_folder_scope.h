// Test helper: $TMPDIR points at a fresh folder while the scope lives, and
// $XDG_RUNTIME_DIR is unset, so the private temporary folder (GetTempPath)
// and what lies in it (pipes, zones, run folders) belong to this test
// alone, even while other test processes run.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

class TTempFolderScope {
 public:
  TTempFolderScope() {
    if (const char* saved = std::getenv("TMPDIR")) FSaved = saved, FHadSaved = true;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) FSavedRuntime = runtime, FHadRuntime = true;
    char pattern[] = "/tmp/vlr_tmpdir_XXXXXX";
    FFolder = ::mkdtemp(pattern);
    ::setenv("TMPDIR", FFolder.c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
  }
  ~TTempFolderScope() {
    if (FHadSaved) {
      ::setenv("TMPDIR", FSaved.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    if (FHadRuntime) ::setenv("XDG_RUNTIME_DIR", FSavedRuntime.c_str(), 1);
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }
  TTempFolderScope(const TTempFolderScope&) = delete;
  TTempFolderScope& operator=(const TTempFolderScope&) = delete;

  // $TMPDIR itself (the private temporary folder lies below it).
  const std::string& Folder() const { return FFolder; }

 private:
  std::string FFolder;
  std::string FSaved;
  bool FHadSaved = false;
  std::string FSavedRuntime;
  bool FHadRuntime = false;
};
