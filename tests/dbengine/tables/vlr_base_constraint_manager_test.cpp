/*
 * Checks how constraint definitions are linked to fields and indexes, named, derived from indexes,
 * copied into foreign key actions and streamed. The fixture builds one table in a test database,
 * and the tests construct their own managers over it, so each starts from an empty definition
 * list. Definitions are added first; LinkObjectIds or FillConstraintAutoNames then works on the
 * list as a whole. Most expected object ids are read back from the table's field and index
 * managers instead of being written as numbers.
 */
#include "dbengine/tables/vlr_base_constraint_manager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/storage/vlr_memory_page_manager.h"
#include "dbengine/tables/vlr_base_field_manager.h"
#include "platform/rtl/random.h"
#include "platform/rtl/streams.h"
#include "tests/dbengine/tables/support/vlr_test_cursor.h"
#include "tests/dbengine/tables/support/vlr_test_database_data.h"
#include "tests/dbengine/tables/support/vlr_test_session.h"
#include "tests/dbengine/tables/support/vlr_test_table_data.h"
#include "tests/dbengine/tables/vlr_tables_test_util.h"

namespace vlr::tables_test {
namespace {

using test_util::FailureCode;

class TPagedDatabase : public test_support::TTestDatabaseData {
public:
  TPagedDatabase() : TTestDatabaseData("db", u"db", true, false) {
    FPageManager = std::make_unique<TVLRMemoryPageManager>();
  }
  // This body runs before the base class and its FPageManager are destroyed, so the table data is
  // released while the page manager still exists.
  ~TPagedDatabase() override { FreeAllTableData(); }
};

// The table Orders (id, name, qty) with the unique index ByName on name and
// the primary index ById on id; the manager under test is a second one of
// the table's.
class BaseConstraintManagerTest : public TablesTest {
protected:
  BaseConstraintManagerTest() {
    // A new session has the ID -1, so it gets a real one before the cursor that creates the table
    // is tied to it.
    FSession.SetSessionID(1);
    FCreator.SetSession(&FSession);
    auto table = std::make_unique<test_support::TTestEngineTableData>(
        &FDatabase, u"Orders");
    // The raw pointer is taken before the move, because the unique_ptr is null afterwards. The
    // database owns the table; FTable only points to it.
    FTable = table.get();
    FDatabase.AddTableData(std::move(table));
    TVLRFieldDefs fields;
    for (const char16_t *name : {u"id", u"name", u"qty"}) {
      TVLRFieldDef *def = fields.AddCreated();
      def->SetName(name);
      // All three fields are integers, name included. The tests look at names and ids and never
      // store a row.
      def->SetFieldDefDataType(aftInteger, 0);
    }
    TVLRIndexDefs indexes;
    AddIndex(indexes, u"ByName", u"name", false);
    AddIndex(indexes, u"ById", u"id", true);
    TVLRConstraintDefs none;
    FTable->CreateTable(FCreator, fields, indexes, none);
  }
  // An index made here is either primary or unique, not both: ById gets primary true and unique
  // false, ByName the reverse. The column count is set first because column 0 is addressed right
  // after it.
  static void AddIndex(TVLRIndexDefs &defs, const char16_t *name,
                       const char16_t *field, bool primary) {
    auto def = std::make_unique<TVLRIndexDef>();
    def->SetName(name);
    def->SetPrimary(primary);
    def->SetUnique(!primary);
    def->SetColumnCount(1);
    def->GetIndexColumn(0).SetFieldName(field);
    defs.Add(std::move(def));
  }
  // The lookup result is dereferenced at once, so the name must be that of a field in Orders.
  int32_t FieldID(const char16_t *name) const {
    return FTable->FieldManager()
        ->FieldDefs()
        .GetFieldDefByName(name)
        ->ObjectID();
  }
  const TVLRIndexDef &Index(const char16_t *name) const {
    return *FTable->IndexManager()->IndexDefs().GetIndexDefByName(name);
  }

  // Members are destroyed in reverse order: the cursor goes before the session it was given, and
  // both go before the database that owns the table.
  TPagedDatabase FDatabase;
  test_support::TTestSession FSession;
  test_support::TTestCursor FCreator;
  test_support::TTestEngineTableData *FTable = nullptr;
};

TEST_F(BaseConstraintManagerTest, LinkingGivesEachKindItsObjectIds) {
  TVLRBaseConstraintManager manager(FTable);
  EXPECT_TRUE(manager.Empty());
  TVLRConstraintDefs &defs = manager.ConstraintDefs();
  TVLRConstraintDefPrimary *pk = defs.AddPK();
  pk->SetIndexName(u"ById");
  // The column's id starts as 0, and linking has to replace it with the id of the field of that
  // name.
  pk->Columns.push_back({u"id", 0});
  TVLRConstraintDefUnique *unique = defs.AddUnique();
  unique->SetIndexName(u"ByName");
  unique->Columns.push_back({u"name", 0});
  TVLRConstraintDefForeignKey *fk = defs.AddFK();
  fk->Columns.push_back({u"qty", 0});
  TVLRConstraintDefNotNull *not_null = defs.AddNotNull();
  // The upper-case name must still find the field qty, since linking looks fields up without
  // regard to case.
  not_null->SetColumnName(u"QTY");
  TVLRConstraintDefCheck *check = defs.AddCheck();
  check->SetColumnName(u"name");
  // An action with no columns and no names set must pass through linking without a failure.
  defs.AddFKAction();
  manager.LinkObjectIds();
  EXPECT_FALSE(manager.Empty());
  // The pointers from the Add calls are read after further additions, so the list must not move
  // its definitions when it grows.
  EXPECT_EQ(pk->IndexObjectID(), Index(u"ById").ObjectID());
  EXPECT_EQ(pk->Columns[0].ColumnObjectID, FieldID(u"id"));
  EXPECT_EQ(unique->IndexObjectID(), Index(u"ByName").ObjectID());
  EXPECT_EQ(unique->Columns[0].ColumnObjectID, FieldID(u"name"));
  EXPECT_EQ(fk->Columns[0].ColumnObjectID, FieldID(u"qty"));
  EXPECT_EQ(not_null->ColumnObjectID(), FieldID(u"qty"));
  EXPECT_EQ(check->ColumnObjectID(), FieldID(u"name"));
  // If these ids were equal, a link to the wrong field would pass the comparisons above.
  EXPECT_NE(FieldID(u"id"), FieldID(u"name"));
}

// Each case breaks one reference and expects the code of that kind and step. A missing index gives
// 30325 for a primary key but 30326 for a unique constraint, a missing column 30331 or 30332,
// while not-null and check constraints share 30027.
TEST_F(BaseConstraintManagerTest, LinkingFailsWithTheKindsCode) {
  struct Case {
    const char *what;
    std::function<void(TVLRConstraintDefs &)> add;
    int32_t code;
  } cases[] = {
      {"pk index",
       [](TVLRConstraintDefs &d) { d.AddPK()->SetIndexName(u"Nope"); }, 30325},
      {"pk field",
       [](TVLRConstraintDefs &d) {
         auto *pk = d.AddPK();
         // The index name is valid, so linking gets past the index and the failure comes from the
         // column.
         pk->SetIndexName(u"ById");
         pk->Columns.push_back({u"nope", 0});
       },
       30331},
      {"unique index",
       [](TVLRConstraintDefs &d) { d.AddUnique()->SetIndexName(u"Nope"); },
       30326},
      {"unique field",
       [](TVLRConstraintDefs &d) {
         auto *unique = d.AddUnique();
         unique->SetIndexName(u"ByName");
         unique->Columns.push_back({u"nope", 0});
       },
       30332},
      {"fk field",
       [](TVLRConstraintDefs &d) {
         d.AddFK()->Columns.push_back({u"nope", 0});
       },
       11419},
      {"not null field",
       [](TVLRConstraintDefs &d) { d.AddNotNull()->SetColumnName(u"nope"); },
       30027},
      {"check field",
       [](TVLRConstraintDefs &d) { d.AddCheck()->SetColumnName(u"nope"); },
       30027},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new manager for each case keeps an earlier case's bad definition from failing first.
    TVLRBaseConstraintManager manager(FTable);
    c.add(manager.ConstraintDefs());
    EXPECT_EQ(FailureCode([&] { manager.LinkObjectIds(); }), c.code);
  }
}

TEST_F(BaseConstraintManagerTest, UnnamedConstraintsGetFreeNames) {
  TVLRBaseConstraintManager manager(FTable);
  TVLRConstraintDefs &defs = manager.ConstraintDefs();
  // Takes the name the next not-null constraint would otherwise get, which forces a number onto
  // that one.
  defs.AddNotNull()->SetName(u"$C_NotNull$Qty");
  TVLRConstraintDefNotNull *not_null = defs.AddNotNull();
  not_null->SetColumnName(u"Qty");
  TVLRConstraintDefCheck *check = defs.AddCheck();
  check->SetColumnName(u"Qty");
  TVLRConstraintDefForeignKey *fk = defs.AddFK();
  TVLRConstraintDefForeignKeyAction *action = defs.AddFKAction();
  // Random(65535) answers 42 for this draw.
  SetRandomSource([] {
    // The quotient is rounded up, giving the smallest draw whose product with 65535 reaches 42 *
    // 2^32; the upper 32 bits of that product are then 42.
    return static_cast<uint32_t>(((uint64_t{42} << 32) + 65534) / 65535);
  });
  manager.FillConstraintAutoNames();
  SetRandomSource(nullptr);
  // The base name is taken, so 42 is appended. The check constraint's base name is free and stays
  // without a number.
  EXPECT_EQ(not_null->Name(), u"$C_NotNull$Qty42");
  EXPECT_EQ(check->Name(), u"$C_Check$Qty");
  EXPECT_TRUE(fk->Name().starts_with(u"FOREIGN_KEY_"));
  EXPECT_TRUE(action->Name().starts_with(u"FOREIGN_KEY_"));
  // Both names share a prefix and must still differ, although the replaced source repeats one
  // number.
  EXPECT_NE(fk->Name(), action->Name());

  // Primary and unique constraints get no generated name; leaving one unnamed makes the call fail
  // with 30038.
  for (const bool primary : {true, false}) {
    TVLRBaseConstraintManager unnamed(FTable);
    if (primary) {
      unnamed.ConstraintDefs().AddPK();
    } else {
      unnamed.ConstraintDefs().AddUnique();
    }
    EXPECT_EQ(FailureCode([&] { unnamed.FillConstraintAutoNames(); }), 30038);
  }
}

TEST_F(BaseConstraintManagerTest, IndexesAddAndDeleteTheirConstraints) {
  TVLRBaseConstraintManager manager(FTable);
  manager.AddConstraintFromIndex(Index(u"ByName"));
  manager.AddConstraintFromIndex(Index(u"ById"));
  // An index that is neither primary nor unique adds nothing, which is why three calls leave a
  // count of 2.
  TVLRIndexDef plain;
  plain.SetName(u"Plain");
  manager.AddConstraintFromIndex(plain);
  TVLRConstraintDefs &defs = manager.ConstraintDefs();
  ASSERT_EQ(defs.Count(), 2);
  EXPECT_FALSE(manager.Empty());
  const auto &unique =
      static_cast<const TVLRConstraintDefUnique &>(*defs.GetDef(0));
  EXPECT_EQ(unique.ConstraintType(), ctUnique);
  EXPECT_EQ(unique.Name(), u"ByName");
  EXPECT_EQ(unique.IndexObjectID(), Index(u"ByName").ObjectID());
  // The comparison covers the column's id as well as its name: a constraint made from an index is
  // linked without a call of LinkObjectIds.
  EXPECT_EQ(unique.Columns,
            (std::vector<TVLRConstraintColumn>{{u"name", FieldID(u"name")}}));
  EXPECT_EQ(defs.GetDef(1)->ConstraintType(), ctPK);
  EXPECT_NE(defs.GetDef(0)->ObjectID(), defs.GetDef(1)->ObjectID());

  manager.DeleteConstraintForIndexID(Index(u"ById").ObjectID());
  ASSERT_EQ(defs.Count(), 1);
  EXPECT_EQ(defs.GetDef(0)->Name(), u"ByName");
  // An index id that no constraint refers to is ignored, and the remaining constraint stays.
  manager.DeleteConstraintForIndexID(12345);
  EXPECT_EQ(defs.Count(), 1);
  manager.DeleteConstraintForIndexID(Index(u"ByName").ObjectID());
  EXPECT_EQ(defs.Count(), 0);
  EXPECT_TRUE(manager.Empty());
}

TEST_F(BaseConstraintManagerTest, ForeignKeyActionsCopyTheKeyUnderAFreeName) {
  // The key is a local definition that is never added to the manager, so the action takes its
  // values from the argument alone.
  TVLRConstraintDefForeignKey fk;
  fk.SetName(u"fk");
  fk.SetObjectID(77);
  fk.Columns.push_back({u"qty", 3});
  fk.SetDeleteAction(cfkaCascade);
  fk.SetUpdateAction(cfkaSetNull);
  fk.SetMatchType(cfkmtFull);
  TVLRBaseConstraintManager manager(FTable);
  TVLRConstraintDefForeignKeyAction *first =
      manager.AddForeignKeyAction(fk, u"Lines", 9);
  EXPECT_EQ(first->ConstraintType(), ctFKAction);
  EXPECT_EQ(first->Name(), u"fk_Action");
  EXPECT_EQ(first->ReferencedTableName(), u"Lines");
  EXPECT_EQ(first->ReferencedTableObjectID(), 9);
  EXPECT_EQ(first->ReferencedFKName(), u"fk");
  EXPECT_EQ(first->ReferencedFKObjectID(), 77);
  EXPECT_EQ(first->Columns, fk.Columns);
  EXPECT_EQ(first->DeleteAction(), cfkaCascade);
  EXPECT_EQ(first->UpdateAction(), cfkaSetNull);
  EXPECT_EQ(first->MatchType(), cfkmtFull);
  EXPECT_FALSE(manager.Empty());
  TVLRConstraintDefForeignKeyAction *second =
      manager.AddForeignKeyAction(fk, u"Lines", 9);
  // The name fk_Action is now in use, so the second action gets a suffix after a further
  // underscore.
  EXPECT_TRUE(second->Name().starts_with(u"fk_Action_"));
  EXPECT_NE(first->ObjectID(), second->ObjectID());
}

TEST_F(BaseConstraintManagerTest, StreamsKeepTheDefinitions) {
  TVLRBaseConstraintManager manager(FTable);
  manager.AddConstraintFromIndex(Index(u"ById"));
  TMemoryStream stream;
  manager.SaveToStream(stream);
  // Saving leaves the position behind the written data, so it goes back to the start before
  // loading.
  stream.SetPosition(0);
  TVLRBaseConstraintManager loaded(FTable);
  loaded.LoadFromStream(stream);
  EXPECT_FALSE(loaded.Empty());
  ASSERT_EQ(loaded.ConstraintDefs().Count(), 1);
  EXPECT_EQ(loaded.ConstraintDefs().GetDef(0)->Name(), u"ById");
}

} // namespace
} // namespace vlr::tables_test
