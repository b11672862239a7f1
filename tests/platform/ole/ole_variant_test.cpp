/*
 * Runs VariantChangeType over a table of source values and target types, checking the HRESULT and
 * what the destination holds afterwards. A row pairs a source with the type asked for; a refused
 * row expects DISP_E_TYPEMISMATCH.
 */
#include "platform/ole/ole_variant.h"

#include <gtest/gtest.h>

#include "platform/ole/ole_interfaces.h"

namespace {

TEST(VariantChangeType, ConvertsWhatAutomationPassesAndRefusesTheRest) {
  struct Case {
    const char* name;
    OleVariant source;
    VARTYPE vt;
    HRESULT result;
    Variant expected;
  };
  // The rows pin the details: 2.5 becomes 3, where rounding half to even would give 2; true
  // becomes -1, the Automation form of true, not 1; leading space in text is skipped. 1 << 40 and
  // 3e10 do not fit 32 bits and are refused as a type mismatch, not as an overflow.
  const Case cases[] = {
      {"I4 from I2", Variant(int16_t{-7}), VT_I4, S_OK, Variant(int32_t{-7})},
      {"I4 from text", Variant(WideString(u" 42")), VT_I4, S_OK, Variant(int32_t{42})},
      {"I4 from double", Variant(2.5), VT_I4, S_OK, Variant(int32_t{3})},
      {"I4 from true", Variant(true), VT_I4, S_OK, Variant(int32_t{-1})},
      {"I4 from words", Variant(WideString(u"four")), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
      {"I4 from a large I8", Variant(int64_t{1} << 40), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
      {"I4 from a large double", Variant(3e10), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
      {"I4 from an object", OleVariant::Object(nullptr, true), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
      {"I4 from empty", Variant(), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
      {"BSTR from I4", Variant(int32_t{5}), VT_BSTR, S_OK, Variant(WideString(u"5"))},
      {"BSTR from false", Variant(false), VT_BSTR, S_OK, Variant(WideString(u"False"))},
      {"BSTR from BSTR", Variant(WideString(u"quit")), VT_BSTR, S_OK, Variant(WideString(u"quit"))},
      {"BSTR from null", Variant::Null(), VT_BSTR, DISP_E_TYPEMISMATCH, Variant()},
      {"BOOL from I4", Variant(int32_t{2}), VT_BOOL, S_OK, Variant(true)},
      {"BOOL from text", Variant(WideString(u"1")), VT_BOOL, DISP_E_TYPEMISMATCH, Variant()},
      {"R8 is not offered", Variant(int32_t{1}), VT_R8, DISP_E_TYPEMISMATCH, Variant()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The 99 marks the destination: a refused conversion must leave it as it was, neither cleared
    // nor half written.
    OleVariant dest = Variant(int32_t{99});
    EXPECT_EQ(VariantChangeType(dest, c.source, c.vt), c.result);
    EXPECT_EQ(dest.Value(), Succeeded(c.result) ? c.expected : Variant(int32_t{99}));
  }
}

}  // namespace
