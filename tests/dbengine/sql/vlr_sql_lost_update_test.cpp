// UPDATE and DELETE while another session changes the same rows: a row is
// worked on as stored once its lock is held, so that no change of another
// session is lost, and a row gone by then, or changed so that the
// statement's conditions no longer take it, is passed over. A second
// session's changes in the middle of a statement come through the first
// database's record handlers; two real processes raising one counter on a
// file end at exactly the sum of their statements.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_query.h"
#include "dbengine/foundation/vlr_variant.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/sql/vlr_sql_counter_test_util.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"
#include "tests/dbengine/vlr_child_process.h"

namespace vlr {
namespace sql_lost_update_test {

using Rows = std::vector<std::string>;
using namespace sql_counter_test;

// ---- a second session's changes in the middle of a statement --------------------------------

// The file with table t (id, v, w) and the rows (i, i, 0) for i = 1..5,
// open as "first" and "second", each a database component of its own.
class SQLLostUpdates : public ::testing::Test {
 protected:
  SQLLostUpdates() : FPath(FFolder.Path("shared.vdb")) {
    components_test::CreateContainerFile(W(FPath.c_str()));
    FFirst = OpenDatabase(FPath, "first");
    FSecond = OpenDatabase(FPath, "second");
    Exec("first", "CREATE TABLE t (id INTEGER, v INTEGER, w INTEGER)");
    for (int32_t i = 1; i <= 5; ++i) {
      Exec("first", "INSERT INTO t (id, v, w) VALUES (" + std::to_string(i) + ", " + std::to_string(i) + ", 0)");
    }
  }
  ~SQLLostUpdates() override {
    FSecond.reset();
    FFirst.reset();
  }

  // The first database's record handlers run changes of the second
  // session the first time the first session works on row 1.
  void ChangeWhileRowOneIsWorkedOn(const std::vector<std::string>& changes) {
    auto run = [this, changes](const TVLRArrayOfTVLRVariant& values) {
      if (FChanged || values.empty() || values[0]->GetAsInteger() != 1) return;
      FChanged = true;
      for (const std::string& change : changes) Exec("second", change);
    };
    FFirst->BeforeUpdateRecord = [run](TDataSet&, WideStringView, const TVLRArrayOfTVLRVariant& old_values,
                                       const TVLRArrayOfTVLRVariant&, bool&) { run(old_values); };
    FFirst->BeforeDeleteRecord = [run](TDataSet&, WideStringView, const TVLRArrayOfTVLRVariant& values, bool&) {
      run(values);
    };
  }

  storage_test::TTestFolder FFolder;
  sql_test::TSQLEngineScope FEngine;
  std::string FPath;
  std::unique_ptr<TVLRDatabase> FFirst;
  std::unique_ptr<TVLRDatabase> FSecond;
  bool FChanged = false;
};

struct TMidStatementCase {
  const char* Statement;
  std::vector<std::string> Changes;  // the second session's, at row 1
  int32_t RowsAffected;
  Rows Table;  // id|v|w by id
};

TEST_F(SQLLostUpdates, AStatementWorksOnEachRowAsStoredOnceItIsLocked) {
  const TMidStatementCase cases[] = {
      // Row 2 leaves the condition, row 3 goes, row 4 leaves it, row 5 is
      // raised and stays in it: the update raises row 5's new value.
      {"UPDATE t SET v = v + 1 WHERE v < 10",
       {"UPDATE t SET v = 50 WHERE id = 2", "DELETE FROM t WHERE id = 3", "UPDATE t SET v = v + 100 WHERE id = 4",
        "UPDATE t SET v = 6 WHERE id = 5"},
       2,
       {"1|2|0", "2|50|0", "4|104|0", "5|7|0"}},
      // A change of all rows at once (no row lock) to the row being
      // changed: the row is read and worked out again, both changes stay.
      {"UPDATE t SET v = v + 10 WHERE id < 3",
       {"UPDATE t SET w = 9"},
       2,
       {"1|11|9", "2|12|9", "3|3|9", "4|4|9", "5|5|9"}},
      {"DELETE FROM t WHERE v < 10",
       {"UPDATE t SET v = 50 WHERE id = 2", "DELETE FROM t WHERE id = 3", "UPDATE t SET v = 7 WHERE id = 4"},
       3,
       {"2|50|0"}},
  };
  for (const TMidStatementCase& c : cases) {
    SCOPED_TRACE(c.Statement);
    Exec("first", "DELETE FROM t");
    for (int32_t i = 1; i <= 5; ++i) {
      Exec("first", "INSERT INTO t (id, v, w) VALUES (" + std::to_string(i) + ", " + std::to_string(i) + ", 0)");
    }
    FChanged = false;
    ChangeWhileRowOneIsWorkedOn(c.Changes);
    int32_t rows_affected = -1;
    Exec("first", c.Statement, &rows_affected);
    FFirst->BeforeUpdateRecord = nullptr;
    FFirst->BeforeDeleteRecord = nullptr;
    EXPECT_TRUE(FChanged);
    EXPECT_EQ(rows_affected, c.RowsAffected);
    EXPECT_EQ(SelectRows("second", "SELECT id, v, w FROM t ORDER BY id"), c.Table);
  }
}

// ---- counters raised together ---------------------------------------------------------------

TEST(SQLLostUpdateProcesses, TwoProcessesRaisingOneCounterEndAtTheirSum) {
  sql_test::TSQLEngineScope engine;
  storage_test::TTestFolder folder;
  const std::string path = CounterFile(folder);
  std::unique_ptr<TVLRDatabase> database = OpenDatabase(path, "parent");
  test_util::TChildRun child("SQLLostUpdateProcesses.DISABLED_Child", path, folder.Path("child-output.txt"));
  ASSERT_EQ(child.Receive(), 'r');
  const int32_t rounds = Rounds(150);
  child.Send('g');
  int32_t retried = 0;
  for (int32_t i = 0; i < rounds; ++i) retried += ExecUntilDone([] { Exec("parent", kIncrement); });
  ASSERT_EQ(child.Receive(), 'k');
  child.Finish();
  EXPECT_EQ(SelectRows("parent", "SELECT n FROM counter"), Rows{std::to_string(2 * rounds)}) << retried << " retried";
}

// The second process: as many increments, told when to start.
TEST(SQLLostUpdateProcesses, DISABLED_Child) {
  const std::optional<test_util::TParentLink> link = test_util::ParentLink();
  ASSERT_TRUE(link.has_value());
  sql_test::TSQLEngineScope engine;
  std::unique_ptr<TVLRDatabase> database = OpenDatabase(link->Target, "child");
  link->Send('r');
  ASSERT_EQ(link->Receive(), 'g');
  const int32_t rounds = Rounds(150);
  for (int32_t i = 0; i < rounds; ++i) ExecUntilDone([] { Exec("child", kIncrement); });
  link->Send('k');
}

}  // namespace sql_lost_update_test
}  // namespace vlr
