/*
 * Moves byte values in and out of a buffer of exactly Size bytes; text and variants are converted
 * to or from TBytes and share that path.
 */
#include "platform/db/bytes_fields.h"

#include <algorithm>

#include "platform/db/database_error.h"
#include "platform/db/field_internal.h"

using namespace field_internal;

void TBytesField::CheckSize(int32_t size) const {
  if (size < 1) DatabaseError(u"Invalid field size", this);
}

TBytes TBytesField::GetAsBytes() const {
  TBytes bytes(static_cast<size_t>(Size()), 0);
  // NULL gives an empty array; a stored value has Size bytes, padding included.
  if (!GetData(bytes.data())) return TBytes();
  return bytes;
}

void TBytesField::SetAsBytesValue(const TBytes& value) {
  TBytes buffer(static_cast<size_t>(Size()), 0);
  // With Size 4, six bytes keep their first four and two bytes are followed by two zeros.
  std::copy_n(value.begin(), std::min(value.size(), buffer.size()), buffer.begin());
  SetData(buffer.data());
}

WideString TBytesField::GetAsString() const { return BytesAnsiText(GetAsBytes()); }

void TBytesField::SetAsStringValue(WideStringView value) { SetAsBytesValue(AnsiBytes(value)); }

Variant TBytesField::GetAsVariantValue() const { return BytesVariant(GetAsBytes()); }

void TBytesField::SetAsVariantValue(const Variant& value) { SetAsBytesValue(VariantBytes(value)); }
