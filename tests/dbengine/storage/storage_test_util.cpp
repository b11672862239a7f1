/*
 * Makes the temporary folders that tests work in, reads and writes whole files, and builds the
 * byte images that go into them. A TTestFolder also redirects the lock-proxy folder for as long as
 * it lives, so a second one alive at the same time would take the setting over.
 */
#include "storage_test_util.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/win/file_handle.h"

namespace vlr::storage_test {

TTestFolder::TTestFolder() {
  char pattern[] = "/tmp/vlr_storage_XXXXXX";
  const char* made = ::mkdtemp(pattern);
  EXPECT_NE(made, nullptr);
  FPath = made != nullptr ? made : "/tmp";
  // A subfolder, so whatever is put there goes with the rest.
  SetLockProxyFolder(Utf8ToWide(Path("locks")));
}

TTestFolder::~TTestFolder() {
  SetLockProxyFolder(u"/tmp/vlr-locks");
  // The error_code overload reports instead of throwing; an exception leaving a destructor would
  // end the program.
  std::error_code ignored;
  std::filesystem::remove_all(FPath, ignored);
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  // directory_iterator promises no order.
  std::sort(names.begin(), names.end());
  return names;
}

TBytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const TBytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TBytes ProgramBytes(size_t size) {
  TBytes bytes(size);
  // Values stay within 0 to 250: index 35 gives 245, index 36 gives 252 % 251 = 1.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 % 251);
  return bytes;
}

TBytes HeaderImage(double version) {
  TVLRDBHeader header = NewDBHeader();
  header.Version = version;
  header.PageSize = 4096;
  header.ExtentPageCount = 64;
  const TVLRDBHeaderBytes bytes = EncodeDBHeader(header);
  return TBytes(bytes.begin(), bytes.end());
}

void PutAt(TBytes& bytes, size_t offset, const TBytes& image) {
  // Four bytes put at offset 10 of an 8-byte vector make it 14 long, with zeros at 8 and 9.
  if (bytes.size() < offset + image.size()) bytes.resize(offset + image.size());
  std::copy(image.begin(), image.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace vlr::storage_test
