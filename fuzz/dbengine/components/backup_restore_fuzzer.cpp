// Reads arbitrary bytes as a backup file: GetBackupInfo, the two backup file
// tests and a restore over a database file, each with and without a
// password. A restore either leaves the database file byte for byte as it
// was, or replaces it by exactly the database the backup holds (the bytes
// after a plain backup's information section; the header's database size in
// every case), and nothing is ever left beside it. The input is the backup
// file's bytes.
// Only the engine's and the framework's errors may leave the calls.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/foundation/vlr_engine_startup.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "fuzz/dbengine/components/fuzz_container_seed.h"
#include "fuzz/fuzz_target.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/components/support/vlr_test_engine.h"

namespace backup_restore_fuzzer {

using TBytes = std::vector<uint8_t>;
using namespace vlr;

constexpr char kPassword[] = "fuzz secret";

template <class Body>
bool Try(Body&& body) {
  try {
    body();
    return true;
  } catch (const Exception&) {
  }
  return false;
}

TBytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const TBytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A scratch folder for the process, with a small database file made once;
// it goes with the process.
struct TScratch {
  TScratch() {
    components_test::CreateContainerFile(Utf8ToWide(Database));
    DatabaseBytes = ReadFile(Database);
  }

  fuzz_support::TScratchFolder Scratch{"vlr_backup_fuzz"};
  std::string Folder = Scratch.Folder();
  std::string Database = Scratch.Path("db.vdb");
  std::string Backup = Scratch.Path("in.vlrb");
  TBytes DatabaseBytes;
};

const TScratch& Scratch() {
  static const TScratch scratch;
  return scratch;
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

void UsePassword(TVLRDatabase& database, bool with_password) {
  TVLRCryptoParamsEditor& crypto = database.BackupParams().CryptoParams();
  crypto.SetCryptoAlgorithm(with_password ? craRijndael_128 : craNone);
  crypto.SetCryptoMode(acmCBC);
  crypto.SetPassword(kPassword);
}

void FuzzOne(const uint8_t* data, size_t size) {
  std::optional<components_test::TEngineScope> engine;
  if (!EngineStarted()) engine.emplace();
  const TScratch& scratch = Scratch();
  const TBytes input(data, data + size);
  const std::vector<std::string> files = {"db.vdb", "in.vlrb"};
  for (const bool with_password : {false, true}) {
    WriteFile(scratch.Database, scratch.DatabaseBytes);
    WriteFile(scratch.Backup, input);
    TVLRDatabase database;
    database.SetDatabaseName("fuzzed");
    database.SetDatabaseFileName(Utf8ToWide(scratch.Database));
    UsePassword(database, with_password);
    const WideString backup = Utf8ToWide(scratch.Backup);
    TVLRWideStringList tables(0, 16, 16);
    TVLRBackupInfo info;
    const bool informed = Try([&] { info = database.GetBackupInfo("", &tables, backup); });
    bool is_backup = false;
    VLR_FUZZ_CHECK(Try([&] { is_backup = database.IsVelmorantBackupFile("", backup); }));
    VLR_FUZZ_CHECK(is_backup == (size >= 306 && std::memcmp(data, "VLRB", 4) == 0));
    bool valid = false;
    VLR_FUZZ_CHECK(Try([&] { valid = database.IsVelmorantBackupFileCryptoParamsValid("", backup); }));
    if (!is_backup) VLR_FUZZ_CHECK(!valid && !informed);
    const bool restored = Try([&] { database.Restore("", backup); });
    const TBytes after = ReadFile(scratch.Database);
    VLR_FUZZ_CHECK(FolderNames(scratch.Folder) == files);
    if (!restored) {
      VLR_FUZZ_CHECK(after == scratch.DatabaseBytes);
      continue;
    }
    // A restored file is the whole database the header counts.
    VLR_FUZZ_CHECK(is_backup && valid);
    if (informed) VLR_FUZZ_CHECK(static_cast<int64_t>(after.size()) == info.FileSize);
    if (data[8] == 0 && data[270] == 0) {
      int32_t information_size = 0;
      std::memcpy(&information_size, data + 302, 4);
      VLR_FUZZ_CHECK(TBytes(input.begin() + 306 + information_size, input.end()) == after);
    }
  }
}

// A backup of the fixture database in each data form.
std::vector<TFuzzSeed> Seeds() {
  std::optional<components_test::TEngineScope> engine;
  if (!EngineStarted()) engine.emplace();
  const TScratch& scratch = Scratch();
  WriteFile(scratch.Database, scratch.DatabaseBytes);
  struct TForm {
    const char* Name;
    TCompressionAlgorithm Compression;
    bool Cipher;
  };
  const TForm forms[] = {{"plain", caNone, false}, {"cipher", caNone, true}, {"zlib", caZLIB, false},
                         {"zlib-cipher", caZLIB, true}, {"bzip", caBZIP, false}, {"ppm-cipher", caPPM, true}};
  std::vector<TFuzzSeed> seeds;
  for (const TForm& form : forms) {
    TVLRDatabase database;
    database.SetDatabaseName("seed");
    database.SetDatabaseFileName(Utf8ToWide(scratch.Database));
    database.BackupParams().SetCompressionAlgorithm(form.Compression);
    database.BackupParams().SetCompressionMode(6);
    database.BackupParams().SetBlockSize(8192);
    database.BackupParams().SetDescription(u"seed");
    UsePassword(database, form.Cipher);
    database.Backup("", Utf8ToWide(scratch.Backup));
    seeds.push_back({form.Name, ReadFile(scratch.Backup)});
  }
  std::filesystem::remove(scratch.Backup);
  return seeds;
}

}  // namespace backup_restore_fuzzer

VLR_FUZZ_TARGET(backup_restore, backup_restore_fuzzer::FuzzOne, backup_restore_fuzzer::Seeds)
