// The message texts of expression trees, their evaluation and the
// expression object's operations. Part of the expressions layer's message
// table (see vlr_expressions_messages.h); kept apart so that the expression
// core's texts translate as one block. Texts keep their original spelling.
#pragma once

namespace vlr {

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
