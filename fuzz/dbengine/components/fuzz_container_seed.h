// What the components' fuzz targets share: a scratch folder for the process
// and the container's tables filled with a few entries for their seeds.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "dbengine/components/vlr_local_session.h"
#include "fuzz/fuzz_target.h"
#include "tests/dbengine/components/support/vlr_container_database.h"

namespace vlr::fuzz_support {

// A folder of its own under the system's temporary folder, gone with the object.
class TScratchFolder {
 public:
  explicit TScratchFolder(const char* prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "_XXXXXX")).string();
    VLR_FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
    FFolder = pattern;
  }
  ~TScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;

  const std::string& Folder() const { return FFolder; }
  std::string Path(const std::string& name) const { return FFolder + "/" + name; }

 private:
  std::string FFolder;
};

// The container's tables in shape, with one entry of each size in sizes
// ("entry0", "entry1", ...; entry i flagged i when flagged) and the "XML" setting.
inline void FillContainerSeed(TVLRLocalSession& session, const components_test::TContainerShape& shape,
                              const std::vector<size_t>& sizes, bool flagged) {
  components_test::CreateContainerTables(session, shape);
  components_test::TTableCursor content(session, components_test::kDataTable);
  for (size_t i = 0; i < sizes.size(); ++i) {
    components_test::Bytes value(sizes[i]);
    for (size_t b = 0; b < value.size(); ++b) value[b] = static_cast<uint8_t>(b * 31 + i);
    const std::optional<int32_t> flags = flagged ? std::optional<int32_t>(static_cast<int32_t>(i)) : std::nullopt;
    VLR_FUZZ_CHECK(content.InsertContent("entry" + std::to_string(i), value, flags) == 0);
  }
  components_test::TTableCursor settings(session, components_test::kSettingTable);
  VLR_FUZZ_CHECK(settings.Insert({{components_test::kSettingName, "XML"}},
                                 {{components_test::kSetting, components_test::Bytes{'<', 'a', '/', '>'}}}) == 0);
}

// Entry sizes 0, 300, 600, ... for rows entries.
inline std::vector<size_t> GrowingSizes(int32_t rows) {
  std::vector<size_t> sizes;
  for (int32_t i = 0; i < rows; ++i) sizes.push_back(static_cast<size_t>(i) * 300);
  return sizes;
}

}  // namespace vlr::fuzz_support
