/*
 * Holds the engine's fixed name tables and finds an SQL keyword by its text. The texts are
 * compile-time arrays indexed by code, and the getters for a keyword's, operation's or page type's
 * name read them directly. What is derived from them (keyword CRCs, hash slots, the longest
 * operation name) and the signature is built once, on the first call that passes through
 * Initialized. After that the data is only read, so look-ups from several threads need no lock.
 */
#include "vlr_constants.h"

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <string>

#include "vlr_crc.h"

namespace vlr {

namespace {

// The position of a text is its TReservedWord value: ABSOLUTE is 0, ACTION is 1. A text inserted
// in the middle shifts the value of every later one, so the enum must change with it. Texts are in
// upper case because look-ups compare them exactly. If a text stood here twice, look-ups would
// answer the lower position, which is entered into the slots first.
constexpr std::array<const char16_t*, kReservedWordCount> kReservedWordTexts = {
    u"ABSOLUTE", u"ACTION", u"ADD", u"ALL", u"ALLOCATE", u"ALTER", u"AND", u"ANY", u"ARE", u"AS",
    u"ASC", u"ASSERTION", u"AT", u"AUTHORIZATION", u"AVG", u"BEGIN", u"BETWEEN", u"BIT",
    u"BIT_LENGTH", u"BOTH", u"BY", u"CASCADE", u"CASCADED", u"CASE", u"CAST", u"CATALOG", u"CHAR",
    u"CHARACTER", u"CHAR_LENGTH", u"CHARACTER_LENGTH", u"CHECK", u"CLOSE", u"COALESCE", u"COLLATE",
    u"COLLATION", u"COLUMN", u"COMMIT", u"CONNECT", u"CONNECTION", u"CONSTRAINT", u"CONSTRAINTS",
    u"CONTINUE", u"CONVERT", u"CORRESPONDING", u"COUNT", u"CREATE", u"CROSS", u"CURRENT",
    u"CURRENT_DATE", u"CURRENT_TIME", u"CURRENT_TIMESTAMP", u"CURRENT_USER", u"CURSOR", u"DATE",
    u"DAY", u"DEALLOCATE", u"DEC", u"DECIMAL", u"DECLARE", u"DEFAULT", u"DEFERRABLE", u"DEFERRED",
    u"DELETE", u"DESC", u"DESCRIBE", u"DESCRIPTOR", u"DIAGNOSTICS", u"DISCONNECT", u"DISTINCT",
    u"DOMAIN", u"DOUBLE", u"DROP", u"ELSE", u"END", u"END-EXEC", u"ESCAPE", u"EXCEPT",
    u"EXCEPTION", u"EXEC", u"EXECUTE", u"EXISTS", u"EXTERNAL", u"EXTRACT", u"FALSE", u"FETCH",
    u"FIRST", u"FLOAT", u"FOR", u"FOREIGN", u"FOUND", u"FROM", u"FULL", u"GET", u"GLOBAL", u"GO",
    u"GOTO", u"GRANT", u"GROUP", u"HEX", u"HAVING", u"HOUR", u"IDENTITY", u"IF", u"IMMEDIATE",
    u"IN", u"INDICATOR", u"INITIALLY", u"INNER", u"INPUT", u"INSENSITIVE", u"INSERT", u"INT",
    u"INTEGER", u"INTERSECT", u"INTERVAL", u"INTO", u"IS", u"ISNULL", u"ISOLATION", u"JOIN",
    u"KEY", u"LANGUAGE", u"LAST", u"LEADING", u"LEFT", u"LEVEL", u"LIKE", u"LOCAL", u"LOWER",
    u"MATCH", u"MAX", u"MEMORY", u"MIME64", u"MIN", u"MINUS", u"MINUTE", u"MODULE", u"MONTH",
    u"NAMES", u"NATIONAL", u"NATURAL", u"NCHAR", u"NEXT", u"NO", u"NOFLUSH", u"NOT", u"NULL",
    u"NULLIF", u"NUMERIC", u"OCTET_LENGTH", u"OF", u"ON", u"ONLY", u"OPEN", u"OPTION", u"OR",
    u"ORDER", u"OUTER", u"OUTPUT", u"OVERLAPS", u"PAD", u"PARTIAL", u"POSITION", u"PRECISION",
    u"PREPARE", u"PRESERVE", u"PRIMARY", u"PRIOR", u"PRIVILEGES", u"PROCEDURE", u"PUBLIC", u"READ",
    u"REAL", u"REFERENCES", u"RELATIVE", u"RESTRICT", u"REVOKE", u"RIGHT", u"ROLLBACK", u"ROWS",
    u"SCHEMA", u"SCROLL", u"SECOND", u"SECTION", u"SELECT", u"SESSION", u"SESSION_USER", u"SET",
    u"SIZE", u"SMALLINT", u"SOME", u"SPACE", u"SQL", u"SQLCODE", u"SQLERROR", u"SQLSTATE",
    u"START", u"SUBSTRING", u"SUM", u"SYSTEM_USER", u"TABLE", u"TEMPORARY", u"THEN", u"TIME",
    u"TIMESTAMP", u"TIMEZONE_HOUR", u"TIMEZONE_MINUTE", u"TO", u"TOP", u"TRAILING", u"TRANSACTION",
    u"TRANSLATE", u"TRANSLATION", u"TRIM", u"TRUE", u"UNION", u"UNIQUE", u"UNKNOWN", u"UPDATE",
    u"UPPER", u"USAGE", u"USER", u"USING", u"VALUE", u"VALUES", u"VARCHAR", u"VARYING", u"VIEW",
    u"WHEN", u"WHENEVER", u"WHERE", u"WITH", u"WORK", u"WRITE", u"YEAR", u"ZONE", u"PASSWORD",
    u"BLOBBLOCKSIZE", u"BLOBCOMPRESSIONMODE", u"BLOBCOMPRESSIONALGORITHM", u"LASTAUTOINC",
    u"MODIFY", u"NEW", u"INDEX", u"NOCASE", u"LTRIM", u"RTRIM", u"POS", u"LENGTH", u"SYSDATE",
    u"NOW", u"TOBLOB", u"TODATE", u"TOSTRING", u"AUTOINDEXES", u"NOAUTOINDEXES", u"INCREMENT",
    u"LASTVALUE", u"MAXVALUE", u"MINVALUE", u"CYCLED", u"NOMAXVALUE", u"NOMINVALUE", u"NOCYCLED",
    u"INITIALVALUE", u"RENAME", u"QUARTER", u"WEEKDAY", u"DAYOFWEEK", u"DAYNAME", u"MONTHNAME",
    u"MSECOND", u"ABS", u"CEILING", u"CEIL", u"FLOOR", u"MOD", u"POWER", u"POW", u"RANDOM",
    u"RAND", u"ROUND", u"SIGN", u"TRUNCATE", u"TRUNC", u"SHL", u"SHR", u"XOR", u"DATABASE",
    u"FILE", u"PAGESIZE", u"MAXSESSIONSCOUNT", u"CUMSUM", u"CUMPROD", u"GROUP_CONCAT", u"COMMENT",
    u"TABLES", u"FUNCTION", u"VAR", u"RESULT", u"FIXEDCHAR", u"VARCHAR2", u"STRING", u"WIDECHAR",
    u"FIXEDWIDECHAR", u"WIDESTRING", u"WIDEVARCHAR", u"SIGNEDINT16", u"SIGNEDINT32",
    u"SIGNEDINT64", u"LARGEINT", u"INT64", u"UNSIGNEDINT16", u"WORD", u"SIGNEDINT8", u"SHORTINT",
    u"UNSIGNEDINT8", u"BYTE", u"UNSIGNEDINT32", u"CARDINAL", u"AUTOINC", u"AUTOINCSHORTINT",
    u"AUTOINCSMALLINT", u"AUTOINCINTEGER", u"AUTOINCLARGEINT", u"AUTOINCBYTE", u"AUTOINCWORD",
    u"AUTOINCCARDINAL", u"SINGLE", u"EXTENDED", u"LOGICAL", u"BOOLEAN", u"BOOL", u"CURRENCY",
    u"MONEY", u"DATETIME", u"BYTES", u"VARBYTES", u"GRAPHIC", u"MEMO", u"CLOB", u"FORMATTEDMEMO",
    u"WIDEMEMO", u"WIDECLOB", u"DATEADD", u"DATEDIFF", u"WEEK", u"MILLISECOND", u"FLUSH", u"EMPTY",
    u"IFNULL", u"DAYOFYEAR", u"ISOWEEK", u"STDDEV", u"STDEV", u"CONCAT", u"ASCII", u"CHR",
    u"REPEAT", u"REPLACE", u"EXP", u"LOG", u"LN", u"LOG10", u"COS", u"SIN", u"ACOS", u"ASIN",
    u"ATAN", u"ATAN2", u"COT", u"TAN", u"SQR", u"SQRT", u"SQUARE", u"DEGREES", u"RADIANS", u"PI",
    u"DIV",
};

// Runs at compile time. A table with fewer texts than kReservedWordCount would end in null
// pointers, whose length cannot be evaluated, so the build stops at the assertion below.
constexpr size_t LongestReservedWordLength() {
  size_t longest = 0;
  for (const char16_t* text : kReservedWordTexts) longest = std::max(longest, std::char_traits<char16_t>::length(text));
  return longest;
}
// Ties the constant in the header to the table, whose longest text is BLOBCOMPRESSIONALGORITHM
// with 24 characters. A longer keyword needs the constant raised as well.
static_assert(LongestReservedWordLength() == kLongestReservedWordLength);

// Indexed by the operation code, so the order is part of its meaning: 0 is CREATE TABLE and 15 is
// CREATE VIEW.
constexpr std::array<const char16_t*, 16> kTableOperationNames = {
    u"CREATE TABLE", u"INSERT",          u"UPDATE",          u"DELETE",
    u"COMMIT",       u"EMPTY TABLE",     u"ADD INDEX",       u"DELETE INDEX",
    u"EMPTY INDEX",  u"ADD FOREIGN KEY", u"DROP CONSTRAINT", u"RENAME REFERENCED TABLE",
    u"RENAME TABLE", u"RENAME FIELD",    u"SET AUTO-INC VALUE", u"CREATE VIEW"};

// Indexed by the page type number, 0 to 15; GetPageTypeName checks the range.
constexpr std::array<const char16_t*, 16> kPageTypeNames = {
    u"PageTypeIDUnknown",           u"PageTypeIDEmpty",
    u"PageTypeIDGAM",               u"PageTypeIDSGAM",
    u"PageTypeIDPFS",               u"PageTypeIDFileSystemDirectory",
    u"PageTypeIDActiveSessionList", u"PageTypeIDTableList",
    u"PageTypeIDTablePFSMap",       u"PageTypeIDTableLocks",
    u"PageTypeIDTableDataSmall",    u"PageTypeIDTableDataLarge",
    u"PageTypeIDTableRows",         u"PageTypeIDTablePFS",
    u"VLRPageTypeIDTableMetadata",  u"VLRPageTypeIDTableMostUpdated"};

// Open-addressed slots of the keywords by CRC: a power of two well above
// the count, so a look-up probes a short run instead of every keyword.
constexpr size_t kReservedWordSlots = 1024;
// Marks an empty slot. Zero cannot serve, being the index of the first keyword.
constexpr int16_t kNoReservedWord = -1;

// The keywords this thread's look-ups compared a CRC with
// (ReservedWordCompares).
constinit thread_local int64_t t_reserved_word_compares = 0;

// The data computed at run time. crcs runs parallel to kReservedWordTexts, and slots holds indexes
// into both.
struct ConstantsUnit {
  std::array<uint32_t, kReservedWordCount> crcs{};
  std::array<int16_t, kReservedWordSlots> slots{};
  int32_t max_operation_name_length = 1;
  // Mutable program data: first byte written at start-up.
  TVLRSignature signature = {0, 'L', 'R', '5'};
};

// The first byte of the signature lives apart from the rest, and is read
// through a volatile so the compiler cannot fold the four bytes together.
volatile uint8_t g_signature_first_byte = 'V';

// A local static is constructed on the first call, so initialisers in other source files can use
// it whatever order they run in. The object it returns is still unfilled until BuildConstants has
// run; readers go through Initialized.
ConstantsUnit& Unit() {
  static ConstantsUnit unit;
  return unit;
}

std::once_flag g_init_once;

// Runs inside call_once, so it must reach the data through Unit: a call to Initialized from here
// would wait on the same flag for ever.
void BuildConstants() {
  ConstantsUnit& unit = Unit();
  // Needed before the first insertion, since the array starts as zeros and each slot would look
  // taken by keyword 0.
  unit.slots.fill(kNoReservedWord);
  for (int i = 0; i < kReservedWordCount; ++i) {
    unit.crcs[i] = WideStringCRC32(kReservedWordTexts[i], false);
    // The low ten bits of the CRC choose the first slot. If it is taken, the next free one is
    // used, wrapping from 1023 to 0 through the mask. The look-up must probe in the same way to
    // find the keyword again.
    size_t slot = unit.crcs[i] & (kReservedWordSlots - 1);
    while (unit.slots[slot] != kNoReservedWord) slot = (slot + 1) & (kReservedWordSlots - 1);
    unit.slots[slot] = static_cast<int16_t>(i);
  }
  // The longest name is RENAME REFERENCED TABLE, which makes the result 23.
  for (const char16_t* name : kTableOperationNames) {
    unit.max_operation_name_length =
        std::max(unit.max_operation_name_length, static_cast<int32_t>(WideStringView(name).size()));
  }
  unit.signature[0] = g_signature_first_byte;
}

// Threads that arrive during the first build wait for it to finish, so none sees a half-filled
// table.
const ConstantsUnit& Initialized() {
  std::call_once(g_init_once, BuildConstants);
  return Unit();
}

}  // namespace

// Does the build ahead of the first look-up. Calling it is optional and repeating it harmless, as
// the functions that need the data call Initialized themselves.
void InitConstantsUnit() { Initialized(); }

// A value outside the table raises std::out_of_range from at().
WideStringView GetReservedWordText(TReservedWord word) { return kReservedWordTexts.at(word); }

const std::array<uint32_t, kReservedWordCount>& ReservedWordCRCs() { return Initialized().crcs; }

// The CRC must be the one WideStringCRC32 gives for upper_word with false as its second argument,
// as in BuildConstants; any other starts the search at the wrong slot.
TReservedWord FindReservedWordByCRC(uint32_t crc, WideStringView upper_word) {
  const ConstantsUnit& unit = Initialized();
  for (size_t slot = crc & (kReservedWordSlots - 1);; slot = (slot + 1) & (kReservedWordSlots - 1)) {
    const int16_t i = unit.slots[slot];
    // Keywords are never removed, so an empty slot proves that the word is not in the table. It
    // also ends the loop, which needs more slots than keywords.
    if (i == kNoReservedWord) return rwNone;
    ++t_reserved_word_compares;
    // The CRC rejects most neighbours in the run cheaply; the text comparison is still needed,
    // because a plain name may share a keyword's CRC.
    if (unit.crcs[i] == crc && upper_word == kReservedWordTexts[i]) return static_cast<TReservedWord>(i);
  }
}

int64_t ReservedWordCompares() { return t_reserved_word_compares; }

// The word must already be in upper case: "select" answers rwNone, "SELECT" its keyword.
TReservedWord FindReservedWord(WideStringView upper_word) {
  return FindReservedWordByCRC(WideStringCRC32(upper_word, false), upper_word);
}

// A code from 16 up gets a fallback text of 17 characters, which still fits the 23 of
// MaxTableOperationNameLength.
WideStringView GetTableOperationName(uint8_t operation) {
  if (operation >= kTableOperationNames.size()) return u"UNKNOWN OPERATION";
  return kTableOperationNames[operation];
}

int32_t MaxTableOperationNameLength() { return Initialized().max_operation_name_length; }

// An unknown page type gives an empty view instead of an error.
WideStringView GetPageTypeName(uint8_t page_type) {
  return page_type < kPageTypeNames.size() ? WideStringView(kPageTypeNames[page_type]) : WideStringView();
}

// Refers to data that lives until the program ends, so callers may keep the reference.
const TVLRSignature& VLRSignature() { return Initialized().signature; }

bool IsNTPlatform() { return true; }

}  // namespace vlr
