/*
 * Exercises a collection of named definitions, with sequence definitions as its members. Each test
 * fills the fixture's collection and then checks lookup by name, name CRC or object id, position
 * changes, copying, or the stored count. Lookups go through the CRC of the upper-cased name, so
 * the tests cover both names that differ only in case and different names whose CRCs are equal.
 */
#include "dbengine/tables/vlr_meta_object_def.h"

#include <gtest/gtest.h>

#include "dbengine/tables/vlr_field_def.h"
#include "dbengine/tables/vlr_sequence_def.h"
#include "tests/dbengine/tables/vlr_tables_test_util.h"

namespace vlr {
namespace {

using test_util::FailureCode;

class MetaObjectDefsTest : public tables_test::TablesTest {
 protected:
  // The definition joins the collection before it has a name, so equal names are not refused here.
  // That lets tests hold "Orders" and "ORDERS" together.
  void Add(WideStringView name, int32_t object_id) {
    TVLRSequenceDef* def = FDefs.AddCreated();
    def->SetName(name);
    def->SetObjectID(object_id);
  }
  std::vector<WideString> Names() const {
    std::vector<WideString> names;
    for (int32_t i = 0; i < FDefs.Count(); ++i) names.push_back(FDefs.GetDef(i)->Name());
    return names;
  }

  TVLRSequenceDefs FDefs;
};

TEST_F(MetaObjectDefsTest, LookUpByNameWithoutCaseByCRCAndByObjectId) {
  Add(u"Orders", 7);
  Add(u"Items", 8);
  Add(u"ORDERS", 9);
  EXPECT_EQ(FDefs.GetDefNumberByName(u"orders"), 0);  // the first of equal names
  EXPECT_EQ(FDefs.GetDefByName(u"ITEMS"), FDefs.GetDef(1));
  EXPECT_EQ(FDefs.GetDefNumberByName(u"Other"), -1);
  EXPECT_EQ(FDefs.GetDefByName(u""), nullptr);
  EXPECT_EQ(FDefs.GetDefNumberByCRC(DefNameCRC(u"items")), 1);
  EXPECT_EQ(FDefs.GetDefNumberByObjectId(9), 2);
  EXPECT_EQ(FDefs.GetDefByObjectId(10), nullptr);
}

// BDBAAAAA and XYCFTYVM have one name CRC: each is found by its own name.
TEST_F(MetaObjectDefsTest, NamesWithOneCRCAreTold) {
  Add(u"BDBAAAAA", 1);
  Add(u"XYCFTYVM", 2);
  ASSERT_EQ(FDefs.GetDef(0)->NameCRC(), FDefs.GetDef(1)->NameCRC());
  // The CRC alone would lead to position 0, so position 1 shows that the names themselves are
  // compared too.
  EXPECT_EQ(FDefs.GetDefNumberByName(u"xycftyvm"), 1);
  EXPECT_EQ(FDefs.GetDefNumberByName(u"BDBAAAAA"), 0);
  // A lookup by CRC has no name to compare and gives the first match, even for the CRC taken from
  // position 1.
  EXPECT_EQ(FDefs.GetDefNumberByCRC(FDefs.GetDef(1)->NameCRC()), 0);
  // Both may live in one collection; a copy keeps them apart.
  TVLRSequenceDefs copy;
  copy.Assign(FDefs);
  EXPECT_EQ(copy.Count(), 2);
}

TEST_F(MetaObjectDefsTest, AssignRefusesADuplicateNameAfterCopyingTheOnesBefore) {
  Add(u"a", 1);
  Add(u"b", 2);
  Add(u"A", 3);
  TVLRSequenceDefs copy;
  EXPECT_EQ(test_util::Failure([&] { copy.Assign(FDefs); }),
            std::make_pair(10424, std::string("Duplicate field name A - Native error: 10424")));
  // "a" and "b" were copied before "A" failed, and they stay: a failed Assign does not roll back.
  EXPECT_EQ(copy.Count(), 2);
}

TEST_F(MetaObjectDefsTest, PositionsFollowInsertMoveDeleteAndSetDef) {
  Add(u"a", 1);
  Add(u"b", 2);
  Add(u"c", 3);
  auto d = std::make_unique<TVLRSequenceDef>();
  d->SetName(u"d");
  FDefs.Insert(1, std::move(d));
  EXPECT_EQ(Names(), (std::vector<WideString>{u"a", u"d", u"b", u"c"}));
  // The target is the position after removal: taking "a" out leaves d, b, c, and index 3 then puts
  // it at the end.
  FDefs.Move(0, 3);
  EXPECT_EQ(Names(), (std::vector<WideString>{u"d", u"b", u"c", u"a"}));
  FDefs.Delete(1);
  auto e = std::make_unique<TVLRSequenceDef>();
  e->SetName(u"e");
  FDefs.SetDef(0, std::move(e));
  EXPECT_EQ(Names(), (std::vector<WideString>{u"e", u"c", u"a"}));
  EXPECT_THROW(FDefs.Delete(3), ERangeError);
  FDefs.Clear();
  EXPECT_EQ(FDefs.Count(), 0);
}

TEST_F(MetaObjectDefsTest, TheBaseCollectionMakesNoDefinitions) {
  TVLRMetaObjectDefs base;
  EXPECT_EQ(FailureCode([&] { base.InternalAddCreated(); }), 30339);
  // Its stream form is the count, read back as LoadedItemCount.
  Add(u"a", 1);
  TVLRMetaObjectDefs read;
  tables_test::Load(read, tables_test::Saved(FDefs));
  EXPECT_EQ(read.LoadedItemCount(), 1);
  EXPECT_EQ(read.Count(), 0);
  EXPECT_EQ(FailureCode([&] { tables_test::Load(read, {1, 0}); }), 10159);
  // Three bytes are too few for the count, so the very first write fails.
  test_util::TLimitedStream limited(3);
  EXPECT_EQ(FailureCode([&] { FDefs.SaveToStream(limited); }), 10158);
}

// The engine's CRC-32 (reflected, start 0, no inversion) of the UTF-16LE
// bytes of "ORDERS", worked out apart from the engine.
TEST_F(MetaObjectDefsTest, NamesCarryTheCRCOfTheirUpperCase) {
  TVLRFieldDef def;
  def.SetName(u"Orders");
  EXPECT_EQ(def.NameCRC(), 0xFDC6E082u);
  def.SetName(u"");
  EXPECT_EQ(def.NameCRC(), 0u);
}

}  // namespace
}  // namespace vlr
