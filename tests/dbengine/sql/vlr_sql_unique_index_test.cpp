// INSERT and UPDATE on a table whose unique indexes no constraint checks
// (their constraints dropped, as a table made with its indexes alone has
// none), on the container file and in the memory database: a statement that
// would give a second row an index's key is refused with the index's
// key-violation error and leaves the rows as they were; one that keeps a
// row's key passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dbengine/components/vlr_query.h"
#include "dbengine/components/vlr_table.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/vlr_data_set_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace sql_unique_index_test {

using namespace data_set_test;
using test_util::Failure;

class SQLUniqueIndex : public ::testing::TestWithParam<TPlace> {
 protected:
  void Run(const std::string& statement) { RunAt(GetParam(), statement); }

  // k: id under "byid" (unique, without regard to case), n under "byn"
  // (unique, descending), note; three rows, one with a NULL n.
  void MakeTable() {
    if (NewTable(GetParam(), u"k")->Exists()) Run("DROP TABLE k");
    Run("CREATE TABLE k (id VARCHAR(20), n INTEGER, note VARCHAR(20))");
    Run("CREATE UNIQUE INDEX byid ON k (id NOCASE)");
    Run("CREATE UNIQUE INDEX byn ON k (n DESC)");
    Run("ALTER TABLE k DROP CONSTRAINT byid");
    Run("ALTER TABLE k DROP CONSTRAINT byn");
    Run("INSERT INTO k VALUES ('Page.swf', 1, 'a')");
    Run("INSERT INTO k VALUES ('other.swf', 2, 'b')");
    Run("INSERT INTO k VALUES ('empty.swf', NULL, 'c')");
  }

  // The rows as "id|n|note", NULL for a null field, sorted.
  std::vector<std::string> Rows() { return SortedRows(GetParam(), u"k"); }

  TContainerFixture fixture_;
  sql_test::TLocalProcessors processors_;
};

INSTANTIATE_TEST_SUITE_P(Places, SQLUniqueIndex, ::testing::Values(TPlace::Disk, TPlace::Memory), PlaceName);

TEST_P(SQLUniqueIndex, AStatementGivingARowAnotherRowsKeyIsRefused) {
  const std::vector<std::string> before = {"Page.swf|1|a", "empty.swf|NULL|c", "other.swf|2|b"};
  struct TCase {
    const char* Statement;
    int32_t Code;  // 0: passes
    const char* Index;
    std::vector<std::string> After;
  };
  const TCase cases[] = {
      {"INSERT INTO k VALUES ('PAGE.SWF', 5, 'x')", 30320, "byid", before},
      {"INSERT INTO k VALUES ('new.swf', 2, 'x')", 30320, "byn", before},
      {"INSERT INTO k VALUES ('new.swf', NULL, 'x')", 30320, "byn", before},
      {"INSERT INTO k VALUES ('new.swf', 5, 'x')", 0, "",
       {"Page.swf|1|a", "empty.swf|NULL|c", "new.swf|5|x", "other.swf|2|b"}},
      {"UPDATE k SET id = 'page.SWF' WHERE id = 'other.swf'", 30320, "byid", before},
      {"UPDATE k SET n = 1 WHERE n = 2", 30320, "byn", before},
      {"UPDATE k SET n = NULL WHERE n = 2", 30320, "byn", before},
      // Worked out per row: the second row takes the key the first took,
      // and the first row's change goes with the statement.
      {"UPDATE k SET n = n * 0 + 7 WHERE n > 0", 30320, "byn", before},
      {"UPDATE k SET id = 'PAGE.swf' WHERE n = 1", 0, "", {"PAGE.swf|1|a", "empty.swf|NULL|c", "other.swf|2|b"}},
      {"UPDATE k SET note = 'z'", 0, "", {"Page.swf|1|z", "empty.swf|NULL|z", "other.swf|2|z"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Statement);
    MakeTable();
    std::string message;
    try {
      Run(c.Statement);
    } catch (const Exception& e) {
      message = WideToUtf8(e.Message());
    }
    if (c.Code == 0) {
      EXPECT_EQ(message, "");
    } else {
      // The row's refusal, an INSERT's under the statement's own line.
      const std::string refusal = "Constraint unique '" + std::string(c.Index) +
                                  "' violated. Duplicate found. - Native error: " + std::to_string(c.Code);
      EXPECT_TRUE(message.ends_with(refusal)) << message;
    }
    EXPECT_EQ(Rows(), c.After);
  }
}

// INSERT ... SELECT: the row whose key the table holds is refused and
// named; the other goes in.
TEST_P(SQLUniqueIndex, AnInsertFromAQueryNamesTheRowItRefuses) {
  MakeTable();
  // a takes n 2, which other.swf holds; b takes 4.
  const auto [code, message] = Failure([&] { Run("INSERT INTO k (id, n) SELECT note, n * 2 FROM k WHERE n > 0"); });
  EXPECT_EQ(code, 11350) << message;
  const size_t refused = message.find("was not imported due to error: ");
  EXPECT_NE(refused, std::string::npos) << message;
  EXPECT_EQ(message.find("was not imported", refused + 1), std::string::npos) << message;
  EXPECT_NE(message.find("Constraint unique 'byn' violated. Duplicate found."), std::string::npos) << message;
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Page.swf|1|a", "b|4|NULL", "empty.swf|NULL|c", "other.swf|2|b"}));
}

}  // namespace sql_unique_index_test
}  // namespace vlr
