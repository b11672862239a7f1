// Test helper: a private registry folder for the lifetime of the object
// (through VLR_REGISTRY_DIR), with every fault switched off.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/win/registry_store.h"

// A memory file system when the machine has one, else /tmp.
inline std::string MemoryFolderOrTmp() { return std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp"; }

class TRegistrySandbox {
 public:
  // parent: where the private folder is made (a memory file system makes
  // the store's flushed writes cheap for fuzzing).
  explicit TRegistrySandbox(const std::string& parent = "/tmp") {
    if (const char* saved = std::getenv("VLR_REGISTRY_DIR")) FSaved = saved, FHadSaved = true;
    std::string pattern = parent + "/vlr_registry_XXXXXX";
    FFolder = ::mkdtemp(pattern.data());
    ::setenv("VLR_REGISTRY_DIR", FFolder.c_str(), 1);
    ClearFaults();
  }
  ~TRegistrySandbox() {
    ClearFaults();
    // A sandbox inside another gives the outer one's folder back.
    if (FHadSaved) {
      ::setenv("VLR_REGISTRY_DIR", FSaved.c_str(), 1);
    } else {
      ::unsetenv("VLR_REGISTRY_DIR");
    }
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }
  TRegistrySandbox(const TRegistrySandbox&) = delete;
  TRegistrySandbox& operator=(const TRegistrySandbox&) = delete;

  const std::string& Folder() const { return FFolder; }
  std::string File(HKEY root) const {
    return FFolder + (root == HKEY_LOCAL_MACHINE ? "/HKEY_LOCAL_MACHINE.reg" : "/HKEY_CURRENT_USER.reg");
  }

 private:
  std::string FSaved;
  bool FHadSaved = false;
  static void ClearFaults() {
    RegistryStore::SetFault(HKEY_CURRENT_USER, TRegFault::None);
    RegistryStore::SetFault(HKEY_LOCAL_MACHINE, TRegFault::None);
  }
  std::string FFolder;
};
