// Reads of a disk page manager's pages inside a read-ahead scope: every page
// read gives the bytes a read of that page alone gives, whatever the order
// of the walk, the file's end, a write since the run was read or a failed
// transfer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "dbengine/storage/vlr_disk_page_manager.h"
#include "platform/win/file_faults.h"
#include "tests/dbengine/storage/disk_database.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

using test_util::FailureCode;

constexpr int32_t kFirstPage = 3;
constexpr int32_t kPages = 40;  // pages 3 to 42, the last of the file

class ReadAheadTest : public storage_test::DiskTest {
 protected:
  // An encrypted database of 128-byte pages whose pages 3 to 42 each hold
  // their own number in every data byte.
  void SetUp() override {
    Make({128, 8, 1, "pw"});
    for (int32_t page_no = kFirstPage; page_no < kFirstPage + kPages; ++page_no) {
      ASSERT_EQ(pm_->DirectAddPage(), page_no);
      Write(page_no, static_cast<uint8_t>(page_no));
    }
    Reopen();
  }
  void Write(int32_t page_no, uint8_t byte) {
    auto page = NewPage(page_no);
    std::memset(page->PageData(), byte, page->PageDataSize());
    pm_->DirectWritePage(page.get());
  }
  std::unique_ptr<TVLRPage> NewPage(int32_t page_no) {
    auto page = std::make_unique<TVLRPage>(pm_.get(), nullptr);
    page->SetPageNo(page_no);
    pm_->InitPage(page.get());
    page->SetStateType(dbstRow);
    return page;
  }
  // The byte every data byte of the page read holds; -1 when they differ.
  int32_t Read(int32_t page_no) {
    auto page = NewPage(page_no);
    pm_->DirectReadPage(page.get());
    const uint8_t* data = page->PageData();
    for (int32_t i = 1; i < page->PageDataSize(); ++i) {
      if (data[i] != data[0]) return -1;
    }
    return data[0];
  }
};

TEST_F(ReadAheadTest, EveryWalkReadsThePagesItAsksFor) {
  const struct {
    const char* name;
    std::vector<int32_t> walk;
    int64_t expected_pages;
  } cases[] = {
      {"in order", {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 13},
      {"forward and back", {3, 4, 20, 5, 19, 6, 4, 3, 42}, 9},
      {"to the file's last page, expecting more", {38, 39, 40, 41, 42}, 100},
      {"expecting fewer", {10, 11, 12, 13, 14, 15}, 2},
      {"expecting none", {30, 31}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TVLRReadAheadScope read_ahead(*pm_, c.expected_pages);
    for (const int32_t page_no : c.walk) EXPECT_EQ(Read(page_no), page_no) << page_no;
  }
}

TEST_F(ReadAheadTest, AWalkInOrderTakesFewerTransfersThanPages) {
  TFileFaultScope faults;
  {
    TVLRReadAheadScope read_ahead(*pm_, kPages);
    for (int32_t page_no = kFirstPage; page_no < kFirstPage + kPages; ++page_no) EXPECT_EQ(Read(page_no), page_no);
  }
  EXPECT_LE(faults.Count(TFileOperation::Read), kPages / 4);
}

TEST_F(ReadAheadTest, APageWrittenAfterItsRunWasReadIsReadAgain) {
  TVLRReadAheadScope read_ahead(*pm_, kPages);
  EXPECT_EQ(Read(3), 3);
  Write(4, 0xEE);
  EXPECT_EQ(Read(4), 0xEE);
  EXPECT_EQ(Read(5), 5);
}

TEST_F(ReadAheadTest, OutsideTheFileAndOutsideTheScopePagesReadAsBefore) {
  {
    TVLRReadAheadScope read_ahead(*pm_, kPages);
    EXPECT_EQ(Read(41), 41);
    EXPECT_EQ(FailureCode([&] { Read(43); }), 11673);
    // Another page manager's scope does not serve this one.
    TVLRDiskPageManager other(TVLRLockParams{});
    TVLRReadAheadScope inner(other, kPages);
    EXPECT_EQ(Read(42), 42);
  }
  EXPECT_EQ(Read(42), 42);
}

TEST_F(ReadAheadTest, AFailedTransferFailsThePageAskedForAndTheWalkGoesOn) {
  for (const int32_t nth : {1, 2, 3}) {
    SCOPED_TRACE(nth);
    TVLRReadAheadScope read_ahead(*pm_, kPages);
    TFileFaultScope faults({{TFileOperation::Read, nth}});
    int32_t failures = 0;
    for (int32_t page_no = kFirstPage; page_no < kFirstPage + 20; ++page_no) {
      const int32_t code = FailureCode([&] { EXPECT_EQ(Read(page_no), page_no); });
      if (code == 0) continue;
      EXPECT_EQ(code, 10716);
      ++failures;
      EXPECT_EQ(Read(page_no), page_no);
    }
    EXPECT_EQ(failures, 1);
  }
}

}  // namespace
}  // namespace vlr
