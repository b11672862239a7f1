// The stream form of every definition kind, item by item: golden bytes
// spelt out from the stored layout, the round trip, and for every item the
// code a short read and a short write of it raise.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/tables/vlr_constraint_def.h"
#include "dbengine/tables/vlr_field_def.h"
#include "dbengine/tables/vlr_index_def.h"
#include "dbengine/tables/vlr_sequence_def.h"
#include "dbengine/tables/vlr_view_def.h"
#include "tests/dbengine/tables/vlr_tables_test_util.h"

namespace vlr {
namespace {

using tables_test::Bytes;
using tables_test::TBytes;
using test_util::FailureCode;

// One stored item and the codes a short write and a short read of it raise
// (a name array reads its size, then the rest, with two codes).
struct TItem {
  // The exact bytes of the item. Their size also tells where the next item starts, so a wrong size
  // here would shift each later cut in the short-read test.
  Bytes Data;
  int32_t WriteCode;
  int32_t ReadCode;
  // Applies when the stream ends within the item rather than right before it. The view's name
  // arrays set it: nothing left gives 11955, while a cut at the last byte gives 11956.
  int32_t ReadCodeInside = 0;  // 0: ReadCode
};

// Both members are factories rather than finished objects, because the tests need a new definition
// for each write and each read. A failed load may leave its target half filled, and such an object
// must not serve the next cut.
struct TStreamCase {
  const char* Name;
  std::function<std::unique_ptr<TVLRMetaObjectDef>()> Make;   // the definition written
  std::function<std::unique_ptr<TVLRMetaObjectDef>()> Empty;  // the one read into
  std::vector<TItem> Items;
};

// The base part of every definition.
std::vector<TItem> BaseItems(WideStringView name, int32_t object_id) {
  // The name comes first, then the object id, and the items of the particular kind follow. The
  // read and write codes are the same for each kind because this part is shared.
  return {{TBytes().WS(name), 10164, 10166}, {TBytes().I32(object_id), 10168, 10169}};
}

// The first list is taken by value, so it can be extended and returned without touching the
// caller's list. Order matters: the base items have to stay in front.
std::vector<TItem> Join(std::vector<TItem> a, const std::vector<TItem>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Builds the golden stream from the same items that the short-read test steps through, so the
// summed item sizes are valid offsets into it.
Bytes Concat(const std::vector<TItem>& items) {
  TBytes all;
  for (const TItem& item : items) all.Raw(item.Data);
  return all;
}

// RecalcDataSizes comes last, once both types and the size are set. Settings that a kind needs
// beyond these are added by the caller.
std::unique_ptr<TVLRFieldDef> Field(WideStringView name, int32_t object_id, TVLRBaseFieldType base,
                                    TVLRAdvancedFieldType advanced, int32_t size) {
  auto def = std::make_unique<TVLRFieldDef>();
  def->SetName(name);
  def->SetObjectID(object_id);
  def->SetBaseFieldType(base);
  def->SetAdvancedFieldType(advanced);
  def->SetFieldSize(size);
  def->RecalcDataSizes();
  return def;
}

// Each entry pairs a way to build a definition with the items its stream must hold, in stored
// order. Both the round-trip and the short-stream test walk this list, so a new entry is covered
// by both. A setter changed in Make needs the matching item changed as well, or the golden bytes
// no longer agree.
std::vector<TStreamCase> Cases() {
  std::vector<TStreamCase> cases;
  // A varchar field of the current version: with its BLOB settings and a
  // default 'x' (bftVarchar value "x\0").
  cases.push_back({"varchar field",
                   [] {
                     auto def = Field(u"Name", 4, bftVarchar, aftString, 20);
                     // The default is stored as four items: type 3, null flag 0, length 2, then
                     // the bytes 'x' and 0. The length counts the closing zero, so a one-character
                     // string takes two bytes. The three items before it, 0, 0 and 102400, are
                     // BLOB settings that this case leaves at their initial values.
                     def->DefaultValue().SetAsString("x");
                     return def;
                   },
                   [] { return std::make_unique<TVLRFieldDef>(); },
                   Join(BaseItems(u"Name", 4), {{TBytes().U8(3), 10170, 10187},
                                                {TBytes().U8(2), 10171, 10188},
                                                {TBytes().I32(20), 10172, 10189},
                                                {TBytes().U8(0), 10175, 10192},
                                                {TBytes().U8(0), 10176, 10193},
                                                {TBytes().I32(102400), 10177, 10194},
                                                {TBytes().U8(3), 10179, 10183},
                                                {TBytes().U8(0), 10180, 10184},
                                                {TBytes().I32(2), 10181, 10185},
                                                {TBytes().U8('x').U8(0), 10182, 10186}})});
  // A BLOB field keeps its settings at any version; no default (a null of
  // no type).
  cases.push_back({"BLOB field",
                   [] {
                     // The settings differ from the initial ones seen in the varchar case: 1, 6
                     // and 65536 instead of 0, 0 and 102400. A reader that skipped them would
                     // therefore fail the second save. The unset default ends after type 0 and
                     // null flag 0xFF, with no length or data behind it.
                     auto def = Field(u"Data", 6, bftBlob, aftBlob, 0);
                     def->SetBLOBCompressionAlgorithm(acaZLIB);
                     def->SetBLOBCompressionMode(6);
                     def->SetBLOBBlockSize(65536);
                     return def;
                   },
                   [] { return std::make_unique<TVLRFieldDef>(); },
                   Join(BaseItems(u"Data", 6), {{TBytes().U8(18), 10170, 10187},
                                                {TBytes().U8(31), 10171, 10188},
                                                {TBytes().I32(0), 10172, 10189},
                                                {TBytes().U8(1), 10175, 10192},
                                                {TBytes().U8(6), 10176, 10193},
                                                {TBytes().I32(65536), 10177, 10194},
                                                {TBytes().U8(0), 10179, 10183},
                                                {TBytes().U8(0xFF), 10180, 10184}})});
  // An auto-increment field carries its sequence settings instead of a
  // default.
  cases.push_back({"auto-increment field",
                   [] {
                     // The list goes straight from the field size to the sequence's object id,
                     // with no BLOB settings between. The increment, initial value, minimum and
                     // maximum take eight bytes each, and the cycled flag takes one. The minimum
                     // of -5 also checks that the sign survives the round trip.
                     auto def = Field(u"ID", 2, bftSignedInt32, aftAutoInc, 0);
                     def->SetSequenceDefObjectId(77);
                     def->SetAutoincIncrement(2);
                     def->SetAutoincInitialValue(10);
                     def->SetAutoincMinValue(-5);
                     def->SetAutoincMaxValue(1000);
                     def->SetAutoincCycled(true);
                     return def;
                   },
                   [] { return std::make_unique<TVLRFieldDef>(); },
                   Join(BaseItems(u"ID", 2), {{TBytes().U8(7), 10170, 10187},
                                              {TBytes().U8(12), 10171, 10188},
                                              {TBytes().I32(0), 10172, 10189},
                                              {TBytes().I32(77), 10178, 10195},
                                              {TBytes().I64(2), 10685, 10690},
                                              {TBytes().I64(10), 10686, 10691},
                                              {TBytes().I64(-5), 10687, 10692},
                                              {TBytes().I64(1000), 10688, 10693},
                                              {TBytes().U8(1), 10689, 10694}})});
  cases.push_back({"index",
                   [] {
                     auto def = std::make_unique<TVLRIndexDef>();
                     def->SetName(u"idx");
                     def->SetObjectID(3);
                     def->SetUnique(true);
                     def->SetRootPageNo(17);
                     // The count has to be set before the columns are reached by index. In the
                     // stream it stands before the root page number, although the setters run the
                     // other way round: first 2, then 17.
                     def->SetColumnCount(2);
                     def->GetIndexColumn(0).SetFieldName(u"Name");
                     // One flag is set on each column, and a different one, which pins their
                     // stored order. Descending comes before case-insensitive: "Name" is followed
                     // by 0, 1 and "ID" by 1, 0. The codes repeat from column to column, so a code
                     // tells which item failed but not in which column.
                     def->GetIndexColumn(0).SetCaseInsensitive(true);
                     def->GetIndexColumn(1).SetFieldName(u"ID");
                     def->GetIndexColumn(1).SetDescending(true);
                     return def;
                   },
                   [] { return std::make_unique<TVLRIndexDef>(); },
                   Join(BaseItems(u"idx", 3), {{TBytes().U8(0), 10344, 10349},
                                               {TBytes().U8(1), 10345, 10350},
                                               {TBytes().U8(0), 10346, 10351},
                                               {TBytes().I32(2), 10347, 10352},
                                               {TBytes().I32(17), 10348, 10353},
                                               {TBytes().WS(u"Name"), 10354, 10358},
                                               {TBytes().U8(0), 10356, 10360},
                                               {TBytes().U8(1), 10357, 10361},
                                               {TBytes().WS(u"ID"), 10354, 10358},
                                               {TBytes().U8(1), 10356, 10360},
                                               {TBytes().U8(0), 10357, 10361}})});
  cases.push_back({"sequence",
                   [] {
                     auto def = std::make_unique<TVLRSequenceDef>();
                     def->SetName(u"SEQ");
                     def->SetObjectID(9);
                     // Just the last value is set, and 41 appears as the fourth item after the
                     // base part. The other five items are what a new sequence definition holds.
                     // Among them 4294967295 is 2^32 - 1, which would not fit a signed 32-bit
                     // item.
                     def->SetLastValue(41);
                     return def;
                   },
                   [] { return std::make_unique<TVLRSequenceDef>(); },
                   Join(BaseItems(u"SEQ", 9), {{TBytes().U8(11), 10206, 10212},
                                               {TBytes().I64(0), 10207, 10213},
                                               {TBytes().I64(4294967295), 10208, 10214},
                                               {TBytes().I64(41), 10209, 10215},
                                               {TBytes().I64(1), 10210, 10216},
                                               {TBytes().U8(1), 10211, 10217}})});
  cases.push_back({"view",
                   [] {
                     // No object id is set, and the base part expects 0 for it. This initial value
                     // depends on the kind: the primary key below starts at -1.
                     auto def = std::make_unique<TVLRViewDef>();
                     def->SetName(u"v");
                     def->SetSelectStatement(u"SELECT 1");
                     def->SetComment(u"c");
                     // Stored as 0xFF for true, unlike the index and sequence flags, which use 1.
                     // Writing 1 here would change the stored form.
                     def->SetWithCheckOption(true);
                     // The child goes into the first of two name arrays. The second stays empty
                     // but is still written, so a reader can count on both being there.
                     def->AddChild(u"t");
                     return def;
                   },
                   [] { return std::make_unique<TVLRViewDef>(); },
                   Join(BaseItems(u"v", 0), {{TBytes().WS(u"SELECT 1"), 12558, 12555},
                                             {TBytes().WS(u"c"), 12559, 12576},
                                             {TBytes().U8(0xFF), 12575, 12556},
                                             {TBytes().Names({u"t"}), 11954, 11955, 11956},
                                             {TBytes().Names({}), 11954, 11955, 11956}})});
  cases.push_back({"NOT NULL",
                   [] {
                     auto def = std::make_unique<TVLRConstraintDefNotNull>();
                     def->SetName(u"nn");
                     def->SetObjectID(5);
                     // The column's object id is stored before its name, which is also the order
                     // used for the columns of the keys further down.
                     def->SetColumnObjectID(8);
                     def->SetColumnName(u"a");
                     return def;
                   },
                   [] { return std::make_unique<TVLRConstraintDefNotNull>(); },
                   Join(BaseItems(u"nn", 5), {{TBytes().I32(8), 10242, 10251}, {TBytes().WS(u"a"), 10247, 10256}})});
  cases.push_back({"CHECK",
                   [] {
                     auto def = std::make_unique<TVLRConstraintDefCheck>();
                     def->SetName(u"ck");
                     def->SetObjectID(6);
                     def->SetColumnObjectID(8);
                     def->SetColumnName(u"a");
                     // Minimum and maximum are each stored as a whole value, with the same codes
                     // as a field's default. The minimum is type 7, null flag 0, length 4 and the
                     // number 1. The maximum is never set, so it shrinks to type 0 and null flag
                     // 0xFF.
                     def->MinValue().SetAsInteger(1);
                     return def;
                   },
                   [] { return std::make_unique<TVLRConstraintDefCheck>(); },
                   Join(BaseItems(u"ck", 6), {{TBytes().I32(8), 10229, 10232},
                                              {TBytes().WS(u"a"), 10225, 10237},
                                              {TBytes().U8(7), 10179, 10183},
                                              {TBytes().U8(0), 10180, 10184},
                                              {TBytes().I32(4), 10181, 10185},
                                              {TBytes().I32(1), 10182, 10186},
                                              {TBytes().U8(0), 10179, 10183},
                                              {TBytes().U8(0xFF), 10180, 10184}})});
  cases.push_back({"primary key",
                   [] {
                     auto def = std::make_unique<TVLRConstraintDefPrimary>();
                     def->SetName(u"pk");
                     def->SetIndexObjectID(3);
                     def->SetIndexName(u"idx");
                     // Each column is given here as name and id but stored as id and name: {"a",
                     // 8} becomes 8, then "a". The count of 2 goes ahead of the first column. The
                     // object id is left unset, hence the -1 in the base part.
                     def->Columns = {{u"a", 8}, {u"b", 9}};
                     return def;
                   },
                   [] { return std::make_unique<TVLRConstraintDefPrimary>(); },
                   Join(BaseItems(u"pk", -1), {{TBytes().I32(3), 30318, 30317},
                                               {TBytes().WS(u"idx"), 30400, 30396},
                                               {TBytes().I32(2), 30394, 30309},
                                               {TBytes().I32(8), 30395, 30310},
                                               {TBytes().WS(u"a"), 30397, 30311},
                                               {TBytes().I32(9), 30395, 30310},
                                               {TBytes().WS(u"b"), 30397, 30311}})});
  cases.push_back({"foreign key",
                   [] {
                     auto def = std::make_unique<TVLRConstraintDefForeignKey>();
                     def->SetName(u"fk");
                     def->SetObjectID(12);
                     def->SetReferencedTableName(u"P");
                     def->SetReferencedTableObjectID(21);
                     def->SetReferencedFKName(u"pk");
                     def->SetReferencedFKObjectID(22);
                     // The two actions and the match type take one byte each, and the values 1, 4
                     // and 2 all differ. If two of them changed places in the stream, the golden
                     // comparison would show it.
                     def->SetDeleteAction(cfkaCascade);
                     def->SetUpdateAction(cfkaNoAction);
                     def->SetMatchType(cfkmtPartial);
                     def->Columns = {{u"p", 30}};
                     return def;
                   },
                   [] { return std::make_unique<TVLRConstraintDefForeignKey>(); },
                   Join(BaseItems(u"fk", 12), {{TBytes().WS(u"P"), 11408, 11398},
                                               {TBytes().I32(21), 11410, 11400},
                                               {TBytes().WS(u"pk"), 11436, 11439},
                                               {TBytes().I32(22), 11438, 11441},
                                               {TBytes().U8(1), 11412, 11402},
                                               {TBytes().U8(4), 11413, 11403},
                                               {TBytes().U8(2), 11411, 11401},
                                               {TBytes().I32(1), 11414, 11404},
                                               {TBytes().I32(30), 11415, 11405},
                                               {TBytes().WS(u"p"), 11416, 11406}})});
  return cases;
}

class MetadataStreamTest : public tables_test::TablesTest {};

// Writing is checked against bytes spelt out by hand, so a mistake made alike in the writer and
// the reader cannot cancel out.
TEST_F(MetadataStreamTest, EveryKindWritesItsItemsAndReadsThemBack) {
  for (const TStreamCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    const Bytes golden = Concat(c.Items);
    EXPECT_EQ(tables_test::Saved(*c.Make()), golden);
    auto read = c.Empty();
    // The load must use up the whole stream. A reader that stopped early, for instance by leaving
    // out the last flag, would return a smaller number.
    EXPECT_EQ(tables_test::Load(*read, golden), static_cast<int64_t>(golden.size()));
    // Saving the loaded definition again stands for comparing its fields one by one: a value that
    // was read but not kept would change the bytes.
    EXPECT_EQ(tables_test::Saved(*read), golden);
  }
}

// Every item is tried with the stream ending right before it and at its last byte. For a four-byte
// object id at offset n these cuts are n and n + 3. The items before the cut are complete, so the
// code raised has to be that of the item under test.
TEST_F(MetadataStreamTest, ShortReadsAndWritesRaiseTheCodeOfTheItem) {
  for (const TStreamCase& c : Cases()) {
    const Bytes golden = Concat(c.Items);
    size_t offset = 0;
    for (const TItem& item : c.Items) {
      SCOPED_TRACE(std::string(c.Name) + " item at " + std::to_string(offset));
      // Cut before the item, and inside it where it has more than one byte.
      for (size_t cut : {offset, offset + item.Data.size() - 1}) {
        const bool inside = cut > offset;
        if (inside && item.Data.size() == 1) continue;
        auto read = c.Empty();
        EXPECT_EQ(FailureCode([&] { tables_test::Load(*read, Bytes(golden.begin(), golden.begin() + cut)); }),
                  inside && item.ReadCodeInside != 0 ? item.ReadCodeInside : item.ReadCode);
        // The stream takes exactly as many bytes as the read was given, so the write breaks off in
        // the same item. One write code serves both cuts, even for name arrays.
        test_util::TLimitedStream limited(static_cast<int64_t>(cut));
        EXPECT_EQ(FailureCode([&] { c.Make()->SaveToStream(limited); }), item.WriteCode);
      }
      offset += item.Data.size();
    }
  }
}

// A count of 2^31 - 1 items over a stream that holds none of them fails at
// the first missing item without making room for the rest.
TEST_F(MetadataStreamTest, DamagedCountsFailAtTheFirstMissingItem) {
  // The largest value of a signed 32-bit count. Reserving room for that many entries before
  // reading the first could exhaust memory, and then the expected stream code would not be the
  // error seen.
  constexpr int64_t kHuge = 0x7FFFFFFF;
  struct Case {
    const char* Name;
    Bytes Stream;
    std::function<std::unique_ptr<TVLRMetaObjectDef>()> Empty;
    int32_t Code;
  };
  const Case kCases[] = {
      {"index columns", TBytes().WS(u"i").I32(1).U8(0).U8(0).U8(0).I32(kHuge).I32(-1),
       [] { return std::make_unique<TVLRIndexDef>(); }, 10358},
      {"unique columns", TBytes().WS(u"u").I32(1).I32(2).WS(u"i").I32(kHuge),
       [] { return std::make_unique<TVLRConstraintDefUnique>(); }, 30310},
      {"foreign-key columns",
       TBytes().WS(u"f").I32(1).WS(u"P").I32(2).WS(u"pk").I32(3).U8(0).U8(0).U8(0).I32(kHuge),
       [] { return std::make_unique<TVLRConstraintDefForeignKey>(); }, 11405},
      {"name of 2 GB", TBytes().I32(kHuge), [] { return std::make_unique<TVLRSequenceDef>(); }, 10166},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Name);
    auto read = c.Empty();
    // The code shows how far the load got. For the index, the count and the root page -1 are still
    // read, and 10358 belongs to the first column's name. For the two keys, 30310 and 11405 belong
    // to the first column's object id. The oversized name fails with 10166, the ordinary code for
    // a short name.
    EXPECT_EQ(FailureCode([&] { tables_test::Load(*read, c.Stream); }), c.Code);
  }
}

}  // namespace
}  // namespace vlr
