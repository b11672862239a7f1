// The expressions layer's message table: the SQL lexer, expression trees and
// their evaluation. Texts keep their original spelling: they are what users
// and logs see.
#pragma once

namespace vlr {

// The SQL lexer: the end checks of a command and numbers.
inline constexpr char16_t SMissingRightParenthesis[] = u"Missing symbol ')' at line %d, column %d";
inline constexpr char16_t SUnexpectedRightParenthesis[] = u"Unexpected symbol ')' found at line %d, column %d";
inline constexpr char16_t SUnterminatedString[] = u"Unterminated string at line %d, column %d";
inline constexpr char16_t SInvalidNumericSymbol[] = u"Invalid numeric symbol '%s' at line %d, column %d";

// The parsers reading a lexer: nesting past the limit.
inline constexpr char16_t SNestedTooDeeply[] = u"Expression nested too deeply at line %d, column %d";

}  // namespace vlr
