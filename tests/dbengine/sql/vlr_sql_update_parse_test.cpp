// UPDATE and DELETE as parsed: the query each makes of its own command (the
// target with its database part, the alias, the WHERE and ORDER BY), the
// assignments, the parse codes and the end check of the query.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/sql/vlr_sql_select.h"
#include "dbengine/sql/vlr_sql_update.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

using sql_test::ParseCommand;

// GoogleTest builds a new fixture object for each test, so the engine scope is set up before the
// test body and torn down after it.
class UpdateParse : public ::testing::Test {
 protected:
  sql_test::TSQLEngineScope FEngine;
};

// Text is the statement to parse and the other members are what its query must show. Where and
// OrderBy record only that a condition exists and how many sort keys there are, not their
// contents.
struct TQueryCase {
  const char* Text;
  bool InMemory;
  const char* Database;
  const char* Table;
  const char* Alias;
  bool Where;
  int32_t OrderBy;
};

// The query of the rows to change reads the statement's target, with its
// database part whatever the target's kind, and the rest of the statement.
TEST_F(UpdateParse, TheQueryOfTheRowsReadsTheTarget) {
  // A target written as MEMORY t, with no database part, is expected to give the database name
  // MEMORY, while MEMORY m.t gives m. The lower case row shows that keywords match in any case.
  const TQueryCase cases[] = {
      {"UPDATE t SET a = 1", false, "", "t", "", false, 0},
      {"UPDATE db.t SET a = 1", false, "db", "t", "", false, 0},
      {"UPDATE MEMORY t x SET a = 1 WHERE x.a > 0", true, "MEMORY", "t", "x", true, 0},
      {"UPDATE MEMORY m.t SET a = a + 100 WHERE a > 0 ORDER BY a", true, "m", "t", "", true, 1},
      {"DELETE FROM t", false, "", "t", "", false, 0},
      {"DELETE FROM db.t WHERE a = 1", false, "db", "t", "", true, 0},
      {"delete from MEMORY t AS y where y.a = 1 order by a desc", true, "MEMORY", "t", "y", true, 1},
  };
  for (const TQueryCase& c : cases) {
    SCOPED_TRACE(c.Text);
    sql_test::TParsedCommand parsed = ParseCommand(W(c.Text));
    TVLRSQLSelect* query = nullptr;
    // InternalSelecter is called on the two concrete command types, so each is tried in turn. A
    // statement parsed to another type leaves query null and stops the test below. The pointer is
    // used only while parsed is alive.
    if (auto* update = dynamic_cast<TVLRSQLUpdate*>(parsed.Command.get())) query = update->InternalSelecter();
    if (auto* erase = dynamic_cast<TVLRSQLDelete*>(parsed.Command.get())) query = erase->InternalSelecter();
    ASSERT_NE(query, nullptr);
    // Neither statement has a select list, yet the query must ask for all fields.
    EXPECT_TRUE(query->AllFields());
    ASSERT_EQ(query->FromTables().size(), 1u);
    const TVLRTableReference& from = *query->FromTables()[0];
    EXPECT_EQ(from.InMemory, c.InMemory);
    // Only an in-memory row with an empty Database would skip this comparison. No row above is
    // like that, so the name is compared for each of them.
    if (c.Database[0] != '\0' || !c.InMemory) {
      EXPECT_EQ(from.DatabaseName, c.Database);
    }
    EXPECT_EQ(from.TableName, W(c.Table));
    EXPECT_EQ(from.Pseudonym, W(c.Alias));
    EXPECT_EQ(query->SearchCondition() != nullptr, c.Where);
    EXPECT_EQ(static_cast<int32_t>(query->OrderBySpecs().size()), c.OrderBy);
    // The command's own table name leaves out the database and the alias: db.t gives t, and MEMORY
    // t x gives t as well.
    EXPECT_EQ(parsed.Command->TableName(), W(c.Table));
  }
}

TEST_F(UpdateParse, AssignmentsInOrder) {
  // The three assignments differ in kind: a literal, a call that reads a column, and a parameter.
  // The second target needs brackets because its name holds a space.
  sql_test::TParsedCommand parsed = ParseCommand(u"UPDATE t SET a = 1, [b c] = UPPER(s), d = :p WHERE s = 'abc'");
  const auto& update = dynamic_cast<const TVLRSQLUpdate&>(*parsed.Command);
  ASSERT_EQ(update.FieldNames().Count(), 3);
  // The brackets are quoting only and are not part of the stored name.
  EXPECT_EQ(update.FieldNames().GetStrings(1), u"b c");
  ASSERT_EQ(update.FieldValues().GetCount(), 3);
  // A literal counts as constant, but UPPER(s) depends on the row being changed and must not.
  EXPECT_TRUE(update.FieldValues().GetValue(0)->IsConst());
  EXPECT_FALSE(update.FieldValues().GetValue(1)->IsConst());

  // A copy has to carry the assignments and also the query that picks the rows. Without the WHERE,
  // a copied command would reach every row of the table.
  std::unique_ptr<TVLRSQLCommand> copy = parsed.Command->MakeCopy(nullptr, nullptr);
  const auto& update_copy = dynamic_cast<const TVLRSQLUpdate&>(*copy);
  EXPECT_EQ(update_copy.FieldNames().Count(), 3);
  EXPECT_EQ(update_copy.FieldValues().GetCount(), 3);
  ASSERT_NE(update_copy.InternalSelecter(), nullptr);
  EXPECT_NE(update_copy.InternalSelecter()->SearchCondition(), nullptr);

  sql_test::TParsedCommand erase = ParseCommand(u"DELETE FROM t WHERE a = 1");
  std::unique_ptr<TVLRSQLCommand> erase_copy = erase.Command->MakeCopy(nullptr, nullptr);
  ASSERT_NE(dynamic_cast<const TVLRSQLDelete&>(*erase_copy).InternalSelecter(), nullptr);
  EXPECT_EQ(erase_copy->TableName(), u"t");
}

TEST_F(UpdateParse, ParseErrorsAndWordsAfterTheQuery) {
  // Columns count from 1, and an unexpected end is reported at the start of the last token: in
  // UPDATE t SET that is SET, at column 10. ORDER BY straight after the assignments fails with
  // 30222, since only a comma or WHERE can follow there, though it is accepted after a WHERE.
  const sql_test::TParseFailureCase cases[] = {
      {"UPDATE", 30161, "Unexpected end of SQL command found at line 1, column 1"},
      {"UPDATE 1 SET a = 1", 30217, "Table name expected, but '1' found at line 1, column 8"},
      {"UPDATE t a = 1", 30220, "Token 'SET' expected, but '=' found at line 1, column 12"},
      {"UPDATE t SET", 30223, "Unexpected end of SQL command found at line 1, column 10"},
      {"UPDATE t SET a 1", 30221, "Token '=' expected, but '1' found at line 1, column 16"},
      {"UPDATE t SET a = 1 b = 2", 30222, "Token ',' expected, but 'b' found at line 1, column 20"},
      {"UPDATE t SET a = 1,", 30223, "Unexpected end of SQL command found at line 1, column 19"},
      {"UPDATE t SET a = 1 ORDER BY a", 30222, "Token ',' expected, but 'ORDER' found at line 1, column 20"},
      // A misspelt WHERE deleted or changed every row, the word taken as the
      // table's alias.
      {"DELETE FROM t WHER a = 1", 20460, "Unexpected token 'a' found at line 1, column 20"},
      {"DELETE FROM t WHERE a = 1 LIMIT 5", 20460, "Unexpected token 'LIMIT' found at line 1, column 27"},
      {"UPDATE t SET a = 1 WHERE b = 2 c", 20460, "Unexpected token 'c' found at line 1, column 32"},
  };
  // The parsed command is thrown away, because these cases are only about the failure that parsing
  // raises.
  sql_test::ExpectParseFailures(cases, [](const char* text) { ParseCommand(W(text)); });
}

}  // namespace
}  // namespace vlr
