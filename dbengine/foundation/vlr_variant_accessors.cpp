// The typed accessors of TVLRVariant (the setter and getter rules) and the
// exchange with the platform variant.
#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/rtl/sysutils.h"
#include "vlr_exception.h"
#include "vlr_value_messages.h"
#include "vlr_variant.h"
#include "vlr_variant_internal.h"

namespace vlr {

using namespace variant_internal;

namespace {

// The string setters pass one of these two types. The CHAR types are absent because they occur
// only as the type of the receiving value, not of the text being set.
bool IsTextSetterType(TVLRBaseFieldType type) { return type == bftVarchar || type == bftWideVarchar; }

// A copy of a setter value in a new owned buffer of its own type.
void NewSetterBuffer(TVLRBaseFieldType type, const void* data, int32_t size, void*& buffer, int32_t& buffer_size) {
  if (type == bftVarchar) {
    CopyDataToNewMemory(type, AnsiStringView(static_cast<const char*>(data), static_cast<size_t>(size)), buffer,
                        buffer_size);
  } else if (type == bftWideVarchar) {
    // Size counts bytes while the view counts characters, so 10 bytes give a view of 5 characters.
    CopyDataToNewMemory(type, WideStringView(static_cast<const char16_t*>(data), static_cast<size_t>(size / 2)),
                        buffer, buffer_size);
  } else {
    CopyDataToNewMemory(type, data, buffer, buffer_size);
  }
}

}  // namespace

// Common end of the typed setters: data holds size raw bytes of the given type, with no terminator
// for text. The first case that fits wins, and the order matters: a BLOB-typed value changes type
// even for empty text, and empty text turns a numeric value into a null text value instead of
// being converted. The value's old buffer is let go before data is read in the later cases, so
// data must not point into it.
void TVLRVariant::StoreSetterValue(TVLRBaseFieldType type, const void* data, int32_t size) {
  // 1. Same fixed-size type in an owned buffer of that size: overwrite.
  if (type == FDataType && FPData != nullptr && !IsStringDataType() && FIsDataLinked == 0 && FDataSize == size) {
    std::memcpy(FPData, data, static_cast<size_t>(size));
    // The test above does not look at FIsNull, so a null value that still has its buffer is reused
    // here and has to be marked as holding a value again.
    FIsNull = 0;
    return;
  }
  void* buffer = nullptr;
  int32_t buffer_size = 0;
  // 2. A BLOB-typed value takes the setter's type.
  if (IsBLOBBaseFieldType(FDataType)) {
    Clear(type);
    NewSetterBuffer(type, data, size, buffer, buffer_size);
    AdoptBuffer(buffer, buffer_size);
    return;
  }
  // 3. Empty text: a null of the setter's text type.
  if (IsTextSetterType(type) && size == 0) {
    Clear(type);
    return;
  }
  // 4. Text into a value of a text type of its width goes into the value's
  // owned block when that holds it: a parameter bound with texts of varying
  // lengths takes a block only while they grow. Into the other type of the
  // pair (CHAR, VARCHAR) the text ends at its first NUL, as converted.
  const bool wide = type == bftWideVarchar;
  if (IsTextSetterType(type) && IsStringBaseFieldType(FDataType) && IsWideBaseFieldType(FDataType) == wide &&
      FIsDataLinked == 0 && !FIsBLOB) {
    const int32_t unit = wide ? 2 : 1;
    int32_t length = size / unit;
    if (type != FDataType) {
      const auto* bytes = static_cast<const uint8_t*>(data);
      for (int32_t i = 0; i < length; ++i) {
        // A wide character ends the text only when both of its bytes are zero; one zero byte is
        // normal there, as in the letter A. The five bytes "ab", NUL, "cd" set into a CHAR value
        // give a length of 2.
        if (bytes[i * unit] == 0 && (!wide || bytes[i * unit + 1] == 0)) {
          length = i;
          break;
        }
      }
    }
    // Room for the text and its terminator, in bytes: "abc" needs 4 as narrow text and (3 + 1) * 2
    // = 8 as wide text. The sum is done in 64 bits because a text near the int32_t limit would
    // overflow before the check below could reject it.
    const int64_t needed = (static_cast<int64_t>(length) + 1) * unit;
    // A length of 0 is possible here when the text starts with a NUL. That case, and a text too
    // long for an int32_t size, get no room and go on to the general path.
    uint8_t* room = length > 0 && needed <= std::numeric_limits<int32_t>::max()
                        ? OwnedRoomFor(FPData, FDataSize, static_cast<int32_t>(needed))
                        : nullptr;
    if (room != nullptr) {
      std::memcpy(room, data, static_cast<size_t>(length) * unit);
      // The stored size includes the terminator; GetAsString relies on this when it takes one byte
      // off FDataSize.
      FDataSize = static_cast<int32_t>(needed);
      FIsNull = 0;
      return;
    }
  }
  // 5. The value keeps its type (an untyped one takes the setter's); a
  // failed conversion leaves a null of that type.
  ReleaseBuffer();
  // An untyped value has no type to convert to, so it takes the setter's type first and then
  // follows the plain copy path below.
  if (FDataType == bftUnknown) {
    FDataType = type;
    FIsBLOB = false;
  }
  if (FDataType == type) {
    NewSetterBuffer(type, data, size, buffer, buffer_size);
  } else {
    // The value's type wins over the setter's: an integer set into a VARCHAR value is stored as
    // text. The buffer is adopted only after the conversion has returned, so an exception leaves
    // no half-made content.
    buffer = ConvertDataSized(data, size, type, FDataType, buffer_size);
  }
  AdoptBuffer(buffer, buffer_size);
}

namespace {

// A whole integer of type at data as a double, rounded once as the general
// conversion rounds it; false for another type or a short value.
template <class T>
bool WholeIntegerAsDouble(const void* data, int32_t size, double& out) {
  // A false return is not an error: ReadFixed then leaves the value to the general conversion.
  if (size < static_cast<int32_t>(sizeof(T))) return false;
  T v;
  // Copied bytewise because the buffer carries no promise of alignment for T.
  std::memcpy(&v, data, sizeof(T));
  // Only 64-bit integers can lose digits here: 9007199254740993, which is 2^53 + 1, becomes
  // 9007199254740992. The narrower types fit a double exactly.
  out = static_cast<double>(v);
  return true;
}

bool IntegerAsDouble(const void* data, int32_t size, TVLRBaseFieldType type, double& out) {
  switch (type) {
    case bftSignedInt8: return WholeIntegerAsDouble<int8_t>(data, size, out);
    case bftSignedInt16: return WholeIntegerAsDouble<int16_t>(data, size, out);
    case bftSignedInt32: return WholeIntegerAsDouble<int32_t>(data, size, out);
    case bftSignedInt64: return WholeIntegerAsDouble<int64_t>(data, size, out);
    case bftUnsignedInt8: return WholeIntegerAsDouble<uint8_t>(data, size, out);
    case bftUnsignedInt16: return WholeIntegerAsDouble<uint16_t>(data, size, out);
    case bftUnsignedInt32: return WholeIntegerAsDouble<uint32_t>(data, size, out);
    default: return false;
  }
}

}  // namespace

// Common start of the fixed-size getters: fills exactly size bytes at out or raises. Unlike the
// text getters, which return empty text, it treats a null as an error.
void TVLRVariant::ReadFixed(TVLRBaseFieldType type, void* out, int32_t size) const {
  if (IsNull()) RaiseVLR(30016, SValueIsNull);
  // Clearing first gives the bytes beyond a shorter stored value a defined content of zero.
  std::memset(out, 0, static_cast<size_t>(size));
  if (type == FDataType) {
    // The clamp keeps the copy inside out: with a size of 4, a stored size of 2 copies 2 bytes,
    // one of 8 copies 4, and a negative one copies none.
    std::memcpy(out, FPData, static_cast<size_t>(std::clamp(FDataSize, 0, size)));
    return;
  }
  // An integer taken as a double (a constant in arithmetic on a double
  // column) needs none of the general conversion's ways.
  double number;
  if (type == bftDouble && size == static_cast<int32_t>(sizeof number) &&
      IntegerAsDouble(FPData, FDataSize, FDataType, number)) {
    std::memcpy(out, &number, sizeof number);
    return;
  }
  ConvertDataInto(FPData, FDataSize, FDataType, type, out, size);
}

// The base type, not the C type, decides how a value is read or converted. Integer, VLRDate and
// VLRTime all pass an int32_t, and Double and Currency both pass a double, so a wrong base type in
// the list would compile and silently change the meaning.
#define VLR_FIXED_ACCESSORS(Name, CType, BaseType)                          \
  CType TVLRVariant::GetAs##Name() const {                                  \
    CType v;                                                                \
    ReadFixed(BaseType, &v, sizeof(CType));                                 \
    return v;                                                               \
  }                                                                         \
  void TVLRVariant::SetAs##Name(CType value) { StoreSetterValue(BaseType, &value, sizeof(CType)); }

VLR_FIXED_ACCESSORS(Shortint, int8_t, bftSignedInt8)
VLR_FIXED_ACCESSORS(Smallint, int16_t, bftSignedInt16)
VLR_FIXED_ACCESSORS(Integer, int32_t, bftSignedInt32)
VLR_FIXED_ACCESSORS(Int64, int64_t, bftSignedInt64)
VLR_FIXED_ACCESSORS(Byte, uint8_t, bftUnsignedInt8)
VLR_FIXED_ACCESSORS(Word, uint16_t, bftUnsignedInt16)
VLR_FIXED_ACCESSORS(Cardinal, uint32_t, bftUnsignedInt32)
VLR_FIXED_ACCESSORS(Single, float, bftSingle)
VLR_FIXED_ACCESSORS(Double, double, bftDouble)
VLR_FIXED_ACCESSORS(VLRDate, int32_t, bftDate)
VLR_FIXED_ACCESSORS(VLRTime, int32_t, bftTime)
VLR_FIXED_ACCESSORS(Currency, double, bftCurrency)

#undef VLR_FIXED_ACCESSORS

long double TVLRVariant::GetAsExtended() const {
  // The value is stored in a fixed form of kExtendedSize bytes, since the size and padding of long
  // double differ between compilers.
  uint8_t bytes[kExtendedSize];
  ReadFixed(bftExtended, bytes, kExtendedSize);
  return LoadExtended(bytes);
}

void TVLRVariant::SetAsExtended(long double value) {
  uint8_t bytes[kExtendedSize];
  StoreExtended(bytes, value);
  StoreSetterValue(bftExtended, bytes, kExtendedSize);
}

TVLRDateTime TVLRVariant::GetAsVLRDateTime() const {
  uint8_t bytes[8];
  ReadFixed(bftDateTime, bytes, 8);
  TVLRDateTime dt;
  // Date takes bytes 0 to 3 and Time bytes 4 to 7. SetAsVLRDateTime writes the same layout, so the
  // two must change together.
  std::memcpy(&dt.Date, bytes, 4);
  std::memcpy(&dt.Time, bytes + 4, 4);
  return dt;
}

void TVLRVariant::SetAsVLRDateTime(const TVLRDateTime& value) {
  uint8_t bytes[8];
  std::memcpy(bytes, &value.Date, 4);
  std::memcpy(bytes + 4, &value.Time, 4);
  StoreSetterValue(bftDateTime, bytes, 8);
}

bool TVLRVariant::GetAsBoolean() const {
  int16_t v;
  ReadFixed(bftLogical, &v, 2);
  return v != 0;
}

void TVLRVariant::SetAsBoolean(bool value) {
  // True is stored as -1, all 16 bits set, as in the platform's VARIANT_BOOL; the getter accepts
  // any nonzero value as true.
  const int16_t v = value ? -1 : 0;
  StoreSetterValue(bftLogical, &v, 2);
}

TDateTime TVLRVariant::GetAsTDate() const { return VLRDateToDateTime(GetAsVLRDate()); }
void TVLRVariant::SetAsTDate(TDateTime value) { SetAsVLRDate(DateTimeToVLRDate(value)); }
TDateTime TVLRVariant::GetAsTTime() const { return VLRTimeToDateTime(GetAsVLRTime()); }
void TVLRVariant::SetAsTTime(TDateTime value) { SetAsVLRTime(DateTimeToVLRTime(value)); }
TDateTime TVLRVariant::GetAsTDateTime() const { return VLRDateTimeToDateTime(GetAsVLRDateTime()); }
void TVLRVariant::SetAsTDateTime(TDateTime value) { SetAsVLRDateTime(DateTimeToVLRDateTime(value)); }

AnsiString TVLRVariant::GetAsString() const {
  if (FIsNull != 0) return AnsiString();
  if (FPData == nullptr) RaiseVLR(30016, SValueIsNull);
  if (IsStringDataType() && !IsWideStringDataType()) {
    // BLOB text has no terminator, so all FDataSize bytes belong to the text, including any NULs.
    if (FIsBLOB) return AnsiString(reinterpret_cast<const char*>(FPData), static_cast<size_t>(FDataSize));
    // The last byte is the terminator's place.
    return AnsiTextOf(FPData, FDataSize - 1);
  }
  int32_t size = 0;
  void* buffer = ConvertDataSized(FPData, FDataSize, FDataType, bftVarchar, size);
  TContainerBlock converted(buffer, size);
  return AnsiTextOf(converted.Data(), converted.Size());
}

void TVLRVariant::SetAsString(AnsiStringView value) {
  StoreSetterValue(bftVarchar, value.data(), static_cast<int32_t>(value.size()));
}

WideString TVLRVariant::GetAsWideString() const {
  if (FIsNull != 0) return WideString();
  if (FPData == nullptr) RaiseVLR(30016, SValueIsNull);
  if (IsWideStringDataType()) {
    if (!FIsBLOB) return WideTextOf(FPData, FDataSize);
    // Halving drops an odd last byte: 7 bytes give 3 characters. The copy below is sized from the
    // text, so it leaves that byte out too.
    WideString text(static_cast<size_t>(FDataSize / 2), u'\0');
    std::memcpy(text.data(), FPData, text.size() * 2);
    return text;
  }
  int32_t size = 0;
  void* buffer = ConvertDataSized(FPData, FDataSize, FDataType, bftWideVarchar, size);
  TContainerBlock converted(buffer, size);
  return WideTextOf(converted.Data(), converted.Size());
}

void TVLRVariant::SetAsWideString(WideStringView value) {
  // The setter expects bytes, so 5 characters are passed as 10.
  StoreSetterValue(bftWideVarchar, value.data(), static_cast<int32_t>(value.size() * 2));
}

// Each scalar goes through its typed setter, so a value that already has a type generally keeps it
// and the variant's content is converted. A byte array instead replaces the type with bftBytes.
void TVLRVariant::SetAsVariant(const Variant& value) {
  const VARTYPE vt = value.VarType();
  switch (vt) {
    case VT_NULL: SetNull(); return;
    case VT_I2: SetAsSmallint(static_cast<int16_t>(value.AsInt64())); return;
    case VT_I4: SetAsInteger(static_cast<int32_t>(value.AsInt64())); return;
    case VT_R4: SetAsSingle(static_cast<float>(value.AsDouble())); return;
    case VT_R8: SetAsDouble(value.AsDouble()); return;
    case VT_CY: SetAsCurrency(value.AsCurrency().ToDouble()); return;
    case VT_DATE: SetAsTDateTime(value.AsDouble()); return;
    case VT_BSTR:
    case varUString: SetAsWideString(value.AsWide()); return;
    case VT_BOOL: SetAsBoolean(value.AsBoolean()); return;
    case VT_I1: SetAsShortint(static_cast<int8_t>(value.AsInt64())); return;
    case VT_UI1: SetAsByte(static_cast<uint8_t>(value.AsInt64())); return;
    case VT_UI2: SetAsWord(static_cast<uint16_t>(value.AsInt64())); return;
    case VT_UI4: SetAsCardinal(static_cast<uint32_t>(value.AsInt64())); return;
    case VT_I8: SetAsInt64(value.AsInt64()); return;
    case varString: SetAsString(value.AsAnsi()); return;
    case VT_ARRAY | VT_UI1:
      if (value.Array().DimCount() == 1) {
        // One byte per element; an empty array leaves a null bftBytes.
        const TSafeArray& array = value.Array();
        Clear(bftBytes);
        if (array.DataSize() > 0) {
          SetData(const_cast<uint8_t*>(array.Data()), static_cast<int32_t>(array.DataSize()), bftBytes, true);
        }
        return;
      }
      break;
    default:
      break;
  }
  // Reached by variant types without a case, VT_EMPTY among them, and by byte arrays with more
  // than one dimension.
  RaiseVLR(30113, SUnsupportedVariantType, {IntToStr(vt)});
}

// What a null gives depends on the type: text types return empty text, the fixed-size types raise
// 30016 from their getters, bftBytes returns a default Variant, and the types without a case
// return Variant::Null().
Variant TVLRVariant::GetAsVariant() const {
  switch (FDataType) {
    case bftChar:
    case bftVarchar:
    case bftBlob: return Variant(GetAsString());
    case bftWideChar:
    case bftWideVarchar: return Variant(GetAsWideString());
    case bftSignedInt8: return Variant(GetAsShortint());
    case bftSignedInt16: return Variant(GetAsSmallint());
    case bftSignedInt32: return Variant(GetAsInteger());
    case bftSignedInt64: return Variant(GetAsInt64());
    case bftUnsignedInt8: return Variant(GetAsByte());
    case bftUnsignedInt16: return Variant(GetAsWord());
    case bftUnsignedInt32: return Variant(GetAsCardinal());
    case bftSingle:
    case bftDouble:
    case bftExtended:
    // All four types leave as a double, so an extended value is rounded to double precision.
    case bftCurrency: return Variant(GetAsDouble());
    case bftDate: return Variant(GetAsTDate());
    case bftTime: return Variant(GetAsTTime());
    case bftDateTime: return Variant::FromDate(GetAsTDateTime());
    case bftLogical: return Variant(GetAsBoolean());
    case bftBytes:
      // Tested first because a null has no bytes to build the array from.
      if (IsNull()) return Variant();
      return Variant(TSafeArray::FromBytes(FPData, static_cast<size_t>(FDataSize)));
    default:
      if (IsNull()) return Variant::Null();
      RaiseVLR(30114, SUnsupportedVariantType, {BaseFieldTypeToSQLName(FDataType)});
  }
}

}  // namespace vlr
