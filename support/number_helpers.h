// Stateless number helpers: zero padding, locale-independent floating-point
// texts, and the base-36, base-62 and hexadecimal text routines.
//
// Digits: base 36 is "0"-"9" then "a"-"z" (either case read); base 62 is
// "0"-"9", "a"-"z", "A"-"Z" in that order.
#pragma once

#include <cstdint>

#include "platform/rtl/types.h"

// The zeros stand before a minus sign: -5 with 3 digits is "0-5".
WideString IntToZeroPadded(int64_t value, int32_t digits);
bool IsIntegerText(WideStringView text);
// "." decimal and "," thousands separator whatever the locale; raises
// EConvertError.
long double StrToFloatDot(WideStringView text);
// The general form (15 significant digits) with "." as decimal separator.
WideString FloatToStrDot(long double value);
// By repeated multiplication; 1 for an exponent of 0 or less.
int64_t IntPower(int64_t base, int32_t exponent);

// Base-36 value of a one-character text; -1, reported, otherwise.
int32_t NrOf(WideStringView text);
// Base-36 digit of 0..35; "", logged, otherwise.
WideString CharOf(int32_t digit);
// Exactly `digits` base-36 digits; a position out of range is reported and
// left out.
WideString IntToBase36(int64_t value, int32_t digits);

// Value of the first character; -1 for any other character or "".
int32_t Base62Value(WideStringView text);
// Digit of 0..61; "0" for any other value.
WideString Base62Digit(int32_t digit);
// Cut to the last width digits, padded with "0"; a negative value gives zeros.
WideString IntToBase62(int64_t value, int32_t width);
WideString CardinalToBase62(uint32_t value, int32_t width);
// The last six characters as base-62 digits; a non-digit counts as -1.
int64_t Base62ToInt(WideStringView text);
WideString KeepBase62Digits(WideStringView text);
// Sum of code(i) * 256^(i-1), wrapping at 32 bits; raises Exception
// "BinStringToLong: String enthält mehr als 4 Zeichen." for a longer text.
uint32_t BinStringToLong(WideStringView text);
// "r"/"E"/"F"/"3" for the length mod 4, then six base-62 digits per group of
// four characters.
WideString BinToBase62Text(WideStringView text);

// Each code in upper-case hex, right-aligned in two positions.
WideString StrToHexText(WideStringView text);
// The hex digits of the text, read from the right; other characters skipped.
uint32_t HexToInt(WideStringView text);
// Pairs read with HexToInt; a single last character is ignored.
WideString HexTextToStr(WideStringView text);
WideString StrToHex4Text(WideStringView text);
// Groups of four hex digits; raises EConvertError for a group that is not one.
WideString Hex4TextToStr(WideStringView text);
