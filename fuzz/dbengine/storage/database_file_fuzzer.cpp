// Opens arbitrary bytes read-only as a database file and walks what a reader
// follows in it: the header and its checks, the free-space maps (an
// allocation and a release, which read the maps and then fail to write the
// read-only file), the system directory and every internal file it lists.
// The input is:
//   0   flags: bit 0 opens with the password "fuzz", bit 1 skips the key check
//   1   the file's bytes
// Only the engine's errors and the cipher library's may leave the readers.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/codecs/vlr_crypto_object.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/storage/vlr_disk_page_manager.h"
#include "dbengine/storage/vlr_internal_db_file.h"
#include "dbengine/storage/vlr_system_directory.h"
#include "fuzz/dbengine/database_file_fuzz.h"
#include "fuzz/dbengine/storage/scratch_file.h"
#include "fuzz/fuzz_target.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/text.h"

namespace database_file_fuzzer {

using TBytes = std::vector<uint8_t>;
using vlr::TVLRDiskPageManager;

constexpr const char* kPassword = "fuzz";

void SetPassword(vlr::TVLRCryptoInfo& info) {
  info.Password = kPassword;
  info.CryptoAlgorithm = vlr::craRijndael_128;
  info.CryptoMode = vlr::acmCBC;
}

void WalkInternalFile(TVLRDiskPageManager& pm, const vlr::TVLRSystemDirectoryListItem& item) {
  const bool sessions = item.FileID == vlr::dbftActiveSessionsList;
  const uint16_t page_type = sessions                                        ? vlr::PageTypeIDActiveSessionList
                             : item.FileID == vlr::dbftStoredFunctionManager ? vlr::PageTypeIDStoredFunctions
                                                                             : vlr::PageTypeIDTableList;
  vlr::TVLRInternalDBFile file(&pm, page_type, vlr::kNoObject, sessions, false, nullptr);
  file.OpenFile(item.FirstPageNo);
  file.ReadFile(-1, vlr::dbstNone, 0);
  if (sessions) {
    uint8_t bytes[64];
    const auto count = static_cast<int32_t>(std::min<uint32_t>(file.Size(), sizeof bytes));
    file.DirectReadBuffer(bytes, count, 0, false);
    if (count > 0) static_cast<void>(file.IsRegionLocked(0, count));
  } else {
    VLR_FUZZ_CHECK(file.DataStream()->StreamSize() >= 0);
  }
}

void FuzzOne(const uint8_t* data, size_t size) {
  static vlr::TMemoryManagerUsage memory;
  if (size < 1) return;
  const uint8_t flags = data[0];
  const TScratchFile scratch(TBytes(data + 1, data + size));
  TVLRDiskPageManager pm(vlr::TVLRLockParams{});
  if ((flags & 1) != 0) SetPassword(pm.CryptoInfo());
  bool read_only = true;
  if (!TryEngineOrCipher([&] { pm.OpenDatabase("", scratch.Path(), read_only, true, (flags & 2) != 0); })) return;
  VLR_FUZZ_CHECK(read_only);

  int32_t total = 0;
  TryEngineOrCipher([&] { total = pm.GetTotalPageCount(); });
  VLR_FUZZ_CHECK(total >= 3);
  // Both read the maps; neither can write them to a read-only file, and the
  // maps stay as they were.
  TryEngineOrCipher([&] { pm.DirectAddPage(); });
  TryEngineOrCipher([&] { pm.InternalRemovePage(total - 1); });
  VLR_FUZZ_CHECK(pm.GetTotalPageCount() == total);

  vlr::TVLRSystemDirectory directory(&pm);
  if (!TryEngineOrCipher([&] { directory.LoadDirectory(); })) return;
  for (const auto& item : directory.FileList()) TryEngineOrCipher([&] { WalkInternalFile(pm, item); });
}

// Databases made by the engine: plain and encrypted, with the directory of a
// new database, a catalog of several pages, a packed directory, and one
// appended to a program.
TBytes MakeDatabase(bool encrypted, int32_t catalog_bytes, int32_t extra_items, size_t program_bytes) {
  static vlr::TMemoryManagerUsage memory;
  const TScratchFile scratch;
  {
    TVLRDiskPageManager pm(vlr::TVLRLockParams{});
    if (encrypted) SetPassword(pm.CryptoInfo());
    pm.CreateAndOpenDatabase("", scratch.Path(), 3, 256, 8, true);
    vlr::TVLRSystemDirectory directory(&pm);
    directory.CreateDirectory();
    vlr::TVLRInternalDBFile sessions(&pm, vlr::PageTypeIDActiveSessionList, vlr::kNoObject, true, false, nullptr);
    sessions.CreateFile(3, -1, vlr::dbstNone, 0);
    directory.CreateFile(vlr::dbftActiveSessionsList, sessions.StartPageNo());
    vlr::TVLRInternalDBFile catalog(&pm, vlr::PageTypeIDTableList, vlr::kNoObject, false, false, nullptr);
    catalog.CreateFile(0, -1, vlr::dbstNone, 0);
    TBytes content(static_cast<size_t>(catalog_bytes));
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 13);
    if (!content.empty()) catalog.DataStream()->WriteBuffer(content.data(), catalog_bytes);
    catalog.WriteFile(-1, vlr::dbstNone, 0);
    directory.CreateFile(vlr::dbftTablesList, catalog.StartPageNo());
    for (int32_t i = 0; i < extra_items; ++i)
      directory.CreateFile(vlr::dbftStoredFunctionManager, catalog.StartPageNo());
    directory.SaveDirectory();
  }
  TBytes file(program_bytes);
  for (size_t i = 0; i < program_bytes; ++i) file[i] = static_cast<uint8_t>(i * 7 % 251);
  TFileStream in(scratch.Path(), fmOpenRead);
  const auto database_size = static_cast<size_t>(in.GetSize());
  file.resize(program_bytes + database_size);
  in.ReadBuffer(file.data() + program_bytes, static_cast<int32_t>(database_size));
  return file;
}

TBytes Input(uint8_t flags, const TBytes& file) {
  TBytes input{flags};
  input.insert(input.end(), file.begin(), file.end());
  return input;
}

std::vector<TFuzzSeed> Seeds() {
  return {
      {"plain", Input(0, MakeDatabase(false, 600, 0, 0))},
      {"encrypted", Input(1, MakeDatabase(true, 600, 0, 0))},
      {"encrypted-unchecked", Input(3, MakeDatabase(true, 100, 0, 0))},
      {"packed-directory", Input(0, MakeDatabase(false, 10, 300, 0))},
      {"appended", Input(0, MakeDatabase(false, 10, 1, 3000))},
  };
}

}  // namespace database_file_fuzzer

VLR_FUZZ_TARGET(database_file, database_file_fuzzer::FuzzOne, database_file_fuzzer::Seeds)
