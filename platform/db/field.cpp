/*
 * Holds the base behaviour of fields and the variant and byte conversions that field types share.
 * A field does not store its value: GetData and SetData pass through to the owning dataset, except
 * that reads during OnValidate come from the buffer being checked. The typed accessors here raise
 * an access error, so a field type supports the forms it overrides. Changes of name, kind, size or
 * owner first call CheckInactive, and FDataSet is kept in step with the dataset's FFields list.
 */
#include "platform/db/field.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/db/data_set.h"
#include "platform/db/database_error.h"
#include "platform/db/db_consts.h"
#include "platform/db/field_internal.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"

namespace field_internal {

namespace {

// Being noreturn, it lets the converters below end on this call without a return value.
[[noreturn]] void CannotConvert() { throw EConvertError(u"Invalid variant type conversion"); }

bool IsIntegerVariant(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_I8:
      return true;
    default:
      return false;
  }
}

bool IsTextVariant(VARTYPE vt) { return vt == VT_BSTR || vt == varUString || vt == varString; }

// A varString holds ANSI bytes and has to be widened; the other text kinds are read as wide text
// directly.
WideString TextOf(const Variant& value) {
  return value.VarType() == varString ? AnsiToWide(value.AsAnsi()) : value.AsWide();
}

}  // namespace

WideString VariantText(const Variant& value) {
  const VARTYPE vt = value.VarType();
  if (IsTextVariant(vt)) return TextOf(value);
  if (IsIntegerVariant(vt)) return IntToStr(value.AsInt64());
  switch (vt) {
    case VT_R4:
    case VT_R8: return FloatToStr(value.AsDouble());
    case VT_DATE: return DateTimeToStr(value.AsDouble());
    case VT_CY: return CurrToStr(value.AsCurrency());
    case VT_BOOL: return value.AsBoolean() ? kTrueText : kFalseText;
    default: break;
  }
  // An array that does not hold bytes is refused inside VariantBytes. Null and empty variants
  // match nothing here and also end in the conversion error, so callers have to sort them out
  // first, as SetAsVariant does.
  if (value.IsArray()) return BytesAnsiText(VariantBytes(value));
  CannotConvert();
}

int64_t VariantInteger(const Variant& value) {
  const VARTYPE vt = value.VarType();
  if (IsIntegerVariant(vt)) return value.AsInt64();
  switch (vt) {
    case VT_R4:
    case VT_R8:
    case VT_DATE: {
      // Rounded half to even, as the platform's variant conversion does.
      const double rounded = std::nearbyint(value.AsDouble());
      // Written as a negated range so that NaN, which fails both comparisons, is refused too. The
      // upper bound is exclusive because it equals 2 to the 63rd, one more than the largest
      // int64_t, and casting it would be undefined.
      if (!(rounded >= -9.2233720368547758e18 && rounded < 9.2233720368547758e18)) {
        throw ERangeError(SRangeError);
      }
      return static_cast<int64_t>(rounded);
    }
    // Halves go to the even neighbour here too: 2.5 gives 2 and 3.5 gives 4. A currency amount is
    // a 64-bit integer scaled by 10000, so it stays below about 9.3e14 and needs no range test.
    case VT_CY: return static_cast<int64_t>(std::nearbyint(value.AsCurrency().ToDouble()));
    // True is -1, the variant convention with all bits set, and not 1.
    case VT_BOOL: return value.AsBoolean() ? -1 : 0;
    default: break;
  }
  if (IsTextVariant(vt)) return StrToInt64(Trim(TextOf(value)));
  CannotConvert();
}

double VariantFloat(const Variant& value) {
  const VARTYPE vt = value.VarType();
  if (IsIntegerVariant(vt)) return static_cast<double>(value.AsInt64());
  switch (vt) {
    case VT_R4:
    case VT_R8:
    case VT_DATE: return value.AsDouble();
    case VT_CY: return value.AsCurrency().ToDouble();
    case VT_BOOL: return value.AsBoolean() ? -1 : 0;
    default: break;
  }
  if (IsTextVariant(vt)) return static_cast<double>(StrToFloat(TextOf(value)));
  CannotConvert();
}

bool VariantBoolean(const Variant& value) {
  const VARTYPE vt = value.VarType();
  if (vt == VT_BOOL) return value.AsBoolean();
  // Any non-zero number counts as true, so -1 and 2 both do.
  if (IsIntegerVariant(vt)) return value.AsInt64() != 0;
  if (vt == VT_R4 || vt == VT_R8) return value.AsDouble() != 0;
  if (IsTextVariant(vt)) return StrToBool(TextOf(value));
  CannotConvert();
}

TDateTime VariantDateTime(const Variant& value) {
  const VARTYPE vt = value.VarType();
  // A number is taken as a day count: 1.25 is 1899-12-31 06:00. Currency and boolean variants are
  // refused.
  if (vt == VT_DATE || vt == VT_R4 || vt == VT_R8) return value.AsDouble();
  if (IsIntegerVariant(vt)) return static_cast<double>(value.AsInt64());
  if (IsTextVariant(vt)) return StrToDateTime(TextOf(value));
  CannotConvert();
}

Variant BytesVariant(const TBytes& value) { return Variant(TSafeArray::FromBytes(value.data(), value.size())); }

TBytes VariantBytes(const Variant& value) {
  if (value.IsArray()) {
    const TSafeArray& array = value.Array();
    // The copy below takes the array's raw memory, which is the value itself only when the
    // elements are single bytes.
    if (array.ElementType() != VT_UI1) CannotConvert();
    return TBytes(array.Data(), array.Data() + array.DataSize());
  }
  if (value.VarType() == varString) return TBytes(value.AsAnsi().begin(), value.AsAnsi().end());
  // Only wide text gets this far: a varString has returned above with its bytes unchanged, while
  // wide text is converted to ANSI here.
  if (IsTextVariant(value.VarType())) return AnsiBytes(value.AsWide());
  CannotConvert();
}

TBytes AnsiBytes(WideStringView text) {
  const AnsiString ansi = WideToAnsi(text);
  return TBytes(ansi.begin(), ansi.end());
}

WideString BytesAnsiText(const TBytes& bytes) {
  // The length is passed along, so a zero byte inside the data does not cut the text short.
  return AnsiToWide(AnsiStringView(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace field_internal

using namespace field_internal;

TField::TField(TFieldType data_type, int32_t size) : FDataType(data_type), FSize(size) {
  // A field keeps no pointer to the fields beside it: its dataset, which
  // owns thousands of them in a long select list, need not tell it of each.
  SetHearsSiblings(false);
}

TField::~TField() {
  if (FDataSet == nullptr) return;
  // A field leaving an open dataset would leave its record layout wrong.
  try {
    // An exception that escaped a destructor would end the program. A failing Close therefore goes
    // to the dataset's handler, and the field still leaves the list below.
    FDataSet->Close();
  } catch (const std::exception& error) {
    FDataSet->InternalHandleException(error);
  }
  FDataSet->FFields.Remove(this);
}

void TField::SetDataSet(TDataSet* data_set) {
  if (data_set == FDataSet) return;
  // Both datasets are checked before either list is touched, so a refused move leaves the field
  // where it was.
  if (FDataSet != nullptr) FDataSet->CheckInactive();
  if (data_set != nullptr) {
    data_set->CheckInactive();
    data_set->FFields.Add(this);
  }
  // Removed from the old list only after the new one has taken the field: if Add throws, the old
  // owner still holds it.
  if (FDataSet != nullptr) FDataSet->FFields.Remove(this);
  FDataSet = data_set;
}

void TField::SetFieldName(WideStringView name) {
  CheckInactive();
  // An empty name skips the duplicate test, so several unnamed fields can share a dataset. Giving
  // a field its own name again is allowed as well.
  if (FDataSet != nullptr && !name.empty()) {
    TField* other = FDataSet->FindField(name);
    if (other != nullptr && other != this) DatabaseError(Format(SDuplicateFieldName, {name}), FDataSet);
  }
  // Copied first, because the view may point into FFieldName. Rename then runs while the field
  // still carries its old name, so the list can see both.
  WideString value(name);
  if (FDataSet != nullptr) FDataSet->FFields.Rename(this, value);
  FFieldName = std::move(value);
}

void TField::SetFieldKind(TFieldKind kind) {
  CheckInactive();
  FFieldKind = kind;
}

void TField::SetSize(int32_t size) {
  CheckInactive();
  CheckSize(size);
  FSize = size;
}

void TField::CheckSize(int32_t size) const {
  // Only 0 passes here; the date and time fields, for example, are constructed with that size.
  if (size != 0) DatabaseError(u"Invalid field size", this);
}

void TField::CheckInactive() const {
  if (FDataSet != nullptr) FDataSet->CheckInactive();
}

int32_t TField::Index() const { return FDataSet == nullptr ? -1 : FDataSet->FFields.IndexOf(this); }

bool TField::IsIndexField() const { return FDataSet != nullptr && FDataSet->GetIsIndexField(*this); }

bool TField::CanModify() const {
  if (ReadOnly || FDataSet == nullptr) return false;
  // Only these two kinds can be writable, and then the dataset has the last word; for any other
  // kind the answer is false.
  return FFieldKind == fkData || FFieldKind == fkInternalCalc ? FDataSet->CanModify() : false;
}

bool TField::GetData(void* buffer, bool native_format) const {
  if (FDataSet == nullptr) DatabaseError(Format(SNoDataSet, {DisplayName()}), this);
  // While OnValidate runs, the field shows the proposed value and not the one in the record. A
  // null FValueBuffer means the proposed value is null, and a null buffer argument only asks
  // whether there is a value.
  if (FValidating) {
    if (FValueBuffer == nullptr) return false;
    if (buffer == nullptr) return true;
    if (native_format) {
      std::memcpy(buffer, FValueBuffer, static_cast<size_t>(DataSize()));
    } else {
      // FValueBuffer holds the native form, so a caller who wants the other form, such as a
      // TDateTime, needs this conversion.
      FDataSet->DataConvert(const_cast<TField*>(this), FValueBuffer, buffer, false);
    }
    return true;
  }
  return FDataSet->GetFieldData(const_cast<TField*>(this), buffer, native_format);
}

void TField::SetData(const void* buffer, bool native_format) {
  if (FDataSet == nullptr) DatabaseError(Format(SNoDataSet, {DisplayName()}), this);
  FDataSet->SetFieldData(this, buffer, native_format);
}

void TField::Validate(const void* buffer) {
  if (!OnValidate) return;
  // Resets both members even when OnValidate throws to reject the value. Without it, later reads
  // would still go to FValueBuffer after the caller's buffer had gone.
  struct TRestore {
    TField& Field;
    ~TRestore() {
      Field.FValidating = false;
      Field.FValueBuffer = nullptr;
    }
  } restore{*this};
  FValueBuffer = buffer;
  FValidating = true;
  OnValidate(*this);
}

void TField::DataChanged() {
  // The field travels as an integer, and TDataSource::DataEvent casts it back for OnDataChange.
  if (FDataSet != nullptr) FDataSet->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(this));
}

void TField::Change() {
  if (OnChange) OnChange(*this);
}

void TField::Assign(const TField& source) {
  // Null is passed on by clearing, so assigning a null field works even between types that have no
  // variant form.
  if (source.IsNull()) {
    Clear();
  } else {
    SetAsVariant(source.AsVariant());
  }
}

bool TField::StillAsMade() const {
  // Compares the settings one by one with those of a new field, so a setting added to the class
  // needs a test here. The field name and size are not compared: a field that differs only in
  // these still counts as unchanged.
  return HasComponentDefaults() && FFieldKind == fkData && DisplayLabel.empty() && !ReadOnly && Visible &&
         ProviderFlags == TProviderFlags{pfInUpdate, pfInWhere} && LookupDataSet == nullptr && KeyFields.empty() &&
         LookupKeyFields.empty() && LookupResultField.empty() && !OnChange && !OnValidate && !FValidating;
}

// Null is tested first because a typed getter may return 0 or empty text for it, which would look
// like a real value.
Variant TField::AsVariant() const { return IsNull() ? Variant::Null() : GetAsVariantValue(); }

void TField::SetAsVariant(const Variant& value) {
  // Empty is treated like Null, so an unassigned variant clears the field and does not end in a
  // conversion error.
  if (value.VarType() == VT_NULL || value.VarType() == VT_EMPTY) {
    Clear();
  } else {
    SetAsVariantValue(value);
  }
}

const char16_t* TField::TypeName() const { return u"Unknown"; }

// Does not return, since DatabaseError throws; that is why the getters below have no return
// statement. The message names the field itself, so no component is passed for a prefix.
void TField::AccessError(const char16_t* type_name) const {
  DatabaseError(Format(SFieldAccessError, {DisplayName(), type_name}));
}

void TField::RangeError(long double value, long double low, long double high) const {
  DatabaseError(Format(SFieldRangeError, {FloatToStr(value), DisplayName(), FloatToStr(low), FloatToStr(high)}));
}

WideString TField::GetAsString() const { AccessError(u"String"); }
void TField::SetAsStringValue(WideStringView) { AccessError(u"String"); }
int32_t TField::GetAsInteger() const { AccessError(u"Integer"); }
void TField::SetAsIntegerValue(int32_t) { AccessError(u"Integer"); }
int64_t TField::GetAsLargeInt() const { AccessError(u"Largeint"); }
void TField::SetAsLargeIntValue(int64_t) { AccessError(u"Largeint"); }
double TField::GetAsFloat() const { AccessError(u"Float"); }
void TField::SetAsFloatValue(double) { AccessError(u"Float"); }
// An amount reads and writes through the float form where a type has one.
Currency TField::GetAsCurrency() const { return FloatToCurr(GetAsFloat()); }
// A type that overrides only the float accessors gets currency support from this pair; one without
// them raises the Float access error.
void TField::SetAsCurrencyValue(Currency value) { SetAsFloatValue(value.ToDouble()); }
bool TField::GetAsBoolean() const { AccessError(u"Boolean"); }
void TField::SetAsBooleanValue(bool) { AccessError(u"Boolean"); }
TDateTime TField::GetAsDateTime() const { AccessError(u"DateTime"); }
void TField::SetAsDateTimeValue(TDateTime) { AccessError(u"DateTime"); }
TBytes TField::GetAsBytes() const { AccessError(u"Bytes"); }
void TField::SetAsBytesValue(const TBytes&) { AccessError(u"Bytes"); }
// AsVariant and SetAsVariant deal with null before they call this pair, so a type that overrides
// neither can still be read as Null and cleared.
Variant TField::GetAsVariantValue() const { AccessError(u"Variant"); }
void TField::SetAsVariantValue(const Variant&) { AccessError(u"Variant"); }
