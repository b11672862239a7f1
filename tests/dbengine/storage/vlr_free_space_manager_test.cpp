#include "dbengine/storage/vlr_free_space_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_bits_array.h"
#include "dbengine/storage/vlr_disk_page_manager.h"
#include "dbengine/storage/vlr_page_array.h"
#include "platform/win/file_faults.h"
#include "tests/dbengine/storage/disk_database.h"
#include "tests/dbengine/storage/storage_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

using storage_test::CheckMaps;
using storage_test::ReadAll;
using storage_test::TBytes;
using storage_test::TDatabaseOptions;
using storage_test::TMapImage;
using test_util::FailureCode;
using testing::ElementsAre;
using testing::IsEmpty;

using storage_test::Items;

// A database whose pages the tests hand out and take back, with the model
// of the data pages in use that the maps in the file must agree with.
class FreeSpaceTest : public storage_test::DiskTest {
 public:
  TVLRDatabaseFreeSpaceManager& Fsm() { return *pm_->FreeSpaceManager(); }
  int32_t Get() {
    const int32_t page = pm_->DirectAddPage();
    EXPECT_EQ(used_.count(page), 0u) << page;
    used_.insert(page);
    return page;
  }
  std::vector<int32_t> GetRun(uint32_t count, bool consecutive = true) {
    TVLRPageArray pages(0, 10, 1000);
    pm_->InternalAddPages(pages, static_cast<int32_t>(count), consecutive);
    for (int32_t page : Items(pages)) {
      EXPECT_EQ(used_.count(page), 0u) << page;
      used_.insert(page);
    }
    return Items(pages);
  }
  // New pages until the file holds total pages (a map page made on the way
  // counts too, so the last steps go one page at a time).
  void GrowTo(int32_t total) {
    while (Total() < total) {
      const int32_t missing = std::min(total - Total(), 500);
      if (missing > 4) {
        GetRun(static_cast<uint32_t>(missing - 4));
      } else {
        Get();
      }
    }
    ASSERT_EQ(Total(), total);
  }
  void Free(int32_t page) {
    pm_->InternalRemovePage(page);
    used_.erase(page);
  }
  int32_t Total() { return Fsm().Header().TotalPageCount; }
  void ExpectMapsAgree() {
    const std::vector<std::string> failures = CheckMaps(TMapImage(path), used_);
    EXPECT_THAT(failures, IsEmpty());
  }

  std::set<int32_t> used_;
};

TEST_F(FreeSpaceTest, MapPositionsOfTheWorkedNumbers) {
  // PageSize 4096: P = 4075 x 8 = 32600; ExtentPageCount 8: G = 260800.
  Make({4096, 8});
  const struct {
    int32_t page;
    bool map;
    int32_t pfs_page, pfs_bit, gam_page, gam_bit;
  } cases[] = {
      {0, true, 0, 0, 1, 0},
      {3, false, 0, 3, 1, 0},
      {32600, true, 32600, 0, 1, 4075},
      {32601, false, 32600, 1, 1, 4075},
      {100000, false, 97800, 2200, 1, 12500},
      {260799, false, 228200, 32599, 1, 32599},
      {260800, true, 260800, 0, 260801, 0},
      {260801, true, 260800, 1, 260801, 0},
      {260802, true, 260800, 2, 260801, 0},
      {260803, false, 260800, 3, 260801, 0},
  };
  EXPECT_EQ(Fsm().PagePerPFSPage(), 32600);
  EXPECT_EQ(Fsm().PagePerExt(), 260800);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(Fsm().IsMapPage(c.page), c.map);
    int32_t page = 0, bit = 0;
    Fsm().GetPFSPosition(c.page, page, bit);
    EXPECT_EQ(page, c.pfs_page);
    EXPECT_EQ(bit, c.pfs_bit);
    Fsm().GetGAMPosition(c.page, page, bit);
    EXPECT_EQ(page, c.gam_page);
    EXPECT_EQ(bit, c.gam_bit);
  }
}

TEST_F(FreeSpaceTest, ANewDatabaseHoldsTheFirstMapGroupAndHandsOutPage3) {
  Make({4096, 8});
  pm_->CloseDatabase();
  const TMapImage image(path);
  EXPECT_EQ(image.FSM().TotalPageCount, 3);
  EXPECT_EQ(image.FSM().FreePageCount, 0);
  EXPECT_EQ(image.FSM().State, 0u);
  EXPECT_EQ(image.FileSize(), 333u + 3 * 4096);
  EXPECT_EQ(image.Page(0)[21], 0x07);  // PFS bits 0, 1, 2
  EXPECT_EQ(image.Page(1)[21], 0x01);  // GAM: extent 0 has pages in use
  EXPECT_EQ(image.Page(2)[21], 0x00);  // SGAM: no extent full
  for (int32_t page = 0; page < 3; ++page) EXPECT_EQ(ReadDiskPageHeader(image.Page(page)).PageType, 1);

  Reopen();
  EXPECT_EQ(Get(), 3);
  EXPECT_EQ(Total(), 4);
  EXPECT_EQ(Fsm().Header().State, 1u);
  ExpectMapsAgree();
}

TEST_F(FreeSpaceTest, TheFileGrowsAcrossPFSAndGAMBoundaries) {
  // PageSize 128: P = 107 x 8 = 856; ExtentPageCount 8: G = 6848.
  Make({128, 8});
  GrowTo(856);
  EXPECT_EQ(Get(), 857);  // page 856 becomes a PFS page
  EXPECT_EQ(Total(), 858);
  ExpectMapsAgree();
  GrowTo(6848);
  EXPECT_EQ(Get(), 6851);  // 6848 .. 6850: the next group's PFS, GAM and SGAM pages
  EXPECT_EQ(Total(), 6852);
  ExpectMapsAgree();
}

TEST_F(FreeSpaceTest, AtPageSize4096TheMapsBeginAt32600And260800) {
  Make({4096, 8});
  // The header is set forward; the bits below stay as they are (nothing is
  // free, so only the growth is looked at). The file stays sparse.
  for (const auto& [total, answer, grown] : {std::tuple{32600, 32601, 32602}, std::tuple{260800, 260803, 260804}}) {
    SCOPED_TRACE(total);
    const TVLRFSMHeader header{total, 0, Fsm().Header().State};
    pm_->WriteFSMHeader(header);
    Fsm().SetHeader(header);
    EXPECT_EQ(pm_->DirectAddPage(), answer);
    EXPECT_EQ(Total(), grown);
  }
}

TEST_F(FreeSpaceTest, AConsecutiveRunFromAnExtentBoundaryAscends) {
  Make({4096, 8});
  GetRun(5, false);  // pages 3 to 7: the run starts at page 8
  std::vector<int32_t> expected(20);
  for (int32_t i = 0; i < 20; ++i) expected[i] = 8 + i;
  EXPECT_EQ(GetRun(20), expected);
  ExpectMapsAgree();
}

TEST_F(FreeSpaceTest, WithExtentsOfFourANewGroupsFirstExtentIsFull) {
  // P = 856, G = 3424.
  Make({128, 4});
  GrowTo(3424);
  EXPECT_EQ(Get(), 3427);
  EXPECT_TRUE(TMapImage(path).SGAMBit(3424));
  ExpectMapsAgree();
}

TEST_F(FreeSpaceTest, FreeingTheTailShrinksTheFilePastFreeAndMapPages) {
  Make({128, 8});
  GrowTo(859);  // pages 857 and 858 after the PFS page 856
  Free(600);
  EXPECT_EQ(Total(), 859);  // not the tail
  Free(857);
  EXPECT_EQ(Total(), 859);
  Free(858);  // the tail: 858, 857 free, 856 a map page, 855 in use
  EXPECT_EQ(Total(), 856);
  EXPECT_EQ(Fsm().Header().FreePageCount, 1);  // page 600
  ExpectMapsAgree();
  for (int32_t page = 855; page >= 3; --page) {
    if (page != 600) Free(page);
  }
  EXPECT_EQ(Total(), 3);
  EXPECT_EQ(Fsm().Header().FreePageCount, 0);
  ExpectMapsAgree();
}

TEST_F(FreeSpaceTest, ReleasesOfPagesNotInUseAreRefusedAndChangeNothing) {
  Make({4096, 8});
  GetRun(8);  // pages 3 to 10
  Free(5);
  const TBytes before = ReadAll(path);
  const struct {
    int32_t page;
    int32_t code;
  } cases[] = {{0, 11818}, {1, 11818}, {2, 11818}, {32600, 11818}, {11, 11816}, {-1, 11816}, {5, 11817}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(FailureCode([&] { pm_->InternalRemovePage(c.page); }), c.code);
    EXPECT_EQ(ReadAll(path), before);
  }
  ExpectMapsAgree();
}

// The question a repair asks of a page a damaged table map shows: a page
// handed out is in use, a freed one, a map page and a number outside the
// file are not; the question changes nothing in the file.
TEST_F(FreeSpaceTest, APageIsInUseFromItsHandingOutToItsRelease) {
  Make({128, 8});
  GrowTo(859);
  Free(600);
  Free(858);  // the tail: the file ends at 858
  const TBytes before = ReadAll(path);
  const struct {
    int32_t page;
    bool in_use;
  } cases[] = {{3, true},    {599, true},  {600, false}, {601, true},  {857, true}, {858, false},
               {0, false},   {1, false},   {2, false},   {856, false}, {-1, false}, {100000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(pm_->IsPageInUse(c.page), c.in_use);
  }
  EXPECT_EQ(ReadAll(path), before);
  ExpectMapsAgree();
}

TEST_F(FreeSpaceTest, AnExtentFilledByGrowthWhileAPageOfItIsFreeIsNotMarkedFull) {
  Make({4096, 8});
  GetRun(10);  // pages 3 to 12
  Free(9);
  // The run fills the extent of pages 8 to 15 from the end of the file; page
  // 9 is still free, so the extent is not full and page 9 is found again.
  EXPECT_THAT(GetRun(4), ElementsAre(13, 14, 15, 16));
  EXPECT_FALSE(TMapImage(path).SGAMBit(8));
  ExpectMapsAgree();
  EXPECT_EQ(Get(), 9);
  EXPECT_TRUE(TMapImage(path).SGAMBit(8));
  ExpectMapsAgree();
}

TEST_F(FreeSpaceTest, AMapBitOutsideItsPageHasTheMapsTextNotTheBitArrays) {
  // The foundation's bit array reports a bit outside its range in words of
  // its own: in one program each keeps its text.
  Make({128, 16});
  GrowTo(870);
  EXPECT_THAT(test_util::Failure([&] { pm_->InternalRemovePage(850); }),
              testing::Pair(50007, testing::StartsWith("Error - invalid BitNo = 863, PageDataSize = ")));
  TVLRBitsArray bits;
  bits.SetSize(9);
  EXPECT_THAT(test_util::Failure([&] { bits.GetBit(9); }),
              testing::Pair(10394, testing::StartsWith("Invalid bit no = 9, number of bits = 9")));
}

TEST_F(FreeSpaceTest, AFreePageIsFoundWhenTheFileEndsAtAGroupBoundary) {
  // G = 3424: every extent of the group is then considered, none past it.
  Make({128, 4});
  GrowTo(3424);
  Free(100);
  EXPECT_EQ(Total(), 3424);
  EXPECT_EQ(Get(), 100);
  ExpectMapsAgree();
}

TEST_F(FreeSpaceTest, ExtentsAcrossTwoPFSPagesGrowButRefuseReleases) {
  // P = 856 is no multiple of 16: the extent of pages 848 to 863 begins in
  // the PFS page 0 and ends in the PFS page 856.
  Make({128, 16});
  GrowTo(870);
  const TBytes before = ReadAll(path);
  EXPECT_EQ(FailureCode([&] { pm_->InternalRemovePage(850); }), 50007);
  EXPECT_EQ(FailureCode([&] { pm_->InternalRemovePage(860); }), 50006);
  EXPECT_EQ(ReadAll(path), before);
  Free(869);  // an extent of one PFS page is released as ever
  ExpectMapsAgree();
}

// A long random run of the four operations against a model of the pages in
// use, with the file reopened now and then; the maps in the file are checked
// after every step.
struct TRandomRun {
  const char* name;
  TDatabaseOptions options;
  bool shared;
  int steps;
};

class FreeSpaceRandomTest : public FreeSpaceTest, public testing::WithParamInterface<TRandomRun> {};

TEST_P(FreeSpaceRandomTest, TheMapsAgreeWithAModelAfterEveryStep) {
  const TRandomRun& run = GetParam();
  Make(run.options);
  if (run.shared) Reopen(true);
  std::mt19937 random(20240611);
  const auto below = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  const auto any_used = [&] {
    auto it = used_.begin();
    std::advance(it, below(static_cast<int>(used_.size())));
    return *it;
  };
  for (int step = 0; step < run.steps; ++step) {
    SCOPED_TRACE(step);
    const int op = below(100);
    if (op < 35 || used_.empty()) {
      Get();
    } else if (op < 55) {
      GetRun(static_cast<uint32_t>(1 + below(60)), below(2) == 0);
    } else if (op < 85) {
      Free(any_used());
    } else if (op < 95) {
      TVLRPageArray pages(0, 10, 1000);
      std::set<int32_t> picked;
      for (int i = 1 + below(8); i > 0; --i) picked.insert(any_used());
      for (int32_t page : picked) pages.Append(page);
      const auto from_end = static_cast<int32_t>(below(static_cast<int>(picked.size()) + 1));
      pm_->InternalRemovePages(pages, from_end);
      const int32_t first = from_end == 0 ? 0 : pages.Count() - from_end;
      for (int32_t i = first; i < pages.Count(); ++i) used_.erase(pages.GetItem(i));
    } else {
      Reopen(run.shared);
      // Closing cut the file to its pages.
      const TMapImage image(path);
      EXPECT_EQ(image.FileSize(), static_cast<size_t>(image.FirstPage() + int64_t{Total()} * run.options.PageSize));
    }
    const std::vector<std::string> failures = CheckMaps(TMapImage(path), used_);
    ASSERT_THAT(failures, IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, FreeSpaceRandomTest,
                         testing::Values(
                             // P = 344, G = 1376: many map groups.
                             TRandomRun{"small_pages_extent_4", {64, 4}, false, 700},
                             TRandomRun{"small_pages_extent_8", {64, 8}, false, 700},
                             TRandomRun{"encrypted", {64, 8, 1, "model"}, false, 400},
                             TRandomRun{"shared", {64, 4, 1}, true, 400},
                             TRandomRun{"page_size_4096", {4096, 8}, false, 60}),
                         [](const testing::TestParamInfo<TRandomRun>& info) { return info.param.name; });

// Each operation under a fault of each of its writes, and of its reads: the
// operation fails with the code of the failing transfer, and the file, read
// again, holds the maps and header it held before.
struct TFaultScenario {
  const char* name;
  std::function<void(FreeSpaceTest&)> setup;
  std::function<void(FreeSpaceTest&)> operation;
};

void PrintTo(const TFaultScenario& scenario, std::ostream* out) { *out << scenario.name; }
void PrintTo(const TRandomRun& run, std::ostream* out) { *out << run.name; }

class FreeSpaceFaultTest : public FreeSpaceTest, public testing::WithParamInterface<TFaultScenario> {};

TEST_P(FreeSpaceFaultTest, AFailedOperationLeavesTheFileAsItWas) {
  const TFaultScenario& scenario = GetParam();
  for (const TFileOperation kind : {TFileOperation::Write, TFileOperation::Read}) {
    int failed = 0;
    for (int nth = 1;; ++nth, ++failed) {
      SCOPED_TRACE(std::string(kind == TFileOperation::Write ? "write " : "read ") + std::to_string(nth));
      used_.clear();
      Make({64, 4});
      scenario.setup(*this);
      Reopen();  // the file ends at its last page; the maps are read from it
      const TBytes before = ReadAll(path);
      const std::set<int32_t> model = used_;
      int32_t code = 0;
      {
        TFileFaultScope faults;
        // The short variant: a write that puts 5 bytes into the file first.
        faults.Arm({kind, nth, 1, EIO, kind == TFileOperation::Write && nth % 2 == 0 ? 5 : -1});
        code = FailureCode([&] { scenario.operation(*this); });
        if (code == 0) break;  // the fault was past the operation's last transfer
      }
      // 20471: the journal's own write, or its read of the bytes a write
      // will overwrite.
      EXPECT_THAT(code, testing::AnyOf(10469, 11780, 11781, 11809, 20471));
      used_ = model;
      // New map pages written past the end may stay there; the pages the
      // header counts and the header are as they were.
      TBytes after = ReadAll(path);
      after.resize(before.size());
      EXPECT_EQ(after, before);
      Reopen();
      ExpectMapsAgree();
      scenario.operation(*this);  // the same operation now succeeds
      ExpectMapsAgree();
    }
    if (kind == TFileOperation::Write) {
      EXPECT_GT(failed, 0);  // (a new group reads nothing)
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, FreeSpaceFaultTest,
                         testing::Values(TFaultScenario{"get_reusing",
                                                        [](FreeSpaceTest& t) {
                                                          t.GetRun(30);
                                                          t.Free(10);
                                                        },
                                                        [](FreeSpaceTest& t) { t.Get(); }},
                                         TFaultScenario{"get_new_group", [](FreeSpaceTest& t) { t.GrowTo(1376); },
                                                        [](FreeSpaceTest& t) { t.Get(); }},
                                         TFaultScenario{"free_with_trim",
                                                        [](FreeSpaceTest& t) {
                                                          t.GrowTo(350);
                                                          t.Free(348);
                                                        },
                                                        [](FreeSpaceTest& t) { t.Free(349); }},
                                         TFaultScenario{"consecutive_run", [](FreeSpaceTest& t) { t.GrowTo(340); },
                                                        [](FreeSpaceTest& t) { t.GetRun(10); }}),
                         [](const testing::TestParamInfo<TFaultScenario>& info) { return info.param.name; });

}  // namespace
}  // namespace vlr
