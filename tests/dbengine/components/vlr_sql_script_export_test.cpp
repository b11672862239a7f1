// The SQL script export: golden scripts of one small table (every part of a
// CREATE TABLE, an index, a row, a foreign key) with and without brackets
// and in the memory database, a view, the value and name rules, the
// cursor's position kept, the database form, and numbers under a ","
// locale while other threads format numbers.
#include "dbengine/components/vlr_sql_script_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_local_cursor.h"
#include "dbengine/foundation/vlr_date_time.h"
#include "dbengine/foundation/vlr_variant.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/components/support/vlr_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

using components_test::Bytes;
using components_test::TTableCursor;

// Field numbers count from 0: in Parts, 1 is Name, 4 is Photo and 5 is Kind.
void SetField(TVLRCursor& cursor, int32_t field_no, const std::function<void(TVLRVariant&)>& set) {
  TVLRVariant value;
  set(value);
  cursor.SetFieldValue(value, field_no, false, nullptr);
}

// A new row whose fields fill_fields sets; the post must succeed.
void InsertRow(TTableCursor& table, const std::function<void(TVLRCursor&)>& fill_fields) {
  // A failed ASSERT leaves only this function; the failure is recorded, but the calling test runs
  // on.
  ASSERT_EQ(table.InsertFilled(fill_fields), 0) << WideToAnsi(table->ErrorMessage());
}

// Kinds(Kind) and Parts(ID auto-increment, Name, Qty, Made, Photo, Kind)
// with a primary key each, a unique index on Name, a foreign key to Kinds
// and a comment; one row in each.
void CreatePartsTables(TVLRLocalSession& session) {
  {
    // Kinds is made first because the foreign key of Parts refers to it. The block keeps its
    // definitions apart from those of Parts, which use the same variable names.
    TVLRFieldDefs fields;
    TVLRIndexDefs indexes;
    TVLRConstraintDefs constraints;
    TVLRFieldDef& kind = *fields.AddCreated();
    kind.SetName(u"Kind");
    kind.SetFieldDefDataType(aftString, 10);
    auto index = std::make_unique<TVLRIndexDef>();
    index->SetName(u"PK_Kinds");
    index->SetPrimary(true);
    index->SetUnique(true);
    index->SetColumnCount(1);
    index->GetIndexColumn(0).SetFieldName(u"Kind");
    indexes.Add(std::move(index));
    TVLRConstraintDefPrimary* key = constraints.AddPK();
    key->SetName(u"PK_Kinds");
    // The constraint finds its index by name, so this must match the name given to the index
    // definition above.
    key->SetIndexName(u"PK_Kinds");
    key->Columns.push_back({u"Kind", 0});
    std::unique_ptr<TVLRCursor> cursor = session.CreateCursor(u"Kinds", false);
    // Follows the session, so the same function builds the tables in the file database and in the
    // memory database.
    cursor->SetInMemory(session.InMemory());
    cursor->CreateTable(&fields, &indexes, &constraints);
  }
  TVLRFieldDefs fields;
  TVLRIndexDefs indexes;
  TVLRConstraintDefs constraints;
  TVLRFieldDef& id = *fields.AddCreated();
  id.SetName(u"ID");
  id.SetFieldDefDataType(aftAutoIncInteger, 0);
  // The first row gets the initial value plus one increment, 100 + 5 = 105, and that is the ID the
  // expected INSERT holds.
  id.SetAutoincInitialValue(100);
  id.SetAutoincIncrement(5);
  id.SetAutoincMaxValue(1000000);
  id.SetAutoincCycled(true);
  TVLRFieldDef& name = *fields.AddCreated();
  name.SetName(u"Name");
  name.SetFieldDefDataType(aftString, 40);
  // The apostrophe is there on purpose: the default must come out as 'O''Neil'. The table comment
  // and the row's name carry one for the same reason.
  name.DefaultValue().SetAsString("O'Neil");
  TVLRFieldDef& qty = *fields.AddCreated();
  qty.SetName(u"Qty");
  qty.SetFieldDefDataType(aftInteger, 0);
  qty.DefaultValue().SetAsInteger(1);
  TVLRFieldDef& made = *fields.AddCreated();
  made.SetName(u"Made");
  made.SetFieldDefDataType(aftDateTime, 0);
  TVLRFieldDef& photo = *fields.AddCreated();
  photo.SetName(u"Photo");
  photo.SetFieldDefDataType(aftBlob, 0);
  photo.SetBLOBBlockSize(4096);
  photo.SetBLOBCompressionAlgorithm(acaZLIB);
  photo.SetBLOBCompressionMode(6);
  TVLRFieldDef& kind = *fields.AddCreated();
  kind.SetName(u"Kind");
  kind.SetFieldDefDataType(aftString, 10);

  auto primary = std::make_unique<TVLRIndexDef>();
  primary->SetName(u"PK_Parts");
  primary->SetPrimary(true);
  primary->SetUnique(true);
  primary->SetColumnCount(1);
  primary->GetIndexColumn(0).SetFieldName(u"ID");
  indexes.Add(std::move(primary));
  auto by_name = std::make_unique<TVLRIndexDef>();
  by_name->SetName(u"ByName");
  by_name->SetUnique(true);
  by_name->SetColumnCount(1);
  by_name->GetIndexColumn(0).SetFieldName(u"Name");
  by_name->GetIndexColumn(0).SetDescending(true);
  by_name->GetIndexColumn(0).SetCaseInsensitive(true);
  indexes.Add(std::move(by_name));

  TVLRConstraintDefPrimary* key = constraints.AddPK();
  key->SetName(u"PK_Parts");
  key->SetIndexName(u"PK_Parts");
  key->Columns.push_back({u"ID", 0});
  // NOT NULL and the limits are defined as constraints, apart from the field definitions, yet the
  // script writes them on the line of their column: NOT NULL behind Name, MINVALUE 0 MAXVALUE 500
  // behind Qty.
  constraints.AddNotNull()->SetColumnName(u"Name");
  TVLRConstraintDefCheck* check = constraints.AddCheck();
  check->SetColumnName(u"Qty");
  check->MinValue().SetAsInteger(0);
  check->MaxValue().SetAsInteger(500);
  // This constraint does not appear inside CREATE TABLE; the script adds it at its very end with
  // an ALTER TABLE.
  TVLRConstraintDefForeignKey* foreign = constraints.AddFK();
  foreign->SetName(u"FK_Kind");
  foreign->SetReferencedTableName(u"Kinds");
  foreign->Columns.push_back({u"Kind", 0});
  foreign->SetMatchType(cfkmtFull);
  foreign->SetDeleteAction(cfkaCascade);
  foreign->SetUpdateAction(cfkaSetNull);

  std::unique_ptr<TVLRCursor> cursor = session.CreateCursor(u"Parts", false);
  cursor->SetInMemory(session.InMemory());
  cursor->SetComment(u"Stock's parts");
  cursor->CreateTable(&fields, &indexes, &constraints);

  TTableCursor kinds(session, u"Kinds");
  // The row goes in first so that the Parts row below has a "K1" to refer to.
  ASSERT_EQ(kinds.Insert({{0, "K1"}}), 0);
  TTableCursor parts(session, u"Parts");
  // Field 0 is left alone, so the auto-increment supplies the ID.
  InsertRow(parts, [](TVLRCursor& cursor) {
    SetField(cursor, 1, [](TVLRVariant& v) { v.SetAsString("Bolt's"); });
    SetField(cursor, 2, [](TVLRVariant& v) { v.SetAsInteger(3); });
    SetField(cursor, 3, [](TVLRVariant& v) { v.SetAsTDateTime(EncodeDateTime(2015, 3, 5, 14, 7, 9, 500)); });
    // The BLOB is written through a stream that is closed again before the row is posted. Its
    // bytes 1, 2, 3 are the 6-bit groups 0, 16, 8, 3, which Base64 writes as AQID.
    TVLRStream* stream = cursor.InternalCreateBlobStream(true, 4, bomWrite);
    const uint8_t bytes[] = {1, 2, 3};
    stream->WriteBuffer(bytes, 3);
    cursor.InternalCloseBLOB(4);
    SetField(cursor, 5, [](TVLRVariant& v) { v.SetAsString("K1"); });
  });
}

// The script of Parts with every option; n is the table's name as written.
std::u16string PartsScript(const std::u16string& n, bool brackets) {
  // The table's own name arrives finished in n, with MEMORY or brackets already in it, while b
  // treats the other names, so a caller must keep n and brackets in step. Kinds goes through b, so
  // a referenced table gets no MEMORY even in the memory database.
  auto b = [brackets](const std::u16string& name) { return brackets ? u"[" + name + u"]" : name; };
  // Statements end in CR LF except the last: nothing follows the semicolon of the ALTER TABLE. The
  // database test cuts pieces out of this text by searching for its keywords, so changed wording
  // reaches that test too.
  return u"DROP TABLE " + n + u" CASCADE;\r\n"
         u"\r\n"
         u"CREATE TABLE " + n + u" (\r\n"
         u"\t" + b(u"ID") + u"  AUTOINC (AUTOINCINTEGER INITIALVALUE 100 INCREMENT 5 NOMINVALUE MAXVALUE 1000000 CYCLED),\r\n"
         u"\t" + b(u"Name") + u" STRING (40) DEFAULT 'O''Neil' NOT NULL,\r\n"
         u"\t" + b(u"Qty") + u" INTEGER DEFAULT 1 MINVALUE 0 MAXVALUE 500,\r\n"
         u"\t" + b(u"Made") + u" DATETIME,\r\n"
         u"\t" + b(u"Photo") + u" BLOB BLOBBLOCKSIZE 4096 BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 6,\r\n"
         u"\t" + b(u"Kind") + u" STRING (10),\r\n"
         u"PRIMARY KEY " + b(u"PK_Parts") + u" (" + b(u"ID") + u")\r\n"
         u") COMMENT 'Stock''s parts';\r\n"
         u"DROP INDEX IF EXISTS " + n + u"." + b(u"ByName") + u";\r\n"
         u"CREATE UNIQUE INDEX " + b(u"ByName") + u" ON " + n + u" (\r\n"
         u"\t" + b(u"Name") + u" DESC NOCASE\r\n"
         u");\r\n"
         u"INSERT INTO " + n + u" VALUES (\r\n"
         u"\t105,\r\n"
         u"\t'Bolt''s',\r\n"
         u"\t3,\r\n"
         u"\tTODATE('3/5/2015 14:7:9:500','M/D/YYYY H24:N:S:Z'),\r\n"
         u"\tTOBLOB ('AQID',MIME64),\r\n"
         u"\t'K1'\r\n"
         u");\r\n"
         u"ALTER TABLE " + n + u" ADD FOREIGN KEY " + b(u"FK_Kind") + u" (" + b(u"Kind") + u") REFERENCES " +
         b(u"Kinds") + u" MATCH FULL ON DELETE CASCADE ON UPDATE SET NULL;";
}

class SQLScriptExportTest : public ::testing::Test {
 protected:
  SQLScriptExportTest() {
    // The file has to exist before disk_ connects. The session object was built earlier, in the
    // member initialisers, and had only the path by then.
    components_test::CreateContainerFile(path_);
    disk_->SetConnected(true);
    memory_->SetConnected(true);
  }

  // The order of these members matters: path_ is taken from folder_, and disk_ from path_.
  // Destruction runs backwards, so the sessions go before the folder and the engine.
  components_test::TEngineScope engine_;
  storage_test::TTestFolder folder_;
  WideString path_ = folder_.WidePath("parts.vdb");
  std::unique_ptr<TVLRLocalSession> disk_ = components_test::NewFileSession(path_);
  std::unique_ptr<TVLRLocalSession> memory_ = components_test::NewMemorySession("PARTS");
};

TEST_F(SQLScriptExportTest, ATableScriptHasEveryPartInItsFixedForm) {
  CreatePartsTables(*disk_);
  CreatePartsTables(*memory_);
  struct TCase {
    const char* Name;
    TVLRLocalSession* Session;
    bool Brackets;
    std::u16string Expected;
  };
  // The definitions are the same in both databases, so the four expected texts differ only in how
  // names are written.
  const std::vector<TCase> cases = {
      {"disk, plain names", disk_.get(), false, PartsScript(u"Parts", false)},
      {"disk, brackets", disk_.get(), true, PartsScript(u"[Parts]", true)},
      {"memory, plain names", memory_.get(), false, PartsScript(u"MEMORY Parts", false)},
      {"memory, brackets", memory_.get(), true, PartsScript(u"MEMORY [Parts]", true)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTableCursor parts(*c.Session, u"Parts");
    // The first argument asks for the structure, the third for the indexes, the fifth for the
    // rows, the sixth for their BLOBs, the seventh for brackets and the eighth for the foreign
    // keys; the second and fourth add the DROP statements.
    EXPECT_EQ(parts->ExportTableToSQL(true, true, true, true, true, true, c.Brackets, true), c.Expected);
    // The names go into the statements only.
    EXPECT_EQ(parts->TableName(), u"Parts");
  }
}

TEST_F(SQLScriptExportTest, OptionsLeaveTheirPartsOut) {
  CreatePartsTables(*disk_);
  TTableCursor parts(*disk_, u"Parts");
  // Structure without the drop, no foreign keys.
  const WideString create = parts->ExportTableToSQL(true, false, false, false, false, false, false, false);
  EXPECT_EQ(create.rfind(u"CREATE TABLE Parts (\r\n", 0), 0u);
  EXPECT_EQ(create.find(u"INDEX"), WideString::npos);
  // The expected ending is 29 characters long, counting CR and LF, so this also shows that no row
  // or foreign key follows the CREATE TABLE.
  EXPECT_EQ(create.substr(create.size() - 29), u") COMMENT 'Stock''s parts';\r\n");
  // Data without BLOBs: a column list without Photo.
  EXPECT_EQ(parts->ExportTableToSQL(false, false, false, false, true, false, false, false),
            u"INSERT INTO Parts (ID, Name, Qty, Made, Kind) VALUES (\r\n"
            u"\t105,\r\n"
            u"\t'Bolt''s',\r\n"
            u"\t3,\r\n"
            u"\tTODATE('3/5/2015 14:7:9:500','M/D/YYYY H24:N:S:Z'),\r\n"
            u"\t'K1'\r\n"
            u");\r\n");
  // The index without its drop.
  EXPECT_EQ(parts->ExportTableToSQL(false, false, true, false, false, false, false, false),
            u"CREATE UNIQUE INDEX ByName ON Parts (\r\n\tName DESC NOCASE\r\n);\r\n");
}

TEST_F(SQLScriptExportTest, AFirstFieldBLOBLeftOutGivesAColumnListAndStartsAtTheSecondValue) {
  TVLRFieldDefs fields;
  // The BLOB comes first so that leaving it out tests the separators: neither the column list nor
  // the values may begin with a comma.
  TVLRFieldDef& data = *fields.AddCreated();
  data.SetName(u"Data");
  data.SetFieldDefDataType(aftBlob, 0);
  TVLRFieldDef& n = *fields.AddCreated();
  n.SetName(u"N");
  n.SetFieldDefDataType(aftInteger, 0);
  TVLRFieldDef& memo = *fields.AddCreated();
  memo.SetName(u"Note");
  memo.SetFieldDefDataType(aftMemo, 0);
  memory_->CreateCursor(u"B", false)->CreateTable(&fields, nullptr, nullptr);
  TTableCursor b(*memory_, u"B");
  // Data gets the single byte FF, N gets 7 and Note stays empty. FF alone splits into the 6-bit
  // groups 63 and 48, which Base64 writes as "/w" and pads to "/w==".
  ASSERT_EQ(b.Insert({}, {{0, Bytes{0xFF}}}, {{1, 7}}), 0);
  EXPECT_EQ(b->ExportTableToSQL(false, false, false, false, true, false, false, false),
            u"INSERT INTO MEMORY B (N) VALUES (\r\n\t7\r\n);\r\n");
  // With BLOBs: no column list, an empty BLOB is NULL.
  EXPECT_EQ(b->ExportTableToSQL(false, false, false, false, true, true, false, false),
            u"INSERT INTO MEMORY B VALUES (\r\n\tTOBLOB ('/w==',MIME64),\r\n\t7,\r\n\tNULL\r\n);\r\n");
}

TEST_F(SQLScriptExportTest, TheDataPassLeavesTheCursorWhereItStood) {
  components_test::CreateContainerTables(*memory_);
  TTableCursor data(*memory_, components_test::kDataTable);
  for (const char* id : {"a", "b", "c"}) ASSERT_EQ(data.InsertContent(id, Bytes{1}), 0);
  // First puts the cursor ahead of the first row, so the two Next calls lead to "a" and then to
  // "b".
  data.First();
  ASSERT_TRUE(data.Next());
  ASSERT_TRUE(data.Next());
  // The address is kept, not the content: after the export the cursor must use the same buffer
  // again, not merely one with an equal row.
  uint8_t* const buffer = data->CurrentRecordBuffer();
  const WideString script = data->ExportTableToSQL(false, false, false, false, true, true, false, false);
  size_t inserts = 0;
  // Each search starts one character past the last hit. Three hits show that the export reads the
  // rows before the cursor's position too, not just those from "b" onwards.
  for (size_t at = script.find(u"INSERT"); at != WideString::npos; at = script.find(u"INSERT", at + 1)) ++inserts;
  EXPECT_EQ(inserts, 3u);
  EXPECT_EQ(data->CurrentRecordBuffer(), buffer);
  EXPECT_EQ(data.Text(components_test::kID), "b");
  // An intact buffer alone would not prove the position; moving on to "c" shows that the place in
  // the row order came back as well.
  ASSERT_TRUE(data.Next());
  EXPECT_EQ(data.Text(components_test::kID), "c");
  EXPECT_EQ(data->BLOBStreamCount(), 0);
}

TEST_F(SQLScriptExportTest, AViewIsWrittenWithItsColumnsCheckOptionAndComment) {
  // The view is described by its properties alone: no session is attached and nothing is created
  // or opened before the export.
  TVLRLocalCursor view;
  view.SetIsView(true);
  // The view is marked as in memory, yet the expected script has no MEMORY before its name, unlike
  // that of a table.
  view.SetInMemory(true);
  view.SetViewName(u"Cheap Parts");
  // The columns form one comma-separated string that the export splits up. "Part Name" gets
  // brackets for its blank and "select" for being a keyword, while ID stays bare.
  view.SetViewColumns(u"ID,Part Name,select");
  view.SetViewSelect(u"SELECT ID, Name, Qty FROM Parts WHERE Qty < 10");
  view.SetIsViewWithCheckOption(true);
  view.SetComment(u"Qty's under 10");
  const std::u16string tail =
      u" CASCADE;\r\n\r\nCREATE VIEW [Cheap Parts] (ID,[Part Name],[select]) AS\r\n"
      u"SELECT ID, Name, Qty FROM Parts WHERE Qty < 10\r\nWITH CHECK OPTION COMMENT 'Qty''s under 10';\r\n";
  // Brackets do not reach the column list; names that need them get them.
  for (bool brackets : {false, true}) {
    // The options for indexes, rows and foreign keys are on as well and add nothing to a view's
    // script.
    EXPECT_EQ(view.ExportTableToSQL(true, true, true, true, true, true, brackets, true),
              u"DROP VIEW [Cheap Parts]" + tail);
  }
  // With no columns the whole list in parentheses goes, and with neither check option nor comment
  // the semicolon stands on a line of its own.
  view.SetViewColumns(u"");
  view.SetIsViewWithCheckOption(false);
  view.SetComment(u"");
  EXPECT_EQ(view.ExportTableToSQL(true, false, false, false, false, false, true, false),
            u"CREATE VIEW [Cheap Parts] AS\r\nSELECT ID, Name, Qty FROM Parts WHERE Qty < 10\r\n;\r\n");
}

TEST(SQLScriptNameTest, ANameIsBareOnlyWhenTheLexerReadsItBackAsThatPlainWord) {
  struct TCase {
    std::u16string Name;
    bool Brackets;
    std::u16string Expected;
  };
  const std::vector<TCase> cases = {
      {u"Parts", false, u"Parts"},
      {u"Parts", true, u"[Parts]"},
      {u"_x1", false, u"_x1"},
      {u"Gr\u00f6\u00dfe", false, u"Gr\u00f6\u00dfe"},
      {u"two words", false, u"[two words]"},
      {u"a]b", false, u"[a]]b]"},
      {u"a]b", true, u"[a]]b]"},
      {u"select", false, u"[select]"},
      {u"TODATE", false, u"[TODATE]"},
      {u"1abc", false, u"[1abc]"},
      {u"@x", false, u"[@x]"},
      {u"it's", false, u"[it's]"},
      {u"a.b", false, u"[a.b]"},
      {u"x-y", false, u"[x-y]"},
      {u"<=", false, u"[<=]"},
      {u"", false, u"[]"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToAnsi(c.Name));
    EXPECT_EQ(SQLScriptName(c.Name, c.Brackets), c.Expected);
  }
}

TEST(SQLScriptValueTest, ValuesAreWrittenAsAnInsertReadsThem) {
  components_test::TEngineScope engine;
  struct TCase {
    const char* Name;
    std::function<void(TVLRVariant&)> Set;
    std::u16string Expected;
  };
  // A time without a date takes day zero of TDateTime, 12/30/1899. The 86399999 milliseconds are
  // one short of a full day (24 * 60 * 60 * 1000), hence 23:59:59:999. Floats get as many digits
  // as reading back requires: 0.1 needs one, 0.1 + 0.2 needs seventeen.
  const std::vector<TCase> cases = {
      {"null", [](TVLRVariant& v) { v.SetNull(bftSignedInt32); }, u"NULL"},
      {"date-time", [](TVLRVariant& v) { v.SetAsTDateTime(EncodeDateTime(2015, 3, 5, 14, 7, 9, 500)); },
       u"TODATE('3/5/2015 14:7:9:500','M/D/YYYY H24:N:S:Z')"},
      {"date before 1900", [](TVLRVariant& v) { v.SetAsTDate(EncodeDate(1850, 12, 31)); },
       u"TODATE('12/31/1850 0:0:0:0','M/D/YYYY H24:N:S:Z')"},
      {"a year of one digit keeps four",
       [](TVLRVariant& v) { v.SetAsVLRDateTime({DateTimeToVLRDate(EncodeDate(5, 1, 2)), 86399999}); },
       u"TODATE('1/2/0005 23:59:59:999','M/D/YYYY H24:N:S:Z')"},
      {"time", [](TVLRVariant& v) { v.SetAsTTime(EncodeTime(8, 0, 1, 2)); },
       u"TODATE('12/30/1899 8:0:1:2','M/D/YYYY H24:N:S:Z')"},
      {"quote doubled", [](TVLRVariant& v) { v.SetAsString("it's"); }, u"'it''s'"},
      {"wide text", [](TVLRVariant& v) { v.SetAsWideString(u"\u00e9'\u4e2d"); }, u"'\u00e9''\u4e2d'"},
      {"largest Int64", [](TVLRVariant& v) { v.SetAsInt64(std::numeric_limits<int64_t>::max()); },
       u"9223372036854775807"},
      {"negative", [](TVLRVariant& v) { v.SetAsInteger(-42); }, u"-42"},
      {"largest Cardinal", [](TVLRVariant& v) { v.SetAsCardinal(4294967295u); }, u"4294967295"},
      {"a tenth", [](TVLRVariant& v) { v.SetAsDouble(0.1); }, u"0.1"},
      {"a third needs 16 digits", [](TVLRVariant& v) { v.SetAsDouble(1.0 / 3); }, u"0.3333333333333333"},
      {"17 digits", [](TVLRVariant& v) { v.SetAsDouble(0.1 + 0.2); }, u"0.30000000000000004"},
      {"large", [](TVLRVariant& v) { v.SetAsDouble(1e300); }, u"1e+300"},
      {"small", [](TVLRVariant& v) { v.SetAsDouble(-2.5e-10); }, u"-2.5e-10"},
      {"currency", [](TVLRVariant& v) { v.SetAsCurrency(12.3456); }, u"12.3456"},
      {"single", [](TVLRVariant& v) { v.SetAsSingle(0.5f); }, u"0.5"},
      {"true", [](TVLRVariant& v) { v.SetAsBoolean(true); }, u"True"},
      {"false", [](TVLRVariant& v) { v.SetAsBoolean(false); }, u"False"},
      {"bytes as a BLOB", [](TVLRVariant& v) {
         // A quote, a semicolon and a zero byte would upset a plain literal; in Base64 they
         // vanish. The first three bytes give YSc7, and the zero left over gives AA==.
         uint8_t bytes[] = {'a', '\'', ';', 0};
         v.SetData(bytes, 4, bftBytes, true);
       },
       u"TOBLOB ('YSc7AA==',MIME64)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new variant for each case, so no type or value is left over from the one before.
    TVLRVariant value;
    c.Set(value);
    EXPECT_EQ(SQLScriptValueText(value), c.Expected);
  }
}

TEST(SQLScriptValueTest, EveryFloatTextReadsBackToItsValue) {
  // The fixed seed gives the same values on every run, so a failure can be repeated.
  std::mt19937_64 random(11);
  for (int i = 0; i < 20000; ++i) {
    // Random bit patterns, unlike random numbers from a range, spread over all exponents, very
    // large and very small. About one in 2048 is an infinity or a NaN and is skipped, as those
    // have no number text to read back.
    uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    if (!std::isfinite(value)) continue;
    const AnsiString text = WideToAnsi(SQLScriptFloatText(value));
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    // The longest text has a sign, 17 digits, a point and an exponent such as e-308: 1 + 17 + 1 +
    // 5 = 24.
    ASSERT_LE(text.size(), 24u) << text;
  }
}

TEST_F(SQLScriptExportTest, NumbersKeepTheirPointUnderACommaLocaleWhileOtherThreadsFormatNumbers) {
  TFormatSettingsScope saved;
  // The separator is a global setting. FloatToStr has to follow it, while the export must still
  // write 1.5, since a comma would split the number into two values.
  FormatSettings().DecimalSeparator = u',';
  TVLRFieldDefs fields;
  TVLRFieldDef& x = *fields.AddCreated();
  x.SetName(u"X");
  x.SetFieldDefDataType(aftDouble, 0);
  memory_->CreateCursor(u"F", false)->CreateTable(&fields, nullptr, nullptr);
  {
    // The block closes the inserting cursor before the loop opens cursors of its own on the table.
    TTableCursor f(*memory_, u"F");
    InsertRow(f, [](TVLRCursor& cursor) { SetField(cursor, 0, [](TVLRVariant& v) { v.SetAsDouble(1.5); }); });
  }
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  // Watches the opposite direction: if the export switched the global separator to a point for its
  // own use, even briefly, this thread could see "2.25" and count it as wrong.
  std::thread formatter([&] {
    while (!stop) {
      if (FloatToStr(2.25) != u"2,25") ++wrong;
    }
  });
  // Many rounds give the two threads time to meet; a single export could be over before the
  // formatter has started.
  for (int i = 0; i < 200; ++i) {
    TTableCursor f(*memory_, u"F");
    EXPECT_EQ(f->ExportTableToSQL(false, false, false, false, true, true, false, false),
              u"INSERT INTO MEMORY F VALUES (\r\n\t1.5\r\n);\r\n");
  }
  stop = true;
  formatter.join();
  EXPECT_EQ(wrong, 0);
}

TEST_F(SQLScriptExportTest, TheDatabaseScriptJoinsTablesThenForeignKeys) {
  // Without tables nothing is written, stored functions or not.
  EXPECT_EQ(memory_->ExportDatabaseToSQL(true, true, true, true, true, true, true, true, true, true), u"");
  CreatePartsTables(*memory_);
  // Structure and foreign keys only: Kinds, Parts, then a blank line and
  // the foreign keys.
  const std::u16string parts = PartsScript(u"MEMORY Parts", false);
  // Cuts the bare CREATE TABLE statement out of the full script, without the DROP TABLE before it
  // and from DROP INDEX onwards.
  const size_t create = parts.find(u"CREATE TABLE");
  const std::u16string parts_create = parts.substr(create, parts.find(u"DROP INDEX") - create);
  // The foreign keys follow after the last table, so each table they refer to already exists when
  // the script is run.
  EXPECT_EQ(memory_->ExportDatabaseToSQL(true, false, false, false, false, false, false, true, true, false),
            u"CREATE TABLE MEMORY Kinds (\r\n\tKind STRING (10),\r\nPRIMARY KEY PK_Kinds (Kind)\r\n);\r\n"
            u"\r\n" + parts_create + u"\r\n" + parts.substr(parts.find(u"ALTER TABLE")));
}

TEST_F(SQLScriptExportTest, TheDatabaseComponentOpensForTheExportAndClosesAgain) {
  // Disconnected first, so that the component alone opens the file and its state after the export
  // is its own doing.
  disk_->SetConnected(false);
  TVLRDatabase database;
  database.SetDatabaseName("package");
  database.SetDatabaseFileName(path_);
  const WideString script = database.ExportDatabaseToSQL(true, false, false, false, false, false, true, true, true, true);
  EXPECT_FALSE(database.GetConnected());
  // The container's two tables, in catalog order, and an empty foreign-key
  // part after them.
  EXPECT_EQ(script.rfind(u"CREATE TABLE [tblData] (\r\n\t[ID] STRING (255),\r\n", 0), 0u);
  EXPECT_NE(script.find(u"\r\nCREATE TABLE [tblSetting] ("), WideString::npos);
  // These five characters are the semicolon and line end of the last table, then the blank line
  // that introduces the foreign keys, with nothing after it.
  EXPECT_EQ(script.substr(script.size() - 5), u";\r\n\r\n");
}

TEST(SQLScriptRoutinesTest, ARoutineTextWithoutAFinalSemicolonGetsOne) {
  components_test::TEngineScope engine;
  TVLRWideStringList texts(0, 100, 10);
  // The first text ends in a semicolon and a lone CR. The CR is passed over in the search for the
  // semicolon, so none is added, and the separating CR LF yields "\r\r\n". The second has only
  // white space after END, so its semicolon lands behind that line break.
  texts.Add(u"CREATE FUNCTION A() BEGIN END;\r");
  texts.Add(u"CREATE FUNCTION B() BEGIN RESULT = A(); END \r\n");
  EXPECT_EQ(ExportRoutinesScript(texts),
            u"CREATE FUNCTION A() BEGIN END;\r\r\nCREATE FUNCTION B() BEGIN RESULT = A(); END \r\n;");
}

}  // namespace
}  // namespace vlr
