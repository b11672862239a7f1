// Scripts through the processor: rows summed over the commands, a failing
// command's predecessors kept, and a script with parameters held as parsed
// commands that later runs execute again with the parameters' new values.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dbengine/components/vlr_local_session.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/foundation/vlr_sql_params.h"
#include "dbengine/sql/vlr_local_sql_processor.h"
#include "dbengine/sql/vlr_sql_command.h"
#include "platform/db/field.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

class SQLScript : public ::testing::Test {
 protected:
  SQLScript() {
    FSession = components_test::NewMemorySession();
    FSession->SetConnected(true);
    components_test::CreateContainerTables(*FSession);
    // The scripts insert rows without an ID, which the container's unique
    // index on ID would take once only.
    TVLRTable data;
    data.SetInMemory(true);
    data.SetTableName(components_test::kDataTable);
    data.DeleteIndex(components_test::kDataIndex);
  }

  std::unique_ptr<TVLRLocalSQLProcessor> NewProcessor(const char* script) {
    auto processor = std::make_unique<TVLRLocalSQLProcessor>();
    FSession->SetDatabaseParams(processor->DefaultDatabaseParams());
    processor->PrepareStatement(W(script));
    return processor;
  }

  // The Flags of tblData's rows, sorted.
  static std::vector<int32_t> Flags() {
    TVLRTable table;
    table.SetInMemory(true);
    table.SetTableName(components_test::kDataTable);
    table.Open();
    std::vector<int32_t> flags;
    for (table.First(); !table.Eof(); table.Next()) flags.push_back(table.FieldByName(u"Flags").AsInteger());
    table.Close();
    std::sort(flags.begin(), flags.end());
    return flags;
  }

  sql_test::TSQLEngineScope FEngine;
  std::unique_ptr<TVLRLocalSession> FSession;
};

TEST_F(SQLScript, RowsAreSummedOverTheCommands) {
  auto processor = NewProcessor(
      "INSERT INTO tblData (Flags) VALUES (1); INSERT INTO tblData (Flags) VALUES (2);\n"
      "INSERT INTO tblData (Flags) VALUES (3)");
  EXPECT_EQ(processor->OpenQuery(nullptr), nullptr);
  EXPECT_EQ(processor->RowsAffected(), 3);
  EXPECT_TRUE(processor->QueryList().empty());
  // Without parameters the script is parsed again on the next run.
  processor->ExecuteQuery();
  EXPECT_EQ(Flags(), (std::vector<int32_t>{1, 1, 2, 2, 3, 3}));
}

TEST_F(SQLScript, AFailingCommandKeepsThoseBeforeItAndForgetsTheParsedCommands) {
  auto processor = NewProcessor(
      "INSERT INTO tblData (Flags) VALUES (:p); INSERT INTO tblData (Flags) VALUES ('x'); "
      "INSERT INTO tblData (Flags) VALUES (5)");
  TVLRSQLParam* param = processor->SQLParams().AddCreated();
  param->SetName(u"p");
  param->SetAsInteger(4);
  EXPECT_ANY_THROW(processor->ExecuteQuery());
  EXPECT_EQ(Flags(), (std::vector<int32_t>{4}));
  EXPECT_TRUE(processor->NeverOpened());
  EXPECT_TRUE(processor->QueryList().empty());
  EXPECT_EQ(processor->Query(), nullptr);
  // The next run parses the script again, and fails again at the second.
  EXPECT_ANY_THROW(processor->ExecuteQuery());
  EXPECT_EQ(Flags(), (std::vector<int32_t>{4, 4}));
}

// A script with parameters is parsed once: later runs execute the same
// command objects, with new values when the values changed.
TEST_F(SQLScript, HeldCommandsRunAgainWithNewValues) {
  auto processor = NewProcessor("INSERT INTO tblData (Flags) VALUES (:p + 0)");
  TVLRSQLParam* param = processor->SQLParams().AddCreated();
  param->SetName(u"p");
  param->SetAsInteger(10);
  processor->ExecuteQuery();
  ASSERT_EQ(processor->QueryList().size(), 1u);
  const TVLRSQLCommand* held = processor->QueryList()[0].get();
  processor->ExecuteQuery();
  param->SetAsInteger(11);
  processor->ExecuteQuery();
  EXPECT_EQ(processor->RowsAffected(), 1);
  ASSERT_EQ(processor->QueryList().size(), 1u);
  EXPECT_EQ(processor->QueryList()[0].get(), held);
  EXPECT_EQ(Flags(), (std::vector<int32_t>{10, 10, 11}));
}

// Two values of one hash of the parameter list (found by search) are two
// values: the second run inserts the second.
TEST_F(SQLScript, ValuesOfOneHashBothTakeEffect) {
  TVLRSQLParams probe;
  TVLRSQLParam* probe_param = probe.AddCreated();
  probe_param->SetName(u"p");
  std::unordered_map<uint32_t, int32_t> seen;
  int32_t first = -1;
  int32_t second = -1;
  for (int32_t value = 0; second < 0; ++value) {
    probe_param->SetAsInteger(value);
    const auto [at, inserted] = seen.emplace(probe.GetHashValue(), value);
    if (!inserted) {
      first = at->second;
      second = value;
    }
  }
  auto processor = NewProcessor("INSERT INTO tblData (Flags) VALUES (:p)");
  TVLRSQLParam* param = processor->SQLParams().AddCreated();
  param->SetName(u"p");
  param->SetAsInteger(first);
  processor->ExecuteQuery();
  param->SetAsInteger(second);
  processor->ExecuteQuery();
  std::vector<int32_t> expected{first, second};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Flags(), expected);
}

// Another text given after a run with parameters is parsed and run: the
// commands held for the first text are forgotten, and the new text's held.
TEST_F(SQLScript, AnotherTextForgetsTheHeldCommands) {
  auto processor = NewProcessor("INSERT INTO tblData (Flags) VALUES (:p)");
  TVLRSQLParam* param = processor->SQLParams().AddCreated();
  param->SetName(u"p");
  param->SetAsInteger(1);
  processor->ExecuteQuery();
  processor->PrepareStatement(u"INSERT INTO tblData (Flags) VALUES (:p + 20)");
  processor->ExecuteQuery();
  EXPECT_EQ(Flags(), (std::vector<int32_t>{1, 21}));
  ASSERT_EQ(processor->QueryList().size(), 1u);
  const TVLRSQLCommand* held = processor->QueryList()[0].get();
  // The same text again keeps them.
  processor->PrepareStatement(u"INSERT INTO tblData (Flags) VALUES (:p + 20)");
  param->SetAsInteger(2);
  processor->ExecuteQuery();
  EXPECT_EQ(processor->QueryList()[0].get(), held);
  EXPECT_EQ(Flags(), (std::vector<int32_t>{1, 21, 22}));
}

// The result of a script is the last command's cursor, at its first row;
// none when the last command is no query.
TEST_F(SQLScript, TheLastCommandGivesTheResult) {
  auto processor = NewProcessor(
      "INSERT INTO tblData (ID, Flags) VALUES ('a', 1); INSERT INTO tblData (ID, Flags) VALUES ('b', 2);\n"
      "SELECT ID, Flags FROM tblData WHERE Flags = 2");
  TVLRCursor* cursor = processor->OpenQuery(nullptr);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(processor->RowsAffected(), 2);
  EXPECT_EQ(cursor->GetRecordCount(), 1);
  processor = NewProcessor("SELECT ID FROM tblData; INSERT INTO tblData (ID, Flags) VALUES ('c', 3)");
  EXPECT_EQ(processor->OpenQuery(nullptr), nullptr);
  EXPECT_EQ(processor->RowsAffected(), 1);
  EXPECT_EQ(Flags(), (std::vector<int32_t>{1, 2, 3}));
}

}  // namespace
}  // namespace vlr
