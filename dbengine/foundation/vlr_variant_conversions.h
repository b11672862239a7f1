// Conversions between the base types: the common type of two types (the
// type an expression, a comparison or an arithmetic operation works in) and
// the conversion of a value's data from one base type into another.
//
// Text forms read and written by the conversions:
// - integers: optional leading blanks, an optional sign, then decimal
//   digits, or hexadecimal digits after "$", "x" or "0x"; nothing may
//   follow ("12", " -7", "$1F"; not "12 ", "1e3", "1,000"); 32-bit range,
//   64-bit for bftSignedInt64; written in plain decimal.
// - floats: blanks around, an optional sign, digits with at most one "."
//   (whatever the locale), an optional exponent "e"/"E" with optional sign
//   ("3.5", "-.5", "1e-3"; not "3,5", "INF", "NAN"); written in the general
//   form with 15 significant digits and the locale's decimal separator
//   ("0.1", "1E20").
// - currency: blanks around, an optional sign, digits with at most one
//   locale decimal separator, no exponent; decimals past the fourth are
//   rounded half away from zero; written with the locale's separator and
//   no more than four decimals ("12.5").
// - dates: the locale's short date order and separator ("3/15/2024" for
//   M/d/yyyy; two-digit years are 1950-2049; day and month alone take the
//   current year); written by the short date format.
// - times: h:mm[:ss][.zzz] with the locale's time separator and an optional
//   AM/PM marker; written by the long time format ("1:05:00 PM").
// - date-times: a date, a blank and a time, or either alone; written as
//   the short date, a blank and the long time (the time left out at
//   midnight).
// - Booleans: "True" and "False"; read as true exactly when the upper-cased
//   text is "1" or "TRUE".
#pragma once

#include <cstdint>

#include "vlr_field_types.h"

namespace vlr {

// The symmetric common-type table; bftUnknown for incompatible types
// (bftBlob, bftBytes, bftVarBytes, bftBFile with anything) and ordinals
// above bftCurrency.
TVLRBaseFieldType GetCommonBaseFieldType(TVLRBaseFieldType a, TVLRBaseFieldType b);
// a when its base type is the common one, else b when its is, else the
// common base type's advanced type.
TVLRAdvancedFieldType GetCommonAdvancedFieldType(TVLRAdvancedFieldType a, TVLRAdvancedFieldType b);
// Both ANSI text (bftChar, bftVarchar, bftClob) or both wide text
// (bftWideChar, bftWideVarchar, bftWideClob).
bool IsSameStringKind(TVLRBaseFieldType a, TVLRBaseFieldType b);

// A new memory-manager buffer holding source (a value of from_type; text
// up to its terminator) as a value of to_type, text results with their
// terminator; size is its byte count and the caller frees it. A failed
// conversion raises 30051, a pair without a conversion or an empty result
// 30052, both "Cannot cast from '<from>' to '<to>'" with the SQL type names.
// REQUIRES: source holds a whole value of from_type (text terminated).
void* ConvertData(const void* source, TVLRBaseFieldType from_type, TVLRBaseFieldType to_type, int32_t& size);
void* ConvertDataToType(const void* source, TVLRBaseFieldType from_type, TVLRBaseFieldType to_type);
// How many values the calling thread has converted through the general
// conversion so far: tests tell by it which conversions take a shorter way.
int64_t GeneralConversionsOfThread();

}  // namespace vlr
