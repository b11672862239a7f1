// The table layer's message table: definitions, record layouts, cursors,
// sessions and the SQL-processor base. Texts keep their original spelling:
// they are what users and logs see.
#pragma once

namespace vlr {

// Definitions and their collections.
inline constexpr char16_t SUnsupportedDataType[] = u"Unsuported data type '%s'";
inline constexpr char16_t SSequenceOverflow[] = u"Sequence '%s' overflow";
inline constexpr char16_t SDifferentListsLength[] = u"Error - different lists length. L1 = %d, L2 = %d";
inline constexpr char16_t SDuplicateFieldName[] = u"Duplicate field name %s";
inline constexpr char16_t SNotImplementedYet[] = u"Not implemented yet";
inline constexpr char16_t SUnknownConstraintType[] = u"Unknown Constraint Type: '%d'";
inline constexpr char16_t SMethodNotOverrided[] = u"The method '%s' not overrided in class '%s'";
// A stored or requested field size that gives no valid record bytes.
inline constexpr char16_t SInvalidFieldSize[] = u"Invalid field size - FieldName = %s, FieldSize = %d";
// Field bytes that do not fit a record buffer's 32-bit offsets.
inline constexpr char16_t SRecordTooLarge[] = u"Record size is too large - FieldNo = %d, FieldCount = %d";

// Field data in record buffers.
inline constexpr char16_t SInvalidFieldNumber[] = u"Invalid field number - FieldNo = %d, FieldCount = %d";
inline constexpr char16_t SErrorGettingFieldData[] =
    u"Error getting field data - FieldNo = %d, MemoryOffset = %d, MemoryDataSize = %d";
inline constexpr char16_t SSettingBlobFieldValueNotAllowed[] =
    u"Setting blob field value is not allowed in this method, FieldNo = %d, TableName = %s";
// A BLOB that a value of 32-bit size cannot hold.
inline constexpr char16_t SBLOBTooLargeForValue[] = u"BLOB value is too large - FieldNo = %d, Size = %d";

// Cursors and sessions.
inline constexpr char16_t SFieldNotFound[] = u"Field '%s' not found";
inline constexpr char16_t SCannotRenameField[] = u"Cannot rename field '%s'. Field '%s' already exists";
inline constexpr char16_t SNoFieldsSpecified[] = u"Error creating table - no fields were specified";
inline constexpr char16_t SOperationNotSupported[] = u"Error - operation is not supported";

// Database objects and transactions.
inline constexpr char16_t SStoredFunctionManagerNotCreated[] =
    u"Error - Stored Function Manager is not created. Probably you are using old database format (before "
    u"v.5.10). Try to repair the database file. ClassName = %s, DatabaseName = '%s', DatabaseNameUnicode = '%s', "
    u"InMemory = %s";
inline constexpr char16_t SCommitFailedTablesLocked[] =
    u"Commit operation failed - rollback called. Some of modified tables are locked by other sessions";
// A log line: a commit failed after writing some of its tables.
inline constexpr char16_t SPartialCommit[] =
    u"Commit failed after these tables were written, which keep their changes: %s. Session = %d";

// Table and record locks.
inline constexpr char16_t SLockFileHookMissing[] =
    u"Error - cannot lock table in '%s' mode: the table's lock file is not attached, SessionID = %d";
// Log lines: a lock-file release that failed or could not be told.
inline constexpr char16_t SLockFileReleaseFailed[] =
    u"Releasing a '%s' lock in the table's lock file failed, SessionID = %d";
inline constexpr char16_t SLockFileHookMissingOnRelease[] =
    u"The table's lock file is not attached: the '%s' release of session %d was not mirrored";

// Objects of higher layers made through the factories registered at start-up.
inline constexpr char16_t SFactoryNotRegistered[] = u"Error - no factory is registered for %s";

}  // namespace vlr
