// INSERT on the container's tables in memory: positional and named values,
// the default rows, values into a memo and a BLOB, more values than columns,
// the parse codes and the end check, a copy that inserts as the original
// does, and the rows of a query over another table.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_table.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/sql/vlr_local_sql_processor.h"
#include "dbengine/sql/vlr_sql_insert.h"
#include "platform/db/field.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

using sql_test::ParseCommand;

class SQLInsert : public ::testing::Test {
 protected:
  SQLInsert() {
    FSession = components_test::NewMemorySession();
    FSession->SetConnected(true);
    components_test::CreateContainerTables(*FSession);
  }

  // Runs the script on the in-memory database; the rows it affected.
  static int64_t Run(const char* script) {
    TVLRLocalSQLProcessor processor;
    TVLRSQLDatabaseParams& params = processor.DefaultDatabaseParams();
    params.ParamsSet = true;
    params.InMemory = true;
    params.DatabaseName = "MEMORY";
    processor.PrepareStatement(W(script));
    processor.ExecuteQuery();
    return processor.RowsAffected();
  }

  // The table's rows in index-less order, fields joined by "|" (NULL for a
  // null field).
  static std::vector<std::string> Rows(const char16_t* table_name) {
    TVLRTable table;
    table.SetInMemory(true);
    table.SetTableName(table_name);
    table.Open();
    std::vector<std::string> rows;
    for (table.First(); !table.Eof(); table.Next()) {
      std::string row;
      for (int32_t i = 0; i < table.FieldCount(); ++i) {
        TField& field = *table.Fields()[i];
        row += (i > 0 ? "|" : "") + (field.IsNull() ? std::string("NULL") : WideToUtf8(field.AsString()));
      }
      rows.push_back(row);
    }
    table.Close();
    return rows;
  }

  sql_test::TSQLEngineScope FEngine;
  std::unique_ptr<TVLRLocalSession> FSession;
};

TEST_F(SQLInsert, ValuesGoByPositionOrByTheirNamedColumns) {
  struct TCase {
    const char* Script;
    const char* Row;
  };
  // tblData is ID, Val (BLOB), Flags (integer, default 0).
  const TCase cases[] = {
      {"INSERT INTO tblData VALUES ('a', NULL, 5)", "a|NULL|5"},
      {"INSERT INTO tblData (Flags, ID) VALUES (7, 'b')", "b|NULL|7"},
      {"insert into MEMORY tblData (ID, Flags) values ('c' || 'd', 2 * 3)", "cd|NULL|6"},
      // A column list of another length than the values writes by position.
      {"INSERT INTO tblData (Flags) VALUES ('e', 'xyz')", "e|xyz|0"},
      {"INSERT INTO tblData (ID) VALUES ('f')", "f|NULL|0"},
      {"INSERT INTO tblData", "NULL|NULL|0"},
      {"INSERT INTO tblData DEFAULT VALUES", "NULL|NULL|0"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Script);
    {
      TVLRTable table;
      table.SetInMemory(true);
      table.SetTableName(components_test::kDataTable);
      table.Open();
      while (!table.Eof()) table.Delete();
    }
    EXPECT_EQ(Run(c.Script), 1);
    EXPECT_EQ(Rows(components_test::kDataTable), std::vector<std::string>{c.Row});
  }
}

TEST_F(SQLInsert, AMemoTakesTextAndABlobTakesBytes) {
  EXPECT_EQ(Run("INSERT INTO tblSetting VALUES ('name', 'a memo text', 'bytes')"), 1);
  EXPECT_EQ(Run("INSERT INTO tblSetting (SettingName, Setting) VALUES ('wide', 'Ω text')"), 1);
  const std::vector<std::string> rows = Rows(components_test::kSettingTable);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], "name|a memo text|bytes");
  // Text outside the ANSI code page reaches a memo as ANSI text, not as
  // UTF-16 bytes.
  EXPECT_EQ(rows[1], "wide|? text|NULL");
}

TEST_F(SQLInsert, AFailedRowIsCancelledAndNothingIsAdded) {
  Run("INSERT INTO tblData (ID) VALUES ('a')");
  // A value the column cannot take, a column that does not exist.
  EXPECT_ANY_THROW(Run("INSERT INTO tblData (ID, Flags) VALUES ('b', 'many')"));
  EXPECT_ANY_THROW(Run("INSERT INTO tblData (Nothing) VALUES (1)"));
  EXPECT_EQ(Rows(components_test::kDataTable).size(), 1u);
  // The next insert still works on a fresh table component.
  EXPECT_EQ(Run("INSERT INTO tblData (ID) VALUES ('b')"), 1);
  EXPECT_EQ(Rows(components_test::kDataTable).size(), 2u);
}

// tblData has three columns: the fourth value is named with its place, in
// the statement and in its copy, and no row is added.
TEST_F(SQLInsert, MoreValuesThanColumnsNameTheFirstValueWithoutAColumn) {
  const char* message =
      "Error - table 'tblData' has 3 columns, but value 4 is found at line 2, column 3 - Native error: 20511";
  const char* script = "INSERT INTO MEMORY tblData VALUES ('a', NULL, 5,\n  6, 7)";
  EXPECT_EQ(test_util::Failure([&] { Run(script); }), std::make_pair(20511, std::string(message)));
  EXPECT_EQ(test_util::Failure([&] { Run("INSERT INTO tblData (ID, Flags) VALUES (1, 2, 3, 4)"); }).first, 20511);
  sql_test::TParsedCommand parsed = ParseCommand(W(script));
  std::unique_ptr<TVLRSQLCommand> copy = parsed.Command->MakeCopy(nullptr, nullptr);
  bool read_only = false;
  EXPECT_EQ(test_util::Failure([&] { copy->ExecSQL(true, false, read_only); }).second, message);
  EXPECT_TRUE(Rows(components_test::kDataTable).empty());
}

TEST_F(SQLInsert, ParseErrorsAndWordsAfterTheStatement) {
  const sql_test::TParseFailureCase cases[] = {
      {"INSERT", 30205, "Unexpected end of SQL command found at line 1, column 1"},
      {"INSERT t VALUES (1)", 30206, "Token 'INTO' expected, but 't' found at line 1, column 8"},
      {"INSERT INTO t (1) VALUES (1)", 2156, "Field name expected, but '1' found at line 1, column 16"},
      {"INSERT INTO t (a b) VALUES (1)", 30212, "')' or ',' symbol expected, but 'b' found at line 1, column 18"},
      {"INSERT INTO t (a)", 30213, "Unexpected end of SQL command found at line 1, column 17"},
      {"INSERT INTO t VALUES 1", 30214, "'(' symbol expected, but '1' found at line 1, column 22"},
      {"INSERT INTO t VALUES (1,,2)", 30357, "Error parsing parameter ',' at line 1, column 25"},
      {"INSERT INTO t VALUES ()", 30357, "Error parsing parameter ')' at line 1, column 23"},
      // Words after the statement: formerly a second row was dropped, or
      // any word after the target added a row of defaults.
      {"INSERT INTO t VALUES (1), (2)", 20461, "Unexpected token ',' found at line 1, column 25"},
      {"INSERT INTO t (a) WHERE", 20461, "Unexpected token 'WHERE' found at line 1, column 19"},
      {"INSERT INTO t x y", 20461, "Unexpected token 'y' found at line 1, column 17"},
      {"INSERT INTO t DEFAULT", 20461, "Unexpected token 'DEFAULT' found at line 1, column 15"},
      {"INSERT INTO t DEFAULT ROW", 20461, "Unexpected token 'ROW' found at line 1, column 23"},
      {"INSERT INTO t DEFAULT VALUES (1)", 20461, "Unexpected token '(' found at line 1, column 30"},
      {"INSERT INTO t SELECT * FROM u v w", 20461, "Unexpected token 'w' found at line 1, column 33"},
  };
  sql_test::ExpectParseFailures(cases, [](const char* text) { ParseCommand(W(text)); });
  sql_test::TParsedCommand select = ParseCommand(u"INSERT INTO t (a, b) SELECT x, y FROM u");
  const auto& insert = dynamic_cast<const TVLRSQLInsert&>(*select.Command);
  EXPECT_NE(insert.InternalSelecter(), nullptr);
  EXPECT_EQ(insert.FieldNames().Count(), 2);
}

TEST_F(SQLInsert, ACopyInsertsAsTheOriginal) {
  sql_test::TParsedCommand parsed = ParseCommand(u"INSERT INTO MEMORY tblData (Flags, ID) VALUES (4, 'k')");
  std::unique_ptr<TVLRSQLCommand> copy = parsed.Command->MakeCopy(nullptr, nullptr);
  parsed.Command.reset();
  parsed.Lexer.reset();
  bool read_only = false;
  copy->ExecSQL(true, false, read_only);
  EXPECT_EQ(copy->RowsAffected(), 1);
  EXPECT_EQ(Rows(components_test::kDataTable), std::vector<std::string>{"k|NULL|4"});
}

// Rows read from another table go in as the query gives them, and a
// sub-query over the target sees the target as it was before the first row
// went in.
TEST_F(SQLInsert, RowsOfAnotherTableGoInAsTheQueryGivesThem) {
  Run("CREATE TABLE a (id INTEGER, k INTEGER)");
  Run("CREATE TABLE b (id INTEGER, k INTEGER)");
  Run("CREATE INDEX a_k ON a (k)");
  Run("INSERT INTO a VALUES (1, 1); INSERT INTO a VALUES (2, 1); INSERT INTO a VALUES (3, 2);"
      "INSERT INTO a VALUES (4, 3); INSERT INTO a VALUES (5, 3)");
  struct TCase {
    const char* Statement;
    std::vector<std::string> Target;  // b's rows after it, sorted
  };
  const TCase cases[] = {
      {"INSERT INTO b SELECT * FROM a", {"1|1", "2|1", "3|2", "4|3", "5|3", "9|2"}},
      {"INSERT INTO b SELECT * FROM a WHERE k = 3", {"4|3", "5|3", "9|2"}},
      {"INSERT INTO b SELECT * FROM a ORDER BY k DESC", {"1|1", "2|1", "3|2", "4|3", "5|3", "9|2"}},
      {"INSERT INTO b (k, id) SELECT id, k FROM a WHERE id > 3", {"3|4", "3|5", "9|2"}},
      {"INSERT INTO b SELECT * FROM a WHERE NOT EXISTS (SELECT * FROM b WHERE b.k = a.k)",
       {"1|1", "2|1", "4|3", "5|3", "9|2"}},
      {"INSERT INTO b SELECT * FROM a WHERE k NOT IN (SELECT k FROM b)", {"1|1", "2|1", "4|3", "5|3", "9|2"}},
  };
  for (const TCase& c : cases) {
    Run("DELETE FROM b");
    Run("INSERT INTO b VALUES (9, 2)");
    EXPECT_EQ(Run(c.Statement), static_cast<int64_t>(c.Target.size()) - 1) << c.Statement;
    std::vector<std::string> rows = Rows(u"b");
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, c.Target) << c.Statement;
    EXPECT_EQ(Rows(u"a").size(), 5u) << c.Statement;
  }
}

}  // namespace
}  // namespace vlr
