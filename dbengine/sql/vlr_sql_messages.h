// The SQL layer's message table: statement parsing, the statement classes'
// copies and the processor's dispatch. Texts keep their original spelling:
// they are what users and logs see.
#pragma once

#include <cstdint>

// The parser and lexer texts the statements share (unexpected or expected
// tokens and expressions, a missing ')', a form not built) come from there.
#include "dbengine/expressions/vlr_expressions_messages.h"

namespace vlr {

inline constexpr char16_t SSqlNilPointerOccured[] = u"Nil pointer occured";
inline constexpr char16_t SSqlInvalidSourceClass[] =
    u"Error in Assign method - invalid source class. Self.ClassName = %s, Source.ClassName = %s";

// Token texts shared by many raising places (each place has its own code).
inline constexpr char16_t SSqlUnexpectedEndOfCommand[] = u"Unexpected end of SQL command found at line %d, column %d";
inline constexpr char16_t SSqlTableNameExpected[] = u"Table name expected, but '%s' found at line %d, column %d";
inline constexpr char16_t SSqlFieldNameExpected[] = u"Field name expected, but '%s' found at line %d, column %d";
inline constexpr char16_t SSqlFieldPseudonymExpected[] = u"Field pseudonym expected, but '%s' found at line %d, column %d";
inline constexpr char16_t SSqlIntegerExpected[] = u"Integer expected, but '%s' found at line %d, column %d";
inline constexpr char16_t SSqlSQLTokenExpected[] = u"SQL token expected, but '%s' found at line %d, column %d";
inline constexpr char16_t SSqlObjectTypeKeywordExpected[] =
    u"Object type keyword expected, but '%s' found at line %d, column %d";
inline constexpr char16_t SSqlBlankSQLCommand[] = u"Blank SQL command";
inline constexpr char16_t SSqlIntoBeforeFrom[] = u"INTO clause should be before FROM, line %d, column %d";
inline constexpr char16_t SSqlSearchConditionNotApplicable[] = u"Search condition is not applicable";
inline constexpr char16_t SSqlInvalidJoinField[] =
    u"Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d";
inline constexpr char16_t SSqlEmptyFieldList[] = u"Empty field list, item count = %d";
inline constexpr char16_t SSqlJoinFieldsFromSameTable[] =
    u"Both join fields are from the same table. Field1 = '%s', Field2 = '%s', No1 = %d, No2 = %d.";
inline constexpr char16_t SSqlUnionLeftWithoutColumns[] =
    u"Error in executing SELECT statement (UnionType = %d): ClassName = %s, LeftAO.ClassName = %s, LeftAO = %s";
inline constexpr char16_t SSqlUnionRightWithoutColumns[] =
    u"Error in executing SELECT statement (UnionType = %d): ClassName = %s, RightAO.ClassName = %s, RightAO = %s";
inline constexpr char16_t SSqlSubQueryInvalid[] = u"Error parsing sub-query - invalid SQL statement: \r\n%s";

// Sub-queries inside expressions.
inline constexpr char16_t SSqlSubQueryNoArgument[] = u"Error parsing subquery - no argumnet passed";
// 20510: a sub-query opened by "(" does not end with ")".
inline constexpr int32_t kSqlSubQueryNotClosedCode = 20510;
// 20511: an INSERT with more values than its table has columns (the first
// value without a column, by its number and place).
inline constexpr int32_t kSqlTooManyValuesCode = 20511;
inline constexpr char16_t SSqlTooManyValues[] =
    u"Error - table '%s' has %d columns, but value %d is found at line %d, column %d";
// 20512: BLOBBLOCKSIZE without a whole number of 1 or more (the text as
// written from where the value begins, and its place).
inline constexpr int32_t kSqlBlobBlockSizeExpectedCode = 20512;
inline constexpr char16_t SSqlBlobBlockSizeExpected[] =
    u"Error - BLOB block size of 1 or more expected, but '%s' found at line %d, column %d";
// 20513: BLOBCOMPRESSIONMODE without a whole number of 0 to 255.
inline constexpr int32_t kSqlBlobModeExpectedCode = 20513;
inline constexpr char16_t SSqlBlobModeExpected[] =
    u"Error - BLOB compression mode of 0 to 255 expected, but '%s' found at line %d, column %d";
// 20514: a column's MINVALUE or MAXVALUE without a whole number.
inline constexpr int32_t kSqlValueLimitExpectedCode = 20514;

// The grouping operator.
inline constexpr char16_t SSqlFieldNotInGroupBy[] =
    u"Field is not included in GROUP BY list. Table name = '%s', Field name = '%s'";
inline constexpr char16_t SSqlInvalidGroupByField[] =
    u"Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d";

// The query operators' columns.
inline constexpr char16_t SSqlCannotFindField[] = u"Cannot find field %s";
inline constexpr char16_t SSqlInvalidFieldNumber[] = u"Invalid field number - FieldNo = %d, FieldCount = %d";
inline constexpr char16_t SSqlInvalidFieldLink[] = u"Invalid field link: table name = %s, FieldNo = %d";
inline constexpr char16_t SSqlCannotAccessHiddenField[] =
    u"Cannot access hidden field: table name = %s, field name = %s, display name = %s, FieldNo = %d";

// Materialization.
inline constexpr char16_t SSqlOrderByColumnNotFound[] = u"Column '%s' from ORDER BY clause not found";
inline constexpr char16_t SSqlInvalidOrderByFieldNumber[] =
    u"Invalid field number in ORDER BY clause. FieldNo = %d, number of fields = %d";
inline constexpr char16_t SSqlInvalidIndexCount[] = u"Invalid index count = %d";

// The table source.
inline constexpr char16_t SSqlTableDoesNotExist[] = u"Table '%s' does not exist";
inline constexpr char16_t SSqlCannotOpenTableOrSubQuery[] =
    u"Cannot open table or sub-query. \r\nTableName = %s\r\nDatabaseName = %s\r\nSessionName = %s\r\n"
    u"InMemory = %s\r\nSubQuery SQL: \r\n%s\r\nError: \r\n%s";
inline constexpr char16_t SSqlIndexDoesNotExist[] = u"Error - index '%s' does not exist in table '%s'";
inline constexpr char16_t SSqlEmptyFieldDisplayName[] =
    u"Error - empty field display name, table name = %s, field name = %s, field no = %d";

// The data-changing statements.
inline constexpr char16_t SSqlValueIsNull[] = u"Value is Null";
inline constexpr char16_t SSqlParameterValueUndefined[] = u"Parameter Value undefined (FieldName='%s', Type='%s')";
inline constexpr char16_t SSqlErrorParsingParameter[] = u"Error parsing parameter '%s' at line %d, column %d";
inline constexpr char16_t SSqlInsertFromSelectFailed[] =
    u"Error - INSERT from SELECT failed, table name = %s, error log: %s";
inline constexpr char16_t SSqlReadOnlyDatasetReturned[] =
    u"Error in SQL %s statement. Read-only dataset returned, TableName = %s";

// The data-definition statements.
inline constexpr char16_t SSqlErrorCreatingTable[] = u"Error creating table: '%s'";
inline constexpr char16_t SSqlErrorDroppingTable[] = u"Error dropping table: '%s'";
inline constexpr char16_t SSqlErrorEmptyingTable[] = u"Error in executing EMPTY TABLE SQL statement: %s";
inline constexpr char16_t SSqlErrorAlteringTable[] = u"Error altering teble: '%s'";
inline constexpr char16_t SSqlRestructureTableError[] = u"Restructure table error: '%s'";
inline constexpr char16_t SSqlFieldAlreadyExists[] = u"Field by name '%s' already exists";
inline constexpr char16_t SSqlFieldTypeExpected[] = u"Field type expected, but '%s' found at line %d, column %d";
inline constexpr char16_t SSqlUnknownFieldType[] = u"Unknown field type '%s' at line %d, column %d";
inline constexpr char16_t SSqlSizeExpected[] = u"Error - size expected, but '%s' found at line %d, column %d";
inline constexpr char16_t SSqlDecimalConstantExpected[] =
    u"Decimal constant expected, but '%s' found at line %d, column %d";
inline constexpr char16_t SSqlRightParenOrCommaExpected[] =
    u"')' or ',' symbol expected, but '%s' found at line %d, column %d";
inline constexpr char16_t SSqlUnsupportedAutoincType[] = u"Unsupported Autoinc DataType (%s) found at line %d, column %d";
inline constexpr char16_t SSqlNullExpectedForNotNull[] =
    u"'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d";
inline constexpr char16_t SSqlDefaultDeclaredTwice[] = u"default value for column '%s' declared twice";
inline constexpr char16_t SSqlTableCommentExpected[] =
    u"Error - table comment expected, but ''%s'' found at line %d, column %d";
inline constexpr char16_t SSqlAddDropOrAlterExpected[] =
    u"ADD, DROP or ALTER keyword expected, but '%s' found at line %d, column %d";
inline constexpr char16_t SSqlConstraintNameExpected[] =
    u"Constraint name expected, but '%s' found at line %d, column %d";
inline constexpr char16_t SSqlNotImplementedYet[] = u"Not implemented yet";
inline constexpr char16_t SSqlIndexKeywordExpected[] = u"'INDEX' keyword expected, but '%s' found at line %d, column %d";
inline constexpr char16_t SSqlNotKeywordExpected[] = u"'NOT' keyword expected, but '%s' found at line %d, column %d";
inline constexpr char16_t SSqlExistsKeywordExpected[] =
    u"'EXISTS' keyword expected, but '%s' found at line %d, column %d";
inline constexpr char16_t SSqlOnKeywordExpected[] = u"'ON' keyword expected, but '%s' found at line %d, column %d";
inline constexpr char16_t SSqlDatabaseNameExpected[] =
    u"Error - database name or MEMORY keyword expected, but '%s' found at line %d, column %d";
inline constexpr char16_t SSqlViewNameExpected[] = u"View name expected, but '%s' found at line %d, column %d";
inline constexpr char16_t SSqlIndexNameExpected[] = u"index name expected, but '%s' found at line %d, column %d";

// New codes of this layer (20440-20459).
// 20440: words left after a complete query (a dispatched SELECT, GET TABLES
// or "(" query, or the text of a FROM sub-query).
inline constexpr int32_t kSqlTokensAfterQueryCode = 20440;

// New codes of the other statements (20460-20479).
// 20462: a statement that works on its session (transactions, views) run
// without one.
inline constexpr int32_t kSqlNoSessionCode = 20462;

}  // namespace vlr
