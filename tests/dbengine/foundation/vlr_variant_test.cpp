/*
 * Exercises TVLRVariant, a value that carries a type, a null state and a byte buffer, through its
 * setters, getters, raw SetData calls and stream form. Most tests set a value and then check its
 * type, null state and exact bytes as DataOf copies them, so the expected byte lists are
 * little-endian memory images. Refused operations run inside Failure, which yields the error code
 * and message as a pair. Tests about allocation compare the memory manager's call counter before
 * and after the steps they watch, so any setup that may allocate has to come before the first
 * reading.
 */
#include "dbengine/foundation/vlr_variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_engine_settings.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/text.h"
#include "vlr_variant_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

using test_util::TLimitedStream;

using namespace testing_variant;
using Bytes = std::vector<uint8_t>;

// Gives these tests their own suite name; the inherited fixture supplies the memory manager for
// the length of each test.
class VariantTest : public TVariantTest {};

// Each case starts from an untyped value, which lets the setter choose the type. Some of the bytes
// worked out: 4000000000 is 0xEE6B2800, so it is stored as 00 28 6B EE; Currency 2.5 has the bytes
// of the double 2.5; TDate 2.75 loses its fraction and day 2 becomes 693594 + 2 = 693596; TTime
// 0.5 is half of 86400000 ms. Text carries its terminator, so "ab" takes three bytes.
TEST_F(VariantTest, EachSetterLaysOutItsTypeInAnUntypedValue) {
  const struct {
    const char* name;
    std::function<void(TVLRVariant&)> set;
    TVLRBaseFieldType type;
    Bytes bytes;
  } cases[] = {
      {"Shortint", [](TVLRVariant& v) { v.SetAsShortint(-5); }, bftSignedInt8, {0xFB}},
      {"Smallint", [](TVLRVariant& v) { v.SetAsSmallint(-2); }, bftSignedInt16, {0xFE, 0xFF}},
      {"Integer", [](TVLRVariant& v) { v.SetAsInteger(1); }, bftSignedInt32, {1, 0, 0, 0}},
      {"Int64", [](TVLRVariant& v) { v.SetAsInt64(-2); }, bftSignedInt64, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"Byte", [](TVLRVariant& v) { v.SetAsByte(200); }, bftUnsignedInt8, {200}},
      {"Word", [](TVLRVariant& v) { v.SetAsWord(0x1234); }, bftUnsignedInt16, {0x34, 0x12}},
      {"Cardinal", [](TVLRVariant& v) { v.SetAsCardinal(4000000000u); }, bftUnsignedInt32, {0x00, 0x28, 0x6B, 0xEE}},
      {"Single", [](TVLRVariant& v) { v.SetAsSingle(1.5f); }, bftSingle, {0, 0, 0xC0, 0x3F}},
      {"Double", [](TVLRVariant& v) { v.SetAsDouble(1.5); }, bftDouble, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
      // x87: 64-bit mantissa with the integer bit, then sign and exponent.
      {"Extended", [](TVLRVariant& v) { v.SetAsExtended(-1.5L); }, bftExtended,
       {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0xBF}},
      {"String", [](TVLRVariant& v) { v.SetAsString("ab"); }, bftVarchar, {'a', 'b', 0}},
      {"WideString", [](TVLRVariant& v) { v.SetAsWideString(u"a\u0416"); }, bftWideVarchar, {'a', 0, 0x16, 0x04, 0, 0}},
      {"VLRDate", [](TVLRVariant& v) { v.SetAsVLRDate(kVLRNullDate); }, bftDate, {0, 0, 0, 0x80}},
      {"VLRTime", [](TVLRVariant& v) { v.SetAsVLRTime(kVLRNoTime); }, bftTime, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"VLRDateTime", [](TVLRVariant& v) { v.SetAsVLRDateTime({2, 1000}); }, bftDateTime, {2, 0, 0, 0, 0xE8, 3, 0, 0}},
      {"Boolean true", [](TVLRVariant& v) { v.SetAsBoolean(true); }, bftLogical, {0xFF, 0xFF}},
      {"Logical false", [](TVLRVariant& v) { v.SetAsLogical(false); }, bftLogical, {0, 0}},
      {"Currency", [](TVLRVariant& v) { v.SetAsCurrency(2.5); }, bftCurrency, {0, 0, 0, 0, 0, 0, 4, 0x40}},
      {"TDate", [](TVLRVariant& v) { v.SetAsTDate(2.75); }, bftDate, BytesOf<int32_t>(693596)},
      {"TTime", [](TVLRVariant& v) { v.SetAsTTime(0.5); }, bftTime, BytesOf<int32_t>(43200000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TVLRVariant v;
    c.set(v);
    EXPECT_EQ(v.DataType(), c.type);
    EXPECT_FALSE(v.IsNull());
    EXPECT_FALSE(v.IsDataLinked());
    EXPECT_EQ(DataOf(v), c.bytes);
    // The size of text depends on its content, so GetDataSize with a length of 0 can only be
    // compared for the fixed-width types.
    if (c.type != bftVarchar && c.type != bftWideVarchar) {
      EXPECT_EQ(v.DataSize(), GetDataSize(c.type, 0));
    }
  }
}

TEST_F(VariantTest, GettersReadBackWhatSettersStored) {
  TVLRVariant v;
  v.SetAsExtended(-1.5L);
  EXPECT_EQ(v.GetAsExtended(), -1.5L);
  // Dropping the type between steps lets the next setter choose its own; otherwise the value would
  // stay bftExtended and convert what it is given.
  v.Clear(bftUnknown);
  v.SetAsVLRDateTime({693596, 3600000});
  EXPECT_EQ(v.GetAsVLRDateTime().Date, 693596);
  EXPECT_EQ(v.GetAsVLRDateTime().Time, 3600000);
  // Day 693596 is day 2 on the TDateTime scale (693596 - 693594), and 3600000 ms is one hour, 1/24
  // of a day.
  EXPECT_DOUBLE_EQ(v.GetAsTDateTime(), 2.0 + 1.0 / 24);
  v.Clear(bftUnknown);
  v.SetAsTDateTime(-1.25);
  EXPECT_DOUBLE_EQ(v.GetAsTDateTime(), -1.25);
  v.Clear(bftUnknown);
  v.SetAsCardinal(4000000000u);
  EXPECT_EQ(v.GetAsLongWord(), 4000000000u);
  TVLRVariant date(bftDate);
  // The markers for no date and no time are ordinary stored contents, not a null state, so the
  // getters return 0 instead of raising an error.
  date.SetAsVLRDate(kVLRNullDate);
  EXPECT_EQ(date.GetAsTDate(), 0);
  TVLRVariant time(bftTime);
  time.SetAsVLRTime(kVLRNoTime);
  EXPECT_EQ(time.GetAsTTime(), 0);
}

// Once a value has a type, a setter converts its argument to that type: the text "12" becomes the
// integer 12, and the integer 3 becomes 3.0.
TEST_F(VariantTest, SettersKeepATypedValuesType) {
  TVLRVariant v(bftSignedInt32);
  v.SetAsString("12");
  EXPECT_EQ(v.DataType(), bftSignedInt32);
  EXPECT_EQ(v.GetAsInteger(), 12);

  TVLRVariant d(bftDouble);
  d.SetAsInteger(3);
  EXPECT_EQ(d.DataType(), bftDouble);
  EXPECT_EQ(d.GetAsDouble(), 3.0);

  TVLRVariant w(bftWideChar);
  w.SetAsString("x\xE9");  // widened from Windows-1252
  EXPECT_EQ(w.DataType(), bftWideChar);
  EXPECT_EQ(w.GetAsWideString(), u"x\u00E9");
}

// Empty text is an exception to a typed value keeping its type: whatever the value was, it becomes
// a null bftVarchar or bftWideVarchar, depending on which setter was called.
TEST_F(VariantTest, EmptyTextMakesANullTextValueOfTheSettersType) {
  const TVLRBaseFieldType starts[] = {bftUnknown, bftSignedInt32, bftDate, bftWideVarchar, bftChar};
  for (TVLRBaseFieldType start : starts) {
    SCOPED_TRACE(start);
    TVLRVariant v(start);
    // An untyped value would take the integer type here, so it is left alone to keep that starting
    // case untyped. The others get content that the empty text must replace.
    if (start != bftUnknown) v.SetAsInteger(7);
    v.SetAsString("");
    EXPECT_EQ(v.DataType(), bftVarchar);
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(v.GetAsString(), "");
    EXPECT_EQ(Failure([&] { v.GetAsInteger(); }), std::make_pair(30016, std::string("Value is Null - Native error: 30016")));
    v.SetAsWideString(u"");
    EXPECT_EQ(v.DataType(), bftWideVarchar);
    EXPECT_TRUE(v.IsNull());
  }
}

// Blob types do not hold on to their type as other typed values do: a setter replaces it with its
// own, even when the blob already has content. The size of 3 counts the terminator after "ab".
TEST_F(VariantTest, BlobTypedValuesTakeTheSettersType) {
  TVLRVariant blob(bftBlob);
  EXPECT_TRUE(blob.IsBlob());
  blob.SetAsString("ab");
  EXPECT_EQ(blob.DataType(), bftVarchar);
  EXPECT_FALSE(blob.IsBlob());
  EXPECT_EQ(blob.DataSize(), 3);

  TVLRVariant clob(bftClob);
  SetBytes(clob, bftClob, {'x', 'y'});
  clob.SetAsInteger(5);
  EXPECT_EQ(clob.DataType(), bftSignedInt32);
  EXPECT_EQ(clob.GetAsInteger(), 5);
}

// Kept as it stands: a failed setter conversion leaves a null of the old type.
TEST_F(VariantTest, FailedSetterConversionLeavesANullOfTheValuesType) {
  TVLRVariant v(bftSignedInt32);
  // A real value goes in first, so the null found afterwards can only come from the failed
  // conversion; the old 7 is not kept.
  v.SetAsInteger(7);
  EXPECT_EQ(Failure([&] { v.SetAsString("abc"); }).first, 30051);
  EXPECT_EQ(v.DataType(), bftSignedInt32);
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.DataSize(), 0);
}

TEST_F(VariantTest, SameTypeSettersOverwriteInPlaceWithoutTheMemoryManager) {
  TVLRVariant v;
  v.SetAsInteger(1);
  // SetNull keeps the buffer, so the following setter of the same type can write into it. The same
  // address and an unchanged call count together show that nothing was freed and taken again.
  const void* buffer = v.PData();
  const int64_t calls = MemoryManager()->GetMemCallCount();
  v.SetNull();
  v.SetAsInteger(9);
  EXPECT_EQ(v.PData(), buffer);
  EXPECT_EQ(MemoryManager()->GetMemCallCount(), calls);
  EXPECT_FALSE(v.IsNull());
  EXPECT_EQ(v.GetAsInteger(), 9);
}

// A number read as another number type is converted in place: no block of
// memory is taken, and the value is the one the conversion rules give
// (cut or guarded as they say).
TEST_F(VariantTest, ANumberReadAsAnotherNumberTypeTakesNoMemory) {
  TVLRVariant int32_value;
  int32_value.SetAsInteger(-7);
  TVLRVariant int64_value;
  int64_value.SetAsInt64(int64_t{1} << 40);
  TVLRVariant double_value;
  double_value.SetAsDouble(-2.75);
  TVLRVariant byte_value;
  byte_value.SetAsByte(200);
  TVLRVariant logical_value;
  logical_value.SetAsBoolean(true);
  // Read after all the setters, which may allocate; the getters up to the second reading must add
  // nothing.
  const int64_t calls = MemoryManager()->GetMemCallCount();
  EXPECT_EQ(int32_value.GetAsDouble(), -7.0);
  EXPECT_EQ(int32_value.GetAsInt64(), -7);
  EXPECT_EQ(int32_value.GetAsSmallint(), -7);
  EXPECT_EQ(int64_value.GetAsDouble(), 1099511627776.0);
  EXPECT_EQ(int64_value.GetAsInteger(), 0);  // cut to 32 bits, unchecked
  // The fraction is cut toward zero, so -2.75 gives -2 and not -3.
  EXPECT_EQ(double_value.GetAsInteger(), -2);
  EXPECT_EQ(double_value.GetAsSingle(), -2.75f);
  EXPECT_EQ(byte_value.GetAsDouble(), 200.0);
  EXPECT_EQ(byte_value.GetAsInteger(), 200);
  // True is stored as the bytes FF FF but reads as the number 1, not as -1 or 65535.
  EXPECT_EQ(logical_value.GetAsInteger(), 1);
  EXPECT_EQ(MemoryManager()->GetMemCallCount(), calls);
  // Out of the target's range: refused as before.
  TVLRVariant huge;
  // Unlike the integer narrowing above, conversions from a double are range-checked: 1e300 exceeds
  // both a 32-bit integer and a float, whose largest value is about 3.4e38.
  huge.SetAsDouble(1e300);
  EXPECT_EQ(Failure([&] { (void)huge.GetAsInteger(); }).first, 30051);
  EXPECT_EQ(Failure([&] { (void)huge.GetAsSingle(); }).first, 30051);
  // Text still converts through its own buffer.
  TVLRVariant text;
  text.SetAsString("42");
  EXPECT_EQ(text.GetAsDouble(), 42.0);
  EXPECT_EQ(text.GetAsInteger(), 42);
}

TEST_F(VariantTest, SettersNeverWriteThroughALinkedBuffer) {
  int32_t record_field = 41;
  TVLRVariant v;
  // Passing false links the value to the caller's memory instead of giving it a buffer of its own.
  // The later setter must move to an owned buffer, which is why record_field stays 41 while the
  // value reads 42.
  v.SetData(&record_field, 4, bftSignedInt32, false);
  EXPECT_TRUE(v.IsDataLinked());
  EXPECT_EQ(v.GetAsInteger(), 41);
  v.SetAsInteger(42);
  EXPECT_EQ(record_field, 41);
  EXPECT_FALSE(v.IsDataLinked());
  EXPECT_NE(v.PData(), &record_field);
  EXPECT_EQ(v.GetAsInteger(), 42);
}

TEST_F(VariantTest, NullRulesOfTheGetters) {
  // A value constructed with a type starts as a null of that type. Reading it as a number, boolean
  // or date raises 30016, while the text getters return empty text.
  TVLRVariant v(bftSignedInt32);
  EXPECT_TRUE(v.IsNull());
  const std::function<void()> getters[] = {
      [&] { v.GetAsShortint(); }, [&] { v.GetAsInt64(); },    [&] { v.GetAsDouble(); },
      [&] { v.GetAsExtended(); }, [&] { v.GetAsBoolean(); },  [&] { v.GetAsVLRDateTime(); },
      [&] { v.GetAsTDate(); },    [&] { v.GetAsCurrency(); }, [&] { v.GetAsCardinal(); },
  };
  for (const auto& get : getters) EXPECT_EQ(Failure(get).first, 30016);
  EXPECT_EQ(v.GetAsString(), "");
  EXPECT_EQ(v.GetAsWideString(), u"");

  // The flag clear but no buffer: the text getters fail too.
  TVLRVariant flagless;
  // IsNull is true here only because there is no buffer. It therefore does not tell whether a text
  // getter returns empty text, as for a flagged null, or raises 30016.
  flagless.SetData(nullptr, 0, bftVarchar, false);
  EXPECT_TRUE(flagless.IsNull());
  EXPECT_EQ(Failure([&] { flagless.GetAsString(); }).first, 30016);
  EXPECT_EQ(Failure([&] { flagless.GetAsWideString(); }).first, 30016);
}

TEST_F(VariantTest, SetNullKeepsTypeSizeAndBuffer) {
  TVLRVariant v;
  v.SetAsString("abc");
  // The type passed in does not replace the one the value already has. The size stays 4, three
  // characters and the terminator, because the buffer is kept.
  v.SetNull(bftSignedInt32);
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.DataType(), bftVarchar);
  EXPECT_EQ(v.GetAsString(), "");
  EXPECT_EQ(v.DataSize(), 4);
  EXPECT_NE(v.PData(), nullptr);
}

TEST_F(VariantTest, DirectTextReads) {
  TVLRVariant wclob;
  // Five bytes hold two whole 16-bit units and one odd byte, and the odd byte is dropped.
  SetBytes(wclob, bftWideClob, {'a', 0, 'b', 0, 'c'});
  EXPECT_EQ(wclob.GetAsWideString(), u"ab");

  TVLRVariant clob;
  // A clob is read by its stored size, so a zero byte inside it is content.
  SetBytes(clob, bftClob, {'a', 0, 'b'});
  EXPECT_EQ(clob.GetAsString(), std::string("a\0b", 3));

  TVLRVariant padded;
  // Varchar text ends at its first zero, so the 'z' behind it is ignored by both GetAsString and
  // StrLen, although it lies within the stored size.
  SetBytes(padded, bftVarchar, {'a', 'b', 0, 'z', 0});
  EXPECT_EQ(padded.GetAsString(), "ab");
  EXPECT_EQ(padded.StrLen(), 2);
}

TEST_F(VariantTest, GettersConvertFromTheValuesType) {
  TVLRVariant v;
  v.SetAsInteger(-12);
  EXPECT_EQ(v.GetAsString(), "-12");
  EXPECT_EQ(v.GetAsWideString(), u"-12");
  EXPECT_EQ(v.GetAsDouble(), -12.0);
  EXPECT_TRUE(v.GetAsBoolean());
  EXPECT_EQ(v.GetAsByte(), 244);  // signed narrowing is unchecked
  EXPECT_EQ(Failure([&] { v.GetAsVLRDateTime(); }).first, 0);
  // The getters convert a copy for the caller and leave the value's own type alone.
  EXPECT_EQ(v.DataType(), bftSignedInt32);
}

// The form is one type byte, one null flag byte, then for non-null values a four-byte
// little-endian size and the data. Integer 1 gives 07, 00, 04 00 00 00, 01 00 00 00. A null stops
// after the flag, even when the value still holds a buffer.
TEST_F(VariantTest, StreamFormIsByteExact) {
  const struct {
    const char* name;
    std::function<void(TVLRVariant&)> set;
    Bytes bytes;
  } cases[] = {
      {"int32 1", [](TVLRVariant& v) { v.SetAsInteger(1); }, {0x07, 0x00, 0x04, 0, 0, 0, 0x01, 0, 0, 0}},
      {"null int32", [](TVLRVariant& v) { v.Clear(bftSignedInt32); }, {0x07, 0xFF}},
      {"null keeping a buffer", [](TVLRVariant& v) { v.SetAsString("abc"), v.SetNull(); }, {0x03, 0xFF}},
      {"text ab", [](TVLRVariant& v) { v.SetAsString("ab"); }, {0x03, 0x00, 3, 0, 0, 0, 'a', 'b', 0}},
      {"logical", [](TVLRVariant& v) { v.SetAsBoolean(true); }, {0x15, 0x00, 2, 0, 0, 0, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TVLRVariant v;
    c.set(v);
    TMemoryStream stream;
    v.SaveToStream(stream);
    EXPECT_EQ(StreamBytes(stream), c.bytes);

    stream.SetPosition(0);
    // Starting from another type shows that loading replaces the type rather than converting to
    // it.
    TVLRVariant back(bftCurrency);
    back.LoadFromStream(stream);
    // Loading must consume exactly what saving wrote, so that whatever follows in a stream is
    // found at the right place.
    EXPECT_EQ(stream.Position(), stream.Size());
    EXPECT_EQ(back.DataType(), v.DataType());
    EXPECT_EQ(back.IsNull(), v.IsNull());
    // A null may keep its old buffer while the loaded copy has none, so the bytes can be compared
    // only for non-null values.
    if (!v.IsNull()) {
      EXPECT_EQ(DataOf(back), DataOf(v));
    }
  }
}

TEST_F(VariantTest, LoadingReadsAnyNonZeroFlagAsNullAndEmptyDataAsNull) {
  // The three forms are a flag of 1, a clear flag with size 0, and a clear flag with size -1.
  const Bytes forms[] = {{0x07, 0x01}, {0x07, 0x00, 0, 0, 0, 0}, {0x07, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}};
  for (const Bytes& form : forms) {
    TMemoryStream stream = StreamOf(form);
    TVLRVariant v;
    // The old text gives the value a type and a buffer, so the checks below prove that loading
    // drops both.
    v.SetAsString("old");
    v.LoadFromStream(stream);
    EXPECT_EQ(v.DataType(), bftSignedInt32);
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(v.DataSize(), 0);
    EXPECT_EQ(v.PData(), nullptr);
  }
}

TEST_F(VariantTest, ShortStreamsRaiseTheirFieldsCodes) {
  const Bytes full = {0x07, 0x00, 0x04, 0, 0, 0, 0x01, 0, 0, 0};
  const struct {
    size_t length;
    int32_t code;
  } cases[] = {{0, 10183}, {1, 10184}, {4, 10185}, {8, 10186}};
  // Each cut falls in a different field of the ten-byte form: 0 bytes lack the type, 1 lacks the
  // flag, 4 leave two of the four size bytes, and 8 leave two of the four data bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    TMemoryStream stream = StreamOf(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.length)));
    TVLRVariant v;
    EXPECT_EQ(Failure([&] { v.LoadFromStream(stream); }).first, c.code);
    EXPECT_TRUE(v.IsNull());
  }
}

// A stored size is checked against the stream before a buffer is taken.
TEST_F(VariantTest, OversizedStoredDataSizeIsRefusedBeforeAllocating) {
  // The size field says 0x7FFFFFFF, or 2147483647, but two bytes follow. The header takes 1 + 1 +
  // 4 bytes, hence position 6 of 8 in the message.
  const Bytes form = {0x12, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b'};
  TMemoryStream stream = StreamOf(form);
  TVLRVariant v;
  const int64_t calls = MemoryManager()->GetMemCallCount();
  const auto failure = Failure([&] { v.LoadFromStream(stream); });
  EXPECT_EQ(failure.first, 10186);
  EXPECT_EQ(failure.second,
            "Cannot read from stream. Position = 6, Stream size = 8, Block size = 2147483647, Bytes Read = 0"
            " - Native error: 10186");
  EXPECT_EQ(MemoryManager()->GetMemCallCount(), calls);
  EXPECT_TRUE(v.IsNull());
}

TEST_F(VariantTest, ShortWritesRaiseTheirFieldsCodes) {
  const struct {
    int32_t room;
    int32_t code;
  } cases[] = {{0, 10179}, {1, 10180}, {2, 10181}, {9, 10182}};
  // An Int64 needs 1 + 1 + 4 + 8 = 14 bytes. Room for 0, 1 or 2 bytes fails at the type, the flag
  // or the size, and room for 9 fails with only three data bytes fitting.
  TVLRVariant v;
  v.SetAsInt64(5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.room);
    TLimitedStream stream(c.room);
    EXPECT_EQ(Failure([&] { v.SaveToStream(stream); }).first, c.code);
  }
}

}  // namespace
}  // namespace vlr
