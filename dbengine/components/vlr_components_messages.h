// The components layer's message table: the local session, the local cursor
// and its BLOB streams. Texts keep their original spelling: they are what
// users and logs see.
#pragma once

#include <cstdint>

namespace vlr {

inline constexpr char16_t SCompNilPointerOccured[] = u"Nil pointer occured";

// The local session.
inline constexpr char16_t SDatabaseAlreadyOpen[] = u"Cannot create database. Database is already open";
inline constexpr char16_t STransactionAlreadyStarted[] = u"Transaction already started in database '%s'";
inline constexpr char16_t STransactionNotStarted[] = u"Transaction is not started in database '%s'";
inline constexpr char16_t SOnlyDiskDatabasesTransaction[] =
    u"Cannot start transaction. Only disk databases are allowed for this";
inline constexpr char16_t SViewNoTablesReturned[] =
    u"Error - cannot create view '%s'. Invalid SQL statement - no tables returned: \r\n%s";
inline constexpr char16_t SViewInvalidColumnsCount[] =
    u"Error - cannot create view '%s'. Invalid columns count specified ( %d ), query returns %d columns, SQL "
    u"statement: \r\n%s";
inline constexpr char16_t SViewNoCursorReturned[] =
    u"Error - cannot create view '%s'. Invalid SQL statement - no cursor returned: \r\n%s";
// What the factory error names when the SQL layer has installed none.
inline constexpr char16_t SSQLProcessorsName[] = u"SQL processors";

// The local cursor: tables and definitions.
inline constexpr char16_t SCompTableNotFound[] = u"Table not found, table name = %s";
inline constexpr char16_t SCompInsideTransaction[] = u"Cannot perform this operation inside a transaction";
inline constexpr char16_t SCompTableDoesNotExist[] = u"Table '%s' does not exist";
inline constexpr char16_t SIndexAlreadyExists[] = u"Cannot create index '%s'. Index already exists";
inline constexpr char16_t SIndexNotFoundForDelete[] = u"Cannot delete index '%s'. Index not found";
inline constexpr char16_t SCompTableNotExclusive[] = u"Error - table '%s' is not opened in exclusive mode";
inline constexpr char16_t SDatabaseDataNotFound[] =
    u"DatabaseData not found. DatabaseName = %s, DatabaseFileName = %s, DatabaseFileNameUnicode = %s, InMemory = %s, "
    u"Temporary = %s";

// Repair log lines.
inline constexpr char16_t SRepairCannotCreateTable[] = u"Error - repair table failed. Cannot create new table: ";
inline constexpr char16_t SRepairFromFirst[] = u"Error during table repairing. Cannot get records from first, table: ";
inline constexpr char16_t SRepairFromLast[] = u"Error during table repairing. Cannot get records from last, table: ";
inline constexpr char16_t SRepairCannotGetRecord[] =
    u"Error during table repairing. Cannot get record, PageNo = %d, PageItemNo = %d, talbeName = ";
inline constexpr char16_t SRepairCannotReadBLOB[] = u"Error during table repairing. Cannot read BLOB values, field: ";
inline constexpr char16_t SRepairCannotInsert[] = u"Error during table repairing. Cannot insert recird, field :";
// A row a repair stores although a unique index of the table holds its key
// (a file written while such an index took a second row with one key).
inline constexpr char16_t SRepairKeptIndexDuplicate[] =
    u"Table repairing kept a record whose key index '%s' holds already, PageNo = %d, PageItemNo = %d, table: ";
inline constexpr char16_t SRepairRenameFailed[] =
    u"Error during table repairing. The old table is dropped and the new one cannot take its name; the rows are "
    u"in table: ";
inline constexpr char16_t SRepairCopyNotDropped[] =
    u"Error during table repairing. The old table cannot be dropped and stays; neither can its copy, table: ";

// Editing.
inline constexpr char16_t SErrorAddingRecord[] = u"Error adding record, table name = %s, InMemory = %s, Temporary = %s";
inline constexpr char16_t SErrorUpdatingRecord[] = u"Error updating record: ";

// Projections.
inline constexpr char16_t SCompDifferentListsLength[] = u"Error - different lists length. L1 = %d, L2 = %d";
inline constexpr char16_t SNoProjectionFields[] = u"No fields were specified while setting projection";
inline constexpr char16_t SCannotFindField[] = u"Cannot find field %s";

// BLOB streams.
inline constexpr char16_t SInvalidBLOBFieldNumber[] = u"Invalid field number - FieldNo = %d, FieldCount = %d";
inline constexpr char16_t SBLOBFieldAlreadyOpened[] = u"BLOB field already opened. FieldNo = %d, FieldName = %s";
inline constexpr char16_t SCannotWriteReadOnlyStream[] = u"Cannot write to read only stream";

// Definitions and their conversions.
inline constexpr char16_t SInvalidIndexName[] = u"Invalid index name '%s'";
inline constexpr char16_t SCompCannotFindIndexField[] = u"Cannot find index field '%s'";
inline constexpr char16_t SForeignKeyWithoutColumns[] =
    u"Error - no columns specified in foreign key definition, key name = %s, reference table name = %s";
inline constexpr char16_t SCannotFindForeignKey[] = u"Cannot find foreign key '%s'";

// New codes of this layer (20600-20619). 20600 (the SQL script export not
// yet built) is no longer raised.
// 20601: an empty statement handed to the session's SQL processor.
inline constexpr int32_t kEmptySQLStatementCode = 20601;
inline constexpr char16_t SEmptySQLStatement[] = u"Error - empty SQL statement";
// 20602: a record operation of a cursor whose table is not open.
inline constexpr int32_t kTableNotOpenCode = 20602;
inline constexpr char16_t STableNotOpen[] = u"Error - table '%s' is not opened";

// The session list and session components.
inline constexpr char16_t SInvalidSessionName[] = u"Invalid session name '%s'";
inline constexpr char16_t SEngineNotInitialized[] = u"Database Engine is not initialized";
inline constexpr char16_t SAutoSessionActive[] = u"Cannot modify SessionName while AutoSessionName is enabled";
inline constexpr char16_t SSessionActive[] = u"Cannot perform this operation on an active session";
inline constexpr char16_t SDuplicateSessionName[] = u"Duplicate session name '%s'";
inline constexpr char16_t SSessionNameMissing[] = u"Session name missing";
inline constexpr char16_t SAutoSessionExclusive[] =
    u"Cannot enable AutoSessionName property with more than one session on a form or data-module";
inline constexpr char16_t SAutoSessionExists[] =
    u"Cannot add a session to the form or data-module while session '%s' has AutoSessionName enabled";

// The database component. The checks' texts are raised as the framework's
// database error; the rest as engine errors.
inline constexpr char16_t SDatabaseNameMissing[] = u"Database name missing";
inline constexpr char16_t SDatabaseOpen[] = u"Cannot perform this operation on an open database";
inline constexpr char16_t SDatabaseClosed[] = u"Database is not opened";
inline constexpr char16_t SDatabaseOpenError[] = u"Database open error";
inline constexpr char16_t SDatabaseHandleSet[] = u"Database handle owned by a different session";
inline constexpr char16_t SDatabaseOperationNotSupported[] = u"Error - operation is not supported";
inline constexpr char16_t SDatabaseUsedByOtherSessions[] = u"Error - database '%s' is used by other sessions, count = %d";
inline constexpr char16_t SCannotDeleteDatabase[] =
    u"Error - cannot delete database file '%s'. It is probably opened by other sessions";
inline constexpr char16_t SDatabaseFileNotExists[] = u"Database file '%s' does not exists";
inline constexpr char16_t SDatabaseNotExclusive[] = u"Database '%s' is not opened in exclusive mode";

// New codes of the session and database components (20620-20639).
// 20620: DeleteDatabase of a disk component without a file name.
inline constexpr int32_t kDeleteWithoutFileNameCode = 20620;
inline constexpr char16_t SDeleteWithoutFileName[] = u"Error - cannot delete database '%s'. No file name is set";
// 20621: a database file that cannot take its new name (the target exists,
// the file is open, ...); the component keeps its names.
inline constexpr int32_t kRenameDatabaseFailedCode = 20621;
inline constexpr char16_t SRenameDatabaseFailed[] = u"Error - cannot rename database file '%s' to '%s': %s";
// 20623: the new file of SaveDatabaseToFile cannot be made, written or put
// in the target's place; the target stays as it was.
inline constexpr int32_t kSaveDatabaseFileFailedCode = 20623;
inline constexpr char16_t SSaveDatabaseFileFailed[] = u"Error - cannot save database to file '%s': %s";

// The dataset components: engine codes.
inline constexpr char16_t SCannotOpenDatabase[] = u"Cannot open database '%s'";
inline constexpr char16_t SErrorCreatingTableHandle[] = u"Error creating table handle";
inline constexpr char16_t SCannotFindIndex[] = u"Cannot find index %s";
inline constexpr char16_t SCannotRetreiveRecord[] = u"Cannot retreive record";
inline constexpr char16_t SDataSetNotInEditOrInsertMode[] = u"Dataset not in edit or insert mode";
inline constexpr char16_t SFieldNotInCurrentIndex[] = u"Field %s is not in the current index";
inline constexpr char16_t SInvalidRecordSizeZero[] = u"Invalid record size = 0";
inline constexpr char16_t SDataSetIsNotOpened[] = u"Dataset is not opened";
inline constexpr char16_t SDataSetNotInInsertOrEditMode[] = u"Dataset is not in insert or edit mode";
inline constexpr char16_t SDataSetInReadOnlyMode[] = u"Dataset is in read only mode";
inline constexpr char16_t SInvalidSetRecNoValue[] = u"Invalid value = %d for SetRecNo";
inline constexpr char16_t SDataSetNotCompatible[] = u"The dataset object is not TVLRdataset compatible";
inline constexpr char16_t SCannotCreateCursor[] = u"Error - cannot create cursor";

// The dataset components: texts raised through the framework's database
// error.
inline constexpr char16_t SNotAWideMemoField[] = u"Field %s is not a wide memo field";
inline constexpr char16_t SInsertBlockedByEvent[] = u"Insert record is blocked by database event";
inline constexpr char16_t SUpdateBlockedByEvent[] = u"Update record is blocked by database event";
inline constexpr char16_t SDeleteBlockedByEvent[] = u"Delete record is blocked by database event";
inline constexpr char16_t SErrorInsertingRecord[] = u"Error inserting record: ";
inline constexpr char16_t SErrorEditingRecord[] = u"Error editing record: ";
inline constexpr char16_t SErrorDeletingRecord[] = u"Error deleting record: ";
inline constexpr char16_t SCannotUpdateInTemporaryMode[] = u"Cannot update record in temporary mode";
inline constexpr char16_t SCannotDeleteInTemporaryMode[] = u"Cannot delete record in temporary mode";
// What a refusal without a message of the cursor's reports.
inline constexpr char16_t SCursorErrorCode[] = u"error code %d";
inline constexpr char16_t SUnknownTable[] = u"Unknown table";
inline constexpr char16_t SGotoCurrentNotOpened[] = u"Error in GoToCurrent - tables are not opened";
inline constexpr char16_t SGotoCurrentDifferent[] = u"Error in GoToCurrent - tables are different";
inline constexpr char16_t SMissingTableName[] = u"Missing TableName property";
inline constexpr char16_t SNoIndexActive[] = u"No index currently active";
inline constexpr char16_t SFieldIndexOutOfRange[] = u"Field index out of range";
inline constexpr char16_t SCannotAccessIndexField[] = u"Cannot access index field '%s'";
inline constexpr char16_t SDatabaseReadOnlyMode[] = u"Error - database is in read only mode";

// The query component. 30141 and the codes of the missing text (20034,
// 30142) are engine errors; the other two are the framework's database
// errors.
inline constexpr char16_t SQueryDataSetOpen[] = u"Cannot perform this operation on an open dataset";
inline constexpr char16_t SNoSQLStatementAvailable[] = u"No SQL statement available";
inline constexpr char16_t SSQLProcessorSwitchedOff[] = u"Error - SQL processor is switched off by compiler directives";
inline constexpr char16_t SExecuteSQLBlockedByEvent[] = u"Execute SQL script is blocked by database event";

// The rebuild of a table through a temporary copy: one log line per failed
// step, filled with the operation's name ("restructure", "repair"), the
// table's name, the temporary table's name where a line names it, and the
// error's message ("Unknown error" for a failure that is no exception).
inline constexpr char16_t SRebuildRestructure[] = u"restructure";
inline constexpr char16_t SRebuildRepair[] = u"repair";
inline constexpr char16_t SRebuildUnknownError[] = u"Unknown error";
inline constexpr char16_t SRebuildCannotCreateStructure[] =
    u"Error - %s table '%s' failed. Cannot create structure for new table due to error: \r\n%s\r\n";
inline constexpr char16_t SRebuildCannotCreateTemporary[] =
    u"Error - %s table '%s' failed. Cannot create temporary table '%s' due to error: \r\n%s\r\n";
inline constexpr char16_t SRebuildCannotOpenTemporary[] =
    u"Error - %s table '%s' failed. Cannot open temporary table '%s' due to error: \r\n%s\r\n";
inline constexpr char16_t SRebuildCannotOpenSource[] =
    u"Error - %s table '%s' failed. Cannot open source table due to error: \r\n%s\r\n";
inline constexpr char16_t SRebuildCannotCopyData[] =
    u"Error - %s table '%s' failed. Cannot copy data due to error: \r\n%s\r\n";
inline constexpr char16_t SRebuildCannotCopyRecords[] =
    u"Error - %s table '%s' failed. Cannot copy records to temporary table due to error: \r\n%s\r\n";
inline constexpr char16_t SRebuildCannotCloseTemporary[] =
    u"Error - %s table '%s' failed. Cannot close temporary table due to error: \r\n%s\r\n";
inline constexpr char16_t SRebuildCannotRecreateForeignKeys[] =
    u"Error - %s table '%s' failed. Cannot recreate foreign keys referencing this table due to error: \r\n%s\r\n";
inline constexpr char16_t SRebuildCannotDeleteTable[] =
    u"Error - %s table '%s' failed. Cannot delete table due to error: \r\n%s\r\n";
inline constexpr char16_t SRebuildCannotRenameTemporary[] =
    u"Error - %s table '%s' failed. Cannot rename temporary table '%s' due to error: \r\n%s\r\n";

// The record copy.
inline constexpr char16_t SCopyOperationAborted[] = u"Operation aborted";
inline constexpr char16_t SCopyCannotRetrieveFirst[] = u"Cannot retrieve first record";
inline constexpr char16_t SCopyFieldWithNull[] =
    u"Error copying table. Record #%d, field '%s' was copied with Null value due to error: %s";
inline constexpr char16_t SCopyRecordNotImported[] = u"Error copying table. Record #%d was not imported due to error: %s";
inline constexpr char16_t SCopyCannotRetrieveRecord[] =
    u"Cannot retieve record #%d, operation aborted. %d records were successfully copied";

// New codes of the dataset components (20640-20659).
// 20640: a call of a dataset's BLOB stream after its cursor ended it (a post
// stored it, or another stream of its field was closed).
inline constexpr int32_t kBlobStreamEndedCode = 20640;
inline constexpr char16_t SBlobStreamEnded[] = u"Error - the BLOB stream of field '%s' was closed by its cursor";
// 20641: the calculated fields would make the record buffer larger than a
// buffer can be.
inline constexpr int32_t kRecordBufferTooLargeCode = 20641;
inline constexpr char16_t SRecordBufferTooLarge[] =
    u"Error - the record buffer of table '%s' cannot hold %d bytes of calculated fields";
// 20642: a record count or number beyond the framework's 32 bits.
inline constexpr int32_t kRecordCountTooLargeCode = 20642;
inline constexpr char16_t SRecordCountTooLarge[] = u"Error - the record count or number %s does not fit 32 bits";
// Backup files. 11745 / 11746 / 11747: Backup / Restore / GetBackupInfo
// without a file name; the other texts are the framework's database errors.
inline constexpr char16_t SBackupFileNameEmpty[] = u"Error - backup file name is empty";
inline constexpr char16_t SBackupFileNotExists[] = u"Error - backup file does not exists";
inline constexpr char16_t SInvalidBackupFile[] = u"Error - invalid backup file";
inline constexpr char16_t SInvalidBackupCryptoParams[] = u"Error - invalid crypto parameters for the backup file";

// Import and export of a table (log lines).
inline constexpr char16_t SImportCannotCreateTable[] = u"Error importing table. Cannot create table due to error: %s\r\n";
inline constexpr char16_t SImportCannotCopyData[] = u"Error importing table. Cannot copy data due to error: %s\r\n";
inline constexpr char16_t SExportCannotCreateTable[] = u"Error exporting table. Cannot create table due to error: %s\r\n";
inline constexpr char16_t SExportCannotOpenDestination[] =
    u"Error exporting table. Cannot open destination table due to error: %s\r\n";
inline constexpr char16_t SExportCannotCopyData[] = u"Error exporting table. Cannot copy data due to error: %s\r\n";

// The database rebuilds: compact, repair, copy and change of settings.
// 10740 / 10741 / 50029: not a disk database; 10743: not exclusive.
inline constexpr char16_t SRebuildOnlyDiskDatabase[] = u"Operation can be performed only on disk database";
inline constexpr char16_t SCannotCompactDatabase[] =
    u"Cannot compact database file '%s', repair database is recommended. Error log: %s";
inline constexpr char16_t SRebuildCannotCreateDatabase[] = u"Cannot create database file '%s' due to error: %s";
inline constexpr char16_t SRebuildCannotOpenDatabase[] = u"Cannot open database file '%s' due to error: %s";
inline constexpr char16_t SRebuildCannotGetTables[] =
    u"Cannot get table names list from database file %s due to error: '%s'";
inline constexpr char16_t SRebuildCannotAddForeignKey[] =
    u"Cannot add foreign key '%s' to table '%s' due to error: \r\n%s\r\n";
inline constexpr char16_t SRebuildCannotCloseDatabase[] = u"Cannot close database file '%s' due to error: %s";
// Lines of this engine's own: stored functions that cannot be read or
// copied, a table that failed with an exception, a rebuilt file that a
// write failed or that cannot take the place of the one it replaces.
inline constexpr char16_t SRebuildCannotReadStoredFunctions[] =
    u"Cannot read stored functions from database file %s due to error: '%s'\r\n";
inline constexpr char16_t SRebuildTableFailed[] = u"Cannot rebuild table '%s' due to error: \r\n%s\r\n";
inline constexpr char16_t SRebuildNewFileWriteFailed[] =
    u"Cannot write to database file '%s', the rebuild stops\r\n";
inline constexpr char16_t SRebuildCannotReplaceFile[] =
    u"Cannot replace database file '%s' with the rebuilt file '%s' due to error: %s\r\n";

// New codes of the database rebuilds (20660-20679, from the bottom).
// 20660: compact, repair or change of settings of a database appended to a
// program: the rebuilt plain file would replace the program.
inline constexpr int32_t kRebuildExeDatabaseCode = 20660;
inline constexpr char16_t SRebuildExeDatabase[] =
    u"Error - database file '%s' is appended to a program and cannot be rebuilt in place";
// 20662: the new file of SaveTableToFile, SaveTablesToFile or
// SaveAllTablesToFile cannot be made, written or put in the target's place;
// the target stays as it was.
inline constexpr int32_t kTableFileFailedCode = 20662;
inline constexpr char16_t STableFileFailed[] = u"Error - cannot write table file '%s': %s";
// 20661: a copy whose target is the source file itself.
inline constexpr int32_t kCopyOntoSourceCode = 20661;
inline constexpr char16_t SCopyOntoSource[] = u"Error - the copy target '%s' is the database file itself";
// 20663: a table stream whose head, read ahead, names another table than
// the one it loads (a read of the head failed); nothing changes.
inline constexpr int32_t kTableStreamNameChangedCode = 20663;
inline constexpr char16_t STableStreamNameChanged[] =
    u"Error - the table stream names table '%s' at its head but loads table '%s'";

// New codes of backup and restore (20660-20679, from the top).
// 20677: the new backup file cannot be made, written or put in the target's
// place; the target stays as it was.
inline constexpr int32_t kBackupFileFailedCode = 20677;
inline constexpr char16_t SBackupFileFailed[] = u"Error - cannot write backup file '%s': %s";
// 20678: the restored database cannot be made, written or put in the
// database file's place (among others while anyone has it open); the
// database file stays as it was.
inline constexpr int32_t kRestoreDatabaseFailedCode = 20678;
inline constexpr char16_t SRestoreDatabaseFailed[] = u"Error - cannot restore database file '%s': %s";
// 20679: a backup whose file is the database file itself.
inline constexpr int32_t kBackupOntoDatabaseFileCode = 20679;
inline constexpr char16_t SBackupOntoDatabaseFile[] = u"Error - the backup file '%s' is the database file itself";

// The batch move (raised as the framework's database error).
inline constexpr char16_t SInvalidBatchMoveParameters[] = u"Invalid batch move parameters";
inline constexpr char16_t SInvalidBatchMoveCommitCount[] = u"Invalid batch move commit count";
inline constexpr char16_t SBatchMoveNeedsIndex[] =
    u"Invalid batch move - destination table should have active index for this mode";
inline constexpr char16_t SBatchMoveKeyViolation[] =
    u"Batch move aborted due to key violation in destination table. Error message: ";
inline constexpr char16_t SBatchMoveProblem[] =
    u"Batch move aborted due to problem with fields trimming in destination table";

// New codes of the SQL script export, provider support and batch move
// (20680-20699).
// 20680: a BLOB value too large for the text of an SQL script.
inline constexpr int32_t kSQLExportBLOBTooLargeCode = 20680;
inline constexpr char16_t SSQLExportBLOBTooLarge[] =
    u"Error - the BLOB value of field '%s' (%d bytes) is too large for an SQL script";
// 20681: a new table whose column compresses at a mode its algorithm cannot
// write (any mode above 9; 0 for BZIP and PPM).
inline constexpr int32_t kCompressionModeInvalidCode = 20681;
inline constexpr char16_t SCompressionModeInvalid[] =
    u"Error - field '%s' cannot be compressed by %s with compression mode %d";

}  // namespace vlr
