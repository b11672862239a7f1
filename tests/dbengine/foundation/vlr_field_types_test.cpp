/*
 * Checks how SQL type names, base types, advanced types and dataset field types translate into one
 * another, with the rows of SQLFieldTypes as the measure. Where several rows share a key the first
 * one decides, so the order of the rows is part of the behaviour. Further tests pin the type
 * predicates by enumerator number, the byte size of typed strings, and the hex and Base64 decoders
 * that return blocks of the shared memory manager.
 */
#include "dbengine/foundation/vlr_field_types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_crc.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_text_formats.h"
#include "platform/rtl/crc32_table.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/text.h"

namespace vlr {
namespace {

// Case does not matter, but the text must match in full: the trailing space in "varchar " is
// enough to make it unknown, as is an empty name.
TEST(FieldTypesTest, SQLNamesToBaseTypes) {
  const struct {
    const char* name;
    TVLRBaseFieldType type;
  } cases[] = {
      {"Float", bftDouble},   {"DOUBLE", bftDouble},    {"float", bftDouble},      {"money", bftCurrency},
      {"bit", bftLogical},    {"guid", bftChar},        {"clob", bftClob},         {"varchar2", bftVarchar},
      {"decimal", bftUnknown}, {"", bftUnknown},        {"blob", bftBlob},         {"AutoIncLargeInt", bftSignedInt64},
      {"widememo", bftWideClob}, {"timestamp", bftDateTime}, {"varchar ", bftUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SQLNameToBaseFieldType(c.name), c.type);
  }
}

TEST(FieldTypesTest, EveryNameFindsItsFirstRowAndTheCRCsDiffer) {
  std::set<std::string> names;
  std::set<uint32_t> crcs;
  for (int i = 0; i < kSQLFieldTypeCount; ++i) {
    const TSQLFieldType& row = SQLFieldTypes[i];
    SCOPED_TRACE(row.SqlName);
    EXPECT_EQ(SQLFieldTypeNameCRCs()[i], AnsiStringCRC32(row.SqlName, false));
    if (!names.insert(row.SqlName).second) continue;  // BLOB stands in four rows
    crcs.insert(SQLFieldTypeNameCRCs()[i]);
    EXPECT_EQ(SQLNameToBaseFieldType(AsciiLowerCase(AnsiStringView(row.SqlName))), row.BaseFieldType);
  }
  EXPECT_EQ(names.size(), 56u);
  // Equal sizes mean that no two distinct names share a CRC, so a CRC points to at most one name.
  EXPECT_EQ(crcs.size(), names.size());
}

// Appends four bytes to prefix so that the engine CRC (start 0, no
// inversion) of the result is target.
std::string ForgeCRC(const std::string& prefix, uint32_t target) {
  // One CRC step is new = (old >> 8) ^ table[index], where index is the low byte of old ^ byte.
  // The steps are first undone from the target to learn the four indexes, then run forward from
  // the prefix to find the bytes that produce them.
  const auto& table = Crc32Table();
  uint8_t index[4];
  uint32_t state = target;
  for (int k = 3; k >= 0; --k) {
    for (int i = 0; i < 256; ++i) {
      // old >> 8 has a zero top byte, so the top byte of the new state is that of the table entry
      // used. These top bytes all differ in the CRC-32 table, which makes the index unique.
      if (table[i] >> 24 == state >> 24) index[k] = static_cast<uint8_t>(i);
    }
    // Undoing a step leaves the low byte of the old state unknown. Four rounds read just the top
    // byte, so the unknown bytes never get there in time to matter.
    state = (state ^ table[index[k]]) << 8;
  }
  uint32_t crc = CRC32(0, prefix.data(), static_cast<int32_t>(prefix.size()));
  std::string result = prefix;
  for (int k = 0; k < 4; ++k) {
    // Since index = (crc ^ byte) & 0xFF, the byte that yields a wanted index is crc ^ index.
    const uint8_t byte = static_cast<uint8_t>((crc ^ index[k]) & 0xFF);
    result += static_cast<char>(byte);
    crc = (crc >> 8) ^ table[index[k]];
  }
  return result;
}

TEST(FieldTypesTest, ANameWithTheCRCOfATypeNameIsNoType) {
  const uint32_t target = AnsiStringCRC32("FLOAT", false);
  std::string forged;
  // Find a forgery that upper-casing leaves alone, so its CRC stays the target.
  for (char c = 'A'; c <= 'Z' && forged.empty(); ++c) {
    for (char d = 'A'; d <= 'Z' && forged.empty(); ++d) {
      const std::string candidate = ForgeCRC(std::string("Q") + c + d, target);
      if (LocaleUpperCaseAnsi(candidate) == candidate) forged = candidate;
    }
  }
  ASSERT_FALSE(forged.empty());
  // Confirms that the forgery reaches the CRC of FLOAT even with case folding. The unknown result
  // below then shows that the text is compared as well.
  ASSERT_EQ(AnsiStringCRC32(forged, true), target);
  EXPECT_EQ(SQLNameToBaseFieldType(forged), bftUnknown);
}

TEST(FieldTypesTest, FirstRowWins) {
  EXPECT_EQ(AdvancedFieldTypeToSQLName(aftDouble), "FLOAT");
  EXPECT_EQ(AdvancedFieldTypeToSQLName(aftChar), "CHAR");
  EXPECT_EQ(AdvancedFieldTypeToSQLName(aftUnknown), "Unknown");
  EXPECT_EQ(AdvancedFieldTypeToBaseFieldType(aftDouble), bftDouble);
  EXPECT_EQ(AdvancedFieldTypeToBaseFieldType(aftTimeStamp), bftDateTime);
  EXPECT_EQ(AdvancedFieldTypeToBaseFieldType(aftUnknown), bftUnknown);
  EXPECT_EQ(BaseFieldTypeToAdvancedFieldType(bftSignedInt32), aftInteger);
  EXPECT_EQ(BaseFieldTypeToAdvancedFieldType(bftBFile), aftUnknown);
  EXPECT_EQ(AdvancedFieldTypeToFieldType(aftAutoIncLargeint), ftLargeint);
  EXPECT_EQ(AdvancedFieldTypeToFieldType(aftChar), ftFixedChar);
  EXPECT_EQ(AdvancedFieldTypeToFieldType(aftUnknown), ftUnknown);
  // Every value of each type against the first row that holds it, or none.
  for (int value = 0; value < 256; ++value) {
    SCOPED_TRACE(value);
    const TSQLFieldType* by_advanced = nullptr;
    const TSQLFieldType* by_base = nullptr;
    const TSQLFieldType* by_field_type = nullptr;
    for (const TSQLFieldType& row : SQLFieldTypes) {
      if (by_advanced == nullptr && row.AdvancedFieldType == value) by_advanced = &row;
      if (by_base == nullptr && row.BaseFieldType == value) by_base = &row;
      if (by_field_type == nullptr && row.FieldType == value) by_field_type = &row;
    }
    const auto advanced = static_cast<TVLRAdvancedFieldType>(value);
    EXPECT_EQ(AdvancedFieldTypeToBaseFieldType(advanced), by_advanced ? by_advanced->BaseFieldType : bftUnknown);
    EXPECT_EQ(AdvancedFieldTypeToFieldType(advanced), by_advanced ? by_advanced->FieldType : ftUnknown);
    EXPECT_EQ(BaseFieldTypeToAdvancedFieldType(static_cast<TVLRBaseFieldType>(value)),
              by_base ? by_base->AdvancedFieldType : aftUnknown);
    // A dataset type without a row has no unknown value to fall back on: DatasetFieldTypes shows
    // ftBCD raising an error instead. Such values are left out here.
    if (by_field_type != nullptr) {
      EXPECT_EQ(FieldTypeToAdvancedFieldType(static_cast<TFieldType>(value)), by_field_type->AdvancedFieldType);
    }
  }

  const struct {
    TVLRBaseFieldType type;
    const char* name;
  } names[] = {{bftChar, "CHAR"},           {bftVarchar, "STRING"},     {bftSignedInt32, "INTEGER"},
               {bftSignedInt8, "SIGNEDINT8"}, {bftSignedInt16, "SIGNEDINT16"}, {bftUnsignedInt32, "UNSIGNEDINT32"},
               {bftDouble, "FLOAT"},         {bftClob, "MEMO"},           {bftWideClob, "WIDEMEMO"},
               {bftBFile, "Unknown"},        {bftUnknown, "Unknown"}};
  for (const auto& c : names) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BaseFieldTypeToSQLName(c.type), c.name);
  }
}

// Several dataset types fold into one advanced type, so the mapping cannot be reversed:
// ftWideString and ftFixedWideChar both become aftWideChar.
TEST(FieldTypesTest, DatasetFieldTypes) {
  const struct {
    TFieldType field_type;
    TVLRAdvancedFieldType type;
  } cases[] = {{ftWideString, aftWideChar}, {ftFixedWideChar, aftWideChar}, {ftFloat, aftDouble},
               {ftAutoInc, aftAutoInc},     {ftLargeint, aftLargeint},      {ftTypedBinary, aftBlob},
               {ftGuid, aftChar},           {ftLongWord, aftCardinal}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.field_type));
    EXPECT_EQ(FieldTypeToAdvancedFieldType(c.field_type), c.type);
  }
  // FAIL leaves the test function, so a call that returns normally is reported. The 8 in the
  // message is the numeric value of ftBCD.
  try {
    FieldTypeToAdvancedFieldType(ftBCD);
    FAIL() << "no error";
  } catch (const EVLRException& e) {
    EXPECT_EQ(U8(e.Message()), "Unknown DataType: '8' - Native error: 30289");
  }
}

TEST(FieldTypesTest, Predicates) {
  // Runs a predicate over the values 0 to count - 1 and returns those it accepts. The expected
  // lists are enumerator numbers, so inserting or reordering an enumerator can break them.
  auto trues = [](auto predicate, int count) {
    std::vector<int> result;
    for (int i = 0; i < count; ++i) {
      if (predicate(i)) result.push_back(i);
    }
    return result;
  };
  using V = std::vector<int>;
  // The parameter type of p selects the overload where a name such as IsStringBaseFieldType exists
  // for both enumerations.
  auto base = [](bool (*p)(TVLRBaseFieldType)) { return [p](int i) { return p(TVLRBaseFieldType(i)); }; };
  auto adv = [](bool (*p)(TVLRAdvancedFieldType)) { return [p](int i) { return p(TVLRAdvancedFieldType(i)); }; };
  EXPECT_EQ(trues(base(IsBLOBBaseFieldType), 26), (V{18, 19, 20}));
  EXPECT_EQ(trues(adv(IsBLOBAdvancedFieldType), 36), (V{31, 32, 33, 34, 35}));
  EXPECT_EQ(trues(base(IsVarcharBaseFieldType), 26), (V{3, 4}));
  EXPECT_EQ(trues(adv(IsVarcharAdvancedFieldType), 36), (V{2, 4}));
  // Value 18 is a BLOB type too, but not one treated as text, so just 19 and 20 join the four
  // string types.
  EXPECT_EQ(trues(base(IsStringOrClobBaseFieldType), 26), (V{1, 2, 3, 4, 19, 20}));
  EXPECT_EQ(trues(base(IsStringBaseFieldType), 26), (V{1, 2, 3, 4}));
  EXPECT_EQ(trues(adv(IsStringBaseFieldType), 36), (V{1, 2, 3, 4}));
  EXPECT_EQ(trues(base(IsWideBaseFieldType), 26), (V{2, 4, 20}));
  EXPECT_EQ(trues(adv(IsWideAdvancedFieldType), 36), (V{3, 4, 35}));
  EXPECT_EQ(trues(adv(IsBytesAdvancedFieldType), 36), (V{29, 30}));
  EXPECT_EQ(trues(adv(IsAutoIncAdvancedFieldType), 36), (V{12, 13, 14, 15, 16, 17, 18, 19}));
  EXPECT_EQ(trues(base(IsNumericBaseFieldType), 26), (V{5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 22}));
  EXPECT_EQ(trues(base(IsIntegerBaseFieldType), 26), (V{5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(trues(base(IsDateTimeBaseFieldType), 26), (V{15, 16, 17}));
  EXPECT_EQ(trues(adv(IsScalarAdvancedFieldType), 36).size(), 28u);
  EXPECT_FALSE(IsScalarAdvancedFieldType(aftBytes));
}

TEST(FieldTypesTest, DisplayNamesBelongToTheirTypes) {
  std::set<int> types;
  for (const auto& desc : VLRFieldTypeDescs) types.insert(desc.AdvancedFieldType);
  EXPECT_EQ(types.size(), 35u);  // every advanced type but aftUnknown, once
  EXPECT_EQ(types.count(aftUnknown), 0u);
  EXPECT_STREQ(VLRFieldTypeDescs[1].Name, "Varchar");
  EXPECT_EQ(VLRFieldTypeDescs[1].AdvancedFieldType, aftString);
}

// The type says how the untyped pointer is read. Wide types count 16-bit units up to a zero unit
// and give two bytes for each; aftString and aftMemo stop at the first zero byte. The terminator
// is not counted.
TEST(FieldTypesTest, StrDataSize) {
  const char16_t wide[] = u"\u0100b";  // bytes 00 01 62 00: a zero byte is not the end
  EXPECT_EQ(StrDataSize(wide, aftWideString), 4);
  EXPECT_EQ(StrDataSize(u"ab", aftWideChar), 4);
  EXPECT_EQ(StrDataSize("ab", aftString), 2);
  EXPECT_EQ(StrDataSize("ab", aftMemo), 2);
  EXPECT_EQ(StrDataSize(wide, aftString), 0);  // read as ANSI: the first byte ends it
  EXPECT_EQ(StrDataSize(nullptr, aftWideMemo), 0);
}

TEST(FieldTypesTest, BlobTextsIntoMemoryManagerBlocks) {
  // Has to exist before the decoders run, since their blocks come from the shared manager and must
  // go back to it.
  TMemoryManagerUsage usage;
  const uint8_t bytes[] = {0x41, 0xFF};
  // 0x41 0xFF is 01000001 11111111, cut into 010000, 011111 and 1111 padded to 111100. These are
  // 16, 31 and 60, which Base64 writes as Q, f and 8, with = filling the fourth place.
  EXPECT_EQ(EncodeMIME64(bytes, 2), u"Qf8=");
  EXPECT_EQ(EncodeMIME64(bytes, 0), u"");
  for (void* block : {DecodeHEXToBuffer(u"41FF"), DecodeMIME64ToBuffer(u"Qf8=")}) {
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(usage.Manager().GetMemoryBufferSize(block), 2);
    EXPECT_EQ(std::memcmp(block, bytes, 2), 0);
    usage.Manager().FreeAndNilMem(block);
  }
  // Nothing decoded gives a null pointer and not an empty block. The Base64 decoder treats "!!"
  // that way too, whereas the hex decoder raises an error on a character that is no digit.
  EXPECT_EQ(DecodeHEXToBuffer(u""), nullptr);
  EXPECT_EQ(DecodeMIME64ToBuffer(u"!!"), nullptr);
  EXPECT_THROW(DecodeHEXToBuffer(u"41 FF"), ETextFormatError);
  EXPECT_THROW(DecodeHEXToBuffer(u"4\u0125"), ETextFormatError);
  // Also shows that the two failed hex decodes left nothing allocated.
  EXPECT_EQ(usage.Manager().TotalMemAllocated(), 0);
}

}  // namespace
}  // namespace vlr
