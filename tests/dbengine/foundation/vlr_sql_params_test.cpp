/*
 * Checks a list of named SQL parameters: lookup by name and by name CRC, replacement, conversion
 * to and from one variant, the stream form, copying and hashing. Most tests build their list with
 * Fill, then compare single parameters with the source or with fixed numbers. Saved turns a list
 * into bytes, which the stream tests compare, cut short or load into a second list. Errors are
 * compared through Failure, which gives the native error code and the message as a pair.
 */
#include "dbengine/foundation/vlr_sql_params.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_crc.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"
#include "vlr_variant_test_util.h"

namespace vlr {
namespace {

using namespace testing_variant;

class TSQLParamsTest : public TVariantTest {
 protected:
  // A list of named integer parameters.
  static void Fill(TVLRSQLParams& params, const std::vector<std::pair<const char16_t*, int32_t>>& items) {
    // Items are appended and the list is not cleared first, so a second Fill on the same list adds
    // to what is there.
    for (const auto& [name, value] : items) {
      TVLRSQLParam* param = params.AddCreated();
      param->SetName(name);
      param->SetAsInteger(value);
    }
  }

  static std::vector<uint8_t> Saved(const TVLRSQLParams& params) {
    TMemoryStream stream;
    params.SaveToStream(stream);
    return StreamBytes(stream);
  }
};

TEST_F(TSQLParamsTest, NamesAreFoundWithoutCase) {
  TVLRSQLParams params;
  Fill(params, {{u"first", 1}, {u"id", 2}});
  for (const char16_t* name : {u"ID", u"Id", u"id"}) {
    SCOPED_TRACE(::U8(name));
    ASSERT_NE(params.GetParamByName(name), nullptr);
    EXPECT_EQ(params.GetParamByName(name)->GetAsInteger(), 2);
    EXPECT_EQ(params.GetParamIndexByName(name), 1);
  }
  EXPECT_EQ(params.GetParamByName(u"missing"), nullptr);
  EXPECT_EQ(params.GetParamIndexByName(u"missing"), -1);
  // The stored CRC is that of the upper-case name. Passing true folds the case and false takes the
  // text as it is, so "ID" with false and "id" with true give the same number.
  EXPECT_EQ(params.FindByNameCRC(WideStringCRC32(u"ID", false)), 1);
  EXPECT_EQ(params.FindByNameCRC(12345), -1);
  EXPECT_EQ(params.Items(1).NameCRC(), WideStringCRC32(u"id", true));
}

// Name CRCs are 32 bits: two names sharing one must not stand for each other.
TEST_F(TSQLParamsTest, ANameWithTheSameCRCIsNotTheSameName) {
  // Found by a birthday search; both CRCs are 0xA493D70F.
  const std::u16string first = u"P_GIBPXCLD";
  const std::u16string second = u"p_wvfjhoar";
  // The rest of the test means something only while the two names collide, so a change to the CRC
  // stops it here and calls for a new pair.
  ASSERT_EQ(WideStringCRC32(first, true), WideStringCRC32(second, true));
  TVLRSQLParams params;
  Fill(params, {{first.c_str(), 1}, {second.c_str(), 2}});
  // A CRC match alone would return 0, the index of the first name; getting 1 shows that the names
  // themselves are compared as well.
  EXPECT_EQ(params.GetParamIndexByName(second), 1);
  EXPECT_EQ(params.GetParamIndexByName(first), 0);
  // Lookup by the bare CRC cannot tell them apart: the first wins.
  EXPECT_EQ(params.FindByNameCRC(WideStringCRC32(second, true)), 0);
}

TEST_F(TSQLParamsTest, ItemsAreCheckedAndReplaced) {
  TVLRSQLParams params;
  Fill(params, {{u"a", 1}});
  EXPECT_EQ(Failure([&] { params.Items(1); }), std::make_pair(11611, std::string("Invalid index 1, count = 1 - Native error: 11611")));
  // Reading and replacing at a bad index have separate codes, 11611 and 11610; a null item at a
  // good index has a third one.
  EXPECT_EQ(Failure([&] { params.SetItems(-1, std::make_unique<TVLRSQLParam>()); }).first, 11610);
  EXPECT_EQ(Failure([&] { params.SetItems(0, nullptr); }).first, 12092);
  auto replacement = std::make_unique<TVLRSQLParam>();
  replacement->SetName(u"b");
  // The list takes over the object, so the name changes along with the value while the count stays
  // 1.
  params.SetItems(0, std::move(replacement));
  EXPECT_EQ(params.Items(0).Name(), u"b");
  EXPECT_EQ(params.Count(), 1);
  params.Clear();
  EXPECT_EQ(params.Count(), 0);
}

TEST_F(TSQLParamsTest, AsVariantWritesNullArraysAndSingleValues) {
  TVLRSQLParams params;
  Fill(params, {{u"a", 1}, {u"b", 2}, {u"c", 3}});
  params.SetAsVariant(Variant::Null());
  EXPECT_EQ(params.Count(), 0);

  Fill(params, {{u"a", 0}});
  // The pair is the number of elements and then the lower bound. The lower bound must not shift
  // the result: element 1 of the array goes to parameter 0.
  TSafeArray array(VT_I4, {{3, 1}});  // bounds 1 to 3
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t element = 10 + i;
    // A VT_I4 element takes 4 bytes, so the values 10, 11 and 12 are written straight to offsets
    // 0, 4 and 8.
    std::memcpy(array.Data() + 4 * i, &element, 4);
  }
  params.SetAsVariant(Variant(std::move(array)));
  ASSERT_EQ(params.Count(), 3);
  // The parameter that was already there gets a new value but keeps its name; the two missing ones
  // are added.
  EXPECT_EQ(params.Items(0).Name(), u"a");
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(params.Items(i).GetAsInteger(), 10 + i);

  // Parameters beyond the array keep their values.
  TSafeArray two(VT_VARIANT, {{2, -5}});
  // PutElement counts from zero whatever the lower bound is, so 0 and 1 address both elements
  // although the bounds start at -5.
  two.PutElement(0, Variant(int32_t{20}));
  two.PutElement(1, Variant::Null());
  params.SetAsVariant(Variant(std::move(two)));
  ASSERT_EQ(params.Count(), 3);
  EXPECT_EQ(params.Items(0).GetAsInteger(), 20);
  EXPECT_TRUE(params.Items(1).IsNull());
  // Still 12 from the first array, as the second one had only two elements.
  EXPECT_EQ(params.Items(2).GetAsInteger(), 12);

  TVLRSQLParams empty;
  empty.SetAsVariant(Variant(int32_t{7}));
  ASSERT_EQ(empty.Count(), 1);
  EXPECT_EQ(empty.Items(0).GetAsInteger(), 7);
}

TEST_F(TSQLParamsTest, AsVariantReadsNullOneValueOrAnArrayFromZero) {
  TVLRSQLParams params;
  EXPECT_EQ(params.GetAsVariant().VarType(), VT_NULL);
  Fill(params, {{u"a", 1}});
  // One parameter is read as its bare value; an array appears only from two parameters on.
  EXPECT_EQ(params.GetAsVariant(), Variant(int32_t{1}));
  params.AddCreated()->SetAsString("x");
  const Variant read = params.GetAsVariant();
  ASSERT_EQ(read.VarType(), VT_ARRAY | VT_VARIANT);
  EXPECT_EQ(read.Array().Bound(0).LowerBound, 0);
  EXPECT_EQ(read.Array().Bound(0).Elements, 2u);
  EXPECT_EQ(read.Array().GetElement(0), Variant(int32_t{1}));
  EXPECT_EQ(read.Array().GetElement(1), params.Items(1).GetAsVariant());
}

TEST_F(TSQLParamsTest, StreamFormBytes) {
  TVLRSQLParams params;
  EXPECT_EQ(Saved(params), (std::vector<uint8_t>{0, 0, 0, 0}));
  params.AddCreated()->SetName(u"a");
  // The count 1 takes four bytes, low byte first. The name's length follows, in bytes and not in
  // characters, so "a" has length 2; then come its UTF-16 text and two bytes for the null value.
  EXPECT_EQ(Saved(params), (std::vector<uint8_t>{1, 0, 0, 0, 2, 0, 0, 0, 0x61, 0, 0, 0xFF}));
}

TEST_F(TSQLParamsTest, StreamFormRoundTrips) {
  TVLRSQLParams params;
  Fill(params, {{u"Id", -7}});
  TVLRSQLParam* text = params.AddCreated();
  text->SetName(u"Name\u20AC");
  text->SetAsWideString(u"h\u00E9llo");
  params.AddCreated()->SetAsDouble(2.5);  // unnamed

  TMemoryStream stream = StreamOf(Saved(params));
  TVLRSQLParams loaded;
  // Loading replaces the contents: this item must be gone, or the count below would be 4.
  Fill(loaded, {{u"old", 1}});
  loaded.LoadFromStream(stream);
  ASSERT_EQ(loaded.Count(), 3);
  // The loader must stop exactly behind its own data, so that something else may follow in the
  // same stream.
  EXPECT_EQ(stream.GetPosition(), stream.Size());
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(loaded.Items(i).Name(), params.Items(i).Name());
    EXPECT_EQ(loaded.Items(i).NameCRC(), params.Items(i).NameCRC());
    EXPECT_EQ(loaded.Items(i).DataType(), params.Items(i).DataType());
    EXPECT_EQ(DataOf(loaded.Items(i)), DataOf(params.Items(i)));
  }
  // Names that came from a stream must be found without regard to case too, just like names set by
  // SetName.
  EXPECT_EQ(loaded.GetParamIndexByName(u"NAME\u20AC"), 1);
}

TEST_F(TSQLParamsTest, ShortStreamsRaiseTheirCodes) {
  TVLRSQLParams params;
  Fill(params, {{u"ab", 5}});
  const std::vector<uint8_t> bytes = Saved(params);
  // For "ab" the count fills bytes 0 to 3, the name's length 4 to 7, the name 8 to 11, and the
  // value starts at 12. Each length cuts inside or right before the part named beside it, and the
  // code tells which part was short.
  const struct {
    size_t length;
    int32_t code;
  } cases[] = {
      {0, 11188},   // the count
      {6, 11191},   // the name's length
      {9, 11191},   // the name
      {12, 10183},  // the value's type
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    TMemoryStream stream = StreamOf(std::vector<uint8_t>(bytes.begin(), bytes.begin() + c.length));
    TVLRSQLParams loaded;
    EXPECT_EQ(Failure([&] { loaded.LoadFromStream(stream); }).first, c.code);
  }
  // A forged count ends at the stream's end, not in an allocation.
  TMemoryStream forged = StreamOf({0xFF, 0xFF, 0xFF, 0x7F});
  TVLRSQLParams loaded;
  EXPECT_EQ(Failure([&] { loaded.LoadFromStream(forged); }).first, 11191);
}

// A stream that takes nothing.
class TFullStream : public TStream {
 public:
  int32_t Read(void*, int32_t) override { return 0; }
  // Zero bytes written counts as a short write, so the first block that gets saved must raise.
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
};

TEST_F(TSQLParamsTest, ShortWritesRaiseTheirCodes) {
  TFullStream stream;
  TVLRSQLParams params;
  // Even an empty list writes its count, so the failure carries the code for the count; the single
  // parameter below fails on its name instead.
  EXPECT_EQ(Failure([&] { params.SaveToStream(stream); }).first, 11189);
  TVLRSQLParam param;
  param.SetName(u"a");
  EXPECT_EQ(Failure([&] { param.SaveToStream(stream); }).first, 11193);
}

TEST_F(TSQLParamsTest, AssignCopiesNamesAndData) {
  TVLRSQLParams source;
  Fill(source, {{u"a", 1}, {u"b", 2}});
  TVLRSQLParams copy;
  Fill(copy, {{u"old", 9}});
  copy.Assign(&source);
  ASSERT_EQ(copy.Count(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(copy.Items(i).Name(), source.Items(i).Name());
    EXPECT_EQ(copy.Items(i).NameCRC(), source.Items(i).NameCRC());
    EXPECT_EQ(copy.Items(i).GetAsInteger(), source.Items(i).GetAsInteger());
    EXPECT_FALSE(copy.Items(i).IsDataLinked());
  }
  // Changing the copy must leave the source at 1, which shows that the data is not shared.
  copy.Items(0).SetAsInteger(100);
  EXPECT_EQ(source.Items(0).GetAsInteger(), 1);
  EXPECT_EQ(Failure([&] { copy.Assign(nullptr); }),
            std::make_pair(12092, std::string("Nil pointer occured - Native error: 12092")));

  // A parameter takes the name only when asked and only from a parameter.
  TVLRSQLParam param;
  param.SetName(u"kept");
  param.Assign(&source.Items(1), true);
  EXPECT_EQ(param.Name(), u"kept");
  TVLRVariant plain;
  plain.SetAsInteger(3);
  // A plain variant has no name to give, so the old one stays even though the last argument asks
  // for it.
  param.Assign(&plain, true, true);
  EXPECT_EQ(param.Name(), u"kept");
  param.Assign(&source.Items(1), true, true);
  EXPECT_EQ(param.Name(), u"b");
  // The CRC must follow the name that was taken over, or lookups would still go by "kept".
  EXPECT_EQ(param.NameCRC(), WideStringCRC32(u"B", false));
}

TEST_F(TSQLParamsTest, HashFoldsTheValuesInOrder) {
  TVLRSQLParams params;
  // An empty list gives the bare seed, the starting value for the folding below.
  EXPECT_EQ(params.GetHashValue(), 0xF37ADE3Bu);
  params.AddCreated();
  // The null value's hash 0x73B58EAF folded into the seed with index 0.
  EXPECT_EQ(params.GetHashValue(), 0x5CF46B48u);

  TVLRSQLParams a;
  TVLRSQLParams b;
  TVLRSQLParams swapped;
  Fill(a, {{u"x", 1}, {u"y", 2}});
  Fill(b, {{u"other", 1}, {u"names", 2}});
  Fill(swapped, {{u"x", 2}, {u"y", 1}});
  // Names do not enter the hash, but the position of a value does.
  EXPECT_EQ(a.GetHashValue(), b.GetHashValue());
  EXPECT_NE(a.GetHashValue(), swapped.GetHashValue());
}

TEST_F(TSQLParamsTest, HashTakesAtMost256Parameters) {
  TVLRSQLParams params;
  for (int i = 0; i < 256; ++i) params.AddCreated()->SetAsInteger(i);
  EXPECT_NO_THROW(params.GetHashValue());
  // The 257th parameter has index 256, one more than a byte can hold; indexes up to 255 are
  // accepted.
  params.AddCreated();
  EXPECT_THROW(params.GetHashValue(), ERangeError);
}

}  // namespace
}  // namespace vlr
