// Message texts of the engine's typed value, its conversions, arithmetic and
// comparison. Part of the engine's message table (see vlr_messages.h); kept
// apart so that the value's texts translate as one block.
#pragma once

namespace vlr {

inline constexpr char16_t SValueIsNull[] = u"Value is Null";
inline constexpr char16_t SCannotCopyDataIntoNewMemory[] = u"Cannot copy data into new memory";
inline constexpr char16_t SUnsupportedVariantType[] = u"Unsupported Variant Type %s";

// Conversions.
inline constexpr char16_t SCannotCast[] = u"Cannot cast from '%s' to '%s'";

// Arithmetic and comparison.
inline constexpr char16_t SCannotInvertValue[] = u"Cannot invert value with not numeric type '%s'";
inline constexpr char16_t SNotNumericArgument[] = u"Not numeric argument in numeric operator '%s'";
inline constexpr char16_t SDivisionError[] = u"Division error: %s";
inline constexpr char16_t SCannotCompareIncompatible[] = u"Cannot compare Incompatible DataTypes: '%s' and '%s'";

}  // namespace vlr
