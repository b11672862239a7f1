/*
 * Translates between SQL type names and the advanced, base and data-access types, all from the one
 * table SQLFieldTypes. Where several rows share a type the first one decides, so the row order is
 * part of the behaviour. Conversions between enums use an index of first rows, names of types are
 * found by walking the rows, and types of names through a table of CRCs; the index and the CRCs
 * are built once on first use and then only read. The category tests depend on enumerator values,
 * and the last functions measure terminated text and encode or decode binary data.
 */
#include "vlr_field_types.h"

#include <array>
#include <cassert>
#include <cstring>

#include "platform/rtl/locale.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "vlr_crc.h"
#include "vlr_exception.h"
#include "vlr_memory_manager.h"
#include "vlr_messages.h"
#include "vlr_text_formats.h"

namespace vlr {

// Put a new alias below the row that is to stay the preferred one. For example, bftDouble leads to
// FLOAT, bftSignedInt32 to INTEGER and aftInteger, and ftWideString to aftWideChar, because those
// rows come first. The four BLOB rows differ only in the data-access type, which lets each of
// those types convert to aftBlob. The row count must equal kSQLFieldTypeCount: extra rows do not
// compile, and missing ones would leave empty entries at the end.
const std::array<TSQLFieldType, kSQLFieldTypeCount> SQLFieldTypes = {{
    {"CHAR", aftChar, bftChar, ftFixedChar},
    {"FIXEDCHAR", aftChar, bftChar, ftFixedChar},
    {"STRING", aftString, bftVarchar, ftString},
    {"VARCHAR", aftString, bftVarchar, ftString},
    {"VARCHAR2", aftString, bftVarchar, ftString},
    {"WIDECHAR", aftWideChar, bftWideChar, ftWideString},
    {"FIXEDWIDECHAR", aftWideChar, bftWideChar, ftFixedWideChar},
    {"WIDESTRING", aftWideString, bftWideVarchar, ftWideString},
    {"WIDEVARCHAR", aftWideString, bftWideVarchar, ftWideString},
    {"SIGNEDINT16", aftSmallint, bftSignedInt16, ftSmallint},
    {"SMALLINT", aftSmallint, bftSignedInt16, ftSmallint},
    {"INTEGER", aftInteger, bftSignedInt32, ftInteger},
    {"SIGNEDINT32", aftInteger, bftSignedInt32, ftInteger},
    {"SIGNEDINT64", aftLargeint, bftSignedInt64, ftLargeint},
    {"LARGEINT", aftLargeint, bftSignedInt64, ftLargeint},
    {"INT64", aftLargeint, bftSignedInt64, ftLargeint},
    {"UNSIGNEDINT16", aftWord, bftUnsignedInt16, ftWord},
    {"WORD", aftWord, bftUnsignedInt16, ftWord},
    {"SIGNEDINT8", aftShortint, bftSignedInt8, ftShortint},
    {"SHORTINT", aftShortint, bftSignedInt8, ftShortint},
    {"UNSIGNEDINT8", aftByte, bftUnsignedInt8, ftByte},
    {"BYTE", aftByte, bftUnsignedInt8, ftByte},
    {"UNSIGNEDINT32", aftCardinal, bftUnsignedInt32, ftLongWord},
    {"CARDINAL", aftCardinal, bftUnsignedInt32, ftLongWord},
    {"AUTOINC", aftAutoInc, bftSignedInt32, ftAutoInc},
    {"AUTOINCSHORTINT", aftAutoIncShortint, bftSignedInt8, ftAutoInc},
    {"AUTOINCSMALLINT", aftAutoIncSmallint, bftSignedInt16, ftAutoInc},
    {"AUTOINCINTEGER", aftAutoIncInteger, bftSignedInt32, ftAutoInc},
    {"AUTOINCLARGEINT", aftAutoIncLargeint, bftSignedInt64, ftLargeint},
    {"AUTOINCBYTE", aftAutoIncByte, bftUnsignedInt8, ftAutoInc},
    {"AUTOINCWORD", aftAutoIncWord, bftUnsignedInt16, ftAutoInc},
    {"AUTOINCCARDINAL", aftAutoIncCardinal, bftUnsignedInt32, ftAutoInc},
    {"FLOAT", aftDouble, bftDouble, ftFloat},
    {"SINGLE", aftSingle, bftSingle, ftFloat},
    {"DOUBLE", aftDouble, bftDouble, ftFloat},
    {"EXTENDED", aftExtended, bftExtended, ftFloat},
    {"LOGICAL", aftBoolean, bftLogical, ftBoolean},
    {"BOOLEAN", aftBoolean, bftLogical, ftBoolean},
    {"BOOL", aftBoolean, bftLogical, ftBoolean},
    {"BIT", aftBoolean, bftLogical, ftBoolean},
    {"CURRENCY", aftCurrency, bftCurrency, ftCurrency},
    {"MONEY", aftCurrency, bftCurrency, ftCurrency},
    {"DATE", aftDate, bftDate, ftDate},
    {"TIME", aftTime, bftTime, ftTime},
    {"DATETIME", aftDateTime, bftDateTime, ftDateTime},
    {"TIMESTAMP", aftTimeStamp, bftDateTime, ftTimeStamp},
    {"BLOB", aftBlob, bftBlob, ftBlob},
    {"BLOB", aftBlob, bftBlob, ftParadoxOle},
    {"BLOB", aftBlob, bftBlob, ftTypedBinary},
    {"BLOB", aftBlob, bftBlob, ftDBaseOle},
    {"GRAPHIC", aftGraphic, bftBlob, ftGraphic},
    {"MEMO", aftMemo, bftClob, ftMemo},
    {"CLOB", aftMemo, bftClob, ftMemo},
    {"FORMATTEDMEMO", aftFormattedMemo, bftClob, ftFmtMemo},
    {"WIDEMEMO", aftWideMemo, bftWideClob, ftWideMemo},
    {"WIDECLOB", aftWideMemo, bftWideClob, ftWideMemo},
    {"GUID", aftChar, bftChar, ftGuid},
    {"BYTES", aftBytes, bftBytes, ftBytes},
    {"VARBYTES", aftVarBytes, bftVarBytes, ftVarBytes},
}};

// One name for each advanced type used in SQLFieldTypes, with no aliases. The names are not always
// the preferred SQL ones: aftString is Varchar here, but STRING is its first SQL row.
const std::array<TVLRFieldTypeDesc, 35> VLRFieldTypeDescs = {{
    {"Char", aftChar},
    {"Varchar", aftString},
    {"WideChar", aftWideChar},
    {"WideVarchar", aftWideString},
    {"ShortInt", aftShortint},
    {"SmallInt", aftSmallint},
    {"Integer", aftInteger},
    {"LargeInt", aftLargeint},
    {"Byte", aftByte},
    {"Word", aftWord},
    {"Cardinal", aftCardinal},
    {"AutoInc", aftAutoInc},
    {"AutoIncShortInt", aftAutoIncShortint},
    {"AutoIncSmallInt", aftAutoIncSmallint},
    {"AutoIncInteger", aftAutoIncInteger},
    {"AutoIncLargeInt", aftAutoIncLargeint},
    {"AutoIncByte", aftAutoIncByte},
    {"AutoIncWord", aftAutoIncWord},
    {"AutoIncCardinal", aftAutoIncCardinal},
    {"Single", aftSingle},
    {"Double", aftDouble},
    {"Extended", aftExtended},
    {"Boolean", aftBoolean},
    {"Currency", aftCurrency},
    {"Date", aftDate},
    {"Time", aftTime},
    {"DateTime", aftDateTime},
    {"TimeStamp", aftTimeStamp},
    {"Memo", aftMemo},
    {"WideMemo", aftWideMemo},
    {"FormattedMemo", aftFormattedMemo},
    {"BLOB", aftBlob},
    {"Graphic", aftGraphic},
    {"Bytes", aftBytes},
    {"VarBytes", aftVarBytes},
}};

// Entry i belongs to row i of SQLFieldTypes, and the name look-up relies on this shared index. The
// language guarantees that the static is initialised once even if several threads call first.
const std::array<uint32_t, kSQLFieldTypeCount>& SQLFieldTypeNameCRCs() {
  static const std::array<uint32_t, kSQLFieldTypeCount> crcs = [] {
    std::array<uint32_t, kSQLFieldTypeCount> result{};
    // SQLNameToBaseFieldType passes the other flag value but hashes text it has already
    // upper-cased; both ways must give the same CRC for a name, or no type would be found.
    for (int i = 0; i < kSQLFieldTypeCount; ++i) result[i] = AnsiStringCRC32(SQLFieldTypes[i].SqlName, true);
    return result;
  }();
  return crcs;
}

namespace {

// The rows of the type table this thread's walks visited
// (SQLFieldTypeRowsVisited).
constinit thread_local int64_t t_rows_visited = 0;

// The first row for which match(row) holds, or null.
template <class Match>
const TSQLFieldType* FirstRow(Match match) {
  for (const TSQLFieldType& row : SQLFieldTypes) {
    // Counts the matching row too: finding the name of aftString, in the third row, adds 3. The
    // counter is per thread, so it needs no synchronization.
    ++t_rows_visited;
    if (match(row)) return &row;
  }
  return nullptr;
}

// One-byte enums are what let the 256-entry arrays below be indexed without a bounds check; a
// wider enum has to stop the build here.
static_assert(sizeof(TVLRAdvancedFieldType) == 1 && sizeof(TVLRBaseFieldType) == 1 && sizeof(TFieldType) == 1);

// The first row of each advanced, base and data-access type, null where
// none: expressions ask a type's row several times per node as they are
// typed, and definitions once per column as they are converted, so these
// take one look-up instead of a walk over the rows.
struct TFirstRows {
  // The pointers refer into SQLFieldTypes, which lives as long as the program, so nothing is owned
  // here.
  std::array<const TSQLFieldType*, 256> ByAdvanced{};
  std::array<const TSQLFieldType*, 256> ByBase{};
  std::array<const TSQLFieldType*, 256> ByFieldType{};
};

const TFirstRows& FirstRows() {
  static const TFirstRows rows = [] {
    TFirstRows first;
    for (const TSQLFieldType& row : SQLFieldTypes) {
      // Filling only empty entries keeps the earliest row, the same one FirstRow would find, so
      // both kinds of look-up agree. This loop does not go through FirstRow and therefore leaves
      // the visit counter alone.
      if (first.ByAdvanced[row.AdvancedFieldType] == nullptr) first.ByAdvanced[row.AdvancedFieldType] = &row;
      if (first.ByBase[row.BaseFieldType] == nullptr) first.ByBase[row.BaseFieldType] = &row;
      if (first.ByFieldType[row.FieldType] == nullptr) first.ByFieldType[row.FieldType] = &row;
    }
    return first;
  }();
  return rows;
}

}  // namespace

// Covers the calling thread only and is never reset here, so the cost of an operation is the
// difference between two readings.
int64_t SQLFieldTypeRowsVisited() { return t_rows_visited; }

TVLRBaseFieldType AdvancedFieldTypeToBaseFieldType(TVLRAdvancedFieldType type) {
  const TSQLFieldType* row = FirstRows().ByAdvanced[type];
  return row ? row->BaseFieldType : bftUnknown;
}

// Not the inverse of the function above, since several advanced types share a base type:
// aftAutoIncInteger gives bftSignedInt32, which comes back as aftInteger.
TVLRAdvancedFieldType BaseFieldTypeToAdvancedFieldType(TVLRBaseFieldType type) {
  const TSQLFieldType* row = FirstRows().ByBase[type];
  return row ? row->AdvancedFieldType : aftUnknown;
}

// The one enum conversion here that raises for a type without a row instead of returning an
// unknown type. Detail can be lost: ftFloat always gives aftDouble, and ftAutoInc gives aftAutoInc
// whatever the column's width.
TVLRAdvancedFieldType FieldTypeToAdvancedFieldType(TFieldType type) {
  const TSQLFieldType* row = FirstRows().ByFieldType[type];
  // The message carries the enumerator's number, because a type without a row has no name to show.
  if (!row) RaiseVLR(30289, SUnknownFieldDataType, {IntToStr(type)});
  return row->AdvancedFieldType;
}

// The first row wins here as well, so aftChar gives ftFixedChar and never ftGuid.
TFieldType AdvancedFieldTypeToFieldType(TVLRAdvancedFieldType type) {
  const TSQLFieldType* row = FirstRows().ByAdvanced[type];
  return row ? row->FieldType : ftUnknown;
}

// Goes through FirstRow, so unlike the conversions above each call adds to the visit counter.
AnsiString AdvancedFieldTypeToSQLName(TVLRAdvancedFieldType type) {
  const auto* row = FirstRow([type](const TSQLFieldType& r) { return r.AdvancedFieldType == type; });
  return row ? row->SqlName : "Unknown";
}

// Several names can share a base type and the first is returned: bftVarchar gives STRING, bftClob
// gives MEMO.
AnsiString BaseFieldTypeToSQLName(TVLRBaseFieldType type) {
  const auto* row = FirstRow([type](const TSQLFieldType& r) { return r.BaseFieldType == type; });
  return row ? row->SqlName : "Unknown";
}

TVLRBaseFieldType SQLNameToBaseFieldType(AnsiStringView name) {
  // The table's names are in upper case, so this makes the look-up independent of the case of the
  // input. Blanks are not trimmed.
  const AnsiString upper = LocaleUpperCaseAnsi(name);
  const uint32_t crc = AnsiStringCRC32(upper, false);
  const auto& crcs = SQLFieldTypeNameCRCs();
  for (int i = 0; i < kSQLFieldTypeCount; ++i) {
    // The CRC picks the row; the name confirms it, so a colliding name
    // cannot pass for a type.
    if (crcs[i] == crc && upper == SQLFieldTypes[i].SqlName) return SQLFieldTypes[i].BaseFieldType;
  }
  // An unknown name is not an error here; the caller has to test for bftUnknown.
  return bftUnknown;
}

bool IsBLOBBaseFieldType(TVLRBaseFieldType type) {
  return type == bftBlob || type == bftClob || type == bftWideClob;
}

// A range over the enum's order: an enumerator inserted between these two would count as a BLOB.
bool IsBLOBAdvancedFieldType(TVLRAdvancedFieldType type) { return type >= aftBlob && type <= aftWideMemo; }

bool IsVarcharBaseFieldType(TVLRBaseFieldType type) { return type == bftVarchar || type == bftWideVarchar; }

bool IsVarcharAdvancedFieldType(TVLRAdvancedFieldType type) {
  return type == aftString || type == aftWideString;
}

bool IsStringOrClobBaseFieldType(TVLRBaseFieldType type) {
  return IsStringBaseFieldType(type) || type == bftClob || type == bftWideClob;
}

// Tests the raw enumerator values 1 to 4, so renumbering the enum changes the answer without any
// compile error.
bool IsStringBaseFieldType(TVLRBaseFieldType type) { return type >= 1 && type <= 4; }

// Despite its name this overload takes an advanced type. The argument's type selects the overload,
// and the same range 1 to 4 is applied to the other enum, so both enums must keep their string
// types there.
bool IsStringBaseFieldType(TVLRAdvancedFieldType type) { return type >= 1 && type <= 4; }

bool IsWideBaseFieldType(TVLRBaseFieldType type) {
  return type == bftWideChar || type == bftWideVarchar || type == bftWideClob;
}

// StrDataSize uses this to decide whether text ends with one zero byte or two.
bool IsWideAdvancedFieldType(TVLRAdvancedFieldType type) {
  return type == aftWideChar || type == aftWideString || type == aftWideMemo;
}

bool IsBytesAdvancedFieldType(TVLRAdvancedFieldType type) { return type == aftBytes || type == aftVarBytes; }

// Depends on the auto-increment types being consecutive in the enum; a new one has to be placed
// between these two.
bool IsAutoIncAdvancedFieldType(TVLRAdvancedFieldType type) {
  return type >= aftAutoInc && type <= aftAutoIncCardinal;
}

// Currency is named separately because the range stops at bftExtended.
bool IsNumericBaseFieldType(TVLRBaseFieldType type) {
  return (type >= bftSignedInt8 && type <= bftExtended) || type == bftCurrency;
}

bool IsIntegerBaseFieldType(TVLRBaseFieldType type) {
  return type >= bftSignedInt8 && type <= bftUnsignedInt32;
}

bool IsDateTimeBaseFieldType(TVLRBaseFieldType type) {
  return type == bftDate || type == bftTime || type == bftDateTime;
}

// Also a range over the enum's order, so where a new type is declared decides whether it counts as
// scalar.
bool IsScalarAdvancedFieldType(TVLRAdvancedFieldType type) { return type >= aftChar && type <= aftTimeStamp; }

// Gives the length in bytes, not characters, without the terminator. The buffer must be
// terminated, since no size is passed that could stop the scan.
int32_t StrDataSize(const void* buffer, TVLRAdvancedFieldType type) {
  if (buffer == nullptr) return 0;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  if (!IsWideAdvancedFieldType(type)) return static_cast<int32_t>(std::strlen(static_cast<const char*>(buffer)));
  // Moves two bytes at a time and stops only when both are zero, as a single zero byte is a normal
  // half of a wide character. The bytes 41 00 42 00 00 00 stop at offset 4, the size of "AB".
  // Reading bytes also avoids any alignment requirement.
  int32_t offset = 0;
  while (bytes[offset] != 0 || bytes[offset + 1] != 0) offset += 2;
  return offset;
}

// Base64 output is plain ASCII, so widening it loses nothing.
WideString EncodeMIME64(const void* buffer, int32_t size) { return AnsiToWide(MIME64Encode(buffer, size)); }

namespace {

// The result is a block from the process's memory manager that passes to the caller and has to be
// returned to that manager. It holds exactly the decoded bytes, with no terminator added, and
// empty data gives null instead of a block.
void* CopyToBlock(const AnsiString& bytes) {
  if (bytes.empty()) return nullptr;
  TVLRMemoryManager* manager = MemoryManager();
  // The memory manager must already have been acquired, which StartEngine does through its steps.
  assert(manager != nullptr);
  void* block = manager->GetMem(static_cast<int64_t>(bytes.size()));
  std::memcpy(block, bytes.data(), bytes.size());
  return block;
}

}  // namespace

// "4142" gives a block of the two bytes 41 and 42.
void* DecodeHEXToBuffer(WideStringView text) { return CopyToBlock(HEXDecode(WideToAnsi(text))); }

// "QUI=" gives the same two bytes, 41 and 42.
void* DecodeMIME64ToBuffer(WideStringView text) { return CopyToBlock(MIME64Decode(WideToAnsi(text))); }

}  // namespace vlr
