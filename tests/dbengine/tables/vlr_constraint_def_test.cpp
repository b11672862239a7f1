/*
 * Exercises the list of constraint definitions: saving and loading it, deleting from it, copying
 * it and moving its foreign keys out. AddEveryKind builds the list that several tests start from,
 * and they address its entries by position. Flags that tell whether foreign keys or foreign-key
 * actions are present are checked after each kind of change, since they have to follow the list's
 * contents.
 */
#include "dbengine/tables/vlr_constraint_def.h"

#include <gtest/gtest.h>

#include "dbengine/tables/vlr_field_def.h"
#include "tests/dbengine/tables/vlr_tables_test_util.h"

namespace vlr {
namespace {

using tables_test::Bytes;
using tables_test::TBytes;
using test_util::FailureCode;

class ConstraintDefTest : public tables_test::TablesTest {};

// One constraint of every kind, in type order.
void AddEveryKind(TVLRConstraintDefs& defs) {
  // The order is relied on: the position equals the numeric constraint type, from 0 for the
  // primary key to 5 for the foreign-key action. Tests fetch entries by these positions and cast
  // them to the matching class.
  defs.AddPK()->SetName(u"pk");
  TVLRConstraintDefForeignKey* fk = defs.AddFK();
  fk->SetName(u"fk");
  fk->Columns = {{u"p", 1}};
  defs.AddUnique()->SetName(u"uq");
  defs.AddNotNull()->SetNames(u"c");
  TVLRConstraintDefCheck* check = defs.AddCheck();
  check->SetNames(u"c");
  check->MaxValue().SetAsInteger(9);
  TVLRConstraintDefForeignKeyAction* action = defs.AddFKAction();
  action->SetName(u"fa");
  action->SetDeleteAction(cfkaCascade);
  action->SetUpdateAction(cfkaNoAction);
}

TEST_F(ConstraintDefTest, EachDefinitionFollowsItsTypeByte) {
  TVLRConstraintDefs defs;
  AddEveryKind(defs);
  const Bytes saved = tables_test::Saved(defs);
  // The count, then the primary key: type 0, then its own form.
  const TVLRConstraintDefPrimary& pk = *static_cast<TVLRConstraintDefPrimary*>(defs.GetDef(0));
  const Bytes pk_bytes = TBytes().I32(6).U8(0).Raw(tables_test::Saved(pk));
  // Just the leading bytes are compared, as many as the count, type byte and primary key take; the
  // round trip below covers the rest.
  EXPECT_EQ(Bytes(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(pk_bytes.size())), pk_bytes);
  TVLRConstraintDefs read;
  EXPECT_EQ(tables_test::Load(read, saved), static_cast<int64_t>(saved.size()));
  ASSERT_EQ(read.Count(), 6);
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(read.GetDef(i)->ConstraintType(), static_cast<TVLRConstraintType>(i));
  EXPECT_EQ(tables_test::Saved(read), saved);
  EXPECT_TRUE(read.ForeignKeysExists());
  EXPECT_TRUE(read.ForeignKeysActionsExists());
  EXPECT_EQ(static_cast<TVLRConstraintDefCheck*>(read.GetDef(4))->MaxValue().GetAsInteger(), 9);
}

TEST_F(ConstraintDefTest, UnknownTypeFailsTheLoadAfterTheDefinitionsBeforeIt) {
  TVLRConstraintDefs defs;
  defs.AddNotNull()->SetNames(u"a");
  Bytes stream = tables_test::Saved(defs);
  // The low byte of the count goes from 1 to 2, so the loader expects a second definition, and the
  // 6 appended next becomes its type byte. The highest known type is 5.
  stream[0] = 2;
  stream.push_back(6);
  TVLRConstraintDefs read;
  EXPECT_EQ(test_util::Failure([&] { tables_test::Load(read, stream); }),
            std::make_pair(30316, std::string("Unknown Constraint Type: '6' - Native error: 30316")));
  // The definition read before the failure stays in the list.
  EXPECT_EQ(read.Count(), 1);
  // Without the type byte: its own read code.
  stream.pop_back();
  // The count still promises two definitions, but the stream now ends after the first.
  EXPECT_EQ(FailureCode([&] { tables_test::Load(read, stream); }), 10220);
}

TEST_F(ConstraintDefTest, DeletingRecomputesTheForeignKeyFlags) {
  TVLRConstraintDefs defs;
  AddEveryKind(defs);
  // This second foreign key lands at position 6. Once position 1 is deleted it is at 5, still
  // last, with the action just before it, so the two later deletions from the end remove first the
  // key and then the action.
  defs.AddFK();
  defs.Delete(1);
  EXPECT_TRUE(defs.ForeignKeysExists());  // one foreign key is left
  defs.Delete(defs.Count() - 1);
  EXPECT_FALSE(defs.ForeignKeysExists());
  EXPECT_TRUE(defs.ForeignKeysActionsExists());
  defs.Delete(defs.Count() - 1);
  EXPECT_FALSE(defs.ForeignKeysActionsExists());
}

TEST_F(ConstraintDefTest, ActionFlagsLookAtWhatTheActionsDo) {
  TVLRConstraintDefs defs;
  EXPECT_FALSE(defs.ForeignKeysActionsDeleteExists());
  TVLRConstraintDefForeignKeyAction* action = defs.AddFKAction();
  action->SetDeleteAction(cfkaNoAction);
  action->SetUpdateAction(cfkaNoAction);
  EXPECT_FALSE(defs.ForeignKeysActionsDeleteExists());
  EXPECT_FALSE(defs.ForeignKeysActionsUpdateExists());
  // cfkaDefault counts as an action to carry out, unlike cfkaNoAction, and it raises the flag for
  // updates alone.
  action->SetUpdateAction(cfkaDefault);
  EXPECT_FALSE(defs.ForeignKeysActionsDeleteExists());
  EXPECT_TRUE(defs.ForeignKeysActionsUpdateExists());
  // A foreign key's own actions do not count.
  TVLRConstraintDefs keys;
  keys.AddFK()->SetDeleteAction(cfkaCascade);
  EXPECT_FALSE(keys.ForeignKeysActionsDeleteExists());
}

TEST_F(ConstraintDefTest, ExtractForeignKeysMovesCopiesOfTheKeysOnly) {
  TVLRConstraintDefs defs;
  AddEveryKind(defs);
  TVLRConstraintDefs dest;
  defs.ExtractForeignKeys(&dest);
  // Six definitions become four: the foreign key moves to dest, while the foreign-key action is
  // dropped and does not appear there.
  ASSERT_EQ(defs.Count(), 4);
  EXPECT_FALSE(defs.ForeignKeysExists());
  EXPECT_FALSE(defs.ForeignKeysActionsExists());
  ASSERT_EQ(dest.Count(), 1);
  EXPECT_TRUE(dest.ForeignKeysExists());
  const auto* fk = static_cast<TVLRConstraintDefForeignKey*>(dest.GetDef(0));
  EXPECT_EQ(fk->Name(), u"fk");
  EXPECT_EQ(fk->Columns, (std::vector<TVLRConstraintColumn>{{u"p", 1}}));
  TVLRConstraintDefs again;
  AddEveryKind(again);
  // With no destination the definitions are still removed from the source.
  again.ExtractForeignKeys(nullptr);
  EXPECT_EQ(again.Count(), 4);
}

TEST_F(ConstraintDefTest, AssignMakesEachKindAndAllowsDuplicateNames) {
  TVLRConstraintDefs defs;
  AddEveryKind(defs);
  defs.AddNotNull()->SetNames(u"c");
  // Position 6 takes the name of position 3 directly, so the source surely holds two equal names
  // when it is copied.
  defs.GetDef(6)->SetName(defs.GetDef(3)->Name());
  TVLRConstraintDefs copy;
  copy.Assign(defs);
  EXPECT_EQ(tables_test::Saved(copy), tables_test::Saved(defs));
  EXPECT_TRUE(copy.ForeignKeysExists());
  // Other definitions than constraints have no kind to make.
  TVLRFieldDefs fields;
  fields.AddCreated();
  // Assign picks the class to create from the constraint type of the source entry, which a field
  // definition lacks.
  EXPECT_EQ(FailureCode([&] { copy.Assign(fields); }), 30035);
  EXPECT_EQ(test_util::Failure([&] { copy.InternalAddCreated(); }),
            std::make_pair(30339, std::string("The method 'InternalAddCreated' not overrided in class "
                                              "'TVLRConstraintDefs' - Native error: 30339")));
}

TEST_F(ConstraintDefTest, NewDefinitionsTakeTheirKindsObjectIds) {
  TVLRConstraintDefs defs;
  // Not-null and check constraints start with object ID 0, the other four kinds with -1.
  EXPECT_EQ(defs.AddNotNull()->ObjectID(), 0);
  EXPECT_EQ(defs.AddCheck()->ObjectID(), 0);
  EXPECT_EQ(defs.AddPK()->ObjectID(), -1);
  EXPECT_EQ(defs.AddUnique()->ObjectID(), -1);
  EXPECT_EQ(defs.AddFK()->ObjectID(), -1);
  EXPECT_EQ(defs.AddFKAction()->ObjectID(), -1);
}

}  // namespace
}  // namespace vlr
