/*
 * Checks how session numbers are handed out from a session file, first by one process and then by
 * two sharing the database. The fixture creates the file, keeps its start page and opens it
 * through FSessions; the agent opens the same file from that start page. MakeSessions therefore
 * has to run before StartAgent.
 */
#include "dbengine/storage/vlr_active_session_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dbengine/storage/vlr_disk_page_manager.h"
#include "tests/dbengine/storage/disk_database.h"
#include "tests/dbengine/storage/lock_agent.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

using storage_test::TLockAgent;
using test_util::Failure;
using test_util::FailureCode;

class ActiveSessionFileTest : public storage_test::DiskTest {
 protected:
  // A shared database of max_sessions slots with its session file open.
  void MakeSessions(uint32_t max_sessions) {
    // Pages of 128 bytes in extents of 8; true reopens the database shared, so that the agent can
    // open it too.
    Make({128, 8, max_sessions}, true);
    TVLRActiveSessionFile creator(pm_.get(), {});
    FStartPage = creator.CreateFile(max_sessions);
    FSessions = std::make_unique<TVLRActiveSessionFile>(pm_.get(), TVLRLockParams{});
    FSessions->OpenFile(FStartPage);
  }
  // The agent with the same database and session file open in slot 0.
  void StartAgent(TLockAgent& agent) {
    // Sent before anything is opened, so that both processes use the same lock-proxy folder.
    ASSERT_EQ(agent.Ask("proxy " + folder.Path("locks")), "ok");
    ASSERT_EQ(agent.Ask("dbopen 0 " + path), "ok");
    ASSERT_EQ(agent.Ask("dbsessions 0 " + std::to_string(FStartPage)), "ok");
  }

  int32_t FStartPage = -1;
  // Holds a plain pointer to pm_, which belongs to the base class and so is destroyed after it.
  std::unique_ptr<TVLRActiveSessionFile> FSessions;
};

TEST_F(ActiveSessionFileTest, SlotsGoLowestFirstAndComeBack) {
  MakeSessions(3);
  EXPECT_FALSE(FSessions->IsAnySessionConnected());
  EXPECT_EQ(FSessions->Connect(), 0);
  EXPECT_EQ(FSessions->Connect(), 1);
  EXPECT_EQ(FSessions->Connect(), 2);
  EXPECT_EQ(Failure([&] { FSessions->Connect(); }),
            std::make_pair(10842, std::string("Cannot connect session, maximum number of connections exceeded. "
                                              "MaxSessionCount = 3 - Native error: 10842")));
  FSessions->Disconnect(1);
  EXPECT_EQ(FSessions->Connect(), 1);
  for (int32_t n : {0, 1, 2}) FSessions->Disconnect(n);
  EXPECT_FALSE(FSessions->IsAnySessionConnected());
  // The loop above has already disconnected 1, so a second disconnect is refused.
  EXPECT_EQ(Failure([&] { FSessions->Disconnect(1); }),
            std::make_pair(20095, std::string("Cannot disconnect session - Native error: 20095")));
}

TEST_F(ActiveSessionFileTest, ProcessesShareTheSlotsAndADeadOneFreesItsOwn) {
  MakeSessions(3);
  TLockAgent agent;
  StartAgent(agent);
  EXPECT_EQ(FSessions->Connect(), 0);
  EXPECT_EQ(agent.Ask("dbconnect 0"), "1");
  EXPECT_EQ(FSessions->Connect(), 2);
  // Sessions 0 and 2 are held here and 1 by the agent, so either process finds all three slots
  // taken.
  EXPECT_EQ(agent.Ask("dbconnect 0"), "err 10842");
  EXPECT_EQ(FailureCode([&] { FSessions->Connect(); }), 10842);
  FSessions->Disconnect(0);
  EXPECT_TRUE(FSessions->IsAnySessionConnected()) << "the other process's session";
  FSessions->Disconnect(2);
  EXPECT_TRUE(FSessions->IsAnySessionConnected());
  agent.Kill();
  EXPECT_FALSE(FSessions->IsAnySessionConnected());
  // 0 was given back by Disconnect; 1 is free only because its owner was killed without
  // disconnecting.
  EXPECT_EQ(FSessions->Connect(), 0);
  EXPECT_EQ(FSessions->Connect(), 1);
}

}  // namespace
}  // namespace vlr
