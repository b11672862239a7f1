/*
 * Checks Variant and TSafeArray together: the type code of each kind, the typed readers, and
 * arrays of plain or variant elements. A reader may widen a value within its kind but raises
 * EConvertError for another kind, while misuse of an array raises EArgumentException. Copies are
 * deep, so changing one must leave its source as it was.
 */
#include "platform/rtl/variant.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/rtl/exception.h"

namespace {

TEST(VariantTest, EachKindKeepsItsOleTypeCode) {
  const struct {
    Variant v;
    VARTYPE vt;
  } cases[] = {
      {Variant(), VT_EMPTY},
      {Variant::Null(), VT_NULL},
      {Variant(int16_t{-2}), VT_I2},
      {Variant(int32_t{-3}), VT_I4},
      {Variant(1.5f), VT_R4},
      {Variant(2.5), VT_R8},
      {Variant(Currency::FromScaled(15000)), VT_CY},
      {Variant::FromDate(45000.25), VT_DATE},
      {Variant(WideString(u"x")), VT_BSTR},
      {Variant(true), VT_BOOL},
      {Variant(int8_t{-1}), VT_I1},
      {Variant(uint8_t{255}), VT_UI1},
      {Variant(uint16_t{65535}), VT_UI2},
      {Variant(uint32_t{4000000000u}), VT_UI4},
      {Variant(int64_t{-5}), VT_I8},
      {Variant(AnsiString("a")), varString},
      {Variant::FromUString(u"u"), varUString},
      {Variant(TSafeArray::FromBytes("ab", 2)), VT_ARRAY | VT_UI1},
      {Variant::OfType(VT_DISPATCH), VT_DISPATCH},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vt);
    EXPECT_EQ(c.v.VarType(), c.vt);
  }
}

TEST(VariantTest, ReadersGiveTheValueOrRefuseAnotherKind) {
  // 4000000000 is above the int32_t maximum, so a detour through a signed 32-bit value would turn
  // it negative.
  EXPECT_EQ(Variant(uint32_t{4000000000u}).AsInt64(), 4000000000);
  EXPECT_EQ(Variant(int8_t{-1}).AsInt64(), -1);
  EXPECT_DOUBLE_EQ(Variant(1.5f).AsDouble(), 1.5);
  EXPECT_DOUBLE_EQ(Variant::FromDate(2.5).AsDouble(), 2.5);
  EXPECT_EQ(Variant(Currency::FromScaled(7)).AsCurrency().Scaled, 7);
  EXPECT_TRUE(Variant(true).AsBoolean());
  EXPECT_EQ(Variant::FromUString(u"u").AsWide(), u"u");
  EXPECT_EQ(Variant(AnsiString("\x80")).AsAnsi(), "\x80");
  // Even a conversion without loss is refused: an integer does not read as a double, nor an ANSI
  // text as a wide one.
  EXPECT_THROW(Variant(int32_t{1}).AsDouble(), EConvertError);
  EXPECT_THROW(Variant::Null().AsInt64(), EConvertError);
  EXPECT_THROW(Variant(AnsiString("a")).AsWide(), EConvertError);
  EXPECT_THROW(Variant(2.0).Array(), EConvertError);
}

TEST(VariantTest, SafeArraysSizeTheirBlockAndCopyDeeply) {
  // Each pair is an element count and a lower bound: 3 x 2 elements of 4 bytes make 24.
  TSafeArray two_dims(VT_I4, {{3, 1}, {2, -1}});
  EXPECT_EQ(two_dims.DimCount(), 2u);
  EXPECT_EQ(two_dims.DataSize(), 24u);
  EXPECT_EQ(two_dims.Bound(1).LowerBound, -1);

  Variant a(TSafeArray::FromBytes("\x01\x02\x03", 3));
  Variant b = a;
  ASSERT_EQ(b.Array().DataSize(), 3u);
  EXPECT_EQ(b.Array().Bound(0).LowerBound, 0);
  EXPECT_EQ(b, a);
  // Equal content at different addresses shows that the copy owns a block of its own.
  EXPECT_NE(b.Array().Data(), a.Array().Data());

  EXPECT_TRUE(Variant(TSafeArray::FromBytes(nullptr, 0)).IsArray());
  EXPECT_THROW(TSafeArray(VT_BSTR, {{1, 0}}), EArgumentException);
  EXPECT_THROW(TSafeArray(VT_UI1, {}), EArgumentException);
  // 65536 x 65536 is 2^32 elements, a product that would wrap to 0 in 32 bits and make the array
  // look empty.
  EXPECT_THROW(TSafeArray(VT_R8, {{65536, 0}, {65536, 0}}), EArgumentException);
}

TEST(VariantTest, SafeArrayElementsReadAsVariantsOfTheirKind) {
  TSafeArray ints(VT_I2, {{2, 1}});
  const uint8_t bytes[] = {0xFE, 0xFF, 0x05, 0x00};  // -2, 5 little-endian
  std::copy(std::begin(bytes), std::end(bytes), ints.Data());
  EXPECT_EQ(ints.ElementCount(), 2u);
  // Elements are numbered from 0 whatever the lower bound, here 1, so 0 and 1 are valid and 2 is
  // not.
  EXPECT_EQ(ints.GetElement(0), Variant(int16_t{-2}));
  EXPECT_EQ(ints.GetElement(1), Variant(int16_t{5}));
  EXPECT_THROW(ints.GetElement(2), EArgumentException);
  EXPECT_THROW(ints.PutElement(0, Variant(int16_t{1})), EArgumentException);

  TSafeArray flags(VT_BOOL, {{1, 0}});
  // A VT_BOOL element takes two bytes, and true is stored with all 16 bits set.
  flags.Data()[0] = 0xFF;
  flags.Data()[1] = 0xFF;
  EXPECT_EQ(flags.GetElement(0), Variant(true));

  TSafeArray reals(VT_R8, {{1, 0}});
  const double half = 0.5;
  // Copying bytes makes no demand on the alignment of the array's block.
  std::memcpy(reals.Data(), &half, sizeof half);
  EXPECT_EQ(reals.GetElement(0), Variant(0.5));
  EXPECT_THROW(TSafeArray(VT_UI8, {{1, 0}}).GetElement(0), EArgumentException);
}

TEST(VariantTest, VariantArraysHoldAnyKindAndCopyDeeply) {
  TSafeArray mixed(VT_VARIANT, {{3, 0}});
  // Variant elements are not counted in the raw block, so its size is 0 even with three elements,
  // which start out empty.
  EXPECT_EQ(mixed.DataSize(), 0u);
  EXPECT_EQ(mixed.GetElement(2).VarType(), VT_EMPTY);
  mixed.PutElement(0, Variant(int32_t{1}));
  mixed.PutElement(1, Variant(WideString(u"x")));
  mixed.PutElement(2, Variant(TSafeArray::FromBytes("ab", 2)));
  EXPECT_THROW(mixed.PutElement(3, Variant()), EArgumentException);

  // The array is moved into the variant, so mixed must not be used after this.
  const Variant a(std::move(mixed));
  EXPECT_EQ(a.VarType(), VT_ARRAY | VT_VARIANT);
  Variant b = a;
  EXPECT_EQ(b, a);
  EXPECT_EQ(b.Array().GetElement(1), Variant(WideString(u"x")));
  EXPECT_EQ(b.Array().GetElement(2).Array().DataSize(), 2u);
  // This is a copy by value: putting 2 into it must leave the 1 in a, as the last check confirms.
  TSafeArray changed = b.Array();
  changed.PutElement(0, Variant(int32_t{2}));
  EXPECT_NE(Variant(changed), a);
  EXPECT_EQ(a.Array().GetElement(0), Variant(int32_t{1}));
}

}  // namespace
