// The dataset over its cursor: buffer forms of the field types, fetching
// right after a post, sizes, the database-name rules, BLOB streams,
// bookmarks, record numbers, searches, filters, projection and the visible
// records.
#include "dbengine/components/vlr_data_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "dbengine/components/vlr_blob_stream.h"
#include "dbengine/components/vlr_components_messages.h"
#include "dbengine/components/vlr_data_set_list.h"
#include "dbengine/components/vlr_session.h"
#include "dbengine/components/vlr_session_list.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_variant.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "platform/db/date_time_fields.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/locale.h"
#include "platform/ui/form.h"
#include "tests/dbengine/components/support/vlr_database_error_text.h"
#include "tests/dbengine/components/vlr_data_set_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"
#include "tests/platform/db/support/test_memory_data_set.h"

namespace vlr {
namespace vlr_data_set_test {

using namespace data_set_test;
using test_util::FailureCode;

// Size matters for types that have a length, such as the 99 bytes of an aftBytes column; the other
// columns leave it at 0.
struct TColumn {
  WideString Name;
  TVLRAdvancedFieldType Type;
  int32_t Size = 0;
};

// A table of the database made through its session, with an index "pk" on
// its first column when asked.
void CreateTable(TVLRDatabase& database, WideStringView name, const std::vector<TColumn>& columns,
                 bool indexed = true) {
  TVLRFieldDefs fields;
  TVLRIndexDefs indexes;
  TVLRConstraintDefs constraints;
  for (const TColumn& column : columns) {
    TVLRFieldDef& field = *fields.AddCreated();
    field.SetName(column.Name);
    field.SetFieldDefDataType(column.Type, column.Size);
  }
  // The index takes the first column, so an indexed table needs at least one. The constraint list
  // stays empty: this index is a plain one that allows duplicates as far as the definitions here
  // say.
  if (indexed) {
    TVLRIndexDef& index = *indexes.AddCreated();
    index.SetName(u"pk");
    index.SetColumnCount(1);
    index.GetIndexColumn(0).SetFieldName(columns.front().Name);
  }
  // The cursor ends with the function, so a test opens the new table through a component of its
  // own.
  std::unique_ptr<TVLRCursor> cursor = database.Handle()->CreateCursor(name, false);
  cursor->CreateTable(&fields, &indexes, &constraints);
}

using components_test::DatabaseErrorText;

// The protected record size, as the framework asks for it.
class TSizedTable : public TVLRTable {
 public:
  int32_t RecordSizeForFramework() { return GetRecordSize(); }
};

class DataSetTest : public ::testing::Test {
 protected:
  TContainerFixture fixture_;
};

// ---- buffer forms ---------------------------------------------------------------------------

class BufferFormsTest : public DataSetTest {
 protected:
  // Id comes first and so carries the "pk" index, which FindKey searches later. Column A is never
  // assigned by the tests, since the engine numbers it.
  BufferFormsTest() {
    CreateTable(fixture_.Database(), u"tblTypes",
                {{u"Id", aftInteger},
                 {u"D", aftDate},
                 {u"T", aftTime},
                 {u"DT", aftDateTime},
                 {u"TS", aftTimeStamp},
                 {u"S", aftSingle},
                 {u"E", aftExtended},
                 {u"W", aftWideMemo},
                 {u"A", aftAutoIncShortint}});
    table_ = OpenTable(u"tblTypes", u"pk");
  }

  // The stored value of the current record's field, as the engine has it.
  TVLRVariant& Stored(WideStringView name) {
    // Reads past the TField objects straight into the shared value_, so the returned reference
    // holds good until the next call. Compare one column before asking for another.
    value_.Clear(bftUnknown);
    table_->GetFieldValue(value_, table_->VLRFieldDefs().GetDefNumberByName(name), true, true);
    return value_;
  }

  // As a member of the derived class it is destroyed before fixture_ in the base, so the table is
  // gone before its database.
  std::unique_ptr<TVLRTable> table_;
  TVLRVariant value_;
};

TEST_F(BufferFormsTest, EveryTypeKeepsItsValueInTheEngineForm) {
  struct TCase {
    const char* Name;
    TDateTime Value;
  };
  // The dates lie on both sides of day 0, 30 December 1899. Before it a TDateTime is negative, but
  // its fraction still counts forward from midnight: -1.25 is 06:00 on 29 December 1899. A
  // conversion that treats the value as one plain number gets such times wrong.
  const TCase cases[] = {
      {"a leap day in the afternoon", EncodeDateTime(2024, 2, 29, 13, 45, 30, 123)},
      {"the platform's day 0", 0},
      {"before the platform's day 0", EncodeDateTime(1066, 10, 14, 9, 30, 0, 0)},
      {"the first day", EncodeDate(1, 1, 1)},
      {"the last millisecond", EncodeDateTime(9999, 12, 31, 23, 59, 59, 999)},
  };
  int32_t id = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    table_->Insert();
    table_->FieldByName(u"Id").SetAsInteger(++id);
    // All four columns get the full date and time; D must keep the day alone and T the time of day
    // alone.
    table_->FieldByName(u"D").SetAsDateTime(c.Value);
    table_->FieldByName(u"T").SetAsDateTime(c.Value);
    table_->FieldByName(u"DT").SetAsDateTime(c.Value);
    table_->FieldByName(u"TS").SetAsDateTime(c.Value);
    table_->Post();
    // Right after a post the dataset still has the posted record in its buffer. The search makes
    // it fetch the row from the table, so the checks below see what was stored.
    ASSERT_TRUE(table_->FindKey({Variant(id)}));
    // For the leap day this gives Date 738945 and Time 49530123, that is 13:45:30.123 in
    // milliseconds. Day 0 gives 693594 and 0.
    const TTimeStamp stamp = DateTimeToTimeStamp(c.Value);
    // The engine's date is the day number, 1 January of year 1 being day 1;
    // its time the milliseconds since midnight.
    EXPECT_EQ(Stored(u"D").GetAsVLRDate(), stamp.Date);
    EXPECT_EQ(Stored(u"T").GetAsVLRTime(), stamp.Time);
    EXPECT_EQ(Stored(u"DT").GetAsTDateTime(), c.Value);
    EXPECT_EQ(Stored(u"TS").GetAsTDateTime(), c.Value);
    // The framework's buffer forms.
    int32_t day = 0;
    // GetData copies the raw buffer form, so the variable must have the matching type: a 32-bit
    // integer for a date or a time, a double for a date with time.
    ASSERT_TRUE(table_->FieldByName(u"D").GetData(&day));
    EXPECT_EQ(day, stamp.Date);
    int32_t msecs = 0;
    ASSERT_TRUE(table_->FieldByName(u"T").GetData(&msecs));
    EXPECT_EQ(msecs, stamp.Time);
    double since_year_one = 0;
    ASSERT_TRUE(table_->FieldByName(u"DT").GetData(&since_year_one));
    // For the leap day this is 738945 * 86400000 + 49530123 = 63844897530123. Even the last day of
    // 9999 stays far below 2^53, so the double is exact and can be compared for equality.
    EXPECT_EQ(since_year_one, stamp.Date * 86400000.0 + stamp.Time);
    // The cast to a reference throws when the column has been given another field class, so it
    // checks the class as well.
    const TSQLTimeStamp sql = dynamic_cast<TSQLTimeStampField&>(table_->FieldByName(u"TS")).AsSQLTimeStamp();
    EXPECT_EQ(sql.Year, DateTimeToSQLTimeStamp(c.Value).Year);
    EXPECT_EQ(sql.Fractions, DateTimeToSQLTimeStamp(c.Value).Fractions);
    // And back.
    EXPECT_EQ(table_->FieldByName(u"D").AsDateTime(), std::trunc(c.Value));
    EXPECT_EQ(table_->FieldByName(u"DT").AsDateTime(), c.Value);
    EXPECT_EQ(table_->FieldByName(u"TS").AsDateTime(), c.Value);
  }
}

TEST_F(BufferFormsTest, NumbersWideMemosAndNarrowAutoIncrements) {
  TFormatSettingsScope scope;
  // The single goes through its decimal text, which never takes the
  // locale's separator.
  FormatSettings().DecimalSeparator = u',';
  table_->Insert();
  table_->FieldByName(u"Id").SetAsInteger(7);
  // 0.1 has no exact binary form, so the nearest single is stored and reading gives that single
  // widened to a double, about 0.100000001, not the double 0.1.
  table_->FieldByName(u"S").SetAsFloat(0.1);
  // The division is done in double, and an extended column holds a double without loss. The
  // expected values therefore use 1.0 / 3 as well, not a long double division.
  table_->FieldByName(u"E").SetAsFloat(1.0 / 3);
  // The check mark lies outside Latin-1, so the text would not survive a detour through a one-byte
  // Latin-1 form.
  table_->SetWideMemoField(table_->FieldByName(u"W"), u"\u00dcn\u00efc\u00f8d\u00e9 \u2713");
  table_->Post();
  ASSERT_TRUE(table_->FindKey({Variant(int32_t{7})}));
  EXPECT_EQ(Stored(u"S").GetAsSingle(), 0.1f);
  EXPECT_EQ(table_->FieldByName(u"S").AsFloat(), static_cast<double>(0.1f));
  EXPECT_EQ(Stored(u"E").GetAsExtended(), static_cast<long double>(1.0 / 3));
  EXPECT_EQ(table_->FieldByName(u"E").AsFloat(), 1.0 / 3);
  EXPECT_EQ(table_->GetWideMemoField(table_->FieldByName(u"W")), u"\u00dcn\u00efc\u00f8d\u00e9 \u2713");
  EXPECT_EQ(table_->FieldByName(u"W").AsString(), u"\u00dcn\u00efc\u00f8d\u00e9 \u2713");
  // A one-byte auto-increment column reads in its four-byte field.
  EXPECT_EQ(Stored(u"A").GetAsInteger(), 1);
  // The first row of a new table gets 1, though the test never assigned the column.
  EXPECT_EQ(table_->FieldByName(u"A").AsInteger(), 1);
  // Asking for a wide memo from the single column must raise and name the field, not return an
  // empty text.
  EXPECT_NE(DatabaseErrorText([&] { table_->GetWideMemoField(table_->FieldByName(u"S")); })
                .find("Field S is not a wide memo field"),
            std::string::npos);
}

// ---- fetching, sizes, names -----------------------------------------------------------------------

TEST_F(DataSetTest, RightAfterAPostTheCurrentRecordIsTakenWithoutAReading) {
  fixture_.AddContent({{"a", Pattern(3, 1)}, {"b", Pattern(3, 2)}});
  std::unique_ptr<TTestCursor> cursor = OpenTestCursor(fixture_.Database(), components_test::kDataTable);
  TVLRTable table;
  table.SetDatabaseName(kAlias);
  table.SetTableName(components_test::kDataTable);
  table.SetIndexName(u"idx");
  table.SetExternalHandle(cursor.get());
  table.Open();
  // The second round edits the row c that the first one inserted. It is still current because
  // nothing moved the dataset in between.
  for (bool insert : {true, false}) {
    SCOPED_TRACE(insert ? "insert" : "edit");
    if (insert) {
      table.Insert();
      table.FieldByName(u"ID").SetAsString(u"c");
    } else {
      table.Edit();
      table.FieldByName(u"Flags").SetAsInteger(5);
    }
    // Taken after Insert or Edit, since beginning an edit may itself read the row. What is
    // measured is the Post and the field access after it.
    const int32_t reads = cursor->Reads;
    table.Post();
    EXPECT_EQ(cursor->Reads, reads);
    EXPECT_EQ(table.FieldByName(u"ID").AsString(), u"c");
  }
  table.Next();
  // Shows that the counter does count, so that the equality in the loop means something.
  EXPECT_GT(cursor->Reads, 0);
  table.Close();
}

TEST_F(DataSetTest, OptimalPageSizeAndRecordsBeyond65535Bytes) {
  // The record on disk is one byte longer than the column here: 99 bytes make 100, and 70000 make
  // 70001.
  CreateTable(fixture_.Database(), u"tblSmall", {{u"B", aftBytes, 99}}, false);
  CreateTable(fixture_.Database(), u"tblLarge", {{u"B", aftBytes, 70000}}, false);
  std::unique_ptr<TVLRTable> small = OpenTable(u"tblSmall");
  EXPECT_EQ(small->GetDiskRecordSize(), 100);
  EXPECT_EQ(small->GetOptimalPageSize(), 65521);
  TSizedTable large;
  large.SetDatabaseName(kAlias);
  large.SetTableName(u"tblLarge");
  large.Open();
  EXPECT_EQ(large.GetDiskRecordSize(), 70001);
  // The small record gets a page of 65521. A record of 70001 does not fit into that, so the page
  // grows with it, to 70022.
  EXPECT_EQ(large.GetOptimalPageSize(), 70001 + 21);
  EXPECT_GT(large.RecordSizeForFramework(), 70000);
  const Bytes bytes = Pattern(70000, 9);
  large.Insert();
  large.FieldByName(u"B").SetAsBytes(bytes);
  large.Post();
  large.Close();
  // Closing and opening again makes the value come from the file and not from the buffer of the
  // insert. The table has a single row, so Open already stands on it.
  large.Open();
  EXPECT_EQ(large.FieldByName(u"B").AsBytes(), bytes);
  TVLRTable closed;
  // Both questions need an open table and raise otherwise, with a code of their own each.
  EXPECT_EQ(FailureCode([&] { closed.GetOptimalPageSize(); }), 11623);
  EXPECT_EQ(FailureCode([&] { closed.GetDiskRecordSize(); }), 11627);
}

TEST_F(DataSetTest, InMemoryAndDatabaseNameRules) {
  TVLRTable table;
  table.SetDatabaseName(kAlias);
  table.SetInMemory(true);
  EXPECT_EQ(table.GetDatabaseName(), "MEMORY");
  // Turning the in-memory setting off does not bring the former name back; the program has to set
  // the database name again, as the next step does.
  table.SetInMemory(false);
  EXPECT_EQ(table.GetDatabaseName(), "MEMORY");
  table.SetDatabaseName(kAlias);
  // A usage flag makes the table take hold of its database without being opened. While it is held,
  // the same name may be set again but a different one raises; clearing the flag lets the database
  // go.
  table.SetUsageFlag(kDBFlagTableOperation, true);
  ASSERT_NE(table.Database(), nullptr);
  table.SetDatabaseName(kAlias);
  EXPECT_EQ(DatabaseErrorText([&] { table.SetDatabaseName("other"); }),
            "Cannot perform this operation on an open database 1");
  table.SetUsageFlag(kDBFlagTableOperation, false);
  EXPECT_EQ(table.Database(), nullptr);
  table.SetDatabaseName("unknown");
  table.SetTableName(u"tblData");
  // An unknown name is accepted when it is set and fails when the table opens, which leaves the
  // table inactive.
  EXPECT_EQ(FailureCode([&] { table.Open(); }), 11245);
  EXPECT_FALSE(table.GetActive());
}

TEST_F(DataSetTest, OpenFailuresAreSilentInsideAFormStillBeingCreated) {
  TForm form;
  form.BeginLoading();
  // Made by the form's own creation, after its stored components were read.
  TVLRTable& table = form.CreateComponent<TVLRTable>(&form);
  table.SetDatabaseName("nowhere");
  table.SetTableName(components_test::kDataTable);
  // Would raise outside loading. Here the failure shows in GetActive alone, so code that opens
  // tables while a form loads has to check it.
  table.Open();
  EXPECT_FALSE(table.GetActive());
  form.EndLoading();
  // The same call on the same table raises once loading has ended.
  EXPECT_EQ(FailureCode([&] { table.Open(); }), 11245);
}

TEST_F(DataSetTest, DatasetsJoinTheProcessListAndSetTheDesignModeFlag) {
  // Counted relative to what is there already, since the list belongs to the whole process and the
  // fixture may have datasets in it.
  const int32_t before = DataSetList().Count();
  {
    TVLRTable table;
    EXPECT_EQ(DataSetList().Count(), before + 1);
    EXPECT_TRUE(DataSetList().Contains(table));
  }
  EXPECT_EQ(DataSetList().Count(), before);
  // The flag is shared by the process. If it were already set, the checks below would prove
  // nothing.
  ASSERT_FALSE(DataSetDesignMode());
  TComponent designed;
  designed.SetDesigning(true);
  {
    // The table learns of design mode from its owner when it is constructed. The flag it sets
    // outlives it: the next table has no designing owner, yet its cursor is in design mode.
    TVLRTable table(&designed);
    EXPECT_TRUE(DataSetDesignMode());
  }
  // Every cursor a table makes from now on is in design mode.
  std::unique_ptr<TVLRTable> table = OpenTable(components_test::kDataTable);
  EXPECT_TRUE(table->Handle()->IsDesignMode());
  // Put back by hand, because nothing else here clears it and later tests in the process would get
  // design-mode cursors.
  SetDataSetDesignMode(false);
}

TEST_F(DataSetTest, ADatabaseMadeBeforeItsSessionJoinsItWhenADatasetOpens) {
  TVLRDatabase database;
  // No session has this name yet, so the database belongs to the default session for now, as the
  // assertion below confirms.
  database.SetSessionName("Later");
  database.SetDatabaseFileName(fixture_.Path());
  database.SetDatabaseName("late");
  database.CryptoParams().SetPassword(data_set_test::kPassword);
  database.CryptoParams().SetCryptoAlgorithm(craRijndael_128);
  database.CryptoParams().SetCryptoMode(acmCBC);
  ASSERT_EQ(database.Session(), DefaultSession());
  TVLRSession session;
  session.SetSessionName("Later");
  TVLRTable table;
  table.SetSessionName("Later");
  table.SetDatabaseName("late");
  table.SetTableName(components_test::kDataTable);
  // Opening looks for "late" in the session "Later", and this is where the database changes over
  // to it. The session becomes active on the way, without having been opened by the program.
  table.Open();
  EXPECT_EQ(database.Session(), &session);
  EXPECT_EQ(table.Database(), &database);
  EXPECT_TRUE(session.GetActive());
  table.Close();
}

// ---- BLOB streams ---------------------------------------------------------------------------

TEST_F(DataSetTest, AWriteStreamStartsEmptyAndTheTruncationCountsAsAChange) {
  fixture_.AddContent({{"a", Pattern(500, 1)}});
  std::unique_ptr<TVLRTable> table = OpenTable(components_test::kDataTable, u"idx");
  table->Edit();
  {
    // Opening with bmWrite already drops the 500 stored bytes. The stream is closed at the end of
    // the block without a single write.
    std::unique_ptr<TStream> stream = table->CreateBlobStream(&table->FieldByName(u"Val"), bmWrite);
    EXPECT_EQ(stream->GetSize(), 0);
  }
  // If the truncation did not mark the field as changed, the post could leave the old 500 bytes in
  // place.
  EXPECT_TRUE(dynamic_cast<TBlobField&>(table->FieldByName(u"Val")).Modified);
  table->Post();
  EXPECT_TRUE(ReadBlob(*table, u"Val").empty());
  // A BLOB left empty reads back as null, not as a value of length 0.
  EXPECT_TRUE(table->FieldByName(u"Val").IsNull());
}

TEST_F(DataSetTest, ReadOnlyDatasetsAndForeignDatasetsRefuseStreams) {
  fixture_.AddContent({{"a", Pattern(5, 1)}});
  TVLRTable table;
  table.SetDatabaseName(kAlias);
  table.SetTableName(components_test::kDataTable);
  table.SetReadOnly(true);
  table.Open();
  TField& val = table.FieldByName(u"Val");
  EXPECT_EQ(ReadBlob(table, u"Val"), Pattern(5, 1));
  // Building the stream directly and asking the dataset for one are checked in different places,
  // hence 10106 here and 10107 below.
  EXPECT_EQ(FailureCode([&] { TVLRBlobStream stream(val, bmReadWrite); }), 10106);
  EXPECT_EQ(FailureCode([&] { table.CreateBlobStream(&val, bmWrite); }), 10107);
  EXPECT_NE(DatabaseErrorText([&] { table.Insert(); }).find("read-only"), std::string::npos);
  TTestMemoryDataSet foreign({{u"B", ftBlob}});
  foreign.Open();
  // Refused even for reading: what counts is the kind of dataset the field belongs to, not the
  // open mode.
  EXPECT_EQ(FailureCode([&] { TVLRBlobStream stream(foreign.FieldByName(u"B"), bmRead); }), 11633);
}

TEST_F(DataSetTest, AStreamTheCursorEndedRaisesOnEveryLaterCall) {
  fixture_.AddContent({{"a", Pattern(5, 1)}});
  std::unique_ptr<TVLRTable> table = OpenTable(components_test::kDataTable, u"idx");
  // A post stores a write stream the program still holds and ends it.
  table->Edit();
  // Kept across the Post on purpose. The object still exists afterwards, but the cursor has ended
  // it.
  std::unique_ptr<TStream> writer = table->CreateBlobStream(&table->FieldByName(u"Val"), bmWrite);
  const Bytes written = Pattern(3000, 4);
  writer->WriteBuffer(written.data(), static_cast<int32_t>(written.size()));
  table->Post();
  uint8_t byte = 0;
  EXPECT_EQ(FailureCode([&] { writer->Read(&byte, 1); }), kBlobStreamEndedCode);
  EXPECT_EQ(FailureCode([&] { writer->Write(&byte, 1); }), kBlobStreamEndedCode);
  EXPECT_EQ(FailureCode([&] { writer->GetSize(); }), kBlobStreamEndedCode);
  // Destroying an ended stream must not disturb the stored value, which the next line reads back
  // in full.
  writer.reset();
  EXPECT_EQ(ReadBlob(*table, u"Val"), written);
  // Closing one of two streams of a field ends the other.
  std::unique_ptr<TStream> first = table->CreateBlobStream(&table->FieldByName(u"Val"), bmRead);
  std::unique_ptr<TStream> second = table->CreateBlobStream(&table->FieldByName(u"Val"), bmRead);
  // The program still owns the second stream and has to free it, but can no longer use it, even
  // though both were opened just for reading.
  first.reset();
  EXPECT_EQ(FailureCode([&] { second->Seek(0, TSeekOrigin::soBeginning); }), kBlobStreamEndedCode);
  second.reset();
  EXPECT_EQ(ReadBlob(*table, u"Val"), written);
}

// ---- bookmarks, record numbers --------------------------------------------------------------

TEST_F(DataSetTest, BookmarkComparisons) {
  fixture_.AddContent({{"a", {}}, {"b", {}}, {"c", {}}});
  std::unique_ptr<TVLRTable> table = OpenTable(components_test::kDataTable, u"idx");
  table->First();
  const TBookmark a = table->GetBookmark();
  table->Next();
  const TBookmark b = table->GetBookmark();
  table->Next();
  const TBookmark c = table->GetBookmark();
  // Removes c after its bookmark was taken, so that c stands for a row that no longer exists. The
  // dataset moves to b, the last row left.
  table->Delete();
  struct TCase {
    const char* Name;
    TBookmark B1, B2;
    int32_t Expected;
  };
  // An empty bookmark gives 1 as the first argument and -1 as the second. A deleted row does not
  // keep its old place: c stood behind a in the index, yet comparing c with a gives -1.
  const TCase cases[] = {
      {"both empty", {}, {}, 0},        {"the first empty", {}, a, 1},  {"the second empty", a, {}, -1},
      {"before", a, b, -1},             {"after", b, a, 1},             {"the same", b, b, 0},
      {"a deleted record", c, a, -1},   {"against a deleted one", b, c, 1},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Name);
    EXPECT_EQ(table->CompareBookmarks(test.B1, test.B2), test.Expected);
  }
  EXPECT_TRUE(table->BookmarkValid(a));
  EXPECT_FALSE(table->BookmarkValid(c));
  EXPECT_FALSE(table->BookmarkValid({}));
  // The comparisons leave the dataset where it was.
  EXPECT_EQ(table->FieldByName(u"ID").AsString(), u"b");
  // Really moves the cursor: with c deleted, b is the last row, so one step reaches the end. Had a
  // comparison left the cursor elsewhere, this would show it.
  table->Next();
  EXPECT_TRUE(table->Eof());
}

TEST_F(DataSetTest, RecordNumbers) {
  fixture_.AddContent({{"a", {}}, {"b", {}}, {"c", {}}});
  std::unique_ptr<TVLRTable> table = OpenTable(components_test::kDataTable, u"idx");
  table->Last();
  EXPECT_EQ(table->RecNo(), 3);
  // Numbers start at 1. Zero is refused and the dataset stays on c.
  EXPECT_EQ(FailureCode([&] { table->SetRecNo(0); }), 11622);
  EXPECT_EQ(table->FieldByName(u"ID").AsString(), u"c");
  table->SetRecNo(2);
  EXPECT_EQ(table->FieldByName(u"ID").AsString(), u"b");
  EXPECT_EQ(table->RecNo(), 2);
  table->Next();
  EXPECT_EQ(table->FieldByName(u"ID").AsString(), u"c");
  table->Insert();
  // A row still being inserted has no number yet and reports -1.
  EXPECT_EQ(table->RecNo(), -1);
  table->Cancel();
  EXPECT_EQ(table->RecordCount(), 3);
  TVLRTable closed;
  // A closed table answers 0 and does not raise, unlike the size questions tested above.
  EXPECT_EQ(closed.RecordCount(), 0);
}

// ---- searches, filters ------------------------------------------------------------------------

class FilteredContentTest : public DataSetTest {
 protected:
  // Gives a to e the Flags 0 to 4, the numbers the filters below refer to. Posting while walking
  // is fine because the walk follows the index on ID and changes Flags alone.
  FilteredContentTest() {
    fixture_.AddContent({{"a", {}}, {"b", {}}, {"c", {}}, {"d", {}}, {"e", {}}});
    table_ = OpenTable(components_test::kDataTable, u"idx");
    int32_t flags = 0;
    for (table_->First(); !table_->Eof(); table_->Next()) {
      table_->Edit();
      table_->FieldByName(u"Flags").SetAsInteger(flags++);
      table_->Post();
    }
  }

  // Goes through the rows visible under the current filter and range, and leaves the table at Eof.
  std::vector<std::string> Ids() {
    std::vector<std::string> ids;
    for (table_->First(); !table_->Eof(); table_->Next()) ids.push_back(WideToUtf8(table_->FieldByName(u"ID").AsString()));
    return ids;
  }

  std::unique_ptr<TVLRTable> table_;
};

TEST_F(FilteredContentTest, FindRecordFiltersForTheSearchOnly) {
  // The filter text is set but not switched on. The Find methods apply it for their own search, so
  // d (3) and e (4) are found while all five rows remain visible.
  table_->SetFilter(u"Flags >= 3");
  EXPECT_TRUE(table_->FindFirst());
  EXPECT_EQ(table_->FieldByName(u"ID").AsString(), u"d");
  EXPECT_FALSE(table_->Filtered());
  EXPECT_EQ(table_->RecordCount(), 5);
  EXPECT_TRUE(table_->FindNext());
  EXPECT_EQ(table_->FieldByName(u"ID").AsString(), u"e");
  // There is no match after e. The failed search stays on e, as FindPrior shows by arriving at d
  // next.
  EXPECT_FALSE(table_->FindNext());
  EXPECT_TRUE(table_->FindPrior());
  EXPECT_EQ(table_->FieldByName(u"ID").AsString(), u"d");
  EXPECT_TRUE(table_->FindLast());
  EXPECT_EQ(table_->FieldByName(u"ID").AsString(), u"e");
  EXPECT_EQ(Ids(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

TEST_F(FilteredContentTest, FilterChangesMoveToTheFirstRecord) {
  table_->SetFilter(u"Flags >= 2");
  table_->SetFilteredValue(true);
  EXPECT_EQ(Ids(), (std::vector<std::string>{"c", "d", "e"}));
  table_->Last();
  // The filter is already on. Setting it again still moves to the first visible row, so a caller
  // cannot count on keeping its position.
  table_->SetFilteredValue(true);
  EXPECT_EQ(table_->FieldByName(u"ID").AsString(), u"c");
  EXPECT_TRUE(table_->Bof());
  table_->Last();
  // Works together with the filter text: a row has to pass both. Of c, d and e the handler turns c
  // away, which leaves d and e.
  table_->SetOnFilterRecordValue([](TDataSet& data_set, bool& accept) {
    accept = data_set.FieldByName(u"ID").AsString() != u"c";
  });
  EXPECT_EQ(table_->FieldByName(u"ID").AsString(), u"d");
  EXPECT_EQ(Ids(), (std::vector<std::string>{"d", "e"}));
  // The handler stays in force when the text changes: b to e have Flags of at least 1, and c is
  // still turned away.
  table_->SetFilter(u"Flags >= 1");
  EXPECT_EQ(Ids(), (std::vector<std::string>{"b", "d", "e"}));
  // Switches off the handler along with the text, so c comes back too.
  table_->SetFilteredValue(false);
  EXPECT_EQ(Ids(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

TEST_F(FilteredContentTest, LookupKeepsTheCurrentRecord) {
  table_->First();
  table_->Next();
  // Finds d and returns its Flags, 3, while the dataset stays on b.
  const Variant value = table_->Lookup(u"ID", Variant(WideString(u"d")), u"Flags");
  EXPECT_EQ(value.AsInt64(), 3);
  EXPECT_EQ(table_->FieldByName(u"ID").AsString(), u"b");
  EXPECT_EQ(table_->Lookup(u"ID", Variant(WideString(u"x")), u"Flags").VarType(), VT_NULL);
  // Goes from b to c, which shows that the cursor's own position was restored after the look-ups
  // and not just the visible field values.
  table_->Next();
  EXPECT_EQ(table_->FieldByName(u"ID").AsString(), u"c");
  // Unlike Lookup, Locate moves to the row it finds.
  EXPECT_TRUE(table_->Locate(u"Flags", Variant(int32_t{4}), {}));
  EXPECT_EQ(table_->FieldByName(u"ID").AsString(), u"e");
  EXPECT_FALSE(table_->Locate(u"ID", Variant(WideString(u"B")), {}));
  EXPECT_TRUE(table_->Locate(u"ID", Variant(WideString(u"B")), {loCaseInsensitive}));
  EXPECT_EQ(table_->FieldByName(u"ID").AsString(), u"b");
}

TEST_F(FilteredContentTest, GotoCurrentCountsNamesThatDifferInCaseAsTheSame) {
  std::unique_ptr<TVLRTable> other = OpenTable(u"TBLDATA", u"idx");
  other->Last();
  table_->GotoCurrent(*other);
  EXPECT_EQ(table_->FieldByName(u"ID").AsString(), u"e");
  std::unique_ptr<TVLRTable> settings = OpenTable(components_test::kSettingTable);
  EXPECT_NE(DatabaseErrorText([&] { table_->GotoCurrent(*settings); }).find("tables are different"),
            std::string::npos);
  settings->Close();
  // The settings table is also a different one, but the text speaks of tables that are not opened,
  // so that check comes first.
  EXPECT_NE(DatabaseErrorText([&] { table_->GotoCurrent(*settings); }).find("tables are not opened"),
            std::string::npos);
}

TEST_F(FilteredContentTest, ProjectionReopensOnlyForNewNames) {
  int32_t opens = 0;
  table_->AfterOpen = [&](TDataSet&) { ++opens; };
  TVLRWideStringList names(0, 4, 64);
  TVLRWideStringList aliases(0, 4, 64);
  for (const char16_t* name : {u"ID", u"Val", u"Flags"}) {
    names.Add(name);
    aliases.Add(name);
  }
  // Each name serves as its own alias, so the projection would change nothing and the table is not
  // opened again.
  table_->ApplyProjection(names, aliases);
  EXPECT_EQ(opens, 0);
  names.Clear();
  aliases.Clear();
  names.Add(u"Flags");
  aliases.Add(u"Number");
  names.Add(u"ID");
  aliases.Add(u"Name");
  // A new order and new aliases do need a reopening. From then on the fields are reached by the
  // aliases: Number is Flags and Name is ID.
  table_->ApplyProjection(names, aliases);
  EXPECT_EQ(opens, 1);
  EXPECT_TRUE(table_->IsProjectionSet());
  ASSERT_EQ(table_->FieldCount(), 2);
  table_->First();
  EXPECT_EQ(table_->FieldByName(u"Name").AsString(), u"a");
  EXPECT_EQ(table_->FieldByName(u"Number").AsInteger(), 0);
}

TEST_F(FilteredContentTest, VisibleRecordsUnderAFilterAndARange) {
  // The range leaves b, c and d, and the filter drops c, whose Flags are 2. The change below
  // therefore applies to b and d.
  table_->SetRange({Variant(WideString(u"b"))}, {Variant(WideString(u"d"))});
  table_->SetFilter(u"Flags <> 2");
  table_->SetFilteredValue(true);
  TVLRWideStringList names(0, 4, 64);
  names.Add(u"Flags");
  TVLRVariant hundred;
  hundred.SetAsInteger(100);
  // Runs parallel to the names, one value for each. The array holds plain pointers, so the variant
  // has to live until the call returns.
  TVLRVariant* values[] = {&hundred};
  table_->UpdateVisibleRecords(names, values);
  // The filter is still on, and b and d still pass it because 100 is not 2.
  EXPECT_EQ(Ids(), (std::vector<std::string>{"b", "d"}));
  table_->SetFilteredValue(false);
  table_->CancelRange();
  std::vector<int32_t> flags;
  for (table_->First(); !table_->Eof(); table_->Next()) flags.push_back(table_->FieldByName(u"Flags").AsInteger());
  // The rows hidden by the range (a and e) and by the filter (c) keep 0, 4 and 2.
  EXPECT_EQ(flags, (std::vector<int32_t>{0, 100, 2, 100, 4}));
  // Set again because CancelRange removed it. The filter now picks the two rows changed above, so
  // the deletion takes b and d.
  table_->SetRange({Variant(WideString(u"b"))}, {Variant(WideString(u"d"))});
  table_->SetFilter(u"Flags = 100");
  table_->SetFilteredValue(true);
  table_->DeleteVisibleRecords();
  EXPECT_TRUE(table_->IsEmpty());
  // The filter and the range have to go before the count of what is left, or a, c and e would stay
  // hidden.
  table_->SetFilteredValue(false);
  table_->CancelRange();
  EXPECT_EQ(Ids(), (std::vector<std::string>{"a", "c", "e"}));
}

}  // namespace vlr_data_set_test
}  // namespace vlr
