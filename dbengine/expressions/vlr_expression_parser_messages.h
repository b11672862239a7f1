// The message texts of the expression parser. Part of the expressions
// layer's message table (see vlr_expressions_messages.h, whose lexer texts
// the parser shares). Texts keep their original spelling: they are what users
// and logs see.
#pragma once

namespace vlr {

// The grammar: operands, operators and parentheses.
inline constexpr char16_t SExpressionExpected[] = u"Expression expected, but '%s' found at line %d, column %d";
inline constexpr char16_t SRightParenExpected[] = u"')' symbol expected, but '%s' found at line %d, column %d";
inline constexpr char16_t SLeftParenExpected[] = u"'(' symbol expected, but '%s' found at line %d, column %d";
inline constexpr char16_t SOperandsNotParsed[] =
    u"Error parsing operator - some operands not parsed, operand1 = %s, operand2 = %s, operator = '%s', token = "
    u"%s, line = %d, column = %d";

// The function forms.
inline constexpr char16_t STokenExpected[] = u"Token '%s' expected, but '%s' found at line %d, column %d";
inline constexpr char16_t SArgumentExpected[] = u"Argument expected for function '%s' at line %d, column %d";
inline constexpr char16_t SStringArgumentExpected[] =
    u"String argument expected for function '%s', but '%s' found at line %d, column %d";
inline constexpr char16_t SNumericArgumentExpected[] =
    u"Numeric argument expected for function '%s', but '%s' found at line %d, column %d";
inline constexpr char16_t SDateFormatExpected[] =
    u"Const DateFormat string expected, but '%s' found at line %d, column %d";
inline constexpr char16_t SBLOBValueExpected[] =
    u"Const BLOB value as quoted string expected, but '%s' found at line %d, column %d";
inline constexpr char16_t SBLOBFormatExpected[] = u"BLOB value format expected, but '%s' found at line %d, column %d";
inline constexpr char16_t SFromOrCommaExpected[] = u"FROM or ',' expected, but '%s' found at line %d, column %d";
inline constexpr char16_t SCannotConvertToType[] = u"Cannot convert an expression to specified type: '%s'";
inline constexpr char16_t SCoalesceParamsError[] =
    u"Error - cannot parse COALESCE parameters at line %d, column %d. Error: \r\n%s";
inline constexpr char16_t SCoalesceParamsMissed[] =
    u"Error - cannot parse COALESCE. Parameters missed at line %d, column %d.";
inline constexpr char16_t SCaseError[] = u"Error - cannot parse CASE operator at line %d, column %d. Error: \r\n%s";
inline constexpr char16_t SCaseParamsMissed[] = u"Error - cannot parse CASE. Parameters missed at line %d, column %d.";

// Forms whose nodes a later layer provides, before it has installed them.
inline constexpr char16_t SFormNotAvailable[] = u"'%s' is not available at line %d, column %d";
// A filter holds more than one expression.
inline constexpr char16_t SUnexpectedToken[] = u"Unexpected token '%s' found at line %d, column %d";

}  // namespace vlr
