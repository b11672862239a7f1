/*
 * Follows a table's data object through creation, opening and closing by cursors, changes of
 * structure, emptying, renaming and deletion. The fixture creates an "Orders" table through the
 * engine and opens cursors under two sessions, since exclusive access and index caches depend on
 * which session holds the table. Test versions of the index, constraint and foreign key parts
 * write down the calls they get, and tests compare those records, often just the last entry.
 * Counters, object ids and the list of open cursors carry state from step to step, so the order of
 * calls within a test matters.
 */
#include "dbengine/tables/vlr_table_data.h"

#include <gtest/gtest.h>

#include <functional>

#include "dbengine/foundation/vlr_crc.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/storage/vlr_memory_page_manager.h"
#include "platform/rtl/clock.h"
#include "tests/dbengine/tables/support/vlr_test_cursor.h"
#include "tests/dbengine/tables/support/vlr_test_database_data.h"
#include "tests/dbengine/tables/support/vlr_test_session.h"
#include "tests/dbengine/tables/support/vlr_test_table_data.h"
#include "tests/dbengine/tables/vlr_tables_test_util.h"

namespace vlr::tables_test {
namespace {

using test_support::TTestCursor;
using test_support::TTestDatabaseData;
using test_support::TTestEngineTableData;
using test_support::TTestSession;
using test_util::FailureCode;

// A database object with pages in memory, so that its tables get a cache.
class TPagedDatabase : public TTestDatabaseData {
 public:
  TPagedDatabase() : TTestDatabaseData("db", u"db", true, false) {
    FPageManager = std::make_unique<TVLRMemoryPageManager>();
  }
  // Frees the tables in the destructor's body, while the page manager and the base object they
  // rely on still exist.
  ~TPagedDatabase() override { FreeAllTableData(); }
};

void AddField(TVLRFieldDefs& defs, const WideString& name, TVLRAdvancedFieldType type = aftInteger,
              int32_t size = 0) {
  TVLRFieldDef* def = defs.AddCreated();
  def->SetName(name);
  def->SetFieldDefDataType(type, size);
}

void AddIndexDef(TVLRIndexDefs& defs, const WideString& name, std::initializer_list<const char16_t*> fields,
                 bool primary = false) {
  auto def = std::make_unique<TVLRIndexDef>();
  def->SetName(name);
  def->SetPrimary(primary);
  // The count comes first because it makes the columns that GetIndexColumn then fills. An empty
  // field list gives an index without columns, which the creation checks need.
  def->SetColumnCount(static_cast<int32_t>(fields.size()));
  int32_t c = 0;
  for (const char16_t* field : fields) def->GetIndexColumn(c++).SetFieldName(field);
  defs.Add(std::move(def));
}

// The members are public because the case tables hand the fixture to lambdas as a TableDataTest
// reference, and a derived test may not reach protected members through its base type.
class TableDataTest : public TablesTest {
 public:
  TableDataTest() {
    session_.SetSessionID(1);
    other_session_.SetSessionID(2);
    // creator_ has a session but is not opened on the table, so it can run structure changes
    // without counting as an open cursor.
    creator_.SetSession(&session_);
  }
  // The table "Orders" (id autoinc, name, qty) with the index "ByName" on
  // name, made through its engine's creation.
  TTestEngineTableData& Make(TVLRConstraintDefs* constraints = nullptr) {
    auto table = std::make_unique<TTestEngineTableData>(&database_, u"Orders");
    // The database takes ownership in the next line, so this plain pointer is what the tests work
    // with. Calling Make again creates a new object and moves table_ to it.
    table_ = table.get();
    database_.AddTableData(std::move(table));
    TVLRFieldDefs fields;
    AddField(fields, u"id", aftAutoIncInteger);
    AddField(fields, u"name", aftString, 20);
    AddField(fields, u"qty");
    // The sequence made for id begins from this value; a later test finds 10 as its LastValue.
    fields.GetDef(0)->SetAutoincInitialValue(10);
    TVLRIndexDefs indexes;
    AddIndexDef(indexes, u"ByName", {u"name"});
    TVLRConstraintDefs none;
    table_->CreateTable(creator_, fields, indexes, constraints != nullptr ? *constraints : none);
    return *table_;
  }
  // A cursor of a session, opened on the table.
  TTestCursor& Open(TTestSession* session, bool exclusive = false) {
    // Each cursor is allocated by itself, so the returned references stay valid while the vector
    // grows.
    cursors_.push_back(std::make_unique<TTestCursor>());
    TTestCursor& cursor = *cursors_.back();
    // Session and exclusive flag are set before the open, so the table registers a cursor that
    // already says who holds it and how.
    cursor.SetSession(session);
    cursor.SetExclusive(exclusive);
    table_->OpenTable(cursor);
    return cursor;
  }
  static void ForeignKeys(TVLRConstraintDefs& defs,
                          std::initializer_list<std::pair<const char16_t*, const char16_t*>> links) {
    for (const auto& [name, table] : links) {
      TVLRConstraintDefForeignKey* fk = defs.AddFK();
      fk->SetName(name);
      fk->SetReferencedTableName(table);
      fk->SetReferencedFKName(WideString(name) + u"_mirror");
      // The column is given by name with object id 0. A test that depends on the id has to fill it
      // in itself.
      fk->Columns.push_back({u"qty", 0});
    }
  }

  // Declared first and therefore destroyed last: cursors and sessions go before the database and
  // its tables.
  TPagedDatabase database_;
  TTestEngineTableData* table_ = nullptr;
  TTestSession session_;
  TTestSession other_session_;
  TTestCursor creator_;
  std::vector<std::unique_ptr<TTestCursor>> cursors_;
};

TEST_F(TableDataTest, CountersWrapAndStampTheTime) {
  TFakeClock clock(0, 44000.5);
  TTestEngineTableData& table = Make();
  // Both counters start at their highest value, so one step more shows the wrap: 0xFFFFFFFF and
  // 255 both become 0.
  table.MutableTableState().TableState = 0xFFFFFFFF;
  table.MutableTableState().TableMetaDataState = 255;
  // Raises the data counter only; the definition counter must still be 255. The metadata call
  // further down does the reverse. Both record the operation and the clock's time.
  table.IncTableState(ltoInsert);
  EXPECT_EQ(table.TableState().TableState, 0u);
  EXPECT_EQ(table.TableState().TableMetaDataState, 255);
  EXPECT_EQ(table.LastTableOperation(), ltoInsert);
  EXPECT_EQ(table.TableState().LastModificationDate, 44000.5);
  clock.SetNow(44001.0);
  table.IncTableMetaDataState(ltoSetAutoInc);
  EXPECT_EQ(table.TableState().TableMetaDataState, 0);
  EXPECT_EQ(table.TableState().TableState, 0u);
  EXPECT_EQ(table.LastTableOperation(), ltoSetAutoInc);
  EXPECT_EQ(table.TableState().LastModificationDate, 44001.0);
  table.SetTableFailureFlag(true, false);
  // A bit that the function does not manage is set by hand. It must survive both calls below,
  // while the lowest bit is set after (false, true) and clear after (false, false).
  table.MutableTableState().TableFailureFlags |= 0x0100;
  table.SetTableFailureFlag(false, true);
  EXPECT_EQ(table.TableState().TableFailureFlags, 0x0101);
  table.SetTableFailureFlag(false, false);
  EXPECT_EQ(table.TableState().TableFailureFlags, 0x0100);
}

TEST_F(TableDataTest, EachOperationRaisesItsCounters) {
  struct Case {
    const char* what;
    // Takes the fixture as a parameter, so a case works on whatever table Make has just created.
    std::function<void(TableDataTest&)> run;
    uint32_t data;
    uint8_t definition;
    TVLRLastTableOperation operation;
  } cases[] = {
      {"rename table", [](TableDataTest& t) { t.table_->RenameTable(&t.creator_, u"Renamed"); }, 0, 1, ltoRename},
      {"rename field", [](TableDataTest& t) { t.table_->RenameField(&t.creator_, u"qty", u"amount"); }, 0, 1,
       ltoRenameField},
      {"add index",
       [](TableDataTest& t) {
         TVLRIndexDef index;
         index.SetName(u"ByQty");
         t.table_->AddIndex(index, t.creator_);
       },
       1, 1, ltoAddIndex},
      {"delete index",
       [](TableDataTest& t) {
         t.table_->DeleteIndex(t.table_->IndexManager()->IndexDefs().GetIndexDef(0)->ObjectID(), &t.creator_);
       },
       1, 1, ltoDeleteIndex},
      {"empty index", [](TableDataTest& t) { t.table_->EmptyIndex(5, 1); }, 1, 0, ltoEmptyIndex},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // A new table for each case, so that no operation sees the renames or indexes left by an
    // earlier one.
    Make();
    const TVLRTableState before = table_->TableState();
    test.run(*this);
    // Differences are compared because creating the table may already have moved the counters.
    // Index operations raise the data counter, renames leave it alone.
    EXPECT_EQ(table_->TableState().TableState - before.TableState, test.data);
    // Subtracting two bytes gives an int, so a step from 255 to 0 would come out as -255. The cast
    // turns that back into 1.
    EXPECT_EQ(static_cast<uint8_t>(table_->TableState().TableMetaDataState - before.TableMetaDataState),
              test.definition);
    EXPECT_EQ(table_->LastTableOperation(), test.operation);
  }
}

TEST_F(TableDataTest, CreationChecks) {
  struct Case {
    const char* what;
    std::function<void(TVLRFieldDefs&, TVLRIndexDefs&, TVLRConstraintDefs&)> build;
    int32_t code;
  } cases[] = {
      {"valid, two unnamed constraints",
       [](TVLRFieldDefs& f, TVLRIndexDefs&, TVLRConstraintDefs& c) {
         // Two constraints without names must not count as duplicates of each other.
         AddField(f, u"a");
         c.AddNotNull();
         c.AddNotNull();
       },
       0},
      {"no fields", [](TVLRFieldDefs&, TVLRIndexDefs&, TVLRConstraintDefs&) {}, 11429},
      {"unnamed field", [](TVLRFieldDefs& f, TVLRIndexDefs&, TVLRConstraintDefs&) { AddField(f, u""); }, 11432},
      {"duplicate field",
       [](TVLRFieldDefs& f, TVLRIndexDefs&, TVLRConstraintDefs&) {
         // Field names are compared without regard to case, so these two are the same name.
         AddField(f, u"Qty");
         AddField(f, u"QTY");
       },
       11430},
      {"unnamed index",
       [](TVLRFieldDefs& f, TVLRIndexDefs& i, TVLRConstraintDefs&) {
         AddField(f, u"a");
         AddIndexDef(i, u"", {u"a"});
       },
       11433},
      {"index without columns",
       [](TVLRFieldDefs& f, TVLRIndexDefs& i, TVLRConstraintDefs&) {
         AddField(f, u"a");
         AddIndexDef(i, u"x", {});
       },
       11434},
      {"duplicate index",
       [](TVLRFieldDefs& f, TVLRIndexDefs& i, TVLRConstraintDefs&) {
         AddField(f, u"a");
         AddIndexDef(i, u"x", {u"a"});
         AddIndexDef(i, u"X", {u"a"});
       },
       11428},
      {"two primary indexes",
       [](TVLRFieldDefs& f, TVLRIndexDefs& i, TVLRConstraintDefs&) {
         AddField(f, u"a");
         // The two names differ, so the duplicate name check cannot answer before the check for a
         // second primary index.
         AddIndexDef(i, u"x", {u"a"}, true);
         AddIndexDef(i, u"y", {u"a"}, true);
       },
       11427},
      {"constraint names differing in case",
       [](TVLRFieldDefs& f, TVLRIndexDefs&, TVLRConstraintDefs& c) {
         AddField(f, u"a");
         c.AddNotNull()->SetName(u"nn");
         c.AddNotNull()->SetName(u"NN");
       },
       11431},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // The table is a local object that is not handed to the database, so it goes at the end of
    // each round.
    TTestEngineTableData table(&database_, u"T");
    TVLRFieldDefs fields;
    TVLRIndexDefs indexes;
    TVLRConstraintDefs constraints;
    test.build(fields, indexes, constraints);
    EXPECT_EQ(FailureCode([&] { table.CreateTable(creator_, fields, indexes, constraints); }), test.code);
  }
  TTestEngineTableData table(&database_, u"T");
  TVLRFieldDefs fields;
  AddField(fields, u"a");
  AddField(fields, u"b");
  TVLRIndexDefs indexes;
  AddIndexDef(indexes, u"x", {u"a"});
  AddIndexDef(indexes, u"x", {u"b"});
  // Validation is called by itself here to read the message. The two indexes cover different
  // columns, yet the shared name is enough for a refusal.
  EXPECT_EQ(test_util::Failure([&] { table.ValidateIndexDefs(indexes); }).second,
            "Cannot create table 'T'. Duplicate index name 'x' - Native error: 11428");
}

TEST_F(TableDataTest, CreationBuildsTheDefinitionsInOrder) {
  TTestEngineTableData& table = Make();
  // Object ids come from the database in order: the fields, the index, the
  // sequence.
  EXPECT_EQ(table.FieldManager()->FieldDefs().GetDef(0)->ObjectID(), 1);
  // Fields take ids 1 to 3, the index 4 and the sequence 5. A change in the order of creation
  // would shift these numbers.
  EXPECT_EQ(table.FieldManager()->FieldDefs().GetDef(2)->ObjectID(), 3);
  EXPECT_EQ(table.IndexManager()->IndexDefs().GetIndexDef(0)->ObjectID(), 4);
  const TVLRSequenceDef& sequence = *table.Sequences().SequenceDefs().GetDef(0);
  // The sequence's name is put together from the table and the field, and the field refers back to
  // it by object id 5.
  EXPECT_EQ(sequence.Name(), u"$S_Autoinc$Orders$id");
  EXPECT_EQ(sequence.ObjectID(), 5);
  EXPECT_EQ(sequence.LastValue(), 10);
  EXPECT_EQ(sequence.DataType(), bftSignedInt32);
  EXPECT_EQ(table.FieldManager()->FieldDefs().GetDef(0)->SequenceDefObjectId(), 5);
  // Object ids are linked before the automatic names are filled in, and the recorded list keeps
  // that order.
  EXPECT_EQ(table.Constraints().Calls, (std::vector<std::string>{"LinkObjectIds", "FillConstraintAutoNames"}));
  // The record image: one NULL-flag byte, 4 + 21 + 4 bytes of fields.
  EXPECT_EQ(table.GetRecordBufferSize(), 30);
  // Creation also sets up the cursor passed to it, although that cursor is never opened. The total
  // is 1 + 4 + 21 + 4 = 30, where the name of size 20 takes 21 bytes.
  EXPECT_EQ(creator_.RecordSize(), 30);
  EXPECT_EQ(creator_.FieldValuesOffset(), 1);
  EXPECT_FALSE(table.BLOBFieldsPresent());
}

TEST_F(TableDataTest, FieldManagerChecksBLOBBlockSizes) {
  TTestEngineTableData table(&database_, u"T");
  // The record size comes from the field definitions, so asking before a field manager exists is
  // an error.
  EXPECT_EQ(FailureCode([&] { table.GetRecordBufferSize(); }), 10131);
  table.CreateSequenceManager();
  TVLRFieldDefs fields;
  AddField(fields, u"a");
  AddField(fields, u"data", aftBlob);
  table.CreateFieldManager(fields);
  EXPECT_TRUE(table.BLOBFieldsPresent());
  // A zero block size is refused when the field manager is built again from the same definitions,
  // and the message names the field.
  fields.GetDef(1)->SetBLOBBlockSize(0);
  EXPECT_EQ(test_util::Failure([&] { table.CreateFieldManager(fields); }).second,
            "BLOB block size should be > 0 for field data - Native error: 10421");
}

TEST_F(TableDataTest, SequencesTravelThroughStreams) {
  TTestEngineTableData& table = Make();
  table.Sequences().SequenceDefs().GetDef(0)->SetLastValue(77);
  TMemoryStream stream;
  table.SaveSequencesToStream(stream);
  // Emptied first, so the 77 found below can only come from the stream.
  table.Sequences().SequenceDefs().Clear();
  stream.SetPosition(0);
  table.LoadSequencesFromStream(stream);
  ASSERT_EQ(table.Sequences().SequenceDefs().Count(), 1);
  EXPECT_EQ(table.Sequences().SequenceDefs().GetDef(0)->LastValue(), 77);
  // Loading must use up exactly what saving wrote, or data following it in a longer stream would
  // be read from the wrong place.
  EXPECT_EQ(stream.GetPosition(), stream.GetSize());

  // Two fields on one sequence: the count matches what follows.
  table.FieldManager()->FieldDefs().GetDef(2)->SetAdvancedFieldType(aftAutoIncInteger);
  // Fields 0 and 2 now share sequence 5. The stream must hold it once: 4 bytes of count and one
  // definition, not two.
  table.FieldManager()->FieldDefs().GetDef(2)->SetSequenceDefObjectId(5);
  const Bytes one = Saved(table.Sequences().SequenceDefs());
  TMemoryStream shared;
  table.SaveSequencesToStream(shared);
  EXPECT_EQ(shared.GetSize(), 4 + Saved(*table.Sequences().SequenceDefs().GetDef(0)).size());
  // Saving the collection alone gives just the 4 bytes of its count, so the definitions in the
  // table's stream are written separately.
  EXPECT_EQ(one.size(), 4u);

  // A stream with room for nothing makes the save fail, and an empty one makes the load fail, each
  // with its own code.
  test_util::TLimitedStream full(0);
  EXPECT_EQ(FailureCode([&] { table.SaveSequencesToStream(full); }), 10205);
  TMemoryStream empty;
  EXPECT_EQ(FailureCode([&] { table.LoadSequencesFromStream(empty); }), 10218);
}

TEST_F(TableDataTest, SearchCachesLiveWhileCursorsHaveTheTableOpen) {
  Make();
  EXPECT_EQ(table_->RecordBufferCache(), nullptr);
  TTestCursor& first = Open(&session_);
  ASSERT_NE(table_->RecordBufferCache(), nullptr);
  // The cache's buffers have the size of a record, the 30 bytes worked out at creation.
  EXPECT_EQ(table_->RecordBufferCache()->BufferSize(), 30);
  EXPECT_NE(table_->FindRecordCache(), nullptr);
  EXPECT_TRUE(first.IsOpen());
  TTestCursor& second = Open(&session_);
  // One cursor is still open, so the caches stay. They go with the second close and are built
  // again by the next open.
  table_->CloseTable(first);
  EXPECT_NE(table_->RecordBufferCache(), nullptr);
  table_->CloseTable(second);
  EXPECT_EQ(table_->RecordBufferCache(), nullptr);
  EXPECT_EQ(table_->FindRecordCache(), nullptr);
  Open(&session_);
  EXPECT_NE(table_->RecordBufferCache(), nullptr);
  TTestCursor orphan;
  table_->OpenTable(orphan);
  // The orphan has no session, so its close fails, yet it has already left the cursor list: only
  // the cursor opened just before it is counted below.
  EXPECT_EQ(FailureCode([&] { table_->CloseTable(orphan); }), 11631);
  EXPECT_EQ(table_->CursorList().size(), 1u);
}

TEST_F(TableDataTest, ClosingClearsASessionsIndexCacheOnlyAfterItsLastCursor) {
  Make();
  TTestCursor& mine1 = Open(&session_);
  TTestCursor& mine2 = Open(&session_);
  Open(&other_session_, true);
  table_->CloseTable(mine1);
  // No clearing is recorded, because mine2 of the same session is still open and may need the
  // cached index pages.
  EXPECT_EQ(table_->Indexes().Calls.back(), "CreateIndexDefs 1");
  EXPECT_TRUE(table_->Exclusive());  // another session's open cursor is exclusive
  table_->CloseTable(mine2);
  // The other session's cursor is still open but does not hold this back, since the cache is
  // cleared per session.
  EXPECT_EQ(table_->Indexes().Calls.back(), "ClearIndexCache 1");
}

TEST_F(TableDataTest, ExclusiveIsRecomputedOnlyForTablesWithIndexes) {
  struct Case {
    const char* what;
    bool indexes;
    bool other_exclusive;
    bool expected;
  } cases[] = {
      {"no indexes: unchanged", false, false, true},
      {"indexes, others not exclusive", true, false, false},
      {"indexes, another session exclusive", true, true, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    Make();
    // With its indexes gone the table skips the recomputation, and the flag keeps the true set
    // below even though no exclusive cursor is left.
    if (!test.indexes) table_->DeleteAllIndexes(creator_);
    Open(&other_session_, test.other_exclusive);
    TTestCursor& exclusive = Open(&session_, true);
    // Set by hand, so that a later false can only come from the close working it out again from
    // the remaining cursors.
    table_->SetExclusive(true);
    table_->CloseTable(exclusive);
    EXPECT_EQ(table_->Exclusive(), test.expected);
  }
}

TEST_F(TableDataTest, AnExclusiveOpenWaitsOnlyForOtherSessions) {
  Make();
  TTestCursor plain;
  plain.SetSession(&session_);
  TTestCursor exclusive;
  exclusive.SetSession(&session_);
  exclusive.SetExclusive(true);
  EXPECT_FALSE(table_->CheckCannotOpenExclusive(nullptr));
  EXPECT_FALSE(table_->CheckCannotOpenExclusive(&exclusive));
  Open(&session_);
  // A cursor of the same session is no obstacle to an exclusive open.
  EXPECT_FALSE(table_->CheckCannotOpenExclusive(&exclusive));
  Open(&other_session_);
  // The other session blocks only a cursor that asks for exclusive access; the plain one may still
  // open.
  EXPECT_FALSE(table_->CheckCannotOpenExclusive(&plain));
  EXPECT_TRUE(table_->CheckCannotOpenExclusive(&exclusive));
}

TEST_F(TableDataTest, OpenTablesRefuseStructureChanges) {
  Make();
  Open(&session_);
  TMemoryStream stream;
  EXPECT_EQ(FailureCode([&] { table_->DeleteTable(&session_, true, false); }), 20017);
  // creator_ is not among the open cursors; the cursor opened above is what makes each of these
  // calls fail, each with its own code.
  EXPECT_EQ(FailureCode([&] { table_->EmptyTable(&creator_, false); }), 10072);
  EXPECT_EQ(FailureCode([&] { table_->RenameTable(&creator_, u"x"); }), 10150);
  EXPECT_EQ(FailureCode([&] { table_->LoadTableFromStream(&creator_, stream); }), 10152);
  EXPECT_EQ(FailureCode([&] { table_->SaveTableToStream(stream, acaNone, 0, 0, false); }), 10153);
  // The last argument permits saving even while the table is open.
  table_->SaveTableToStream(stream, acaNone, 0, 0, true);
  table_->DeleteTable(&session_, true, true);  // design mode deletes anyway
}

TEST_F(TableDataTest, DeletingALinkedTable) {
  TVLRConstraintDefs links;
  ForeignKeys(links, {{u"fk_customer", u"Customers"}, {u"fk_self", u"ORDERS"}});
  Make(&links);
  // The second argument decides whether foreign keys may go with the table. With false their
  // presence refuses the deletion.
  EXPECT_EQ(FailureCode([&] { table_->DeleteTable(&session_, false, false); }), 11481);
  table_->DeleteTable(&session_, true, false);
  // fk_self names the table itself, only in another case, so both its halves go with the table.
  // Customers alone has to be told to drop its half.
  EXPECT_EQ(table_->ForeignKeyCalls,
            std::vector<std::string>{"DeleteReferencedForeignKey Customers fk_customer_mirror"});
  EXPECT_FALSE(table_->ConstraintManager()->ConstraintDefs().ForeignKeysExists());
  // Without a session the flags go without touching the other tables.
  TVLRConstraintDefs again;
  ForeignKeys(again, {{u"fk", u"Customers"}});
  Make(&again);
  table_->DeleteTable(nullptr, true, false);
  EXPECT_TRUE(table_->ForeignKeyCalls.empty());
  EXPECT_FALSE(table_->ConstraintManager()->ConstraintDefs().ForeignKeysExists());
  // The keys were removed by the call before, so nothing is left to refuse a deletion without
  // cascade.
  table_->DeleteTable(nullptr, false, false);
}

TEST_F(TableDataTest, EmptyingAndRenaming) {
  TVLRConstraintDefs links;
  ForeignKeys(links, {{u"fk", u"Customers"}});
  Make(&links);
  // Emptying needs a cursor even when nobody has the table open.
  EXPECT_EQ(FailureCode([&] { table_->EmptyTable(nullptr, false); }), 11887);
  table_->EmptyTable(&creator_, false);
  EXPECT_EQ(table_->Indexes().Calls.back(), "EmptyAllIndexes 1");
  table_->RenameTable(&creator_, u"Sales");
  EXPECT_EQ(table_->ForeignKeyCalls, std::vector<std::string>{"RenameReferencesToTable Orders Sales"});
  EXPECT_EQ(table_->TableName(), u"Sales");
  // The stored CRC follows the rename and is that of the upper-case name, so it does not depend on
  // how the name was typed.
  EXPECT_EQ(table_->TableNameCRC(), WideStringCRC32(u"SALES", false));
}

TEST_F(TableDataTest, RenamingFields) {
  TVLRConstraintDefs links;
  ForeignKeys(links, {{u"fk", u"Customers"}});
  Make(&links);
  // The foreign key's column is "qty", by its object id.
  auto& fk = static_cast<TVLRConstraintDefForeignKey&>(*table_->ConstraintManager()->ConstraintDefs().GetDef(0));
  // Set by hand because the fixture leaves the column id at 0, and the refusal to rename qty
  // depends on finding the field by this id.
  fk.Columns[0].ColumnObjectID = table_->FieldManager()->FieldDefs().GetFieldDefByName(u"qty")->ObjectID();
  // The cases run on one table, and only the last may succeed. They cover an unknown field, a new
  // name already taken in another case, a field used by an index and a field used by a foreign
  // key; id is free of both.
  struct Case {
    const char16_t* field;
    const char16_t* new_name;
    int32_t code;
  } cases[] = {
      {u"none", u"x", 30343}, {u"qty", u"NAME", 30344}, {u"Name", u"title", 11489}, {u"qty", u"amount", 11488},
      {u"id", u"number", 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(U8(test.field));
    EXPECT_EQ(FailureCode([&] { table_->RenameField(&creator_, test.field, test.new_name); }), test.code);
  }
  EXPECT_NE(table_->FieldManager()->FieldDefs().GetFieldDefByName(u"NUMBER"), nullptr);
  EXPECT_EQ(test_util::Failure([&] { table_->RenameField(&creator_, u"name", u"x"); }).second,
            "Cannot rename field 'name' in table 'Orders' - index 'ByName' includes this field - Native error: 11489");
}

TEST_F(TableDataTest, IndexesReachEveryOpenCursorAndTheConstraints) {
  Make();
  TTestCursor& reader = Open(&other_session_);
  TVLRIndexDef index;
  index.SetName(u"ByQty");
  index.SetColumnCount(1);
  index.GetIndexColumn(0).SetFieldName(u"qty");
  table_->AddIndex(index, creator_);
  // reader was opened by another session before the index existed, and still gets it: ByName and
  // ByQty make 2.
  EXPECT_EQ(reader.GetIndexDefs().Count(), 2);
  EXPECT_EQ(table_->Constraints().Calls.back(), "AddConstraintFromIndex ByQty");
  TVLRWideStringList columns(0, 10, 100);
  columns.Add(u"QTY");
  EXPECT_EQ(table_->FindIndex(&creator_, &columns, nullptr, nullptr), u"ByQty");

  TVLRIndexDef temporary;
  temporary.SetName(u"Scratch");
  temporary.SetTemporary(true);
  table_->AddIndex(temporary, creator_);
  // A temporary index never becomes a constraint, so the last recorded call is still the one for
  // ByQty. Deleting it must leave no trace either.
  EXPECT_EQ(table_->Constraints().Calls.back(), "AddConstraintFromIndex ByQty");
  table_->DeleteIndex(temporary.ObjectID(), &creator_);
  EXPECT_EQ(table_->Constraints().Calls.back(), "AddConstraintFromIndex ByQty");
  table_->DeleteIndex(index.ObjectID(), &creator_);
  EXPECT_EQ(table_->Constraints().Calls.back(), "DeleteConstraintForIndexID " + std::to_string(index.ObjectID()));
  // Deletion reaches the open cursor as well, leaving ByName as its only index.
  EXPECT_EQ(reader.GetIndexDefs().Count(), 1);
  EXPECT_EQ(table_->FindIndex(&creator_, &columns, nullptr, nullptr), u"");
  EXPECT_EQ(FailureCode([&] { table_->DeleteIndex(index.ObjectID(), nullptr); }), 11888);
  // Makes the index side answer with an id that no definition has, which must be an error and not
  // an empty name.
  table_->Indexes().FindAnswer = 999;
  EXPECT_EQ(FailureCode([&] { table_->FindIndex(&creator_, &columns, nullptr, nullptr); }), 11384);

  table_->DeleteAllIndexes(creator_);
  EXPECT_EQ(table_->IndexManager()->IndexDefs().Count(), 0);
  // This table was never created and has no indexes. Both calls must simply do nothing.
  TTestEngineTableData bare(&database_, u"Bare");
  bare.DeleteAllIndexes(creator_);
  bare.EmptyAllIndexes(1);
}

TEST_F(TableDataTest, AFailedIndexBuildRestoresTheCursorsPosition) {
  Make();
  // A position other than the default is set, so that the comparison after the failure can show it
  // was put back.
  creator_.CurrentRecordID = {7, 3};
  creator_.LastPosition = true;
  table_->Indexes().FailCreate = true;
  TVLRIndexDef index;
  index.SetName(u"x");
  EXPECT_THROW(table_->AddIndex(index, creator_), std::runtime_error);
  EXPECT_EQ(creator_.CurrentRecordID, (TVLRRecordID{7, 3}));
  EXPECT_TRUE(creator_.LastPosition);
  // The failed build is not recorded as an operation: the last one is still the creation of the
  // table.
  EXPECT_EQ(table_->TableState().LastTableOperation, ltoCreateTable);
}

TEST_F(TableDataTest, PagesGoThroughTheTablesCache) {
  Make();
  ASSERT_NE(table_->Cache(), nullptr);
  TVLRPage* page = table_->AddPage(1, dbstNone, 0, false);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(table_->Cache()->AddedPageNumbers().size(), 1u);
  table_->PutPage(page);
  // Cancelling forgets the added page, so the list of added page numbers is empty again.
  table_->CancelChanges();
  EXPECT_TRUE(table_->Cache()->AddedPageNumbers().empty());
  // This database has no page manager, so a table made in it gets no cache.
  TTestDatabaseData without_pages("x", u"x", true, false);
  TTestEngineTableData table(&without_pages, u"T");
  EXPECT_EQ(table.Cache(), nullptr);
}

TEST_F(TableDataTest, ATableLeavesItsDatabaseWhenItGoes) {
  auto alone = std::make_unique<TTestEngineTableData>(&database_, u"Alone");
  // Needed because alone is empty after the move, while the test still has to delete the object
  // itself. The table must take itself off the database's list as it goes, or the database would
  // free it a second time.
  TTestEngineTableData* raw = alone.get();
  database_.AddTableData(std::move(alone));
  TVLRWideStringList names(0, 10, 100);
  database_.GetTablesList(nullptr, names);
  EXPECT_EQ(names.Count(), 1);
  // The database's list gives the object up as it goes.
  delete raw;
  names.Clear();
  database_.GetTablesList(nullptr, names);
  EXPECT_EQ(names.Count(), 0);
}

}  // namespace
}  // namespace vlr::tables_test
