/*
 * Tests how field definitions turn types and declared lengths into byte sizes, offsets and saved
 * metadata. Definitions are collected in a TVLRFieldDefs: each field first gets its own memory and
 * disk sizes, and RecalcFieldOffsets then places the fields behind the NULL flags in both images.
 * Other tests save a collection to bytes and load it into a second one, which must be set to the
 * same engine version, or apply default values to a raw record. Refused input is checked by error
 * code and, in several tests, by what is left in the object afterwards.
 */
#include "dbengine/tables/vlr_field_def.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dbengine/tables/vlr_field_data.h"
#include "tests/dbengine/tables/vlr_tables_test_util.h"

namespace vlr {
namespace {

using tables_test::Bytes;
using tables_test::TBytes;
using test_util::FailureCode;

class FieldDefTest : public tables_test::TablesTest {};

// Adds one field with its data sizes computed; RecalcDataSizes comes last because it needs the
// type and the length. Offsets are not set here, so a test that uses them must call
// RecalcFieldOffsets after its last field. The returned pointer refers to the field inside defs,
// which lets callers change it further.
TVLRFieldDef* AddField(TVLRFieldDefs& defs, WideStringView name, TVLRBaseFieldType base, int32_t size,
                       TVLRAdvancedFieldType advanced = aftUnknown) {
  TVLRFieldDef* def = defs.AddCreated();
  def->SetName(name);
  def->SetBaseFieldType(base);
  def->SetAdvancedFieldType(advanced);
  def->SetFieldSize(size);
  def->RecalcDataSizes();
  return def;
}

TEST_F(FieldDefTest, DataSizesByType) {
  struct Case {
    TVLRBaseFieldType Type;
    int32_t FieldSize;
    int32_t Memory;
    int32_t Disk;
  };
  // In memory, text takes its length plus one terminator, doubled for wide text: 10 gives 11 or
  // (10 + 1) * 2 = 22. The variable-length text types and BLOBs take 6 bytes on disk whatever
  // their length. Fixed-size types ignore the declared length, as the 99 for an 8-bit integer
  // shows, while byte arrays use it without a terminator.
  const Case kCases[] = {
      {bftChar, 10, 11, 11},        {bftVarchar, 10, 11, 6},    {bftWideChar, 10, 22, 22},
      {bftWideVarchar, 10, 22, 6},  {bftSignedInt8, 99, 1, 1},  {bftUnsignedInt16, 0, 2, 2},
      {bftLogical, 0, 2, 2},        {bftDate, 0, 4, 4},         {bftSingle, 0, 4, 4},
      {bftDateTime, 0, 8, 8},       {bftCurrency, 0, 8, 8},     {bftBlob, 0, 8, 6},
      {bftClob, 0, 8, 6},           {bftWideClob, 0, 8, 6},     {bftExtended, 0, 10, 10},
      {bftBytes, 5, 5, 5},          {bftVarBytes, 300, 300, 300}, {bftChar, 0, 1, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Type);
    TVLRFieldDefs defs;
    const TVLRFieldDef* def = AddField(defs, u"f", c.Type, c.FieldSize);
    EXPECT_EQ(def->MemoryDataSize(), c.Memory);
    EXPECT_EQ(def->DiskDataSize(), c.Disk);
  }
}

TEST_F(FieldDefTest, NullFlagAreaHasOneBitPerField) {
  struct Case {
    int32_t FieldCount;
    int32_t RecordSize;  // NULL flags + one byte per field
  };
  // The flag area is the field count divided by eight, rounded up: 8 fields need 1 byte, 9 need 2
  // and 17 need 3, which gives 17 + 3 = 20. No fields means no flag byte either.
  for (const Case& c : {Case{0, 0}, Case{1, 2}, Case{8, 9}, Case{9, 11}, Case{16, 18}, Case{17, 20}}) {
    SCOPED_TRACE(c.FieldCount);
    TVLRFieldDefs defs;
    for (int32_t i = 0; i < c.FieldCount; ++i) AddField(defs, u"f" + std::u16string(1, char16_t(u'a' + i)), bftSignedInt8, 0);
    defs.RecalcFieldOffsets();
    EXPECT_EQ(defs.GetMemoryRecordBufferSize(), c.RecordSize);
    if (c.FieldCount > 0) {
      // With one byte per field, what remains of the record is the flag area, and the first field
      // starts right behind it.
      EXPECT_EQ(defs.GetDef(0)->MemoryOffset(), c.RecordSize - c.FieldCount);
    }
  }
}

TEST_F(FieldDefTest, FieldsFollowTheFlagsWithoutGapsInBothImages) {
  TVLRFieldDefs defs;
  AddField(defs, u"a", bftSignedInt32, 0, aftInteger);
  AddField(defs, u"b", bftWideVarchar, 10, aftWideString);
  AddField(defs, u"c", bftBlob, 0, aftBlob);
  AddField(defs, u"d", bftChar, 3, aftChar);
  defs.RecalcFieldOffsets();
  // Memory: 1 flag byte, a 1..4, b 5..26, c 27..34, d 35..38.
  // Disk:   a 1..4, b 5..10 (record id), c 11..16, d 17..20.
  const int32_t kMemory[] = {1, 5, 27, 35};
  // The two images agree up to b, which takes 22 bytes in memory but 6 on disk, so c starts at 27
  // in one and at 11 in the other.
  const int32_t kDisk[] = {1, 5, 11, 17};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(defs.GetDef(i)->MemoryOffset(), kMemory[i]);
    EXPECT_EQ(defs.GetDef(i)->DiskOffset(), kDisk[i]);
  }
  EXPECT_EQ(defs.GetMemoryRecordBufferSize(), 39);
  EXPECT_TRUE(defs.VarcharOrBLOBFieldsExists());
  EXPECT_FALSE(defs.AutoIncFieldsExists());
  EXPECT_FALSE(defs.DefaultValuesExists());
  defs.GetDef(0)->SetAdvancedFieldType(aftAutoInc);
  defs.GetDef(3)->DefaultValue().SetAsString("x");
  // The layout is recalculated after the definitions change and before the questions are asked
  // again; nothing here shows that the answers would follow without it.
  defs.RecalcFieldOffsets();
  EXPECT_TRUE(defs.AutoIncFieldsExists());
  EXPECT_TRUE(defs.DefaultValuesExists());
}

TEST_F(FieldDefTest, SizesThatGiveNoRecordBytesAreRefused) {
  struct Case {
    TVLRBaseFieldType Type;
    int32_t FieldSize;
    int32_t Code;
  };
  // The first four lengths give a size that is negative or does not fit 32 bits: -2 + 1 is -1, and
  // (0x40000000 + 1) * 2 is above 0x7FFFFFFF. VARCHAR is refused too, although its disk size does
  // not depend on the length. The other types have no record size at all and get a different code.
  const Case kCases[] = {
      {bftBytes, -1, 10173},        {bftChar, -2, 10173},  {bftWideVarchar, 0x40000000, 10173},
      {bftVarchar, 0x7FFFFFFF, 10173}, {bftUnknown, 0, 30050}, {bftBFile, 0, 30050},
      {static_cast<TVLRBaseFieldType>(200), 0, 30050},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Type);
    TVLRFieldDef def;
    def.SetBaseFieldType(c.Type);
    def.SetFieldSize(c.FieldSize);
    // Only the calculation is inside the failure check, so the setters have to accept these values
    // without an error.
    EXPECT_EQ(FailureCode([&] { def.RecalcDataSizes(); }), c.Code);
  }
  // A fixed-size type ignores its declared length, negative or not.
  TVLRFieldDef fixed;
  fixed.SetBaseFieldType(bftSignedInt64);
  fixed.SetFieldSize(-7);
  fixed.RecalcDataSizes();
  EXPECT_EQ(fixed.MemoryDataSize(), 8);
}

TEST_F(FieldDefTest, RecordsBeyondThirtyTwoBitOffsetsAreRefused) {
  TVLRFieldDefs defs;
  // Each field fits on its own, so AddField succeeds. Together they need 2 * 0x40000000 =
  // 2147483648 bytes plus the flag byte, which is more than a signed 32-bit offset can hold.
  AddField(defs, u"a", bftBytes, 0x40000000);
  AddField(defs, u"b", bftBytes, 0x40000000);
  EXPECT_EQ(FailureCode([&] { defs.RecalcFieldOffsets(); }), 10174);
  EXPECT_EQ(FailureCode([&] { defs.GetMemoryRecordBufferSize(); }), 10174);
}

TEST_F(FieldDefTest, DataTypeFromEitherTypeSystem) {
  TVLRFieldDef def;
  def.SetFieldDefDataType(aftString, 30);
  EXPECT_EQ(def.BaseFieldType(), bftVarchar);
  EXPECT_EQ(def.MemoryDataSize(), 31);
  EXPECT_EQ(def.DiskDataSize(), 6);
  // Given a base type, the call fills in the matching advanced type, just as the advanced type
  // above filled in the base type.
  def.SetFieldDefDataType(bftSignedInt64, 0);
  EXPECT_EQ(def.AdvancedFieldType(), aftLargeint);
  EXPECT_EQ(FailureCode([&] { def.SetFieldDefDataType(aftUnknown, 0); }), 30007);
  EXPECT_EQ(FailureCode([&] { def.SetFieldDefDataType(bftBFile, 0); }), 30008);
  // The refused calls leave the base type of the last successful one in place.
  EXPECT_EQ(def.BaseFieldType(), bftSignedInt64);
}

// Which metadata versions carry a field's three compression items.
TEST_F(FieldDefTest, VarcharCompressionItemsFollowTheEngineVersion) {
  struct Case {
    TVLRBaseFieldType Type;
    double Version;
    bool Carried;
  };
  // The items are written for both VARCHAR kinds only above version 2.0, with 2.099 already
  // included. BLOB types carry them even at 1.0, and a fixed CHAR does not at 6.0.
  const Case kCases[] = {{bftVarchar, 2.0, false},   {bftVarchar, 2.099, true},    {bftVarchar, 6.0, true},
                         {bftWideVarchar, 2.0, false}, {bftWideVarchar, 6.0, true}, {bftBlob, 2.0, true},
                         {bftWideClob, 1.0, true},   {bftChar, 6.0, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.Type << " at " << c.Version);
    TVLRFieldDefs defs;
    defs.SetEngineVersion(c.Version);
    TVLRFieldDef* def = AddField(defs, u"f", c.Type, 4);
    def->SetBLOBCompressionAlgorithm(acaBZIP);
    def->SetBLOBBlockSize(4096);
    // count 4, name 4 + 2, object id 4, types 2, size 4, [compression 6],
    // default value 2.
    const Bytes saved = tables_test::Saved(defs);
    // Without compression the sum is 4 + 6 + 4 + 2 + 4 + 2 = 22, and the six extra bytes make 28.
    EXPECT_EQ(saved.size(), c.Carried ? 28u : 22u);
    TVLRFieldDefs read;
    // The saved bytes listed above contain no version, so the reader has to be told. With the
    // wrong one it would expect six bytes that are not there, or take them for the next item.
    read.SetEngineVersion(c.Version);
    EXPECT_EQ(tables_test::Load(read, saved), static_cast<int64_t>(saved.size()));
    // Without the items the reader keeps a new field's settings.
    EXPECT_EQ(read.GetDef(0)->BLOBCompressionAlgorithm(), c.Carried ? acaBZIP : acaNone);
    EXPECT_EQ(read.GetDef(0)->BLOBBlockSize(), c.Carried ? 4096 : kDefaultBLOBBlockSize);
  }
}

TEST_F(FieldDefTest, ReaderComputesTheDataSizesAndStartsWithANullDefaultOfTheFieldType) {
  // An auto-increment field has no stored default: it stays a null of the
  // field's own type.
  TVLRFieldDefs defs;
  AddField(defs, u"id", bftSignedInt32, 0, aftAutoInc);
  AddField(defs, u"w", bftWideVarchar, 5, aftWideString);
  TVLRFieldDefs read;
  tables_test::Load(read, tables_test::Saved(defs));
  EXPECT_EQ(read.GetDef(0)->DefaultValue().DataType(), bftSignedInt32);
  EXPECT_TRUE(read.GetDef(0)->DefaultValue().IsNull());
  // Nobody calls RecalcDataSizes on the loaded fields; the reader derives (5 + 1) * 2 = 12 from
  // the stored type and length.
  EXPECT_EQ(read.GetDef(1)->MemoryDataSize(), 12);
  EXPECT_EQ(read.GetDef(1)->DiskDataSize(), 6);
  EXPECT_EQ(read.LoadedItemCount(), 2);
}

TEST_F(FieldDefTest, FailedLoadKeepsTheDefinitionsReadBeforeIt) {
  TVLRFieldDefs defs;
  AddField(defs, u"a", bftSignedInt32, 0, aftInteger);
  AddField(defs, u"b", bftSignedInt32, 0, aftInteger);
  Bytes saved = tables_test::Saved(defs);
  // Cutting one byte damages only the last field. The load drops the old definition, keeps the
  // complete first field and does not keep the broken second one.
  saved.pop_back();
  TVLRFieldDefs read;
  AddField(read, u"old", bftSignedInt8, 0);
  EXPECT_EQ(FailureCode([&] { tables_test::Load(read, saved); }), 10184);
  ASSERT_EQ(read.Count(), 1);
  EXPECT_EQ(read.GetDef(0)->Name(), u"a");
  // A damaged count asks for nothing it cannot read.
  TVLRFieldDefs huge;
  // The stream ends right after a count of 2147483647, so reading the first field already fails
  // and no definition is left behind.
  EXPECT_EQ(FailureCode([&] { tables_test::Load(huge, TBytes().I32(0x7FFFFFFF)); }), 10166);
  EXPECT_EQ(huge.Count(), 0);
}

TEST_F(FieldDefTest, DefaultsGoToTheirFieldsAndClearOnlyTheirFlags) {
  TVLRFieldDefs defs;
  AddField(defs, u"n", bftSignedInt32, 0, aftInteger)->DefaultValue().SetAsInteger(0x01020304);
  AddField(defs, u"plain", bftSignedInt32, 0, aftInteger);
  AddField(defs, u"s", bftChar, 3, aftChar)->DefaultValue().SetAsString("abcdef");
  AddField(defs, u"w", bftWideChar, 2, aftWideChar)->DefaultValue().SetAsWideString(u"xyz");
  defs.RecalcFieldOffsets();
  // 1 flag byte, n 1..4, plain 5..8, s 9..12, w 13..18.
  ASSERT_EQ(defs.GetMemoryRecordBufferSize(), 19);
  std::vector<uint8_t> record(19, 0xEE);
  // All flags start as NULL, including the four upper bits that belong to no field. Defaults clear
  // bits 0, 2 and 3, so 0xFF - 0x0D = 0xF2, and bit 1 of the field without a default stays set.
  record[0] = 0xFF;
  defs.ApplyDefaultValuesToRecordBuffer(record.data());
  EXPECT_EQ(record[0], 0xF2);  // fields 0, 2 and 3 no longer NULL
  EXPECT_EQ(Bytes(record.begin() + 1, record.begin() + 5), (Bytes{4, 3, 2, 1}));
  EXPECT_EQ(Bytes(record.begin() + 5, record.begin() + 9), (Bytes{0xEE, 0xEE, 0xEE, 0xEE}));
  // Text longer than the field keeps its terminator inside it.
  EXPECT_EQ(Bytes(record.begin() + 9, record.begin() + 13), (Bytes{'a', 'b', 'c', 0}));
  EXPECT_EQ(Bytes(record.begin() + 13, record.begin() + 19), (Bytes{'x', 0, 'y', 0, 0, 0}));
  // Without defaults nothing changes.
  TVLRFieldDefs bare;
  AddField(bare, u"n", bftSignedInt32, 0, aftInteger);
  bare.RecalcFieldOffsets();
  // One flag byte and a four-byte integer, all 0xFF, so a cleared flag or a written value would
  // both be noticed.
  std::vector<uint8_t> untouched(5, 0xFF);
  bare.ApplyDefaultValuesToRecordBuffer(untouched.data());
  EXPECT_EQ(untouched, Bytes(5, 0xFF));
}

TEST_F(FieldDefTest, AssignCopiesAllButTheCursorReferenceAndTheVersion) {
  // The source gets values that differ from those of a new definition, so a member that Assign
  // skips can be told from one it copies. The field reference and the version are expected to keep
  // the values of a new object.
  TVLRFieldDef source;
  source.SetName(u"f");
  source.SetObjectID(3);
  source.SetFieldDefDataType(aftAutoIncLargeint, 0);
  source.SetMemoryOffset(7);
  source.SetDiskOffset(9);
  source.SetFieldNoReference(5);
  source.SetEngineVersion(2.0);
  source.SetSequenceDefObjectId(11);
  source.SetAutoincCycled(true);
  source.SetAutoincMinValue(-3);
  source.DefaultValue().SetAsInteger(4);
  TVLRFieldDef copy;
  copy.Assign(source);
  EXPECT_EQ(copy.NameCRC(), source.NameCRC());
  EXPECT_EQ(copy.ObjectID(), 3);
  EXPECT_EQ(copy.BaseFieldType(), bftSignedInt64);
  EXPECT_EQ(copy.MemoryOffset(), 7);
  EXPECT_EQ(copy.DiskOffset(), 9);
  EXPECT_EQ(copy.SequenceDefObjectId(), 11);
  EXPECT_TRUE(copy.AutoincCycled());
  EXPECT_EQ(copy.AutoincMinValue(), -3);
  EXPECT_EQ(copy.FieldNoReference(), 0);
  EXPECT_EQ(copy.EngineVersion(), kVLREngineVersion);
  // The default is a copy of its own.
  source.DefaultValue().SetAsInteger(5);
  EXPECT_EQ(copy.DefaultValue().GetAsInteger(), 4);
}

TEST_F(FieldDefTest, AutoincCycledKeepsTheStoredByte) {
  TVLRFieldDefs defs;
  AddField(defs, u"id", bftSignedInt32, 0, aftAutoInc);
  Bytes saved = tables_test::Saved(defs);
  // 5 is neither 0 nor 1 on purpose: it must read as true and also be saved again as 5. A reader
  // that reduced it to a plain bool would write back 1 and fail the byte comparison below.
  saved.back() = 0x05;  // the cycled byte closes an auto-increment field
  TVLRFieldDefs read;
  tables_test::Load(read, saved);
  EXPECT_TRUE(read.GetDef(0)->AutoincCycled());
  EXPECT_EQ(tables_test::Saved(read), saved);
}

}  // namespace
}  // namespace vlr
