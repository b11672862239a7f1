// The fixture of the disk page manager's tests: database files of page size
// 128 made, opened and read back byte for byte through the disk fixture.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "dbengine/storage/vlr_disk_page_manager.h"
#include "tests/dbengine/storage/disk_database.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr::storage_test {

class DiskPageManagerTest : public storage_test::DiskTest {
 protected:
  // A closed database file of page size 128 with pages 3 to 5 in use.
  void MakeDatabase(const TDatabaseOptions& options = {128, 8}) {
    TVLRDiskPageManager pm(TVLRLockParams{});
    Create(pm, options);
    for (int i = 0; i < 3; ++i) pm.DirectAddPage();
  }
  // Opens path in a new page manager; the code of the failure, 0 for none.
  int32_t OpenCode(bool read_only = false, const char* password = nullptr, bool do_not_check = false) {
    TVLRDiskPageManager pm(TVLRLockParams{});
    storage_test::SetPassword(pm.CryptoInfo(), password);
    return test_util::FailureCode([&] { pm.OpenDatabase("", wide, read_only, true, do_not_check); });
  }
  // A page of pm with number page_no whose data bytes are byte.
  static std::unique_ptr<TVLRPage> PageWith(TVLRDiskPageManager& pm, int32_t page_no, uint8_t byte,
                                            TVLRDBStateType state_type = dbstRow) {
    auto page = std::make_unique<TVLRPage>(&pm, nullptr);
    page->SetPageNo(page_no);
    pm.InitPage(page.get());
    page->SetStateType(state_type);
    std::memset(page->PageData(), byte, static_cast<size_t>(page->PageDataSize()));
    return page;
  }
  TBytes RawPage(int32_t page_no, int32_t page_size = 128, int64_t first_page = 333) {
    const TBytes file = ReadAll(path);
    const auto at = static_cast<size_t>(first_page + int64_t{page_no} * page_size);
    return TBytes(file.begin() + static_cast<std::ptrdiff_t>(at),
                  file.begin() + static_cast<std::ptrdiff_t>(at + static_cast<size_t>(page_size)));
  }
};

}  // namespace vlr::storage_test
