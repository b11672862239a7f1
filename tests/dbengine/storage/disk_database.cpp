/*
 * Creates and opens test databases through the page manager, then checks a file's page allocation
 * maps from its raw bytes. Make remembers its options so that Reopen can use the same password.
 * TMapImage reads the file once when constructed, so later changes need a new image. CheckMaps
 * compares its map bits and counters with the pages the caller says are in use.
 */
#include "disk_database.h"

#include <gtest/gtest.h>

#include <cstring>

#include "dbengine/foundation/vlr_little_endian_internal.h"

namespace vlr::storage_test {

void SetPassword(TVLRCryptoInfo& info, const char* password) {
  // Clearing everything first keeps settings of an earlier call from leaking into a database
  // without a password.
  info = TVLRCryptoInfo();
  if (password == nullptr) return;
  info.Password = password;
  info.CryptoAlgorithm = craRijndael_128;
  info.CryptoMode = acmCBC;
}

void DiskTest::Create(TVLRDiskPageManager& pm, const TDatabaseOptions& options) { Create(pm, path, options); }

void DiskTest::Create(TVLRDiskPageManager& pm, const std::string& name, const TDatabaseOptions& options) {
  SetPassword(pm.CryptoInfo(), options.Password);
  pm.CreateAndOpenDatabase("", Utf8ToWide(name), options.MaxSessionCount, options.PageSize, options.ExtentPageCount,
                           true);
}

void DiskTest::Open(TVLRDiskPageManager& pm, bool shared, const char* password) {
  SetPassword(pm.CryptoInfo(), password);
  bool read_only = false;
  pm.OpenDatabase("", wide, read_only, !shared, false);
}

void DiskTest::Make(const TDatabaseOptions& options, bool shared) {
  options_ = options;
  pm_.reset();
  pm_ = std::make_unique<TVLRDiskPageManager>(TVLRLockParams{});
  Create(*pm_, options);
  // Creating leaves the database open in this manager, so shared use takes a second open.
  if (shared) Reopen(true);
}

void DiskTest::Reopen(bool shared) {
  pm_.reset();
  pm_ = std::make_unique<TVLRDiskPageManager>(TVLRLockParams{});
  Open(*pm_, shared, options_.Password);
}

TMapImage::TMapImage(const std::string& path) : FBytes(ReadAll(path)) {
  EXPECT_GE(FBytes.size(), size_t{kDBHeaderSize + kFSMHeaderSize});
  // The expectation above doesn't stop the constructor, so a short file is padded with zeros to
  // keep the header reads in bounds. A longer file is never cut.
  FBytes.resize(std::max(FBytes.size(), size_t{kDBHeaderSize + kFSMHeaderSize}));
  FHeader = DecodeDBHeader(std::span<const uint8_t, kDBHeaderSize>(FBytes.data(), kDBHeaderSize));
  FFSM = {GetLE<int32_t>(&FBytes[298]), GetLE<int32_t>(&FBytes[302]), GetLE<uint32_t>(&FBytes[306])};
  FFirstPage = ComputeDBLayout(0, FHeader).OffsetToFirstPage;
  // One map page holds a bit for each page it covers, after its first 21 bytes. With 4096-byte
  // pages that is (4096 - 21) * 8 = 32600 bits, and with 8 pages to an extent FG is 260800.
  FP = (FHeader.PageSize - 21) * 8;
  FE = FHeader.ExtentPageCount;
  FG = int64_t{FP} * FE;
}

const uint8_t* TMapImage::Page(int64_t page) const {
  const int64_t at = FFirstPage + page * FHeader.PageSize;
  // A page must lie wholly inside the file, otherwise the result is null and MapBit reads its bits
  // as clear.
  if (at < 0 || at + FHeader.PageSize > static_cast<int64_t>(FBytes.size())) return nullptr;
  return FBytes.data() + at;
}

bool TMapImage::MapBit(int64_t map_page, int64_t bit) const {
  const uint8_t* page = Page(map_page);
  if (page == nullptr) return false;
  // Bits run from the lowest upwards: bit 10 is in byte 22 of the page, shifted by 2.
  return ((page[21 + bit / 8] >> (bit % 8)) & 1) != 0;
}

bool TMapImage::PFSBit(int64_t page) const { return MapBit(page - page % FP, page % FP); }

// Map pages are not to be listed in in_use; one found there is a failure. An empty result means
// the maps agree, and at most 10 failures are kept.
std::vector<std::string> CheckMaps(const TMapImage& image, const std::set<int32_t>& in_use) {
  std::vector<std::string> failures;
  const auto fail = [&](const std::string& what, int64_t page) {
    if (failures.size() < 10) failures.push_back(what + " at page " + std::to_string(page));
  };
  const int32_t total = image.FSM().TotalPageCount;
  if (total < 3) fail("TotalPageCount below 3", total);
  int32_t free_pages = 0;
  for (int32_t page = 0; page < total; ++page) {
    const bool used = image.IsMapPage(page) || in_use.count(page) > 0;
    if (image.PFSBit(page) != used) {
      fail(used ? "PFS bit clear for a page in use" : "PFS bit set for a free page", page);
    }
    free_pages += used ? 0 : 1;
  }
  for (int32_t page : in_use) {
    if (page >= total) fail("page in use past TotalPageCount", page);
    if (image.IsMapPage(page)) fail("map page handed out", page);
  }
  if (free_pages != image.FSM().FreePageCount) {
    // The counted free pages go where a page number normally stands in the message.
    fail("FreePageCount " + std::to_string(image.FSM().FreePageCount) + " for", free_pages);
  }
  // Pages past the end in PFS pages below it are free.
  for (int64_t page = total; page < total + image.P() && page - page % image.P() < total; ++page) {
    if (image.PFSBit(page)) fail("PFS bit set past TotalPageCount", page);
  }
  for (int64_t extent = 0; extent < total; extent += image.E()) {
    int32_t used = 0;
    for (int64_t page = extent; page < extent + image.E(); ++page) {
      // Pages past the end count as unused. With 10 pages and extents of 8, the last extent has at
      // most 2 in use, so its SGAM bit must be clear.
      used += page < total && image.PFSBit(page) ? 1 : 0;
    }
    if (image.GAMBit(extent) != (used > 0)) fail("GAM bit wrong for the extent", extent);
    if (image.SGAMBit(extent) != (used == image.E())) fail("SGAM bit wrong for the extent", extent);
  }
  // Beyond three pages, the last page must be one in use that is not a map page.
  if (total > 3 && (image.IsMapPage(total - 1) || in_use.count(total - 1) == 0))
    fail("free or map page last", total - 1);
  return failures;
}

}  // namespace vlr::storage_test
