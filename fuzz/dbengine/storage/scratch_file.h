// The storage fuzz targets' file on disk: a folder of its own holding
// "file.vdb" with the given bytes; the folder is gone when the object goes.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/text.h"

class TScratchFile {
 public:
  explicit TScratchFile(const std::vector<uint8_t>& bytes = {}) {
    char folder[] = "/tmp/vlr_fuzz_storage_XXXXXX";
    VLR_FUZZ_CHECK(::mkdtemp(folder) != nullptr);
    FFolder = folder;
    TFileStream out(Path(), fmCreate);
    if (!bytes.empty()) out.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  ~TScratchFile() {
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }
  TScratchFile(const TScratchFile&) = delete;
  TScratchFile& operator=(const TScratchFile&) = delete;

  WideString Path() const { return Utf8ToWide(FFolder + "/file.vdb"); }

 private:
  std::string FFolder;
};
