// The pattern matchers behind SQL LIKE: "%" matches a run of characters, "_"
// any one character. Characters are bytes (ANSI) or UTF-16 code units
// (wide); a text ends at its first zero. The forms with an escape character
// read the character after it as a literal that matches itself, "%" and "_"
// included; the escape character itself is dropped from the pattern.
//
// Matching of S against a pattern P, position by position:
//   1. the rest of P is exactly "%": a match;
//   2. S used up: a match when P is used up too;
//   3. "%": a match when the rest of S from some position (before its end)
//      matches the rest of P after the "%";
//   4. "_" takes any one character; any other character must equal the
//      character of S (with case_insensitive, by the locale, ignoring case).
// Step 2 comes before step 3, so "" LIKE "%%" and "ab" LIKE "ab%%" are false.
// In the wide matcher, step 1 compares the rest of P with "%" by the locale,
// unless the rest holds an escaped character (then it is not "%").
// An escaped character follows step 4 like any other character.
//
// Time is bounded by (length of S) x (length of P) whatever the pattern.
#pragma once

#include "platform/rtl/types.h"

namespace vlr {

bool LikeCompareAnsi(AnsiStringView s, AnsiStringView pattern, bool case_insensitive);
bool LikeCompareWide(WideStringView s, WideStringView pattern, bool case_insensitive);
// With an escape character. An escape character that ends the pattern
// stands for itself; callers that refuse such a pattern check it first.
bool LikeCompareAnsi(AnsiStringView s, AnsiStringView pattern, char escape, bool case_insensitive);
bool LikeCompareWide(WideStringView s, WideStringView pattern, char16_t escape, bool case_insensitive);

}  // namespace vlr
