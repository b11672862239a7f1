// The string scrambler: a reversible encoding of short texts into upper-case
// letters and digits with a two-digit check, used for registry values and
// configuration values marked to be kept scrambled. It is obfuscation with
// built-in tables, not protection: never rely on it for secrets.
//
// A text of n characters (n <= 62, codes 16 to 255) becomes 2n + 4
// characters and comes back unchanged; a text that fails the check
// unscrambles to kScrambleErrorText.
#pragma once

#include "platform/rtl/types.h"

inline constexpr char16_t kScrambleErrorText[] = u"*** errror ***";

WideString ScrambleString(WideStringView text);
// "" for "", kScrambleErrorText for anything that was not scrambled here
// (texts of 1 to 3 characters included).
WideString UnscrambleString(WideStringView text);
