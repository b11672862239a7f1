// How a text reads (NULL, empty, blanks) in every text type and a BLOB,
// whatever road wrote it and whatever rebuild the file went through since:
// an empty text and a 0-byte BLOB are NULL, a text of blanks is a text, and
// a fixed-length CHAR shows without its trailing blanks through a table
// component while SQL counts them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_batch_move.h"
#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_query.h"
#include "dbengine/components/vlr_table.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"

namespace vlr {
namespace vlr_sql_stored_text_test {

constexpr char kName[] = "stored_text";
constexpr char kCopyName[] = "stored_text_copy";

struct TTextType {
  const char* Column;
  const char* Sql;
  bool Large;  // a memo or BLOB, whose length SQL does not give
};
// The BLOB last: a drop of Lead moves its NULL flag into the byte before.
const TTextType kTypes[] = {{"C", "CHAR(10)", false},       {"V", "VARCHAR(10)", false}, {"WC", "WIDECHAR(10)", false},
                            {"WV", "WIDESTRING(10)", false}, {"M", "MEMO", true},         {"WM", "WIDEMEMO", true},
                            {"B", "BLOB", true}};

// Row i + 1 holds kValues[i] in every text column; nullptr is NULL.
const char* const kValues[] = {nullptr, "", " ", "  x "};

// A cell's reading: through SQL NULL or the length ("set" for a large
// value), then through a table component NULL or the text in quotes.
const std::vector<std::string> kReadings = {
    "1 C NULL/NULL", "1 V NULL/NULL", "1 WC NULL/NULL", "1 WV NULL/NULL",
    "1 M NULL/NULL", "1 WM NULL/NULL", "1 B NULL/NULL",
    "2 C NULL/NULL", "2 V NULL/NULL", "2 WC NULL/NULL", "2 WV NULL/NULL",
    "2 M NULL/NULL", "2 WM NULL/NULL", "2 B NULL/NULL",
    "3 C 1/''", "3 V 1/' '", "3 WC 1/' '", "3 WV 1/' '",
    "3 M set/' '", "3 WM set/' '", "3 B set/' '",
    "4 C 4/'  x'", "4 V 4/'  x '", "4 WC 4/'  x '", "4 WV 4/'  x '",
    "4 M set/'  x '", "4 WM set/'  x '", "4 B set/'  x '",
};

std::string Literal(const char* value) { return value == nullptr ? "NULL" : std::string("'") + value + "'"; }

void RunSQL(const char* database_name, const std::string& script) {
  TVLRQuery query;
  query.SetDatabaseName(database_name);
  query.SQL().Add(Utf8ToWide(script));
  query.ExecSQL();
}

std::unique_ptr<TVLRTable> NewTable(const char* database_name, const std::string& table_name) {
  auto table = std::make_unique<TVLRTable>();
  table->SetDatabaseName(database_name);
  table->SetTableName(Utf8ToWide(table_name));
  return table;
}

// "ID column reading" for every cell of table_name, by ID and column.
std::vector<std::string> Readings(const char* database_name, const std::string& table_name) {
  std::vector<std::string> sql;
  std::string select = "SELECT ID";
  for (const TTextType& type : kTypes) {
    select += std::string(", ") + type.Column;
    if (!type.Large) select += std::string(", LENGTH(") + type.Column + ")";
  }
  TVLRQuery query;
  query.SetDatabaseName(database_name);
  query.SQL().Add(Utf8ToWide(select + " FROM " + table_name + " ORDER BY ID"));
  query.Open();
  for (; !query.Eof(); query.Next()) {
    int32_t at = 1;
    for (const TTextType& type : kTypes) {
      TField& value = *query.Fields()[at++];
      std::string reading = value.IsNull() ? "NULL" : type.Large ? "set" : "";
      if (!type.Large) {
        TField& length = *query.Fields()[at++];
        if (!value.IsNull()) reading = WideToUtf8(length.AsString());
      }
      sql.push_back(reading);
    }
  }
  query.Close();
  // The table's rows come in its storage order.
  std::map<int32_t, std::vector<std::string>> shown;
  std::unique_ptr<TVLRTable> table = NewTable(database_name, table_name);
  table->Open();
  for (table->First(); !table->Eof(); table->Next()) {
    std::vector<std::string>& row = shown[table->FieldByName(u"ID").AsInteger()];
    for (const TTextType& type : kTypes) {
      TField& field = table->FieldByName(Utf8ToWide(type.Column));
      row.push_back(field.IsNull() ? "NULL" : "'" + WideToUtf8(field.AsString()) + "'");
    }
  }
  std::vector<std::string> readings;
  size_t cell = 0;
  for (const auto& [id, row] : shown) {
    for (size_t k = 0; k < row.size(); ++k, ++cell) {
      readings.push_back(std::to_string(id) + " " + kTypes[k].Column + " " + (cell < sql.size() ? sql[cell] : "?") +
                         "/" + row[k]);
    }
  }
  return readings;
}

// A table of the text columns between an integer Lead and Tail.
void CreateTextTable(const char* database_name, const std::string& table_name) {
  std::string create = "CREATE TABLE " + table_name + " (ID INTEGER, Lead INTEGER";
  for (const TTextType& type : kTypes) create += std::string(", ") + type.Column + " " + type.Sql;
  RunSQL(database_name, create + ", Tail INTEGER)");
}

void InsertRows(const char* database_name, const std::string& table_name) {
  std::string script;
  for (size_t i = 0; i < std::size(kValues); ++i) {
    script += "INSERT INTO " + table_name + " VALUES (" + std::to_string(i + 1) + ", 0";
    for (size_t k = 0; k < std::size(kTypes); ++k) script += ", " + Literal(kValues[i]);
    script += ", 0);\n";
  }
  RunSQL(database_name, script);
}

// A database file whose table S holds the rows, written by SQL INSERT.
class StoredTextTest : public ::testing::Test {
 protected:
  StoredTextTest() {
    FDatabase.SetDatabaseName(kName);
    FDatabase.SetDatabaseFileName(FPath);
    FDatabase.SetExclusive(true);
    FDatabase.CreateDatabase();
    FDatabase.Open();
    CreateTextTable(kName, "S");
    InsertRows(kName, "S");
  }

  sql_test::TSQLEngineScope FEngine;
  storage_test::TTestFolder FFolder;
  WideString FPath = FFolder.WidePath("text.vdb");
  WideString FCopyPath = FFolder.WidePath("text_copy.vdb");
  TVLRDatabase FDatabase;
};

// Each road writes the values into a table of its own.
TEST_F(StoredTextTest, EveryRoadWritesATextAsTheEngineReadsIt) {
  ASSERT_EQ(Readings(kName, "S"), kReadings);
  struct TRoad {
    const char* Table;
    std::function<void()> Write;
  };
  auto each_value = [](const std::function<void(int32_t, const char*)>& write) {
    for (size_t i = 0; i < std::size(kValues); ++i) write(static_cast<int32_t>(i + 1), kValues[i]);
  };
  auto batch_move = [](const char* table_name, TVLRBatchMode mode) {
    std::unique_ptr<TVLRTable> source = NewTable(kName, "S");
    std::unique_ptr<TVLRTable> destination = NewTable(kName, table_name);
    TVLRBatchMove move;
    move.SetSource(source.get());
    move.SetDestination(destination.get());
    move.SetMode(mode);
    move.Execute();
  };
  const TRoad roads[] = {
      {"TTable",
       [&] {
         std::unique_ptr<TVLRTable> table = NewTable(kName, "TTable");
         table->Open();
         each_value([&](int32_t id, const char* value) {
           table->Insert();
           table->FieldByName(u"ID").SetAsInteger(id);
           for (const TTextType& type : kTypes) {
             if (value != nullptr) table->FieldByName(Utf8ToWide(type.Column)).SetAsString(Utf8ToWide(value));
           }
           table->Post();
         });
       }},
      {"TInsert", [] { InsertRows(kName, "TInsert"); }},
      {"TUpdate",
       [&] {
         each_value([](int32_t id, const char*) {
           std::string insert = "INSERT INTO TUpdate VALUES (" + std::to_string(id) + ", 0";
           for (size_t k = 0; k < std::size(kTypes); ++k) insert += ", 'was'";
           RunSQL(kName, insert + ", 0)");
         });
         each_value([](int32_t id, const char* value) {
           std::string update = "UPDATE TUpdate SET Tail = 1";
           for (const TTextType& type : kTypes) update += std::string(", ") + type.Column + " = " + Literal(value);
           RunSQL(kName, update + " WHERE ID = " + std::to_string(id));
         });
       }},
      {"TSelect", [] { RunSQL(kName, "INSERT INTO TSelect SELECT * FROM S"); }},
      {"TAppend", [&] { batch_move("TAppend", batAppend); }},
      {"TBatchCopy", [&] { batch_move("TBatchCopy", batCopy); }},
      {"TImport",
       [] {
         std::unique_ptr<TVLRTable> source = NewTable(kName, "S");
         source->Open();
         std::unique_ptr<TVLRTable> table = NewTable(kName, "TImport");
         AnsiString log;
         ASSERT_TRUE(table->ImportTable(*source, log)) << log;
       }},
  };
  for (const TRoad& road : roads) {
    SCOPED_TRACE(road.Table);
    const std::string table = road.Table;
    if (table != "TImport" && table != "TBatchCopy") CreateTextTable(kName, table);
    road.Write();
    EXPECT_EQ(Readings(kName, table), kReadings);
  }
}

// Each rebuild of the file or of the table, on a file of its own; a drop
// of Lead shifts every text column.
TEST_F(StoredTextTest, NoRebuildChangesHowATextReads) {
  FDatabase.Close();
  const storage_test::TBytes written = storage_test::ReadAll(WideToUtf8(FPath));
  struct TRebuild {
    const char* Name;
    std::function<bool(TVLRDatabase&, AnsiString&)> Run;
    bool Copy = false;  // the rows are read from the copy
  };
  auto table_road = [](const std::function<bool(TVLRTable&, AnsiString&)>& run) {
    return [run](TVLRDatabase& database, AnsiString& log) {
      database.Open();
      std::unique_ptr<TVLRTable> table = NewTable(kName, "S");
      const bool done = run(*table, log);
      database.Close();
      return done;
    };
  };
  const TRebuild rebuilds[] = {
      {"compact", [](TVLRDatabase& d, AnsiString&) { d.CompactDatabase(); return true; }},
      {"repair", [](TVLRDatabase& d, AnsiString& log) { return d.RepairDatabase(log, false); }},
      {"low-level repair", [](TVLRDatabase& d, AnsiString& log) { return d.RepairDatabase(log, true); }},
      {"copy", [&](TVLRDatabase& d, AnsiString& log) { return d.CopyDatabase(log, "", FCopyPath); }, true},
      {"settings change",
       [](TVLRDatabase& d, AnsiString&) {
         TVLROptionsEditor options;
         options.Assign(d.Options());
         options.SetPageSize(8192);
         return d.ChangeDatabaseSettings(&options, nullptr);
       }},
      {"table repair", table_road([](TVLRTable& t, AnsiString& log) { return t.RepairTable(log, false); })},
      {"low-level table repair", table_road([](TVLRTable& t, AnsiString& log) { return t.RepairTable(log, true); })},
      {"restructure",
       table_road([](TVLRTable& t, AnsiString& log) {
         t.IndexDefs().Update();
         t.RestructureFieldDefs().DeleteFieldDef(u"Lead");
         t.RestructureFieldDefs().Add(u"Added", aftInteger, 0, false);
         return t.RestructureTable(log);
       })},
      {"ALTER TABLE DROP",
       [](TVLRDatabase& d, AnsiString&) {
         d.Open();
         RunSQL(kName, "ALTER TABLE S DROP Lead");
         d.Close();
         return true;
       }},
  };
  for (const TRebuild& rebuild : rebuilds) {
    SCOPED_TRACE(rebuild.Name);
    storage_test::WriteAll(WideToUtf8(FPath), written);
    AnsiString log;
    ASSERT_TRUE(rebuild.Run(FDatabase, log)) << log;
    EXPECT_EQ(log, "");
    TVLRDatabase copy;
    if (rebuild.Copy) {
      copy.SetDatabaseName(kCopyName);
      copy.SetDatabaseFileName(FCopyPath);
    }
    TVLRDatabase& rebuilt = rebuild.Copy ? copy : FDatabase;
    rebuilt.Open();
    EXPECT_EQ(Readings(rebuild.Copy ? kCopyName : kName, "S"), kReadings);
    rebuilt.Close();
    if (rebuild.Copy) std::filesystem::remove(WideToUtf8(FCopyPath));
  }
}

}  // namespace vlr_sql_stored_text_test
}  // namespace vlr
