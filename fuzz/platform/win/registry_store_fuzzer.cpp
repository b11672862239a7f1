// Reads arbitrary bytes as the registry store's file of the current user's
// root, as the store does with a file another process wrote or a user
// edited. The input is the file. Reading raises nothing; every value name the
// store lists can be queried. After a change, the file the store writes must
// read back into the same store: a second change to the same value, made on
// the store read from that file, writes the same bytes.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "platform/rtl/text.h"
#include "platform/win/registry_store.h"
#include "tests/platform/win/registry_sandbox.h"

namespace registry_store_fuzzer {

constexpr HKEY kRoot = HKEY_CURRENT_USER;
constexpr char16_t kProbeKey[] = u"Software\\Vantor\\Fuzz probe";
constexpr char16_t kProbeName[] = u"Probe";

std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Removes every file of the folder (the store, its lock, files moved aside)
// and lets the store see that its file is gone, so that it forgets what it
// read before; then the content becomes the store's file.
void Reset(const TRegistrySandbox& sandbox, const std::string& content) {
  ::setenv("VLR_REGISTRY_DIR", sandbox.Folder().c_str(), 1);
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(sandbox.Folder(), ignored)) {
    std::filesystem::remove_all(entry.path(), ignored);
  }
  RegistryStore::OpenKey(kRoot, kProbeKey);
  std::ofstream(sandbox.File(kRoot), std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
}

// The key paths of the file's key lines, as written (escapes left in).
std::vector<WideString> KeyLines(const std::string& content) {
  std::vector<WideString> keys;
  size_t start = 0;
  while (start < content.size() && keys.size() < 64) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    if (end - start >= 4 && content.compare(start, 2, "[\"") == 0) {
      keys.push_back(Utf8ToWide(content.substr(start + 2, end - start - 4)));
    }
    start = end + 1;
  }
  return keys;
}

// Sets the probe value to 1 and then 2: at least one of them writes.
void ChangeProbe() {
  VLR_FUZZ_CHECK(RegistryStore::CreateKey(kRoot, kProbeKey) == ERROR_SUCCESS);
  for (uint32_t value : {1u, 2u}) {
    TRegValue dword;
    dword.Type = TRegDataType::REG_DWORD;
    dword.Dword = value;
    VLR_FUZZ_CHECK(RegistryStore::SetValue(kRoot, kProbeKey, kProbeName, dword) == ERROR_SUCCESS);
  }
}

void FuzzOne(const uint8_t* data, size_t size) {
  static TRegistrySandbox sandbox(MemoryFolderOrTmp());
  const std::string content(reinterpret_cast<const char*>(data), size);
  Reset(sandbox, content);
  for (const WideString& key : KeyLines(content)) {
    RegistryStore::OpenKey(kRoot, key);
    for (const WideString& name : RegistryStore::ValueNames(kRoot, key)) {
      TRegValue value;
      VLR_FUZZ_CHECK(RegistryStore::QueryValue(kRoot, key, name, value) == ERROR_SUCCESS);
    }
  }

  ChangeProbe();
  const std::string written = ReadFile(sandbox.File(kRoot));
  Reset(sandbox, written);
  ChangeProbe();
  VLR_FUZZ_CHECK(ReadFile(sandbox.File(kRoot)) == written);
  TRegValue probe;
  VLR_FUZZ_CHECK(RegistryStore::QueryValue(kRoot, kProbeKey, kProbeName, probe) == ERROR_SUCCESS);
  VLR_FUZZ_CHECK(probe.Type == TRegDataType::REG_DWORD && probe.Dword == 2);
}

// Stores the writer made: every value type, escapes, a default value and
// nested keys.
std::vector<TFuzzSeed> Seeds() {
  TRegistrySandbox sandbox;
  TRegValue text;
  text.Type = TRegDataType::REG_SZ;
  text.Text = u"Kestrova \"File\" \\ \u00e4\u4e2d\t\xd800";
  TRegValue dword;
  dword.Type = TRegDataType::REG_DWORD;
  dword.Dword = 0x100;
  TRegValue binary;
  binary.Type = TRegDataType::REG_BINARY;
  binary.Binary = {0, 0, 0, 0, 0, 0, 0xf8, 0x3f};
  RegistryStore::CreateKey(kRoot, u"Software\\Classes\\.qxefile");
  RegistryStore::SetValue(kRoot, u"Software\\Classes\\.qxefile", u"", text);
  RegistryStore::CreateKey(kRoot, u"Software\\Vantor\\Player");
  RegistryStore::SetValue(kRoot, u"Software\\Vantor\\Player", u"LogLevel", dword);
  RegistryStore::SetValue(kRoot, u"Software\\Vantor\\Player", u"NextLogCheck", binary);
  return {{"written", FuzzBytes(ReadFile(sandbox.File(kRoot)))}};
}

}  // namespace registry_store_fuzzer

VLR_FUZZ_TARGET(registry_store, registry_store_fuzzer::FuzzOne, registry_store_fuzzer::Seeds)
