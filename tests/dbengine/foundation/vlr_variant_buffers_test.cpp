// Raw buffer handling, copying, sizes and the platform variant exchange of
// the typed value.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_variant.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/variant.h"
#include "vlr_variant_test_util.h"

namespace vlr {
namespace {

using namespace testing_variant;
using Bytes = std::vector<uint8_t>;

class VariantBuffersTest : public TVariantTest {};

// The fourth argument of SetData asks for a copy, and the fifth hands a memory manager block over
// to the value. With both off the value only points at the caller's memory, so record has to
// outlive the link.
TEST_F(VariantBuffersTest, SetDataLinksHandsOverOrCopies) {
  uint8_t record[4] = {1, 2, 3, 4};
  TVLRVariant v;
  v.SetData(record, 4, bftSignedInt32, false);
  EXPECT_EQ(v.PData(), record);
  EXPECT_TRUE(v.IsDataLinked());
  EXPECT_FALSE(v.IsNull());
  v.Clear(bftUnknown);  // drops the link, frees nothing
  EXPECT_EQ(record[0], 1);

  // Only a block from MemoryManager can be handed over, because the value later releases it there.
  // The test must not free it again.
  void* block = MemoryManager()->GetMem(2);
  v.SetData(block, 2, bftSignedInt16, false, true);
  EXPECT_FALSE(v.IsDataLinked());
  EXPECT_EQ(v.PData(), block);  // freed by the value from now on

  TVLRVariant copy;
  copy.SetData(record, 4, bftSignedInt32, true);
  EXPECT_NE(copy.PData(), record);
  // Remembered so that the second SetData can be seen to write into the same block instead of
  // getting a new one.
  const void* owned = copy.PData();
  uint8_t other[4] = {9, 9, 9, 9};
  copy.SetData(other, 4, bftUnsignedInt32, true);  // same size: the buffer is reused
  EXPECT_EQ(copy.PData(), owned);
  EXPECT_EQ(copy.DataType(), bftUnsignedInt32);
  EXPECT_EQ(DataOf(copy), (Bytes{9, 9, 9, 9}));
}

// CopyDataToAddress takes the largest number of bytes to write, where -1 means no limit, and
// returns false for a null value.
TEST_F(VariantBuffersTest, CopyDataToAddressHonoursMaxSize) {
  TVLRVariant v;
  v.SetAsString("abcd");
  char out[8] = "xxxxxxx";
  // A limit of 2 writes 'a' and 'b' and no terminator, so the x characters behind them still
  // belong to the string.
  EXPECT_TRUE(v.CopyDataToAddress(out, 2));
  EXPECT_EQ(std::string(out), "abxxxxx");
  // Without a limit all five bytes go out, the terminator included, which is why the string now
  // ends after "abcd" although two x characters remain in out.
  EXPECT_TRUE(v.CopyDataToAddress(out, -1));
  EXPECT_EQ(std::string(out), "abcd");
  v.SetNull();
  EXPECT_FALSE(v.CopyDataToAddress(out, -1));
}

TEST_F(VariantBuffersTest, SetDataSizeKeepsTheLeadingBytes) {
  TVLRVariant v;
  SetBytes(v, bftBlob, {1, 2, 3});
  v.SetDataSize(5);
  EXPECT_EQ(v.DataSize(), 5);
  const Bytes grown = DataOf(v);
  // Only the first three bytes are compared, since the test relies on nothing about the content of
  // the two added ones.
  EXPECT_EQ(Bytes(grown.begin(), grown.begin() + 3), (Bytes{1, 2, 3}));
  v.SetDataSize(2);
  EXPECT_EQ(DataOf(v), (Bytes{1, 2}));
  // A size of zero is the same as having no value: the result is null, not an empty blob.
  v.SetDataSize(0);
  EXPECT_TRUE(v.IsNull());

  uint8_t record[2] = {7, 8};
  TVLRVariant linked;
  linked.SetData(record, 2, bftBlob, false);
  // Resizing cannot be done in the caller's two-byte record, so the value moves to a block of its
  // own, takes 7 and 8 along and gives up the link.
  linked.SetDataSize(3);
  EXPECT_FALSE(linked.IsDataLinked());
  EXPECT_EQ(DataOf(linked)[1], 8);
  EXPECT_EQ(record[1], 8);
}

TEST_F(VariantBuffersTest, InternalSetBufferAdoptsOrClears) {
  TVLRVariant v(bftSignedInt32);
  v.SetAsInteger(1);
  void* block = MemoryManager()->GetMem(4);
  const int32_t five = 5;
  std::memcpy(block, &five, 4);
  // The value takes the block itself instead of copying from it, so ownership passes here and the
  // test does not free it. The type stays as it was, which makes the four bytes read as the
  // integer 5.
  v.InternalSetBuffer(block, 4);
  EXPECT_EQ(v.GetAsInteger(), 5);
  // A nil buffer makes the value null even though the size passed is 4, and the data type
  // survives.
  v.InternalSetBuffer(nullptr, 4);
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.DataType(), bftSignedInt32);
}

// SetDataType converts the content when it can. When it can't, the value still gets the new type
// but becomes null, so a caller who needs to know has to check IsNull afterwards.
TEST_F(VariantBuffersTest, DataTypeWriteCastsOrClearsSilently) {
  TVLRVariant typed_null(bftVarchar);
  typed_null.SetDataType(bftDate);
  EXPECT_EQ(typed_null.DataType(), bftDate);

  TVLRVariant kept;
  kept.SetAsString("12");
  kept.SetNull();
  // The value is null at this point, so its former text "12" is not cast to 12; the type changes
  // and no data pointer remains.
  kept.SetDataType(bftSignedInt32);
  EXPECT_EQ(kept.PData(), nullptr);

  TVLRVariant text;
  text.SetAsString("12");
  text.SetDataType(bftSignedInt32);
  EXPECT_EQ(text.GetAsInteger(), 12);

  TVLRVariant bad;
  bad.SetAsString("abc");
  bad.SetDataType(bftSignedInt32);  // reports nothing
  EXPECT_EQ(bad.DataType(), bftSignedInt32);
  EXPECT_TRUE(bad.IsNull());
  // Changing to a memo type also has to update the advanced type, which is checked here on a value
  // that is null.
  bad.SetDataType(bftClob);
  EXPECT_TRUE(bad.IsBlob());
  EXPECT_EQ(bad.AdvDataType(), aftMemo);
}

// Assign either links to the source's data or copies it, depending on the second argument. A link
// is valid only as long as the source keeps its buffer.
TEST_F(VariantBuffersTest, AssignLinksOrCopies) {
  TVLRVariant source;
  source.SetAsInteger(7);
  source.SetMaxStrLen(9);
  TVLRVariant linked;
  linked.Assign(&source, false);
  EXPECT_TRUE(linked.IsDataLinked());
  EXPECT_EQ(linked.PData(), source.PData());
  EXPECT_EQ(linked.GetAsInteger(), 7);
  // The target had no limit of its own and ends up with the source's 9. The copy below had set 2
  // beforehand and keeps it; an integer is not affected by the limit.
  EXPECT_EQ(linked.MaxStrLen(), 9);

  TVLRVariant copy;
  copy.SetMaxStrLen(2);
  copy.Assign(&source, true);
  EXPECT_FALSE(copy.IsDataLinked());
  EXPECT_NE(copy.PData(), source.PData());
  EXPECT_EQ(copy.GetAsInteger(), 7);
  EXPECT_EQ(copy.MaxStrLen(), 2);

  // A null source still passes on its type, and the target loses the data it held from the earlier
  // assignment.
  TVLRVariant null_source(bftDate);
  copy.Assign(&null_source, true);
  EXPECT_EQ(copy.DataType(), bftDate);
  EXPECT_TRUE(copy.IsNull());
  EXPECT_EQ(copy.PData(), nullptr);

  // The target does not keep its old state when the source is nil: by the time the exception
  // arrives its type has been reset to bftUnknown.
  const auto failure = Failure([&] { copy.Assign(nullptr, true); });
  EXPECT_EQ(failure, std::make_pair(12442, std::string("Nil pointer occured - Native error: 12442")));
  EXPECT_EQ(copy.DataType(), bftUnknown);

  copy.Assign(&source, true);
  copy.Assign(&copy, true);  // assigning a value to itself keeps it
  EXPECT_EQ(copy.GetAsInteger(), 7);
}

// A text longer than the target's MaxStrLen can't be linked, because the shortened form needs its
// own terminator. The target therefore owns its data even when the copy flag is false.
TEST_F(VariantBuffersTest, AssignCutsTextToMaxStrLenWhateverTheCopyFlag) {
  const struct {
    bool wide;
    bool copy_flag;
  } cases[] = {{false, true}, {false, false}, {true, true}, {true, false}};
  for (const auto& c : cases) {
    // Gives each case its own number from 0 to 3, for example 2 for wide text without the copy
    // flag.
    SCOPED_TRACE(c.wide * 2 + c.copy_flag);
    TVLRVariant source;
    if (c.wide) {
      source.SetAsWideString(u"abcdef");
    } else {
      source.SetAsString("abcdef");
    }
    TVLRVariant v;
    v.SetMaxStrLen(3);
    v.Assign(&source, c.copy_flag);
    // Three characters and the terminator take 4 bytes in narrow text and (3 + 1) * 2 = 8 in wide
    // text.
    EXPECT_EQ(v.DataSize(), c.wide ? 8 : 4);
    EXPECT_FALSE(v.IsDataLinked());
    EXPECT_EQ(v.GetAsString(), "abc");
  }
  // A text within the limit is copied unchanged: two characters and the terminator make 3 bytes.
  TVLRVariant short_source;
  short_source.SetAsString("ab");
  TVLRVariant v;
  v.SetMaxStrLen(3);
  v.Assign(&short_source, true);
  EXPECT_EQ(v.DataSize(), 3);
  EXPECT_EQ(v.GetAsString(), "ab");
}

// The data size of a blob may be smaller than its block. Here 4 of 10 bytes count as data, yet the
// copy gets a block of 10 with all its content, while DataSize stays 4.
TEST_F(VariantBuffersTest, AssignCopiesAnOwnedBlobsWholeBlock) {
  void* block = MemoryManager()->GetMem(10);
  std::memset(block, 0xAB, 10);
  TVLRVariant source(bftBlob);
  source.InternalSetBuffer(block, 4);
  TVLRVariant copy;
  copy.Assign(&source, true);
  EXPECT_EQ(copy.DataSize(), 4);
  EXPECT_EQ(MemoryManager()->GetMemoryBufferSize(copy.PData()), 10);
  // Index 9 lies beyond the data size but inside the copied block, so this read is valid only
  // because the whole block was duplicated.
  EXPECT_EQ(static_cast<const uint8_t*>(copy.PData())[9], 0xAB);
}

// A value linked into a record buffer does not own a memory-manager block:
// its copy takes the value's own bytes.
TEST_F(VariantBuffersTest, AssignCopiesABlobLinkedIntoARecordBufferByItsData) {
  // The three linked bytes sit between 0x10 and 0x20, so a copy that started too early or ran too
  // far would show one of them.
  std::vector<uint8_t> record = {0x10, 'h', 'i', '!', 0x20};
  TVLRVariant field;
  field.SetData(record.data() + 1, 3, bftBlob, false);
  TVLRVariant copy;
  copy.Assign(&field, true);
  EXPECT_FALSE(copy.IsDataLinked());
  EXPECT_EQ(DataOf(copy), (Bytes{'h', 'i', '!'}));
  EXPECT_EQ(MemoryManager()->GetMemoryBufferSize(copy.PData()), 3);
}

// The count matters only for text and byte types. Text adds a terminator, so 10 characters need 11
// bytes, or 22 when wide; byte types take the count as it is. Memo and blob types give 8 and the
// fixed types their own width, whatever the count.
TEST_F(VariantBuffersTest, GetDataSizeByType) {
  const struct {
    TVLRBaseFieldType type;
    int32_t n;
    int32_t size;
  } cases[] = {
      {bftVarchar, 10, 11}, {bftChar, 0, 1},         {bftWideVarchar, 10, 22}, {bftWideChar, 0, 2},
      {bftVarBytes, 7, 7},  {bftBytes, 3, 3},        {bftClob, 100, 8},        {bftWideClob, 1, 8},
      {bftBlob, 0, 8},      {bftExtended, 5, 10},    {bftLogical, 0, 2},       {bftCurrency, 0, 8},
      {bftDate, 0, 4},      {bftTime, 0, 4},         {bftDateTime, 0, 8},      {bftSignedInt64, 0, 8},
      {bftUnsignedInt8, 0, 1}, {bftSignedInt16, 0, 2}, {bftUnsignedInt32, 0, 4}, {bftSingle, 0, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(GetDataSize(c.type, c.n), c.size);
  }
  // A known type without a size here, the unknown type and a number outside the enumeration all
  // end in the same error and are all named 'Unknown' in it.
  for (TVLRBaseFieldType bad : {bftBFile, bftUnknown, static_cast<TVLRBaseFieldType>(99)}) {
    EXPECT_EQ(Failure([&] { GetDataSize(bad, 0); }),
              std::make_pair(30050, std::string("Unknown DataType: 'Unknown' - Native error: 30050")));
  }
  EXPECT_THROW(GetDataSize(bftVarchar, INT32_MAX), EIntOverflow);
  // INT32_MAX / 2 is 1073741823; one more for the terminator, times two bytes, gives 2147483648,
  // just past the int32 range. The narrow case above already overflows when the terminator is
  // added.
  EXPECT_THROW(GetDataSize(bftWideVarchar, INT32_MAX / 2), EIntOverflow);
}

TEST_F(VariantBuffersTest, CopyDataToNewMemoryIncludesTheTerminator) {
  // Both outputs start with values that the call has to overwrite, so the checks below can't pass
  // by accident. The pointer is never dereferenced.
  void* buffer = reinterpret_cast<void*>(1);
  int32_t size = -1;
  // An empty text gets no block at all, not even one for its terminator.
  CopyDataToNewMemory(bftVarchar, AnsiStringView(""), buffer, size);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(size, 0);

  CopyDataToNewMemory(bftWideChar, WideStringView(u"ab"), buffer, size);
  EXPECT_EQ(size, 6);
  EXPECT_EQ(std::memcmp(buffer, "a\0b\0\0\0", 6), 0);
  // The new block belongs to the caller. It has to be released before buffer is reused, or the
  // next call would overwrite the only pointer to it.
  MemoryManager()->FreeAndNilMem(buffer);

  const int16_t v = -1;
  CopyDataToNewMemory(bftLogical, &v, buffer, size);
  EXPECT_EQ(size, 2);
  MemoryManager()->FreeAndNilMem(buffer);

  // The overload for text accepts only text types, so an integer type is refused, and no block is
  // left behind for the caller to free.
  const auto failure = Failure([&] { CopyDataToNewMemory(bftSignedInt32, AnsiStringView("1"), buffer, size); });
  EXPECT_EQ(failure, std::make_pair(30054, std::string("Cannot copy data into new memory - Native error: 30054")));
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(Failure([&] { CopyDataToNewMemory(bftBFile, &v, buffer, size); }).first, 30054);
}

// StrLen answers -1 for a null value and for one that isn't text. The conversion narrows a wide
// value only if its whole text can be narrowed, and changes the type along with the data.
TEST_F(VariantBuffersTest, StrLenAndWideToAnsiNarrowing) {
  TVLRVariant v;
  EXPECT_EQ(v.StrLen(), -1);
  v.SetAsInteger(5);
  EXPECT_EQ(v.StrLen(), -1);
  v.Clear(bftUnknown);
  v.SetAsWideString(u"ab");
  EXPECT_EQ(v.StrLen(), 2);
  v.ConvertWideStringToAnsiStringIfNotUnicode();
  EXPECT_EQ(v.DataType(), bftChar);
  EXPECT_EQ(DataOf(v), (Bytes{'a', 'b', 0}));

  TVLRVariant euro;
  // One character that can't be narrowed keeps the whole value wide, although the 'a' before it
  // would fit.
  euro.SetAsWideString(u"a\u20AC");
  euro.ConvertWideStringToAnsiStringIfNotUnicode();
  EXPECT_EQ(euro.DataType(), bftWideVarchar);

  TVLRVariant wclob;
  SetBytes(wclob, bftWideClob, {'x', 0, 'y', 0});
  // For a wide memo the length is the number of bytes, 4, and not its two characters. The
  // conversion then yields narrow text with a terminator that the memo's own bytes did not have.
  EXPECT_EQ(wclob.StrLen(), 4);
  wclob.ConvertWideStringToAnsiStringIfNotUnicode();
  EXPECT_EQ(wclob.DataType(), bftClob);
  EXPECT_EQ(DataOf(wclob), (Bytes{'x', 'y', 0}));
}

TEST_F(VariantBuffersTest, VariantsWriteThroughTheMatchingSetter) {
  const struct {
    const char* name;
    Variant in;
    TVLRBaseFieldType type;
    // The stored bytes, lowest first. Currency becomes a double: 25000 is 2.5 scaled by 10000. The
    // date 2.5 becomes day 693596 (0x000A955C) followed by 43200000 milliseconds (0x02932E00),
    // which is noon. A true boolean fills both bytes with 0xFF.
    Bytes bytes;
  } cases[] = {
      {"I2", Variant(int16_t{-2}), bftSignedInt16, {0xFE, 0xFF}},
      {"I4", Variant(int32_t{1}), bftSignedInt32, {1, 0, 0, 0}},
      {"R4", Variant(1.5f), bftSingle, {0, 0, 0xC0, 0x3F}},
      {"R8", Variant(1.5), bftDouble, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
      {"CY", Variant(Currency::FromScaled(25000)), bftCurrency, {0, 0, 0, 0, 0, 0, 4, 0x40}},
      {"DATE", Variant::FromDate(2.5), bftDateTime, {0x5C, 0x95, 0x0A, 0, 0x00, 0x2E, 0x93, 0x02}},
      {"BSTR", Variant(WideString(u"a")), bftWideVarchar, {'a', 0, 0, 0}},
      {"UString", Variant::FromUString(u"b"), bftWideVarchar, {'b', 0, 0, 0}},
      {"BOOL", Variant(true), bftLogical, {0xFF, 0xFF}},
      {"I1", Variant(int8_t{-1}), bftSignedInt8, {0xFF}},
      {"UI1", Variant(uint8_t{200}), bftUnsignedInt8, {200}},
      {"UI2", Variant(uint16_t{0x1234}), bftUnsignedInt16, {0x34, 0x12}},
      {"UI4", Variant(uint32_t{4000000000u}), bftUnsignedInt32, {0x00, 0x28, 0x6B, 0xEE}},
      {"I8", Variant(int64_t{-2}), bftSignedInt64, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"ANSI string", Variant(AnsiString("hi")), bftVarchar, {'h', 'i', 0}},
      {"byte array", Variant(TSafeArray::FromBytes("\x01\x00\x02", 3)), bftBytes, {1, 0, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TVLRVariant v;
    v.SetAsVariant(c.in);
    EXPECT_EQ(v.DataType(), c.type);
    EXPECT_EQ(DataOf(v), c.bytes);
  }
  // A value that already has a type keeps it, so the incoming text "12" is cast to an integer.
  TVLRVariant typed(bftSignedInt32);
  typed.SetAsVariant(Variant(WideString(u"12")));
  EXPECT_EQ(typed.GetAsInteger(), 12);
  typed.SetAsVariant(Variant::Null());
  EXPECT_TRUE(typed.IsNull());
  EXPECT_NE(typed.PData(), nullptr);  // the null flag only
}

// The message shows the variant type in decimal. Arrays carry the flag 8192, so an array of VT_I4
// (3) gives 8195 and one of VT_UI1 (17) gives 8209. The byte array is refused for its two
// dimensions, as one with a single dimension is accepted. An empty variant is refused too, unlike
// Null.
TEST_F(VariantBuffersTest, UnsupportedVariantKindsAreRefusedByTheirCode) {
  const struct {
    Variant in;
    const char* message;
  } cases[] = {
      {Variant(), "Unsupported Variant Type 0 - Native error: 30113"},
      {Variant::OfType(VT_DISPATCH), "Unsupported Variant Type 9 - Native error: 30113"},
      {Variant(TSafeArray(VT_I4, {{2, 0}})), "Unsupported Variant Type 8195 - Native error: 30113"},
      {Variant(TSafeArray(VT_UI1, {{2, 0}, {2, 0}})), "Unsupported Variant Type 8209 - Native error: 30113"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    TVLRVariant v;
    EXPECT_EQ(Failure([&] { v.SetAsVariant(c.in); }), std::make_pair(30113, std::string(c.message)));
  }
}

// Single, extended and currency values all come out as doubles. Dates are shifted by 693594 days,
// so 693596 reads as 2.0, and 43200000 of the day's 86400000 milliseconds read as 0.5. Only the
// combined date-time yields a date variant. What a null gives depends on its type: empty for
// bytes, Null for a memo, an empty string for varchar.
TEST_F(VariantBuffersTest, ValuesReadAsTheMatchingVariantKind) {
  const struct {
    const char* name;
    std::function<void(TVLRVariant&)> set;
    Variant out;
  } cases[] = {
      {"Char", [](TVLRVariant& v) { v.Clear(bftChar), v.SetAsString("c"); }, Variant(AnsiString("c"))},
      {"Blob", [](TVLRVariant& v) { SetBytes(v, bftBlob, {'x', 0}); }, Variant(AnsiString("x"))},
      {"WideVarchar", [](TVLRVariant& v) { v.SetAsWideString(u"w"); }, Variant(WideString(u"w"))},
      {"I8", [](TVLRVariant& v) { v.SetAsShortint(-3); }, Variant(int8_t{-3})},
      {"I16", [](TVLRVariant& v) { v.SetAsSmallint(-3); }, Variant(int16_t{-3})},
      {"I32", [](TVLRVariant& v) { v.SetAsInteger(-3); }, Variant(int32_t{-3})},
      {"I64", [](TVLRVariant& v) { v.SetAsInt64(-3); }, Variant(int64_t{-3})},
      {"U8", [](TVLRVariant& v) { v.SetAsByte(3); }, Variant(uint8_t{3})},
      {"U16", [](TVLRVariant& v) { v.SetAsWord(3); }, Variant(uint16_t{3})},
      {"U32", [](TVLRVariant& v) { v.SetAsCardinal(3); }, Variant(uint32_t{3})},
      {"Single", [](TVLRVariant& v) { v.SetAsSingle(0.5f); }, Variant(0.5)},
      {"Extended", [](TVLRVariant& v) { v.SetAsExtended(0.25L); }, Variant(0.25)},
      {"Currency", [](TVLRVariant& v) { v.SetAsCurrency(1.5); }, Variant(1.5)},
      {"Date", [](TVLRVariant& v) { v.SetAsVLRDate(693596); }, Variant(2.0)},
      {"Time", [](TVLRVariant& v) { v.SetAsVLRTime(43200000); }, Variant(0.5)},
      {"DateTime", [](TVLRVariant& v) { v.SetAsVLRDateTime({693596, 43200000}); }, Variant::FromDate(2.5)},
      {"Logical", [](TVLRVariant& v) { v.SetAsBoolean(true); }, Variant(true)},
      {"Bytes", [](TVLRVariant& v) { SetBytes(v, bftBytes, {1, 2}); }, Variant(TSafeArray::FromBytes("\x01\x02", 2))},
      {"null Bytes", [](TVLRVariant& v) { v.Clear(bftBytes); }, Variant()},
      {"null Clob", [](TVLRVariant& v) { v.Clear(bftClob); }, Variant::Null()},
      {"null Varchar", [](TVLRVariant& v) { v.Clear(bftVarchar); }, Variant(AnsiString())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TVLRVariant v;
    c.set(v);
    EXPECT_EQ(v.GetAsVariant(), c.out);
  }
  TVLRVariant clob;
  SetBytes(clob, bftClob, {'a'});
  // A memo can be read as a variant only while it is null; with content it is refused.
  EXPECT_EQ(Failure([&] { clob.GetAsVariant(); }),
            std::make_pair(30114, std::string("Unsupported Variant Type MEMO - Native error: 30114")));
  TVLRVariant null_int(bftSignedInt32);
  // A null integer raises an error instead of returning a Null variant, so callers have to test
  // IsNull first.
  EXPECT_EQ(Failure([&] { null_int.GetAsVariant(); }).first, 30016);
}

}  // namespace
}  // namespace vlr
