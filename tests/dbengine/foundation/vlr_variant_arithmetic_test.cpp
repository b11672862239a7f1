/*
 * Checks Add, Sub, Mul, Division and InvertValue of the engine's variant over its field types.
 * Most cases are table rows: setters fill fresh variants, the operation changes the left one in
 * place, and the outcome becomes a string. That string is the type number with the value, an
 * engine error's message, or an exclamation mark with the class name of another exception. Results
 * and failures can therefore share one column, and a wrong result type fails a row just as a wrong
 * value does.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_variant.h"
#include "platform/rtl/exception.h"
#include "vlr_variant_test_util.h"

namespace vlr {
namespace {

using namespace testing_variant;
using namespace testing_variant::typed;

// The value as "<type>:<text>" (the engine's own text form), or "null".
std::string Show(const TVLRVariant& v) {
  const std::string type = std::to_string(v.DataType()) + ":";
  if (v.IsNull()) return type + "null";
  // A date-time is shown as its raw parts, days and milliseconds, so that carries and borrows
  // between them can be seen.
  if (v.DataType() == bftDateTime) {
    return type + std::to_string(v.GetAsVLRDateTime().Date) + "/" + std::to_string(v.GetAsVLRDateTime().Time);
  }
  // Dates and times are shown as their stored integers, which also lets a time beyond one day or
  // below zero appear.
  if (v.DataType() == bftDate || v.DataType() == bftTime) return type + std::to_string(v.GetAsInteger());
  if (v.DataType() == bftLogical) return type + (v.GetAsBoolean() ? "true" : "false");
  return type + U8(v.GetAsWideString());
}

// Builds the same form as Show, so the two strings can be compared directly.
std::string Expect(TVLRBaseFieldType t, const char* text) { return std::to_string(t) + ":" + text; }

enum class Op { Add, Sub, Mul, Div };

struct TArithmeticCase {
  const char* name;
  Setter left;
  Op op;
  Setter right;
  std::string result;  // Show() of the result, an engine message, or "!<platform class>"
};

void RunCases(const std::vector<TArithmeticCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // New variants for each row: an operation may change the left value's type, which must not
    // reach the next row.
    TVLRVariant left, right;
    c.left(left);
    c.right(right);
    std::string outcome;
    try {
      switch (c.op) {
        case Op::Add: left.Add(right); break;
        case Op::Sub: left.Sub(right); break;
        case Op::Mul: left.Mul(right); break;
        case Op::Div: left.Division(right); break;
      }
      outcome = Show(left);
    } catch (const EVLRException& e) {
      outcome = U8(e.Message());
    } catch (const Exception& e) {
      outcome = std::string("!") + e.ClassName();
    }
    EXPECT_EQ(outcome, c.result);
  }
}

class ArithmeticTest : public TVariantTest {};

TEST_F(ArithmeticTest, Add) {
  // Text joins, and the result is cast back to the left type: 5 plus "3" is the number 53, 5 plus
  // "x" fails, and a narrow left text turns a Cyrillic letter into a question mark. A null left
  // number takes over the right value and type, but a null right number makes the result null.
  // Sums of 8 and 16 bits raise when out of range, while 32 and 64 bits wrap. For date-times,
  // 86399000 + 2000 is one day and 1000 ms.
  RunCases({
      {"text plus null text", Vc("abc"), Op::Add, Null(bftVarchar), Expect(bftVarchar, "abc")},
      {"null text plus text", Null(bftVarchar), Op::Add, Vc("x"), Expect(bftVarchar, "x")},
      {"number plus text concatenates", I32(5), Op::Add, Vc("3"), Expect(bftSignedInt32, "53")},
      {"text plus number", Vc("a"), Op::Add, I32(5), Expect(bftVarchar, "a5")},
      {"into the number fails", I32(5), Op::Add, Vc("x"), "Cannot cast from 'STRING' to 'INTEGER' - Native error: 30051"},
      {"wide wins", Vc("a"), Op::Add, WVc(u"\u0416"), Expect(bftVarchar, "a?")},
      {"wide left", WVc(u"\u0416"), Op::Add, Vc("b"), Expect(bftWideVarchar, "\u0416b")},
      {"empty texts", Vc(""), Op::Add, Vc(""), Expect(bftVarchar, "null")},
      {"null plus number", Null(bftSignedInt32), Op::Add, Dbl(2.5), Expect(bftDouble, "2.5")},
      {"number plus null", I32(5), Op::Add, Null(bftDouble), Expect(bftSignedInt32, "null")},
      {"common type", I32(2), Op::Add, Dbl(0.5), Expect(bftDouble, "2.5")},
      {"I32 wraps", I32(INT32_MAX), Op::Add, I32(1), Expect(bftSignedInt32, "-2147483648")},
      {"U32 wraps", UI32(UINT32_MAX), Op::Add, UI32(1), Expect(bftUnsignedInt32, "0")},
      {"I64 wraps", I64(INT64_MAX), Op::Add, I64(1), Expect(bftSignedInt64, "-9223372036854775808")},
      {"U8 range", UI8(200), Op::Add, UI8(100), "!ERangeError"},
      {"I8 at its edge", I8(100), Op::Add, I8(27), Expect(bftSignedInt8, "127")},
      {"I8 range", I8(100), Op::Add, I8(28), "!ERangeError"},
      {"U8 with I8 in I16", UI8(255), Op::Add, I8(1), Expect(bftSignedInt16, "256")},
      {"I16 range", I16(-32768), Op::Add, I16(-1), "!ERangeError"},
      {"U16 range", UI16(65535), Op::Add, UI16(1), "!ERangeError"},
      {"date-time carries", DT(1, 86399000), Op::Add, DT(0, 2000), Expect(bftDateTime, "2/1000")},
      {"date plus days", Dat(5), Op::Add, I32(3), Expect(bftDate, "8")},
      {"time does not wrap", Tim(86399000), Op::Add, Tim(2000), Expect(bftTime, "86401000")},
      {"logical or", Bool(false), Op::Add, Bool(true), Expect(bftLogical, "true")},
      {"logical or of false", Bool(false), Op::Add, Bool(false), Expect(bftLogical, "false")},
      {"currency", Cur(1.5), Op::Add, I32(2), Expect(bftCurrency, "3.5")},
      {"single overflow", Sgl(FLT_MAX), Op::Add, Sgl(FLT_MAX), "!EOverflow"},
      {"extended", Ext(0.25L), Op::Add, Sgl(0.5f), Expect(bftExtended, "0.75")},
      {"blob", I32(1), Op::Add, Raw(bftBlob, {1}), "Cannot cast from 'INTEGER' to 'Unknown' - Native error: 30052"},
      {"logical and date", Bool(true), Op::Add, Dat(1), "Cannot cast from 'LOGICAL' to 'Unknown' - Native error: 30052"},
  });
}

TEST_F(ArithmeticTest, AddAccumulatesFromANullStart) {
  // Starts out null, so the first Add takes over the type and value of its term.
  TVLRVariant sum;
  for (int32_t i = 1; i <= 4; ++i) {
    TVLRVariant term;
    term.SetAsInteger(i);
    sum.Add(term);
  }
  EXPECT_EQ(sum.DataType(), bftSignedInt32);
  EXPECT_EQ(sum.GetAsInteger(), 10);
  // The terms are gone after each pass of the loop, so the sum must hold its own data and not
  // refer to theirs.
  EXPECT_FALSE(sum.IsDataLinked());
}

// A failed step leaves the value as it was after the cast.
TEST_F(ArithmeticTest, RangeFailureKeepsTheCastValue) {
  TVLRVariant left, right;
  left.SetAsByte(200);
  right.SetAsShortint(-1);
  right.Clear(bftUnsignedInt16);
  // This value replaces the Shortint set above. Byte and Word meet in the unsigned 16-bit type,
  // where 200 + 65535 = 65735 does not fit.
  right.SetAsWord(65535);
  EXPECT_THROW(left.Add(right), ERangeError);
  // The cast comes before the addition and is not undone: the left value is still 200 but is now a
  // Word.
  EXPECT_EQ(left.DataType(), bftUnsignedInt16);
  EXPECT_EQ(left.GetAsWord(), 200);
}

TEST_F(ArithmeticTest, SubAndMul) {
  // A borrow takes as many days as it needs: 172800001 ms is two days and 1 ms, so three days are
  // taken from 10 and 86399999 ms remain. Multiplication works on each part and then carries: 2 *
  // 3 days and 43200000 * 2 ms make 7 days. A null on either side gives null of the left type,
  // unlike Add, where a null left side takes the right value. For logical values both operators
  // act as "or".
  RunCases({
      {"date-time borrows", DT(10, 1000), Op::Sub, DT(3, 2000), Expect(bftDateTime, "6/86399000")},
      {"date-time borrows days", DT(10, 0), Op::Sub, DT(0, 172800001), Expect(bftDateTime, "7/86399999")},
      {"U8 below zero", UI8(5), Op::Sub, UI8(6), "!ERangeError"},
      {"U16 below zero", UI16(5), Op::Sub, UI16(6), "!ERangeError"},
      {"time may go negative", Tim(1000), Op::Sub, Tim(2000), Expect(bftTime, "-1000")},
      {"I32 wraps", I32(INT32_MIN), Op::Sub, I32(1), Expect(bftSignedInt32, "2147483647")},
      {"boolean minus is or", Bool(true), Op::Sub, Bool(true), Expect(bftLogical, "true")},
      {"text", Vc("5"), Op::Sub, I32(3), "Not numeric argument in numeric operator '-' - Native error: 30125"},
      {"null right", I32(5), Op::Sub, Null(bftSignedInt32), Expect(bftSignedInt32, "null")},
      {"null left", Null(bftDouble), Op::Sub, I32(5), Expect(bftDouble, "null")},
      {"I16 range", I16(200), Op::Mul, I16(200), "!ERangeError"},
      {"I32 wraps", I32(65536), Op::Mul, I32(65536), Expect(bftSignedInt32, "0")},
      {"I64 wraps", I64(INT64_MIN), Op::Mul, I64(-1), Expect(bftSignedInt64, "-9223372036854775808")},
      {"date-time multiplies and carries", DT(2, 43200000), Op::Mul, DT(3, 2), Expect(bftDateTime, "7/0")},
      {"dates multiply", Dat(3), Op::Mul, Dat(4), Expect(bftDate, "12")},
      {"double overflow", Dbl(1e308), Op::Mul, Dbl(10), "!EOverflow"},
      {"inf times zero", Dbl(HUGE_VAL), Op::Mul, Dbl(0), "!EInvalidOp"},
      {"boolean times is or", Bool(false), Op::Mul, Bool(true), Expect(bftLogical, "true")},
      {"text", Vc("2"), Op::Mul, Vc("3"), "Not numeric argument in numeric operator '*' - Native error: 30126"},
      {"null right", Null(bftSignedInt32), Op::Mul, Null(bftSignedInt32), Expect(bftSignedInt32, "null")},
  });
}

TEST_F(ArithmeticTest, Division) {
  // Failures of the calculation itself are wrapped in code 30128 with the reason in the text,
  // while errors for unsuitable types and failed casts keep their own codes. -128 / -1 is 128, one
  // above the signed 8-bit range. Null is handled before the divisor is looked at, so null by zero
  // is null and no error. A false divisor is no zero either, since logical values are combined
  // with "or".
  RunCases({
      {"truncates", I32(7), Op::Div, I32(2), Expect(bftSignedInt32, "3")},
      {"toward zero", I32(-7), Op::Div, I32(2), Expect(bftSignedInt32, "-3")},
      {"int by zero", I32(7), Op::Div, I32(0), "Division error: Division by zero - Native error: 30128"},
      {"double by zero", Dbl(1), Op::Div, Dbl(0), "Division error: Floating point division by zero - Native error: 30128"},
      {"zero by zero", Dbl(0), Op::Div, Dbl(0), "Division error: Invalid floating point operation - Native error: 30128"},
      {"I8 quotient out of range", I8(-128), Op::Div, I8(-1), "Division error: Range check error - Native error: 30128"},
      {"I32 min by -1", I32(INT32_MIN), Op::Div, I32(-1), "Division error: Integer overflow - Native error: 30128"},
      {"unsigned", UI32(4000000000u), Op::Div, UI32(2), Expect(bftUnsignedInt32, "2000000000")},
      {"single precision", Sgl(1), Op::Div, Sgl(3), Expect(bftSingle, "0.333333343267441")},
      {"currency", Cur(7), Op::Div, Cur(2), Expect(bftCurrency, "3.5")},
      {"date-time parts", DT(10, 5000), Op::Div, DT(2, 1000), Expect(bftDateTime, "5/5")},
      {"time by zero", Tim(10), Op::Div, Tim(0), "Division error: Division by zero - Native error: 30128"},
      {"boolean", Bool(true), Op::Div, Bool(false), Expect(bftLogical, "true")},
      {"engine errors pass", Vc("4"), Op::Div, I32(2), "Not numeric argument in numeric operator '/' - Native error: 30127"},
      {"cast errors pass", Dat(4), Op::Div, Vc("x"), "Cannot cast from 'STRING' to 'DATE' - Native error: 30051"},
      {"null", Null(bftSignedInt32), Op::Div, I32(0), Expect(bftSignedInt32, "null")},
  });
}

TEST_F(ArithmeticTest, InvertValue) {
  // Unsigned types turn into the signed type of the same width, so 128 still fits as -128 but 200
  // does not. At their minimum, 8 and 16 bits raise a range error and 32 and 64 bits an integer
  // overflow. A time is taken from a full day, 86400000 - 1000 = 86399000, whereas a date-time has
  // both parts negated. A logical value is reversed.
  const struct {
    const char* name;
    Setter value;
    std::string result;
  } cases[] = {
      {"U8 becomes I8", UI8(5), Expect(bftSignedInt8, "-5")},
      {"U8 128", UI8(128), Expect(bftSignedInt8, "-128")},
      {"U8 200", UI8(200), "!ERangeError"},
      {"U16 32768", UI16(32768), Expect(bftSignedInt16, "-32768")},
      {"U16 32769", UI16(32769), "!ERangeError"},
      {"U32 2147483648", UI32(2147483648u), Expect(bftSignedInt32, "-2147483648")},
      {"U32 2147483649", UI32(2147483649u), "!ERangeError"},
      {"I8 minimum", I8(-128), "!ERangeError"},
      {"I16 minimum", I16(-32768), "!ERangeError"},
      {"I32 minimum", I32(INT32_MIN), "!EIntOverflow"},
      {"I64 minimum", I64(INT64_MIN), "!EIntOverflow"},
      {"I64", I64(-7), Expect(bftSignedInt64, "7")},
      {"double", Dbl(2.5), Expect(bftDouble, "-2.5")},
      {"extended", Ext(-0.5L), Expect(bftExtended, "0.5")},
      {"currency", Cur(1.25), Expect(bftCurrency, "-1.25")},
      {"time", Tim(1000), Expect(bftTime, "86399000")},
      {"date", Dat(5), Expect(bftDate, "-5")},
      {"null date", Dat(kVLRNullDate), "!EIntOverflow"},
      {"date-time", DT(2, 1000), Expect(bftDateTime, "-2/-1000")},
      {"logical", Bool(true), Expect(bftLogical, "false")},
      {"null stays null", Null(bftSignedInt32), Expect(bftSignedInt32, "null")},
      {"text", Vc("1"), "Cannot invert value with not numeric type 'STRING' - Native error: 30123"},
      {"blob", Raw(bftBlob, {1}), "Cannot invert value with not numeric type 'BLOB' - Native error: 30123"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TVLRVariant v;
    c.value(v);
    std::string outcome;
    try {
      v.InvertValue();
      // Inversion works in place, so the result and its possibly changed type are read from the
      // same variant.
      outcome = Show(v);
    } catch (const EVLRException& e) {
      outcome = U8(e.Message());
    } catch (const Exception& e) {
      outcome = std::string("!") + e.ClassName();
    }
    EXPECT_EQ(outcome, c.result);
  }
}

}  // namespace
}  // namespace vlr
