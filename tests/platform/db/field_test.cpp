// The field classes: the buffer form each type writes (the forms the engine
// cursor exchanges), the typed reads and writes, range and conversion
// errors, BLOB fields through the dataset's streams, validation and change
// events.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/blob_fields.h"
#include "platform/db/date_time_fields.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "tests/platform/db/support/test_memory_data_set.h"

namespace field_test {

// Each int is cut to its low eight bits, so characters such as 'a' and codes such as 0xFE can
// stand in one list.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> bytes;
  for (int v : values) bytes.push_back(static_cast<uint8_t>(v));
  return bytes;
}

// Two digits make one byte, taken in memory order: "08240b00" gives 08 24 0B 00, which read low
// byte first is 0x000B2408, or 730120. A last digit without a partner is dropped.
std::vector<uint8_t> HexBytes(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// A dataset of one field of the type, in insert state.
struct TOneField {
  // The order counts: Insert needs an open dataset. The new row's image is zeroed, so the field
  // starts null, and in insert state the dataset accepts writes to it.
  explicit TOneField(TFieldType type, int32_t size = 0) : Data({{u"F", type, size}}) {
    Data.Open();
    Data.Insert();
  }
  TField& Field() { return Data.FieldByName(u"F"); }
  // The buffer is filled with 0xCC first, so a byte that GetData leaves unwritten shows up as a
  // difference and does not pass for a zero. GetData answers false for a null field, so a value
  // must have been written before this is called.
  std::vector<uint8_t> Native() {
    std::vector<uint8_t> buffer(static_cast<size_t>(Field().DataSize()), 0xCC);
    EXPECT_TRUE(Field().GetData(buffer.data()));
    return buffer;
  }
  TTestMemoryDataSet Data;
};

// One write and what must come of it: the bytes in the buffer and the text read back. An empty
// Native means that the bytes are not compared.
struct TFieldCase {
  const char* Name;
  TFieldType Type;
  int32_t Size;
  const char* ClassName;
  std::function<void(TField&)> Write;
  std::vector<uint8_t> Native;
  WideString Text;
};

// 2000-01-01 is day 36526 of the platform and day 730120 counted from
// 1 January of year 1 (36526 + 693594); 13:02:03 is 46,923,000 ms.
TEST(FieldTest, EachTypeWritesItsBufferFormAndReadsItBack) {
  // The lambdas below hold this by reference, so it has to outlive the table. The fractions are
  // times of day: 0.5 is noon, and the 0.75 given to the date field must vanish, leaving the bare
  // day number 730120 in its four bytes.
  const TDateTime new_year = EncodeDate(2000, 1, 1);
  // Numbers lie low byte first, so -2 as a smallint is FE FF. A date-time is a double that counts
  // milliseconds from the same origin as the day number: noon of 2000-01-01 is 730120.5 *
  // 86,400,000 = 63,082,411,200,000. Strings take one unit more than their size for the
  // terminator: size 5 fills 6 bytes, and a wide string of size 3 fills 8. The value 41.5 tells
  // rounding from cutting, since cutting would give 41.
  const std::vector<TFieldCase> cases = {
      {"smallint", ftSmallint, 0, "TSmallintField", [](TField& f) { f.SetAsInteger(-2); }, Bytes({0xFE, 0xFF}), u"-2"},
      {"word", ftWord, 0, "TWordField", [](TField& f) { f.SetAsInteger(65535); }, Bytes({0xFF, 0xFF}), u"65535"},
      {"shortint", ftShortint, 0, "TShortintField", [](TField& f) { f.SetAsInteger(-128); }, Bytes({0x80}), u"-128"},
      {"byte", ftByte, 0, "TByteField", [](TField& f) { f.SetAsString(u" 255 "); }, Bytes({0xFF}), u"255"},
      {"integer", ftInteger, 0, "TIntegerField", [](TField& f) { f.SetAsFloat(41.5); }, Bytes({42, 0, 0, 0}), u"42"},
      {"longword", ftLongWord, 0, "TLongWordField", [](TField& f) { f.SetAsLargeInt(4294967295LL); },
       Bytes({0xFF, 0xFF, 0xFF, 0xFF}), u"4294967295"},
      {"largeint", ftLargeint, 0, "TLargeintField", [](TField& f) { f.SetAsVariant(Variant(WideString(u"-1"))); },
       Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), u"-1"},
      {"autoinc", ftAutoInc, 0, "TAutoIncField", [](TField& f) { f.SetAsInteger(7); }, Bytes({7, 0, 0, 0}), u"7"},
      {"float", ftFloat, 0, "TFloatField", [](TField& f) { f.SetAsString(u"2.5"); }, HexBytes("0000000000000440"),
       u"2.5"},
      {"currency", ftCurrency, 0, "TCurrencyField", [](TField& f) { f.SetAsCurrency(Currency::FromScaled(12345)); },
       HexBytes("8d976e1283c0f33f"), u"1.2345"},
      {"boolean", ftBoolean, 0, "TBooleanField", [](TField& f) { f.SetAsString(u"t"); }, Bytes({0xFF, 0xFF}),
       u"True"},
      {"date", ftDate, 0, "TDateField", [&](TField& f) { f.SetAsDateTime(new_year + 0.75); },
       HexBytes("08240b00"), u"1/1/2000"},
      {"time", ftTime, 0, "TTimeField", [](TField& f) { f.SetAsString(u"1:02:03 PM"); }, HexBytes("f8fccb02"),
       u"1:02:03 PM"},
      {"date-time", ftDateTime, 0, "TDateTimeField", [&](TField& f) { f.SetAsDateTime(new_year + 0.5); },
       HexBytes("0000075bc2afcc42"), u"1/1/2000 12:00:00 PM"},
      // 29 December 1899 06:00 is -1.25: the day before day 0, a quarter on.
      {"date-time before 1900", ftDateTime, 0, "TDateTimeField", [](TField& f) { f.SetAsFloat(-1.25); },
       HexBytes("0080c9955b40cb42"), u"12/29/1899 6:00:00 AM"},
      {"time stamp", ftTimeStamp, 0, "TSQLTimeStampField", [&](TField& f) { f.SetAsDateTime(new_year + 0.5); },
       Bytes({0xD0, 0x07, 1, 0, 1, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0}), u"1/1/2000 12:00:00 PM"},
      {"string cut at its size", ftString, 5, "TStringField", [](TField& f) { f.SetAsString(u"abcdefg"); },
       Bytes({'a', 'b', 'c', 'd', 'e', 0}), u"abcde"},
      // Text outside the ANSI code page has no byte there.
      {"string in the ANSI code page", ftString, 3, "TStringField", [](TField& f) { f.SetAsString(u"\u20ac\u4e00"); },
       Bytes({0x80, '?', 0, 0}), u"\u20ac?"},
      {"fixed char without trailing blanks", ftFixedChar, 4, "TStringField",
       [](TField& f) { f.SetAsString(u"ab  "); }, Bytes({'a', 'b', ' ', ' ', 0}), u"ab"},
      {"wide string", ftWideString, 3, "TWideStringField", [](TField& f) { f.SetAsString(u"\u20acxyz"); },
       Bytes({0xAC, 0x20, 'x', 0, 'y', 0, 0, 0}), u"\u20acxy"},
      {"guid", ftGuid, 38, "TGuidField",
       [](TField& f) { f.SetAsString(u"{00000000-0000-0000-0000-000000000001}"); }, {},
       u"{00000000-0000-0000-0000-000000000001}"},
      {"bytes padded", ftBytes, 3, "TBytesField", [](TField& f) { f.SetAsBytes({1, 2}); }, Bytes({1, 2, 0}),
       WideString(u"\x01\x02\0", 3)},
      {"var bytes as the engine keeps them", ftVarBytes, 3, "TVarBytesField",
       [](TField& f) { f.SetAsVariant(Variant(TSafeArray::FromBytes("\x05\x06\x07\x08", 4))); }, Bytes({5, 6, 7}),
       u"\x05\x06\x07"},
  };
  // Each case gets a dataset of its own, so no value or state passes from one case to the next.
  for (const TFieldCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOneField one(c.Type, c.Size);
    EXPECT_STREQ(one.Field().ClassName(), c.ClassName);
    // Checked before the write, so that the opposite answer after it can come only from the write.
    EXPECT_TRUE(one.Field().IsNull());
    c.Write(one.Field());
    EXPECT_FALSE(one.Field().IsNull());
    // The guid case lists no bytes and is judged by its text alone here.
    if (!c.Native.empty()) {
      EXPECT_EQ(one.Native(), c.Native);
    }
    // Read while the row is still being inserted, so the text comes from the edit buffer and not
    // yet from a stored row.
    EXPECT_EQ(one.Field().AsString(), c.Text);
    // The value survives the post and the read back from the record.
    one.Data.Post();
    EXPECT_EQ(one.Field().AsString(), c.Text);
  }
}

// Each write must throw before anything is stored. The inserted row starts null, so a value that
// slipped in ahead of the exception would make IsNull false.
TEST(FieldTest, ValuesOutsideTheTypeAreRefusedAndLeaveTheField) {
  struct TCase {
    const char* Name;
    TFieldType Type;
    std::function<void(TField&)> Write;
    bool ConvertError;  // EConvertError rather than EDatabaseError
  };
  // The numeric cases sit just past the limits: 32768 after 32767, 128 after 127, 256 after 255,
  // 2147483648 after 2147483647. Values that an int32_t cannot hold go through SetAsLargeInt.
  // Numbers and dates that cannot be read from text raise the conversion error, while unknown
  // boolean text raises the database error. The text 2/30/2001 is well formed but names no day.
  const std::vector<TCase> cases = {
      {"smallint above", ftSmallint, [](TField& f) { f.SetAsInteger(32768); }, false},
      {"word below", ftWord, [](TField& f) { f.SetAsInteger(-1); }, false},
      {"shortint above", ftShortint, [](TField& f) { f.SetAsInteger(128); }, false},
      {"byte above", ftByte, [](TField& f) { f.SetAsLargeInt(256); }, false},
      {"integer above", ftInteger, [](TField& f) { f.SetAsLargeInt(2147483648LL); }, false},
      {"longword below", ftLongWord, [](TField& f) { f.SetAsInteger(-1); }, false},
      {"largeint from a huge float", ftLargeint, [](TField& f) { f.SetAsFloat(1e30); }, false},
      {"integer text", ftInteger, [](TField& f) { f.SetAsString(u"12x"); }, true},
      {"float text", ftFloat, [](TField& f) { f.SetAsString(u"two"); }, true},
      {"boolean text", ftBoolean, [](TField& f) { f.SetAsString(u"maybe"); }, false},
      {"date text", ftDate, [](TField& f) { f.SetAsString(u"2/30/2001"); }, true},
      {"boolean as a date", ftBoolean, [](TField& f) { f.SetAsDateTime(1); }, false},
      {"integer as bytes", ftInteger, [](TField& f) { f.SetAsBytes({1}); }, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOneField one(c.Type);
    // EXPECT_THROW takes the exception type at compile time, so the flag has to choose between two
    // calls.
    if (c.ConvertError) {
      EXPECT_THROW(c.Write(one.Field()), EConvertError);
    } else {
      EXPECT_THROW(c.Write(one.Field()), EDatabaseError);
    }
    EXPECT_TRUE(one.Field().IsNull());
  }
  // Reading is refused by the field's type, not by its value: the field is still null here and the
  // access error comes all the same. The try block is there to compare the message, which
  // EXPECT_THROW cannot do.
  TOneField boolean(ftBoolean);
  try {
    boolean.Field().AsDateTime();
    FAIL() << "no access error";
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(error.Message(), u"Cannot access field 'F' as type DateTime");
  }
}

// Variants of a foreign type are converted on the way in, and what comes out has the type that
// belongs to the field, whatever was written.
TEST(FieldTest, VariantsFollowTheFieldType) {
  TTestMemoryDataSet data({{u"I", ftSmallint}, {u"S", ftString, 8}, {u"W", ftWideString, 8}, {u"B", ftBoolean},
                           {u"D", ftDate}, {u"C", ftCurrency}});
  data.Open();
  data.Insert();
  EXPECT_EQ(data.FieldByName(u"I").AsVariant().VarType(), VT_NULL);
  data.FieldByName(u"I").SetAsVariant(Variant(true));  // true is -1 as a number
  data.FieldByName(u"S").SetAsVariant(Variant(12.5));
  data.FieldByName(u"W").SetAsVariant(Variant(AnsiString("ansi")));
  data.FieldByName(u"B").SetAsVariant(Variant(WideString(u"false")));
  // The text is read month first, so this is 4 March, as the EncodeDate call below expects.
  data.FieldByName(u"D").SetAsVariant(Variant(WideString(u"3/4/2005")));
  data.FieldByName(u"C").SetAsVariant(Variant(2.25));
  // The expected variants are built in the field's own type: int16_t for a smallint, AnsiString
  // for a string, WideString for a wide string. A currency is scaled by 10,000, so 2.25 becomes
  // 22500.
  EXPECT_EQ(data.FieldByName(u"I").AsVariant(), Variant(int16_t{-1}));
  EXPECT_EQ(data.FieldByName(u"S").AsVariant(), Variant(AnsiString("12.5")));
  EXPECT_EQ(data.FieldByName(u"W").AsVariant(), Variant(WideString(u"ansi")));
  EXPECT_EQ(data.FieldByName(u"B").AsVariant(), Variant(false));
  EXPECT_EQ(data.FieldByName(u"D").AsVariant(), Variant::FromDate(EncodeDate(2005, 3, 4)));
  EXPECT_EQ(data.FieldByName(u"C").AsVariant(), Variant(Currency::FromScaled(22500)));
  // Writing a null variant empties a field that held text a moment ago.
  data.FieldByName(u"S").SetAsVariant(Variant::Null());
  EXPECT_TRUE(data.FieldByName(u"S").IsNull());
}

// The test follows BLOB values through insert, post, edit and cancel. In the memory dataset a
// value is stored when its write stream is destroyed, and the row keeps an index into a pool of
// contents.
TEST(FieldTest, BlobFieldsGoThroughTheDataSetsStreams) {
  TTestMemoryDataSet data({{u"Id", ftInteger}, {u"Bin", ftBlob}, {u"Text", ftMemo}, {u"Wide", ftWideMemo}});
  data.Open();
  // The casts are to references, so a field of another class ends the test with std::bad_cast
  // instead of yielding a null pointer.
  auto& bin = dynamic_cast<TBlobField&>(data.FieldByName(u"Bin"));
  auto& text = dynamic_cast<TBlobField&>(data.FieldByName(u"Text"));
  auto& wide = dynamic_cast<TBlobField&>(data.FieldByName(u"Wide"));
  EXPECT_STREQ(text.ClassName(), "TMemoField");
  EXPECT_STREQ(wide.ClassName(), "TWideMemoField");

  data.Append();
  data.FieldByName(u"Id").SetAsInteger(1);
  TMemoryStream source;
  source.WriteBuffer("\x00\x01\x02", 3);
  // After WriteBuffer the source stands at its end. The size of 3 checked below shows that the
  // load takes the whole stream and not just what follows the position.
  bin.LoadFromStream(source);
  text.SetAsString(u"caf\u00e9");
  wide.SetAsString(u"\u20ac");
  EXPECT_TRUE(bin.Modified);
  EXPECT_EQ(bin.BlobSize(), 3);
  // A memo keeps ANSI text, with the accented letter as the single byte E9. A wide memo keeps
  // UTF-16 with the low byte first, so U+20AC is AC 20.
  EXPECT_EQ(text.AsBytes(), Bytes({'c', 'a', 'f', 0xE9}));
  EXPECT_EQ(wide.AsBytes(), Bytes({0xAC, 0x20}));
  data.Post();
  // The flag tells of changes since the last post, so posting takes it back.
  EXPECT_FALSE(bin.Modified);

  TMemoryStream saved;
  bin.SaveToStream(saved);
  EXPECT_EQ(saved.Size(), 3);
  EXPECT_EQ(text.AsString(), u"caf\u00e9");
  EXPECT_EQ(text.AsVariant(), Variant(AnsiString("caf\xE9")));
  EXPECT_EQ(wide.AsString(), u"\u20ac");
  EXPECT_THROW(text.SetAsString(u"browse"), EDatabaseError);  // not editing

  data.Edit();
  text.Clear();
  EXPECT_TRUE(text.IsNull());
  EXPECT_EQ(text.BlobSize(), 0);
  // Assign carries the bytes over unchanged, even from a binary field to a memo.
  text.Assign(bin);
  EXPECT_EQ(text.AsBytes(), Bytes({0, 1, 2}));
  // The edit changed only the edit buffer, and the pool appends new contents without overwriting
  // old ones. The stored row's index therefore still leads to the text that was posted.
  data.Cancel();
  EXPECT_EQ(text.AsString(), u"caf\u00e9");
}

// The dataset calls Validate before it copies the new value into the row and reports the change
// afterwards. A handler that throws thus keeps the old value and prevents the change event.
TEST(FieldTest, ValidationSeesTheNewValueAndCanRefuseIt) {
  TTestMemoryDataSet data({{u"N", ftInteger}, {u"D", ftDate}});
  data.Open();
  TField& n = data.FieldByName(u"N");
  TField& d = data.FieldByName(u"D");
  std::vector<WideString> seen;
  n.OnValidate = [&](TField& f) {
    // Noted before the check, so the refused -1 is listed too. While the handler runs, the field
    // reads as the value offered and not as the stored 5.
    seen.push_back(f.AsString());
    if (f.AsInteger() < 0) throw EDatabaseError(u"negative");
  };
  d.OnValidate = [&](TField& f) { seen.push_back(f.AsString()); };
  int changes = 0;
  n.OnChange = [&](TField&) { ++changes; };
  data.Append();
  n.SetAsInteger(5);
  EXPECT_THROW(n.SetAsInteger(-1), EDatabaseError);
  d.SetAsDateTime(EncodeDate(2001, 2, 3));  // read in its TDateTime form while validated
  EXPECT_EQ(seen, (std::vector<WideString>{u"5", u"-1", u"2/3/2001"}));
  // The refused -1 left the earlier value in place, and the counter rose for the accepted 5 alone.
  EXPECT_EQ(n.AsInteger(), 5);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(data.Modified());
}

}  // namespace field_test
