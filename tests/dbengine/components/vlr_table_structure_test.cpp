// The table component's structure operations: creating a table from the
// component's definitions (read back through a component of its own),
// replacing a table or refusing its name, temporary tables, and adding and
// dropping indexes on open and closed tables, deleting, emptying and
// renaming tables, foreign keys and constraints, each on the container file
// and in the memory database, and what another session holding a table open
// or a transaction refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/components/vlr_table.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_database_error_text.h"
#include "tests/dbengine/components/vlr_data_set_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace vlr_table_structure_test {

using namespace data_set_test;
using components_test::DatabaseErrorText;
using test_util::Failure;
using test_util::FailureCode;

// Fields as "name type size [required]", indexes as "name (fields) desc
// (fields) nocase (fields) [primary] [unique]", foreign keys as "name
// (columns) -> table", read by a new component from the stored table.
std::vector<std::string> StoredDefinitions(TPlace place, WideStringView name) {
  std::unique_ptr<TVLRTable> table = NewTable(place, name);
  // This call alone reads the stored table: the field and foreign key lists walked below are
  // filled by it as well, without opening the table.
  table->IndexDefs().Update();
  std::vector<std::string> lines;
  for (int32_t i = 0; i < table->AdvFieldDefs().Count(); ++i) {
    const TVLRAdvFieldDef& def = table->AdvFieldDefs().Defs(i);
    // The type goes in as its enumerator's number, so an expected line has to be built with
    // std::to_string(aftInteger) rather than with the name of the type.
    lines.push_back(WideToUtf8(def.Name) + " " + std::to_string(def.DataType) + " " + std::to_string(def.Size) +
                    (def.Required ? " required" : ""));
  }
  for (int32_t i = 0; i < table->IndexDefs().Count(); ++i) {
    const TIndexDef& def = table->IndexDefs()[i];
    // An empty list still prints its parentheses: an ascending, case-sensitive key on ID reads "pk
    // (ID) desc () nocase () primary unique".
    lines.push_back(WideToUtf8(def.Name) + " (" + WideToUtf8(def.Fields) + ") desc (" + WideToUtf8(def.DescFields) +
                    ") nocase (" + WideToUtf8(def.CaseInsFields) + ")" +
                    (def.Options.Contains(ixPrimary) ? " primary" : "") +
                    (def.Options.Contains(ixUnique) ? " unique" : ""));
  }
  // Foreign keys come last on purpose of the callers' checks: back() of the result is the newest
  // key, or the last index once the table has no key left.
  for (int32_t i = 0; i < table->ForeignKeyDefs().Count(); ++i) {
    const TVLRForeignKeyDef& def = *table->ForeignKeyDefs().Defs(i);
    lines.push_back(WideToUtf8(def.Name) + " (" + WideToUtf8(def.Columns) + ") -> " +
                    WideToUtf8(def.ReferencedTableName));
  }
  return lines;
}

// Values of an integer column in the order the table walks its rows, which is that of the index
// set by SetIndexName. The table must be open; the walk leaves it at its end.
std::vector<int32_t> Column(TDataSet& table, WideStringView field) {
  std::vector<int32_t> values;
  for (table.First(); !table.Eof(); table.Next()) values.push_back(table.FieldByName(field).AsInteger());
  return values;
}

// Structure tests that run once per place: GetParam() goes to NewTable, so one body covers the
// container file and the memory database. Where the two differ, as in error codes or the need for
// exclusive access, the test branches on the parameter.
class TableStructureTest : public ::testing::TestWithParam<TPlace> {
 protected:
  // tblParent (P integer, primary) and tblItems: ID integer required,
  // Name text 30, ParentID integer; the primary index "pk" on ID, "byName"
  // on Name descending and without regard to case, the foreign key
  // "toParent" from ParentID.
  void CreateItems() {
    // The parent comes first, so that the table "toParent" refers to is there when tblItems is
    // created. Both tables stay without rows, which makes any non-null ParentID a broken
    // reference.
    std::unique_ptr<TVLRTable> parent = NewTable(GetParam(), u"tblParent");
    parent->AdvFieldDefs().Add(u"P", aftInteger, 0, true);
    parent->IndexDefs().Add(u"parentKey", u"P", TIndexOptions{ixPrimary, ixUnique});
    parent->CreateTable();
    std::unique_ptr<TVLRTable> items = NewTable(GetParam(), u"tblItems");
    items->AdvFieldDefs().Add(u"ID", aftInteger, 0, true);
    items->AdvFieldDefs().Add(u"Name", aftString, 30, false);
    items->AdvFieldDefs().Add(u"ParentID", aftInteger, 0, false);
    items->IndexDefs().Add(u"pk", u"ID", TIndexOptions{ixPrimary, ixUnique});
    // Add hands back a reference to the definition in the list, so the descending and caseless
    // fields set here still reach CreateTable below.
    TIndexDef& by_name = items->IndexDefs().Add(u"byName", u"Name", TIndexOptions{});
    by_name.DescFields = u"Name";
    by_name.CaseInsFields = u"Name";
    items->ForeignKeyDefs().Add(u"toParent", u"ParentID", u"tblParent", fkmtDefault, fkaDefault, fkaDefault);
    items->CreateTable();
  }

  // A table "tblNumbers" (N integer) holding the values, closed.
  void CreateNumbers(const std::vector<int32_t>& values) {
    std::unique_ptr<TVLRTable> table = NewTable(GetParam(), u"tblNumbers");
    table->AdvFieldDefs().Add(u"N", aftInteger, 0, false);
    table->CreateTable();
    table->Open();
    // Rows are stored in the order given and no index exists yet, so a test that passes {3, 1, 2}
    // can tell index order from insertion order. The component goes out of scope right after,
    // which leaves the table closed for the caller.
    for (int32_t n : values) table->InsertRecord({Variant(n)});
  }

  // As a member it outlives the components a test body creates: those locals are destroyed when
  // the body returns, the fixture only with the test object.
  TContainerFixture fixture_;
};

INSTANTIATE_TEST_SUITE_P(Places, TableStructureTest, ::testing::Values(TPlace::Disk, TPlace::Memory), PlaceName);

TEST_P(TableStructureTest, ACreatedTableHasTheComponentsDefinitions) {
  CreateItems();
  const std::string integer = std::to_string(aftInteger);
  EXPECT_EQ(StoredDefinitions(GetParam(), u"tblItems"),
            (std::vector<std::string>{"ID " + integer + " 0 required", "Name " + std::to_string(aftString) + " 30",
                                      "ParentID " + integer + " 0", "pk (ID) desc () nocase () primary unique",
                                      "byName (Name) desc (Name) nocase (Name)", "toParent (ParentID) -> tblParent"}));
  // The foreign key holds: a row whose parent is missing is refused.
  std::unique_ptr<TVLRTable> items = NewTable(GetParam(), u"tblItems");
  items->Open();
  // tblParent has no rows, so the value 7 in ParentID finds no parent.
  EXPECT_ANY_THROW(items->InsertRecord({Variant(int32_t{1}), Variant(u"x"), Variant(int32_t{7})}));
  // The refused row may still be pending in the component; dropping it first lets the count below
  // speak for stored rows only.
  items->Cancel();
  EXPECT_EQ(items->RecordCount(), 0);
}

TEST_P(TableStructureTest, FrameworkFieldDefinitionsAloneDescribeTheTable) {
  std::unique_ptr<TVLRTable> table = NewTable(GetParam(), u"tblPlain");
  // Only the framework's list is filled here; AdvFieldDefs starts empty and CreateTable has to
  // derive it.
  table->FieldDefs().Add(u"A", ftInteger, 0, true);
  table->FieldDefs().Add(u"B", ftString, 12, false);
  table->IndexDefs().Add(u"a", u"A", TIndexOptions{ixUnique});
  table->CreateTable();
  // The create converted the two framework definitions into the component's own list: ftInteger
  // became aftInteger, and ftString of 12 became aftString of 12, with "required" carried over.
  EXPECT_EQ(table->AdvFieldDefs().Count(), 2);
  EXPECT_EQ(StoredDefinitions(GetParam(), u"tblPlain"),
            (std::vector<std::string>{"A " + std::to_string(aftInteger) + " 0 required",
                                      "B " + std::to_string(aftString) + " 12", "a (A) desc () nocase () unique"}));
}

TEST_P(TableStructureTest, ACreateReplacesATableUnlessItAsksForANewOne) {
  CreateNumbers({1, 2});
  // The second definition has two columns where the stored table has one, so FieldCount tells
  // which table is in place: 1 after the refused create, 2 after the replacing one.
  std::unique_ptr<TVLRTable> again = NewTable(GetParam(), u"tblNumbers");
  again->AdvFieldDefs().Add(u"N", aftInteger, 0, false);
  again->AdvFieldDefs().Add(u"M", aftInteger, 0, false);
  // A new table only: the name is taken, the table and its rows stay.
  const auto [code, message] = Failure([&] { again->CreateTable(true); });
  EXPECT_EQ(code, kTableAlreadyExistsCode);
  EXPECT_NE(message.find("Cannot create table. Table 'tblNumbers' already exists"), std::string::npos);
  std::unique_ptr<TVLRTable> kept = NewTable(GetParam(), u"tblNumbers");
  kept->Open();
  EXPECT_EQ(Column(*kept, u"N"), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(kept->FieldCount(), 1);
  // Closed before the replacement and opened again after it, so that the counts below come from
  // the new table.
  kept->Close();
  // Asked to replace it, the create makes it anew and empty.
  again->CreateTable();
  kept->Open();
  EXPECT_EQ(kept->RecordCount(), 0);
  EXPECT_EQ(kept->FieldCount(), 2);
  kept->Close();
  // A free name is created either way.
  std::unique_ptr<TVLRTable> fresh = NewTable(GetParam(), u"tblFresh");
  fresh->AdvFieldDefs().Add(u"N", aftInteger, 0, false);
  fresh->CreateTable(true);
  EXPECT_TRUE(fresh->Exists());
}

TEST_P(TableStructureTest, ATemporaryTableTakesItsNameAndOutlivesTheCreate) {
  // Built directly, with neither a table name nor a place set: the create has to supply the name,
  // and the Open below finds the table by it.
  TVLRTable result;
  result.SetTemporary(true);
  result.AdvFieldDefs().Add(u"N", aftInteger, 0, true);
  result.CreateTable();
  ASSERT_FALSE(result.GetTableName().empty());
  // What a result table needs: no key of its source's, rows in any order,
  // then an index added while it is open orders them.
  result.Open();
  // The value 1 comes twice. The index added next has no ixUnique, so it must accept the duplicate
  // and list both: 3, 1, 2, 1 reads back as 1, 1, 2, 3.
  for (int32_t n : {3, 1, 2, 1}) result.InsertRecord({Variant(n)});
  // No SetExclusive call precedes this, unlike for the open disk table with a name of its own,
  // whose AddIndex is refused with 11617 in AnOpenDiskTableMustBeExclusiveForItsIndexes.
  result.AddIndex(u"OrderByIndex", u"N", TIndexOptions{});
  result.SetIndexName(u"OrderByIndex");
  EXPECT_EQ(Column(result, u"N"), (std::vector<int32_t>{1, 1, 2, 3}));
}

TEST_P(TableStructureTest, ACreateChecksItsTableAndDatabaseFirst) {
  // NewTable makes just the component; the stored table it names comes into being with
  // CreateNumbers on the next line, before the Open.
  std::unique_ptr<TVLRTable> open_table = NewTable(GetParam(), u"tblNumbers");
  CreateNumbers({1});
  open_table->Open();
  std::unique_ptr<TVLRTable> unnamed = NewTable(GetParam(), u"");
  unnamed->AdvFieldDefs().Add(u"N", aftInteger, 0, false);
  std::unique_ptr<TVLRTable> no_fields = NewTable(GetParam(), u"tblEmpty");
  struct TCase {
    const char* Name;
    std::function<void()> Create;
    const char* Text;
  };
  const TCase cases[] = {
      {"an open table", [&] { open_table->CreateTable(); }, "Cannot perform this operation on an open dataset"},
      {"no table name", [&] { unnamed->CreateTable(); }, "Missing TableName property"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_NE(DatabaseErrorText(c.Create).find(c.Text), std::string::npos);
  }
  // A create without any field definition fails with some code, and the failure must leave
  // nothing: no table under the name and the component detached from its database.
  EXPECT_NE(FailureCode([&] { no_fields->CreateTable(); }), 0);
  EXPECT_FALSE(no_fields->Exists());
  EXPECT_EQ(no_fields->Database(), nullptr);
}

TEST(TableStructureReadOnlyTest, ACreateInAReadOnlyDatabaseIsRefused) {
  TContainerFixture fixture;
  // The read-only switch is set, and later taken back, while the database is closed.
  fixture.Database().Close();
  fixture.Database().SetReadOnly(true);
  std::unique_ptr<TVLRTable> table = NewTable(TPlace::Disk, u"tblNew");
  table->AdvFieldDefs().Add(u"N", aftInteger, 0, false);
  EXPECT_EQ(DatabaseErrorText([&] { table->CreateTable(); }), "Error - database is in read only mode");
  fixture.Database().Close();
  fixture.Database().SetReadOnly(false);
  // Looked up with the database writable again: the refused create left no table in the container.
  EXPECT_FALSE(table->Exists());
}

// ---- deleting, emptying, renaming ----

TEST_P(TableStructureTest, TablesAreEmptiedRenamedAndDeleted) {
  CreateNumbers({1, 2});
  std::unique_ptr<TVLRTable> table = NewTable(GetParam(), u"tblNumbers");
  table->EmptyTable();
  table->Open();
  EXPECT_EQ(table->RecordCount(), 0);
  // Emptying removed the rows but kept the column, so this insert works, and the 5 is the row that
  // must survive both renames below.
  table->InsertRecord({Variant(int32_t{5})});
  table->Close();
  // A successful rename also moves the component to the new name, which is why the calls that
  // follow on the same component reach tblRenamed.
  table->RenameTable(u"tblRenamed");
  EXPECT_EQ(WideToUtf8(table->GetTableName()), "tblRenamed");
  EXPECT_FALSE(NewTable(GetParam(), u"tblNumbers")->Exists());
  table->RenameField(u"N", u"Number");
  table->Open();
  EXPECT_EQ(Column(*table, u"Number"), (std::vector<int32_t>{5}));
  table->Close();
  table->DeleteTable();
  EXPECT_FALSE(table->Exists());
  // The closed component attached to the database just for the operation and has let go of it
  // again.
  EXPECT_EQ(table->Database(), nullptr);
}

TEST_P(TableStructureTest, TableOperationFailures) {
  CreateNumbers({1});
  // tblItems serves two cases: its foreign key makes tblParent a referenced table, and its name is
  // the taken one that the rename of tblNumbers runs into.
  CreateItems();
  std::unique_ptr<TVLRTable> missing = NewTable(GetParam(), u"tblMissing");
  std::unique_ptr<TVLRTable> numbers = NewTable(GetParam(), u"tblNumbers");
  std::unique_ptr<TVLRTable> parent = NewTable(GetParam(), u"tblParent");
  const bool disk = GetParam() == TPlace::Disk;
  struct TCase {
    const char* Name;
    std::function<void()> Operation;
    // The exact code expected, or 0 where any failure will do; the loop below then only asks for a
    // code other than 0.
    int32_t Code;
  };
  const TCase cases[] = {
      // A disk table's object answers for a table its catalog lacks.
      {"deleting a missing table", [&] { missing->DeleteTable(); }, disk ? 10780 : 10027},
      {"emptying a missing table", [&] { missing->EmptyTable(); }, disk ? 10797 : 10073},
      {"renaming a missing table", [&] { missing->RenameTable(u"tblOther"); }, disk ? 10791 : 10151},
      {"renaming a missing column", [&] { numbers->RenameField(u"Nope", u"Other"); }, 0},
      {"renaming onto a table's name", [&] { numbers->RenameTable(u"tblItems"); }, 0},
      {"deleting a referenced table without cascade", [&] { parent->DeleteTable(false); }, 11481},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const int32_t code = FailureCode(c.Operation);
    if (c.Code != 0) {
      EXPECT_EQ(code, c.Code);
    } else {
      EXPECT_NE(code, 0);
    }
  }
  // The refused rename to "tblItems" must not have moved the component to that name. The read
  // below then shows the column still called N, with its row.
  EXPECT_EQ(WideToUtf8(numbers->GetTableName()), "tblNumbers");
  numbers->Open();
  EXPECT_EQ(Column(*numbers, u"N"), (std::vector<int32_t>{1}));
  numbers->Close();
  EXPECT_TRUE(parent->Exists());
  // The checks before the engine's.
  std::unique_ptr<TVLRTable> unnamed = NewTable(GetParam(), u"");
  EXPECT_EQ(DatabaseErrorText([&] { unnamed->DeleteTable(); }), "Missing TableName property");
  // Left open from here on, so that the two calls below meet the component's check for a closed
  // table.
  numbers->Open();
  EXPECT_NE(DatabaseErrorText([&] { numbers->EmptyTable(); }).find("open dataset"), std::string::npos);
  EXPECT_NE(DatabaseErrorText([&] { numbers->RenameTable(u"x"); }).find("open dataset"), std::string::npos);
}

TEST_P(TableStructureTest, ACascadingDeleteTakesTheForeignKeysAlong) {
  CreateItems();
  NewTable(GetParam(), u"tblParent")->DeleteTable(true);
  EXPECT_FALSE(NewTable(GetParam(), u"tblParent")->Exists());
  const std::vector<std::string> items = StoredDefinitions(GetParam(), u"tblItems");
  // Three fields and two indexes are left. The sixth line, the key to the deleted parent, is gone,
  // so the last one is now an index.
  EXPECT_EQ(items.size(), 5u);
  EXPECT_EQ(items.back(), "byName (Name) desc (Name) nocase (Name)");
}

// ---- foreign keys and constraints ----

TEST_P(TableStructureTest, ForeignKeysAreAddedAndConstraintsDropped) {
  CreateItems();
  std::unique_ptr<TVLRTable> items = NewTable(GetParam(), u"tblItems");
  // Without the key, the row below with ParentID 9 is accepted although tblParent is empty. That
  // row is then what makes the first AddForeignKey fail.
  items->DeleteConstraint(u"toParent", false);
  items->Open();
  items->InsertRecord({Variant(int32_t{1}), Variant(u"free"), Variant(int32_t{9})});
  items->Close();
  // The key is refused while a row breaks it; without that row it holds.
  TVLRForeignKeyDef key;
  key.Name = u"again";
  key.Columns = u"ParentID";
  key.ReferencedTableName = u"tblParent";
  EXPECT_NE(FailureCode([&] { items->AddForeignKey(key); }), 0);
  items->EmptyTable();
  items->AddForeignKey(key);
  // Keys are listed after fields and indexes, so the last line is the one just added.
  EXPECT_EQ(StoredDefinitions(GetParam(), u"tblItems").back(), "again (ParentID) -> tblParent");
  items->Open();
  EXPECT_ANY_THROW(items->InsertRecord({Variant(int32_t{1}), Variant(u"x"), Variant(int32_t{9})}));
  items->Cancel();
  items->Close();
  // A table that is not there.
  std::unique_ptr<TVLRTable> missing = NewTable(GetParam(), u"tblMissing");
  EXPECT_EQ(DatabaseErrorText([&] { missing->AddForeignKey(key); }), "Table 'tblMissing' does not exist");
  EXPECT_EQ(DatabaseErrorText([&] { missing->DeleteConstraint(u"again", false); }),
            "Table 'tblMissing' does not exist");
  EXPECT_NE(FailureCode([&] { items->DeleteConstraint(u"nope", false); }), 0);
}

// Inside a transaction a disk table is neither dropped, renamed nor given a
// new column name; the table stays as it was.
TEST(TableStructureTransactionTest, DiskTablesRefuseStructureChangesInsideATransaction) {
  TContainerFixture fixture;
  std::unique_ptr<TVLRTable> data = NewTable(TPlace::Disk, components_test::kDataTable);
  // The transaction is started on the fixture's database, the one the disk table component works
  // in. Each refusal has its own code: 10838 for the delete, 10839 for the table's name, 11165 for
  // a column's.
  fixture.Database().StartTransaction();
  struct TCase {
    const char* Name;
    std::function<void()> Operation;
    int32_t Code;
  };
  const TCase cases[] = {
      {"delete", [&] { data->DeleteTable(); }, 10838},
      {"rename", [&] { data->RenameTable(u"tblOther"); }, 10839},
      {"rename a column", [&] { data->RenameField(u"Flags", u"Other"); }, 11165},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(FailureCode(c.Operation), c.Code);
  }
  fixture.Database().Rollback();
  // Neither the component's name nor the stored column changed: the table opens under its old
  // name, and FieldByName would raise if Flags were missing.
  EXPECT_EQ(WideToUtf8(data->GetTableName()), "tblData");
  data->Open();
  EXPECT_NO_THROW(data->FieldByName(u"Flags"));
}

// Two sessions creating one new memory table at once: one gets it, the
// other is told the name is taken, and the table is the winner's.
TEST(TableStructureThreadsTest, OfTwoSessionsCreatingOneNewTableOneGetsIt) {
  TContainerFixture fixture;
  std::unique_ptr<TVLRLocalSession> sessions[] = {components_test::NewMemorySession(),
                                                  components_test::NewMemorySession()};
  for (auto& session : sessions) session->SetConnected(true);
  // A new name per round gives both sessions a free name to race for each time; several rounds
  // give the two threads more chances to overlap.
  for (int32_t round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    const WideString name = u"tblRace" + Utf8ToWide(std::to_string(round));
    // Starting at -1 keeps a create that set no code from passing as a success.
    int32_t codes[2] = {-1, -1};
    // Runs on both threads. Each works through its own session and writes only its own slot of
    // codes, and the slots are read after the join, so they need no lock.
    auto create = [&](int32_t i) {
      std::unique_ptr<TVLRCursor> cursor = sessions[i]->CreateCursor(name, false);
      cursor->SetInMemory(true);
      // With this set the loser is told the name is taken instead of replacing the winner's table.
      cursor->SetCreateNewTableOnly(true);
      TVLRFieldDefs fields;
      TVLRFieldDef& field = *fields.AddCreated();
      // The column's name marks the creator, so the stored table shows whose definition it got.
      field.SetName(i == 0 ? u"First" : u"Second");
      field.SetFieldDefDataType(aftInteger, 0);
      // The failure becomes a code inside the thread, since an exception that leaves a thread's
      // function ends the process.
      codes[i] = FailureCode([&] { cursor->CreateTable(&fields, nullptr, nullptr); });
    };
    std::thread other(create, 1);
    create(0);
    other.join();
    // Either session may win. Sorting puts the success, 0, first and the refusal second, so the
    // checks need not know which.
    std::sort(std::begin(codes), std::end(codes));
    EXPECT_EQ(codes[0], 0);
    EXPECT_EQ(codes[1], kTableAlreadyExistsCode);
    const std::vector<std::string> stored = StoredDefinitions(TPlace::Memory, name);
    // Exactly one field line: a mix of both definitions would show two.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(stored[0].rfind("First ", 0) == 0 || stored[0].rfind("Second ", 0) == 0) << stored[0];
  }
}

// ---- indexes ----

TEST_P(TableStructureTest, IndexesAreAddedAndDroppedOnOpenAndClosedTables) {
  CreateNumbers({3, 1, 2});
  std::unique_ptr<TVLRTable> table = NewTable(GetParam(), u"tblNumbers");
  // Closed: the operation opens the table exclusively for itself.
  table->AddIndex(u"up", u"N", TIndexOptions{});
  // The exclusive mode taken for the operation is put back, and the component is detached again.
  EXPECT_FALSE(table->GetExclusive());
  EXPECT_EQ(table->Database(), nullptr);
  // Open (exclusive where the table is on disk).
  table->SetExclusive(GetParam() == TPlace::Disk);
  table->Open();
  table->AddIndex(u"down", u"N", TIndexOptions{ixDescending});
  table->SetIndexName(u"down");
  EXPECT_EQ(Column(*table, u"N"), (std::vector<int32_t>{3, 2, 1}));
  table->SetIndexName(u"up");
  EXPECT_EQ(Column(*table, u"N"), (std::vector<int32_t>{1, 2, 3}));
  // Back to no index order before an index is dropped.
  table->SetIndexName(u"");
  table->DeleteIndex(u"down");
  table->Close();
  table->SetExclusive(false);
  EXPECT_EQ(StoredDefinitions(GetParam(), u"tblNumbers"),
            (std::vector<std::string>{"N " + std::to_string(aftInteger) + " 0", "up (N) desc () nocase ()"}));
  table->AddIndex(u"again", u"N", TIndexOptions{});
  // Two indexes exist here, "up" and "again"; both go, and only the field's line is left.
  table->DeleteAllIndexes();
  EXPECT_EQ(StoredDefinitions(GetParam(), u"tblNumbers"),
            (std::vector<std::string>{"N " + std::to_string(aftInteger) + " 0"}));
}

TEST_P(TableStructureTest, IndexOperationFailures) {
  CreateNumbers({1});
  std::unique_ptr<TVLRTable> table = NewTable(GetParam(), u"tblNumbers");
  // The name is lower case on purpose: the case "a name in use" adds "N" and must collide with it,
  // so index names are compared without regard to case.
  table->AddIndex(u"n", u"N", TIndexOptions{});
  struct TCase {
    const char* Name;
    std::function<void()> Operation;
    int32_t Code;
    const char* Message;
  };
  const TCase cases[] = {
      {"an empty name", [&] { table->AddIndex(u"", u"N", TIndexOptions{}); }, 20046, "Invalid index name ''"},
      {"no fields", [&] { table->AddIndex(u"x", u"", TIndexOptions{}); }, 20047, "Cannot find index field ''"},
      {"an unknown field", [&] { table->AddIndex(u"x", u"Nope", TIndexOptions{}); }, 20050,
       "Cannot find index field 'Nope'"},
      {"a name in use", [&] { table->AddIndex(u"N", u"N", TIndexOptions{}); }, 20022,
       "Cannot create index 'N'. Index already exists"},
      {"dropping an unknown index", [&] { table->DeleteIndex(u"x"); }, 20021,
       "Cannot delete index 'x'. Index not found"},
  };
  // The same failures are expected with the table closed and open. For the open pass it is
  // exclusive; otherwise the disk table would be refused for that before these checks count.
  for (bool open : {false, true}) {
    if (open) {
      table->SetExclusive(true);
      table->Open();
    }
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (open ? ", open" : ", closed"));
      const auto [code, message] = Failure(c.Operation);
      EXPECT_EQ(code, c.Code);
      // rfind with position 0 matches at the start only, so the message must begin with the text;
      // more may follow.
      EXPECT_EQ(message.rfind(c.Message, 0), 0u) << message;
      // On a closed table the operation takes exclusive mode for itself; a failure has to give it
      // back, just as it must not take it from a table the caller opened that way.
      EXPECT_EQ(table->GetExclusive(), open);
    }
    if (open) {
      table->Close();
      table->SetExclusive(false);
    }
  }
  EXPECT_EQ(table->Database(), nullptr);
  EXPECT_EQ(StoredDefinitions(GetParam(), u"tblNumbers"),
            (std::vector<std::string>{"N " + std::to_string(aftInteger) + " 0", "n (N) desc () nocase ()"}));
}

TEST_P(TableStructureTest, AnOpenDiskTableMustBeExclusiveForItsIndexes) {
  CreateNumbers({1});
  std::unique_ptr<TVLRTable> table = NewTable(GetParam(), u"tblNumbers");
  // Added while the table is closed, so it works on disk too, and it gives "drop one" an index to
  // name.
  table->AddIndex(u"n", u"N", TIndexOptions{});
  table->Open();
  struct TCase {
    const char* Name;
    std::function<void()> Operation;
    int32_t Code;
  };
  const TCase cases[] = {
      {"add", [&] { table->AddIndex(u"m", u"N", TIndexOptions{}); }, 11617},
      {"drop one", [&] { table->DeleteIndex(u"n"); }, 11618},
      {"drop all", [&] { table->DeleteAllIndexes(); }, 11619},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto [code, message] = Failure(c.Operation);
    if (GetParam() == TPlace::Disk) {
      EXPECT_EQ(code, c.Code);
      EXPECT_EQ(message.rfind("Error - table 'tblNumbers' is not opened in exclusive mode", 0), 0u) << message;
    } else {
      EXPECT_EQ(code, 0);
    }
  }
  table->Close();
  // On disk the three refusals leave "n" in place. In memory they succeed in turn: "m" is added,
  // "n" dropped, then the rest, so only the field is left.
  const std::vector<std::string> expected =
      GetParam() == TPlace::Disk
          ? std::vector<std::string>{"N " + std::to_string(aftInteger) + " 0", "n (N) desc () nocase ()"}
          : std::vector<std::string>{"N " + std::to_string(aftInteger) + " 0"};
  EXPECT_EQ(StoredDefinitions(GetParam(), u"tblNumbers"), expected);
}

// A table another session holds open is not changed: each operation fails
// and the table stays as it was, until that session lets go.
TEST(TableStructureSessionsTest, ATableInUseElsewhereIsNotChanged) {
  TContainerFixture fixture;
  fixture.AddContent({{"a", {1}}, {"b", {2, 3}}});
  auto other = components_test::NewFileSession(fixture.Path(), kPassword);
  other->SetConnected(true);
  std::unique_ptr<TVLRTable> data = NewTable(TPlace::Disk, components_test::kDataTable);
  struct TCase {
    const char* Name;
    std::function<void()> Operation;
  };
  const TCase cases[] = {
      {"add an index", [&] { data->AddIndex(u"byFlags", u"Flags", TIndexOptions{}); }},
      {"drop the indexes", [&] { data->DeleteAllIndexes(); }},
      {"empty", [&] { data->EmptyTable(); }},
      {"rename", [&] { data->RenameTable(u"tblOther"); }},
      {"rename a column", [&] { data->RenameField(u"Flags", u"Other"); }},
      {"delete", [&] { data->DeleteTable(); }},
  };
  const std::vector<std::string> before = StoredDefinitions(TPlace::Disk, components_test::kDataTable);
  {
    // The other session's cursor keeps the table open until the end of this block; the checks
    // after it run with the table free again.
    components_test::TTableCursor held(*other, components_test::kDataTable);
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Name);
      // The cases run one after another on the same table, so one that got through would also
      // spoil those after it.
      EXPECT_NE(FailureCode(c.Operation), 0);
      EXPECT_EQ(data->Database(), nullptr);
      EXPECT_EQ(WideToUtf8(data->GetTableName()), "tblData");
    }
  }
  EXPECT_EQ(StoredDefinitions(TPlace::Disk, components_test::kDataTable), before);
  data->Open();
  EXPECT_EQ(data->RecordCount(), 2);
  data->Close();
  // The very call that failed first in the list now succeeds, which shows that the open cursor was
  // what had stopped it.
  data->AddIndex(u"byFlags", u"Flags", TIndexOptions{});
  data->IndexDefs().Update();
  EXPECT_GE(data->IndexDefs().IndexOf(u"byFlags"), 0);
}

}  // namespace vlr_table_structure_test
}  // namespace vlr
