// The engine's two type systems: the stored base type, which decides a
// value's bytes, and the declared advanced type, which keeps what the SQL text
// or the dataset component asked for. The SQL type table ties them to SQL
// type names and to the dataset field types; every look-up takes the first
// row that matches, so the row order decides the results.
#pragma once

#include <array>
#include <cstdint>

#include "platform/db/field_type.h"
#include "platform/rtl/types.h"

namespace vlr {

// Stored in table metadata: DO NOT CHANGE THESE VALUES.
enum TVLRBaseFieldType : uint8_t {
  bftUnknown = 0,
  bftChar = 1,
  bftWideChar = 2,
  bftVarchar = 3,
  bftWideVarchar = 4,
  bftSignedInt8 = 5,
  bftSignedInt16 = 6,
  bftSignedInt32 = 7,
  bftSignedInt64 = 8,
  bftUnsignedInt8 = 9,
  bftUnsignedInt16 = 10,
  bftUnsignedInt32 = 11,
  bftSingle = 12,
  bftDouble = 13,
  bftExtended = 14,
  bftDate = 15,
  bftTime = 16,
  bftDateTime = 17,
  bftBlob = 18,
  bftClob = 19,
  bftWideClob = 20,
  bftLogical = 21,
  bftCurrency = 22,
  bftBytes = 23,
  bftVarBytes = 24,
  bftBFile = 25,
};

// Stored in table metadata: DO NOT CHANGE THESE VALUES.
enum TVLRAdvancedFieldType : uint8_t {
  aftUnknown = 0,
  aftChar = 1,
  aftString = 2,
  aftWideChar = 3,
  aftWideString = 4,
  aftShortint = 5,
  aftSmallint = 6,
  aftInteger = 7,
  aftLargeint = 8,
  aftByte = 9,
  aftWord = 10,
  aftCardinal = 11,
  aftAutoInc = 12,
  aftAutoIncShortint = 13,
  aftAutoIncSmallint = 14,
  aftAutoIncInteger = 15,
  aftAutoIncLargeint = 16,
  aftAutoIncByte = 17,
  aftAutoIncWord = 18,
  aftAutoIncCardinal = 19,
  aftSingle = 20,
  aftDouble = 21,
  aftExtended = 22,
  aftBoolean = 23,
  aftCurrency = 24,
  aftDate = 25,
  aftTime = 26,
  aftDateTime = 27,
  aftTimeStamp = 28,
  aftBytes = 29,
  aftVarBytes = 30,
  aftBlob = 31,
  aftGraphic = 32,
  aftMemo = 33,
  aftFormattedMemo = 34,
  aftWideMemo = 35,
};

struct TSQLFieldType {
  const char* SqlName;
  TVLRAdvancedFieldType AdvancedFieldType;
  TVLRBaseFieldType BaseFieldType;
  TFieldType FieldType;
};

inline constexpr int kSQLFieldTypeCount = 59;
// Rows 1 to 59 of the SQL type table, in look-up order.
extern const std::array<TSQLFieldType, kSQLFieldTypeCount> SQLFieldTypes;
// AnsiStringCRC32 of each row's SqlName (upper case), built on first use.
const std::array<uint32_t, kSQLFieldTypeCount>& SQLFieldTypeNameCRCs();

// Display names of the advanced types ("Varchar" for aftString, ...).
struct TVLRFieldTypeDesc {
  const char* Name;
  TVLRAdvancedFieldType AdvancedFieldType;
};
extern const std::array<TVLRFieldTypeDesc, 35> VLRFieldTypeDescs;

// Look-ups; each answers bftUnknown, aftUnknown, ftUnknown or "Unknown" when
// no row matches.
TVLRBaseFieldType AdvancedFieldTypeToBaseFieldType(TVLRAdvancedFieldType type);
TVLRAdvancedFieldType BaseFieldTypeToAdvancedFieldType(TVLRBaseFieldType type);
// Raises 30289 "Unknown DataType: '<ordinal>'" when no row has the type.
TVLRAdvancedFieldType FieldTypeToAdvancedFieldType(TFieldType type);
TFieldType AdvancedFieldTypeToFieldType(TVLRAdvancedFieldType type);
AnsiString AdvancedFieldTypeToSQLName(TVLRAdvancedFieldType type);
AnsiString BaseFieldTypeToSQLName(TVLRBaseFieldType type);
// The rows of the type table this thread's look-ups walked over: a test seam.
int64_t SQLFieldTypeRowsVisited();
// By the CRC of the upper-cased name, confirmed by the name itself.
TVLRBaseFieldType SQLNameToBaseFieldType(AnsiStringView name);

bool IsBLOBBaseFieldType(TVLRBaseFieldType type);
bool IsBLOBAdvancedFieldType(TVLRAdvancedFieldType type);
bool IsVarcharBaseFieldType(TVLRBaseFieldType type);
bool IsVarcharAdvancedFieldType(TVLRAdvancedFieldType type);
bool IsStringOrClobBaseFieldType(TVLRBaseFieldType type);
// Ordinals 1 to 4: the four text types of either enumeration.
bool IsStringBaseFieldType(TVLRBaseFieldType type);
bool IsStringBaseFieldType(TVLRAdvancedFieldType type);
bool IsWideBaseFieldType(TVLRBaseFieldType type);
bool IsWideAdvancedFieldType(TVLRAdvancedFieldType type);
bool IsBytesAdvancedFieldType(TVLRAdvancedFieldType type);
bool IsAutoIncAdvancedFieldType(TVLRAdvancedFieldType type);
bool IsNumericBaseFieldType(TVLRBaseFieldType type);
bool IsIntegerBaseFieldType(TVLRBaseFieldType type);
bool IsDateTimeBaseFieldType(TVLRBaseFieldType type);
bool IsScalarAdvancedFieldType(TVLRAdvancedFieldType type);

// Byte length of the zero-terminated text in buffer (without the
// terminator): 16-bit units for the wide advanced types, bytes otherwise;
// 0 for null.
int32_t StrDataSize(const void* buffer, TVLRAdvancedFieldType type);

// The MIME64 text of size bytes (a BLOB value in the SQL export).
WideString EncodeMIME64(const void* buffer, int32_t size);
// Decode HEX or MIME64 text (narrowed to ANSI first) into a new block of the
// process-wide memory manager holding exactly the bytes; null when the text
// decodes to nothing. The caller frees the block (GetMemoryBufferSize gives
// its size). A malformed HEX text raises ETextFormatError.
// REQUIRES: the memory manager is acquired.
void* DecodeHEXToBuffer(WideStringView text);
void* DecodeMIME64ToBuffer(WideStringView text);

}  // namespace vlr
