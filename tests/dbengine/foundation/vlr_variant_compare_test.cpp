/*
 * Checks how typed values are ordered and hashed. Most comparisons are rows in a table: small
 * factory functions return setters, and RunCases applies them to two new values, calls Compare and
 * turns the result or the error message into text, so both kinds of outcome fit one column.
 * Separate tests call the memo comparison directly and make sure that comparing operands of the
 * same kind allocates nothing. The hash is checked against fixed numbers and against a slow
 * bitwise reference written here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_variant.h"
#include "vlr_variant_test_util.h"

namespace vlr {
namespace vlr_variant_compare_test {

using namespace testing_variant;
using typed::Null;
using typed::Raw;
using typed::Setter;

Setter Int(int32_t x) { return [x](TVLRVariant& v) { v.SetAsInteger(x); }; }
Setter Card(uint32_t x) { return [x](TVLRVariant& v) { v.SetAsCardinal(x); }; }
Setter Dbl(double x) { return [x](TVLRVariant& v) { v.SetAsDouble(x); }; }
Setter Ext(long double x) { return [x](TVLRVariant& v) { v.SetAsExtended(x); }; }
// The text setters capture the pointer and not the characters, so they should be given string
// literals or other text that lives until the case has run.
Setter Text(const char* x) { return [x](TVLRVariant& v) { v.SetAsString(x); }; }
// Clearing to bftChar first fixes the type, so that SetAsString stores fixed text; on an untyped
// value it would store varchar.
Setter Fixed(const char* x) { return [x](TVLRVariant& v) { v.Clear(bftChar), v.SetAsString(x); }; }
Setter Wide(const char16_t* x) { return [x](TVLRVariant& v) { v.SetAsWideString(x); }; }
Setter Log(bool x) { return [x](TVLRVariant& v) { v.SetAsBoolean(x); }; }
Setter Date(int32_t x) { return [x](TVLRVariant& v) { v.SetAsVLRDate(x); }; }
Setter DT(int32_t d, int32_t t) { return [d, t](TVLRVariant& v) { v.SetAsVLRDateTime({d, t}); }; }
// Takes the characters without their terminator and stops at the first zero byte. Data with
// embedded zeros has to go through Raw.
Setter Bytes(TVLRBaseFieldType t, const char* s) { return Raw(t, std::vector<uint8_t>(s, s + std::strlen(s))); }

// The result is used as an index, so the names have to stay in the order of the TVLRCompareResult
// values. There is no range check.
const char* Name(TVLRCompareResult r) {
  static const char* const names[] = {"Equal", "Lower", "Greater", "LeftNull", "RightNull", "BothNull"};
  return names[r];
}

struct TCompareCase {
  const char* name;
  Setter left, right;
  bool null_logic, case_insensitive, partial_key;
  const char* result;  // a result name or the engine message
};

void RunCases(const std::vector<TCompareCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // New values for every row, so that no type, buffer or limit carries over from the row before.
    TVLRVariant left, right;
    c.left(left);
    c.right(right);
    std::string outcome;
    try {
      outcome = Name(left.Compare(right, c.null_logic, c.case_insensitive, c.partial_key));
    } catch (const EVLRException& e) {
      // An error message becomes the outcome, which lets a row expect a failure in the same way as
      // a result.
      outcome = U8(e.Message());
    }
    EXPECT_EQ(outcome, c.result);
  }
}

class CompareTest : public TVariantTest {};

// With null_logic on, nulls give their own results. With it off they are folded into the order: a
// null is lower than a value and equal to another null. Nulls are settled before the types are
// matched, so a null date and a null blob compare without an error.
TEST_F(CompareTest, NumbersDatesAndNulls) {
  // 4000000000 would turn negative if it were read as a signed 32-bit number. In the extended row,
  // 0.1L is closer to one tenth than the double 0.1, which lies slightly above it; comparing both
  // as doubles would give Equal.
  RunCases({
      {"int and double", Int(5), Dbl(5.0), false, false, false, "Equal"},
      {"unsigned beyond int32", Card(4000000000u), Int(1), false, false, false, "Greater"},
      {"negative and unsigned", Int(-1), Card(0), false, false, false, "Lower"},
      {"extended", Ext(0.1L), Dbl(0.1), false, false, false, "Lower"},
      // A value that is not a number has one place: after every number.
      {"NaN after a number", Dbl(std::nan("")), Dbl(1e308), false, false, false, "Greater"},
      {"number before NaN", Dbl(-1), Dbl(std::nan("")), false, false, false, "Lower"},
      {"NaN after infinity", Ext(std::nanl("")), Ext(HUGE_VALL), false, false, false, "Greater"},
      {"NaN equals NaN", Dbl(std::nan("1")), Dbl(-std::nan("2")), false, false, false, "Equal"},
      {"NaN against an integer", Int(5), Dbl(std::nan("")), false, false, false, "Lower"},
      {"null left", Null(bftSignedInt32), Int(1), true, false, false, "LeftNull"},
      {"null left folded", Null(bftSignedInt32), Int(1), false, false, false, "Lower"},
      {"null right", Int(1), Null(bftVarchar), true, false, false, "RightNull"},
      {"null right folded", Int(1), Null(bftVarchar), false, false, false, "Greater"},
      {"both null", Null(bftDate), Null(bftBlob), true, false, false, "BothNull"},
      {"both null folded", Null(bftDate), Null(bftBlob), false, false, false, "Equal"},
      {"logical", Log(false), Log(true), false, false, false, "Lower"},
      {"date-time by date", DT(2, 0), DT(1, 5), false, false, false, "Greater"},
      {"date-time by time", DT(1, 5), DT(1, 6), false, false, false, "Lower"},
      {"date against its text", Date(693596), Text("1/1/1900"), false, false, false, "Equal"},
      {"date against bad text", Date(693596), Text("abc"), false, false, false,
       "Cannot cast from 'STRING' to 'DATE' - Native error: 30051"},
      {"int and blob", Int(1), Raw(bftBlob, {1}), false, false, false,
       "Cannot compare Incompatible DataTypes: 'INTEGER' and 'BLOB' - Native error: 30044"},
      {"two blobs", Raw(bftBlob, {1}), Raw(bftBlob, {1}), false, false, false,
       "Unknown DataType: 'BLOB' - Native error: 30047"},
      {"two byte strings", Raw(bftBytes, {1}), Raw(bftBytes, {1}), false, false, false,
       "Unknown DataType: 'BYTES' - Native error: 30047"},
  });
}

// A partial key shortens only the left side: "abcd" matches the key "abc", but "abc" stays lower
// than "abcd". The order is that of the locale and not of the codes, so 0xE9 comes before 'f'
// (0x66) and "abc" before "ABC". A number compared with text is taken as text, which puts 12
// before "9". In the odd wide memo the lone last byte counts as a character whose upper half is
// zero.
TEST_F(CompareTest, Texts) {
  RunCases({
      {"prefix is lower", Text("ab"), Text("abc"), false, false, false, "Lower"},
      {"partial key", Text("abcd"), Text("abc"), false, false, true, "Equal"},
      {"partial key shorter left", Text("abc"), Text("abcd"), false, false, true, "Lower"},
      {"case counts", Text("abc"), Text("ABC"), false, false, false, "Lower"},
      {"case ignored", Text("abc"), Text("ABC"), false, true, false, "Equal"},
      {"locale order", Text("\xE9"), Text("f"), false, false, false, "Lower"},
      {"fixed and variable", Fixed("ab"), Text("ab"), false, false, false, "Equal"},
      {"ansi against wide", Text("b"), Wide(u"a"), false, false, false, "Greater"},
      {"wide locale order", Wide(u"\u00E9"), Wide(u"F"), false, true, false, "Lower"},
      {"number as text", Int(12), Text("9"), false, false, false, "Lower"},
      {"memo left", Bytes(bftClob, "abc"), Text("abd"), false, false, false, "Lower"},
      {"memo right", Text("abd"), Bytes(bftClob, "abc"), false, false, false, "Greater"},
      {"memo partial", Bytes(bftClob, "abcdef"), Text("abc"), false, false, true, "Equal"},
      {"blob read as wide text", Raw(bftBlob, {'a', 0, 'b', 0}), Wide(u"ab"), false, false, false, "Equal"},
      {"odd wide memo", Raw(bftWideClob, {'a', 0, 'b'}), Wide(u"ab"), false, false, false, "Equal"},
      // A text memo of the other width than the text reads as its own kind.
      {"wide memo and text", Raw(bftWideClob, {'x', 0}), Text("x"), false, false, false, "Equal"},
      {"longer wide memo", Raw(bftWideClob, {'x', 0, 'x', 0}), Text("x"), false, false, false, "Greater"},
      {"text and longer wide memo", Text("x"), Raw(bftWideClob, {'x', 0, 'x', 0}), false, false, false, "Lower"},
      {"wide memo partial", Raw(bftWideClob, {'x', 0, 'y', 0}), Text("x"), false, false, true, "Equal"},
      {"wide memo case ignored", Raw(bftWideClob, {'A', 0}), Text("a"), false, true, false, "Equal"},
      {"memo and wide text", Bytes(bftClob, "ab"), Wide(u"ab"), false, false, false, "Equal"},
      {"wide text and longer memo", Wide(u"a"), Bytes(bftClob, "ab"), false, false, false, "Lower"},
      {"null memo", Null(bftClob), Text("a"), true, false, false, "LeftNull"},
      {"text and null memo", Text("a"), Null(bftClob), true, false, false, "RightNull"},
      {"two clobs", Bytes(bftClob, "b"), Bytes(bftClob, "a"), false, false, false, "Greater"},
  });
}

TEST_F(CompareTest, MemoComparisonReturnsNullsUnfolded) {
  TVLRVariant memo(bftClob), text;
  text.SetAsString("a");
  // The first argument tells whether the memo is the right operand, so the same null memo is
  // reported on either side. Compare would fold such a result when null_logic is off; whoever
  // calls this method directly has to handle the null results.
  EXPECT_EQ(memo.CompareMemoAndAnsiString(false, text, false, false, false), cmprLeftNull);
  EXPECT_EQ(memo.CompareMemoAndAnsiString(true, text, false, false, false), cmprRightNull);
}

// Fixed and variable text count as the same kind, so they are compared in place, just as two
// integers are.
TEST_F(CompareTest, SameKindOperandsCompareWithoutAllocating) {
  TVLRVariant a, b, c, d;
  a.Clear(bftChar);
  a.SetAsString("abc");
  b.SetAsString("abd");
  c.SetAsInteger(1);
  d.SetAsInteger(2);
  // Read after the values are set, because setting them may allocate as well.
  const int64_t calls = MemoryManager()->GetMemCallCount();
  EXPECT_EQ(a.Compare(b, false, false, false), cmprLower);
  EXPECT_EQ(c.Compare(d, false, false, false), cmprLower);
  EXPECT_EQ(MemoryManager()->GetMemCallCount(), calls);
}

// The engine CRC, bit by bit: reflected polynomial 0xEDB88320, the given
// start, no inversion.
uint32_t ReferenceCrc(uint32_t crc, const std::vector<uint8_t>& data) {
  for (uint8_t byte : data) {
    crc ^= byte;
    // The subtraction builds a mask from the lowest bit: 1 gives 0xFFFFFFFF and applies the
    // polynomial, 0 gives 0 and leaves a plain shift. Unsigned arithmetic makes the wrap well
    // defined.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc;
}

uint32_t ReferenceHash(const std::vector<uint8_t>& data) {
  uint32_t h = ReferenceCrc(0xDE3C6A08u, data);
  // Up to ten bytes are also added to the CRC one by one, wrapping at 32 bits; from eleven bytes
  // on the CRC stands alone.
  if (data.size() <= 10) {
    for (uint8_t byte : data) h += byte;
  }
  return h;
}

TEST_F(CompareTest, BinaryHashKnownAnswers) {
  TVLRVariant one;
  one.SetAsInteger(1);
  EXPECT_EQ(one.GetBinaryHash(), 0x2AD08751u);
  // Holds the reference to the same fixed number, so that an error shared by the engine and the
  // reference would not go unnoticed.
  EXPECT_EQ(ReferenceHash({1, 0, 0, 0}), 0x2AD08751u);

  TVLRVariant abc;
  abc.SetAsString("abc");
  EXPECT_EQ(abc.GetBinaryHash(), 0x740B3742u);

  // Null has a fixed hash of its own, different from the start value that empty data would give.
  // It is the same whether the value never had data or was set to null later.
  TVLRVariant null_value(bftSignedInt32);
  EXPECT_EQ(null_value.GetBinaryHash(), 0x73B58EAFu);
  one.SetNull();
  EXPECT_EQ(one.GetBinaryHash(), 0x73B58EAFu);
}

// Text is hashed up to its terminator, which is left out, so anything stored behind it has no
// influence. Fixed, variable and memo text with the same characters therefore hash alike, while
// wide text differs because both bytes of each character count. The rows with ten and eleven bytes
// sit on either side of the summing limit.
TEST_F(CompareTest, BinaryHashCoversTheDataOnly) {
  const struct {
    const char* name;
    Setter value;
    // The bytes expected to enter the hash, which may be fewer than the value stores.
    std::vector<uint8_t> hashed;
  } cases[] = {
      {"fixed text", Fixed("abc"), {'a', 'b', 'c'}},
      {"text with bytes after its terminator", Raw(bftVarchar, {'a', 'b', 'c', 0, 'z', 'z'}), {'a', 'b', 'c'}},
      {"clob without terminator", Bytes(bftClob, "abc"), {'a', 'b', 'c'}},
      {"wide text", Wide(u"ab"), {'a', 0, 'b', 0}},
      {"eleven bytes are not summed", Bytes(bftBlob, "hello world"),
       {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
      {"ten bytes are", Bytes(bftBlob, "0123456789"), {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}},
      {"date-time", DT(1, 2), {1, 0, 0, 0, 2, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TVLRVariant v;
    c.value(v);
    EXPECT_EQ(v.GetBinaryHash(), ReferenceHash(c.hashed));
  }
}

}  // namespace vlr_variant_compare_test
}  // namespace vlr
