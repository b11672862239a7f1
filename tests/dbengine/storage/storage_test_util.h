// Helpers of the storage layer's tests: a private folder for their files,
// whole-file reads and writes, and database header images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/storage/vlr_database_format.h"
#include "dbengine/storage/vlr_page_array.h"
#include "platform/rtl/text.h"

namespace vlr::storage_test {

using TBytes = std::vector<uint8_t>;

// A folder of its own under /tmp, removed with its content. It is also the
// lock-proxy folder while it lasts.
class TTestFolder {
 public:
  TTestFolder();
  ~TTestFolder();
  TTestFolder(const TTestFolder&) = delete;
  TTestFolder& operator=(const TTestFolder&) = delete;

  std::string Path(const std::string& name) const { return FPath + "/" + name; }
  WideString WidePath(const std::string& name) const { return Utf8ToWide(Path(name)); }
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

// The names of everything in folder, sorted.
std::vector<std::string> FolderNames(const std::string& folder);

TBytes ReadAll(const std::string& path);
void WriteAll(const std::string& path, const TBytes& bytes);

// Program-like bytes that never hold a signature (neighbours differ by 7).
TBytes ProgramBytes(size_t size);
// A database header as the engine writes it, with another version.
TBytes HeaderImage(double version = kDBVersion);
// Copies the image into bytes at offset, growing them when needed.
void PutAt(TBytes& bytes, size_t offset, const TBytes& image);

// The page numbers of a page list, in its order.
inline std::vector<int32_t> Items(const TVLRPageArray& numbers) {
  std::vector<int32_t> items;
  for (int32_t i = 0; i < numbers.Count(); ++i) items.push_back(numbers.GetItem(i));
  return items;
}

}  // namespace vlr::storage_test
