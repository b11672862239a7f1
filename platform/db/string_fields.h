// Text fields: ANSI text (TStringField, also the fixed-length form and the
// GUID field) and UTF-16 text (TWideStringField). Size counts characters;
// the buffer holds the text and its terminator (see field.h). Longer text is
// cut at Size characters, as a column of that size keeps it.
#pragma once

#include "platform/db/field.h"

class TStringField : public TField {
 public:
  // data_type: ftString, or ftFixedChar (trailing blanks are not read).
  explicit TStringField(TFieldType data_type = ftString) : TField(data_type, 20) {}
  const char* ClassName() const override { return "TStringField"; }
  int32_t DataSize() const override { return Size() + 1; }
  bool FixedChar() const { return DataType() == ftFixedChar || DataType() == ftFixedWideChar; }

 protected:
  const char16_t* TypeName() const override { return u"String"; }
  void CheckSize(int32_t size) const override;
  WideString GetAsString() const override;
  void SetAsStringValue(WideStringView value) override;
  int32_t GetAsInteger() const override;
  void SetAsIntegerValue(int32_t value) override;
  int64_t GetAsLargeInt() const override;
  void SetAsLargeIntValue(int64_t value) override;
  double GetAsFloat() const override;
  void SetAsFloatValue(double value) override;
  bool GetAsBoolean() const override;
  void SetAsBooleanValue(bool value) override;
  TDateTime GetAsDateTime() const override;
  void SetAsDateTimeValue(TDateTime value) override;
  Variant GetAsVariantValue() const override;
  void SetAsVariantValue(const Variant& value) override;
};

// A GUID in its 38-character text form.
class TGuidField : public TStringField {
 public:
  TGuidField();
  const char* ClassName() const override { return "TGuidField"; }

 protected:
  void CheckSize(int32_t size) const override;
};

class TWideStringField : public TStringField {
 public:
  // data_type: ftWideString or ftFixedWideChar.
  explicit TWideStringField(TFieldType data_type = ftWideString);
  const char* ClassName() const override { return "TWideStringField"; }
  int32_t DataSize() const override { return 2 * (Size() + 1); }

 protected:
  const char16_t* TypeName() const override { return u"WideString"; }
  WideString GetAsString() const override;
  void SetAsStringValue(WideStringView value) override;
  Variant GetAsVariantValue() const override;
};
