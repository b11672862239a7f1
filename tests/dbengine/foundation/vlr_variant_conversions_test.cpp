/*
 * Checks which type two values meet in, and how a variant's data changes when it is cast from one
 * type to another. The pairing tests compare the library's table with ByRules, a second statement
 * of the same rules written as plain branches, and then with literal pairs. The conversion tests
 * are tables of rows: a setter fills a variant, RunCases casts it, and Describe turns the
 * resulting bytes into text to compare with the row's expected value or error message. Describe
 * decodes the bytes itself, so these rows do not lean on the typed getters.
 */
#include "dbengine/foundation/vlr_variant_conversions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_variant.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/text.h"
#include "vlr_variant_test_util.h"

namespace vlr {
namespace vlr_variant_conversions_test {

using namespace testing_variant;
using Bytes = std::vector<uint8_t>;

// ---- the common-type table against its rules -------------------------------

enum class Kind { Ansi, Wide, Int, Float, Cur, Log, Date, Clob, None };

// Sorts field types into the families that ByRules reasons about. A type with no case here, such
// as bftBlob or bftBytes, falls to None, and ByRules answers None with bftUnknown before it looks
// at any other rule.
Kind KindOf(TVLRBaseFieldType t) {
  switch (t) {
    case bftChar: case bftVarchar: return Kind::Ansi;
    case bftWideChar: case bftWideVarchar: return Kind::Wide;
    case bftSignedInt8: case bftSignedInt16: case bftSignedInt32: case bftSignedInt64:
    case bftUnsignedInt8: case bftUnsignedInt16: case bftUnsignedInt32: return Kind::Int;
    case bftSingle: case bftDouble: case bftExtended: return Kind::Float;
    case bftCurrency: return Kind::Cur;
    case bftLogical: return Kind::Log;
    case bftDate: case bftTime: case bftDateTime: return Kind::Date;
    case bftClob: case bftWideClob: return Kind::Clob;
    default: return Kind::None;
  }
}

// The smallest signed type holding both ranges, or the larger unsigned type.
TVLRBaseFieldType CommonInteger(TVLRBaseFieldType a, TVLRBaseFieldType b) {
  // One floating type carries the limits of signed and unsigned types alike, so min and max can
  // compare them without a signed value turning into a large unsigned one.
  struct Range { long double lo, hi; };
  const auto range = [](TVLRBaseFieldType t) -> Range {
    switch (t) {
      case bftSignedInt8: return {-128, 127};
      case bftSignedInt16: return {-32768, 32767};
      case bftSignedInt32: return {-2147483648.0L, 2147483647};
      case bftSignedInt64: return {-9223372036854775808.0L, 9223372036854775807.0L};
      case bftUnsignedInt8: return {0, 255};
      case bftUnsignedInt16: return {0, 65535};
      // The default stands for bftUnsignedInt32. A type that is not an integer would silently get
      // this range too, so ByRules must rule out the other families before it calls CommonInteger.
      default: return {0, 4294967295.0L};
    }
  };
  const Range ra = range(a), rb = range(b);
  // The span that must be covered joins both ranges. For bftSignedInt8 and bftUnsignedInt16 it is
  // -128 to 65535: bftSignedInt16 stops at 32767, so the search ends at bftSignedInt32.
  const long double lo = std::min(ra.lo, rb.lo), hi = std::max(ra.hi, rb.hi);
  // The order decides the answer, since the first type that fits is returned. Unsigned types come
  // first so that two unsigned operands give the larger of them: 0 to 65535 gives
  // bftUnsignedInt16, where a search starting with the signed types would give bftSignedInt32.
  const TVLRBaseFieldType order[] = {bftUnsignedInt8, bftUnsignedInt16, bftUnsignedInt32, bftSignedInt8,
                                     bftSignedInt16,  bftSignedInt32,   bftSignedInt64};
  for (TVLRBaseFieldType t : order) {
    const bool unsigned_type = t == bftUnsignedInt8 || t == bftUnsignedInt16 || t == bftUnsignedInt32;
    if (unsigned_type && lo < 0) continue;
    if (range(t).lo <= lo && range(t).hi >= hi) return t;
  }
  // Not reached for two integer kinds, because the range of bftSignedInt64 contains those of the
  // six other types.
  return bftUnknown;
}

// Works out the common type by ruling out one family after another, so the order of the branches
// matters: each later branch may assume that the families settled above it are gone. Dates go
// first, then text pairs, CLOBs, text with anything left, currency, logical and floats, which
// leaves two integers at the end.
TVLRBaseFieldType ByRules(TVLRBaseFieldType a, TVLRBaseFieldType b) {
  const Kind ka = KindOf(a), kb = KindOf(b);
  if (ka == Kind::None || kb == Kind::None) return bftUnknown;
  if (ka == Kind::Date || kb == Kind::Date) {
    if (ka == Kind::Date && kb == Kind::Date) {
      if (a == b) return a;
      if ((a == bftDate && b == bftTime) || (a == bftTime && b == bftDate)) return bftDateTime;
      // Of a date-time and a narrower type the narrower one wins, so bftDate with bftDateTime
      // gives bftDate. Two equal types and the date with time pair have already returned, so
      // exactly one operand is bftDateTime here.
      return a == bftDateTime ? b : a;
    }
    const Kind other = ka == Kind::Date ? kb : ka;
    // A date absorbs text, integers and floats. With currency, logical or a CLOB it has no common
    // type.
    const bool mixes = other == Kind::Ansi || other == Kind::Wide || other == Kind::Int || other == Kind::Float;
    return mixes ? (ka == Kind::Date ? a : b) : bftUnknown;
  }
  const auto is_text = [](Kind k) { return k == Kind::Ansi || k == Kind::Wide; };
  if (is_text(ka) && is_text(kb)) {
    // Width counts before length: a wide operand wins over an ANSI one even if it is the fixed
    // type, so bftWideChar with bftVarchar gives bftWideChar. Between types of the same width the
    // variable one wins.
    if (ka != kb) return ka == Kind::Wide ? a : b;
    return (a == bftVarchar || a == bftWideVarchar) ? a : b;
  }
  if (ka == Kind::Clob || kb == Kind::Clob) {
    if (ka == Kind::Clob && kb == Kind::Clob) return (a == bftWideClob || b == bftWideClob) ? bftWideClob : bftClob;
    const TVLRBaseFieldType clob = ka == Kind::Clob ? a : b, other = ka == Kind::Clob ? b : a;
    if (!is_text(KindOf(other))) return bftUnknown;
    // A CLOB paired with text gives a text type, not a CLOB. An ANSI CLOB leaves the other
    // operand's type as it is, while a wide CLOB forces the wide counterpart, so bftVarchar with
    // bftWideClob gives bftWideVarchar.
    if (clob == bftClob) return other;
    return other == bftChar ? bftWideChar : other == bftVarchar ? bftWideVarchar : other;
  }
  // Text pairs, dates and CLOBs have returned by now, so the other operand is a number, a currency
  // or a logical, and the text type wins over each of them.
  if (is_text(ka)) return a;
  if (is_text(kb)) return b;
  if (ka == Kind::Cur || kb == Kind::Cur) {
    // This test has to come before the general logical rule below, which would otherwise let a
    // logical give way to currency.
    if (ka == Kind::Log || kb == Kind::Log) return bftUnknown;
    return bftCurrency;
  }
  if (ka == Kind::Log && kb == Kind::Log) return bftLogical;
  if (ka == Kind::Log) return b;
  if (kb == Kind::Log) return a;
  if (ka == Kind::Float || kb == Kind::Float) {
    // std::max compares the enumerators' numeric values, so the result for two floats depends on
    // the order in which the enum lists the float types.
    if (ka == Kind::Float && kb == Kind::Float) return std::max(a, b);
    return ka == Kind::Float ? a : b;
  }
  return CommonInteger(a, b);
}

// Walks the codes 0 to 30 on both sides, 961 ordered pairs, including codes that KindOf sends to
// None. Symmetry is checked apart from the rules, so a table entry filled in on one side of the
// diagonal shows up as its own failure.
TEST(CommonTypeTest, TableIsSymmetricAndFollowsItsRules) {
  for (int a = 0; a <= 30; ++a) {
    for (int b = 0; b <= 30; ++b) {
      const auto ta = static_cast<TVLRBaseFieldType>(a), tb = static_cast<TVLRBaseFieldType>(b);
      SCOPED_TRACE(std::to_string(a) + " x " + std::to_string(b));
      EXPECT_EQ(GetCommonBaseFieldType(ta, tb), GetCommonBaseFieldType(tb, ta));
      EXPECT_EQ(GetCommonBaseFieldType(ta, tb), ByRules(ta, tb));
    }
  }
}

// Literal answers that do not pass through ByRules. They guard against a mistake made in both the
// table and the rules, which the exhaustive test above could not notice.
TEST(CommonTypeTest, NamedPairs) {
  const struct {
    TVLRBaseFieldType a, b, common;
  } cases[] = {
      {bftSignedInt8, bftUnsignedInt16, bftSignedInt32}, {bftSignedInt32, bftUnsignedInt32, bftSignedInt64},
      {bftCurrency, bftSignedInt32, bftCurrency},        {bftDate, bftDateTime, bftDate},
      {bftBlob, bftBlob, bftUnknown},                    {bftVarchar, bftWideClob, bftWideVarchar},
      {bftWideChar, bftVarchar, bftWideChar},            {bftLogical, bftCurrency, bftUnknown},
      {bftDate, bftTime, bftDateTime},                   {bftBytes, bftBytes, bftUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " x " + std::to_string(c.b));
    EXPECT_EQ(GetCommonBaseFieldType(c.a, c.b), c.common);
  }
}

// Unlike the base-type table, this function is not symmetric: when both operands share the winning
// base type, the first one is returned, so swapping aftAutoInc and aftInteger changes the answer.
TEST(CommonTypeTest, AdvancedTypesKeepAnOperandWhoseBaseTypeWins) {
  EXPECT_EQ(GetCommonAdvancedFieldType(aftAutoInc, aftInteger), aftAutoInc);
  EXPECT_EQ(GetCommonAdvancedFieldType(aftInteger, aftAutoInc), aftInteger);
  EXPECT_EQ(GetCommonAdvancedFieldType(aftAutoInc, aftDouble), aftDouble);
  // Neither operand can hold the other's range here, so the result is a third type. This matches
  // the step from bftSignedInt8 and bftUnsignedInt16 to bftSignedInt32 in the base table.
  EXPECT_EQ(GetCommonAdvancedFieldType(aftShortint, aftWord), aftInteger);
  EXPECT_EQ(GetCommonAdvancedFieldType(aftTimeStamp, aftDate), aftDate);
  EXPECT_EQ(GetCommonAdvancedFieldType(aftBlob, aftInteger), aftUnknown);
}

// The kind is the character width, shared by fixed, variable and CLOB types. Types that hold no
// text have no string kind, so the answer is false even when such a type is compared with itself.
TEST(CommonTypeTest, StringKinds) {
  EXPECT_TRUE(IsSameStringKind(bftChar, bftClob));
  EXPECT_TRUE(IsSameStringKind(bftWideClob, bftWideVarchar));
  EXPECT_FALSE(IsSameStringKind(bftVarchar, bftWideVarchar));
  EXPECT_FALSE(IsSameStringKind(bftBlob, bftBlob));
  EXPECT_FALSE(IsSameStringKind(bftSignedInt32, bftSignedInt32));
}

// ---- conversions -----------------------------------------------------------

// An independent reading of a value's buffer by its type.
std::string Describe(const TVLRVariant& v) {
  if (v.IsNull()) return "null";
  const Bytes d = DataOf(v);
  // The first argument serves merely to name the type to read; its value is ignored. Copying with
  // memcpy avoids reading through a pointer that may not be aligned for that type. The caller must
  // make sure that the buffer holds sizeof x bytes from the given offset.
  const auto get = [&](auto zero, size_t at = 0) {
    decltype(zero) x{};
    std::memcpy(&x, d.data() + at, sizeof x);
    return x;
  };
  char text[64];
  switch (v.DataType()) {
    case bftSignedInt8: return std::to_string(get(int8_t{}));
    case bftSignedInt16: return std::to_string(get(int16_t{}));
    case bftSignedInt32: case bftDate: case bftTime: return std::to_string(get(int32_t{}));
    case bftSignedInt64: return std::to_string(get(int64_t{}));
    case bftUnsignedInt8: return std::to_string(get(uint8_t{}));
    case bftUnsignedInt16: return std::to_string(get(uint16_t{}));
    case bftUnsignedInt32: return std::to_string(get(uint32_t{}));
    // Nine significant digits for a float, 17 for a double and 21 for an extended value are enough
    // to tell neighbouring values apart. That is why a single 0.1 cast to double is expected as
    // 0.10000000149011612 and not as 0.1.
    case bftSingle: std::snprintf(text, sizeof text, "%.9g", get(float{})); return text;
    case bftDouble: case bftCurrency: std::snprintf(text, sizeof text, "%.17g", get(double{})); return text;
    case bftExtended: {
      long double x = 0;
      // An extended value takes ten bytes in the buffer. The get helper would copy sizeof(long
      // double), which is often 12 or 16, and read past the end.
      std::memcpy(&x, d.data(), 10);
      std::snprintf(text, sizeof text, "%.21Lg", x);
      return text;
    }
    // Two 32-bit halves, the day number at offset 0 and the milliseconds at offset 4. Both are
    // shown raw, so a missing time appears as -1, as in "9/-1".
    case bftDateTime: return std::to_string(get(int32_t{})) + "/" + std::to_string(get(int32_t{}, 4));
    // Strict on purpose: a cast must store exactly -1 or 0. A true value stored as 1 would print
    // "?" and fail its row, although a looser reading would accept it.
    case bftLogical: return get(int16_t{}) == -1 ? "true" : get(int16_t{}) == 0 ? "false" : "?";
    default: {
      // Text and BLOBs: the bytes, wide data as UTF-8, a zero shown as "|".
      std::string out;
      if (IsWideBaseFieldType(v.DataType())) {
        // Builds each UTF-16 unit from its low byte and then its high byte, and converts it alone.
        // The bound i + 1 keeps an odd last byte from being read as half a unit.
        for (size_t i = 0; i + 1 < d.size(); i += 2) {
          const char16_t c = static_cast<char16_t>(d[i] | d[i + 1] << 8);
          out += c == 0 ? "|" : U8(WideString(1, c));
        }
        return out;
      }
      for (uint8_t c : d) out += c == 0 ? '|' : static_cast<char>(c);
      return out;
    }
  }
}

class ConversionTest : public TVariantTest {};

using Setter = std::function<void(TVLRVariant&)>;
// The lambda keeps the pointer and not a copy of the characters, so the text must outlive the
// setter. The string literals in the tables do.
Setter Text(const char* s) { return [s](TVLRVariant& v) { v.SetAsString(s); }; }
Setter WideText(const char16_t* s) { return [s](TVLRVariant& v) { v.SetAsWideString(s); }; }
// Writes a type and its bytes directly, which allows states that a typed setter might not produce,
// such as a CLOB without a terminator or a logical holding 2. The bytes are copied into the
// lambda, so a temporary vector is fine.
Setter Raw(TVLRBaseFieldType t, Bytes b) { return [t, b](TVLRVariant& v) { SetBytes(v, t, b); }; }
template <class T>
Setter Typed(TVLRBaseFieldType t, T x) { return Raw(t, BytesOf(x)); }
Setter DT(int32_t date, int32_t time) { return Raw(bftDateTime, BytesOf(TVLRDateTime{date, time})); }

// One row of a conversion table. The result field serves both outcomes, so a row does not say
// separately whether the cast should fail: RunCases compares it with the message after a failure
// and with the described value otherwise.
struct TConversionCase {
  const char* name;
  Setter source;
  TVLRBaseFieldType to;
  const char* result;  // Describe of the result, or the error message
};

// Runs each row on a fresh variant. An unexpected outcome is caught in either direction: a failure
// where a value was due compares the message with that value, and a success where a failure was
// due compares the value with the message.
void RunCases(const std::vector<TConversionCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TVLRVariant v;
    c.source(v);
    // Type and bytes are saved before the cast, since they are the only evidence afterwards that a
    // failed cast left the variant as it was.
    const TVLRBaseFieldType from = v.DataType();
    const Bytes before = DataOf(v);
    const auto failure = Failure([&] { v.Cast(c.to); });
    if (failure.first != 0) {
      EXPECT_EQ(failure.second, c.result);
      EXPECT_EQ(v.DataType(), from);  // a failed cast changes nothing
      EXPECT_EQ(DataOf(v), before);
      continue;
    }
    EXPECT_EQ(v.DataType(), c.to);
    EXPECT_EQ(Describe(v), c.result);
  }
}

// Two error codes recur in these tables. 30051 appears when the conversion exists but this value
// does not parse or fit, such as 128 for a signed byte. 30052 appears when the two types have no
// conversion, such as text to bytes, or when the source holds nothing to convert, such as an empty
// CLOB.
TEST_F(ConversionTest, FromText) {
  // Some limits are narrower than the target type suggests. Text for bftUnsignedInt32 stops at
  // 2147483647, leading blanks are accepted but trailing ones are not, and unknown logical text
  // gives false without an error. Digits after the seconds count as whole milliseconds: 13:05:01.5
  // is 46800000 + 300000 + 1000 + 5 = 47101005. BLOB results keep the terminator, which is two
  // zero bytes for wide text.
  RunCases({
      {"127 to I8", Text("127"), bftSignedInt8, "127"},
      {"128 to I8", Text("128"), bftSignedInt8, "Cannot cast from 'STRING' to 'SIGNEDINT8' - Native error: 30051"},
      {"-129 to I8", Text("-129"), bftSignedInt8, "Cannot cast from 'STRING' to 'SIGNEDINT8' - Native error: 30051"},
      {"65535 to U16", Text("65535"), bftUnsignedInt16, "65535"},
      {"-1 to U8", Text("-1"), bftUnsignedInt8, "Cannot cast from 'STRING' to 'UNSIGNEDINT8' - Native error: 30051"},
      {"blanks and sign", Text("  -42"), bftSignedInt32, "-42"},
      {"hex", Text("$1F"), bftSignedInt16, "31"},
      {"trailing blank", Text("12 "), bftSignedInt32, "Cannot cast from 'STRING' to 'INTEGER' - Native error: 30051"},
      {"not a number", Text("abc"), bftSignedInt32, "Cannot cast from 'STRING' to 'INTEGER' - Native error: 30051"},
      {"2147483647 to U32", Text("2147483647"), bftUnsignedInt32, "2147483647"},
      {"2147483648 to U32", Text("2147483648"), bftUnsignedInt32,
       "Cannot cast from 'STRING' to 'UNSIGNEDINT32' - Native error: 30051"},
      {"-1 to U32", Text("-1"), bftUnsignedInt32, "Cannot cast from 'STRING' to 'UNSIGNEDINT32' - Native error: 30051"},
      {"I64 max", Text("9223372036854775807"), bftSignedInt64, "9223372036854775807"},
      {"3.5", Text("3.5"), bftDouble, "3.5"},
      {"3,5", Text("3,5"), bftDouble, "Cannot cast from 'STRING' to 'FLOAT' - Native error: 30051"},
      {"exponent to single", Text("-2.5e-1"), bftSingle, "-0.25"},
      {"0.1 to extended", Text("0.1"), bftExtended, "0.100000000000000000001"},
      {"single overflow", Text("1e39"), bftSingle, "Cannot cast from 'STRING' to 'SINGLE' - Native error: 30051"},
      {"true", Text("true"), bftLogical, "true"},
      {"TRUE", WideText(u"TRUE"), bftLogical, "true"},
      {"1", Text("1"), bftLogical, "true"},
      {"yes", Text("yes"), bftLogical, "false"},
      {"blank true", Text(" true"), bftLogical, "false"},
      {"currency", Text("12.34567"), bftCurrency, "12.345700000000001"},
      {"currency text", Text("1e2"), bftCurrency, "Cannot cast from 'STRING' to 'CURRENCY' - Native error: 30051"},
      {"date", Text("1/1/1900"), bftDate, "693596"},
      {"bad date", Text("13/1/1900"), bftDate, "Cannot cast from 'STRING' to 'DATE' - Native error: 30051"},
      {"time", Text("1:05 PM"), bftTime, "47100000"},
      {"time with ms", WideText(u"13:05:01.5"), bftTime, "47101005"},
      {"date-time", Text("1/1/1900 1:00:00 AM"), bftDateTime, "693596/3600000"},
      {"text to blob", Text("ab"), bftBlob, "ab|"},
      {"wide to blob", WideText(u"ab"), bftBlob, "a|b|||"},
      {"wide clob to clob", Raw(bftWideClob, {'a', 0, 'b', 0}), bftClob, "ab|"},
      {"clob to wide clob", Raw(bftClob, {'a', 'b'}), bftWideClob, "ab|"},
      {"unterminated clob", Raw(bftClob, {'a', 'b', 'c'}), bftVarchar, "abc|"},
      {"wide narrows", WideText(u"a\u20AC\u0416"), bftVarchar, "a\x80?|"},
      {"ansi widens", Text("\x80"), bftWideChar, "\u20AC|"},
      {"blob as ansi", Raw(bftBlob, {'4', '2', 0, '9'}), bftSignedInt32, "42"},
      {"empty clob", Raw(bftClob, {0}), bftVarchar, "Cannot cast from 'MEMO' to 'STRING' - Native error: 30052"},
      {"to bytes", Text("ab"), bftBytes, "Cannot cast from 'STRING' to 'BYTES' - Native error: 30052"},
  });
}

TEST_F(ConversionTest, FloatTextIgnoresTheLocaleOtherTextsFollowIt) {
  TFormatSettingsScope scope;
  // With a comma as separator, text to double still needs a point, while currency, dates and
  // double to text follow the settings. So "3,5" fails as a double but gives 3.5 as currency, and
  // 1.5 is written as "1,5" yet could not be read back as a double.
  FormatSettings().DecimalSeparator = u',';
  FormatSettings().ShortDateFormat = u"d.M.yyyy";
  FormatSettings().DateSeparator = u'.';
  RunCases({
      {"3.5", Text("3.5"), bftDouble, "3.5"},
      {"3,5", Text("3,5"), bftDouble, "Cannot cast from 'STRING' to 'FLOAT' - Native error: 30051"},
      {"currency 3,5", Text("3,5"), bftCurrency, "3.5"},
      {"double to text", Typed(bftDouble, 1.5), bftVarchar, "1,5|"},
      {"date to text", Typed(bftDate, int32_t{693596}), bftVarchar, "1.1.1900|"},
      {"text to date", Text("2.1.1900"), bftDate, "693597"},
  });
}

// Signed and unsigned sources behave differently when the target is too small. Signed values keep
// their low bits without an error: 300 is 256 + 44, so it becomes 44, and -1 becomes 255. Unsigned
// values are range checked and fail with 30051. A 64-bit integer cast to a date is cut the same
// way, so 0x100000005 leaves 5.
TEST_F(ConversionTest, FromIntegers) {
  RunCases({
      {"I32 -1 to U8", Typed(bftSignedInt32, int32_t{-1}), bftUnsignedInt8, "255"},
      {"I32 300 to U8", Typed(bftSignedInt32, int32_t{300}), bftUnsignedInt8, "44"},
      {"I32 300 to I8", Typed(bftSignedInt32, int32_t{300}), bftSignedInt8, "44"},
      {"I32 -1 to U32", Typed(bftSignedInt32, int32_t{-1}), bftUnsignedInt32, "4294967295"},
      {"I8 -1 to I64", Typed(bftSignedInt8, int8_t{-1}), bftSignedInt64, "-1"},
      {"U32 max to I32", Typed(bftUnsignedInt32, uint32_t{4294967295u}), bftSignedInt32,
       "Cannot cast from 'UNSIGNEDINT32' to 'INTEGER' - Native error: 30051"},
      {"U32 max to I64", Typed(bftUnsignedInt32, uint32_t{4294967295u}), bftSignedInt64, "4294967295"},
      {"U8 200 to I8", Typed(bftUnsignedInt8, uint8_t{200}), bftSignedInt8,
       "Cannot cast from 'UNSIGNEDINT8' to 'SIGNEDINT8' - Native error: 30051"},
      {"U8 127 to I8", Typed(bftUnsignedInt8, uint8_t{127}), bftSignedInt8, "127"},
      {"U16 300 to U8", Typed(bftUnsignedInt16, uint16_t{300}), bftUnsignedInt8,
       "Cannot cast from 'UNSIGNEDINT16' to 'UNSIGNEDINT8' - Native error: 30051"},
      {"U16 40000 to I16", Typed(bftUnsignedInt16, uint16_t{40000}), bftSignedInt16,
       "Cannot cast from 'UNSIGNEDINT16' to 'SIGNEDINT16' - Native error: 30051"},
      {"U8 to U32", Typed(bftUnsignedInt8, uint8_t{255}), bftUnsignedInt32, "255"},
      {"to text", Typed(bftSignedInt64, int64_t{-9223372036854775807 - 1}), bftWideVarchar, "-9223372036854775808|"},
      {"to double", Typed(bftUnsignedInt32, uint32_t{4000000000u}), bftDouble, "4000000000"},
      {"to currency", Typed(bftSignedInt16, int16_t{-7}), bftCurrency, "-7"},
      {"to date", Typed(bftSignedInt16, int16_t{5}), bftDate, "5"},
      {"I64 cut to date", Typed(bftSignedInt64, int64_t{0x100000005}), bftDate, "5"},
      {"U32 guarded to time", Typed(bftUnsignedInt32, uint32_t{3000000000u}), bftTime,
       "Cannot cast from 'UNSIGNEDINT32' to 'TIME' - Native error: 30051"},
      {"to date-time", Typed(bftSignedInt32, int32_t{9}), bftDateTime, "9/-1"},
      {"to logical", Typed(bftUnsignedInt8, uint8_t{2}), bftLogical, "true"},
      {"zero to logical", Typed(bftSignedInt64, int64_t{0}), bftLogical, "false"},
      {"to clob", Typed(bftSignedInt32, int32_t{1}), bftClob, "Cannot cast from 'INTEGER' to 'MEMO' - Native error: 30052"},
  });
}

TEST_F(ConversionTest, FromFloats) {
  RunCases({
      {"2.75 to I32", Typed(bftDouble, 2.75), bftSignedInt32, "2"},
      {"-2.75 to I32", Typed(bftDouble, -2.75), bftSignedInt32, "-2"},
      {"3e9 to I32", Typed(bftDouble, 3e9), bftSignedInt32, "Cannot cast from 'FLOAT' to 'INTEGER' - Native error: 30051"},
      {"1e19 to I64", Typed(bftDouble, 1e19), bftSignedInt64,
       "Cannot cast from 'FLOAT' to 'SIGNEDINT64' - Native error: 30051"},
      {"-1.5 to U8", Typed(bftSingle, -1.5f), bftUnsignedInt8, "Cannot cast from 'SINGLE' to 'UNSIGNEDINT8' - Native error: 30051"},
      {"-0.5 to U8", Typed(bftSingle, -0.5f), bftUnsignedInt8, "0"},
      {"2.5 to date-time", Typed(bftDouble, 2.5), bftDateTime, "2/43200000"},
      {"-2.5 to date-time", Typed(bftDouble, -2.5), bftDateTime, "-2/-43200000"},
      {"to date", Typed(bftDouble, 693596.9), bftDate, "693596"},
      {"1.5 ms rounds to even", Typed(bftDouble, 1.5), bftTime, "2"},
      {"2.5 ms rounds to even", Typed(bftDouble, 2.5), bftTime, "2"},
      {"single truncates", Typed(bftSingle, 2.5f), bftTime, "2"},
      {"a day and 1 ms", Typed(bftDouble, 86400001.0), bftTime, "1"},
      {"negative keeps sign", Typed(bftDouble, -86400001.0), bftTime, "-1"},
      {"to text", Typed(bftDouble, 0.1), bftVarchar, "0.1|"},
      {"large to text", Typed(bftDouble, 1e20), bftVarchar, "1E20|"},
      {"single to text", Typed(bftSingle, 0.5f), bftWideChar, "0.5|"},
      {"double to single overflow", Typed(bftDouble, 1e300), bftSingle,
       "Cannot cast from 'FLOAT' to 'SINGLE' - Native error: 30051"},
      {"single to double", Typed(bftSingle, 0.1f), bftDouble, "0.10000000149011612"},
      {"double to currency", Typed(bftDouble, 1.23456), bftCurrency, "1.2345600000000001"},
      {"zero to logical", Typed(bftDouble, -0.0), bftLogical, "false"},
      {"to blob", Typed(bftDouble, 1.0), bftBlob, "Cannot cast from 'FLOAT' to 'BLOB' - Native error: 30052"},
  });
}

// A date of kVLRNullDate or a time of -1 marks a missing half. Such values cannot become text, yet
// they cast to logical as false. To a float, a date-time gives the day plus the time over
// 86400000, so 21600000 alone is 0.25; to currency or an integer the time is dropped. Midnight is
// a real time of 0, but its text shows just the date.
TEST_F(ConversionTest, FromDatesAndTimes) {
  RunCases({
      {"date to text", Typed(bftDate, int32_t{693596}), bftVarchar, "1/1/1900|"},
      {"null date to text", Typed(bftDate, kVLRNullDate), bftVarchar,
       "Cannot cast from 'DATE' to 'STRING' - Native error: 30052"},
      {"date beyond year 9999 to text", Typed(bftDate, int32_t{3652060}), bftVarchar,
       "Cannot cast from 'DATE' to 'STRING' - Native error: 30051"},
      {"date to I16", Typed(bftDate, int32_t{693596}), bftSignedInt16,
       "Cannot cast from 'DATE' to 'SIGNEDINT16' - Native error: 30051"},
      {"date to I64", Typed(bftDate, int32_t{-5}), bftSignedInt64, "-5"},
      {"date to double", Typed(bftDate, int32_t{7}), bftDouble, "7"},
      {"date to time", Typed(bftDate, int32_t{86400005}), bftTime, "5"},
      {"date to date-time", Typed(bftDate, int32_t{7}), bftDateTime, "7/-1"},
      {"null date to logical", Typed(bftDate, kVLRNullDate), bftLogical, "false"},
      {"time to text", Typed(bftTime, int32_t{1000}), bftVarchar, "12:00:01 AM|"},
      {"no time to text", Typed(bftTime, int32_t{-1}), bftVarchar, "Cannot cast from 'TIME' to 'STRING' - Native error: 30052"},
      {"time to date", Typed(bftTime, int32_t{90000000}), bftDate, "90000000"},
      {"time to date-time", Typed(bftTime, int32_t{5}), bftDateTime, "-2147483648/5"},
      {"no time to logical", Typed(bftTime, int32_t{-1}), bftLogical, "false"},
      {"date-time to text", DT(693596, 3600000), bftVarchar, "1/1/1900 1:00:00 AM|"},
      {"midnight to text", DT(693596, 0), bftVarchar, "1/1/1900|"},
      {"empty date-time to text", DT(kVLRNullDate, -1), bftVarchar,
       "Cannot cast from 'DATETIME' to 'STRING' - Native error: 30052"},
      {"date-time to double", DT(2, 43200000), bftDouble, "2.5"},
      {"date-time to extended", DT(2, 43200000), bftExtended, "2.5"},
      {"time only to double", DT(kVLRNullDate, 21600000), bftDouble, "0.25"},
      {"date only to single", DT(3, -1), bftSingle, "3"},
      {"date-time to currency", DT(1, 1), bftCurrency, "1"},
      {"date-time to I32", DT(700000, 5), bftSignedInt32, "700000"},
      {"date-time to date", DT(4, 5), bftDate, "4"},
      {"date-time to time", DT(4, 5), bftTime, "5"},
      {"empty date-time to logical", DT(kVLRNullDate, -1), bftLogical, "false"},
      {"date to logical", Typed(bftDate, int32_t{1}), bftLogical, "true"},
      {"date to currency", Typed(bftDate, int32_t{1}), bftCurrency, "1"},
  });
}

// A logical source counts as true for any non-zero content, and becomes 1 as a number although it
// is stored as -1. Currency is rounded to four decimals when it becomes text, so 1.23456 reads
// 1.2346, whereas a cast from double to currency keeps the extra digits.
TEST_F(ConversionTest, FromLogicalAndCurrency) {
  RunCases({
      {"true to text", Typed(bftLogical, int16_t{-1}), bftVarchar, "True|"},
      {"false to wide text", Typed(bftLogical, int16_t{0}), bftWideVarchar, "False|"},
      {"any non-zero is true", Typed(bftLogical, int16_t{2}), bftSignedInt32, "1"},
      {"to extended", Typed(bftLogical, int16_t{-1}), bftExtended, "1"},
      {"logical to date", Typed(bftLogical, int16_t{-1}), bftDate,
       "Cannot cast from 'LOGICAL' to 'DATE' - Native error: 30052"},
      {"logical to currency", Typed(bftLogical, int16_t{-1}), bftCurrency,
       "Cannot cast from 'LOGICAL' to 'CURRENCY' - Native error: 30052"},
      {"currency to text", Typed(bftCurrency, 12.5), bftVarchar, "12.5|"},
      {"currency rounds to four decimals", Typed(bftCurrency, 1.23456), bftVarchar, "1.2346|"},
      {"currency out of range", Typed(bftCurrency, 1e300), bftVarchar,
       "Cannot cast from 'CURRENCY' to 'STRING' - Native error: 30051"},
      {"currency to I8", Typed(bftCurrency, -7.9), bftSignedInt8, "-7"},
      {"currency to U8", Typed(bftCurrency, 256.0), bftUnsignedInt8,
       "Cannot cast from 'CURRENCY' to 'UNSIGNEDINT8' - Native error: 30051"},
      {"currency to double", Typed(bftCurrency, 0.5), bftDouble, "0.5"},
      {"currency to logical", Typed(bftCurrency, 0.0), bftLogical, "false"},
      {"currency to date", Typed(bftCurrency, 1.0), bftDate, "Cannot cast from 'CURRENCY' to 'DATE' - Native error: 30052"},
      {"bytes", Raw(bftBytes, {1}), bftVarBytes, "Cannot cast from 'BYTES' to 'VARBYTES' - Native error: 30052"},
      {"unknown", Raw(bftUnknown, {1}), bftSignedInt32, "Cannot cast from 'Unknown' to 'INTEGER' - Native error: 30052"},
  });
}

TEST_F(ConversionTest, CastRules) {
  // A null value has no content that could fail to parse, so casting it just changes its type and
  // it stays null.
  TVLRVariant null_text(bftVarchar);
  null_text.Cast(bftSignedInt32);
  EXPECT_EQ(null_text.DataType(), bftSignedInt32);
  EXPECT_TRUE(null_text.IsNull());

  TVLRVariant text;
  text.SetAsString("abc");
  EXPECT_EQ(Failure([&] { text.Cast(bftSignedInt32); }).first, 30051);
  EXPECT_EQ(text.GetAsString(), "abc");

  // Between the fixed and variable text types of one width only the type changes.
  const void* buffer = text.PData();
  // The address was taken before this cast. Finding the same one afterwards shows that the data
  // was neither converted nor moved to a new buffer.
  text.Cast(bftChar);
  EXPECT_EQ(text.PData(), buffer);
  EXPECT_EQ(text.DataType(), bftChar);

  int32_t record_field = 7;
  TVLRVariant linked;
  // The variant now works on the memory of record_field itself. A cast to the eight-byte double
  // must not write there, so it has to move to a buffer of its own and end the link, leaving the
  // integer at 7.
  linked.SetData(&record_field, 4, bftSignedInt32, false);
  linked.Cast(bftDouble);
  EXPECT_FALSE(linked.IsDataLinked());
  EXPECT_EQ(linked.GetAsDouble(), 7.0);
  EXPECT_EQ(record_field, 7);

  TVLRVariant kept_buffer;
  kept_buffer.SetAsInteger(1);
  kept_buffer.SetNull();
  // The integer's buffer is of no use to the new type, so after the cast of a null value the
  // variant must hold no data pointer at all.
  kept_buffer.Cast(bftVarchar);
  EXPECT_EQ(kept_buffer.PData(), nullptr);
}

TEST_F(ConversionTest, ConvertDataReadsWholeValues) {
  int32_t size = 0;
  // The caller owns the returned buffer and must give it back through the memory manager, as is
  // done below. The size comes back through the last argument: two bytes for a 16-bit integer.
  void* text = ConvertData("-12", bftVarchar, bftSignedInt16, size);
  EXPECT_EQ(size, 2);
  int16_t v;
  std::memcpy(&v, text, 2);
  EXPECT_EQ(v, -12);
  MemoryManager()->FreeAndNilMem(text);

  const double d = 2.5;
  void* wide = ConvertDataToType(&d, bftDouble, bftWideVarchar);
  // Three characters and the terminator at two bytes each make 8. The memcmp below covers the same
  // 8 bytes, so the terminator is checked as well.
  EXPECT_EQ(MemoryManager()->GetMemoryBufferSize(wide), 8);
  EXPECT_EQ(std::memcmp(wide, u"2.5", 8), 0);
  MemoryManager()->FreeAndNilMem(wide);

  EXPECT_EQ(Failure([&] { ConvertData(u"x", bftWideVarchar, bftDate, size); }).first, 30051);
}

}  // namespace vlr_variant_conversions_test
}  // namespace vlr
