#include "dbengine/storage/vlr_table_lock_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/storage/vlr_cache.h"
#include "dbengine/storage/vlr_disk_page_manager.h"
#include "dbengine/storage/vlr_internal_db_file.h"
#include "platform/rtl/clock.h"
#include "tests/dbengine/storage/disk_database.h"
#include "tests/dbengine/storage/lock_agent.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

using storage_test::TBytes;
using storage_test::TLockAgent;
using test_util::Failure;
using test_util::FailureCode;

TVLRSessionLockInfo Request(TVLRLockType type, int32_t session, uint32_t is = 0, uint32_t s = 0, uint32_t irw = 0,
                            TVLRRecordID record = {}) {
  TVLRSessionLockInfo info;
  info.WaitLockType = type;
  info.SessionID = session;
  info.NumLocksIS = is;
  info.NumLocksS = s;
  info.NumLocksIRW = irw;
  info.LockedRecordID = record;
  info.WaitTime = GetTickCountMs();
  return info;
}

class TableLockFileTest : public storage_test::DiskTest {
 protected:
  // A shared database of max_sessions slots and one table lock file in it.
  void MakeLockFile(uint32_t max_sessions, bool shared = true) {
    Make({128, 8, max_sessions}, shared);
    FFile = std::make_unique<TVLRTableLockFile>(pm_.get(), nullptr, 1, 1000);
    FStartPage = FFile->CreateFile(-1, 0);
  }
  // The content bytes of the file, read by a file object of its own.
  TBytes Content() {
    TVLRInternalDBFile file(pm_.get(), PageTypeIDTableLocks, 1, true, false, nullptr);
    file.OpenFile(FStartPage);
    file.ReadFile(-1, dbstTableLockFile, 0);
    TBytes bytes(file.Size());
    file.DirectReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()), 0, true);
    return bytes;
  }
  // The agent with the database and the lock file open in slot 0.
  void StartAgent(TLockAgent& agent) {
    ASSERT_EQ(agent.Ask("proxy " + folder.Path("locks")), "ok");
    ASSERT_EQ(agent.Ask("dbopen 0 " + path), "ok");
    ASSERT_EQ(agent.Ask("dblockfile 0 " + std::to_string(FStartPage) + " 1000"), "ok");
  }
  // Whether content byte n is locked by anybody.
  bool Locked(uint32_t n) { return FFile->Handle()->IsByteLocked(n); }

  int32_t FStartPage = -1;
  std::unique_ptr<TVLRTableLockFile> FFile;
};

TEST_F(TableLockFileTest, LayoutForFiveSessions) {
  MakeLockFile(5);
  EXPECT_EQ(FFile->MaxSessionCount(), 5u);
  EXPECT_EQ(Content(), TBytes(64, 0));
  // Each lock takes its byte: X 0, IRW 1, RW 2, IS 14 + n, S 19 + n, U 24 + n.
  struct Case {
    TVLRSessionLockInfo request;
    uint32_t byte;
  };
  const Case cases[] = {
      {Request(ltIS, 2), 16},
      {Request(ltS, 2, 1), 21},
      {Request(ltIRW, 2, 1, 1), 1},
      {Request(ltRW, 2, 1, 1, 1), 2},
      {Request(ltU, 2, 1, 0, 0, {0x01020304, 0x0506}), 26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byte);
    EXPECT_FALSE(Locked(c.byte));
    ASSERT_TRUE(FFile->LockTable(c.request));
    EXPECT_TRUE(Locked(c.byte));
  }
  TBytes expected(64, 0);
  // The zero header of a new file is the range {0, 0}: the first IS widens
  // it to {0, 2}.
  expected[7] = 2;
  // Session 2's record id at 34 + 6 x 2.
  const TBytes record = {0x04, 0x03, 0x02, 0x01, 0x06, 0x05};
  std::copy(record.begin(), record.end(), expected.begin() + 46);
  EXPECT_EQ(Content(), expected);

  for (auto it = std::rbegin(cases); it != std::rend(cases); ++it) {
    ASSERT_TRUE(FFile->UnlockTable(it->request));
    EXPECT_FALSE(Locked(it->byte));
  }
  // The last IS release: header -1, -1, record area reset.
  std::fill(expected.begin() + 3, expected.begin() + 11, 0xFF);
  std::fill(expected.begin() + 34, expected.end(), 0xFF);
  EXPECT_EQ(Content(), expected);

  // X to the only IS holder: byte 0, the range that holder alone.
  ASSERT_TRUE(FFile->LockTable(Request(ltIS, 4)));
  ASSERT_TRUE(FFile->LockTable(Request(ltX, 4, 1)));
  EXPECT_TRUE(Locked(0));
  std::fill(expected.begin() + 3, expected.begin() + 11, 0);
  expected[3] = 4;
  expected[7] = 4;
  EXPECT_EQ(Content(), expected);
}

// One side of a conflict: this process (through its own page manager) or
// the agent.
enum TSide { kHere, kThere };

struct TStep {
  TSide side;
  bool lock;  // else unlock
  TVLRSessionLockInfo request;
  bool expected;
};

std::string Command(const char* verb, const TVLRSessionLockInfo& r) {
  return std::string(verb) + " 0 " + std::to_string(r.WaitLockType) + " " + std::to_string(r.SessionID) + " " +
         std::to_string(r.NumLocksIS) + " " + std::to_string(r.NumLocksS) + " " + std::to_string(r.NumLocksIRW) +
         " " + std::to_string(r.LockedRecordID.PageNo) + " " + std::to_string(r.LockedRecordID.PageItemNo);
}

const TVLRRecordID kR1{9, 1};
const TVLRRecordID kR2{9, 2};

// Conflicts between two sessions whose locks lie in two handles; the memory
// of neither side knows the other's locks.
const struct {
  const char* what;
  std::vector<TStep> steps;
} kConflicts[] = {
    {"IS refused while another holds X",
     {{kThere, true, Request(ltIS, 1), true},
      {kThere, true, Request(ltX, 1, 1), true},
      {kHere, true, Request(ltIS, 0), false},
      {kThere, false, Request(ltX, 1, 1), true},
      {kHere, true, Request(ltIS, 0), true}}},
    {"X refused while another holds IS, granted to the only IS holder",
     {{kHere, true, Request(ltIS, 0), true},
      {kThere, true, Request(ltIS, 1), true},
      {kHere, true, Request(ltX, 0, 1), false},
      {kThere, false, Request(ltIS, 1, 1), true},
      {kHere, true, Request(ltX, 0, 1), true}}},
    // Another cursor of the X holder's session keeps the table open: after
    // the X it still counts as a reader, which may write and which another
    // reader holds back.
    {"X to the only IS holder keeps it a reader",
     {{kHere, true, Request(ltIS, 0), true},
      {kHere, true, Request(ltX, 0, 1), true},
      {kThere, true, Request(ltIS, 1), false},
      {kHere, false, Request(ltX, 0, 1), true},
      {kHere, true, Request(ltRW, 0, 1), true},
      {kHere, false, Request(ltRW, 0, 1), true},
      {kThere, true, Request(ltIS, 1), true},
      {kThere, true, Request(ltS, 1, 1), true},
      {kHere, true, Request(ltRW, 0, 1), false}}},
    {"RW refused while another holds S",
     {{kHere, true, Request(ltIS, 0), true},
      {kThere, true, Request(ltIS, 3), true},
      {kThere, true, Request(ltS, 3, 1), true},
      {kHere, true, Request(ltRW, 0, 1), false},
      {kThere, false, Request(ltS, 3, 1, 1), true},
      {kHere, true, Request(ltRW, 0, 1), true},
      {kThere, true, Request(ltS, 3, 1), false}}},
    {"IRW of another blocks IRW and RW",
     {{kHere, true, Request(ltIS, 0), true},
      {kThere, true, Request(ltIS, 1), true},
      {kThere, true, Request(ltIRW, 1, 1), true},
      {kHere, true, Request(ltIRW, 0, 1), false},
      {kHere, true, Request(ltRW, 0, 1), false},
      {kHere, true, Request(ltS, 0, 1), true}}},
    {"U on one record refused, on another granted",
     {{kHere, true, Request(ltIS, 0), true},
      {kThere, true, Request(ltIS, 2), true},
      {kThere, true, Request(ltU, 2, 1, 0, 0, kR1), true},
      {kHere, true, Request(ltU, 0, 1, 0, 0, kR1), false},
      {kHere, true, Request(ltU, 0, 1, 0, 0, kR2), true},
      {kThere, false, Request(ltU, 2, 1), true},
      {kHere, false, Request(ltU, 0, 1), true},
      {kHere, true, Request(ltU, 0, 1, 0, 0, kR1), true}}},
};

class TableLockConflictTest : public TableLockFileTest, public ::testing::WithParamInterface<bool> {
 protected:
  bool Run(const TStep& step, TLockAgent* agent, TVLRTableLockFile& there) {
    if (step.side == kHere) return step.lock ? FFile->LockTable(step.request) : FFile->UnlockTable(step.request);
    if (!agent) return step.lock ? there.LockTable(step.request) : there.UnlockTable(step.request);
    const std::string answer = agent->Ask(Command(step.lock ? "dblock" : "dbunlock", step.request));
    EXPECT_TRUE(answer == "1" || answer == "0") << answer;
    return answer == "1";
  }
};

// Over two page managers of this process, and over a second process.
TEST_P(TableLockConflictTest, LocksOfOneHandleHoldAgainstTheOther) {
  const bool other_process = GetParam();
  for (const auto& c : kConflicts) {
    SCOPED_TRACE(c.what);
    MakeLockFile(5);
    TVLRDiskPageManager other_pm(TVLRLockParams{});
    TVLRTableLockFile there(&other_pm, nullptr, 1, 1000);
    std::unique_ptr<TLockAgent> agent;
    if (other_process) {
      agent = std::make_unique<TLockAgent>();
      ASSERT_NO_FATAL_FAILURE(StartAgent(*agent));
    } else {
      Open(other_pm, true);
      there.OpenFile(FStartPage);
    }
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(Run(c.steps[i], agent.get(), there), c.steps[i].expected);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Handles, TableLockConflictTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "TwoProcesses" : "TwoPageManagers"; });

// Regression: releasing an IS lock once reset the header from what this
// object remembered, while another process's sessions still held IS, S and
// U: RW was then granted beside their S and U twice on one record.
TEST_F(TableLockFileTest, AnISReleaseKeepsTheRangeWhileAnotherProcessHoldsIS) {
  MakeLockFile(5);
  TLockAgent agent;
  ASSERT_NO_FATAL_FAILURE(StartAgent(agent));
  ASSERT_TRUE(FFile->LockTable(Request(ltIS, 0)));
  ASSERT_EQ(agent.Ask(Command("dblock", Request(ltIS, 3))), "1");
  ASSERT_EQ(agent.Ask(Command("dblock", Request(ltS, 3, 1))), "1");
  ASSERT_EQ(agent.Ask(Command("dblock", Request(ltU, 3, 1, 1, 0, kR1))), "1");
  ASSERT_TRUE(FFile->UnlockTable(Request(ltIS, 0, 1)));
  ASSERT_TRUE(FFile->LockTable(Request(ltIS, 1)));
  EXPECT_FALSE(FFile->LockTable(Request(ltRW, 1, 1))) << "session 3 reads";
  EXPECT_FALSE(FFile->LockTable(Request(ltU, 1, 1, 0, 0, kR1))) << "session 3 holds U on the record";
  const TBytes content = Content();
  EXPECT_EQ(TBytes(content.begin() + 3, content.begin() + 11), TBytes({0, 0, 0, 0, 3, 0, 0, 0}));
}

TEST_F(TableLockFileTest, ALongRWWaitHoldsBackShorterSWaitsUntilCleared) {
  MakeLockFile(5);
  TFakeClock clock(10000);
  ASSERT_TRUE(FFile->LockTable(Request(ltIS, 0)));
  ASSERT_TRUE(FFile->LockTable(Request(ltS, 0, 1)));
  ASSERT_TRUE(FFile->LockTable(Request(ltIS, 1)));
  // Session 1 has waited 600 of 1000 ms for RW: level 600 / 4 = 150.
  TVLRSessionLockInfo rw = Request(ltRW, 1, 1);
  rw.WaitTime -= 600;
  EXPECT_FALSE(FFile->LockTable(rw));
  EXPECT_EQ(FFile->Header().RWMaxWaitLevel, 150);
  ASSERT_TRUE(FFile->UnlockTable(Request(ltS, 0, 1, 1)));
  // Session 2 has waited 100 ms for S (level 25): it lets the RW waiter go first.
  ASSERT_TRUE(FFile->LockTable(Request(ltIS, 2)));
  TVLRSessionLockInfo s = Request(ltS, 2, 1);
  s.WaitTime -= 100;
  EXPECT_FALSE(FFile->LockTable(s));
  FFile->ClearWaitLevel(rw);
  EXPECT_TRUE(FFile->LockTable(s));
  EXPECT_EQ(FFile->Header().RWMaxWaitLevel, 0);
}

TEST_F(TableLockFileTest, ALongUWaitOnARecordGoesFirstUntilCleared) {
  MakeLockFile(5);
  TFakeClock clock(10000);
  for (int32_t n : {0, 1, 2}) ASSERT_TRUE(FFile->LockTable(Request(ltIS, n)));
  // A waiter is known by the record of its last U lock: session 1 held
  // kR1 before.
  ASSERT_TRUE(FFile->LockTable(Request(ltU, 1, 1, 0, 0, kR1)));
  ASSERT_TRUE(FFile->UnlockTable(Request(ltU, 1, 1)));
  ASSERT_TRUE(FFile->LockTable(Request(ltU, 0, 1, 0, 0, kR1)));
  TVLRSessionLockInfo longer = Request(ltU, 1, 1, 0, 0, kR1);
  longer.WaitTime -= 400;  // level 100
  EXPECT_FALSE(FFile->LockTable(longer));
  EXPECT_EQ(Content()[29 + 1], 100) << "session 1's U wait level";
  ASSERT_TRUE(FFile->UnlockTable(Request(ltU, 0, 1)));
  TVLRSessionLockInfo shorter = Request(ltU, 2, 1, 0, 0, kR1);
  shorter.WaitTime -= 40;  // level 10
  EXPECT_FALSE(FFile->LockTable(shorter));
  EXPECT_TRUE(FFile->LockTable(Request(ltU, 2, 1, 0, 0, kR2))) << "another record is not waited for";
  ASSERT_TRUE(FFile->UnlockTable(Request(ltU, 2, 1)));
  FFile->ClearWaitLevel(longer);
  EXPECT_TRUE(FFile->LockTable(shorter));
}

TEST_F(TableLockFileTest, AKilledProcessFreesItsLocks) {
  MakeLockFile(5);
  TLockAgent agent;
  ASSERT_NO_FATAL_FAILURE(StartAgent(agent));
  ASSERT_EQ(agent.Ask(Command("dblock", Request(ltIS, 4))), "1");
  ASSERT_EQ(agent.Ask(Command("dblock", Request(ltRW, 4, 1))), "1");
  ASSERT_TRUE(FFile->LockTable(Request(ltIS, 0)));
  EXPECT_FALSE(FFile->LockTable(Request(ltS, 0, 1)));
  EXPECT_FALSE(FFile->LockTable(Request(ltX, 0, 1)));
  agent.Kill();
  EXPECT_TRUE(FFile->LockTable(Request(ltS, 0, 1)));
  ASSERT_TRUE(FFile->UnlockTable(Request(ltS, 0, 1, 1)));
  EXPECT_TRUE(FFile->LockTable(Request(ltX, 0, 1)));
}

TEST_F(TableLockFileTest, AnExclusiveDatabaseGrantsEveryRequest) {
  MakeLockFile(5, false);
  for (const TVLRSessionLockInfo& r : {Request(ltIS, 0), Request(ltX, 0, 1), Request(ltIS, 1), Request(ltRW, 1, 1),
                                       Request(ltS, 2), Request(ltU, 3, 0, 0, 0, kR1), Request(ltU, 4, 0, 0, 0, kR1)}) {
    SCOPED_TRACE(r.SessionID);
    EXPECT_TRUE(FFile->LockTable(r));
  }
}

TEST_F(TableLockFileTest, FilesWithoutSessionsAndUnknownSessionsAreRefused) {
  MakeLockFile(5);
  EXPECT_EQ(Failure([&] { FFile->LockTable(Request(ltIS, 5)); }),
            std::make_pair(10484, std::string("Error - invalid session number = 5, MaxSessionCount = 5 - Native "
                                              "error: 10484")));
  EXPECT_EQ(FailureCode([&] { FFile->UnlockTable(Request(ltS, -1)); }), 10484);
  TVLRTableLockFile unopened(pm_.get(), nullptr, 2, 1000);
  EXPECT_EQ(FailureCode([&] { unopened.StartPageNo(); }), 10483);
  // A lock file too small for one session.
  TVLRInternalDBFile small(pm_.get(), PageTypeIDTableLocks, 2, true, false, nullptr);
  small.CreateFile(23, -1, dbstTableLockFile, 0);
  EXPECT_EQ(Failure([&] { unopened.OpenFile(small.StartPageNo()); }),
            std::make_pair(11890, std::string("Error - invalid MaxSessionsCount = 0 - Native error: 11890")));
  pm_->DBHeader().MaxSessionCount = 0;
  EXPECT_EQ(FailureCode([&] { unopened.CreateFile(-1, 0); }), 11889);
  // A damaged header's count neither sizes the file nor overflows its size.
  for (uint32_t count : {kLockFileMaxSessionCount + 1, uint32_t{429496729}, uint32_t{0xFFFFFFFF}}) {
    pm_->DBHeader().MaxSessionCount = count;
    EXPECT_EQ(Failure([&] { unopened.CreateFile(-1, 0); }),
              std::make_pair(11889, "Error - invalid MaxSessionsCount = " + std::to_string(count) +
                                        " - Native error: 11889"));
  }
  pm_->DBHeader().MaxSessionCount = kLockFileMaxSessionCount;
  EXPECT_GT(unopened.CreateFile(-1, 0), 0);
}

TEST_F(TableLockFileTest, AFileMadeInAChangeSetReadsBackAsOneOpenedWithout) {
  Make({128, 8, 5}, true);
  TVLRTableCache cache(*pm_, &pm_->Cache());
  cache.SetTableID(7);
  TVLRTableLockFile made(pm_.get(), &cache, 7, 1000);
  const int32_t start = made.CreateFile(1, 0);
  cache.ApplyChanges(1, dbstNone, 0);
  TVLRTableLockFile opened(pm_.get(), nullptr, 7, 1000);
  opened.OpenFile(start);
  EXPECT_EQ(opened.MaxSessionCount(), 5u);
  EXPECT_TRUE(opened.LockTable(Request(ltIS, 3)));
}

}  // namespace
}  // namespace vlr
