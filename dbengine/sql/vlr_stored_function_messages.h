// Texts of stored routines: their parser, their calls, the manager and its
// stored layout, and the procedural statements. The texts the expression
// parser shares with them come from the expressions layer's headers.
#pragma once

#include <cstdint>

#include "dbengine/expressions/vlr_expressions_messages.h"

namespace vlr {

// Routine texts.
inline constexpr char16_t SSfFunctionNameExpected[] = u"Error - function name expected at line %d, column %d";
// The first %s takes the kind's name from TokenTypeName, the second the token's own text, so the
// raising code has to pass four values in this order. Codes 12027 and 12030 use it.
inline constexpr char16_t SSfInvalidTokenType[] =
    u"Error in SQL statement - invalid token type = %s. Token.Text = %s, line %d, column %d";
// Shared by two places: 12028 when the routine's name is followed by something other than a list
// or a result type, and 12064 after a result type.
inline constexpr char16_t SSfLeftParenthesisExpected[] = u"'(' symbol expected, but '%s' found at line %d, column %d";
inline constexpr char16_t SSfRightParenthesisExpected[] = u"')' symbol expected, but '%s' found at line %d, column %d";
// Raised as 12031 when the token after a colon cannot hold a type name, for instance a number. The
// check looks at the token's kind, not at whether the word names a known type.
inline constexpr char16_t SSfParamTypeExpected[] =
    u"Error parsing function parameters or variables - type expected, but '%s' found at line %d, column %d";
// Concerns the token after the opening parenthesis: anything but an integer, as in VARCHAR(x),
// raises it as 12034.
inline constexpr char16_t SSfParamSizeExpected[] =
    u"Error parsing function parameters - size epected, but '%s' found at line %d, column %d";
// Codes 12038 and 12039 share it. A default has to be a single quoted string, integer or float
// token, so a word after the equals sign ends here.
inline constexpr char16_t SSfDefaultValueExpected[] =
    u"Error parsing function parameters or variables - default value expected, but '%s' found at line %d, column %d";
// Parameters and VAR variables are kept in one list, so this also comes up as 12054 when a
// variable repeats a parameter's name.
inline constexpr char16_t SSfIdentifierRedeclared[] = u"Error - identifier '%s' is redeclared";
// The declaration parser fills the two counts with the constants 1 and 0: it has seen the opening
// parenthesis and reached the end of the text without the closing one.
inline constexpr char16_t SSfRightParenthesisNotFound[] =
    u"Error in SQL statement - right parenthesis ')' not found. Token.Text = %s, line %d, column %d, LeftCount = %d, "
    u"RightCount = %d";
// Raised as 12041 also when a word is read but maps to bftUnknown, a check that a declaration's
// type does not go through.
inline constexpr char16_t SSfResultTypeExpected[] =
    u"Error parsing function result - type expected, but '%s' found at line %d, column %d";
inline constexpr char16_t SSfResultSizeExpected[] =
    u"Error parsing function result - size epected, but '%s' found at line %d, column %d";
// Raised as 12062 when no further command follows the header or the VAR section, and as 12049 when
// the command ends right after BEGIN.
inline constexpr char16_t SSfFunctionBodyExpected[] =
    u"Error - function body (BEGIN ... END;) expected at line %d, column %d";
inline constexpr char16_t SSfCannotParseCommand[] =
    u"Error - cannot parse SQL command, token = '%s', line = %d, column = %d";
inline constexpr char16_t SSfCreateInBody[] = u"Error - CREATE FUNCTION is not allowed inside function body";
// Raised as 12052 or 12053 when, after a body statement, the lexer has no further command or token
// and END has not been met.
inline constexpr char16_t SSfMissingEnd[] = u"Error parsing function body at line %d, column %d - missing command: END;";
inline constexpr char16_t SSfErrorParsing[] = u"Error parsing stored function: \r\n%s\r\nSQLScript: \r\n%s";
inline constexpr char16_t SSfEmptyScript[] =
    u"Error parsing stored function '%s' - empty SQL script. Token.Text = '%s', line = %d, column = %d";

// Calls.
inline constexpr char16_t SSfNoResultVariable[] =
    u"Error executing function '%s' - no RESULT variable in parameters list";
// Used as 12091 when the command ends where an argument should begin, and as 12096 when it ends
// right after one.
inline constexpr char16_t SSfParamExpressionExpected[] =
    u"Error - parameter expression, comma or right parenthesis expected, but command is termniated at line %d, "
    u"column %d";
inline constexpr char16_t SSfCommaOrParenthesisExpected[] =
    u"Error - comma or right parenthesis expected, but '%s' found at line %d, column %d";
// The number after # counts from 1, so the second parameter is shown as #2, while the index in the
// code that raises it starts at 0.
inline constexpr char16_t SSfMissingParameter[] =
    u"Error - missing parameter #%d in function %s. ParamCount = %d, line = %d, column = %d";
// Calls and first-use parses nested deeper than kMaxRoutineNesting.
inline constexpr int32_t kRoutineNestingCode = 20520;
inline constexpr char16_t SSfNestedTooDeeply[] =
    u"Error - stored routines nested too deeply: more than %d levels at function '%s'";
// The same when the calls and the nesting of their bodies together pass the
// parsers' limit.
inline constexpr char16_t SSfNestedLevelsTooDeeply[] =
    u"Error - stored routines nested too deeply: their calls and expressions pass %d levels at function '%s'";

// The manager and its stored layout.
inline constexpr char16_t SSfInvalidFunctionCount[] = u"Error - invalid function count. FHeader.Count = %d, Count = %d";
inline constexpr char16_t SSfAlreadyExists[] = u"Error - stored function '%s' already exists";
inline constexpr char16_t SSfStreamTooSmall[] =
    u"Error - cannot load stored functions from stream (too small size). Stream.Position = %d, Stream.Size = %d, "
    u"headerSize = %d, FHeader.Count = %d";
inline constexpr char16_t SSfErrorLoading[] = u"Error loading stored functions: \r\n%s";
inline constexpr char16_t SSfErrorSaving[] = u"Error saving stored functions: \r\n%s";
inline constexpr char16_t SSfListSizeInvalid[] =
    u"Error - invalid list of stored functions: %d entries expected, %d found";
inline constexpr char16_t SSfCannotLock[] = u"Error - cannot lock Stored Function Manager, database file name = %s";
// An ALTER's new text declaring a routine of another name.
inline constexpr int32_t kAlterOtherNameCode = 20521;
inline constexpr char16_t SSfAlterDeclaresOtherName[] =
    u"Error - the new text of function '%s' declares another function: '%s'";

// Procedural statements.
inline constexpr int32_t kTokensAfterProceduralStatementCode = 20522;
inline constexpr char16_t SSfVariableNameExpected[] =
    u"Error - variable name expected, but '%s' found at line %d, column %d";
inline constexpr char16_t SSfVariableNotDefined[] = u"Error - variable '%s' is not defined in this function";
inline constexpr char16_t SSfNoActiveSession[] =
    u"Error - active session does not exist. Check DatabaseName, InMemory properties of TVLRQuery / TVLRTable";
inline constexpr char16_t SSfAlterTypeExpectedAt[] = u"Error - the type of ALTER FUNCTION is expected at line %d, column %d";
inline constexpr char16_t SSfAlterTypeExpected[] =
    u"Error - the type of ALTER FUNCTION is expected, but '%s' found at line %d, column %d";
inline constexpr char16_t SSfNewNameExpected[] =
    u"Error - new function name in ALTER FUNCTION is expected, but '%s' found at line %d, column %d";
inline constexpr char16_t SSfNewScriptExpected[] =
    u"Error - new function script in ALTER FUNCTION is expected, but '%s' found at line %d, column %d";
inline constexpr char16_t SSfAlterTypeNotParsed[] =
    u"Error - error in ALTER FUNCTION, the type is not parsed at line %d, column %d";
inline constexpr char16_t SSfCallNotParsed[] =
    u"Error - cannot execute function as its call was not parsed correctly. Check function name and parameters. "
    u"Token = '%s', line = %d, column = %d";
inline constexpr char16_t SSfNoDefaultSession[] =
    u"Error - cannot execute function as current SQL processor has no default session. Check SQL script and "
    u"database settings of TVLRQuery. Token = '%s', line = %d, column = %d";

}  // namespace vlr
