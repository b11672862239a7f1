// ALTER TABLE's forms that rebuild the table (ADD, DROP, MODIFY / ALTER
// COLUMN, ADD PRIMARY KEY) through a query component, on the enciphered
// container file and in the memory database: the definitions and every row
// and BLOB read back; a failed form leaves the table as it was and no copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_adv_field_def.h"
#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_query.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/foundation/vlr_field_types.h"
#include "platform/db/index_defs.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/vlr_data_set_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace ddl_restructure_test {

using namespace data_set_test;
using test_util::Failure;

// id, a, s, b (BLOB): BLOBs of 0 bytes, a few bytes, several pages, none.
struct TRow {
  int32_t Id;
  int32_t A;
  const char* S;
  Bytes B;
  bool NullB;
};

std::vector<TRow> Rows() {
  return {{1, 10, "one", {}, false},
          {2, 20, "two", {7, 8, 9}, false},
          {3, 20, "three", Pattern(70000, 3), false},
          {4, 40, "four", {}, true}};
}

// A BLOB's bytes as a short text: their count and a hash of them.
std::string BlobText(const Bytes& bytes) {
  return "blob " + std::to_string(bytes.size()) + ":" +
         std::to_string(std::hash<std::string>()(std::string(bytes.begin(), bytes.end())));
}

// A field's value as text: a BLOB's bytes (none when null), "NULL", or
// the field's text.
std::string FieldText(TVLRTable& table, TField& field) {
  if (field.IsBlob()) return BlobText(ReadBlob(table, field.FieldName()));
  if (field.IsNull()) return "NULL";
  return WideToUtf8(field.AsString());
}

class DDLRestructure : public ::testing::TestWithParam<TPlace> {
 protected:
  DDLRestructure() {
    MakeTable();
    tables_before_ = TableNames();
    columns_before_ = Columns();
    indexes_before_ = Indexes();
    rows_before_ = StoredRows();
  }

  // t made afresh with its indexes and rows.
  void MakeTable() {
    Run("DROP TABLE t");
    Run("CREATE TABLE t (id INTEGER NOT NULL, a INTEGER, s VARCHAR(20) DEFAULT 'd', b BLOB)");
    Run("CREATE UNIQUE INDEX byid ON t (id)");
    Run("CREATE INDEX bya ON t (a DESC)");
    std::unique_ptr<TVLRTable> table = NewTable(GetParam(), u"t");
    table->Open();
    for (const TRow& row : Rows()) {
      table->Insert();
      table->FieldByName(u"id").SetAsInteger(row.Id);
      table->FieldByName(u"a").SetAsInteger(row.A);
      table->FieldByName(u"s").SetAsString(Utf8ToWide(row.S));
      if (!row.NullB) WriteBlob(*table, u"b", row.B);
      table->Post();
    }
    table->Close();
  }

  void Run(const std::string& statement) { RunAt(GetParam(), statement); }

  // Each row of t by id: its fields' texts joined with "|".
  std::vector<std::string> StoredRows() {
    std::unique_ptr<TVLRTable> table = NewTable(GetParam(), u"t");
    table->SetIndexName(u"byid");
    table->Open();
    std::vector<std::string> rows;
    for (table->First(); !table->Eof(); table->Next()) {
      std::string row;
      for (int32_t i = 0; i < table->FieldCount(); ++i) {
        row += (i == 0 ? "" : "|") + FieldText(*table, *table->Fields()[i]);
      }
      rows.push_back(row);
    }
    table->Close();
    return rows;
  }

  // Each column of t as stored: name, SQL type, size, NOT NULL, default.
  std::vector<std::string> Columns() {
    std::unique_ptr<TVLRTable> table = NewTable(GetParam(), u"t");
    table->IndexDefs().Update();
    std::vector<std::string> columns;
    for (int32_t i = 0; i < table->AdvFieldDefs().Count(); ++i) {
      const TVLRAdvFieldDef& def = table->AdvFieldDefs().Defs(i);
      std::string line = WideToUtf8(def.Name) + " " + AdvancedFieldTypeToSQLName(def.DataType);
      if (def.Size != 0) line += "(" + std::to_string(def.Size) + ")";
      if (def.Required) line += " NOT NULL";
      if (!def.DefaultValue().IsNull()) line += " DEFAULT " + def.DefaultValue().GetAsString();
      columns.push_back(line);
    }
    return columns;
  }

  // Each index of t: name (a generated one without its suffix), fields,
// options.
  std::vector<std::string> Indexes() {
    std::unique_ptr<TVLRTable> table = NewTable(GetParam(), u"t");
    table->IndexDefs().Update();
    std::vector<std::string> lines;
    for (int32_t i = 0; i < table->IndexDefs().Count(); ++i) {
      const TIndexDef& def = table->IndexDefs()[i];
      std::string name = WideToUtf8(def.Name);
      if (name.starts_with("C_")) name = name.substr(0, name.find_first_of("0123456789", name.rfind('$')));
      lines.push_back(name + " (" + WideToUtf8(def.Fields) + ")" + (def.DescFields.empty() ? "" : " desc") +
                      (def.Options.Contains(ixPrimary) ? " primary" : "") +
                      (def.Options.Contains(ixUnique) ? " unique" : ""));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  std::vector<std::string> TableNames() { return PlaceTableNames(GetParam()); }

  // The rows of before with text appended to each.
  static std::vector<std::string> Appended(std::vector<std::string> rows, const std::string& text) {
    for (std::string& row : rows) row += text;
    return rows;
  }

  TContainerFixture fixture_;
  sql_test::TLocalProcessors processors_;
  std::vector<std::string> tables_before_;
  std::vector<std::string> columns_before_;
  std::vector<std::string> indexes_before_;
  std::vector<std::string> rows_before_;
};

INSTANTIATE_TEST_SUITE_P(Places, DDLRestructure, ::testing::Values(TPlace::Disk, TPlace::Memory), PlaceName);

// New columns come last with what the statement gave; old rows read their
// default, and every other column, index and BLOB stays.
TEST_P(DDLRestructure, AddAppendsColumnsAndKeepsEveryRow) {
  struct TCase {
    const char* Statement;
    std::vector<std::string> NewColumns;
    const char* OldRowsRead;
  };
  const TCase cases[] = {
      {"ALTER TABLE t ADD (Flags integer DEFAULT 0);", {"Flags INTEGER DEFAULT 0"}, "|0"},
      {"ALTER TABLE t ADD COLUMN (c VARCHAR(5) NOT NULL DEFAULT 'x', d DOUBLE)",
       {"c STRING(5) NOT NULL DEFAULT x", "d FLOAT"},
       "|x|NULL"},
      {"ALTER TABLE t ADD (n INTEGER)", {"n INTEGER"}, "|NULL"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Statement);
    MakeTable();
    Run(c.Statement);
    std::vector<std::string> columns = columns_before_;
    columns.insert(columns.end(), c.NewColumns.begin(), c.NewColumns.end());
    EXPECT_EQ(Columns(), columns);
    EXPECT_EQ(StoredRows(), Appended(rows_before_, c.OldRowsRead));
    EXPECT_EQ(Indexes(), indexes_before_);
    EXPECT_EQ(TableNames(), tables_before_);
  }
}

// A UNIQUE column comes with its unique index. The rows it starts with are
// all NULL, which the index counts as equal: only a table of one row takes
// it.
TEST_P(DDLRestructure, AUniqueColumnAddedGetsItsIndex) {
  const auto [code, message] = Failure([&] { Run("ALTER TABLE t ADD (u INTEGER UNIQUE)"); });
  EXPECT_EQ(code, 30265);
  EXPECT_NE(message.find("Duplicate found"), std::string::npos) << message;
  EXPECT_EQ(Indexes(), indexes_before_);
  Run("EMPTY TABLE t");
  Run("INSERT INTO t (id, a, s) VALUES (1, 10, 'one')");
  Run("ALTER TABLE t ADD (u INTEGER UNIQUE)");
  std::vector<std::string> indexes = indexes_before_;
  indexes.push_back("C_Unique$u (u) unique");
  std::sort(indexes.begin(), indexes.end());
  EXPECT_EQ(Indexes(), indexes);
  EXPECT_EQ(StoredRows(), (std::vector<std::string>{"1|10|one|" + BlobText({}) + "|NULL"}));
}

// DROP (s, b) drops both in one rebuild; the other forms drop one column,
// matched without regard to case.
TEST_P(DDLRestructure, DropRemovesTheNamedColumns) {
  struct TCase {
    const char* Statement;
    std::vector<std::string> Columns;
    bool KeepsB;
  };
  const TCase cases[] = {
      {"ALTER TABLE t DROP (s, b)", {"id INTEGER NOT NULL", "a INTEGER"}, false},
      {"ALTER TABLE t DROP COLUMN s", {"id INTEGER NOT NULL", "a INTEGER", "b BLOB"}, true},
      {"ALTER TABLE t DROP s", {"id INTEGER NOT NULL", "a INTEGER", "b BLOB"}, true},
      {"ALTER TABLE t DROP (S)", {"id INTEGER NOT NULL", "a INTEGER", "b BLOB"}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Statement);
    MakeTable();
    Run(c.Statement);
    EXPECT_EQ(Columns(), c.Columns);
    std::vector<std::string> rows;
    for (const TRow& row : Rows()) {
      std::string text = std::to_string(row.Id) + "|" + std::to_string(row.A);
      if (c.KeepsB) text += "|" + BlobText(row.B);
      rows.push_back(text);
    }
    EXPECT_EQ(StoredRows(), rows);
    EXPECT_EQ(Indexes(), indexes_before_);
    EXPECT_EQ(TableNames(), tables_before_);
  }
}

// MODIFY and ALTER [COLUMN] apply only what the statement gives: a new
// type converts the values, a column keeps its other settings.
TEST_P(DDLRestructure, ModifyChangesWhatTheStatementGives) {
  struct TCase {
    const char* Statement;
    const char* Column;  // the column's line after the change
    size_t Position;
    std::vector<std::string> S;  // s of each row after it; empty: as it was
  };
  const TCase cases[] = {
      {"ALTER TABLE t MODIFY (a VARCHAR(10))", "a STRING(10)", 1, {}},
      {"ALTER TABLE t ALTER COLUMN (s VARCHAR(40) NOT NULL)", "s STRING(40) NOT NULL DEFAULT d", 2, {}},
      {"ALTER TABLE t ALTER (a INTEGER DEFAULT 7)", "a INTEGER DEFAULT 7", 1, {}},
      {"ALTER TABLE t MODIFY (s VARCHAR(20) DEFAULT 'z')", "s STRING(20) DEFAULT z", 2, {}},
      // A narrower column keeps the start of each value.
      {"ALTER TABLE t MODIFY (s VARCHAR(3))", "s STRING(3) DEFAULT d", 2, {"one", "two", "thr", "fou"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Statement);
    MakeTable();
    Run(c.Statement);
    std::vector<std::string> columns = columns_before_;
    columns[c.Position] = c.Column;
    EXPECT_EQ(Columns(), columns);
    std::vector<std::string> rows = rows_before_;
    for (size_t i = 0; i < c.S.size(); ++i) {
      const size_t start = rows[i].find('|', rows[i].find('|') + 1) + 1;
      rows[i].replace(start, rows[i].find('|', start) - start, c.S[i]);
    }
    EXPECT_EQ(StoredRows(), rows);
    EXPECT_EQ(TableNames(), tables_before_);
  }
}

TEST_P(DDLRestructure, AddPrimaryKeyMakesThePrimaryIndex) {
  Run("ALTER TABLE t ADD PRIMARY KEY (id)");
  std::vector<std::string> indexes = indexes_before_;
  indexes.push_back("C_PK$id (id) primary");
  std::sort(indexes.begin(), indexes.end());
  EXPECT_EQ(Indexes(), indexes);
  EXPECT_EQ(StoredRows(), rows_before_);
  EXPECT_EQ(Columns(), columns_before_);
}

// A form that fails raises 30265 with the cause's text and leaves the
// table's columns, indexes and rows as they were, and no copy behind.
TEST_P(DDLRestructure, AFailedFormLeavesTheTableAsItWas) {
  struct TCase {
    const char* Statement;
    const char* Cause;  // the start of the text inside 30265's
  };
  const TCase cases[] = {
      {"ALTER TABLE t ADD (A INTEGER)", "Field by name 'A' already exists"},
      {"ALTER TABLE t ADD (n INTEGER, s INTEGER)", "Field by name 's' already exists"},
      {"ALTER TABLE t MODIFY (zz INTEGER)", "Field 't.zz' not found"},
      {"ALTER TABLE t DROP (a, zz)", "Field 'zz' not found"},
      // The copy cannot fill a new NOT NULL column without a default.
      {"ALTER TABLE t ADD (n INTEGER NOT NULL)",
       "Restructure table error: 'Error - restructure table 't' failed. Cannot copy data due to error: "},
      // Two rows share a = 20.
      {"ALTER TABLE t ADD PRIMARY KEY (a)",
       "Restructure table error: 'Error - restructure table 't' failed. Cannot copy data due to error: "},
      // An index still names the column.
      {"ALTER TABLE t DROP (a)",
       "Restructure table error: 'Error - restructure table 't' failed. Cannot create temporary table "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Statement);
    const auto [code, message] = Failure([&] { Run(c.Statement); });
    EXPECT_EQ(code, 30265);
    EXPECT_EQ(message.rfind(std::string("Error altering teble: '") + c.Cause, 0), 0u) << message;
    EXPECT_EQ(Columns(), columns_before_);
    EXPECT_EQ(Indexes(), indexes_before_);
    EXPECT_EQ(StoredRows(), rows_before_);
    EXPECT_EQ(TableNames(), tables_before_);
  }
  EXPECT_EQ(Failure([&] { Run("ALTER TABLE missing ADD (n INTEGER)"); }).first, 30265);
  EXPECT_EQ(TableNames(), tables_before_);
}

// Inside a transaction the container's table is not rebuilt: the drop of
// the old table could not run there.
TEST(DDLRestructureTransaction, ADiskTableIsRefusedInsideATransaction) {
  TContainerFixture fixture;
  fixture.AddContent({{"a", {1, 2}}});
  sql_test::TLocalProcessors processors;
  fixture.Database().StartTransaction();
  TVLRQuery query;
  query.SetDatabaseName(kAlias);
  query.SQL().Add(u"ALTER TABLE tblData ADD (More INTEGER)");
  const auto [code, message] = Failure([&] { query.ExecSQL(); });
  EXPECT_EQ(code, 30265);
  EXPECT_NE(message.find("10838"), std::string::npos) << message;
  fixture.Database().Rollback();
  std::unique_ptr<TVLRTable> table = OpenTable(components_test::kDataTable);
  EXPECT_EQ(table->FieldCount(), 3);
  EXPECT_EQ(table->RecordCount(), 1);
}

}  // namespace ddl_restructure_test
}  // namespace vlr
