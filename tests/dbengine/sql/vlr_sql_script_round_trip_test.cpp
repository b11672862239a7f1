// A database written as a script and the script run by the SQL processor on
// an empty database of the same kind (disk, memory): the tables, indexes,
// foreign keys, rows with every type's edge values and BLOB bytes, the
// views and the stored routines come back equal, and the new database's
// script of its tables and views is the same text, run by a query component
// too. The drop form run over its own source leaves the tables as they
// were.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_local_cursor.h"
#include "dbengine/components/vlr_local_session.h"
#include "dbengine/components/vlr_query.h"
#include "dbengine/foundation/vlr_variant.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/sql/vlr_local_sql_processor.h"
#include "dbengine/tables/vlr_field_def.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

using components_test::TTableCursor;

// Every type of the type table, names that need quoting, a comment with a
// quote, a default, NOT NULL, a CHECK, indexes of each kind, foreign keys
// with MATCH and actions, two views, one over the other, and a routine
// without a final ";" (its END closes the script), which the routines of a
// second script call.
constexpr const char* kRoundTripSchema =
    "CREATE TABLE Kinds (\r\n"
    "\tKind STRING (10),\r\n"
    "PRIMARY KEY PK_Kinds (Kind)\r\n"
    ") COMMENT 'It''s the kinds; DROP TABLE Kinds';\r\n"
    "CREATE TABLE [Every Type] (\r\n"
    "\tID  AUTOINC (AUTOINCLARGEINT INITIALVALUE 10 INCREMENT 3 NOMINVALUE NOMAXVALUE NOCYCLED),\r\n"
    "\t[Two Words] FIXEDCHAR (5),\r\n"
    "\t[a]]b] STRING (20) DEFAULT 'O''Neil',\r\n"
    "\t[it's] WIDECHAR (4),\r\n"
    "\t[Größe] WIDESTRING (20),\r\n"
    "\t[1st] SIGNEDINT8,\r\n"
    "\t[Select] SIGNEDINT16,\r\n"
    "\tI32 INTEGER DEFAULT -5,\r\n"
    "\tI64 SIGNEDINT64 MINVALUE -9223372036854775808 MAXVALUE 9223372036854775807,\r\n"
    "\tU8 UNSIGNEDINT8,\r\n"
    "\tU16 UNSIGNEDINT16 MINVALUE 0 MAXVALUE 65535,\r\n"
    "\tU32 UNSIGNEDINT32,\r\n"
    "\tS SINGLE,\r\n"
    "\tF FLOAT,\r\n"
    "\tE EXTENDED,\r\n"
    "\tL LOGICAL,\r\n"
    "\tC CURRENCY,\r\n"
    "\tD DATE,\r\n"
    "\tT TIME,\r\n"
    "\tDT DATETIME,\r\n"
    "\tTS TIMESTAMP,\r\n"
    "\tB BYTES (4),\r\n"
    "\tVB VARBYTES (8),\r\n"
    "\tPhoto BLOB BLOBBLOCKSIZE 1024 BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 6,\r\n"
    "\tG GRAPHIC,\r\n"
    "\tM MEMO,\r\n"
    "\tFM FORMATTEDMEMO,\r\n"
    "\tWM WIDEMEMO,\r\n"
    "\tKind STRING (10) NOT NULL,\r\n"
    "PRIMARY KEY PK_Every (ID)\r\n"
    ") COMMENT 'Every \"type\" and ''quote''';\r\n"
    "CREATE UNIQUE INDEX [By a]]b] ON [Every Type] ([a]]b] DESC NOCASE);\r\n"
    "CREATE INDEX ByNumbers ON [Every Type] (I32, [Select] DESC);\r\n"
    "CREATE TABLE [Größe] (\r\n"
    "\tN  AUTOINC (AUTOINCWORD INITIALVALUE 1 INCREMENT 1 NOMINVALUE MAXVALUE 60000 CYCLED),\r\n"
    "\tKind STRING (10),\r\n"
    "\t[Order] INTEGER\r\n"
    ");\r\n"
    "ALTER TABLE [Every Type] ADD FOREIGN KEY FK_Every_Kind (Kind) REFERENCES Kinds MATCH FULL "
    "ON DELETE CASCADE ON UPDATE SET NULL;\r\n"
    "ALTER TABLE [Größe] ADD FOREIGN KEY FK_Size_Kind (Kind) REFERENCES Kinds MATCH PARTIAL ON DELETE SET NULL;\r\n"
    "CREATE VIEW Small (Id, Sel) AS SELECT ID, [Select] FROM [Every Type] WHERE [Select] > 0;\r\n"
    "CREATE VIEW Smaller AS SELECT Id FROM Small;\r\n"
    "CREATE FUNCTION Twice(A: INTEGER): INTEGER; BEGIN RESULT := A * 2; END";

// Routines of a second script that call the first one.
constexpr const char* kRoundTripRoutines =
    "CREATE PROCEDURE SetQ(A: INTEGER); BEGIN @Q := Twice(A) + 1; END;\r\n"
    "CREATE FUNCTION Quad(A: INTEGER): INTEGER;\r\nBEGIN\r\n\tRESULT := Twice(Twice(A));\r\nEND";

void SetValue(TVLRCursor& cursor, int32_t field_no, const std::function<void(TVLRVariant&)>& set) {
  TVLRVariant value;
  set(value);
  cursor.SetFieldValue(value, field_no, true, nullptr);
}

void SetBLOB(TVLRCursor& cursor, int32_t field_no, const std::string& bytes) {
  TVLRStream* stream = cursor.InternalCreateBlobStream(true, field_no, bomWrite);
  if (!bytes.empty()) stream->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  cursor.InternalCloseBLOB(field_no);
}

void InsertRow(TTableCursor& table, const std::function<void(TVLRCursor&)>& fill_fields) {
  ASSERT_EQ(table.InsertFilled(fill_fields), 0) << WideToAnsi(table->ErrorMessage());
}

// Bytes that do not repeat within a page, so compression keeps several.
std::string PageBytes(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 12345;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

// A row of NULLs, a row of each range's low end and one of its high end.
// BYTES and VARBYTES stay NULL: no value of the script converts into them.
void FillRoundTripRows(TVLRLocalSession& session) {
  TTableCursor kinds(session, u"Kinds");
  ASSERT_EQ(kinds.Insert({{0, "K1"}}), 0);
  ASSERT_EQ(kinds.Insert({{0, "K'2"}}), 0);
  TTableCursor every(session, u"Every Type");
  InsertRow(every, [](TVLRCursor& c) {
    SetValue(c, 2, [](TVLRVariant& v) { v.SetAsString(""); });
    SetValue(c, 7, [](TVLRVariant&) {});
    SetValue(c, 28, [](TVLRVariant& v) { v.SetAsString("K1"); });
  });
  InsertRow(every, [](TVLRCursor& c) {
    SetValue(c, 1, [](TVLRVariant& v) { v.SetAsString("a b"); });
    SetValue(c, 2, [](TVLRVariant& v) { v.SetAsString("it's \"q\" ]"); });
    SetValue(c, 3, [](TVLRVariant& v) { v.SetAsWideString(u"\u00e4'\u0416"); });
    SetValue(c, 4, [](TVLRVariant& v) { v.SetAsWideString(u"Gr\u00f6\u00dfe \u65e5\u672c"); });
    SetValue(c, 5, [](TVLRVariant& v) { v.SetAsShortint(-128); });
    SetValue(c, 6, [](TVLRVariant& v) { v.SetAsSmallint(-32768); });
    SetValue(c, 7, [](TVLRVariant& v) { v.SetAsInteger(std::numeric_limits<int32_t>::min()); });
    // The lowest value's digits alone do not fit the type: the minus before
    // them makes the number.
    SetValue(c, 8, [](TVLRVariant& v) { v.SetAsInt64(std::numeric_limits<int64_t>::min()); });
    SetValue(c, 9, [](TVLRVariant& v) { v.SetAsByte(0); });
    SetValue(c, 10, [](TVLRVariant& v) { v.SetAsWord(0); });
    SetValue(c, 11, [](TVLRVariant& v) { v.SetAsCardinal(0); });
    SetValue(c, 12, [](TVLRVariant& v) { v.SetAsSingle(0.1f); });
    SetValue(c, 13, [](TVLRVariant& v) { v.SetAsDouble(0.1 + 0.2); });
    SetValue(c, 14, [](TVLRVariant& v) { v.SetAsExtended(static_cast<long double>(1.0 / 3.0)); });
    SetValue(c, 15, [](TVLRVariant& v) { v.SetAsBoolean(false); });
    SetValue(c, 16, [](TVLRVariant& v) { v.SetAsCurrency(-12345.6789); });
    SetValue(c, 17, [](TVLRVariant& v) { v.SetAsTDate(EncodeDate(1850, 2, 3)); });
    SetValue(c, 18, [](TVLRVariant& v) { v.SetAsTTime(EncodeTime(0, 0, 0, 1)); });
    SetValue(c, 19, [](TVLRVariant& v) { v.SetAsTDateTime(EncodeDateTime(1899, 12, 29, 23, 59, 59, 999)); });
    SetValue(c, 20, [](TVLRVariant& v) { v.SetAsTDateTime(EncodeDateTime(1601, 1, 1, 0, 0, 0, 0)); });
    SetBLOB(c, 23, "");
    SetBLOB(c, 24, std::string(1, '\xff'));
    SetBLOB(c, 25, "memo with 'quotes'\r\nand a line");
    SetBLOB(c, 26, "{\\rtf1 x}");
    SetValue(c, 28, [](TVLRVariant& v) { v.SetAsString("K'2"); });
  });
  InsertRow(every, [](TVLRCursor& c) {
    SetValue(c, 1, [](TVLRVariant& v) { v.SetAsString("12345"); });
    SetValue(c, 2, [](TVLRVariant& v) { v.SetAsString("SELECT"); });
    // Line breaks of every kind inside texts, CR and LF alone too.
    SetValue(c, 4, [](TVLRVariant& v) { v.SetAsWideString(u"a\rb\nc\r\nd\n\re"); });
    SetValue(c, 5, [](TVLRVariant& v) { v.SetAsShortint(127); });
    SetValue(c, 6, [](TVLRVariant& v) { v.SetAsSmallint(32767); });
    SetValue(c, 7, [](TVLRVariant& v) { v.SetAsInteger(std::numeric_limits<int32_t>::max()); });
    SetValue(c, 8, [](TVLRVariant& v) { v.SetAsInt64(std::numeric_limits<int64_t>::max()); });
    SetValue(c, 9, [](TVLRVariant& v) { v.SetAsByte(255); });
    SetValue(c, 10, [](TVLRVariant& v) { v.SetAsWord(65535); });
    SetValue(c, 11, [](TVLRVariant& v) { v.SetAsCardinal(std::numeric_limits<uint32_t>::max()); });
    SetValue(c, 12, [](TVLRVariant& v) { v.SetAsSingle(std::numeric_limits<float>::max()); });
    SetValue(c, 13, [](TVLRVariant& v) { v.SetAsDouble(-1.7976931348623157e308); });
    SetValue(c, 14, [](TVLRVariant& v) { v.SetAsExtended(static_cast<long double>(2.0 / 3.0 * 1e-300)); });
    SetValue(c, 15, [](TVLRVariant& v) { v.SetAsBoolean(true); });
    SetValue(c, 16, [](TVLRVariant& v) { v.SetAsCurrency(900719925474.0991); });
    SetValue(c, 17, [](TVLRVariant& v) { v.SetAsTDate(EncodeDate(2150, 12, 31)); });
    SetValue(c, 18, [](TVLRVariant& v) { v.SetAsTTime(EncodeTime(23, 59, 59, 999)); });
    SetValue(c, 19, [](TVLRVariant& v) { v.SetAsTDateTime(EncodeDateTime(2199, 7, 4, 12, 0, 0, 5)); });
    SetValue(c, 20, [](TVLRVariant& v) { v.SetAsTDateTime(EncodeDateTime(9999, 12, 31, 23, 59, 59, 999)); });
    SetBLOB(c, 23, PageBytes(5000));
    SetBLOB(c, 24, "\x01");
    SetBLOB(c, 25, "cr\ronly, lf\nonly");
    const std::u16string wide = u"wide \u00e4 text";
    SetBLOB(c, 27, std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2));
    SetValue(c, 28, [](TVLRVariant& v) { v.SetAsString("K1"); });
  });
  TTableCursor sizes(session, u"Größe");
  InsertRow(sizes, [](TVLRCursor& c) { SetValue(c, 2, [](TVLRVariant& v) { v.SetAsInteger(1); }); });
  InsertRow(sizes, [](TVLRCursor& c) {
    SetValue(c, 1, [](TVLRVariant& v) { v.SetAsString("K1"); });
    SetValue(c, 2, [](TVLRVariant& v) { v.SetAsInteger(2); });
  });
}

// A field value as stored: null, or its type and bytes (BLOBs read whole).
struct TStoredValue {
  bool Null = true;
  int32_t Type = 0;
  std::string Bytes;
  bool operator==(const TStoredValue&) const = default;
};
using TStoredRows = std::vector<std::vector<TStoredValue>>;

TStoredRows StoredRows(TVLRLocalSession& session, WideStringView table_name) {
  TTableCursor table(session, table_name);
  const int32_t field_count = table->FieldDefs().Count();
  TStoredRows rows;
  table.First();
  while (table.Next()) {
    std::vector<TStoredValue>& row = rows.emplace_back();
    for (int32_t field = 0; field < field_count; ++field) {
      TVLRVariant value;
      table->GetFieldValue(value, field, true, true);
      TStoredValue& stored = row.emplace_back();
      stored.Null = value.IsNull();
      if (stored.Null) continue;
      stored.Type = value.DataType();
      stored.Bytes.assign(static_cast<const char*>(value.PData()), static_cast<size_t>(value.DataSize()));
    }
  }
  return rows;
}

const std::vector<WideString> kRoundTripTables = {u"Kinds", u"Every Type", u"Größe"};

// A database of either kind with the SQL processor on it. The in-memory
// kind is the process's one in-memory database, which "MEMORY " in a script
// names.
class TScriptDatabase {
 public:
  TScriptDatabase(bool in_memory, const WideString& path, const char* alias) : FAlias(alias) {
    if (in_memory) {
      FMemorySession = components_test::NewMemorySession();
      FMemorySession->SetConnected(true);
      FAlias = "MEMORY";
      return;
    }
    FDatabase = std::make_unique<TVLRDatabase>();
    FDatabase->SetDatabaseName(alias);
    FDatabase->SetDatabaseFileName(path);
    FDatabase->CreateDatabase();
    FDatabase->Open();
  }
  ~TScriptDatabase() {
    // The process's in-memory database outlives the test: its routines go.
    if (FMemorySession) DropRoutines();
  }

  TVLRLocalSession& Session() {
    return FMemorySession ? *FMemorySession : dynamic_cast<TVLRLocalSession&>(*FDatabase->Handle());
  }

  void Run(const WideString& script) {
    TVLRLocalSQLProcessor processor;
    SetParams(processor);
    processor.PrepareStatement(script);
    processor.ExecuteQuery();
  }

  // The script as a program runs it: the SQL text of a query component.
  void RunThroughQuery(const WideString& script) {
    TVLRQuery query;
    query.SetInMemory(FMemorySession != nullptr);
    query.SetDatabaseName(FAlias);
    query.SQL().SetText(script);
    query.ExecSQL();
  }

  // The view's rows as the query reads them.
  std::vector<std::string> ViewRows(WideStringView view_name) {
    TVLRLocalSQLProcessor processor;
    SetParams(processor);
    return sql_test::QueryRows(processor, u"SELECT * FROM " + WideString(view_name));
  }

  // The drop form leaves out views and routines: run over its own source,
  // their CREATE would meet the ones still there.
  WideString Script(bool drop_tables, bool routines = true) {
    return Session().ExportDatabaseToSQL(true, drop_tables, true, false, true, true, false, true,
                                         routines && !drop_tables, !drop_tables);
  }

  // Name and text of each stored routine, in stored order.
  std::vector<std::pair<WideString, WideString>> Routines() {
    TVLRWideStringList names(0, 100, 10);
    TVLRWideStringList texts(0, 100, 10);
    Session().GetStoredFunctions(names, texts, false);
    std::vector<std::pair<WideString, WideString>> routines;
    for (int32_t i = 0; i < names.Count(); ++i) routines.emplace_back(names.GetStrings(i), texts.GetStrings(i));
    return routines;
  }

  // Callers first: a routine others call may not go before them.
  void DropRoutines() {
    const std::vector<std::pair<WideString, WideString>> routines = Routines();
    for (auto routine = routines.rbegin(); routine != routines.rend(); ++routine) {
      Session().DropStoredFunction(routine->first);
    }
  }

  // What the routines give: a function in a query, a procedure's session
  // variable.
  std::vector<std::string> RoutineResults() {
    TVLRLocalSQLProcessor processor;
    SetParams(processor);
    return sql_test::QueryRows(processor, u"EXECUTE PROCEDURE SetQ(5); SELECT Quad(3), Twice(-4), @Q FROM Kinds");
  }

  std::vector<TStoredRows> Rows() {
    std::vector<TStoredRows> rows;
    for (const WideString& table : kRoundTripTables) rows.push_back(StoredRows(Session(), table));
    return rows;
  }

 private:
  void SetParams(TVLRLocalSQLProcessor& processor) {
    TVLRSQLDatabaseParams& params = processor.DefaultDatabaseParams();
    params.ParamsSet = true;
    params.InMemory = FMemorySession != nullptr;
    params.DatabaseName = FAlias;
    params.Session = &Session();
  }

  AnsiString FAlias;
  std::unique_ptr<TVLRLocalSession> FMemorySession;
  std::unique_ptr<TVLRDatabase> FDatabase;
};

class SQLScriptRoundTrip : public ::testing::TestWithParam<bool> {
 protected:
  std::unique_ptr<TScriptDatabase> NewDatabase(const char* alias) {
    return std::make_unique<TScriptDatabase>(GetParam(), FFolder.WidePath(std::string(alias) + ".vdb"), alias);
  }

  std::unique_ptr<TScriptDatabase> Source() {
    std::unique_ptr<TScriptDatabase> source = NewDatabase("SOURCE");
    source->Run(Utf8ToWide(kRoundTripSchema));
    source->Run(Utf8ToWide(kRoundTripRoutines));
    FillRoundTripRows(source->Session());
    return source;
  }

  sql_test::TSQLEngineScope FEngine;
  storage_test::TTestFolder FFolder;
};

TEST_P(SQLScriptRoundTrip, TheScriptRunIntoAnEmptyDatabaseGivesAnEqualDatabase) {
  std::unique_ptr<TScriptDatabase> source = Source();
  const WideString script = source->Script(false);
  const WideString tables_script = source->Script(false, false);
  const std::vector<TStoredRows> rows = source->Rows();
  ASSERT_EQ(rows[1].size(), 3u);
  const std::vector<std::string> view_rows = source->ViewRows(u"Smaller");
  ASSERT_EQ(view_rows.size(), 1u);
  const std::vector<std::pair<WideString, WideString>> routines = source->Routines();
  ASSERT_EQ(routines.size(), 3u);
  const std::vector<std::string> routine_results = source->RoutineResults();
  ASSERT_EQ(routine_results, (std::vector<std::string>{"12|-8|11", "12|-8|11"}));
  std::unique_ptr<TScriptDatabase> copy;
  if (GetParam()) {
    // The one in-memory database is emptied for the copy.
    source->Run(u"DROP VIEW Smaller; DROP TABLE MEMORY Kinds CASCADE; DROP TABLE MEMORY [Every Type] CASCADE; "
                u"DROP TABLE MEMORY [Größe] CASCADE");
    source->DropRoutines();
    ASSERT_TRUE(source->Session().GetTablesInfo(false).empty());
    ASSERT_TRUE(source->Routines().empty());
    copy = std::move(source);
  } else {
    copy = NewDatabase("COPY");
  }
  copy->Run(script);
  EXPECT_EQ(copy->Script(false, false), tables_script);
  // Rows of the tables byte for byte, and the view over the view.
  EXPECT_TRUE(copy->Rows() == rows);
  EXPECT_EQ(copy->ViewRows(u"Smaller"), view_rows);
  // The routines in their order with their texts. A routine's text runs to
  // the line break after its ";" in the script that created it, so the
  // texts are compared without trailing blanks, a missing final ";" (the
  // script gave it one) counted as there.
  auto same_ending = [](std::vector<std::pair<WideString, WideString>> list) {
    for (auto& [name, text] : list) {
      text.erase(text.find_last_not_of(u" \t\r\n") + 1);
      if (text.back() != u';') text += u";";
    }
    return list;
  };
  // The first routine's text ends at its END, and another follows it.
  ASSERT_EQ(routines[0].second.back(), u'D');
  EXPECT_EQ(same_ending(copy->Routines()), same_ending(routines));
  EXPECT_EQ(copy->RoutineResults(), routine_results);
}

// Through a query component the script's lines are its SQL text: the
// rows come back byte for byte as through the processor, line breaks of
// every kind inside texts included.
TEST_P(SQLScriptRoundTrip, TheScriptRunThroughAQueryComponentGivesTheSameRows) {
  std::unique_ptr<TScriptDatabase> source = Source();
  const WideString script = source->Script(false, false);
  const std::vector<TStoredRows> rows = source->Rows();
  std::unique_ptr<TScriptDatabase> copy;
  if (GetParam()) {
    source->Run(u"DROP VIEW Smaller; DROP TABLE MEMORY Kinds CASCADE; DROP TABLE MEMORY [Every Type] CASCADE; "
                u"DROP TABLE MEMORY [Größe] CASCADE");
    copy = std::move(source);
  } else {
    copy = NewDatabase("COPY");
  }
  copy->RunThroughQuery(script);
  EXPECT_TRUE(copy->Rows() == rows);
}

TEST_P(SQLScriptRoundTrip, TheDropFormRunOverItsSourceLeavesTheTablesAsTheyWere) {
  std::unique_ptr<TScriptDatabase> source = Source();
  const std::vector<TStoredRows> rows = source->Rows();
  const WideString script = source->Script(true);
  ASSERT_EQ(script.find(u"DROP TABLE "), 0u);
  source->Run(script);
  EXPECT_EQ(source->Script(true), script);
  EXPECT_TRUE(source->Rows() == rows);
}

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, SQLScriptRoundTrip, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Memory" : "Disk"; });

}  // namespace
}  // namespace vlr
