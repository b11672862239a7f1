// Test support for the disk page manager, the free-space maps and internal
// files: databases made in a test folder, and an oracle that decodes the
// free-space maps from the file's raw bytes (apart from the engine's code)
// and checks them against the set of pages a model says are in use.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dbengine/codecs/vlr_crypto_info.h"
#include "dbengine/storage/vlr_database_format.h"
#include "dbengine/storage/vlr_disk_page_manager.h"
#include "storage_test_util.h"
#include "tests/dbengine/storage/page_store.h"

namespace vlr::storage_test {

struct TDatabaseOptions {
  uint16_t PageSize = 4096;
  uint16_t ExtentPageCount = 8;
  uint32_t MaxSessionCount = 1;
  const char* Password = nullptr;  // Rijndael-128 CBC under this password when set
};

// The crypto parameters of a database keyed by password (none for null).
void SetPassword(TVLRCryptoInfo& info, const char* password);

// The fixture of the disk tests: the memory manager, a folder, and the
// database the test works on.
class DiskTest : public StorageTest {
 public:
  // A new database at path, left open in pm.
  void Create(TVLRDiskPageManager& pm, const TDatabaseOptions& options = {});
  void Create(TVLRDiskPageManager& pm, const std::string& name, const TDatabaseOptions& options);
  // Opens path in pm (writable, exclusive unless shared).
  void Open(TVLRDiskPageManager& pm, bool shared = false, const char* password = nullptr);
  // A new database at path in pm_, opened again shared when asked.
  void Make(const TDatabaseOptions& options, bool shared = false);
  // pm_ closes the database and opens it again.
  void Reopen(bool shared = false);

  TTestFolder folder;
  std::string path = folder.Path("data.vdb");
  WideString wide = folder.WidePath("data.vdb");
  TDatabaseOptions options_;
  std::unique_ptr<TVLRDiskPageManager> pm_;
};

// The free-space maps as the file holds them, read from its bytes.
class TMapImage {
 public:
  explicit TMapImage(const std::string& path);

  const TVLRFSMHeader& FSM() const { return FFSM; }
  int32_t P() const { return FP; }
  int64_t G() const { return FG; }
  int32_t E() const { return FE; }
  bool IsMapPage(int64_t page) const { return page % FP == 0 || page % FG == 1 || page % FG == 2; }
  bool PFSBit(int64_t page) const;
  bool GAMBit(int64_t page) const { return MapBit(page - page % FG + 1, (page % FG) / FE); }
  bool SGAMBit(int64_t page) const { return MapBit(page - page % FG + 2, (page % FG) / FE); }
  // The page's bytes (PageSize of them).
  const uint8_t* Page(int64_t page) const;
  size_t FileSize() const { return FBytes.size(); }
  int64_t FirstPage() const { return FFirstPage; }

 private:
  bool MapBit(int64_t map_page, int64_t bit) const;

  TBytes FBytes;
  TVLRDBHeader FHeader;
  TVLRFSMHeader FFSM;
  int64_t FFirstPage = 0;
  int32_t FP = 0;
  int32_t FE = 0;
  int64_t FG = 0;
};

// Every failure of the map invariants, given the data pages in use (empty
// when the maps agree): the header's counts, the PFS, GAM and SGAM bits and
// the last page.
std::vector<std::string> CheckMaps(const TMapImage& image, const std::set<int32_t>& in_use);

}  // namespace vlr::storage_test
