/*
 * Checks the defaults of a session, its named values, and what it passes on to database parameters
 * and cursors. Values set on the session must be there before SetDatabaseParams or CreateCursor is
 * called, as these carry them over to the other object. The last test needs no session: it checks
 * the functions that hold option values within their limits.
 */
#include "dbengine/tables/vlr_base_session.h"

#include <gtest/gtest.h>

#include "dbengine/tables/vlr_cursor.h"
#include "tests/dbengine/tables/support/vlr_test_session.h"
#include "tests/dbengine/tables/vlr_tables_test_util.h"

namespace vlr {
namespace {

using test_support::TTestSession;

class BaseSessionTest : public tables_test::TablesTest {
 protected:
  TTestSession FSession;
};

TEST_F(BaseSessionTest, StartsUnconnectedWithTheEngineDefaults) {
  EXPECT_EQ(FSession.SessionID(), -1);
  EXPECT_FALSE(FSession.InMemory());
  EXPECT_FALSE(FSession.Temporary());
  EXPECT_EQ(FSession.SessionVariables(), nullptr);
  EXPECT_EQ(FSession.Options().MaxSessionCount, 405u);
  EXPECT_EQ(FSession.Options().PageSize, 4096u);
  EXPECT_EQ(FSession.Options().ExtentPageCount, 8);
  EXPECT_EQ(FSession.Options().RandomSearchRetryCount, 10u);
  EXPECT_EQ(FSession.LockParams().RetryCount, 1000);
  EXPECT_EQ(FSession.LockParams().Delay, 1);
  // Creating a database is not supported by this session, so the call has to fail with both code
  // and message.
  EXPECT_EQ(test_util::Failure([&] { FSession.CreateDatabase(); }),
            std::make_pair(10888, std::string("Error - operation is not supported - Native error: 10888")));
}

TEST_F(BaseSessionTest, NamedValuesAreFoundByTheirExactName) {
  FSession.SetSequenceValue(u"Seq", 5);
  // Setting the same name again replaces the value, so 6 is found below, not 5.
  FSession.SetSequenceValue(u"Seq", 6);
  FSession.SetSequenceValue(u"Other", 1);
  auto* value = dynamic_cast<TVLRSessionNamedObjectSequenceValue*>(FSession.GetNamedObject(u"Seq"));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->Value(), 6);
  EXPECT_EQ(FSession.GetNamedObject(u"SEQ"), nullptr);
  EXPECT_EQ(FSession.GetNamedObject(u"seq"), nullptr);
}

TEST_F(BaseSessionTest, DatabaseParamsComeFromTheSession) {
  FSession.SetDatabaseName("db");
  FSession.SetSessionName("s1");
  FSession.SetInMemory(true);
  FSession.SetCaseInsensitive(true);
  TVLRSQLDatabaseParams params;
  // A pointer that is not null is put in first, so that finding null afterwards shows
  // SetDatabaseParams clears it. It is never dereferenced here.
  params.Params = reinterpret_cast<TParams*>(&params);
  FSession.SetDatabaseParams(params);
  EXPECT_EQ(params.Session, &FSession);
  EXPECT_TRUE(params.ParamsSet);
  EXPECT_EQ(params.DatabaseName, "db");
  EXPECT_EQ(params.SessionName, "s1");
  EXPECT_TRUE(params.InMemory);
  EXPECT_TRUE(params.RequestLive);
  EXPECT_EQ(params.Params, nullptr);
  EXPECT_TRUE(params.CaseInsensitive);
}

TEST_F(BaseSessionTest, CursorsOfTheSessionKnowIt) {
  FSession.SetInMemory(true);
  // The cursor takes its in-memory state from the session, set just before; the remaining checks
  // are its own defaults.
  std::unique_ptr<TVLRCursor> cursor = FSession.CreateCursor(u"T", false);
  EXPECT_EQ(cursor->Session(), &FSession);
  EXPECT_EQ(cursor->TableName(), u"T");
  EXPECT_TRUE(cursor->InMemory());
  EXPECT_EQ(cursor->IndexID(), -1);
  EXPECT_EQ(cursor->MemoryTableAllocBy(), 1000);
}

TEST(SessionOptionsTest, ComponentsHoldTheOptionsInRange) {
  struct Case {
    uint32_t Value, MaxSessions, PageSize, Extent, Retries;
  };
  // One value goes through all four functions. 0 is raised to the lower limits 1, 128, 4 and 1.
  // 300 fits as a session count and page size but is cut to 256 and 100 for the other two. 70000
  // is cut to 65535 as a page size, and 2000000 to 1000000 as a session count.
  const Case kCases[] = {
      {0, 1, 128, 4, 1},
      {100, 100, 128, 100, 100},
      {300, 300, 300, 256, 100},
      {70000, 70000, 65535, 256, 100},
      {2000000, 1000000, 65535, 256, 100},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(HeldMaxSessionCount(c.Value), c.MaxSessions);
    EXPECT_EQ(HeldPageSize(c.Value), c.PageSize);
    EXPECT_EQ(HeldExtentPageCount(c.Value), c.Extent);
    EXPECT_EQ(HeldRandomSearchRetryCount(c.Value), c.Retries);
  }
}

}  // namespace
}  // namespace vlr
