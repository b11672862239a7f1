// The local cursor's table half: creating on open and the design-mode
// recreate check, the codes of the table operations, table streams (a disk
// cursor refuses before anything changes; a damaged stream leaves the memory
// table whole), projections.
#include "dbengine/components/vlr_local_cursor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/tables/vlr_view_def.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/components/support/vlr_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

using components_test::Bytes;
using components_test::kDataIndex;
using components_test::kDataTable;
using components_test::kID;
using components_test::kVal;
using components_test::TTableCursor;
using test_util::Failure;
using test_util::FailureCode;

// The fixture puts kDataTable into a memory database and into a database file, so a test can run
// the same operation against both. Tests reach the table in two ways: NewCursor gives a closed
// TVLRLocalCursor for operations on the table as a whole, while TTableCursor gives an open one for
// rows, fields and keys. Failures come back as native error codes through FailureCode and Failure,
// and many tests then read the table again through a fresh cursor to see what the operation left
// behind.
class LocalCursorTest : public ::testing::Test {
 protected:
  // The file is made before disk_ connects to it; disk_ itself is already constructed by then, but
  // only holds the path.
  LocalCursorTest() {
    memory_->SetConnected(true);
    components_test::CreateContainerTables(*memory_);
    components_test::CreateContainerFile(path_);
    disk_->SetConnected(true);
  }

  // A new closed cursor of the session on the table.
  static std::unique_ptr<TVLRLocalCursor> NewCursor(TVLRLocalSession& session, WideStringView table) {
    // With false, a view's name also gives a plain table cursor; the view test below needs that to
    // drop a view through DeleteTable.
    std::unique_ptr<TVLRCursor> cursor = session.CreateCursor(table, false);
    cursor->SetInMemory(session.InMemory());
    cursor->SetTemporary(session.Temporary());
    // Ownership moves from the base pointer to the derived one. For any other cursor class the
    // cast would give null, and callers use the result unchecked, so they depend on a local
    // session creating a TVLRLocalCursor.
    return std::unique_ptr<TVLRLocalCursor>(dynamic_cast<TVLRLocalCursor*>(cursor.release()));
  }

  // The ids in cursor order. A newly opened cursor stands before the first row, so Next alone
  // reaches them all, and a null ID appears as "<null>" instead of shortening the list.
  static std::vector<std::string> IDs(TVLRLocalSession& session) {
    TTableCursor data(session, kDataTable);
    std::vector<std::string> ids;
    while (data.Next()) ids.push_back(data.Text(kID).value_or("<null>"));
    return ids;
  }

  // Declaration order matters: the engine scope and the folder are built before the sessions and
  // destroyed after them, and path_ needs folder_ to exist.
  components_test::TEngineScope engine_;
  storage_test::TTestFolder folder_;
  WideString path_ = folder_.WidePath("package.vdb");
  std::unique_ptr<TVLRLocalSession> memory_ = components_test::NewMemorySession();
  std::unique_ptr<TVLRLocalSession> disk_ = components_test::NewFileSession(path_);
};

TEST_F(LocalCursorTest, TheLayoutFollowsTheFields) {
  TTableCursor data(*disk_, kDataTable);
  const TVLRFieldDef& last = *data->FieldDefs().GetDef(data->FieldDefs().Count() - 1);
  // The end of the last field's data, from which the other offsets follow. With a last field at
  // offset 20 and 4 bytes long, e is 24: bookmark and key start at 24, the key buffer takes 30
  // bytes, and the record ends at 31, where calculated fields begin.
  const int32_t e = last.MemoryOffset() + last.MemoryDataSize();
  EXPECT_EQ(data->BookmarkOffset(), e);
  EXPECT_EQ(data->KeyOffset(), e);
  EXPECT_EQ(data->KeyBufferSize(), e + 6);
  EXPECT_EQ(data->RecordSize(), e + 7);
  EXPECT_EQ(data->RecordBufferSize(), e + 7);
  EXPECT_EQ(data->CalculatedFieldsOffset(), e + 7);
  EXPECT_EQ(data->MemoryTableAllocBy(), 1000);
  // Without a projection visible field i refers to field i; ApplyProjection changes this mapping.
  for (int32_t i = 0; i < data->VisibleFieldDefs().Count(); ++i) {
    EXPECT_EQ(data->VisibleFieldDefs().GetDef(i)->FieldNoReference(), i);
  }
}

// One cursor is closed and reopened with different definitions each time; the field count after
// the open tells whether the table was kept or recreated.
TEST_F(LocalCursorTest, AMemoryTableIsCreatedOnOpenAndRecreatedInDesignModeOnlyWhileEmpty) {
  TVLRFieldDefs fields;
  TVLRIndexDefs indexes;
  components_test::DataTableDefs(fields, indexes);
  auto cursor = NewCursor(*memory_, u"Fresh");
  cursor->OpenTableByFieldDefs(&fields, &indexes, nullptr);
  EXPECT_TRUE(cursor->IsOpen());
  EXPECT_EQ(cursor->FieldDefs().Count(), 3);
  cursor->CloseTable();
  EXPECT_TRUE(memory_->TableExists(u"Fresh"));

  // One more field: an empty table takes it in design mode, not otherwise.
  TVLRFieldDefs wider;
  TVLRIndexDefs wider_indexes;
  components_test::DataTableDefs(wider, wider_indexes);
  TVLRFieldDef& extra = *wider.AddCreated();
  extra.SetName(u"Extra");
  extra.SetFieldDefDataType(aftInteger, 0);
  // Outside design mode the differing definitions are ignored, even though the table is empty, and
  // it opens with its stored three fields.
  cursor->OpenTableByFieldDefs(&wider, &wider_indexes, nullptr);
  EXPECT_EQ(cursor->FieldDefs().Count(), 3);
  cursor->CloseTable();
  cursor->SetIsDesignMode(true);
  // Only the case of a name differs: the same definitions.
  fields.GetDef(0)->SetName(u"id");
  cursor->OpenTableByFieldDefs(&fields, &indexes, nullptr);
  // Still "ID": a recreated table would have taken the "id" of the definitions passed in.
  EXPECT_EQ(cursor->FieldDefs().GetDef(0)->Name(), u"ID");
  cursor->CloseTable();
  // Design mode, an empty table and a real difference now come together, so the table is recreated
  // and goes from three fields to four.
  cursor->OpenTableByFieldDefs(&wider, &wider_indexes, nullptr);
  EXPECT_EQ(cursor->FieldDefs().Count(), 4);
  cursor->CloseTable();
  {
    // A single row is enough to protect the table from the next open, whose definitions have three
    // fields against the stored four.
    TTableCursor rows(*memory_, u"Fresh");
    ASSERT_EQ(rows.InsertContent("kept", {1}), 0);
  }
  TVLRFieldDefs narrow;
  TVLRIndexDefs narrow_indexes;
  components_test::DataTableDefs(narrow, narrow_indexes);
  cursor->OpenTableByFieldDefs(&narrow, &narrow_indexes, nullptr);
  EXPECT_EQ(cursor->FieldDefs().Count(), 4);
  EXPECT_EQ(cursor->GetRecordCount(), 1);
  // CreateTable of a memory table that exists replaces it.
  cursor->CreateTable(&narrow, &narrow_indexes, nullptr);
  EXPECT_FALSE(cursor->IsOpen());
  // Null definitions open the table as it is stored, so the three fields seen here come from
  // CreateTable and not from this call.
  cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
  EXPECT_EQ(cursor->FieldDefs().Count(), 3);
  EXPECT_EQ(cursor->GetRecordCount(), 0);
}

TEST_F(LocalCursorTest, TableOperationsRaiseTheirCodes) {
  auto other = components_test::NewFileSession(path_);
  other->SetConnected(true);
  TVLRLocalSession temp;
  temp.SetTemporary(true);
  temp.SetConnected(true);
  TVLRIndexDef index;
  // The table already has an index of this name, which is what leads AddIndex to its name-in-use
  // code.
  index.SetName(kDataIndex);
  index.SetColumnCount(1);
  index.GetIndexColumn(0).SetFieldName(u"ID");
  TVLRConstraintDefForeignKey key;
  TMemoryStream stream;
  struct TCase {
    const char* Name;
    std::function<void()> Body;
    int32_t Code;
  };
  // The order of the cases matters. The RenameField case on the disk table starts a transaction on
  // other and leaves it open, and the DeleteTable and RenameTable cases after it depend on that
  // transaction.
  const std::vector<TCase> cases = {
      {"DeleteTable of an unknown memory name", [&] { NewCursor(*memory_, u"nothing")->DeleteTable(false); }, 10027},
      {"DeleteTable of an unknown temporary name", [&] { NewCursor(temp, u"nothing")->DeleteTable(false); }, 10027},
      {"EmptyTable of an unknown memory name", [&] { NewCursor(*memory_, u"nothing")->EmptyTable(); }, 10073},
      {"RenameTable of an unknown memory name", [&] { NewCursor(*memory_, u"nothing")->RenameTable(u"x"); }, 10151},
      {"RenameField of an unknown memory name", [&] { NewCursor(*memory_, u"nothing")->RenameField(u"a", u"b"); },
       11166},
      {"opening an unknown memory table", [&] { NewCursor(*memory_, u"nothing")->OpenTableByFieldDefs(nullptr, nullptr, nullptr); },
       12434},
      {"SaveTableToStream without a table", [&] {
         NewCursor(*memory_, u"nothing")->SaveTableToStream(stream, acaNone, 0, 4096, false, false);
       },
       10154},
      {"SaveTableToStream without a session", [&] {
         // Constructed directly instead of through a session, so the cursor has none to ask for
         // its database.
         TVLRLocalCursor cursor;
         cursor.SaveTableToStream(stream, acaNone, 0, 4096, false, false);
       },
       11762},
      {"SaveTableToStream of an unconnected session", [&] {
         TVLRLocalSession unconnected;
         auto cursor = NewCursor(unconnected, kDataTable);
         cursor->SaveTableToStream(stream, acaNone, 0, 4096, false, false);
       },
       11761},
      {"AddIndex of a name in use", [&] { TTableCursor(*memory_, kDataTable)->AddIndex(index); }, 20022},
      {"DeleteIndex of an unknown name", [&] { TTableCursor(*memory_, kDataTable)->DeleteIndex(u"nope"); }, 20021},
      {"AddForeignKey without a table", [&] { NewCursor(*memory_, kDataTable)->AddForeignKey(key); }, 11582},
      {"AddForeignKey not exclusive", [&] { TTableCursor(*memory_, kDataTable)->AddForeignKey(key); }, 11583},
      {"DeleteConstraint without a table", [&] { NewCursor(*memory_, kDataTable)->DeleteConstraint(u"c", false, false); },
       11484},
      {"DeleteConstraint not exclusive", [&] { TTableCursor(*memory_, kDataTable)->DeleteConstraint(u"c", false, false); },
       11486},
      {"RepairTable not exclusive", [&] {
         AnsiString log;
         NewCursor(*disk_, kDataTable)->RepairTable(log, nullptr, nullptr);
       },
       11165},
      {"RenameField of a disk table inside a transaction", [&] {
         other->StartTransaction();
         NewCursor(*other, kDataTable)->RenameField(u"ID", u"Name");
       },
       11165},
      {"DeleteTable of a disk table inside a transaction", [&] { NewCursor(*other, kDataTable)->DeleteTable(false); },
       10838},
      {"RenameTable of a disk table inside a transaction", [&] { NewCursor(*other, kDataTable)->RenameTable(u"x"); },
       10839},
      {"a record operation on a closed cursor", [&] { NewCursor(*memory_, kDataTable)->GetRecordCount(); }, 20602},
      {"the SQL export of a closed table",
       [&] { NewCursor(*memory_, kDataTable)->ExportTableToSQL(true, true, true, true, true, true, true, true); }, 20602},
  };
  // The bodies run here, not when the list is built, so all they capture by reference has to live
  // until the loop ends.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(FailureCode(c.Body), c.Code);
  }
  // Ends the transaction the cases left open before the table is read through disk_.
  other->Rollback();
  // The disk table is as it was.
  EXPECT_EQ(TTableCursor(*disk_, kDataTable)->FieldDefs().GetDef(kID)->Name(), u"ID");
}

TEST_F(LocalCursorTest, AMemoryViewIsDroppedThroughDeleteTable) {
  TVLRWideStringList children(0, 100, 10);
  children.Add(kDataTable);
  // The view goes straight into the database object, because the session's own CreateView needs an
  // SQL processor to check the statement.
  memory_->DatabaseData()->CreateView(memory_.get(), u"v", TVLRViewDef(u"v", u"SELECT ID FROM tblData", children,
                                                                       nullptr, false, u""));
  NewCursor(*memory_, u"v")->DeleteTable(false);
  EXPECT_EQ(memory_->FindView(u"v"), nullptr);
}

// The same sequence runs on both kinds of database. One cursor carries the table from its first
// rename to its deletion, so each step starts from what the step before left.
TEST_F(LocalCursorTest, TableOperationsOnMemoryAndDiskTables) {
  for (TVLRLocalSession* session : {memory_.get(), disk_.get()}) {
    SCOPED_TRACE(session->InMemory() ? "memory" : "disk");
    {
      // The block closes the cursor that wrote the rows, so the exclusive cursor below has the
      // table to itself.
      TTableCursor data(*session, kDataTable);
      ASSERT_EQ(data.InsertContent("a", {1}), 0);
      ASSERT_EQ(data.InsertContent("b", {2}), 0);
    }
    auto cursor = NewCursor(*session, kDataTable);
    cursor->SetExclusive(true);
    cursor->RenameField(u"Val", u"Value");
    cursor->RenameTable(u"tblContent");
    // The rename also changes the cursor's own table name; without that the next open would look
    // for a table that is gone.
    EXPECT_EQ(cursor->TableName(), u"tblContent");
    EXPECT_FALSE(session->TableExists(kDataTable));
    cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    EXPECT_EQ(cursor->FieldDefs().GetDef(kVal)->Name(), u"Value");
    EXPECT_EQ(cursor->GetRecordCount(), 2);
    TVLRIndexDef by_flags;
    by_flags.SetName(u"byFlags");
    by_flags.SetColumnCount(1);
    by_flags.GetIndexColumn(0).SetFieldName(u"Flags");
    cursor->AddIndex(by_flags);
    EXPECT_EQ(cursor->IndexDefs().Count(), 2);
    // Index names match without regard to case: "BYFLAGS" removes byFlags, and the count falls
    // from two to one.
    cursor->DeleteIndex(u"BYFLAGS");
    EXPECT_EQ(cursor->IndexDefs().Count(), 1);
    cursor->EmptyTable();
    // EmptyTable closes the cursor it is called on, so the table has to be opened again before its
    // rows can be counted.
    EXPECT_FALSE(cursor->IsOpen());
    cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    EXPECT_EQ(cursor->GetRecordCount(), 0);
    cursor->DeleteTable(false);
    EXPECT_FALSE(session->TableExists(u"tblContent"));
  }
}

TEST_F(LocalCursorTest, TableStreamsRoundTripAndReplaceOnlyWhatLoadedWhole) {
  {
    TTableCursor data(*memory_, kDataTable);
    ASSERT_EQ(data.InsertContent("a", {1, 2}), 0);
    // A BLOB of 9000 bytes next to one of two, so the round trip covers a value larger than the
    // 4096 passed to the save.
    ASSERT_EQ(data.InsertContent("b", Bytes(9000, 7)), 0);
  }
  TMemoryStream saved;
  {
    TTableCursor data(*memory_, kDataTable);
    data->SaveTableToStream(saved, acaZLIB, 6, 4096, true, false);
    EXPECT_FALSE(data->IsOpen());
  }
  {
    TTableCursor data(*memory_, kDataTable);
    // Added after the save: the load has to remove this row, which shows that it replaces the
    // table and does not merge into it.
    ASSERT_EQ(data.InsertContent("c", {3}), 0);
  }
  saved.SetPosition(0);
  auto loader = NewCursor(*memory_, u"ignored");
  loader->LoadTableFromStream(saved);
  // The table's name comes from the stream and overrides the one the cursor was created with.
  EXPECT_EQ(loader->TableName(), kDataTable);
  EXPECT_EQ(IDs(*memory_), (std::vector<std::string>{"a", "b"}));
  {
    TTableCursor data(*memory_, kDataTable);
    // The key is found in the other case, through the index of the loaded table.
    ASSERT_TRUE(data.FindKey(kDataIndex, {"B"}));
    EXPECT_EQ(data.BLOB(kVal), Bytes(9000, 7));
  }

  // A stream cut short fails and leaves the table as it was.
  const Bytes whole = test_util::StreamBytes(saved);
  TMemoryStream cut = test_util::StreamOf(Bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)));
  // Any failure will do, as the code depends on where in the data the cut falls.
  EXPECT_NE(FailureCode([&] { NewCursor(*memory_, u"x")->LoadTableFromStream(cut); }), 0);
  EXPECT_EQ(IDs(*memory_), (std::vector<std::string>{"a", "b"}));
  TVLRWideStringList tables(0, 100, 10);
  memory_->GetTablesList(tables);
  // Still the two container tables: the failed load left no half-built table in the list.
  EXPECT_EQ(tables.Count(), 2);

  // A disk cursor refuses before the table the stream names is touched.
  {
    // This id is not in the stream, so a table replaced despite the refusal would show "a" and "b"
    // here.
    TTableCursor data(*disk_, kDataTable);
    ASSERT_EQ(data.InsertContent("disk", {5}), 0);
  }
  saved.SetPosition(0);
  const auto refused = Failure([&] { NewCursor(*disk_, kDataTable)->LoadTableFromStream(saved); });
  EXPECT_EQ(refused.first, 11668);
  EXPECT_EQ(IDs(*disk_), (std::vector<std::string>{"disk"}));
}

TEST_F(LocalCursorTest, AProjectionThatFailsLeavesTheVisibleFields) {
  TTableCursor data(*memory_, kDataTable);
  ASSERT_EQ(data.InsertContent("a", {1}, 4), 0);
  TVLRWideStringList names(0, 100, 10), aliases(0, 100, 10);
  // Names and aliases pair up by position, so Flags becomes visible field 0 under the name F, and
  // ID becomes field 1.
  names.Add(u"Flags");
  names.Add(u"ID");
  aliases.Add(u"F");
  aliases.Add(u"");
  data->ApplyProjection(names, aliases);
  ASSERT_EQ(data->VisibleFieldDefs().Count(), 2);
  EXPECT_EQ(data->VisibleFieldDefs().GetDef(0)->Name(), u"F");
  // The reference counts the table's fields from zero, in their stored order and not in that of
  // the projection.
  EXPECT_EQ(data->VisibleFieldDefs().GetDef(0)->FieldNoReference(), 2);
  data->InternalFirst();
  ASSERT_TRUE(data.Next());
  // Field numbers now follow the projection: 0 reads Flags, the 4 given to InsertContent, and 1
  // reads ID.
  EXPECT_EQ(data.Integer(0), 4);
  EXPECT_EQ(data.Text(1), "a");

  // The first two names can be resolved and only the third fails, so a projection applied name by
  // name would leave a partial result.
  names.Add(u"Missing");
  aliases.Add(u"");
  const auto failure = Failure([&] { data->ApplyProjection(names, aliases); });
  EXPECT_EQ(failure.second, "Cannot find field Missing - Native error: 10323");
  ASSERT_EQ(data->VisibleFieldDefs().Count(), 2);
  EXPECT_EQ(data.Text(1), "a");
  // Now three names face four aliases. "Missing" is still in the list, yet the length error is
  // raised, so the lengths are compared before any name is looked up.
  aliases.Add(u"");
  EXPECT_EQ(Failure([&] { data->ApplyProjection(names, aliases); }).second,
            "Error - different lists length. L1 = 3, L2 = 4 - Native error: 10321");
  TVLRWideStringList none(0, 100, 10);
  // Two empty lists have equal lengths and pass that comparison, so an empty projection has a code
  // of its own.
  EXPECT_EQ(FailureCode([&] { data->ApplyProjection(none, none); }), 10322);
}

}  // namespace
}  // namespace vlr
