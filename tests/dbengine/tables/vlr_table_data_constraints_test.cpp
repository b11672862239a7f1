/*
 * Drives inserts, updates and deletes, and changes of constraint definitions, through test
 * cursors, and compares error codes, messages and the rows left behind. The first fixture covers
 * key, unique, NOT NULL and range checks within one table. The second works with a child and a
 * parent table: a foreign key has one half in the child and a matching action in the parent, and
 * the tests follow both through linking, checking, cascading, renaming and removal. A refused
 * operation is expected to leave rows and definitions as they were, so many tests compare the
 * state after a failure as well as its code.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/foundation/vlr_variant.h"
#include "dbengine/tables/vlr_table_data.h"
#include "tests/dbengine/tables/vlr_constraint_test_tables.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr::tables_test {
namespace {

using test_support::TTestRowCursor;
using test_support::TTestRowTable;
using test_util::Failure;
using test_util::FailureCode;
using Strings = std::vector<std::string>;

// ---- row checks -------------------------------------------------------------------------------

// Items(id, code, qty, price): primary key id, unique code, qty NOT NULL,
// price between 1 and 100; two rows stored, the second without a code.
class RowChecksTest : public ConstraintTablesTest {
 protected:
  // items_ is declared before cursor_, so the table is made before Open asks for it by name. The
  // constraints get no names here; the messages show the generated ones, such as $C_NotNull$qty.
  RowChecksTest()
      : items_(Make(
            u"Items", {{u"id"}, {u"code", aftString, 10}, {u"qty"}, {u"price"}}, {u"id"},
            [](TVLRConstraintDefs& defs) {
              defs.AddNotNull()->SetColumnName(u"qty");
              TVLRConstraintDefCheck* check = defs.AddCheck();
              check->SetColumnName(u"price");
              check->MinValue().SetAsInteger(1);
              check->MaxValue().SetAsInteger(100);
            },
            {u"code"})),
        cursor_(Open(u"Items")) {
    Insert(cursor_, {1, u"A", 5, 10});
    // This row already holds the null of the unique code column. A second null there counts as a
    // duplicate, which one of the cases below relies on.
    Insert(cursor_, {2, std::nullopt, 1, 50});
  }
  TTestRowCursor& Cursor() { return cursor_; }

  TTestRowTable& items_;
  TTestRowCursor& cursor_;
};

TEST_F(RowChecksTest, EachKindFailsWithItsCodeAndLeavesTheTableAsItWas) {
  struct Case {
    const char* what;
    std::initializer_list<TCell> row;
    int32_t code;
  };
  // Code 0 marks a row that must be accepted. Refused rows can reuse key 3 because they leave
  // nothing behind, while accepted ones stay and need the fresh keys 3, 4 and 5. The combined case
  // breaks the primary key, the unique code, the NOT NULL column and the minimum at once, and must
  // report the key's 30330.
  const Case cases[] = {
      {"null key", {std::nullopt, u"B", 1, 10}, 30330},
      {"duplicate key", {1, u"B", 1, 10}, 30319},
      {"duplicate unique value", {3, u"A", 1, 10}, 30320},
      {"second row without a unique value", {3, std::nullopt, 1, 10}, 30320},
      {"null in a NOT NULL column", {3, u"B", std::nullopt, 10}, 30026},
      {"below the minimum", {3, u"B", 1, 0}, 30029},
      {"above the maximum", {3, u"B", 1, 101}, 30030},
      {"the first violation in definition order", {std::nullopt, u"A", std::nullopt, 0}, 30330},
      {"the minimum itself", {3, u"B", 1, 1}, 0},
      {"the maximum itself", {4, u"C", 1, 100}, 0},
      {"null passes a range", {5, u"D", 1, std::nullopt}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken anew for each case, since accepted rows make the table grow; a refusal must give back
    // exactly this list.
    const Strings before = Rows(items_);
    EXPECT_EQ(FailureCode([&] { Insert(Cursor(), c.row); }), c.code);
    if (c.code != 0) {
      EXPECT_EQ(Rows(items_), before);
    }
  }
  EXPECT_EQ(Rows(items_), (Strings{"1,A,5,10", "2,-,1,50", "3,B,1,1", "4,C,1,100", "5,D,1,-"}));
}

TEST_F(RowChecksTest, MessagesNameTheConstraintTheFieldAndTheBound) {
  EXPECT_EQ(Failure([&] { Insert(Cursor(), {3, u"B", std::nullopt, 10}); }).second,
            "Constraint '$C_NotNull$qty' violated. Value in field 'qty' cannot be null - Native error: 30026");
  EXPECT_EQ(Failure([&] { Insert(Cursor(), {3, u"B", 1, 0}); }).second,
            "Constraint '$C_Check$price' violated. Value in field 'price' cannot be lower then '1' - Native error: "
            "30029");
  EXPECT_EQ(Failure([&] { Insert(Cursor(), {1, u"B", 1, 10}); }).second,
            "Primary Key constraint 'PK_Items' violated. Duplicate found. - Native error: 30319");
}

TEST_F(RowChecksTest, UpdatesCompareWithTheRowAsStored) {
  // Each pair is a column index and its new value, so {2, 7} sets qty of the first row to 7. The
  // three updates after it aim at the second row and fail on the key, the unique code and the
  // maximum of 100, so that row stays as it was.
  Update(Cursor(), 0, {{2, 7}});  // the key stays: no duplicate of itself
  EXPECT_EQ(FailureCode([&] { Update(Cursor(), 1, {{0, 1}}); }), 30319);
  EXPECT_EQ(FailureCode([&] { Update(Cursor(), 1, {{1, u"A"}}); }), 30320);
  EXPECT_EQ(FailureCode([&] { Update(Cursor(), 1, {{3, 500}}); }), 30030);
  EXPECT_EQ(Rows(items_), (Strings{"1,A,7,10", "2,-,1,50"}));
}

TEST_F(RowChecksTest, BoundsMeetTheFieldsTypeOrFail) {
  // The definition is edited in place, so each new bound applies to the inserts that follow it.
  auto& check = *static_cast<TVLRConstraintDefCheck*>(
      items_.ConstraintManager()->ConstraintDefs().GetDefByName(u"$C_Check$price"));
  // Without a maximum, the results below depend on the minimum alone.
  check.MaxValue().SetNull();
  TVLRVariant float_bound(bftDouble);  // a float bound on an integer column
  float_bound.SetAsDouble(1.5);
  check.MinValue().Assign(&float_bound, true);
  // With 1.5 as the minimum, price 1 is refused and price 2 accepted. A bound cut down to the
  // column's integer type would be 1 and would let the first row in.
  EXPECT_EQ(FailureCode([&] { Insert(Cursor(), {3, u"B", 1, 1}); }), 30029);
  EXPECT_EQ(FailureCode([&] { Insert(Cursor(), {3, u"B", 1, 2}); }), 0);
  uint8_t bytes[2] = {1, 2};
  TVLRVariant bytes_bound(bftBytes);
  bytes_bound.SetData(bytes, 2, bftBytes, true);
  check.MinValue().Assign(&bytes_bound, true);
  // Bytes cannot be brought to the integer type of price, so the insert fails with an error of its
  // own instead of passing or reporting a range violation.
  EXPECT_EQ(FailureCode([&] { Insert(Cursor(), {4, u"C", 1, 2}); }), 30044);
}

TEST_F(RowChecksTest, AConstraintWhoseFieldIsGoneNamesItsObjectId) {
  struct Case {
    const char16_t* constraint;
    int32_t code;
  };
  TVLRConstraintDefs& defs = items_.ConstraintManager()->ConstraintDefs();
  for (const Case& c : {Case{u"PK_Items", 30329}, Case{u"$C_NotNull$qty", 30024}, Case{u"$C_Check$price", 30028}}) {
    SCOPED_TRACE(U8(c.constraint));
    auto& def = *static_cast<TVLRConstraintDef*>(defs.GetDefByName(c.constraint));
    // Stays null for constraints on a single column, so below it also tells which way the saved id
    // has to be put back.
    int32_t* object_id = nullptr;
    int32_t column_id = 0;
    // A primary key keeps its column ids in a list, the other two kinds keep one id in the
    // definition itself, so the id is replaced in two different ways.
    if (def.ConstraintType() == ctPK) {
      object_id = &static_cast<TVLRConstraintDefPrimary&>(def).Columns[0].ColumnObjectID;
    } else {
      column_id = static_cast<TVLRConstraintDefColumn&>(def).ColumnObjectID();
      static_cast<TVLRConstraintDefColumn&>(def).SetColumnObjectID(999);
    }
    const int32_t saved = object_id != nullptr ? *object_id : 0;
    if (object_id != nullptr) *object_id = 999;
    const auto [code, message] = Failure([&] { Insert(Cursor(), {3, u"B", 1, 10}); });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(message, "Field #999 not found - Native error: " + std::to_string(c.code));
    // The id must be restored before the next case. The primary key is checked first, so a key
    // still pointing at field 999 would answer 30329 for the other constraints too.
    if (object_id != nullptr) {
      *object_id = saved;
    } else {
      static_cast<TVLRConstraintDefColumn&>(def).SetColumnObjectID(column_id);
    }
  }
}

// ---- foreign keys ------------------------------------------------------------------------------

// Parent(id, name) with the primary key id: rows 1 and 2. Child(id, pid,
// raw), no constraints: rows 10 and 11 refer to 1, 12 to 2. The default of
// Child.pid is 2.
class ForeignKeysTest : public ConstraintTablesTest {
 protected:
  // Child starts without any constraint, so each test decides when the key appears and which rows
  // are already there by then.
  ForeignKeysTest()
      : parent_(Make(u"Parent", {{u"id"}, {u"name", aftString, 10}}, {u"id"})),
        child_(Make(u"Child", {{u"id"}, {u"pid"}, {u"raw", aftBytes, 4}}, {})),
        parents_(Open(u"Parent")),
        children_(Open(u"Child")) {
    // The default 2 is the key of an existing parent row, so a set-default action moves the
    // children of parent 1 to a valid reference.
    TVLRVariant two(bftSignedInt32);
    two.SetAsInteger(2);
    child_.FieldManager()->FieldDefs().GetFieldDefByName(u"pid")->DefaultValue().Assign(&two, true);
    Insert(parents_, {1, u"one"});
    Insert(parents_, {2, u"two"});
    Insert(children_, {10, 1});
    Insert(children_, {11, 1});
    Insert(children_, {12, 2});
  }
  // The foreign key fk_child from Child.pid to Parent.
  void Link(TVLRConstraintForeignKeyAction delete_action = cfkaDefault,
            TVLRConstraintForeignKeyAction update_action = cfkaDefault) {
    // Adding goes through the child's cursor, also checks the rows already stored and writes the
    // parent's half, so this call can fail with any of the linking errors.
    children_.AddForeignKey(*ForeignKey(u"fk_child", u"Parent", {u"pid"}, delete_action, update_action));
  }
  // Reads either half, the key in the child or the action in the parent, through one type. The
  // name must exist in the given table, since the result is a reference.
  static TVLRConstraintDefForeignKeyAction& Def(TVLRTableData& table, const char16_t* name) {
    auto* def = static_cast<TVLRConstraintDefForeignKeyAction*>(
        table.ConstraintManager()->ConstraintDefs().GetDefByName(name));
    EXPECT_NE(def, nullptr);
    return *def;
  }
  // Both halves have to vanish together, because an action left alone in the parent would still
  // react to its deletes and updates. The last check makes sure the collection's own answer agrees
  // with the list.
  void ExpectUnlinked() {
    EXPECT_TRUE(Names(child_, ctFK).empty());
    EXPECT_TRUE(Names(parent_, ctFKAction).empty());
    EXPECT_FALSE(parent_.ConstraintManager()->ConstraintDefs().ForeignKeysActionsExists());
  }

  TTestRowTable& parent_;
  TTestRowTable& child_;
  TTestRowCursor& parents_;
  TTestRowCursor& children_;
};

TEST_F(ForeignKeysTest, AddingAKeyLinksBothHalvesAndChecksRowsAtOnce) {
  Link(cfkaCascade, cfkaSetNull);
  EXPECT_EQ(Names(child_, ctFK), Strings{"fk_child"});
  EXPECT_EQ(Names(parent_, ctFKAction), Strings{"fk_child_Action"});
  const TVLRConstraintDefForeignKeyAction& key = Def(child_, u"fk_child");
  const TVLRConstraintDefForeignKeyAction& action = Def(parent_, u"fk_child_Action");
  // The halves point at each other by name, and the key also holds the action's object id. The
  // action takes the key's name with "_Action" added.
  EXPECT_EQ(key.ReferencedFKName(), u"fk_child_Action");
  EXPECT_EQ(key.ReferencedFKObjectID(), action.ObjectID());
  EXPECT_EQ(action.ReferencedFKName(), u"fk_child");
  EXPECT_EQ(action.ReferencedTableName(), u"Child");
  // The action knows the child table by name only; its table id stays at -1.
  EXPECT_EQ(action.ReferencedTableObjectID(), -1);
  EXPECT_EQ(action.DeleteAction(), cfkaCascade);
  EXPECT_EQ(action.UpdateAction(), cfkaSetNull);
  ASSERT_EQ(action.Columns.size(), 1u);
  // The action's columns are the child's fields, pid here, and not the key fields of the parent
  // that holds the action.
  EXPECT_EQ(action.Columns[0].ColumnObjectID, child_.FieldManager()->FieldDefs().GetFieldDefByName(u"pid")->ObjectID());
  EXPECT_EQ(child_.LastTableOperation(), ltoAddForeignKey);
  EXPECT_EQ(parent_.LastTableOperation(), ltoAddForeignKey);

  // The child had no constraint before: the key is checked from now on.
  const auto [code, message] = Failure([&] { Insert(children_, {13, 9}); });
  EXPECT_EQ(code, 11420);
  EXPECT_EQ(message, "Constraint foreign key 'fk_child' violated in table 'Child' - Native error: 11420");
  Insert(children_, {13, std::nullopt});
  Insert(children_, {14, 2});
  // Fill only sets the record buffer, and CheckConstraints is then called directly. Parent 9 does
  // not exist, so the call passes only because the key check is skipped, and row 15 is missing
  // below because nothing stored it.
  Fill(children_, {15, 9});
  child_.CheckConstraints(children_, 1, children_.CurrentRecordBuffer(), nullptr, true, children_.CurrentRecordID,
                          true);  // SkipFKCheck
  EXPECT_EQ(Rows(child_), (Strings{"10,1,-", "11,1,-", "12,2,-", "13,-,-", "14,2,-"}));
}

TEST_F(ForeignKeysTest, AddingOverOrphanRowsLeavesNoDefinitionInEitherTable) {
  // Accepted because no key exists yet; this row makes the later Link fail.
  Insert(children_, {13, 9});
  const auto [code, message] = Failure([&] { Link(); });
  // Rows that were there before the key report 11586, while an insert against an existing key
  // reports 11420 with otherwise the same text.
  EXPECT_EQ(code, 11586);
  EXPECT_EQ(message, "Constraint foreign key 'fk_child' violated in table 'Child' - Native error: 11586");
  ExpectUnlinked();
  // The rows were read through a buffer of their own.
  EXPECT_EQ(children_.CurrentRecordID.PageNo, 3);
}

TEST_F(ForeignKeysTest, AKeyThatFailsAfterItsActionWasMadeTakesTheActionAway) {
  child_.FailNextMetaDataChange = true;  // the child's save of its definitions fails
  // The parent's action exists by the time the child's save fails, so undoing has to reach into
  // the other table as well.
  EXPECT_EQ(FailureCode([&] { Link(); }), 1);
  ExpectUnlinked();
  // No action is left to refuse the parent's changes.
  Delete(parents_, 0);
  EXPECT_EQ(Rows(parent_), Strings{"2,two"});
}

TEST_F(ForeignKeysTest, DefinitionsThatCannotBeAddedAreRefused) {
  struct Case {
    const char* what;
    std::unique_ptr<TVLRConstraintDefForeignKey> def;
    int32_t code;
  };
  // The name "child" in lower case still finds the table Child: the error is the missing primary
  // key, 11442, and not the 1 that an unknown table gives. The raw column holds bytes, which
  // cannot be matched with the integer key.
  Case cases[] = {
      {"a column the table has not", ForeignKey(u"fk", u"Parent", {u"nope"}), 11587},
      {"a parent without primary key (the table itself)", ForeignKey(u"fk", u"child", {u"pid"}), 11442},
      {"more columns than the primary key", ForeignKey(u"fk", u"Parent", {u"pid", u"id"}), 11443},
      {"a column whose type cannot meet the key's", ForeignKey(u"fk", u"Parent", {u"raw"}), 11446},
      {"a parent that does not exist", ForeignKey(u"fk", u"Nowhere", {u"pid"}), 1},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FailureCode([&] { children_.AddForeignKey(*c.def); }), c.code);
    // Checked after each case, so a half definition left by one refusal cannot influence the next.
    ExpectUnlinked();
  }
  Link();
  // A second key of the same name is refused, and the parent must still hold one action, not two.
  EXPECT_EQ(FailureCode([&] { Link(); }), 11588);
  EXPECT_EQ(Names(parent_, ctFKAction), Strings{"fk_child_Action"});
}

TEST_F(ForeignKeysTest, ValidationNamesTheMissingFields) {
  auto def = ForeignKey(u"fk", u"Parent", {u"nope"});
  EXPECT_EQ(Failure([&] { child_.ValidateForeignKeyDef(*def, parents_, false); }).second,
            "Invalid foreign key 'fk' definition in table 'Child' - field 'nope' does not exist - Native error: 11444");
  // With the child's column put right, validation gets past it and reaches the parent's side.
  def->Columns[0].ColumnName = u"pid";
  // Only the cursor's field list loses id; the primary key still asks for it, which gives the
  // message about the referenced table.
  parents_.FieldDefs().Delete(0);  // the parent's key field is unknown to its cursor
  EXPECT_EQ(Failure([&] { child_.ValidateForeignKeyDef(*def, parents_, false); }).second,
            "Invalid foreign key 'fk' definition in table 'Child' - primary key field 'id' does not exist in "
            "referenced table 'Parent' - Native error: 11445");
}

// Parent2(a, b) keyed on both, one row (1, 1); one child table per match
// type, each linked at its creation.
TEST_F(ForeignKeysTest, MatchTypesDecideFromTheNullsWhetherTheParentIsLookedUp) {
  Make(u"Parent2", {{u"a"}, {u"b"}}, {u"a", u"b"});
  Insert(Open(u"Parent2"), {1, 1});
  struct Child {
    const char16_t* name;
    TVLRConstraintForeignKeyMatchType match;
  };
  for (const Child& child : {Child{u"cfkmtDefault", cfkmtDefault}, Child{u"cfkmtFull", cfkmtFull},
                             Child{u"cfkmtPartial", cfkmtPartial}}) {
    TTestRowTable& table = Make(child.name, {{u"ca"}, {u"cb"}}, {}, [&](TVLRConstraintDefs& defs) {
      defs.AddFK()->Assign(*ForeignKey(u"fk", u"Parent2", {u"ca", u"cb"}, cfkaDefault, cfkaDefault, child.match));
    });
    // The key defined at creation lives in the child alone until this call gives Parent2 its
    // matching action.
    table.LinkForeignKeys(Open(child.name));
  }
  struct Case {
    const char16_t* child;
    TCell ca;
    TCell cb;
    int32_t code;
  };
  // Rows with one NULL tell the types apart. The default type accepts (9, NULL) without a lookup,
  // the full type refuses (1, NULL) for mixing a null with a value, and the partial type looks up
  // the 1 and finds it but fails on 9.
  const Case cases[] = {
      {u"cfkmtDefault", std::nullopt, std::nullopt, 0},
      {u"cfkmtDefault", 9, std::nullopt, 0},  // any NULL: no lookup
      {u"cfkmtDefault", 1, 1, 0},
      {u"cfkmtDefault", 9, 9, 11420},
      {u"cfkmtFull", std::nullopt, std::nullopt, 0},
      {u"cfkmtFull", 1, std::nullopt, 11420},  // some NULL, some not
      {u"cfkmtFull", std::nullopt, 1, 11420},
      {u"cfkmtFull", 1, 1, 0},
      {u"cfkmtFull", 9, 9, 11420},
      {u"cfkmtPartial", std::nullopt, std::nullopt, 0},
      {u"cfkmtPartial", 1, std::nullopt, 0},  // looked up by its value alone: (1, 1) matches
      {u"cfkmtPartial", 1, 1, 0},
      {u"cfkmtPartial", 9, std::nullopt, 11420},
      {u"cfkmtPartial", 9, 9, 11420},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.child) + " " + (c.ca.Kind == TCell::kNull ? "-" : std::to_string(c.ca.Int)) + "," +
                 (c.cb.Kind == TCell::kNull ? "-" : std::to_string(c.cb.Int)));
    TTestRowCursor& cursor = Open(c.child);
    EXPECT_EQ(FailureCode([&] { Insert(cursor, {c.ca, c.cb}); }), c.code);
  }
  auto& parent2 = dynamic_cast<TTestRowTable&>(*database_.FindTableData(Open(u"Parent2")));
  EXPECT_EQ(Names(parent2, ctFKAction).size(), 3u);
  // A partial match's cascade reaches only the children equal to the parent
  // on every key column.
  TVLRConstraintDefs& actions = parent2.ConstraintManager()->ConstraintDefs();
  for (int32_t i = 0; i < actions.Count(); ++i) {
    // The list of Parent2 also holds its primary key, so the type has to be tested before the
    // cast.
    if (actions.GetDef(i)->ConstraintType() != ctFKAction) continue;
    auto& action = static_cast<TVLRConstraintDefForeignKeyAction&>(*actions.GetDef(i));
    // The other two children also hold a row (1, 1). Under the default action they would refuse
    // the delete below, so they are set to take no action.
    action.SetDeleteAction(action.ReferencedTableName() == u"cfkmtPartial" ? cfkaCascade : cfkaNoAction);
  }
  auto& partial = dynamic_cast<TTestRowTable&>(*database_.FindTableData(Open(u"cfkmtPartial")));
  // The row (1, NULL) was accepted on the strength of parent (1, 1), yet the cascade below leaves
  // it in place.
  EXPECT_EQ(Rows(partial), (Strings{"-,-", "1,-", "1,1"}));
  Delete(Open(u"Parent2"), 0);
  EXPECT_EQ(Rows(partial), (Strings{"-,-", "1,-"}));
  // Another match type is refused when a column has a value.
  TTestRowTable& full = dynamic_cast<TTestRowTable&>(*database_.FindTableData(Open(u"cfkmtFull")));
  Def(full, u"fk").SetMatchType(static_cast<TVLRConstraintForeignKeyMatchType>(7));
  // Parent2 is empty by now, so a lookup of (1, 1) would give 11420. Getting 11421 shows that the
  // match type is judged before the parent is searched.
  EXPECT_EQ(FailureCode([&] { Insert(Open(u"cfkmtFull"), {1, 1}); }), 11421);
}

// The five actions for a delete of parent 1 and for an update of its key
// to 3; children 10 and 11 refer to it, 12 to parent 2 (the default of pid).
TEST_F(ForeignKeysTest, ActionsOnDeleteAndUpdate) {
  Link();
  // These are copies of the row lists. Each case starts from them, so the outcome of one action
  // does not carry over into the next.
  const auto parent_rows = parent_.Rows;
  const auto child_rows = child_.Rows;
  struct Case {
    const char* action_name;
    TVLRConstraintForeignKeyAction action;
    bool update;
    int32_t code;
    Strings parents;
    Strings children;
  };
  const Strings untouched_children = {"10,1,-", "11,1,-", "12,2,-"};
  const Strings untouched_parents = {"1,one", "2,two"};
  // Code 0 means the parent's change goes through. The default action refuses, with 11455 for a
  // delete and 11454 for an update. cfkaNoAction also changes no child but lets the parent go, so
  // rows 10 and 11 keep pointing at a key that no longer exists.
  const Case cases[] = {
      {"cfkaDefault", cfkaDefault, false, 11455, untouched_parents, untouched_children},
      {"cfkaCascade", cfkaCascade, false, 0, {"2,two"}, {"12,2,-"}},
      {"cfkaSetNull", cfkaSetNull, false, 0, {"2,two"}, {"10,-,-", "11,-,-", "12,2,-"}},
      {"cfkaSetDefault", cfkaSetDefault, false, 0, {"2,two"}, {"10,2,-", "11,2,-", "12,2,-"}},
      {"cfkaNoAction", cfkaNoAction, false, 0, {"2,two"}, untouched_children},
      {"cfkaDefault", cfkaDefault, true, 11454, untouched_parents, untouched_children},
      {"cfkaCascade", cfkaCascade, true, 0, {"3,one", "2,two"}, {"10,3,-", "11,3,-", "12,2,-"}},
      {"cfkaSetNull", cfkaSetNull, true, 0, {"3,one", "2,two"}, {"10,-,-", "11,-,-", "12,2,-"}},
      {"cfkaSetDefault", cfkaSetDefault, true, 0, {"3,one", "2,two"}, {"10,2,-", "11,2,-", "12,2,-"}},
      {"cfkaNoAction", cfkaNoAction, true, 0, {"3,one", "2,two"}, untouched_children},
  };
  TVLRConstraintDefForeignKeyAction& action = Def(parent_, u"fk_child_Action");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action_name) + (c.update ? " update" : " delete"));
    parent_.Rows = parent_rows;
    child_.Rows = child_rows;
    // The parent's half decides what happens, so changing it is enough and the key need not be
    // linked again. Both actions are set, and the kind of operation picks the one that applies.
    action.SetDeleteAction(c.action);
    action.SetUpdateAction(c.action);
    EXPECT_EQ(FailureCode([&] {
                if (c.update) {
                  Update(parents_, 0, {{0, 3}});
                } else {
                  Delete(parents_, 0);
                }
              }),
              c.code);
    EXPECT_EQ(Rows(parent_), c.parents);
    EXPECT_EQ(Rows(child_), c.children);
  }
}

TEST_F(ForeignKeysTest, AnUpdateThatKeepsTheKeyRunsNoAction) {
  Link(cfkaDefault, cfkaDefault);
  // Both actions would refuse a change of key 1 while rows 10 and 11 refer to it. Only the name
  // changes here, so the update passes.
  Update(parents_, 0, {{1, u"uno"}});
  EXPECT_EQ(Rows(parent_), (Strings{"1,uno", "2,two"}));
  Insert(parents_, {5, u"five"});
  Delete(parents_, 2);  // no children: nothing refuses
  EXPECT_EQ(Rows(child_), (Strings{"10,1,-", "11,1,-", "12,2,-"}));
}

TEST_F(ForeignKeysTest, EveryRefusalComesBeforeAnyChildChanges) {
  Link(cfkaCascade);  // first action: would delete Child's rows
  Make(u"Other", {{u"id"}, {u"pid"}}, {});
  TTestRowCursor& others = Open(u"Other");
  // Row 20 refers to parent 1 too, which gives the second key a reason to refuse.
  Insert(others, {20, 1});
  others.AddForeignKey(*ForeignKey(u"fk_other", u"Parent", {u"pid"}));  // second action: refuses
  // The order matters: the cascade is listed before the refusing action. Were each action carried
  // out as it is reached, rows 10 and 11 would be gone before fk_other refuses.
  EXPECT_EQ(Names(parent_, ctFKAction), (Strings{"fk_child_Action", "fk_other_Action"}));
  const auto [code, message] = Failure([&] { Delete(parents_, 0); });
  EXPECT_EQ(code, 11455);
  EXPECT_EQ(message,
            "Cannot delete record(s) in table 'Parent' - constraint foreign key 'fk_other' in table 'Other' violated "
            "- Native error: 11455");
  EXPECT_EQ(Rows(child_), (Strings{"10,1,-", "11,1,-", "12,2,-"}));
  EXPECT_EQ(Rows(parent_), (Strings{"1,one", "2,two"}));
}

TEST_F(ForeignKeysTest, AnActionOutsideTheFiveIsRefusedWhenChildrenExist) {
  Link();
  // 9 is none of the defined actions. Deleting parent 5 still works because it has no children;
  // the unknown action is rejected only for parent 1, which has two.
  Def(parent_, u"fk_child_Action").SetDeleteAction(static_cast<TVLRConstraintForeignKeyAction>(9));
  Insert(parents_, {5, u"five"});
  Delete(parents_, 2);
  EXPECT_EQ(FailureCode([&] { Delete(parents_, 0); }), 11456);
  EXPECT_EQ(Rows(child_), (Strings{"10,1,-", "11,1,-", "12,2,-"}));
}

TEST_F(ForeignKeysTest, CascadesReachGrandchildren) {
  Link(cfkaCascade);
  Make(u"Grandchild", {{u"id"}, {u"cid"}}, {});
  // Child needs a primary key to be a parent.
  TVLRIndexDef key;
  key.SetName(u"PK_Child");
  key.SetPrimary(true);
  key.SetUnique(true);
  key.SetColumnCount(1);
  key.GetIndexColumn(0).SetFieldName(u"id");
  // The primary index has to exist before Child is referenced below; a parent without a primary
  // key is refused with 11442.
  child_.IndexManager()->CreateIndex(children_, key);
  TTestRowCursor& grandchildren = Open(u"Grandchild");
  Insert(grandchildren, {100, 10});
  Insert(grandchildren, {101, 12});
  grandchildren.AddForeignKey(*ForeignKey(u"fk_grand", u"Child", {u"cid"}, cfkaCascade));
  // Parent 1 takes children 10 and 11 with it, and child 10 takes grandchild 100. Grandchild 101
  // hangs on child 12, which belongs to parent 2, so both stay.
  Delete(parents_, 0);
  EXPECT_EQ(Rows(child_), Strings{"12,2,-"});
  EXPECT_EQ(Rows(*static_cast<TTestRowTable*>(&grandchildren.Table())), Strings{"101,12"});
}

TEST_F(ForeignKeysTest, DeletingEitherHalfDeletesTheOther) {
  Link();
  children_.DeleteConstraint(u"fk_child", false, false);
  ExpectUnlinked();
  EXPECT_EQ(child_.LastTableOperation(), ltoDeleteConstraint);
  Link();
  // The same removal started from the parent's side, by the action's name. Once it is done the
  // name is unknown there, and the repeated call fails with the table named in the message.
  parents_.DeleteConstraint(u"fk_child_Action", false, false);
  ExpectUnlinked();
  const auto [code, message] = Failure([&] { parents_.DeleteConstraint(u"fk_child_Action", false, false); });
  EXPECT_EQ(code, 11482);
  EXPECT_EQ(message, "Error - constraint 'fk_child_Action' does not exist in table 'Parent' - Native error: 11482");
}

TEST_F(ForeignKeysTest, DeletingAReferencedPrimaryKeyNeedsCascade) {
  Link();
  // Without cascade the key stays because an action still depends on it.
  EXPECT_EQ(FailureCode([&] { parents_.DeleteConstraint(u"PK_Parent", false, false); }), 11483);
  EXPECT_EQ(Names(parent_, ctPK), Strings{"PK_Parent"});
  // With the second argument true, the foreign key and its action go first in importance: neither
  // may outlive the primary key. Its constraint and the index behind it are gone as well.
  parents_.DeleteConstraint(u"PK_Parent", true, false);
  ExpectUnlinked();
  EXPECT_TRUE(Names(parent_, ctPK).empty());
  EXPECT_EQ(parent_.IndexManager()->IndexDefs().Count(), 0);
}

TEST_F(ForeignKeysTest, AKeyOnItsOwnTableKeepsBothHalvesThere) {
  TTestRowTable& staff = Make(u"Staff", {{u"id"}, {u"boss"}}, {u"id"});
  TTestRowCursor& cursor = Open(u"Staff");
  Insert(cursor, {1, std::nullopt});
  Insert(cursor, {2, 1});
  // STAFF in another case still means the table itself, so both halves end up in the one
  // definition list of Staff.
  cursor.AddForeignKey(*ForeignKey(u"fk_boss", u"STAFF", {u"boss"}, cfkaCascade));
  EXPECT_EQ(Names(staff, ctFK), Strings{"fk_boss"});
  EXPECT_EQ(Names(staff, ctFKAction), Strings{"fk_boss_Action"});
  EXPECT_EQ(FailureCode([&] { Insert(cursor, {3, 9}); }), 11420);
  Insert(cursor, {3, 2});
  // The cascade runs in the very table the delete came from: removing row 2 also removes row 3,
  // whose boss is 2. Row 1 has no boss and stays.
  Delete(cursor, 1);  // 2 goes, and 3 under it
  EXPECT_EQ(Rows(staff), Strings{"1,-"});
  cursor.DeleteConstraint(u"fk_boss", false, false);
  EXPECT_TRUE(Names(staff, ctFK).empty());
  EXPECT_TRUE(Names(staff, ctFKAction).empty());
}

TEST_F(ForeignKeysTest, AParentThatCannotBeOpenedFailsTheCheck) {
  // The key is part of the definitions but is never linked, so creation does not notice that the
  // parent is missing. The first insert that needs a lookup does.
  TTestRowTable& lost = Make(u"Lost", {{u"id"}, {u"pid"}}, {}, [](TVLRConstraintDefs& defs) {
    defs.AddFK()->Assign(*ForeignKey(u"fk_lost", u"Nowhere", {u"pid"}));
  });
  TTestRowCursor& cursor = Open(u"Lost");
  const auto [code, message] = Failure([&] { Insert(cursor, {1, 5}); });
  EXPECT_EQ(code, 11423);
  // Only a part of the message is compared, because the error of the failed open is embedded in
  // it.
  EXPECT_NE(message.find("cannot open referenced table due to error: Table 'Nowhere' does not exist"),
            std::string::npos);
  Insert(cursor, {1, std::nullopt});  // no lookup needed
  EXPECT_EQ(Rows(lost), Strings{"1,-"});
}

TEST_F(ForeignKeysTest, TemporaryNamesLoseTheirPrefix) {
  struct Case {
    const char16_t* name;
    const char16_t* stripped;
  };
  // The prefix is recognised in either case. VLRFKTN is shorter than the prefix, so it comes back
  // unchanged, as does the empty name.
  for (const Case& c : {Case{u"VLRFKTNP_fk", u"fk"}, Case{u"vlrfktnp_x", u"x"}, Case{u"fk", u"fk"},
                        Case{u"VLRFKTN", u"VLRFKTN"}, Case{u"", u""}}) {
    SCOPED_TRACE(U8(c.name));
    EXPECT_EQ(TVLRTableData::StripTemporaryFKName(c.name), c.stripped);
  }
  // The prefix with nothing after it would leave an empty name, which is refused.
  EXPECT_EQ(Failure([] { TVLRTableData::StripTemporaryFKName(u"VLRFKTNP_"); }).second,
            "Invalid foreign key tempoaray name = VLRFKTNP_ - Native error: 11585");
}

TEST_F(ForeignKeysTest, RenamingATableRenamesTheReferencesInBothDirections) {
  Link();
  // Both halves are given the temporary name, so that the check of ReferencedFKName below shows
  // the prefix being dropped during the rename.
  Def(child_, u"fk_child").SetName(u"VLRFKTNP_fk_child");
  Def(parent_, u"fk_child_Action").SetReferencedFKName(u"VLRFKTNP_fk_child");
  parent_.RenameForeignKeyReferences(parents_, u"Parent", u"Folks");
  EXPECT_EQ(Def(child_, u"fk_child").ReferencedTableName(), u"Folks");
  // Only references to the renamed table may change: the child's key now names Folks, while the
  // parent's action still names Child.
  EXPECT_EQ(Def(parent_, u"fk_child_Action").ReferencedTableName(), u"Child");
  EXPECT_EQ(Def(parent_, u"fk_child_Action").ReferencedFKName(), u"fk_child");
  EXPECT_EQ(child_.LastTableOperation(), ltoRenameReferencedTableName);
  EXPECT_EQ(parent_.LastTableOperation(), ltoRenameReferencedTableName);
  // Without a cursor the rename of references is refused.
  EXPECT_EQ(FailureCode([&] { parent_.RenameReferencesToTable(nullptr, u"X"); }), 11506);
}

TEST_F(ForeignKeysTest, ANewTablesKeysAreLinkedToTheirParents) {
  TTestRowTable& kids = Make(u"Kids", {{u"id"}, {u"pid"}, {u"pid2"}}, {}, [](TVLRConstraintDefs& defs) {
    defs.AddFK()->Assign(*ForeignKey(u"fk_a", u"Parent", {u"pid"}));
    defs.AddFK()->Assign(*ForeignKey(u"fk_b", u"parent", {u"pid2"}));
  });
  // Both keys refer to Parent, the second as "parent", and both actions must land in that one
  // table.
  kids.LinkForeignKeys(Open(u"Kids"));
  EXPECT_EQ(Names(parent_, ctFKAction), (Strings{"fk_a_Action", "fk_b_Action"}));
  EXPECT_EQ(Def(kids, u"fk_b").ReferencedFKName(), u"fk_b_Action");
  // One auxiliary cursor for both keys: the parent saved and applied once.
  EXPECT_EQ(parent_.SavedMetaData, std::vector<int32_t>{1});
  EXPECT_EQ(parent_.AppliedChanges, std::vector<TVLRDBStateType>{dbstTableMetaData});

  TTestRowTable& bad = Make(u"Bad", {{u"id"}, {u"pid"}}, {}, [](TVLRConstraintDefs& defs) {
    defs.AddFK()->Assign(*ForeignKey(u"fk_c", u"Parent", {u"pid"}));
    defs.AddFK()->Assign(*ForeignKey(u"fk_d", u"Child", {u"pid"}));  // Child has no primary key
  });
  // fk_c is valid alone, but fk_d fails because Child has no primary key. Linking is all or
  // nothing: Parent keeps just its two earlier actions, and the single entry in SavedMetaData
  // shows it was not saved again.
  EXPECT_EQ(FailureCode([&] { bad.LinkForeignKeys(Open(u"Bad")); }), 11442);
  EXPECT_EQ(Names(parent_, ctFKAction), (Strings{"fk_a_Action", "fk_b_Action"}));
  EXPECT_EQ(parent_.SavedMetaData, std::vector<int32_t>{1});
}

TEST_F(ForeignKeysTest, DeletingAChildTableTakesItsActionsAway) {
  Link();
  // children_ still has the table open; the last argument lets the deletion go ahead all the same.
  child_.DeleteTable(&session_, true, true);
  EXPECT_TRUE(Names(parent_, ctFKAction).empty());
}

}  // namespace
}  // namespace vlr::tables_test
