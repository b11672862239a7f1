// The numeric, bitwise and HEX SQL functions of TVLRVariant: one table per
// family, each case a value, the call and the outcome ("<type>:<text>", or
// the failure's class, or the engine error's code).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_variant.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/random.h"
#include "vlr_variant_test_util.h"

namespace vlr {
namespace vlr_variant_functions_test {

using namespace testing_variant;
using namespace testing_variant::typed;

// "<type>:<text>" or "<type>:null".
std::string Show(const TVLRVariant& v) {
  // The type goes in as the enum's decimal number, the same way E writes it. Both sides of a
  // comparison must use that form, so a change here has to be made in E too.
  const std::string type = std::to_string(v.DataType()) + ":";
  if (v.IsNull()) return type + "null";
  // A Boolean is read through its own getter, so the expected text is true or false and does not
  // depend on how the wide-string getter spells it.
  if (v.DataType() == bftLogical) return type + (v.GetAsBoolean() ? "true" : "false");
  return type + ::U8(v.GetAsWideString());
}

// The value after body, or what body raised.
std::string Outcome(TVLRVariant& v, const std::function<void(TVLRVariant&)>& body) {
  // Handlers are tried in order, so an engine error is reported by its code even if it would also
  // match the more general Exception handler below. A failed call returns at once, so the state it
  // leaves in v is not shown. An exception of another kind passes through to the test framework.
  try {
    body(v);
  } catch (const EVLRException& e) {
    return "vlr " + std::to_string(e.NativeError());
  } catch (const Exception& e) {
    return e.ClassName();
  }
  return Show(v);
}

// Builds expected text in Show's format. A null is written as the plain word null, so a variant
// holding the text "null" would compare equal to a null of the same type.
std::string E(TVLRBaseFieldType t, const char* text) { return std::to_string(t) + ":" + text; }

// One table row. The setter and the call are stored, not run, when the table is built; Run
// executes them later, which is why the helpers below return closures that own what they need.
struct TCase {
  const char* name;
  Setter value;
  std::function<void(TVLRVariant&)> call;
  std::string expected;
};

class TVariantFunctionsTest : public TVariantTest {
 protected:
  // Runs the rows in order and goes on after a mismatch, since EXPECT_EQ does not end the test.
  // One run can therefore report several wrong rows.
  void Run(const std::vector<TCase>& cases) {
    for (const TCase& c : cases) {
      // All rows share the one EXPECT_EQ below, so the row's name has to be attached to the
      // failure to tell which case it was.
      SCOPED_TRACE(c.name);
      // A new variant for each row keeps the type, value or null state of one case from reaching
      // the next.
      TVLRVariant v;
      c.value(v);
      EXPECT_EQ(Outcome(v, c.call), c.expected);
    }
  }
};

// A call with a second argument made by `arg`.
std::function<void(TVLRVariant&)> With(Setter arg, void (TVLRVariant::*f)(TVLRVariant&)) {
  // The setter and the member pointer are captured by copy, because the closure is kept in the
  // table after With has returned. The argument itself is local to the call, so a cast made on it
  // in place is not visible to the table; ModAndPowerCastTheArgumentInPlace checks that effect
  // separately.
  return [arg, f](TVLRVariant& v) {
    TVLRVariant a;
    arg(a);
    (v.*f)(a);
  };
}
// Counterpart of With for methods that take a const argument. The two member-pointer types do not
// convert to each other, so ATAN2, the bitwise operations and the shifts need this form.
std::function<void(TVLRVariant&)> WithConst(Setter arg, void (TVLRVariant::*f)(const TVLRVariant&)) {
  return [arg, f](TVLRVariant& v) {
    TVLRVariant a;
    arg(a);
    (v.*f)(a);
  };
}
// For methods whose argument is a pointer. The pointer passed here is not null, even when the
// variant it points to holds a null, so the call without an argument has to be written as a
// separate lambda.
std::function<void(TVLRVariant&)> WithOptional(Setter arg, void (TVLRVariant::*f)(TVLRVariant*)) {
  return [arg, f](TVLRVariant& v) {
    TVLRVariant a;
    arg(a);
    (v.*f)(&a);
  };
}
std::function<void(TVLRVariant&)> Call(void (TVLRVariant::*f)()) {
  return [f](TVLRVariant& v) { (v.*f)(); };
}

// The result goes back into the value's own type, rounded for integers: e^1 = 2.718 becomes 3 in
// int32 and e^5 = 148.4 becomes 148 in uint8, but e^10 = 22026 exceeds int8's 127 and raises
// ERangeError. Text is refused even when it reads as a number, with a different code for each
// function, so the code alone tells which function failed.
TEST_F(TVariantFunctionsTest, MathematicalFamilyKeepsTheTypeAndChecksTheDomain) {
  // Builds a LOG call with a base. A null base still arrives as a valid pointer to a null variant,
  // and the expected result is then the natural logarithm, as if no base were given.
  const auto log_base = [](Setter base) {
    return [base](TVLRVariant& v) {
      TVLRVariant b;
      base(b);
      v.LogData(&b);
    };
  };
  // Poles and domain errors are kept apart: LOG of 0 and COT of 0 raise EZeroDivide, while LOG of
  // -1, ACOS of 2 and SQRT of -1 raise EInvalidOp. Base 1 is a division by zero because ln 8 would
  // be divided by ln 1 = 0. In ATAN2 the value is y and the argument x, so 1 and -1 lie in the
  // second quadrant and give 3*pi/4 = 2.356, not -pi/4.
  Run({
      {"EXP double 0", Dbl(0), Call(&TVLRVariant::ExpData), E(bftDouble, "1")},
      {"EXP int32 1 rounds to 3", I32(1), Call(&TVLRVariant::ExpData), E(bftSignedInt32, "3")},
      {"EXP int8 10 does not fit", I8(10), Call(&TVLRVariant::ExpData), "ERangeError"},
      {"EXP uint8 -> 148", UI8(5), Call(&TVLRVariant::ExpData), E(bftUnsignedInt8, "148")},
      {"EXP single 100 overflows", Sgl(100), Call(&TVLRVariant::ExpData), "EOverflow"},
      {"EXP extended 20000 overflows", Ext(20000), Call(&TVLRVariant::ExpData), "EOverflow"},
      {"EXP currency 0", Cur(0), Call(&TVLRVariant::ExpData), E(bftCurrency, "1")},
      {"EXP null stays null", Null(bftSignedInt32), Call(&TVLRVariant::ExpData), E(bftSignedInt32, "null")},
      {"EXP of text", Vc("1"), Call(&TVLRVariant::ExpData), "vlr 12488"},
      {"EXP of a Boolean", Bool(true), Call(&TVLRVariant::ExpData), "vlr 12488"},
      {"LOG natural", Ext(std::exp(1.0L)), [](TVLRVariant& v) { v.LogData(); }, E(bftExtended, "1")},
      {"LOG 8 base 2", Dbl(8), log_base(Dbl(2)), E(bftDouble, "3")},
      {"LOG null base is natural", Ext(1), log_base(Null(bftDouble)), E(bftExtended, "0")},
      {"LOG of 0", Dbl(0), [](TVLRVariant& v) { v.LogData(); }, "EZeroDivide"},
      {"LOG of -1", Dbl(-1), [](TVLRVariant& v) { v.LogData(); }, "EInvalidOp"},
      {"LOG base 1", Dbl(8), log_base(Dbl(1)), "EZeroDivide"},
      {"LOG base 0", Dbl(8), log_base(Dbl(0)), "EZeroDivide"},
      {"LOG text", Vc("8"), [](TVLRVariant& v) { v.LogData(); }, "vlr 12489"},
      {"LOG10 1000", Dbl(1000), Call(&TVLRVariant::Log10Data), E(bftDouble, "3")},
      {"LOG10 of 0", I32(0), Call(&TVLRVariant::Log10Data), "EZeroDivide"},
      {"LOG10 text", Vc("8"), Call(&TVLRVariant::Log10Data), "vlr 12490"},
      {"COS 0", Dbl(0), Call(&TVLRVariant::CosData), E(bftDouble, "1")},
      {"COS text", Vc("0"), Call(&TVLRVariant::CosData), "vlr 12491"},
      {"SIN 0", Dbl(0), Call(&TVLRVariant::SinData), E(bftDouble, "0")},
      {"SIN text", Vc("0"), Call(&TVLRVariant::SinData), "vlr 12492"},
      {"ACOS 1", Dbl(1), Call(&TVLRVariant::AcosData), E(bftDouble, "0")},
      {"ACOS 2", Dbl(2), Call(&TVLRVariant::AcosData), "EInvalidOp"},
      {"ACOS text", Vc("1"), Call(&TVLRVariant::AcosData), "vlr 12495"},
      {"ASIN int32 1 rounds to 2", I32(1), Call(&TVLRVariant::AsinData), E(bftSignedInt32, "2")},
      {"ASIN -1.5", Dbl(-1.5), Call(&TVLRVariant::AsinData), "EInvalidOp"},
      {"ASIN text", Vc("1"), Call(&TVLRVariant::AsinData), "vlr 12496"},
      {"ATAN 0", Dbl(0), Call(&TVLRVariant::AtanData), E(bftDouble, "0")},
      {"ATAN text", Vc("1"), Call(&TVLRVariant::AtanData), "vlr 12502"},
      {"ATAN2 1 and 1", Dbl(1), WithConst(Dbl(1), &TVLRVariant::Atan2Data), E(bftDouble, "0.785398163397448")},
      {"ATAN2 quadrant of both signs", Dbl(1), WithConst(Dbl(-1), &TVLRVariant::Atan2Data),
       E(bftDouble, "2.35619449019234")},
      {"ATAN2 null argument", Dbl(1), WithConst(Null(bftDouble), &TVLRVariant::Atan2Data), E(bftDouble, "null")},
      {"ATAN2 text", Vc("1"), WithConst(Dbl(1), &TVLRVariant::Atan2Data), "vlr 12503"},
      {"COT 0", Dbl(0), Call(&TVLRVariant::CotData), "EZeroDivide"},
      {"COT 1", Dbl(1), Call(&TVLRVariant::CotData), E(bftDouble, "0.642092615934331")},
      {"COT text", Vc("1"), Call(&TVLRVariant::CotData), "vlr 12506"},
      {"TAN 0", I16(0), Call(&TVLRVariant::TanData), E(bftSignedInt16, "0")},
      {"TAN text", Vc("1"), Call(&TVLRVariant::TanData), "vlr 12507"},
      {"SQRT currency", Cur(2.25), Call(&TVLRVariant::SqrtData), E(bftCurrency, "1.5")},
      {"SQRT int64 10 rounds to 3", I64(10), Call(&TVLRVariant::SqrtData), E(bftSignedInt64, "3")},
      {"SQRT -1", Dbl(-1), Call(&TVLRVariant::SqrtData), "EInvalidOp"},
      {"SQRT text", Vc("4"), Call(&TVLRVariant::SqrtData), "vlr 12512"},
      {"DEGREES pi", Ext(3.1415926535897932385L), Call(&TVLRVariant::DegreesData), E(bftExtended, "180")},
      {"DEGREES text", Vc("1"), Call(&TVLRVariant::DegreesData), "vlr 12513"},
      {"RADIANS 180", Dbl(180), Call(&TVLRVariant::RadiansData), E(bftDouble, "3.14159265358979")},
      {"RADIANS uint32 180 rounds to 3", UI32(180), Call(&TVLRVariant::RadiansData), E(bftUnsignedInt32, "3")},
      {"RADIANS text", Vc("1"), Call(&TVLRVariant::RadiansData), "vlr 12514"},
  });
}

// Checks the message text, which the tables leave out because Outcome keeps only the code or the
// class.
TEST_F(TVariantFunctionsTest, MessagesNameTheFunctionOrTheFailedConversion) {
  TVLRVariant v;
  Vc("x")(v);
  // The same variant serves as value and argument, so both operands are the text x. The failed
  // conversion is what gets reported, with 30051, and not the 12503 that the table expects for the
  // text 1.
  const auto failure = Failure([&] { v.Atan2Data(v); });
  EXPECT_EQ(failure.second, "Cannot cast from 'STRING' to 'EXTENDED' - Native error: 30051");
  // The text 2 would convert to a number, yet SQRT refuses it for its type, and the message names
  // the function.
  Vc("2")(v);
  EXPECT_EQ(Failure([&] { v.SqrtData(); }).second,
            "Not numeric argument in numeric operator 'SQRT' - Native error: 12512");
}

// A signed minimum has no positive counterpart: -128 would need 128, one above int8's limit. The 8
// and 16 bit types report this as ERangeError, the 32 and 64 bit types as EIntOverflow. ABS and
// SIGN keep the type, while CEILING and FLOOR turn a non-null number into int32.
TEST_F(TVariantFunctionsTest, AbsSignCeilingFloor) {
  // FLOOR of -2147483648.5 is -2147483649, one below the int32 minimum, so it fails although the
  // input's whole part would fit. A uint32 above 2^31 fails with the cast code 30051, a double of
  // 3e9 with ERangeError. Text raises an error in ABS but gives a null in CEILING, still typed as
  // varchar.
  Run({
      {"ABS int8 -128", I8(-128), Call(&TVLRVariant::AbsData), "ERangeError"},
      {"ABS int16 min", I16(INT16_MIN), Call(&TVLRVariant::AbsData), "ERangeError"},
      {"ABS int32 min", I32(INT32_MIN), Call(&TVLRVariant::AbsData), "EIntOverflow"},
      {"ABS int64 min", I64(INT64_MIN), Call(&TVLRVariant::AbsData), "EIntOverflow"},
      {"ABS int8 -127", I8(-127), Call(&TVLRVariant::AbsData), E(bftSignedInt8, "127")},
      {"ABS int64 -5", I64(-5), Call(&TVLRVariant::AbsData), E(bftSignedInt64, "5")},
      {"ABS uint16", UI16(65535), Call(&TVLRVariant::AbsData), E(bftUnsignedInt16, "65535")},
      {"ABS single", Sgl(-0.5f), Call(&TVLRVariant::AbsData), E(bftSingle, "0.5")},
      {"ABS extended", Ext(-2.5L), Call(&TVLRVariant::AbsData), E(bftExtended, "2.5")},
      {"ABS currency", Cur(-3.25), Call(&TVLRVariant::AbsData), E(bftCurrency, "3.25")},
      {"ABS null", Null(bftDouble), Call(&TVLRVariant::AbsData), E(bftDouble, "null")},
      {"ABS text", Vc("-1"), Call(&TVLRVariant::AbsData), "vlr 11651"},
      {"SIGN double -0.5", Dbl(-0.5), Call(&TVLRVariant::SignData), E(bftDouble, "-1")},
      {"SIGN uint8 0", UI8(0), Call(&TVLRVariant::SignData), E(bftUnsignedInt8, "0")},
      {"SIGN uint32 7", UI32(7), Call(&TVLRVariant::SignData), E(bftUnsignedInt32, "1")},
      {"SIGN int64 -9", I64(-9), Call(&TVLRVariant::SignData), E(bftSignedInt64, "-1")},
      {"SIGN currency", Cur(12.5), Call(&TVLRVariant::SignData), E(bftCurrency, "1")},
      {"SIGN null", Null(bftSignedInt8), Call(&TVLRVariant::SignData), E(bftSignedInt8, "null")},
      {"SIGN Boolean", Bool(true), Call(&TVLRVariant::SignData), "vlr 11652"},
      {"CEILING double 2.1", Dbl(2.1), Call(&TVLRVariant::CeilingData), E(bftSignedInt32, "3")},
      {"FLOOR double -2.1", Dbl(-2.1), Call(&TVLRVariant::FloorData), E(bftSignedInt32, "-3")},
      {"CEILING int16 7", I16(7), Call(&TVLRVariant::CeilingData), E(bftSignedInt32, "7")},
      {"FLOOR currency 1.5", Cur(1.5), Call(&TVLRVariant::FloorData), E(bftSignedInt32, "1")},
      {"CEILING -0.5 is 0", Ext(-0.5L), Call(&TVLRVariant::CeilingData), E(bftSignedInt32, "0")},
      {"CEILING uint32 above 2^31", UI32(3000000000u), Call(&TVLRVariant::CeilingData), "vlr 30051"},
      {"CEILING beyond 32 bits", Dbl(3e9), Call(&TVLRVariant::CeilingData), "ERangeError"},
      {"FLOOR at the 32-bit minimum", Dbl(-2147483648.5), Call(&TVLRVariant::FloorData), "ERangeError"},
      {"FLOOR null keeps its type", Null(bftDouble), Call(&TVLRVariant::FloorData), E(bftDouble, "null")},
      {"CEILING text gives null", Vc("2.5"), Call(&TVLRVariant::CeilingData), E(bftVarchar, "null")},
  });
}

// The result type is chosen to hold the largest square: 255^2 = 65025 fits uint16, 65535^2 =
// 4294836225 fits uint32, and the int32 minimum squared is 2^62, which fits int64. Floating and
// currency values go to extended, so 1e300 squared gives 1E600, beyond double's range. A null is
// not widened and keeps its type.
TEST_F(TVariantFunctionsTest, SqrWidensExactly) {
  // From uint32 upwards the square can pass int64: 4000000000^2 is 1.6e19 against a limit of about
  // 9.22e18. 2^32 squared is 2^64, which would wrap to 0 in 64 bits, so the overflow cannot be
  // found by looking at the sign. 3037000499 is the largest int64 whose square still fits.
  Run({
      {"int8 12", I8(12), Call(&TVLRVariant::SqrData), E(bftUnsignedInt16, "144")},
      {"int8 -128", I8(-128), Call(&TVLRVariant::SqrData), E(bftUnsignedInt16, "16384")},
      {"uint8 255", UI8(255), Call(&TVLRVariant::SqrData), E(bftUnsignedInt16, "65025")},
      {"int16 min", I16(INT16_MIN), Call(&TVLRVariant::SqrData), E(bftUnsignedInt32, "1073741824")},
      {"uint16 max", UI16(65535), Call(&TVLRVariant::SqrData), E(bftUnsignedInt32, "4294836225")},
      {"int32 100000", I32(100000), Call(&TVLRVariant::SqrData), E(bftSignedInt64, "10000000000")},
      {"int32 min", I32(INT32_MIN), Call(&TVLRVariant::SqrData), E(bftSignedInt64, "4611686018427387904")},
      {"uint32 beyond int64", UI32(4000000000u), Call(&TVLRVariant::SqrData), "EIntOverflow"},
      {"int64 2^32", I64(int64_t{1} << 32), Call(&TVLRVariant::SqrData), "EIntOverflow"},
      {"int64 3037000499", I64(3037000499), Call(&TVLRVariant::SqrData), E(bftSignedInt64, "9223372030926249001")},
      {"double 1.5", Dbl(1.5), Call(&TVLRVariant::SqrData), E(bftExtended, "2.25")},
      {"double 1e300 fits extended", Dbl(1e300), Call(&TVLRVariant::SqrData), E(bftExtended, "1E600")},
      {"extended overflow", Ext(1e3000L), Call(&TVLRVariant::SqrData), "EOverflow"},
      {"currency", Cur(-3), Call(&TVLRVariant::SqrData), E(bftExtended, "9")},
      {"null", Null(bftSignedInt8), Call(&TVLRVariant::SqrData), E(bftSignedInt8, "null")},
      {"text", Vc("2"), Call(&TVLRVariant::SqrData), "vlr 12511"},
  });
}

// MOD takes the sign of the value, not of the argument: 7 = -3 * -2 + 1 gives 1, and -7 = 3 * -2 -
// 1 gives -1. The int64 minimum by -1 needs care because its quotient, 2^63, does not fit int64,
// though the remainder is plainly 0. Text or Boolean operands give a null in the value's own type
// here, not an error.
TEST_F(TVariantFunctionsTest, ModAndPower) {
  // POWER gives int64 when both operands are integers and extended otherwise, so 2^-1 = 0.5 is cut
  // to 0. 3^39 = 4052555153018976267 needs 62 bits: extended's 64-bit mantissa holds it exactly,
  // double's 53 bits would not. 2^63 is one above the int64 maximum and raises EInvalidOp.
  Run({
      {"MOD 7 -3", I32(7), With(I32(-3), &TVLRVariant::ModData), E(bftSignedInt64, "1")},
      {"MOD -7 3", I32(-7), With(I32(3), &TVLRVariant::ModData), E(bftSignedInt64, "-1")},
      {"MOD null argument", I32(7), With(Null(bftSignedInt32), &TVLRVariant::ModData), E(bftSignedInt32, "null")},
      {"MOD null value", Null(bftDouble), With(I32(3), &TVLRVariant::ModData), E(bftDouble, "null")},
      {"MOD text value", Vc("7"), With(I32(3), &TVLRVariant::ModData), E(bftVarchar, "null")},
      {"MOD text argument", I32(7), With(Vc("3"), &TVLRVariant::ModData), E(bftSignedInt32, "null")},
      {"MOD by 0", I32(7), With(I32(0), &TVLRVariant::ModData), "EDivByZero"},
      {"MOD minimum by -1", I64(INT64_MIN), With(I32(-1), &TVLRVariant::ModData), E(bftSignedInt64, "0")},
      {"MOD uint32", UI32(4000000000u), With(UI8(7), &TVLRVariant::ModData), E(bftSignedInt64, "3")},
      {"POWER 2 10", I32(2), With(I32(10), &TVLRVariant::PowerData), E(bftSignedInt64, "1024")},
      {"POWER 2 0.5", I32(2), With(Dbl(0.5), &TVLRVariant::PowerData), E(bftExtended, "1.4142135623731")},
      {"POWER 2 -1 truncates", I32(2), With(I32(-1), &TVLRVariant::PowerData), E(bftSignedInt64, "0")},
      {"POWER -2 3", I8(-2), With(UI8(3), &TVLRVariant::PowerData), E(bftSignedInt64, "-8")},
      {"POWER 3 39 exact in 64 bits", I64(3), With(I64(39), &TVLRVariant::PowerData),
       E(bftSignedInt64, "4052555153018976267")},
      {"POWER 2 63 beyond int64", I32(2), With(I32(63), &TVLRVariant::PowerData), "EInvalidOp"},
      {"POWER 0 0", I32(0), With(I32(0), &TVLRVariant::PowerData), E(bftSignedInt64, "1")},
      {"POWER 0 -1", Dbl(0), With(Dbl(-1), &TVLRVariant::PowerData), "EZeroDivide"},
      {"POWER -8 0.5", Dbl(-8), With(Dbl(0.5), &TVLRVariant::PowerData), "EInvalidOp"},
      {"POWER 10 5000", Dbl(10), With(I32(5000), &TVLRVariant::PowerData), "EOverflow"},
      {"POWER null argument", Dbl(2), With(Null(bftDouble), &TVLRVariant::PowerData), E(bftDouble, "null")},
      {"POWER Boolean argument", Dbl(2), With(Bool(true), &TVLRVariant::PowerData), E(bftDouble, "null")},
  });
}

// Both methods take the argument by non-const reference and leave it cast to the type they worked
// in. A caller that goes on using the argument finds its type changed.
TEST_F(TVariantFunctionsTest, ModAndPowerCastTheArgumentInPlace) {
  TVLRVariant value;
  TVLRVariant argument;
  I32(7)(value);
  UI8(2)(argument);
  value.ModData(argument);
  EXPECT_EQ(argument.DataType(), bftSignedInt64);
  Dbl(2)(value);
  I16(3)(argument);
  // The value is a double, so the int16 exponent is turned into an extended; with MOD above, the
  // uint8 argument became an int64.
  value.PowerData(argument);
  EXPECT_EQ(argument.DataType(), bftExtended);
  EXPECT_EQ(Show(value), E(bftExtended, "8"));
}

// The two forms differ in type and in rule. Without digits the result is int64 and ties go to the
// even neighbour, so 2.5 gives 2 and 3.5 gives 4. With digits, even 0 of them, the result is
// varchar and 2.5 gives 3. A null also takes on the result type, int64 or varchar.
TEST_F(TVariantFunctionsTest, RoundAndTruncate) {
  const auto round = [](Setter digits) { return WithOptional(digits, &TVLRVariant::RoundData); };
  const auto truncate = [](Setter digits) { return WithOptional(digits, &TVLRVariant::TruncateData); };
  const auto round0 = [](TVLRVariant& v) { v.RoundData(); };
  const auto truncate0 = [](TVLRVariant& v) { v.TruncateData(); };
  // For a fractional value 9 digits is the limit: 10^9 fits a 32-bit integer and 10^10 does not,
  // hence EIntOverflow at 10. A whole value needs no such power and takes 12 digits. A digit count
  // of 2^31 does not fit 32 bits and fails earlier, with ERangeError. TRUNCATE cuts towards zero,
  // so -2.567 gives -2.56 and not -2.57.
  Run({
      {"ROUND 2.5 ties to even", Dbl(2.5), round0, E(bftSignedInt64, "2")},
      {"ROUND 3.5 ties to even", Dbl(3.5), round0, E(bftSignedInt64, "4")},
      {"ROUND -2.5", Ext(-2.5L), round0, E(bftSignedInt64, "-2")},
      {"ROUND 2.51", Dbl(2.51), round0, E(bftSignedInt64, "3")},
      {"ROUND text", Vc("7.5"), round0, E(bftSignedInt64, "8")},
      {"ROUND null", Null(bftDouble), round0, E(bftSignedInt64, "null")},
      {"ROUND beyond int64", Dbl(1e20), round0, "EInvalidOp"},
      {"TRUNCATE -2.7", Dbl(-2.7), truncate0, E(bftSignedInt64, "-2")},
      {"TRUNCATE null", Null(bftDouble), truncate0, E(bftSignedInt64, "null")},
      {"ROUND 2.567 to 2", Dbl(2.567), round(I32(2)), E(bftVarchar, "2.57")},
      {"ROUND 2.5 to 0 rounds half up", Dbl(2.5), round(I32(0)), E(bftVarchar, "3")},
      {"ROUND -2.567 to 2 by the formatting", Dbl(-2.567), round(I32(2)), E(bftVarchar, "-2.57")},
      {"ROUND whole to 3", I32(7), round(I32(3)), E(bftVarchar, "7.000")},
      {"ROUND 1.25 to 9", Dbl(1.25), round(I32(9)), E(bftVarchar, "1.250000000")},
      {"ROUND 1.25 to 10", Dbl(1.25), round(I32(10)), "EIntOverflow"},
      {"ROUND 1.25 to 2^31", Dbl(1.25), round(I64(int64_t{1} << 31)), "ERangeError"},
      {"ROUND whole to 12 needs no power", Dbl(2), round(I32(12)), E(bftVarchar, "2.000000000000")},
      {"ROUND to -1", Dbl(2.5), round(I32(-1)), "EConvertError"},
      {"ROUND null to 2", Null(bftDouble), round(I32(2)), E(bftVarchar, "null")},
      {"ROUND digits as text", Dbl(2.567), round(Vc("1")), E(bftVarchar, "2.6")},
      {"TRUNCATE 2.567 to 2", Dbl(2.567), truncate(I32(2)), E(bftVarchar, "2.56")},
      {"TRUNCATE -2.567 to 2", Dbl(-2.567), truncate(I32(2)), E(bftVarchar, "-2.56")},
      {"TRUNCATE 1.25 to 10", Dbl(-1.25), truncate(I32(10)), "EIntOverflow"},
      {"TRUNCATE null to 2", Null(bftSignedInt32), truncate(I32(2)), E(bftVarchar, "null")},
  });
}

TEST_F(TVariantFunctionsTest, RoundWithDigitsWritesTheLocaleSeparator) {
  TFormatSettingsScope scope;
  // The separator is shared state read when the text is formed, so it has to be set before
  // RoundData runs. The scope object is created ahead of this change and lives to the end of the
  // test.
  FormatSettings().DecimalSeparator = u',';
  TVLRVariant v;
  TVLRVariant digits;
  Dbl(2.567)(v);
  I32(2)(digits);
  v.RoundData(&digits);
  EXPECT_EQ(Show(v), E(bftVarchar, "2,57"));
  // As with MOD and POWER, the caller's digits variant is cast in place, here from int32 to int64.
  EXPECT_EQ(digits.DataType(), bftSignedInt64);
}

TEST_F(TVariantFunctionsTest, RandomAndPi) {
  // The fixed source returns three quarters of the 32-bit range. Its top bit is set, so treating
  // it as a signed number would give a negative result and fail the lower bounds below.
  SetRandomSource([] { return 0xC0000000u; });
  TVLRVariant v;
  I32(5)(v);
  v.RandomData();
  EXPECT_EQ(v.DataType(), bftExtended);
  EXPECT_GE(v.GetAsExtended(), 0);
  EXPECT_LT(v.GetAsExtended(), 1);

  TVLRVariant n;
  I64(6)(n);
  // With a limit the result is an int32 from 0 up to but not including the limit, and the int64
  // limit itself is cast to int32. What v held before, an extended from the first call, does not
  // affect the result's type.
  v.RandomData(&n);
  EXPECT_EQ(n.DataType(), bftSignedInt32);
  EXPECT_EQ(v.DataType(), bftSignedInt32);
  EXPECT_GE(v.GetAsInteger(), 0);
  EXPECT_LT(v.GetAsInteger(), 6);

  // A null limit acts like no limit and brings back the extended result.
  Null(bftSignedInt32)(n);
  v.RandomData(&n);
  EXPECT_EQ(v.DataType(), bftExtended);
  // A limit of 0 leaves no number to choose from, and the expected result is 0, not an error.
  I32(0)(n);
  v.RandomData(&n);
  EXPECT_EQ(Show(v), E(bftSignedInt32, "0"));
  // The source outlives the variants of this test, so the fixed one is removed here. The checks
  // above are EXPECTs, which do not return early, so a failed one does not skip this step.
  SetRandomSource({});

  // A variant that has not been given a type takes extended and keeps the full precision, which
  // allows the exact comparison. One that already has a type keeps it, so an int32 receives 3.
  TVLRVariant pi;
  pi.PiData();
  EXPECT_EQ(pi.DataType(), bftExtended);
  EXPECT_EQ(pi.GetAsExtended(), 3.1415926535897932385L);
  TVLRVariant typed;
  I32(0)(typed);
  typed.PiData();
  EXPECT_EQ(Show(typed), E(bftSignedInt32, "3"));
}

// In bits 12 is 1100 and 10 is 1010, giving 1000, 1110 and 0110. Operands of different width are
// first brought to a common type with the sign extended: int8 -1 becomes 0xFFFFFFFF, and AND with
// 255 leaves 255 as an int32. A null value skips this and stays int16 beside an int32 argument.
// NOT stays within the type's width, so uint8 5 gives 250.
TEST_F(TVariantFunctionsTest, BitwiseAndBooleanOperations) {
  Run({
      {"AND", I32(12), WithConst(I32(10), &TVLRVariant::AndData), E(bftSignedInt32, "8")},
      {"OR", I32(12), WithConst(I32(10), &TVLRVariant::OrData), E(bftSignedInt32, "14")},
      {"XOR", I32(12), WithConst(I32(10), &TVLRVariant::XorData), E(bftSignedInt32, "6")},
      {"AND in the common type", I8(-1), WithConst(I32(255), &TVLRVariant::AndData), E(bftSignedInt32, "255")},
      {"OR uint32", UI32(0x80000000u), WithConst(UI32(1), &TVLRVariant::OrData), E(bftUnsignedInt32, "2147483649")},
      {"XOR int64", I64(-1), WithConst(I64(1), &TVLRVariant::XorData), E(bftSignedInt64, "-2")},
      {"AND Booleans", Bool(true), WithConst(Bool(false), &TVLRVariant::AndData), E(bftLogical, "false")},
      {"OR Booleans", Bool(false), WithConst(Bool(true), &TVLRVariant::OrData), E(bftLogical, "true")},
      {"XOR Booleans", Bool(true), WithConst(Bool(true), &TVLRVariant::XorData), E(bftLogical, "false")},
      {"null argument clears", I32(12), WithConst(Null(bftSignedInt32), &TVLRVariant::AndData),
       E(bftSignedInt32, "null")},
      {"null value stays", Null(bftSignedInt16), WithConst(I32(3), &TVLRVariant::OrData), E(bftSignedInt16, "null")},
      {"AND doubles", Dbl(1), WithConst(I32(1), &TVLRVariant::AndData), "vlr 11645"},
      {"OR doubles", Dbl(1), WithConst(I32(1), &TVLRVariant::OrData), "vlr 11646"},
      {"XOR doubles", Dbl(1), WithConst(I32(1), &TVLRVariant::XorData), "vlr 11650"},
      {"NOT int8 5", I8(5), Call(&TVLRVariant::NotData), E(bftSignedInt8, "-6")},
      {"NOT uint8 5", UI8(5), Call(&TVLRVariant::NotData), E(bftUnsignedInt8, "250")},
      {"NOT uint32 0", UI32(0), Call(&TVLRVariant::NotData), E(bftUnsignedInt32, "4294967295")},
      {"NOT Boolean", Bool(true), Call(&TVLRVariant::NotData), E(bftLogical, "false")},
      {"NOT null", Null(bftSignedInt32), Call(&TVLRVariant::NotData), E(bftSignedInt32, "null")},
      {"NOT double", Dbl(1), Call(&TVLRVariant::NotData), "vlr 11647"},
  });
}

// Types up to 32 bits shift in 32 bits with the count modulo 32, and int64 uses modulo 64: a count
// of 33 acts as 1, and -1 acts as 31. The 8 and 16 bit results must then fit their type, so int8 1
// shifted by 7 gives 128 and raises ERangeError. A 32-bit result is kept as it is, even when the
// sign changes or high bits drop out.
TEST_F(TVariantFunctionsTest, ShiftsTakeTheCountModuloTheWidth) {
  // SHR fills with zeros, also for signed values: int32 -1 by 28 leaves 15. An int8 -1 is
  // 0xFFFFFFFF in the 32-bit working width, so a shift by 1 gives 0x7FFFFFFF, far too large for
  // int8, while a shift by 0 still reads as -1. The count's type matters too: an int32 count makes
  // the work and the result int32, so 128 fits.
  Run({
      {"SHL int8 1 by 6", I8(1), WithConst(I8(6), &TVLRVariant::ShlData), E(bftSignedInt8, "64")},
      {"SHL int8 1 by 7 leaves the type", I8(1), WithConst(I8(7), &TVLRVariant::ShlData), "ERangeError"},
      {"SHL int8 -1 by 1", I8(-1), WithConst(I8(1), &TVLRVariant::ShlData), E(bftSignedInt8, "-2")},
      {"SHL uint8 255 by 1", UI8(255), WithConst(UI8(1), &TVLRVariant::ShlData), "ERangeError"},
      {"SHL int16 by -1 is by 31", I16(1), WithConst(I16(-1), &TVLRVariant::ShlData), "ERangeError"},
      {"SHL uint16 by 32 is by 0", UI16(3), WithConst(UI16(32), &TVLRVariant::ShlData), E(bftUnsignedInt16, "3")},
      {"SHL int32 1 by 31", I32(1), WithConst(I32(31), &TVLRVariant::ShlData), E(bftSignedInt32, "-2147483648")},
      {"SHL int32 1 by 33", I32(1), WithConst(I32(33), &TVLRVariant::ShlData), E(bftSignedInt32, "2")},
      {"SHL uint32 keeps low bits", UI32(0xC0000001u), WithConst(UI32(1), &TVLRVariant::ShlData),
       E(bftUnsignedInt32, "2147483650")},
      {"SHL int8 by an int32 count works in int32", I8(1), WithConst(I32(7), &TVLRVariant::ShlData),
       E(bftSignedInt32, "128")},
      {"SHL int64 1 by 63", I64(1), WithConst(I64(63), &TVLRVariant::ShlData),
       E(bftSignedInt64, "-9223372036854775808")},
      {"SHL int64 1 by 64", I64(1), WithConst(I64(64), &TVLRVariant::ShlData), E(bftSignedInt64, "1")},
      {"SHR int32 -1 by 28 is logical", I32(-1), WithConst(I32(28), &TVLRVariant::ShrData), E(bftSignedInt32, "15")},
      {"SHR int8 -1 by 0", I8(-1), WithConst(I8(0), &TVLRVariant::ShrData), E(bftSignedInt8, "-1")},
      {"SHR int8 -1 by 1", I8(-1), WithConst(I8(1), &TVLRVariant::ShrData), "ERangeError"},
      {"SHR int16 -16 by 2", I16(-16), WithConst(I16(2), &TVLRVariant::ShrData), "ERangeError"},
      {"SHR uint8 128 by 7", UI8(128), WithConst(UI8(7), &TVLRVariant::ShrData), E(bftUnsignedInt8, "1")},
      {"SHR uint32 top bit by 31", UI32(0x80000000u), WithConst(UI32(31), &TVLRVariant::ShrData),
       E(bftUnsignedInt32, "1")},
      {"SHR int64 -1 by 60", I64(-1), WithConst(I64(60), &TVLRVariant::ShrData), E(bftSignedInt64, "15")},
      {"SHR null argument", I32(8), WithConst(Null(bftSignedInt32), &TVLRVariant::ShrData),
       E(bftSignedInt32, "null")},
      {"SHL Booleans", Bool(true), WithConst(Bool(true), &TVLRVariant::ShlData), "vlr 11648"},
      {"SHR double", Dbl(8), WithConst(I32(1), &TVLRVariant::ShrData), "vlr 11649"},
  });
}

// Integers are padded to the type's width, two digits per byte, but that is a minimum: int8 -1 is
// extended to 32 bits and prints as FFFFFFFF. The 0x format also switches to lower-case digits,
// while the $ format keeps upper case.
TEST_F(TVariantFunctionsTest, HexOfTextAndIntegers) {
  const auto hex = [](TVLRHexStringFormat format) { return [format](TVLRVariant& v) { v.HexData(format); }; };
  // Text is written byte by byte, so a wide string shows its low byte first: 0x20AC appears as
  // AC20. A CLOB ends at its first zero byte if it has one, otherwise at its length. Doubles,
  // BLOBs and nulls raise no error but become a null of type bftChar, whatever type they had.
  Run({
      {"int32 255", I32(255), hex(ahexfDefault), E(bftWideChar, "000000FF")},
      {"int32 255 with $", I32(255), hex(ahexfDollar), E(bftWideChar, "$000000FF")},
      {"int32 255 with 0x", I32(255), hex(ahexfC), E(bftWideChar, "0x000000ff")},
      {"uint32 with 0x", UI32(0xDEADBEEFu), hex(ahexfC), E(bftWideChar, "0xdeadbeef")},
      {"int8 5", I8(5), hex(ahexfDefault), E(bftWideChar, "05")},
      {"int8 -1", I8(-1), hex(ahexfDefault), E(bftWideChar, "FFFFFFFF")},
      {"int16 -2", I16(-2), hex(ahexfDefault), E(bftWideChar, "FFFFFFFE")},
      {"uint16", UI16(0x1234), hex(ahexfDefault), E(bftWideChar, "1234")},
      {"uint8", UI8(0xAB), hex(ahexfDollar), E(bftWideChar, "$AB")},
      {"int64 255", I64(255), hex(ahexfDefault), E(bftWideChar, "00000000000000FF")},
      {"int64 -1", I64(-1), hex(ahexfDefault), E(bftWideChar, "FFFFFFFFFFFFFFFF")},
      {"text AB", Vc("AB"), hex(ahexfDefault), E(bftWideChar, "4142")},
      {"text with 0x", Vc("\xAB"), hex(ahexfC), E(bftWideChar, "0xab")},
      {"wide text: UTF-16LE bytes", WVc(u"A\u20AC"), hex(ahexfDefault), E(bftWideChar, "4100AC20")},
      {"CLOB up to its terminator", Raw(bftClob, {'A', 'B', 0, 'C'}), hex(ahexfDefault), E(bftWideChar, "4142")},
      {"CLOB without terminator", Raw(bftClob, {'A', 'B'}), hex(ahexfDefault), E(bftWideChar, "4142")},
      {"double", Dbl(1), hex(ahexfDefault), E(bftChar, "null")},
      {"null int32", Null(bftSignedInt32), hex(ahexfDefault), E(bftChar, "null")},
      {"BLOB", Raw(bftBlob, {1, 2}), hex(ahexfDefault), E(bftChar, "null")},
  });
}

}  // namespace vlr_variant_functions_test
}  // namespace vlr
