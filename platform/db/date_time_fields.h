// Date and time fields. Their values are TDateTime (days since 1899-12-30,
// the time as the fraction), read through the non-native form; their buffers
// hold the native forms field.h lists. The time-stamp field keeps its value
// as a TSQLTimeStamp record in both forms.
#pragma once

#include <cstdint>

#include "platform/db/field.h"

// Stored in buffers as these 16 bytes, in this order.
struct TSQLTimeStamp {
  int16_t Year = 0;
  uint16_t Month = 0;
  uint16_t Day = 0;
  uint16_t Hour = 0;
  uint16_t Minute = 0;
  uint16_t Second = 0;
  uint32_t Fractions = 0;  // milliseconds
};
static_assert(sizeof(TSQLTimeStamp) == 16);

TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime value);
// EConvertError for a record that is no valid date and time.
TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& value);

class TDateTimeField : public TField {
 public:
  TDateTimeField() : TField(ftDateTime, 0) {}
  const char* ClassName() const override { return "TDateTimeField"; }
  int32_t DataSize() const override { return 8; }

 protected:
  explicit TDateTimeField(TFieldType data_type) : TField(data_type, 0) {}
  const char16_t* TypeName() const override { return u"DateTime"; }
  bool GetValue(TDateTime& value) const;
  void SetValue(TDateTime value) { SetData(&value, false); }
  // The value as text: date and time, the date alone, the time alone.
  virtual WideString ValueText(TDateTime value) const;
  virtual TDateTime TextValue(WideStringView text) const;

  WideString GetAsString() const override;
  void SetAsStringValue(WideStringView value) override;
  double GetAsFloat() const override;
  void SetAsFloatValue(double value) override { SetValue(value); }
  TDateTime GetAsDateTime() const override;
  void SetAsDateTimeValue(TDateTime value) override { SetValue(value); }
  Variant GetAsVariantValue() const override;
  void SetAsVariantValue(const Variant& value) override;
};

class TDateField : public TDateTimeField {
 public:
  TDateField() : TDateTimeField(ftDate) {}
  const char* ClassName() const override { return "TDateField"; }
  int32_t DataSize() const override { return 4; }

 protected:
  const char16_t* TypeName() const override { return u"Date"; }
  WideString ValueText(TDateTime value) const override;
  TDateTime TextValue(WideStringView text) const override;
};

class TTimeField : public TDateTimeField {
 public:
  TTimeField() : TDateTimeField(ftTime) {}
  const char* ClassName() const override { return "TTimeField"; }
  int32_t DataSize() const override { return 4; }

 protected:
  const char16_t* TypeName() const override { return u"Time"; }
  WideString ValueText(TDateTime value) const override;
  TDateTime TextValue(WideStringView text) const override;
};

class TSQLTimeStampField : public TDateTimeField {
 public:
  TSQLTimeStampField() : TDateTimeField(ftTimeStamp) {}
  const char* ClassName() const override { return "TSQLTimeStampField"; }
  int32_t DataSize() const override { return sizeof(TSQLTimeStamp); }
  TSQLTimeStamp AsSQLTimeStamp() const;
  void SetAsSQLTimeStamp(const TSQLTimeStamp& value) { SetData(&value, false); }

 protected:
  const char16_t* TypeName() const override { return u"SQLTimeStamp"; }
  TDateTime GetAsDateTime() const override;
  void SetAsDateTimeValue(TDateTime value) override;
  double GetAsFloat() const override { return GetAsDateTime(); }
  void SetAsFloatValue(double value) override { SetAsDateTimeValue(value); }
  WideString GetAsString() const override;
  void SetAsStringValue(WideStringView value) override;
  Variant GetAsVariantValue() const override;
};
