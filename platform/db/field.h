// The framework's field: one column of a dataset as a component. A field
// reads and writes its value through its dataset in a buffer of the field's
// own form (its DataSize bytes); the subclass of each type turns the buffer
// into text, numbers, dates and variants.
//
// Buffer forms (the "native" form a dataset's GetFieldData/SetFieldData
// exchange):
//   TStringField, TGuidField   ANSI text, zero-terminated, Size + 1 bytes
//   TWideStringField           UTF-16 text, zero-terminated, 2 * (Size + 1)
//   TShortintField/TByteField  1-byte signed/unsigned integer
//   TSmallintField/TWordField  2-byte signed/unsigned integer
//   TIntegerField/TAutoIncField, TLongWordField  4-byte signed/unsigned
//   TLargeintField             8-byte signed integer
//   TFloatField, TCurrencyField  8-byte double (currency is an amount too)
//   TBooleanField              2-byte integer, 0 false, anything else true
//   TDateField                 4-byte day count, 1 January of year 1 = 1
//   TTimeField                 4-byte milliseconds since midnight
//   TDateTimeField             8-byte double, milliseconds since 1 January
//                              of year 1 at 00:00 (day 1 at 0 ms = 86,400,000)
//   TSQLTimeStampField         TSQLTimeStamp (16 bytes, date_time_fields.h)
//   TBytesField/TVarBytesField  Size bytes
//   BLOB fields                none: read and written through the dataset's
//                              CreateBlobStream
// Date, time and date-time fields read and write a TDateTime through the
// non-native form; the dataset's DataConvert turns one into the other.
// Calculated and lookup fields keep the same form in the record's
// calculated-field area, behind a value-present byte (Offset).
//
// Owned like any component (default fields by their dataset, persistent ones
// by whoever made them); the dataset lists them without owning them.
// Not thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/db/field_type.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/set.h"
#include "platform/rtl/types.h"
#include "platform/rtl/variant.h"
#include "platform/ui/component.h"

class TDataSet;

enum TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc };
enum TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };
// How a data provider uses a field: written in updates, used to find the
// record, part of the key, kept from the client.
enum TProviderFlag : uint8_t { pfInUpdate, pfInWhere, pfInKey, pfHidden };
using TProviderFlags = TSet<TProviderFlag>;

using TBytes = std::vector<uint8_t>;

class TField : public TComponent {
 public:
  using TFieldNotifyEvent = std::function<void(TField& sender)>;

  ~TField() override;
  const char* ClassName() const override { return "TField"; }

  TDataSet* GetDataSet() const { return FDataSet; }
  // Joins the dataset's field list (leaving the former one's); the datasets
  // must be closed. nullptr only leaves.
  void SetDataSet(TDataSet* data_set);

  const WideString& FieldName() const { return FFieldName; }
  void SetFieldName(WideStringView name);
  // DisplayLabel, or the field name when the label is empty.
  WideString DisplayName() const { return DisplayLabel.empty() ? FFieldName : DisplayLabel; }
  TFieldKind FieldKind() const { return FFieldKind; }
  void SetFieldKind(TFieldKind kind);
  bool Calculated() const { return FFieldKind == fkCalculated; }
  bool Lookup() const { return FFieldKind == fkLookup; }
  TFieldType DataType() const { return FDataType; }
  // Characters of a text field, bytes of a bytes field, 0 for the others.
  int32_t Size() const { return FSize; }
  void SetSize(int32_t size);
  // 1-based number of the field definition it is bound to; -1 for
  // calculated and lookup fields; 0 while unbound.
  int32_t FieldNo() const { return FFieldNo; }
  // Offset of the value-present byte in the calculated-field area
  // (calculated and lookup fields while bound).
  int32_t Offset() const { return FOffset; }
  // Position in the dataset's field list; -1 without dataset.
  int32_t Index() const;
  // Bytes of the field's buffer form; 0 for BLOB fields.
  virtual int32_t DataSize() const { return 0; }
  virtual bool IsBlob() const { return false; }
  bool IsIndexField() const;
  bool CanModify() const;

  // The value in buffer form (see the file head), read from or written to
  // the dataset's record of its current state. GetData answers false for
  // NULL; a null buffer only asks. SetData with a null buffer makes the
  // value NULL. EDatabaseError without dataset.
  bool GetData(void* buffer, bool native_format = true) const;
  void SetData(const void* buffer, bool native_format = true);
  // Calls OnValidate with buffer as the value the field reads meanwhile.
  void Validate(const void* buffer);
  // Tells the dataset that the value changed (deFieldChange).
  void DataChanged();
  // Raises OnChange; the dataset calls it for deFieldChange.
  void Change();

  virtual bool IsNull() const { return !GetData(nullptr); }
  virtual void Clear() { SetData(nullptr); }
  // Takes source's value (NULL when it is NULL).
  virtual void Assign(const TField& source);

  // Whether no property was set on the field since it was constructed
  // (its own, its class's and its component's), beside what a definition
  // gives it: name, size and Required. Each class with properties of its
  // own adds them.
  virtual bool StillAsMade() const;

  // Typed access. A conversion the type does not offer raises
  // EDatabaseError "Cannot access field '%s' as type %s"; a value the type
  // cannot hold raises EDatabaseError (range) or EConvertError (text).
  // NULL reads as "", 0, false, 0.0 or an empty variant.
  WideString AsString() const { return GetAsString(); }
  void SetAsString(WideStringView value) { SetAsStringValue(value); }
  int32_t AsInteger() const { return GetAsInteger(); }
  void SetAsInteger(int32_t value) { SetAsIntegerValue(value); }
  int64_t AsLargeInt() const { return GetAsLargeInt(); }
  void SetAsLargeInt(int64_t value) { SetAsLargeIntValue(value); }
  double AsFloat() const { return GetAsFloat(); }
  void SetAsFloat(double value) { SetAsFloatValue(value); }
  Currency AsCurrency() const { return GetAsCurrency(); }
  void SetAsCurrency(Currency value) { SetAsCurrencyValue(value); }
  bool AsBoolean() const { return GetAsBoolean(); }
  void SetAsBoolean(bool value) { SetAsBooleanValue(value); }
  TDateTime AsDateTime() const { return GetAsDateTime(); }
  void SetAsDateTime(TDateTime value) { SetAsDateTimeValue(value); }
  TBytes AsBytes() const { return GetAsBytes(); }
  void SetAsBytes(const TBytes& value) { SetAsBytesValue(value); }
  // NULL reads as VT_NULL; VT_NULL and VT_EMPTY write NULL.
  Variant AsVariant() const;
  void SetAsVariant(const Variant& value);

  // A property added here, or in a field class, joins StillAsMade.
  WideString DisplayLabel;
  bool Required = false;
  bool ReadOnly = false;
  bool Visible = true;
  TProviderFlags ProviderFlags{pfInUpdate, pfInWhere};
  // Lookup fields: the dataset searched, the fields of this dataset whose
  // values are looked for (";"-separated), the fields of the lookup dataset
  // they are compared with, and the field of the lookup dataset whose
  // value this field shows.
  TDataSet* LookupDataSet = nullptr;  // not owned
  WideString KeyFields;
  WideString LookupKeyFields;
  WideString LookupResultField;

  TFieldNotifyEvent OnChange;
  TFieldNotifyEvent OnValidate;

 protected:
  TField(TFieldType data_type, int32_t size);

  // The type's name in access errors ("Integer", "String", ...).
  virtual const char16_t* TypeName() const;
  [[noreturn]] void AccessError(const char16_t* type_name) const;
  // The range error for a value outside low .. high.
  [[noreturn]] void RangeError(long double value, long double low, long double high) const;
  // Reject sizes the type cannot have.
  virtual void CheckSize(int32_t size) const;
  void CheckInactive() const;

  virtual WideString GetAsString() const;
  virtual void SetAsStringValue(WideStringView value);
  virtual int32_t GetAsInteger() const;
  virtual void SetAsIntegerValue(int32_t value);
  virtual int64_t GetAsLargeInt() const;
  virtual void SetAsLargeIntValue(int64_t value);
  virtual double GetAsFloat() const;
  virtual void SetAsFloatValue(double value);
  virtual Currency GetAsCurrency() const;
  virtual void SetAsCurrencyValue(Currency value);
  virtual bool GetAsBoolean() const;
  virtual void SetAsBooleanValue(bool value);
  virtual TDateTime GetAsDateTime() const;
  virtual void SetAsDateTimeValue(TDateTime value);
  virtual TBytes GetAsBytes() const;
  virtual void SetAsBytesValue(const TBytes& value);
  // Non-null values only.
  virtual Variant GetAsVariantValue() const;
  virtual void SetAsVariantValue(const Variant& value);

 private:
  friend class TDataSet;
  friend class TFields;

  TDataSet* FDataSet = nullptr;
  WideString FFieldName;
  TFieldKind FFieldKind = fkData;
  TFieldType FDataType;
  int32_t FSize;
  int32_t FFieldNo = 0;
  int32_t FOffset = 0;
  // The definition CreateFields made the field from, until BindFields binds
  // it there; -1 otherwise.
  int32_t FMadeFromDef = -1;
  // Made by its dataset's CreateFields, as a default field.
  bool FMadeByDataSet = false;
  // While OnValidate runs, the value being validated.
  bool FValidating = false;
  const void* FValueBuffer = nullptr;
};
