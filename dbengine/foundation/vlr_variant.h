// TVLRVariant: the engine's typed, nullable value. Its type is a
// TVLRBaseFieldType and its data lives in a buffer of the engine memory
// manager. Buffer content per type (little-endian; n = field size or text
// length in characters; "size" is what GetDataSize answers):
//
//   type                       content                                  size
//   bftChar, bftVarchar        ANSI bytes, then one zero byte           n + 1
//   bftWideChar, WideVarchar   UTF-16LE units, then a 16-bit zero       2 x (n + 1)
//   bftSignedInt8/16/32/64     the integer                              1/2/4/8
//   bftUnsignedInt8/16/32      the integer                              1/2/4
//   bftSingle, bftDouble       IEEE 754                                 4/8
//   bftExtended                x87 80-bit: 64-bit mantissa, then        10
//                              16-bit sign and exponent
//   bftDate                    int32 day (1 = 0001-01-01; kVLRNullDate) 4
//   bftTime                    int32 ms since midnight (-1 = no time)   4
//   bftDateTime                TVLRDateTime: Date, then Time            8
//   bftBlob/Clob/WideClob      the raw bytes (ANSI / UTF-16LE text for  any (8)
//                              the CLOBs), no terminator needed
//   bftLogical                 int16: 0 false, else true (0xFFFF)       2
//   bftCurrency                IEEE double: the amount itself           8
//   bftBytes, bftVarBytes      raw bytes                                n
//
// Stream form (SaveToStream / LoadFromStream):
//   offset  size  meaning
//   0       1     DataType ordinal
//   1       1     IsNull: 0 present, anything else null (0xFF written)
//   2       4     DataSize, int32: only when IsNull is 0
//   6       n     the buffer content: only when IsNull is 0
//
// Ownership: the value owns its buffer unless IsDataLinked; a linked buffer
// (a record buffer, another value's buffer) must outlive the link and is
// never written through: setters, Cast and Clear drop the link instead.
// While EncryptionInUse is set, owned buffers are zero-filled before they are
// freed. A value takes no lock; one owner uses it at a time.
// REQUIRES: the process-wide memory manager is acquired while values with
// data exist.
#pragma once

#include <cstdint>

#include "platform/rtl/streams.h"
#include "platform/rtl/types.h"
#include "platform/rtl/variant.h"
#include "vlr_date_time.h"
#include "vlr_field_types.h"

namespace vlr {

// The left operand against the right one.
enum TVLRCompareResult : uint8_t {
  cmprEqual = 0,
  cmprLower = 1,
  cmprGreater = 2,
  cmprLeftNull = 3,
  cmprRightNull = 4,
  cmprBothNull = 5,
};

// Prefix and case of HexData (one byte, values fixed).
enum TVLRHexStringFormat : uint8_t {
  ahexfDefault = 0,  // no prefix
  ahexfDollar = 1,   // "$"
  ahexfC = 2,        // "0x", the whole text in lower case
};

// The unit of DATEADD and DATEDIFF (one byte, values fixed).
enum TVLRDatePart : uint8_t {
  dpYEAR = 0,
  dpQUARTER = 1,
  dpMONTH = 2,
  dpDAY = 3,
  dpWEEK = 4,
  dpHOUR = 5,
  dpMINUTE = 6,
  dpSECOND = 7,
  dpMILLISECOND = 8,
  dpUNDEFINED = 9,
};

class TVLRVariant {
 public:
  // A null value of the type: no buffer, size 0.
  explicit TVLRVariant(TVLRBaseFieldType data_type = bftUnknown);
  virtual ~TVLRVariant();
  TVLRVariant(const TVLRVariant&) = delete;
  TVLRVariant& operator=(const TVLRVariant&) = delete;

  // Short reads raise 10183 (type), 10184 (null flag), 10185 (size), 10186
  // (data; also a size larger than what the stream still holds, checked
  // before anything is allocated).
  virtual void LoadFromStream(TStream& stream);
  // Short writes raise 10179 to 10182 in the order of the fields.
  virtual void SaveToStream(TStream& stream) const;
  // Copies (or, without copy_data_flag, links to) source's value; a
  // MaxStrLen above 0 cuts text to that many characters in an owned copy.
  // 12442 without source. assign_name matters only to named parameters.
  virtual void Assign(const TVLRVariant* source, bool copy_data_flag, bool assign_name = false);

  // Frees (or unlinks) the buffer; the value is a null of data_type.
  void Clear(TVLRBaseFieldType data_type);
  // A null of data_type, like Clear, that keeps an owned buffer of a value
  // that is not a BLOB, so that a value of the same size set next takes no
  // new block (a routine's parameters, reset at every call).
  void ClearKeepingBuffer(TVLRBaseFieldType data_type);
  // Sets the null flag only: type, size and buffer stay. The argument is
  // not used.
  void SetNull(TVLRBaseFieldType data_type = bftUnknown);
  // 0 makes the value null; otherwise the buffer gets new_size bytes keeping
  // its leading content (a linked buffer is first copied into an owned one).
  void SetDataSize(int32_t new_size);
  // Adopts buffer as the data (an owned old buffer is freed); none or a size
  // <= 0 clears the value keeping its type. The linked flag stays.
  void InternalSetBuffer(void* buffer, int32_t buffer_size);
  // Without copy_data_flag the value points at buffer: linked, or owning it
  // when not_linked_buffer hands it over (it must then be a memory-manager
  // block). With copy_data_flag size bytes are copied into an owned buffer.
  void SetData(void* buffer, int32_t size, TVLRBaseFieldType data_type, bool copy_data_flag,
               bool not_linked_buffer = false);
  // False for a null value; else copies DataSize bytes, or max_size when it
  // is not -1 and smaller.
  bool CopyDataToAddress(void* buffer, int32_t max_size) const;
  // Converts the value in place; on failure the value is unchanged and the
  // conversion error (30051, 30052) propagates.
  void Cast(TVLRBaseFieldType new_data_type);

  TVLRBaseFieldType DataType() const { return FDataType; }
  // A value with data is cast to the type; a failed cast leaves a null of the
  // type and is not reported.
  void SetDataType(TVLRBaseFieldType data_type);
  TVLRAdvancedFieldType AdvDataType() const { return BaseFieldTypeToAdvancedFieldType(FDataType); }
  int32_t DataSize() const { return FDataSize; }
  bool IsNull() const { return FIsNull != 0 || FPData == nullptr; }
  void* PData() const { return FPData; }
  bool IsDataLinked() const { return FIsDataLinked != 0; }
  bool IsBlob() const { return FIsBLOB; }
  int32_t MaxStrLen() const { return FMaxStrLen; }
  void SetMaxStrLen(int32_t value) { FMaxStrLen = value; }

  // Typed accessors. A setter keeps the value's type and converts into it;
  // only an untyped or BLOB-typed value takes the setter's type, and empty
  // text makes a null text value. A getter raises 30016 on a null value
  // (the text getters give empty text instead) and converts from the
  // value's type. Conversion failures raise 30051 / 30052; a failed setter
  // leaves a null of the value's type.
  int8_t GetAsShortint() const;
  void SetAsShortint(int8_t value);
  int16_t GetAsSmallint() const;
  void SetAsSmallint(int16_t value);
  int32_t GetAsInteger() const;
  void SetAsInteger(int32_t value);
  int64_t GetAsInt64() const;
  void SetAsInt64(int64_t value);
  uint8_t GetAsByte() const;
  void SetAsByte(uint8_t value);
  uint16_t GetAsWord() const;
  void SetAsWord(uint16_t value);
  uint32_t GetAsCardinal() const;
  void SetAsCardinal(uint32_t value);
  uint32_t GetAsLongWord() const { return GetAsCardinal(); }
  void SetAsLongWord(uint32_t value) { SetAsCardinal(value); }
  float GetAsSingle() const;
  void SetAsSingle(float value);
  double GetAsDouble() const;
  void SetAsDouble(double value);
  long double GetAsExtended() const;
  void SetAsExtended(long double value);
  AnsiString GetAsString() const;
  void SetAsString(AnsiStringView value);
  WideString GetAsWideString() const;
  void SetAsWideString(WideStringView value);
  int32_t GetAsVLRDate() const;
  void SetAsVLRDate(int32_t value);
  int32_t GetAsVLRTime() const;
  void SetAsVLRTime(int32_t value);
  TVLRDateTime GetAsVLRDateTime() const;
  void SetAsVLRDateTime(const TVLRDateTime& value);
  // The platform date-time forms (the null date and the no-time value read
  // as 0).
  TDateTime GetAsTDate() const;
  void SetAsTDate(TDateTime value);
  TDateTime GetAsTTime() const;
  void SetAsTTime(TDateTime value);
  TDateTime GetAsTDateTime() const;
  void SetAsTDateTime(TDateTime value);
  // Stored as a 16-bit Boolean, true written as 0xFFFF.
  bool GetAsBoolean() const;
  void SetAsBoolean(bool value);
  bool GetAsLogical() const { return GetAsBoolean(); }
  void SetAsLogical(bool value) { SetAsBoolean(value); }
  double GetAsCurrency() const;
  void SetAsCurrency(double value);
  // Exchange with the platform variant; unsupported kinds raise 30113
  // (writing, the type code in decimal) and 30114 (reading, the type name).
  Variant GetAsVariant() const;
  void SetAsVariant(const Variant& value);

  bool IsNumericDataType() const { return IsNumericBaseFieldType(FDataType); }
  bool IsIntegerDataType() const { return IsIntegerBaseFieldType(FDataType); }
  // The four string types and the two CLOBs.
  bool IsStringDataType() const { return IsStringOrClobBaseFieldType(FDataType); }
  bool IsWideStringDataType() const { return IsWideBaseFieldType(FDataType); }
  bool IsDateTimeDataType() const { return IsDateTimeBaseFieldType(FDataType); }

  // BLOB types: the data size in bytes; -1 for a null or non-text value;
  // otherwise the characters (bytes or UTF-16 units) before the terminator.
  int32_t StrLen() const;
  // Wide text whose every unit fits one byte becomes bftChar (bftClob for
  // a bftWideClob).
  void ConvertWideStringToAnsiStringIfNotUnicode();

  // Arithmetic in place: the value becomes value op `value`. Text in Add
  // concatenates; null plus x is x, any other null operand gives null.
  // Range and overflow failures raise the platform's arithmetic errors;
  // Division reports every non-engine failure as 30128.
  void Add(const TVLRVariant& value);
  void Sub(const TVLRVariant& value);
  void Mul(const TVLRVariant& value);
  void Division(const TVLRVariant& value);
  void InvertValue();

  // SQL scalar functions, in place: the value is the first argument and
  // receives the result; `value` is the second argument (some functions cast
  // it in place). Not-numeric types raise "Not numeric argument in numeric
  // operator '<name>'" with the function's code; range, overflow, division
  // and domain failures raise the platform's arithmetic errors.
  //
  // The mathematical family keeps the value's type: computed in extended
  // precision, integer types take the result rounded half to even (a range
  // error when it does not fit), currency takes it as a double. Null stays
  // null. LogData without a base (or with a null one) is the natural
  // logarithm.
  void ExpData();
  void LogData(const TVLRVariant* base = nullptr);
  void Log10Data();
  void CosData();
  void SinData();
  void AcosData();
  void AsinData();
  void AtanData();
  // The angle of the point (x_coord, the value) in the quadrant of both
  // signs; either one null makes the value null.
  void Atan2Data(const TVLRVariant& x_coord);
  void CotData();
  void TanData();
  void SqrtData();
  void DegreesData();
  void RadiansData();

  // Same type; the minimum of Int8/Int16 is a range error, of Int32/Int64 an
  // overflow error; unsigned values stay.
  void AbsData();
  // -1, 0 or 1 in the value's type.
  void SignData();
  // A null or non-numeric value only gets the null flag. Integer types are
  // cast to bftSignedInt32; floats and currency become the bftSignedInt32
  // ceiling or floor (a range error outside 32 bits).
  void CeilingData();
  void FloorData();
  // The exact square in a wider type (Int8/UInt8 -> UInt16, Int16/UInt16 ->
  // UInt32, 32- and 64-bit -> Int64 with an overflow error, floats and
  // currency -> bftExtended).
  void SqrData();
  // A null or non-numeric operand, or a null argument, only sets the null
  // flag. Both are cast in place to bftSignedInt64; the remainder has the
  // value's sign; a zero argument is EDivByZero.
  void ModData(TVLRVariant& value);
  // Null cases as ModData. Two integer types: cast in place to
  // bftSignedInt64, the power truncated toward zero; otherwise both become
  // bftExtended.
  void PowerData(TVLRVariant& value);
  // Without digits: a bftSignedInt64 rounded half to even (ROUND) or
  // truncated (TRUNCATE); null gives a null bftSignedInt64. With digits n
  // (the argument cast in place to bftSignedInt64; 0 to 9, an overflow
  // error from 10 on): the bftVarchar text with n decimals in the locale's
  // form; null gives a null bftVarchar.
  void RoundData(TVLRVariant* value = nullptr);
  void TruncateData(TVLRVariant* value = nullptr);
  // Without (or with a null) argument a bftExtended in [0, 1); with n (cast
  // in place to bftSignedInt32) a bftSignedInt32 in [0, n), 0 for n <= 0.
  void RandomData(TVLRVariant* value = nullptr);
  // Pi through SetAsExtended: an untyped value becomes bftExtended.
  void PiData();

  // A null argument clears the value to a null of its type, a null value
  // stays null; otherwise the value is cast to the common type and the
  // argument read as that type. Integers combine bitwise, bftLogical
  // logically.
  void AndData(const TVLRVariant& value);
  void OrData(const TVLRVariant& value);
  void XorData(const TVLRVariant& value);
  void NotData();
  // Integer types only. The count is taken modulo 32 (modulo 64 for
  // bftSignedInt64). 8- and 16-bit types are shifted as 32-bit patterns
  // (sign-extended) and must fit their type afterwards (a range error
  // otherwise); 32- and 64-bit types keep the low bits. ShrData is logical.
  void ShlData(const TVLRVariant& value);
  void ShrData(const TVLRVariant& value);
  // Text (its bytes up to the terminator: ANSI bytes or UTF-16LE units) or
  // an integer (at least 2, 4, 8 or 16 digits by width; negative 8- to
  // 32-bit values as 32-bit two's complement) in upper-case hexadecimal,
  // with the format's prefix; the value becomes that bftWideChar text. Any
  // other type, or null, gives a null bftChar.
  void HexData(TVLRHexStringFormat format);

  // DATEADD and DATEDIFF. Neither raises: every failure (a null date, a
  // failed cast, a result outside years 1 to 9999, a count beyond 32 bits)
  // leaves a null bftUnknown. dpUNDEFINED does nothing.
  // DateAdd: a value of another type is cast to bftDateTime first; the
  // value moves by number units, month ends clamped for YEAR, QUARTER and
  // MONTH, and keeps its type.
  void DateAdd(TVLRDatePart date_part, int32_t number);
  // The value becomes the bftSignedInt32 count of date_part boundaries from
  // start_date to end_date (negative when start_date is later); both are
  // cast in place to bftDateTime unless they hold a date or time.
  void DateDiff(TVLRDatePart date_part, TVLRVariant& start_date, TVLRVariant& end_date);

  // Compares the value (left) with `value` (right). Without
  // true_false_null_logic a null sorts first and equals another null;
  // partial_key compares text over the length of value's text only.
  TVLRCompareResult Compare(const TVLRVariant& value, bool true_false_null_logic, bool case_insensitive,
                            bool partial_key) const;
  // The value is a BLOB or CLOB whose bytes are read as str's kind of text;
  // it is the left operand, or the right one with reverse_result. Null
  // results are never folded.
  TVLRCompareResult CompareMemoAndAnsiString(bool reverse_result, const TVLRVariant& str,
                                             bool true_false_null_logic, bool case_insensitive,
                                             bool partial_key) const;
  // CRC of the data (text without its terminator) from 0xDE3C6A08, plus the
  // bytes themselves for data of at most 10 bytes; 0x73B58EAF for null.
  uint32_t GetBinaryHash() const;

 protected:
  TVLRBaseFieldType FDataType;
  uint8_t FIsNull;  // 0 = present; 0xFF as written for null
  int32_t FDataSize = 0;
  uint8_t* FPData = nullptr;
  uint8_t FIsDataLinked = 0;  // 0xFF: the buffer is someone else's
  int32_t FMaxStrLen = 0;
  bool FIsBLOB;

 private:
  // Frees an owned buffer or drops a link; the value is null, size 0.
  void ReleaseBuffer();
  // Takes buffer (owned) as the data of the value's current type.
  void AdoptBuffer(void* buffer, int32_t size);
  // The setter rule for a value of setter type `type` whose bytes (the text
  // for the two string types, without a terminator) are data/size.
  void StoreSetterValue(TVLRBaseFieldType type, const void* data, int32_t size);
  // The getter rule for a fixed-size getter type: size bytes into out.
  void ReadFixed(TVLRBaseFieldType type, void* out, int32_t size) const;
  void ArithmeticStep(const TVLRVariant& value, char16_t op);
  TVLRCompareResult CompareSameKind(TVLRBaseFieldType type, const uint8_t* left, int32_t left_size,
                                    const uint8_t* right, int32_t right_size, bool case_insensitive,
                                    int32_t partial_length) const;
};

// The buffer size of a value of data_type holding n characters or bytes.
// 30050 for bftUnknown, bftBFile and unknown ordinals; EIntOverflow when a
// text size does not fit 32 bits.
int32_t GetDataSize(TVLRBaseFieldType data_type, int32_t n);

// New owned buffers holding a value of data_type: ANSI text for bftChar and
// bftVarchar, UTF-16 text for the two wide string types (terminator
// included in buffer_size; empty text gives no buffer and size 0), and for
// every other type GetDataSize(data_type, 0) bytes copied from source. Any
// failure raises 30054 and leaves no buffer.
void CopyDataToNewMemory(TVLRBaseFieldType data_type, AnsiStringView source, void*& buffer, int32_t& buffer_size);
void CopyDataToNewMemory(TVLRBaseFieldType data_type, WideStringView source, void*& buffer, int32_t& buffer_size);
void CopyDataToNewMemory(TVLRBaseFieldType data_type, const void* source, void*& buffer, int32_t& buffer_size);

}  // namespace vlr
