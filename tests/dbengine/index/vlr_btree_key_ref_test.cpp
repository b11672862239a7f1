/*
 * Checks how index keys are built from records and ordered, since a stored row can be found again
 * only if both agree. A key is a run of parts, each a null flag byte followed by the value's
 * bytes. The comparison tests build parts and keys by hand and need no table; the integer tests
 * then hold the in-place compare to the results of CompareKeys. The layout tests define fields,
 * name them in an index, call Assign and match the bytes made from a record against hand-built
 * ones.
 */
#include "dbengine/index/vlr_btree_key_ref.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "dbengine/tables/vlr_field_data.h"
#include "dbengine/tables/vlr_field_def.h"
#include "dbengine/tables/vlr_index_def.h"
#include "tests/dbengine/index/btree_test_util.h"

namespace vlr::btree_test {
namespace {

using test_util::FailureCode;

// CompareKeys receives bare pointers without lengths, so both buffers must be as long as the parts
// say. The tests expect exactly -1, 0 or 1, not just a sign.
int32_t Compare(const std::vector<TVLRKeyPart>& parts, const Bytes& a, const Bytes& b) {
  TVLRBTreeKeyRef key_ref;
  key_ref.AssignParts(parts);
  return key_ref.CompareKeys(a.data(), b.data());
}

// The order of text keys decides where stored rows are found; it must not
// move between runs, machines or locales.
TEST(BTreeKeyTest, TheCollationOfTextKeysIsPinned) {
  // Case only breaks ties between equal letters, lower case first: "a" precedes "A", yet "B" still
  // follows "a". Plain byte order would give the opposite in both rows, because 'A' and 'B' are
  // smaller bytes than 'a'.
  const struct {
    const char* a;
    const char* b;
    int32_t with_case;
    int32_t without_case;
  } cases[] = {
      {"a", "b", -1, -1},
      {"a", "A", -1, 0},
      {"readme.txt", "README.TXT", -1, 0},
      {"B", "a", 1, 1},
      {"e", "\xE9", -1, -1},  // e < é: accents count, case or not
      {"\xE9", "f", -1, -1},
      {"\xC9", "\xE9", 1, 0},  // É vs é
      {"1", "9", -1, -1},
      {"10", "9", -1, -1},    // digit by digit
      {"9", "a", -1, -1},     // digits before letters
      {"-", "a", -1, -1},     // punctuation before digits and letters
      {"a-b", "ab", -1, -1},  // and it counts
      {"_", "-", -1, -1},
      {" ", "!", -1, -1},
      {"movie_1.swf", "movie-1.swf", -1, -1},
      {"", "a", -1, -1},
      {"", "", 0, 0},
      {"abc", "abc", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const std::u16string wide_a = AnsiToWide(c.a), wide_b = AnsiToWide(c.b);
    for (bool case_insensitive : {false, true}) {
      const int32_t expected = case_insensitive ? c.without_case : c.with_case;
      // The size is in bytes and has to cover the terminator, so 16 leaves 15 ANSI characters.
      const std::vector<TVLRKeyPart> ansi = {Part(bftVarchar, 16, false, case_insensitive)};
      EXPECT_EQ(Compare(ansi, TKey().Text(c.a, 16), TKey().Text(c.b, 16)), expected);
      // Swapping the operands must flip the sign; an order that is not symmetric would send a
      // search down the wrong branch.
      EXPECT_EQ(Compare(ansi, TKey().Text(c.b, 16), TKey().Text(c.a, 16)), -expected);
      // 34 bytes are 16 UTF-16 units and a terminator. Wide and ANSI columns must sort the same
      // text alike.
      const std::vector<TVLRKeyPart> wide = {Part(bftWideVarchar, 34, false, case_insensitive)};
      EXPECT_EQ(Compare(wide, TKey().Wide(wide_a, 34), TKey().Wide(wide_b, 34)), expected);
      const std::vector<TVLRKeyPart> descending = {Part(bftVarchar, 16, true, case_insensitive)};
      EXPECT_EQ(Compare(descending, TKey().Text(c.a, 16), TKey().Text(c.b, 16)), -expected);
    }
  }
}

TEST(BTreeKeyTest, ValuesCompareByTheirType) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const long double extended_nan = std::numeric_limits<long double>::quiet_NaN();
  // The size argument is there for extended values: an x87 long double is padded to 12 or 16 bytes
  // in memory, but its value is the first 10. The copy is bounded by both sizes, so it neither
  // overruns the buffer nor reads past the value.
  const auto bytes = [](auto value, size_t size = sizeof(value)) {
    Bytes out(size, 0);
    std::memcpy(out.data(), &value, std::min(size, sizeof(value)));
    return out;
  };
  // The date takes the first four bytes and the time the next four, and they must be compared in
  // that order. Read as one little-endian 64-bit integer the time would weigh more, and (2, 0)
  // would wrongly come before (1, 9).
  const auto date_time = [](int32_t date, int32_t time) {
    Bytes out(8);
    std::memcpy(out.data(), &date, 4);
    std::memcpy(out.data() + 4, &time, 4);
    return out;
  };
  // Several rows rule out shortcuts. Subtracting the int32 limits, minimum less maximum, wraps to
  // 1 and would reverse their order. Logical values can't be compared as integers, since -1 is
  // true and must follow 0, while 2 and 1 are both true and equal. Nor can doubles be compared by
  // their bytes, as -0.0 and 0.0 differ in the sign bit but are equal.
  const struct {
    const char* name;
    TVLRBaseFieldType type;
    Bytes a, b;
    int32_t expected;
  } cases[] = {
      {"int8", bftSignedInt8, bytes(int8_t{-1}), bytes(int8_t{1}), -1},
      {"uint8", bftUnsignedInt8, bytes(uint8_t{255}), bytes(uint8_t{1}), 1},
      {"int16", bftSignedInt16, bytes(int16_t{-300}), bytes(int16_t{200}), -1},
      {"uint16", bftUnsignedInt16, bytes(uint16_t{65535}), bytes(uint16_t{1}), 1},
      {"int32", bftSignedInt32, bytes(int32_t{-5}), bytes(int32_t{-5}), 0},
      {"int32 far apart", bftSignedInt32, bytes(std::numeric_limits<int32_t>::min()), bytes(std::numeric_limits<int32_t>::max()), -1},
      {"uint32", bftUnsignedInt32, bytes(uint32_t{0xFFFFFFFF}), bytes(uint32_t{1}), 1},
      {"int64", bftSignedInt64, bytes(int64_t{-1} << 40), bytes(int64_t{1}), -1},
      {"date", bftDate, bytes(int32_t{738000}), bytes(int32_t{1}), 1},
      {"time", bftTime, bytes(int32_t{-1}), bytes(int32_t{0}), -1},
      {"single", bftSingle, bytes(-0.5f), bytes(0.25f), -1},
      {"double", bftDouble, bytes(1e-300), bytes(0.0), 1},
      {"negative zero", bftDouble, bytes(-0.0), bytes(0.0), 0},
      {"currency", bftCurrency, bytes(-12.5), bytes(3.0), -1},
      {"extended", bftExtended, bytes(1.0L, 10), bytes(1.5L, 10), -1},
      {"date-time by date", bftDateTime, date_time(2, 0), date_time(1, 9), 1},
      {"date-time by time", bftDateTime, date_time(1, 5), date_time(1, 6), -1},
      {"false before true", bftLogical, bytes(int16_t{0}), bytes(int16_t{-1}), -1},
      {"every true is true", bftLogical, bytes(int16_t{2}), bytes(int16_t{1}), 0},
      // A value that is not a number has one place: after every number.
      {"NaN after infinity", bftDouble, bytes(nan), bytes(HUGE_VAL), 1},
      {"NaN equals NaN", bftDouble, bytes(nan), bytes(-nan), 0},
      {"number before NaN", bftSingle, bytes(-1e30f), bytes(std::nanf("")), -1},
      {"extended NaN", bftExtended, bytes(extended_nan, 10), bytes(0.0L, 10), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t size = static_cast<int32_t>(c.a.size());
    const std::vector<TVLRKeyPart> parts = {Part(c.type, size)};
    // The leading 0 is the null flag of a value that is present; without it the first value byte
    // would be taken for the flag.
    EXPECT_EQ(Compare(parts, TKey().Raw({0}).Raw(c.a), TKey().Raw({0}).Raw(c.b)), c.expected);
    EXPECT_EQ(Compare(parts, TKey().Raw({0}).Raw(c.b), TKey().Raw({0}).Raw(c.a)), -c.expected);
  }
}

// The flag is looked at before the value, so a null precedes even the lowest int32. Descending
// reverses the whole part, nulls included.
TEST(BTreeKeyTest, NullsComeFirstAndEqualEachOther) {
  const std::vector<TVLRKeyPart> ascending = {Part(bftSignedInt32, 4)};
  const std::vector<TVLRKeyPart> descending = {Part(bftSignedInt32, 4, true)};
  const Bytes null = TKey().Null(4);
  const Bytes null_with_bytes = TKey().Raw({1, 9, 9, 9, 9});  // bytes after a null flag are not read
  const Bytes lowest = TKey().Int(std::numeric_limits<int32_t>::min());
  EXPECT_EQ(Compare(ascending, null, lowest), -1);
  EXPECT_EQ(Compare(ascending, null, null_with_bytes), 0);
  EXPECT_EQ(Compare(descending, null, lowest), 1);  // last in a descending column
}

// (1, 'b') before (1, 'a') when the second column is descending; a compare
// count of 1 sees only the first column.
TEST(BTreeKeyTest, ColumnsCompareInOrderOverTheCompareCount) {
  TVLRBTreeKeyRef key_ref;
  key_ref.AssignParts({Part(bftSignedInt32, 4), Part(bftVarchar, 4, true)});
  const Bytes b = TKey().Int(1).Text("b", 4);
  const Bytes a = TKey().Int(1).Text("a", 4);
  // Its second column would put "z" before "a" in descending order, so the results below show that
  // the first column decides and the second counts only on a tie.
  const Bytes two = TKey().Int(2).Text("z", 4);
  EXPECT_EQ(key_ref.CompareKeys(b.data(), a.data()), -1);
  EXPECT_EQ(key_ref.CompareKeys(a.data(), two.data()), -1);
  {
    // The scope lowers the count for searches on a key prefix and puts it back when the block
    // ends, which the check after the block relies on.
    TVLRCompareFieldCountScope scope(key_ref, 1);
    EXPECT_EQ(key_ref.CompareKeys(b.data(), a.data()), 0);
    EXPECT_EQ(key_ref.CompareKeys(a.data(), two.data()), -1);
  }
  EXPECT_EQ(key_ref.CompareFieldCount(), 2);
}

TEST(BTreeKeyTest, PartsWithoutAnOrderFailAtTheirFirstComparison) {
  for (TVLRBaseFieldType type : {bftBlob, bftBytes, bftVarBytes}) {
    SCOPED_TRACE(type);
    const std::vector<TVLRKeyPart> parts = {Part(type, 8)};
    // One flag byte of 0 and eight value bytes: the part is not null, so the comparison can't be
    // settled by the flag. Both operands are the same buffer, and even identical bytes must not
    // pass as equal for these types.
    const Bytes key = TKey().Raw(Bytes(9, 0));
    EXPECT_EQ(FailureCode([&] { Compare(parts, key, key); }), 30047);
  }
}

// A search over one integer column compares in place (TVLRIntegerKeyCompare);
// it must order every pair of keys as CompareKeys does, signs, nulls and
// descending columns included, or a search would miss stored keys.
template <class T>
void ExpectInPlaceCompareAsCompareKeys(TVLRBaseFieldType type, TVLRKeyCompareKind kind) {
  for (bool descending : {false, true}) {
    SCOPED_TRACE(descending ? "descending" : "ascending");
    TVLRBTreeKeyRef key_ref;
    key_ref.AssignParts({Part(type, sizeof(T), descending)});
    // The kind tells which integer type the in-place compare may read the key as. With a wrong
    // kind the comparisons below would mean nothing, so the assertion leaves this function, though
    // not the test that called it.
    ASSERT_EQ(key_ref.CompareKind(), kind);
    const std::vector<Bytes> keys = EdgeKeys<T>(sizeof(T));
    for (const Bytes& a : keys) {
      // Built once for the sought key and then applied to each other key, as a search does. The
      // sought key is the left operand, so swapping the two would reverse the results.
      const TVLRIntegerKeyCompare<T> compare(key_ref, a.data());
      for (const Bytes& b : keys) {
        EXPECT_EQ(compare(b.data()), key_ref.CompareKeys(a.data(), b.data()))
            << testing::PrintToString(a) << " vs " << testing::PrintToString(b);
      }
    }
  }
}

TEST(BTreeKeyTest, IntegerColumnsCompareInPlaceInTheOrderOfCompareKeys) {
  {
    SCOPED_TRACE("int8");
    ExpectInPlaceCompareAsCompareKeys<int8_t>(bftSignedInt8, TVLRKeyCompareKind::SignedInt8);
  }
  {
    SCOPED_TRACE("int16");
    ExpectInPlaceCompareAsCompareKeys<int16_t>(bftSignedInt16, TVLRKeyCompareKind::SignedInt16);
  }
  // Dates and times are kept as signed 32-bit integers, so they share the kind of int32.
  for (TVLRBaseFieldType type : {bftSignedInt32, bftDate, bftTime}) {
    SCOPED_TRACE(type);
    ExpectInPlaceCompareAsCompareKeys<int32_t>(type, TVLRKeyCompareKind::SignedInt32);
  }
  {
    SCOPED_TRACE("int64");
    ExpectInPlaceCompareAsCompareKeys<int64_t>(bftSignedInt64, TVLRKeyCompareKind::SignedInt64);
  }
  {
    SCOPED_TRACE("uint8");
    ExpectInPlaceCompareAsCompareKeys<uint8_t>(bftUnsignedInt8, TVLRKeyCompareKind::UnsignedInt8);
  }
  {
    SCOPED_TRACE("uint16");
    ExpectInPlaceCompareAsCompareKeys<uint16_t>(bftUnsignedInt16, TVLRKeyCompareKind::UnsignedInt16);
  }
  {
    SCOPED_TRACE("uint32");
    ExpectInPlaceCompareAsCompareKeys<uint32_t>(bftUnsignedInt32, TVLRKeyCompareKind::UnsignedInt32);
  }
}

class BTreeKeyLayoutTest : public TreeTest {
 protected:
  // The order of these calls sets the field numbers the tests use: 0 is Id, 1 is Name, 2 is Size.
  // Offsets are calculated once all three are defined, because the tests read them to place values
  // in a record.
  BTreeKeyLayoutTest() {
    Field(u"Id", bftSignedInt32, 0);
    Field(u"Name", bftVarchar, 6);
    Field(u"Size", bftSignedInt64, 0);
    FFields.RecalcFieldOffsets();
  }
  void Field(const char16_t* name, TVLRBaseFieldType type, int32_t size) {
    TVLRFieldDef* field = FFields.AddCreated();
    field->SetName(name);
    field->SetFieldDefDataType(type, size);
  }
  // Hands out the fixture's single index, so a second call rewrites the columns of the first.
  TVLRIndexDef& Index(const std::vector<const char16_t*>& columns) {
    FIndex.SetColumnCount(static_cast<int32_t>(columns.size()));
    for (size_t i = 0; i < columns.size(); ++i) {
      FIndex.GetIndexColumn(static_cast<int32_t>(i)).SetFieldName(columns[i]);
    }
    return FIndex;
  }

  TVLRFieldDefs FFields;
  TVLRIndexDef FIndex;
};

TEST_F(BTreeKeyLayoutTest, KeysAreBuiltFromTheRecordsFields) {
  // The index names its fields in another case and another order than the table does, so Assign
  // has to find them by name regardless of case.
  TVLRIndexDef& index = Index({u"size", u"NAME"});
  index.GetIndexColumn(1).SetDescending(true);
  index.GetIndexColumn(1).SetCaseInsensitive(true);
  TVLRBTreeKeyRef key_ref;
  key_ref.Assign(index, &FFields);
  ASSERT_EQ(key_ref.PartCount(), 2);
  // Size takes a flag and 8 bytes, Name a flag, 6 characters and a terminator.
  EXPECT_EQ(key_ref.KeySize(), 9 + 8);
  const TVLRKeyPart& name = key_ref.Part(1);
  // FieldNo counts in the table, not in the index; that both are 1 here is chance.
  EXPECT_EQ(name.FieldNo, 1);
  EXPECT_EQ(name.OffsetInKeyBuffer, 9);
  EXPECT_EQ(name.OffsetInRecordBuffer, FFields.GetDef(1)->MemoryOffset());
  // The part's size includes its flag byte, unlike the 7 bytes given to TKey below.
  EXPECT_EQ(name.Size, 8);
  EXPECT_TRUE(name.Descending);
  EXPECT_TRUE(name.CaseInsensitive);

  Bytes record(static_cast<size_t>(FFields.GetMemoryRecordBufferSize()), 0);
  const int64_t size = 1234567890123;
  std::memcpy(record.data() + FFields.GetDef(2)->MemoryOffset(), &size, 8);
  // Three bytes, so that the terminator is copied too.
  std::memcpy(record.data() + FFields.GetDef(1)->MemoryOffset(), "ab", 3);
  TVLRKeyBuffer key = key_ref.AllocKeyBuffer();
  key_ref.MakeKeyFromRecordBuffer(record.data(), key.data());
  EXPECT_EQ(key, TKey().Value(size).Text("ab", 7).Get());
  // Only the null mark changes: "ab" stays in the record and in the reused key buffer. The key
  // must still come out as that of a null, with no trace of the old text.
  SetFieldNull(record.data(), 1, true);
  key_ref.MakeKeyFromRecordBuffer(record.data(), key.data());
  EXPECT_EQ(key, TKey().Value(size).Null(7).Get());
}

// A key made before serves a record only when the record makes its very
// bytes: a key that compares equal (another case of a case-insensitive
// text) or differs behind a null's flag does not.
TEST_F(BTreeKeyLayoutTest, ARecordMakesOnlyTheKeyOfItsOwnBytes) {
  TVLRIndexDef& index = Index({u"size", u"NAME"});
  index.GetIndexColumn(1).SetCaseInsensitive(true);
  TVLRBTreeKeyRef key_ref;
  key_ref.Assign(index, &FFields);
  const int64_t size = 1234567890123;
  const struct {
    const char* What;
    int64_t Size;
    const char* Name;  // null: a null name
    Bytes Key;
    bool Makes;
  } cases[] = {
      {"the same values", size, "ab", TKey().Value(size).Text("ab", 7).Get(), true},
      {"a null name", size, nullptr, TKey().Value(size).Null(7).Get(), true},
      {"another size", size + 1, "ab", TKey().Value(size).Text("ab", 7).Get(), false},
      {"the name in another case", size, "AB", TKey().Value(size).Text("ab", 7).Get(), false},
      {"a name for a null one", size, "ab", TKey().Value(size).Null(7).Get(), false},
      {"a null name for a text", size, nullptr, TKey().Value(size).Text("", 7).Get(), false},
      {"a null part with a stray byte", size, nullptr, [&] {
         // CompareKeys doesn't read the bytes behind a null flag and would call this key equal,
         // but RecordMakesKey must refuse it because the last byte differs.
         Bytes key = TKey().Value(size).Null(7).Get();
         key.back() = 1;
         return key;
       }(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // A fresh zeroed record for each case, so no name is left over from the case before.
    Bytes record(static_cast<size_t>(FFields.GetMemoryRecordBufferSize()), 0);
    std::memcpy(record.data() + FFields.GetDef(2)->MemoryOffset(), &c.Size, 8);
    if (c.Name != nullptr) std::memcpy(record.data() + FFields.GetDef(1)->MemoryOffset(), c.Name, 3);
    SetFieldNull(record.data(), 1, c.Name == nullptr);
    EXPECT_EQ(key_ref.RecordMakesKey(record.data(), c.Key.data()), c.Makes);
  }
}

TEST_F(BTreeKeyLayoutTest, ColumnsMustNameFields) {
  TVLRBTreeKeyRef key_ref;
  EXPECT_EQ(FailureCode([&] { key_ref.Assign(Index({u"Id", u"Colour"}), &FFields); }), 20043);
  // Id is a valid column, so the failure can come only from the missing field definitions.
  EXPECT_EQ(FailureCode([&] { key_ref.Assign(Index({u"Id"}), nullptr); }), 20045);
}

// A record's key for one operation lives on the stack up to kInlineSize
// bytes and on the heap beyond: around that bound and for the longest key a
// page takes, with the text column set, empty and null, the key's bytes are
// those the layout's own buffer gets.
TEST(BTreeRecordKeyTest, KeysOnTheStackAndOnTheHeapAreTheLayoutsKeys) {
  // The key is 7 bytes longer than the text: a flag and a terminator around the characters, then a
  // flag and 4 bytes for Id. The first four lengths therefore give keys of kInlineSize - 1,
  // kInlineSize, kInlineSize + 1 and kInlineSize + 2 bytes, two on each side of the bound.
  for (int32_t chars : {TVLRRecordKey::kInlineSize - 8, TVLRRecordKey::kInlineSize - 7,
                        TVLRRecordKey::kInlineSize - 6, TVLRRecordKey::kInlineSize - 5, 2024}) {
    TVLRFieldDefs fields;
    for (const auto& [name, type, size] : {std::tuple{u"Id", bftSignedInt32, 0}, std::tuple{u"Name", bftChar, chars}}) {
      TVLRFieldDef* field = fields.AddCreated();
      field->SetName(name);
      field->SetFieldDefDataType(type, size);
    }
    fields.RecalcFieldOffsets();
    TVLRIndexDef index;
    index.SetColumnCount(2);
    // Name comes first in the key although it is the second field, so a text part of the wrong
    // length would also displace Id behind it.
    index.GetIndexColumn(0).SetFieldName(u"Name");
    index.GetIndexColumn(1).SetFieldName(u"Id");
    TVLRBTreeKeyRef key_ref;
    key_ref.Assign(index, &fields);
    SCOPED_TRACE(key_ref.KeySize());

    Bytes record(static_cast<size_t>(fields.GetMemoryRecordBufferSize()), 0);
    const int32_t id = -123456;
    std::memcpy(record.data() + fields.GetDef(0)->MemoryOffset(), &id, 4);
    for (const std::string& text : {std::string(static_cast<size_t>(chars), 'x'), std::string()}) {
      for (bool null : {false, true}) {
        // The record isn't cleared between texts: the empty one writes just a terminator and
        // leaves the earlier x's behind it. Both ways of making the key must treat such remains
        // alike.
        std::memcpy(record.data() + fields.GetDef(1)->MemoryOffset(), text.c_str(), text.size() + 1);
        SetFieldNull(record.data(), 1, null);
        TVLRKeyBuffer expected = key_ref.AllocKeyBuffer();
        key_ref.MakeKeyFromRecordBuffer(record.data(), expected.data());
        const TVLRRecordKey key(key_ref, record.data());
        EXPECT_EQ(Bytes(key.data(), key.data() + key_ref.KeySize()), expected) << text.size() << " " << null;
      }
    }
  }
}

// 18 + 2 x (key size + 6) bytes must fit a page: on 4096-byte pages a key
// may have 2033 bytes (a char column of 2031 characters), not 2034.
TEST_F(BTreeKeyLayoutTest, APageMustHoldTwoEntries) {
  const auto key_of = [](int32_t size) {
    TVLRBTreeKeyRef key_ref;
    // Part takes the size of the value alone, so one byte is held back for the null flag.
    key_ref.AssignParts({Part(bftChar, size - 1)});
    return key_ref;
  };
  // 18 + 2 x (2033 + 6) is exactly 4096, so the limit itself is still allowed.
  EXPECT_NO_THROW(key_of(2033).CheckFitsPage(4096));
  // One byte more gives 18 + 2 x 2040 = 4098. The message states the entry size, which is the key
  // plus 6 bytes, not the key size.
  const auto [code, message] = test_util::Failure([&] { key_of(2034).CheckFitsPage(4096); });
  EXPECT_EQ(code, 20080);
  EXPECT_EQ(message,
            "Index key is too long: a page of 4096 bytes holds fewer than two entries of 2040 bytes - Native error: 20080");
  // No page size is involved here: a key this long already fails while its parts are assigned.
  EXPECT_EQ(FailureCode([&] { key_of(70000); }), 20080);
}

}  // namespace
}  // namespace vlr::btree_test
