/*
 * Maps a logical field between its stored 2-byte integer and its bool, text, integer and variant
 * forms. Values are written through SetAsBooleanValue, except that blank text clears the field.
 */
#include "platform/db/boolean_field.h"

#include <cstdint>

#include "platform/db/database_error.h"
#include "platform/db/db_consts.h"
#include "platform/db/field_internal.h"
#include "platform/rtl/format.h"
#include "platform/rtl/sysutils.h"

using namespace field_internal;

// NULL reads as false, and any non-zero value as true, so a stored 1 counts as well as -1.
bool TBooleanField::GetAsBoolean() const {
  int16_t value = 0;
  return GetData(&value) && value != 0;
}

void TBooleanField::SetAsBooleanValue(bool value) {
  // The platform's true of a 2-byte logical is all bits set.
  const int16_t stored = value ? -1 : 0;
  SetData(&stored);
}

WideString TBooleanField::GetAsString() const {
  int16_t value = 0;
  // NULL gives empty text here, so a caller can tell it from false.
  if (!GetData(&value)) return WideString();
  return value != 0 ? kTrueText : kFalseText;
}

void TBooleanField::SetAsStringValue(WideStringView value) {
  const WideString text = Trim(value);
  if (text.empty()) {
    Clear();
  } else if (AnsiSameText(text, kTrueText) || AnsiSameText(text, u"T")) {
    SetAsBooleanValue(true);
  } else if (AnsiSameText(text, kFalseText) || AnsiSameText(text, u"F")) {
    SetAsBooleanValue(false);
  } else {
    // Any other word, such as "yes", raises an error before the field is touched.
    DatabaseError(Format(SInvalidFieldValue, {text, DisplayName()}));
  }
}

int32_t TBooleanField::GetAsInteger() const { return GetAsBoolean() ? 1 : 0; }

Variant TBooleanField::GetAsVariantValue() const { return Variant(GetAsBoolean()); }

void TBooleanField::SetAsVariantValue(const Variant& value) { SetAsBooleanValue(VariantBoolean(value)); }
