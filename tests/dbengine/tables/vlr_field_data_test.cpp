/*
 * Exercises the functions that move one field's value into and out of an in-memory record, and the
 * NULL flags at its start. The fixture lays out five fields and a record whose fields are all
 * NULL; tests then write with SetFieldDataToRecordBuffer and look either at the raw bytes or at
 * what GetFieldDataFromRecordBuffer returns. Field numbers start at zero and pick both the
 * definition and the flag bit. Buffers are filled with marker bytes, so a byte written outside the
 * expected range shows up.
 */
#include "dbengine/tables/vlr_field_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dbengine/tables/vlr_field_def.h"
#include "tests/dbengine/tables/vlr_tables_test_util.h"

namespace vlr {
namespace {

using tables_test::Bytes;
using test_util::FailureCode;

// s VARCHAR(10), w WIDEVARCHAR(10), n INTEGER, b BLOB, c CHAR(3):
// flags 0, s 1..11, w 12..33, n 34..37, b 38..45, c 46..49.
class FieldDataTest : public tables_test::TablesTest {
 protected:
  // Offsets exist only after RecalcFieldOffsets, and the record size depends on them, so the
  // buffer is allocated last: 1 + 11 + 22 + 4 + 8 + 4 = 50 bytes. Filling it with 0xEE marks bytes
  // nobody wrote, and 0xFF in the flag byte makes all five fields NULL.
  FieldDataTest() {
    FDefs.AddCreated()->SetFieldDefDataType(aftString, 10);
    FDefs.AddCreated()->SetFieldDefDataType(aftWideString, 10);
    FDefs.AddCreated()->SetFieldDefDataType(aftInteger, 0);
    FDefs.AddCreated()->SetFieldDefDataType(aftBlob, 0);
    FDefs.AddCreated()->SetFieldDefDataType(aftChar, 3);
    FDefs.RecalcFieldOffsets();
    FRecord.assign(static_cast<size_t>(FDefs.GetMemoryRecordBufferSize()), 0xEE);
    FRecord[0] = 0xFF;
  }
  // Returns the field's whole memory slot, including the terminator and any bytes behind it,
  // without looking at the NULL flag.
  Bytes Field(int32_t field_no) const {
    const TVLRFieldDef& def = *FDefs.GetDef(field_no);
    return Bytes(FRecord.begin() + def.MemoryOffset(), FRecord.begin() + def.MemoryOffset() + def.MemoryDataSize());
  }

  TVLRFieldDefs FDefs;
  Bytes FRecord;
};

TEST_F(FieldDataTest, TextIsStoredTerminatedAndCutToTheField) {
  SetFieldDataToRecordBuffer(0, FDefs, "0123456789ABCDE", FRecord.data());
  EXPECT_FALSE(IsFieldNull(FRecord.data(), 0));
  EXPECT_EQ(Field(0), (Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0}));
  const std::u16string wide = u"0123456789ABCDE";
  SetFieldDataToRecordBuffer(1, FDefs, wide.c_str(), FRecord.data());
  Bytes expected;
  // Ten units of two bytes, low byte first, and the two-byte terminator fill the 22-byte field
  // exactly.
  for (char16_t c : wide.substr(0, 10)) expected.insert(expected.end(), {static_cast<uint8_t>(c), 0});
  expected.insert(expected.end(), {0, 0});
  EXPECT_EQ(Field(1), expected);
  // A short text leaves the rest of the field as it was.
  SetFieldDataToRecordBuffer(4, FDefs, "a", FRecord.data());
  EXPECT_EQ(Field(4), (Bytes{'a', 0, 0xEE, 0xEE}));
}

TEST_F(FieldDataTest, EmptyTextAndMissingBufferMakeTheFieldNull) {
  SetFieldDataToRecordBuffer(0, FDefs, "abc", FRecord.data());
  SetFieldDataToRecordBuffer(0, FDefs, "", FRecord.data());
  EXPECT_TRUE(IsFieldNull(FRecord.data(), 0));
  char out[11] = {};
  EXPECT_FALSE(GetFieldDataFromRecordBuffer(0, FDefs, out, FRecord.data()));
  SetFieldDataToRecordBuffer(1, FDefs, u"", FRecord.data());
  EXPECT_TRUE(IsFieldNull(FRecord.data(), 1));
  const int32_t n = 5;
  SetFieldDataToRecordBuffer(2, FDefs, &n, FRecord.data());
  SetFieldDataToRecordBuffer(2, FDefs, nullptr, FRecord.data());
  EXPECT_TRUE(IsFieldNull(FRecord.data(), 2));
  EXPECT_EQ(Field(2), (Bytes{5, 0, 0, 0}));  // the bytes stay; only the flag says NULL
}

TEST_F(FieldDataTest, ReadingCopiesTheTextAndItsTerminatorOnly) {
  SetFieldDataToRecordBuffer(0, FDefs, "abc", FRecord.data());
  Bytes out(11, 0x77);
  EXPECT_TRUE(GetFieldDataFromRecordBuffer(0, FDefs, out.data(), FRecord.data()));
  EXPECT_EQ(out, (Bytes{'a', 'b', 'c', 0, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77}));
  SetFieldDataToRecordBuffer(1, FDefs, u"xy", FRecord.data());
  Bytes wide(22, 0x77);
  EXPECT_TRUE(GetFieldDataFromRecordBuffer(1, FDefs, wide.data(), FRecord.data()));
  // Two units and the terminator take six bytes, so the seventh must still hold the marker.
  EXPECT_EQ(Bytes(wide.begin(), wide.begin() + 7), (Bytes{'x', 0, 'y', 0, 0, 0, 0x77}));
  const int32_t n = -2;
  SetFieldDataToRecordBuffer(2, FDefs, &n, FRecord.data());
  int32_t got = 0;
  EXPECT_TRUE(GetFieldDataFromRecordBuffer(2, FDefs, &got, FRecord.data()));
  EXPECT_EQ(got, -2);
}

TEST_F(FieldDataTest, WithoutABufferOrForABLOBOnlyTheNullFlagIsAnswered) {
  const int32_t n = 1;
  SetFieldDataToRecordBuffer(2, FDefs, &n, FRecord.data());
  EXPECT_TRUE(GetFieldDataFromRecordBuffer(2, FDefs, nullptr, FRecord.data()));
  // All eight bytes of a BLOB slot are stored as given, but reading the field back only reports
  // that it is not NULL and leaves the output buffer alone.
  const uint8_t slot[8] = {1, 2, 3, 4, 5, 6, 0xF0, 0xF0};
  SetFieldDataToRecordBuffer(3, FDefs, slot, FRecord.data());
  EXPECT_EQ(Field(3), Bytes(slot, slot + 8));
  Bytes out(8, 0x77);
  EXPECT_TRUE(GetFieldDataFromRecordBuffer(3, FDefs, out.data(), FRecord.data()));
  EXPECT_EQ(out, Bytes(8, 0x77));
}

// A stored text without its terminator (damaged or crafted) is read as the
// field's bytes and no further.
TEST_F(FieldDataTest, UnterminatedTextIsReadUpToTheFieldEnd) {
  // Clears all the flags by hand, because no Set call writes these fields and a NULL field would
  // not be copied.
  FRecord[0] = 0;
  const TVLRFieldDef& c = *FDefs.GetDef(4);  // the last field: nothing follows it
  std::memset(FRecord.data() + c.MemoryOffset(), 'z', 4);
  Bytes out(6, 0x77);
  EXPECT_TRUE(GetFieldDataFromRecordBuffer(4, FDefs, out.data(), FRecord.data()));
  EXPECT_EQ(out, (Bytes{'z', 'z', 'z', 'z', 0x77, 0x77}));
  const TVLRFieldDef& w = *FDefs.GetDef(1);
  std::memset(FRecord.data() + w.MemoryOffset(), 'q', 22);
  // Two bytes longer than the 22-byte field, so that a read running past the field's end would
  // overwrite the markers.
  Bytes wide(24, 0x77);
  EXPECT_TRUE(GetFieldDataFromRecordBuffer(1, FDefs, wide.data(), FRecord.data()));
  EXPECT_EQ(Bytes(wide.begin() + 20, wide.end()), (Bytes{'q', 'q', 0x77, 0x77}));
  // The size is counted in bytes for wide text too: with no terminator found, the result is the
  // full length passed in, 4 and 22.
  EXPECT_EQ(FieldTextSize(FRecord.data() + c.MemoryOffset(), 4, false), 4);
  EXPECT_EQ(FieldTextSize(FRecord.data() + w.MemoryOffset(), 22, true), 22);
}

TEST_F(FieldDataTest, FieldNumbersAndBuffersAreChecked) {
  struct Case {
    const char* Name;
    int32_t Code;
    std::function<void()> Body;
  };
  const int32_t n = 1;
  // Valid numbers are 0 to 4, so 5 is the first one past the end. The reads pass no output buffer,
  // which is allowed, so the error can only come from the field number or the record. A missing
  // record gives 10734 for the text field and 10732 for the integer.
  const std::vector<Case> kCases = {
      {"read past the fields", 10000, [&] { GetFieldDataFromRecordBuffer(5, FDefs, nullptr, FRecord.data()); }},
      {"read below the fields", 10000, [&] { GetFieldDataFromRecordBuffer(-1, FDefs, nullptr, FRecord.data()); }},
      {"read without a record", 10003, [&] { GetFieldDataFromRecordBuffer(0, FDefs, nullptr, nullptr); }},
      {"write past the fields", 10004, [&] { SetFieldDataToRecordBuffer(5, FDefs, &n, FRecord.data()); }},
      {"write text without a record", 10734, [&] { SetFieldDataToRecordBuffer(0, FDefs, "a", nullptr); }},
      {"write without a record", 10732, [&] { SetFieldDataToRecordBuffer(2, FDefs, &n, nullptr); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(FailureCode(c.Body), c.Code);
  }
}

TEST_F(FieldDataTest, NullFlagsAreOneBitPerField) {
  // Field 9 lives in byte 9 / 8 = 1 at bit 9 % 8 = 1, hence 0x02 in the second byte. Clearing
  // field 0 must leave that byte unchanged.
  Bytes flags(2, 0);
  SetFieldNull(flags.data(), 0, true);
  SetFieldNull(flags.data(), 9, true);
  EXPECT_EQ(flags, (Bytes{0x01, 0x02}));
  SetFieldNull(flags.data(), 0, false);
  EXPECT_EQ(flags, (Bytes{0x00, 0x02}));
  EXPECT_TRUE(IsFieldNull(flags.data(), 9));
  EXPECT_FALSE(IsFieldNull(flags.data(), 8));
}

}  // namespace
}  // namespace vlr
