// The expressions layer's message table: the SQL lexer, the expression
// parser, expression trees, their evaluation and the expression object's
// operations. Texts keep their original spelling: they are what users and
// logs see.
#pragma once

namespace vlr {

// The SQL lexer: the end checks of a command and numbers.
inline constexpr char16_t SMissingRightParenthesis[] = u"Missing symbol ')' at line %d, column %d";
inline constexpr char16_t SUnexpectedRightParenthesis[] = u"Unexpected symbol ')' found at line %d, column %d";
inline constexpr char16_t SUnterminatedString[] = u"Unterminated string at line %d, column %d";
inline constexpr char16_t SInvalidNumericSymbol[] = u"Invalid numeric symbol '%s' at line %d, column %d";

// The parsers reading a lexer: nesting past the limit.
inline constexpr char16_t SNestedTooDeeply[] = u"Expression nested too deeply at line %d, column %d";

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

// Nodes: evaluation, binding and copying.
inline constexpr char16_t SExprNilPointerOccured[] = u"Nil pointer occured";
inline constexpr char16_t SExprValueIsNull[] = u"Value is Null";
inline constexpr char16_t SDatasetAndAONotAssigned[] = u"Dataset and AO not assigned";
inline constexpr char16_t SExprFieldNotFound[] = u"Field '%s' not found";
inline constexpr char16_t SExprInvalidAssignSource[] =
    u"Error in Assign method - invalid source class. Self.ClassName = %s, Source.ClassName = %s";
inline constexpr char16_t SCannotMakeCopy[] = u"Error in %s object - cannot make a copy of the command. Self = %s";

// Comparison and logic nodes.
inline constexpr char16_t SUnknownReturnCode[] = u"Unknown return code: %d";
inline constexpr char16_t SExprUnknownDataType[] = u"Unknown DataType: '%s'";
inline constexpr char16_t SUnknownOperator[] = u"Unknown operator: '%s'";
inline constexpr char16_t SExprPointerIsNil[] = u"Pointer is nil";
inline constexpr char16_t SInvalidIndexForSearch[] = u"Invalid index for search";
inline constexpr char16_t SNotStringArgument[] = u"Not string argument in function '%s'";
inline constexpr char16_t SInvalidLikeEscape[] = u"Invalid ESCAPE in LIKE pattern '%s'";

// Null, conditional, cast, date, BLOB literal and system value functions.
inline constexpr char16_t STypesMismatchesInSQLFunction[] = u"Types mismatches in SQL function %s: %d, %d";
inline constexpr char16_t SArgumentExpectedInSQLFunction[] = u"Argument expected in SQL function %s";
inline constexpr char16_t SCannotConvertBLOBValue[] = u"Error - cannot convert BLOB value \"%s\", format = %d";

// Arithmetic and string functions.
inline constexpr char16_t SNotNumericArgumentInOperator[] = u"Not numeric argument in numeric operator '%s'";
inline constexpr char16_t SInvalidNumberOfParameters[] =
    u"Invalid number of parameters in expression. Operator = %s, Children.Count = %d, Expected Children.Count = %d";
inline constexpr char16_t SFunctionResultTooLarge[] = u"Error - result of function '%s' is too large";

// Aggregates.
inline constexpr char16_t SNoChildrenInExpressionNode[] = u"Error - no children in expression node";

// Variables.
inline constexpr char16_t SInvalidParameterIndex[] = u"Error - invalid parameter '%s' index %d, params.count = %d";

// Stored routines: their calls, and the routines themselves in the SQL layer.
inline constexpr char16_t SCannotFindFunction[] = u"Error - cannot find function '%s'";
inline constexpr char16_t SInvalidRoutineParamCount[] =
    u"Error executing function '%s' - invalid number of parameters passed: %d. The number of function parameters: %d";

// The expression object.
inline constexpr char16_t SUnexpectedEndOfCommand[] = u"Unexpected end of SQL command found at line %d, column %d";
inline constexpr char16_t SBlankSQLCommand[] = u"Blank SQL command";
inline constexpr char16_t SLocateCountsDiffer[] = u"Count of FieldNames (%d) not equal counts of KeyValues (%d)";
inline constexpr char16_t SEmptyStringPassed[] = u"Empty string passed";
inline constexpr char16_t SNodeIsNotField[] = u"Node is not field";
inline constexpr char16_t SInvalidIndexNoIndexOf[] = u"Invalid index No (IndexOf)";

}  // namespace vlr
