// The run-time library's everyday text and number routines.
#pragma once

#include <cstdint>

#include "types.h"

WideString IntToStr(int64_t value);
// Upper-case hexadecimal with at least `digits` digits; negative 32-bit values
// are written as their two's complement.
WideString IntToHex(int64_t value, int digits);

// Integer text: leading blanks, an optional sign, then decimal digits or
// hexadecimal ones after "$", "x", "X", "0x" or "0X"; nothing may follow.
bool TryStrToInt(WideStringView text, int32_t& value);
bool TryStrToInt64(WideStringView text, int64_t& value);
// Raise EConvertError "'%s' is not a valid integer value".
int32_t StrToInt(WideStringView text);
int64_t StrToInt64(WideStringView text);
int32_t StrToIntDef(WideStringView text, int32_t fallback);

// Floating-point text: blanks around, an optional sign, digits with one
// decimal separator, an optional exponent. No thousands separators.
bool TryStrToFloat(WideStringView text, long double& value, char16_t decimal_separator);
bool TryStrToFloat(WideStringView text, long double& value);  // locale's separator
long double StrToFloat(WideStringView text);                   // EConvertError
// A number (non-zero is true) or "True"/"False" in any letter case, blanks
// around allowed; StrToBool raises EConvertError "'%s' is not a valid boolean
// value" for any other text.
bool TryStrToBool(WideStringView text, bool& value);
bool StrToBool(WideStringView text);
// The general form with 15 significant digits ("0.1", "1E20", "1.5E-7").
WideString FloatToStr(long double value);

// Trim removes characters up to and including the blank from both ends.
WideString Trim(WideStringView text);
WideString TrimLeft(WideStringView text);
WideString TrimRight(WideStringView text);
AnsiString Trim(AnsiStringView text);

// A to Z only.
WideString UpperCase(WideStringView text);
WideString LowerCase(WideStringView text);
bool SameText(WideStringView a, WideStringView b);
int CompareText(WideStringView a, WideStringView b);
// By the locale.
WideString AnsiUpperCase(WideStringView text);
WideString AnsiLowerCase(WideStringView text);
bool AnsiSameText(WideStringView a, WideStringView b);
int AnsiCompareText(WideStringView a, WideStringView b);
int AnsiCompareStr(WideStringView a, WideStringView b);

enum class TReplaceFlag : uint8_t { None = 0, ReplaceAll = 1, IgnoreCase = 2, Both = 3 };
// Replaces the first (or every) occurrence; IgnoreCase folds by the locale.
WideString StringReplace(WideStringView text, WideStringView old_pattern, WideStringView new_pattern,
                         TReplaceFlag flags);

// 1-based position of sub in text, 0 when absent (the platform's Pos).
int32_t Pos(WideStringView sub, WideStringView text);

// Whether a file (not a folder) of that name exists; links are followed.
bool FileExists(const WideString& file_name);

// Overwrites a buffer so that the compiler cannot drop the write.
void SecureZero(void* buffer, size_t size);
void SecureFill(void* buffer, size_t size, unsigned char value);
