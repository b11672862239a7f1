/*
 * Converts field values between TDateTime, text, variants and the TSQLTimeStamp record. The base
 * class does the reading, writing and null handling, and the date and time classes change the text
 * form through ValueText and TextValue. The time-stamp class holds a record in its buffer, so it
 * overrides the accessors and converts on the way in and out. A null field reads as empty text or
 * 0, and blank text clears the field.
 */
#include "platform/db/date_time_fields.h"

#include <cmath>

#include "platform/db/field_internal.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/sysutils.h"

using namespace field_internal;

TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime value) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  DecodeDateTime(value, year, month, day, hour, minute, second, msec);
  TSQLTimeStamp stamp;
  stamp.Year = static_cast<int16_t>(year);
  stamp.Month = static_cast<uint16_t>(month);
  stamp.Day = static_cast<uint16_t>(day);
  stamp.Hour = static_cast<uint16_t>(hour);
  stamp.Minute = static_cast<uint16_t>(minute);
  stamp.Second = static_cast<uint16_t>(second);
  stamp.Fractions = static_cast<uint32_t>(msec);
  return stamp;
}

TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& value) {
  // Tested while still unsigned: 4294967295 would turn into -1 in the cast to int below.
  if (value.Fractions > 999) throw EConvertError(STimeEncodeError);
  return EncodeDateTime(value.Year, value.Month, value.Day, value.Hour, value.Minute, value.Second,
                        static_cast<int>(value.Fractions));
}

bool TDateTimeField::GetValue(TDateTime& value) const { return GetData(&value, false); }

WideString TDateTimeField::ValueText(TDateTime value) const { return DateTimeToStr(value); }

TDateTime TDateTimeField::TextValue(WideStringView text) const { return StrToDateTime(text); }

WideString TDateTimeField::GetAsString() const {
  TDateTime value = 0;
  return GetValue(value) ? ValueText(value) : WideString();
}

void TDateTimeField::SetAsStringValue(WideStringView value) {
  // Trimmed before the test, so text of spaces alone clears the field and is not parsed as a date.
  const WideString text = Trim(value);
  if (text.empty()) {
    Clear();
  } else {
    SetValue(TextValue(text));
  }
}

// The float form is the day count itself: 1.5 stands for noon on 1899-12-31.
double TDateTimeField::GetAsFloat() const { return GetAsDateTime(); }

TDateTime TDateTimeField::GetAsDateTime() const {
  TDateTime value = 0;
  return GetValue(value) ? value : 0;
}

// A null field would give the date 0 here; AsVariant tests for null first and returns Null.
Variant TDateTimeField::GetAsVariantValue() const { return Variant::FromDate(GetAsDateTime()); }

// Goes through the virtual setter and not SetValue, because the time-stamp field inherits this
// method and must store a record, not a TDateTime.
void TDateTimeField::SetAsVariantValue(const Variant& value) { SetAsDateTimeValue(VariantDateTime(value)); }

WideString TDateField::ValueText(TDateTime value) const { return DateToStr(value); }

TDateTime TDateField::TextValue(WideStringView text) const { return StrToDate(text); }

WideString TTimeField::ValueText(TDateTime value) const { return TimeToStr(value); }

TDateTime TTimeField::TextValue(WideStringView text) const {
  TDateTime value = 0;
  if (!TryStrToTime(text, value)) throw EConvertError(WideString(u"'") + WideString(text) + u"' is not a valid time");
  return value;
}

TSQLTimeStamp TSQLTimeStampField::AsSQLTimeStamp() const {
  TSQLTimeStamp value;
  // Null gives a record of zeros. Its month and day of 0 are no calendar date, so a caller has to
  // tell null apart before converting it.
  if (!GetData(&value, false)) return TSQLTimeStamp();
  return value;
}

TDateTime TSQLTimeStampField::GetAsDateTime() const {
  TSQLTimeStamp value;
  // The null test guards the conversion, which raises EConvertError for a record that is no valid
  // date.
  return GetData(&value, false) ? SQLTimeStampToDateTime(value) : 0;
}

void TSQLTimeStampField::SetAsDateTimeValue(TDateTime value) { SetAsSQLTimeStamp(DateTimeToSQLTimeStamp(value)); }

WideString TSQLTimeStampField::GetAsString() const {
  TSQLTimeStamp value;
  return GetData(&value, false) ? DateTimeToStr(SQLTimeStampToDateTime(value)) : WideString();
}

void TSQLTimeStampField::SetAsStringValue(WideStringView value) {
  const WideString text = Trim(value);
  if (text.empty()) {
    Clear();
  } else {
    SetAsDateTimeValue(StrToDateTime(text));
  }
}

Variant TSQLTimeStampField::GetAsVariantValue() const { return Variant::FromDate(GetAsDateTime()); }
