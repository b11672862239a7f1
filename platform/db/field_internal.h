// Conversions the field classes share: variants to the values a field type
// takes (EConvertError when the variant holds nothing convertible), and the
// texts of Booleans.
#pragma once

#include "platform/db/field.h"

namespace field_internal {

WideString VariantText(const Variant& value);
int64_t VariantInteger(const Variant& value);
double VariantFloat(const Variant& value);
bool VariantBoolean(const Variant& value);
TDateTime VariantDateTime(const Variant& value);
Variant BytesVariant(const TBytes& value);
TBytes VariantBytes(const Variant& value);
// Text of an ANSI byte string and back (Windows-1252).
TBytes AnsiBytes(WideStringView text);
WideString BytesAnsiText(const TBytes& bytes);

inline constexpr char16_t kTrueText[] = u"True";
inline constexpr char16_t kFalseText[] = u"False";

}  // namespace field_internal
