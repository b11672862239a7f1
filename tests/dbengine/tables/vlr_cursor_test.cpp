/*
 * Tests the cursor's handling of one record at a time: buffer layout, field access, BLOB reading,
 * refreshing, saved positions and renaming. The fixture describes four fields, and its Open passes
 * them to a test cursor; settings that shape the buffer or the defaults are made before that call.
 * AddRow builds a row in the current buffer and appends it, after which a test moves onto it with
 * GetRecordBuffer. Field numbers come in two kinds, the table's own and those of the visible list,
 * and a flag on the value methods chooses between them.
 */
#include "dbengine/tables/vlr_cursor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_variant.h"
#include "dbengine/tables/vlr_field_data.h"
#include "tests/dbengine/tables/support/vlr_test_cursor.h"
#include "tests/dbengine/tables/vlr_tables_test_util.h"

namespace vlr {
namespace {

using tables_test::Bytes;
using test_support::TTestCursor;
using test_util::FailureCode;

// id INTEGER, name VARCHAR(10), data BLOB, memo WIDECLOB... a cursor over
// the fields below, opened on a test table.
class CursorTest : public tables_test::TablesTest {
 protected:
  // The order and sizes are relied on by the tests: fields are addressed as 0 to 3, and the
  // expected offsets are computed from these four types.
  CursorTest() {
    FFields.AddCreated()->SetFieldDefDataType(aftInteger, 0);
    FFields.AddCreated()->SetFieldDefDataType(aftString, 10);
    FFields.AddCreated()->SetFieldDefDataType(aftBlob, 0);
    FFields.AddCreated()->SetFieldDefDataType(aftWideMemo, 0);
    const char16_t* kNames[] = {u"id", u"name", u"data", u"memo"};
    for (int32_t i = 0; i < 4; ++i) FFields.GetDef(i)->SetName(kNames[i]);
  }
  void Open(std::vector<int32_t> visible = {}) {
    FCursor.SetTableName(u"T");
    FCursor.SetVisibleFields(std::move(visible));
    FCursor.OpenTableByFieldDefs(&FFields, nullptr, nullptr);
  }
  // Appends a row with id and name (null when empty).
  int32_t AddRow(int32_t id, const char* name = "") {
    // Starting from an all-NULL buffer leaves both BLOB fields NULL in the appended row.
    FCursor.InternalInitRecord(FCursor.CurrentRecordBuffer(), false);
    SetFieldDataToRecordBuffer(0, FCursor.FieldDefs(), &id, FCursor.CurrentRecordBuffer());
    SetFieldDataToRecordBuffer(1, FCursor.FieldDefs(), name, FCursor.CurrentRecordBuffer());
    return FCursor.AppendCurrentRecord();
  }
  int32_t CurrentId() {
    TVLRVariant value;
    // Reads by the table's own field number, so the result does not depend on which fields a test
    // made visible, and copies the value out of the buffer.
    FCursor.GetFieldValue(value, 0, true, true);
    return value.GetAsInteger();
  }

  TVLRFieldDefs FFields;
  TTestCursor FCursor;
};

// S = 1 flag byte + 4 + 11 + 8 + 8 = 32.
TEST_F(CursorTest, BufferGeometryPutsTheBookmarkAndCalculatedFieldsAfterTheImage) {
  // Set before opening so that the current buffer, measured below, has room for the 12 calculated
  // bytes.
  FCursor.CalculatedSize = 12;
  Open();
  EXPECT_EQ(FCursor.FieldValuesOffset(), 1);
  EXPECT_EQ(FCursor.BookmarkOffset(), 32);
  EXPECT_EQ(FCursor.KeyOffset(), 32);
  // A key buffer is the 32-byte image plus six bytes. A record adds the seven-byte bookmark
  // instead, giving 39, and the calculated fields bring the whole buffer to 51.
  EXPECT_EQ(FCursor.KeyBufferSize(), 38);
  EXPECT_EQ(FCursor.RecordSize(), 39);
  EXPECT_EQ(FCursor.CalculatedFieldsOffset(), 39);
  EXPECT_EQ(FCursor.RecordBufferSize(), 51);
  EXPECT_EQ(MemoryManager()->GetMemoryBufferSize(FCursor.CurrentRecordBuffer()), 51);
  uint8_t* key = FCursor.AllocateKeyRecordBuffer();
  EXPECT_EQ(MemoryManager()->GetMemoryBufferSize(key), 38);
  FCursor.FreeRecordBuffer(key);
  // The stored record: 1 + 4 + 6 + 6 + 6.
  EXPECT_EQ(FCursor.GetDiskRecordSize(), 23);
}

TEST_F(CursorTest, BookmarkHoldsTheRecordIdAndTheInsertFlag) {
  Open();
  // Counts the calls and remembers the buffer, to show that the dataset is asked to fill the
  // calculated fields of the current record.
  struct TDataset : IVLRCursorDataset {
    int32_t Calls = 0;
    void* Buffer = nullptr;
    void ClearAndGetCalcFields(void* record_buffer) override { ++Calls, Buffer = record_buffer; }
    void ActivateFilters() override {}
    void UpdateIndexDefinitions(TVLRCursor&) override {}
  } dataset;
  FCursor.Dataset = &dataset;
  FCursor.CurrentRecordID = TVLRRecordID{0x01020304, 0xA0B0};
  FCursor.GetCalcFieldsAndBookMarkData(true);
  const uint8_t* bookmark = FCursor.CurrentRecordBuffer() + FCursor.BookmarkOffset();
  // Four bytes and two bytes of record ID, low byte first, then the flag byte: 3 when the argument
  // is true, 0 when it is false.
  EXPECT_EQ(Bytes(bookmark, bookmark + 7), (Bytes{4, 3, 2, 1, 0xB0, 0xA0, 3}));
  FCursor.GetCalcFieldsAndBookMarkData(false);
  EXPECT_EQ(bookmark[6], 0);
  EXPECT_EQ(dataset.Calls, 2);
  EXPECT_EQ(dataset.Buffer, FCursor.CurrentRecordBuffer());
  // The dataset is local to this test and dies before the fixture's cursor, so the cursor must not
  // keep its address.
  FCursor.Dataset = nullptr;
}

TEST_F(CursorTest, InitRecordMarksAllNullAndAppliesDefaultsOnlyWhenInserting) {
  // The default has to be in the definitions before the cursor is opened with them.
  FFields.GetDef(0)->DefaultValue().SetAsInteger(42);
  Open();
  uint8_t* buffer = FCursor.AllocateRecordBuffer();
  std::memset(buffer, 0, static_cast<size_t>(FCursor.RecordBufferSize()));
  FCursor.InternalInitRecord(buffer, false);
  // Four fields need four flag bits, yet the whole byte is set, unused bits included.
  EXPECT_EQ(buffer[0], 0xFF);
  EXPECT_EQ(buffer[1], 0);  // field bytes are left alone
  FCursor.InternalInitRecord(buffer, true);
  // Bit 0 is cleared because field 0 received its default; the other fields have none and stay
  // NULL.
  EXPECT_EQ(buffer[0], 0xFE);
  EXPECT_EQ(buffer[1], 42);
  // A temporary table takes no defaults.
  FCursor.SetTemporary(true);
  FCursor.InternalInitRecord(buffer, true);
  EXPECT_EQ(buffer[0], 0xFF);
  // A key buffer is zeroed and all NULL.
  std::memset(buffer, 0x55, static_cast<size_t>(FCursor.RecordBufferSize()));
  // The 0x55 pattern shows where clearing stops: bytes 0 to 37 are rewritten, and byte 38, just
  // past the key buffer's size, keeps it.
  FCursor.InternalInitKeyBuffer(buffer);
  EXPECT_EQ(buffer[0], 0xFF);
  EXPECT_EQ(Bytes(buffer + 1, buffer + FCursor.KeyBufferSize()), Bytes(static_cast<size_t>(FCursor.KeyBufferSize() - 1), 0));
  EXPECT_EQ(buffer[FCursor.KeyBufferSize()], 0x55);
  FCursor.FreeRecordBuffer(buffer);
  // Freeing also resets the caller's pointer.
  EXPECT_EQ(buffer, nullptr);
}

TEST_F(CursorTest, VisibleFieldNumbersMapToTheirFields) {
  Open({1, 0});  // the caller sees name, then id
  AddRow(7, "seven");
  // A cursor just opened stands before the first row, so the first move to the next record lands
  // on the row added above.
  ASSERT_EQ(FCursor.GetRecordBuffer(grmNext), grrOK);
  TVLRVariant value;
  // With false as the third argument the number is looked up in the visible list, where 1 stands
  // for id.
  FCursor.GetFieldValue(value, 1, false, true);
  EXPECT_EQ(value.GetAsInteger(), 7);
  FCursor.GetFieldValue(value, 0, false, true);
  EXPECT_EQ(value.GetAsString(), "seven");
  char name[11] = {};
  EXPECT_TRUE(FCursor.GetFieldData(0, name, FCursor.CurrentRecordBuffer()));
  EXPECT_STREQ(name, "seven");
  FCursor.SetFieldData(0, "", FCursor.CurrentRecordBuffer());
  // IsFieldNull works on the record image and takes the table's own number, so visible field 0 is
  // checked as field 1.
  EXPECT_TRUE(IsFieldNull(FCursor.CurrentRecordBuffer(), 1));
  FCursor.GetFieldValue(value, 0, false, true);
  EXPECT_TRUE(value.IsNull());
  // A null value still carries the type of its field.
  EXPECT_EQ(value.DataType(), bftVarchar);
}

TEST_F(CursorTest, ValueWithoutCopyFollowsTheRecordBuffer) {
  Open();
  AddRow(1);
  FCursor.GetRecordBuffer(grmNext);
  TVLRVariant linked, copied;
  FCursor.GetFieldValue(linked, 0, true, false);
  FCursor.GetFieldValue(copied, 0, true, true);
  const int32_t changed = 99;
  // Writing straight into the buffer bypasses the cursor, so a changed value can only come from a
  // variant that refers to those bytes.
  std::memcpy(FCursor.CurrentRecordBuffer() + FCursor.FieldDefs().GetDef(0)->MemoryOffset(), &changed, 4);
  EXPECT_EQ(linked.GetAsInteger(), 99);
  EXPECT_EQ(copied.GetAsInteger(), 1);
}

TEST_F(CursorTest, SetFieldValueConvertsCutsAndRefusesBLOBs) {
  // The visible numbers equal the table's own here, so both ways of addressing reach the same
  // fields; memo is left out.
  Open({0, 1, 2});
  TVLRVariant value;
  value.SetAsString("123");
  FCursor.SetFieldValue(value, 0, true, nullptr);
  EXPECT_EQ(CurrentId(), 123);
  EXPECT_EQ(value.DataType(), bftSignedInt32);  // converted in place
  // The conversion left the variant as an integer, so it is reset before it takes a text again.
  value.Clear(bftUnknown);
  value.SetAsString("abcdefghijklmnop");
  FCursor.SetFieldValue(value, 1, false, nullptr);
  char name[11];
  FCursor.GetFieldData(1, name, FCursor.CurrentRecordBuffer());
  // Sixteen characters are cut to the ten the field was declared with; the eleventh byte holds the
  // terminator.
  EXPECT_EQ(std::string(name), "abcdefghij");
  TVLRVariant null_value;
  FCursor.SetFieldValue(null_value, 1, false, nullptr);
  EXPECT_TRUE(IsFieldNull(FCursor.CurrentRecordBuffer(), 1));
  // A BLOB field is refused and left as it was.
  const uint8_t before = FCursor.CurrentRecordBuffer()[0];
  TVLRVariant blob;
  blob.SetAsString("x");
  EXPECT_EQ(test_util::Failure([&] { FCursor.SetFieldValue(blob, 2, true, nullptr); }),
            std::make_pair(11589, std::string("Setting blob field value is not allowed in this method, FieldNo = 2, "
                                              "TableName = T - Native error: 11589")));
  // The same refusal has a code of its own when the field is given by its visible number.
  EXPECT_EQ(FailureCode([&] { FCursor.SetFieldValue(blob, 2, false, nullptr); }), 11591);
  EXPECT_EQ(FCursor.CurrentRecordBuffer()[0], before);
  // A value that cannot be converted leaves the field as it was.
  TVLRVariant text;
  text.SetAsString("not a number");
  // Any failure will do here; what counts is that the field still holds 123 afterwards.
  EXPECT_NE(FailureCode([&] { FCursor.SetFieldValue(text, 0, true, nullptr); }), 0);
  EXPECT_EQ(CurrentId(), 123);
  // Into another record buffer.
  uint8_t* other = FCursor.AllocateRecordBuffer();
  FCursor.InternalInitRecord(other, false);
  value.Clear(bftUnknown);
  value.SetAsInteger(5);
  FCursor.SetFieldValue(value, 0, true, other);
  EXPECT_FALSE(IsFieldNull(other, 0));
  // The 5 went into the other buffer, and the current record keeps 123.
  EXPECT_EQ(CurrentId(), 123);
  FCursor.FreeRecordBuffer(other);
}

TEST_F(CursorTest, FieldNumbersAreCheckedAgainstTheirList) {
  // One visible field out of four makes 1 the first invalid number in the visible list and 4 the
  // first invalid one in the table's own list.
  Open({0});
  TVLRVariant value;
  struct Case {
    const char* Name;
    int32_t Code;
    std::function<void()> Body;
  };
  // Each method and each way of addressing reports its own code, so the code alone tells which
  // check failed.
  const std::vector<Case> kCases = {
      {"GetFieldData", 10005, [&] { FCursor.GetFieldData(1, nullptr, FCursor.CurrentRecordBuffer()); }},
      {"SetFieldData", 10006, [&] { FCursor.SetFieldData(-1, nullptr, FCursor.CurrentRecordBuffer()); }},
      {"GetFieldValue direct", 10317, [&] { FCursor.GetFieldValue(value, 4, true, true); }},
      {"GetFieldValue visible", 10737, [&] { FCursor.GetFieldValue(value, 1, false, true); }},
      {"SetFieldValue direct", 10318, [&] { FCursor.SetFieldValue(value, 4, true, nullptr); }},
      {"SetFieldValue visible", 10738, [&] { FCursor.SetFieldValue(value, 1, false, nullptr); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(FailureCode(c.Body), c.Code);
  }
  EXPECT_EQ(test_util::Failure([&] { FCursor.GetFieldValue(value, 1, false, true); }).second,
            "Invalid field number - FieldNo = 1, FieldCount = 1 - Native error: 10737");
}

TEST_F(CursorTest, BLOBValuesAreReadWholeAndTheirStreamClosed) {
  Open();
  const int32_t row = AddRow(1);
  FCursor.SetBLOB(row, 2, {1, 2, 3});
  FCursor.SetBLOB(row, 3, {'a', 0, 'b', 0, 'c'});
  FCursor.GetRecordBuffer(grmNext);
  // The row was appended with both BLOB fields NULL, so their flags are cleared by hand before the
  // values are read.
  for (int32_t field : {2, 3}) SetFieldNull(FCursor.CurrentRecordBuffer(), field, false);
  TVLRVariant value;
  FCursor.GetFieldValue(value, 2, true, true);
  EXPECT_EQ(value.DataType(), bftBlob);
  EXPECT_EQ(Bytes(static_cast<uint8_t*>(value.PData()), static_cast<uint8_t*>(value.PData()) + value.DataSize()),
            (Bytes{1, 2, 3}));
  // A zero byte follows the three data bytes without being counted in the size.
  EXPECT_EQ(static_cast<uint8_t*>(value.PData())[3], 0);
  // A wide CLOB's two-byte terminator follows its 5 bytes outside the size.
  FCursor.GetBLOBValue(value, 3);
  EXPECT_EQ(value.DataType(), bftWideClob);
  EXPECT_EQ(value.DataSize(), 5);
  EXPECT_EQ(static_cast<uint8_t*>(value.PData())[5], 0);
  EXPECT_EQ(static_cast<uint8_t*>(value.PData())[6], 0);
  // One close for each of the two reads so far, and no stream left open.
  EXPECT_EQ(FCursor.BLOBCloseCount, 2);
  EXPECT_TRUE(FCursor.BLOBStreams().empty());
  // An empty BLOB gives a null of the field's type.
  FCursor.SetBLOB(row, 2, {});
  // This read opens and closes a stream too, which makes three closes although it yields no data.
  FCursor.GetBLOBValue(value, 2);
  EXPECT_TRUE(value.IsNull());
  EXPECT_EQ(value.DataType(), bftBlob);
  // A failing read still closes the stream.
  FCursor.FailNextBLOBRead = true;
  FCursor.SetBLOB(row, 2, {9});
  EXPECT_THROW(FCursor.GetBLOBValue(value, 2), std::runtime_error);
  // The fourth close belongs to the read that threw.
  EXPECT_EQ(FCursor.BLOBCloseCount, 4);
  EXPECT_TRUE(FCursor.BLOBStreams().empty());
  // A BLOB larger than a value can hold is refused, not cut.
  FCursor.NextBLOBIsHuge = true;
  // The reported size is 2 to the power of 32, one more than a 32-bit unsigned number can hold.
  EXPECT_EQ(test_util::Failure([&] { FCursor.GetBLOBValue(value, 2); }).second,
            "BLOB value is too large - FieldNo = 2, Size = 4294967296 - Native error: 11592");
  EXPECT_EQ(FCursor.BLOBCloseCount, 5);
}

TEST_F(CursorTest, RefreshStaysMovesOnOrGoesBeforeTheFirst) {
  Open();
  // The rows get numbers 0, 1 and 2, which DeleteRow takes below; the numbers do not shift when a
  // row goes.
  for (int32_t id : {10, 20, 30}) AddRow(id);
  FCursor.GetRecordBuffer(grmNext);
  FCursor.GetRecordBuffer(grmNext);  // on 20
  FCursor.InternalRefresh();
  EXPECT_EQ(CurrentId(), 20);
  FCursor.DeleteRow(1);
  FCursor.InternalRefresh();  // 20 is gone: the next record
  EXPECT_EQ(CurrentId(), 30);
  FCursor.DeleteRow(2);
  FCursor.InternalRefresh();  // at the end: the prior one
  EXPECT_EQ(CurrentId(), 10);
  FCursor.DeleteRow(0);
  FCursor.InternalRefresh();  // nothing left
  // With no record to stand on, the cursor waits before the first position, so a row added later
  // could be reached by moving to the next.
  EXPECT_TRUE(FCursor.FirstPosition);
  EXPECT_FALSE(FCursor.LastPosition);
}

TEST_F(CursorTest, RefreshHandsFiltersBackToTheDataset) {
  Open();
  struct TDataset : IVLRCursorDataset {
    int32_t Activations = 0;
    void ClearAndGetCalcFields(void*) override {}
    void ActivateFilters() override { ++Activations; }
    void UpdateIndexDefinitions(TVLRCursor&) override {}
  } dataset;
  FCursor.Dataset = &dataset;
  // The filter accepts each record; its presence alone makes the cursor count as filtered and its
  // view as restricted.
  FCursor.FilterRecord = [](void*, IVLRCursorDataset*) { return true; };
  EXPECT_TRUE(FCursor.IsFilterApplied());
  EXPECT_TRUE(FCursor.IsViewRestricted());
  FCursor.InternalRefresh();
  // Refreshing switches the filters off once and then asks the dataset to switch them on again.
  EXPECT_EQ(FCursor.DeactivateFiltersCount, 1);
  EXPECT_EQ(dataset.Activations, 1);
  // Without a filter the dataset is left alone.
  FCursor.InternalRefresh();
  // The dataset's ActivateFilters only counts and installs nothing, so the cursor has no filter
  // left at the second refresh.
  EXPECT_EQ(dataset.Activations, 1);
  FCursor.Dataset = nullptr;
}

TEST_F(CursorTest, SavedPositionIsEightPackedBytes) {
  Open();
  FCursor.InternalFirst();
  // -1 and 65535 fill the six bytes of the ID with ones, so a field stored too narrow or with
  // padding would show.
  FCursor.CurrentRecordID = TVLRRecordID{-1, 65535};
  void* position = FCursor.SavePosition();
  const auto* bytes = static_cast<const uint8_t*>(position);
  // Byte 0 is the first-position flag, byte 1 the last-position flag, and the record ID follows in
  // six bytes.
  EXPECT_EQ(Bytes(bytes, bytes + 8), (Bytes{1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(MemoryManager()->GetMemoryBufferSize(position), 8);
  // Both the flags and the ID are changed, so the checks after restoring cannot pass on leftover
  // state.
  FCursor.InternalLast();
  FCursor.CurrentRecordID = TVLRRecordID{3, 4};
  FCursor.RestorePosition(position);
  EXPECT_TRUE(FCursor.FirstPosition);
  EXPECT_FALSE(FCursor.LastPosition);
  EXPECT_EQ(FCursor.CurrentRecordID, (TVLRRecordID{-1, 65535}));
  FCursor.FreePosition(position);
  EXPECT_EQ(position, nullptr);
  // The pointer is already null here, and freeing it again has to do nothing.
  FCursor.FreePosition(position);
}

TEST_F(CursorTest, RenameFieldAndIndexNames) {
  TVLRIndexDefs indexes;
  TVLRIndexDef* index = indexes.AddCreated();
  index->SetName(u"byName");
  // An ID other than the position 0 shows that the cursor reports the index's object ID and not
  // its place in the list.
  index->SetObjectID(8);
  FCursor.OpenTableByFieldDefs(&FFields, &indexes, nullptr);
  // Fields are found without regard to case, so NAME matches name.
  FCursor.RenameField(u"NAME", u"title");
  EXPECT_EQ(FCursor.FieldDefs().GetDef(1)->Name(), u"title");
  EXPECT_EQ(test_util::Failure([&] { FCursor.RenameField(u"name", u"x"); }).second,
            "Field 'name' not found - Native error: 30345");
  // The check for an existing name ignores case as well: ID collides with the field id.
  EXPECT_EQ(test_util::Failure([&] { FCursor.RenameField(u"title", u"ID"); }).second,
            "Cannot rename field 'title'. Field 'ID' already exists - Native error: 30346");
  FCursor.SetIndexName(u"BYNAME");
  EXPECT_EQ(FCursor.IndexID(), 8);
  EXPECT_TRUE(FCursor.IsIndexApplied());
  FCursor.SetIndexName(u"");
  EXPECT_EQ(FCursor.IndexID(), -1);
  EXPECT_EQ(FCursor.IndexName(), u"");
}

TEST_F(CursorTest, FieldNoReferencesComeFromTheStream) {
  Open({0, 1, 2});
  // One 32-bit number for each of the three visible fields, in their order.
  TMemoryStream stream = test_util::StreamOf(tables_test::TBytes().I32(3).I32(1).I32(0));
  FCursor.ReceiveFieldNoReferences(stream);
  EXPECT_EQ(FCursor.VisibleFieldDefs().GetDef(0)->FieldNoReference(), 3);
  EXPECT_EQ(FCursor.VisibleFieldDefs().GetDef(2)->FieldNoReference(), 0);
  TMemoryStream short_stream = test_util::StreamOf(tables_test::TBytes().I32(3));
  // The first number can be read, but the stream ends where the second should start.
  EXPECT_EQ(FailureCode([&] { FCursor.ReceiveFieldNoReferences(short_stream); }), 11186);
}

TEST_F(CursorTest, NoFieldsNoDiskRecord) {
  TVLRFieldDefs none;
  FCursor.OpenTableByFieldDefs(&none, nullptr, nullptr);
  EXPECT_EQ(FailureCode([&] { FCursor.GetDiskRecordSize(); }), 11625);
  // Opening without fields works; the record then consists of the seven bookmark bytes, with no
  // flag byte before them.
  EXPECT_EQ(FCursor.RecordSize(), 7);
}

}  // namespace
}  // namespace vlr
