// The table layer's message table: definitions, record layouts, cursors,
// sessions and the SQL-processor base. Texts keep their original spelling:
// they are what users and logs see.
#pragma once

#include <cstdint>

namespace vlr {

// Definitions and their collections.
inline constexpr char16_t SUnsupportedDataType[] = u"Unsuported data type '%s'";
inline constexpr char16_t SSequenceOverflow[] = u"Sequence '%s' overflow";
// L1 and L2 are the two lengths, in the order of the lists compared; both are printed because only
// their difference is the error.
inline constexpr char16_t SDifferentListsLength[] = u"Error - different lists length. L1 = %d, L2 = %d";
inline constexpr char16_t SDuplicateFieldName[] = u"Duplicate field name %s";
inline constexpr char16_t SNotImplementedYet[] = u"Not implemented yet";
// The type is printed as a number, since a value outside the known types has no name to show.
inline constexpr char16_t SUnknownConstraintType[] = u"Unknown Constraint Type: '%d'";
// Arguments go by position: the method's name first, then the class that lacks its own version of
// it.
inline constexpr char16_t SMethodNotOverrided[] = u"The method '%s' not overrided in class '%s'";
// A stored or requested field size that gives no valid record bytes.
inline constexpr char16_t SInvalidFieldSize[] = u"Invalid field size - FieldName = %s, FieldSize = %d";
// Field bytes that do not fit a record buffer's 32-bit offsets.
inline constexpr char16_t SRecordTooLarge[] = u"Record size is too large - FieldNo = %d, FieldCount = %d";

// Sequences.
inline constexpr char16_t SSequenceNotFound[] = u"Sequence #%d not found";
// Takes the sequence's name, while SSequenceNotFound takes its number. The last value belongs to
// the session, so a value another session fetched does not help; the text therefore sends the user
// to GetNextVal.
inline constexpr char16_t SNoSequenceLastValue[] =
    u"No SequenceLastValue in session for sequence '%s'. Call GetNextVal first";

// Constraints.
inline constexpr char16_t SConstraintIndexNotFound[] = u"Index '%s' not found";

// The memory record manager.
inline constexpr char16_t SInvalidRecordSize0[] = u"Invalid record size = 0";
inline constexpr char16_t SErrorRetreivingRecord[] = u"Error retreiving record";
inline constexpr char16_t SInvalidRecordNo[] = u"Invalid record No = %d";
// The bit number comes first, the number of bits second. With bits counted from 0, a bit number
// equal to the count is already out of range: 8 of 8 bits is invalid, 7 is the last good one.
inline constexpr char16_t SInvalidSlotBitNo[] = u"Invalid bit no = %d, number of bits = %d";
// A loaded state whose bounds do not lie within its slots.
inline constexpr char16_t SInvalidRecordBounds[] =
    u"Invalid record bounds - FirstRecordID = %d, LastRecordID = %d, AllocatedRecordCount = %d";

// The table catalog.
inline constexpr char16_t SInvalidTableCount[] = u"Error - invalid table count = %d";
// Prints the page asked for beside the number of pages, so that a log line shows whether the
// number was out of range or the page was missing within it.
inline constexpr char16_t SStatePageNotFound[] = u"Error - page not found. PageNo = %d, PageCount = %d";
inline constexpr char16_t STableDoesNotExist[] = u"Table '%s' does not exist";
// One argument, the name already in use. The definition errors further down open with "Cannot
// create table '%s'" instead, so the start of the text does not tell the two kinds apart; the code
// below does.
inline constexpr char16_t STableAlreadyExists[] = u"Cannot create table. Table '%s' already exists";
// The code of STableAlreadyExists, which a create of a new table only raises
// for a name in use; callers tell that failure from the others by it.
inline constexpr int32_t kTableAlreadyExistsCode = 30394;
// Takes only the table's name; the views that refer to it are not listed. CASCADE, which the text
// offers, deletes those views as well.
inline constexpr char16_t SCannotDeleteTableReferencedByViews[] =
    u"Error - cannot delete table '%s' as it is referenced by some views. Use CASCADE option to delete all of them.";
// The twin of the text above for a view that other views are built on; the argument is the view to
// be deleted, not one of those that refer to it.
inline constexpr char16_t SCannotDeleteViewReferencedByViews[] =
    u"Error - cannot delete view '%s' as it is referenced by some views. Use CASCADE option to delete all of them.";
inline constexpr char16_t SInvalidTableItemIndex[] = u"Error - invalid table item index = %d, TableCount = %d";
// The argument is the view being created, although the failure lies with the views already stored.
inline constexpr char16_t SViewsNotReadable[] =
    u"Cannot create view '%s'. The stored views of the database could not be read";

// The table object.
inline constexpr char16_t STableOpenCannotDelete[] = u"Cannot delete table '%s'. Table is open by another dataset";
// The delete, rename, load and save refusals share one wording and one argument, the table's name;
// for a rename that is the present name, not the wanted one.
inline constexpr char16_t STableOpenCannotRename[] = u"Cannot rename table '%s'. Table is open by another dataset";
inline constexpr char16_t STableOpenCannotLoad[] = u"Cannot load table '%s'. Table is open by another dataset";
inline constexpr char16_t STableOpenCannotSave[] = u"Cannot save table '%s'. Table is open by another dataset";
// Concerns dropping the whole table and names only that table. Deleting single records is refused
// with SForeignKeyRefusesDelete, which also names the constraint and the table holding it.
inline constexpr char16_t SForeignKeyViolatedOnDelete[] =
    u"Cannot delete table '%s' - foreign key constraint(s) violated";
// Arguments in order: field, table, index. The foreign key text below keeps the same order with
// the constraint in third place.
inline constexpr char16_t SIndexIncludesField[] =
    u"Cannot rename field '%s' in table '%s' - index '%s' includes this field";
inline constexpr char16_t SForeignKeyIncludesField[] =
    u"Cannot rename field '%s' in table '%s' - foreign key '%s' includes this field";
inline constexpr char16_t SCannotFindIndexByID[] = u"Cannot find index by ID = %d";
// The text asks for a size above 0, so a negative size breaks the rule as much as zero does.
inline constexpr char16_t SBLOBBlockSizeZero[] = u"BLOB block size should be > 0 for field %s";
// From here to SDuplicateConstraintName the texts report a definition refused at creation. The
// table's name is the first argument in each of them; where there is a second, it is the offending
// field, index or constraint.
inline constexpr char16_t SNoFieldsDefined[] = u"Cannot create table '%s'. No fields were defined";
// Unlike SDuplicateFieldName, which takes the field alone, this one takes the table first and the
// field second, so the two cannot be swapped without changing the arguments.
inline constexpr char16_t SDuplicateFieldNameInTable[] = u"Cannot create table '%s'. Duplicate field name '%s'";
// Only the table can be named here, because the offending field has no name to print;
// SUnnamedIndex is built the same way.
inline constexpr char16_t SUnnamedField[] = u"Cannot create table '%s'. Unnamed fields are not allowed";
inline constexpr char16_t SUnnamedIndex[] = u"Cannot create table '%s'. Unnamed indexes are not allowed";
inline constexpr char16_t SNoFieldsInIndex[] = u"Cannot create table '%s'. No fields defined in index '%s'";
inline constexpr char16_t SDuplicateIndexName[] = u"Cannot create table '%s'. Duplicate index name '%s'";
// A table may have one primary index or none; a second one in the definitions is what this text
// refuses.
inline constexpr char16_t SMultiplePrimaryIndexes[] =
    u"Cannot create table '%s'. Error in indexes definition - multiple primary indexes are not allowed";
inline constexpr char16_t SDuplicateConstraintName[] = u"Cannot create table '%s'. Duplicate constraint name '%s'";

// Constraint checks and foreign keys.
inline constexpr char16_t SFieldNumberNotFound[] = u"Field #%d not found";
inline constexpr char16_t SConstraintValueCannotBeNull[] = u"Constraint '%s' violated. Value in field '%s' cannot be null";
// Takes the constraint's name only; the key values that collided are not part of the text.
// SUniqueDuplicate follows the same pattern.
inline constexpr char16_t SPrimaryKeyDuplicate[] = u"Primary Key constraint '%s' violated. Duplicate found.";
inline constexpr char16_t SUniqueDuplicate[] = u"Constraint unique '%s' violated. Duplicate found.";
// The bound is a %s, so a minimum of a numeric or date field must be turned into text before
// formatting. By the wording the bound itself is allowed: with a minimum of 5, the value 5 passes
// and 4 does not.
inline constexpr char16_t SCheckBelowMinimum[] =
    u"Constraint '%s' violated. Value in field '%s' cannot be lower then '%s'";
// Same arguments as the minimum text: constraint, field, bound as text. The maximum itself is
// still allowed.
inline constexpr char16_t SCheckAboveMaximum[] =
    u"Constraint '%s' violated. Value in field '%s' cannot be greater then '%s'";
// The constraint comes first and its table second. SForeignKeyRefusesUpdate and
// SForeignKeyRefusesDelete start with a table instead, so the argument order must be checked when
// one replaces another.
inline constexpr char16_t SForeignKeyViolated[] = u"Constraint foreign key '%s' violated in table '%s'";
// This text and the four after it tell that the check itself could not be carried out, not that a
// row broke the constraint. All five begin with the constraint and its table; the rest differs.
inline constexpr char16_t SForeignKeyInvalidMatchType[] =
    u"Error checking constraint foreign key '%s' in table '%s' - invalid match type = %d";
// Column index and column object id are separate numbers: the first is a position, the second
// identifies the column, and both are printed because either may be the wrong one.
inline constexpr char16_t SForeignKeyInvalidColumn[] =
    u"Error checking constraint foreign key '%s' in table '%s' - invalid column specification, column index = %d, "
    u"column object id = %d";
// The last argument is the message of the error that stopped the referenced table from opening, so
// the cause is kept inside the new text.
inline constexpr char16_t SForeignKeyCannotOpenReferenced[] =
    u"Error checking constraint foreign key '%s' in table '%s' - cannot open referenced table due to error: %s";
inline constexpr char16_t SForeignKeyNoPrimaryKey[] =
    u"Error checking constraint foreign key '%s' in table '%s' - primary key not found in referenced table '%s'";
// Four names: the foreign key, its table, the primary key, and the referenced table that owns the
// primary key.
inline constexpr char16_t SForeignKeyPrimaryKeyColumns[] =
    u"Error checking constraint foreign key '%s' in table '%s' - primary key '%s' has invalid number of columns in "
    u"referenced table '%s'";
// Starts the group of five "Invalid foreign key definition" texts. They refuse the constraint's
// definition, where the "Error checking" group above reports trouble while an existing constraint
// is checked.
inline constexpr char16_t SForeignKeyDefNoPrimaryKey[] =
    u"Invalid foreign key '%s' definition in table '%s' - referenced table '%s' has no primary key";
// Both keys need the same number of fields: a foreign key of two fields cannot refer to a primary
// key of three. The text gives no counts, only the names.
inline constexpr char16_t SForeignKeyDefColumnCount[] =
    u"Invalid foreign key '%s' definition in table '%s' - referenced table '%s' has primary key that does not "
    u"correspond foreign key by number of fields";
// The missing field is on the referencing side, in the table named second;
// SForeignKeyDefNoPrimaryKeyField is the counterpart for the referenced table and so takes a
// fourth name.
inline constexpr char16_t SForeignKeyDefNoField[] =
    u"Invalid foreign key '%s' definition in table '%s' - field '%s' does not exist";
inline constexpr char16_t SForeignKeyDefNoPrimaryKeyField[] =
    u"Invalid foreign key '%s' definition in table '%s' - primary key field '%s' does not exist in referenced table "
    u"'%s'";
// Five names in this order: foreign key, its table, its field, the primary key's field, the
// referenced table. The two fields are the pair whose types differ.
inline constexpr char16_t SForeignKeyDefTypesMismatch[] =
    u"Invalid foreign key '%s' definition in table '%s' - types of foreign key field '%s' and primary key field '%s' "
    u"of the referenced table '%s' mismatches";
// The first table is the one whose records were to be updated; the last is the one holding the
// foreign key that refers to them. In a self-referencing table both are the same name.
inline constexpr char16_t SForeignKeyRefusesUpdate[] =
    u"Cannot update record(s) in table '%s' - constraint foreign key '%s' in table '%s' violated";
inline constexpr char16_t SForeignKeyRefusesDelete[] =
    u"Cannot delete record(s) in table '%s' - constraint foreign key '%s' in table '%s' violated";
// The action's number comes first, ahead of the names, so the arguments of the two texts above do
// not fit here.
inline constexpr char16_t SForeignKeyInvalidAction[] =
    u"Error - invalid foreign key action (%d) in table '%s' referencing foreign key '%s' in table '%s'";
inline constexpr char16_t SConstraintDoesNotExist[] = u"Error - constraint '%s' does not exist in table '%s'";
// Arguments are the primary key and its own table; the tables whose foreign keys refer to it are
// not named.
inline constexpr char16_t SPrimaryKeyReferenced[] =
    u"Cannot delete constraint primary key '%s' in table '%s' - foreign key(s) referencing this table exists";
inline constexpr char16_t SInvalidTemporaryForeignKeyName[] = u"Invalid foreign key tempoaray name = %s";
// The column stands between the key and the table here, while SForeignKeyNameTaken has the table
// directly after the key.
inline constexpr char16_t SForeignKeyColumnNotInTable[] =
    u"Cannot create foreign key '%s' - column '%s' does not exist in table '%s'";
inline constexpr char16_t SForeignKeyNameTaken[] =
    u"Cannot create foreign key '%s' in table '%s' - constraint with such name already exists";
inline constexpr char16_t STableNotFound[] = u"Table not found, table name = %s";

// Record bitmaps and record caches.
inline constexpr char16_t SRecordDoesNotExist[] =
    u"Record does not exist, ID = %d, %d. Probably it was deleted by other sessions or by the transaction Rollback.";
// A record ID fills two %d places, not one. SCannotLoadRecord below labels the pair PageNo and
// PageItemNo, in that order.
inline constexpr char16_t SDuplicateRecordInMap[] = u"Error adding record to record map - duplicate record ID = %d %d";

// Field data in record buffers.
inline constexpr char16_t SInvalidFieldNumber[] = u"Invalid field number - FieldNo = %d, FieldCount = %d";
inline constexpr char16_t SErrorGettingFieldData[] =
    u"Error getting field data - FieldNo = %d, MemoryOffset = %d, MemoryDataSize = %d";
// The field's number comes before the table's name, an integer and then a string, the reverse of
// most record storage texts below.
inline constexpr char16_t SSettingBlobFieldValueNotAllowed[] =
    u"Setting blob field value is not allowed in this method, FieldNo = %d, TableName = %s";
// A BLOB that a value of 32-bit size cannot hold.
inline constexpr char16_t SBLOBTooLargeForValue[] = u"BLOB value is too large - FieldNo = %d, Size = %d";

// Disk record storage: rows on row pages, varchar and BLOB values as stored
// items on item pages.
inline constexpr char16_t SInvalidFieldDataSize[] =
    u"Error - invalid field data size. FieldName = %s, BaseFieldType = %d, AdvancedFieldType = %d, MemoryDataSize = "
    u"%d, DiskDataSize = %d";
inline constexpr char16_t SErrorLoadingRecord[] =
    u"Error loading record. TableName = %s, SessionID = %d, PageNo = %d, ItemNo = %d";
// Prints the result with both sizes it depends on, so a reader can see whether even one disk
// record fits the data part of a page.
inline constexpr char16_t SErrorCalculatingRecordsPerPage[] =
    u"Error calculating records per page. RecordsPerPage = %d, DiskRecordBufferSize = %d, PageDataSize = %d";
inline constexpr char16_t SErrorLoadingRecordFromDisk[] =
    u"Error loading record from disk. TableName = '%s', Offset = %d, Size = %d, PageNo = %d, NextPageNo = %d";
// PageNo and PageItemNo together are the record's ID; the row's place was found, but it is marked
// as deleted.
inline constexpr char16_t SRecordIsDeleted[] =
    u"Error loading record - record is deleted. TableName = '%s', PageNo = %d, PageItemNo = %d";
inline constexpr char16_t SErrorAddingRecordToPage[] = u"Error adding record to page. TableName = '%s', PageNo = %d";
// The count read from the page is printed beside the most rows a page can hold, the limit it is
// judged against.
inline constexpr char16_t SInvalidPageRecordCount[] =
    u"Error - invalid page record count. TableName = '%s', PageRecordCount = %d, RecordsPerPage = %d";
inline constexpr char16_t SInvalidRowDataSize[] =
    u"Error reading row data - invalid DataSize. DataSize = %d, CompressedSize = %d, TableName = '%s', PageNo = %d";
// Two page numbers are printed on purpose: the one in the record's ID and the one of the page that
// could not be removed.
inline constexpr char16_t SCannotRemoveRowPage[] =
    u"Error deleting record - cannot remove page. TableName = '%s', RecordID.PageNo = %d, PageNo = %d, DataSize = "
    u"%d, DiskRecordBufferSize = %d";
inline constexpr char16_t SPageNotUpdated[] = u"Error - page is not updated, pageNo = %d";
// The table's name stands between two integers: page type, name, page number.
inline constexpr char16_t SInvalidItemPageType[] = u"Error - invalid page type = %d, table name = '%s', pageNo = %d";
// ItemCount is the number to compare PageItemNo with when looking for a reference that points past
// the page's items.
inline constexpr char16_t SCannotDeleteBlobItem[] =
    u"Error deleting record - cannot delete blob item. TableName = '%s', FieldName = '%s', PageNo = %d, PageItemNo = "
    u"%d, ItemCount = %d";
// Repair mode: an item's page number outside the file.
inline constexpr char16_t SInvalidItemPageNo[] = u"Invalid PageNo = %d";
// A stored varchar value that its field in the record image cannot hold.
inline constexpr char16_t SStoredValueTooLarge[] =
    u"Error loading record - stored value is larger than its field. TableName = '%s', FieldName = '%s', Size = %d, "
    u"FieldSize = %d";
// Directory entries whose items do not fit the page before the directory.
inline constexpr char16_t SInvalidItemDirectory[] = u"Invalid item directory - ItemCount = %d, DataSize = %d";

// Cursors and sessions.
inline constexpr char16_t SFieldNotFound[] = u"Field '%s' not found";
// The first name is the field to be renamed, the second the wanted name that another field already
// has.
inline constexpr char16_t SCannotRenameField[] = u"Cannot rename field '%s'. Field '%s' already exists";
// Has no place for a table name, unlike SNoFieldsDefined, which reports the same lack of fields
// for a named table.
inline constexpr char16_t SNoFieldsSpecified[] = u"Error creating table - no fields were specified";
inline constexpr char16_t SOperationNotSupported[] = u"Error - operation is not supported";

// Database objects and transactions.
inline constexpr char16_t SStoredFunctionManagerNotCreated[] =
    u"Error - Stored Function Manager is not created. Probably you are using old database format (before "
    u"v.5.10). Try to repair the database file. ClassName = %s, DatabaseName = '%s', DatabaseNameUnicode = '%s', "
    u"InMemory = %s";
// The text states that the rollback has been called already, so it belongs after that call; the
// user has to repeat the whole transaction, not just the commit.
inline constexpr char16_t SCommitFailedTablesLocked[] =
    u"Commit operation failed - rollback called. Some of modified tables are locked by other sessions";

// Table and record locks.
inline constexpr char16_t SLockFileHookMissing[] =
    u"Error - cannot lock table in '%s' mode: the table's lock file is not attached, SessionID = %d";
// Log lines: a lock-file release that failed or could not be told.
inline constexpr char16_t SLockFileReleaseFailed[] =
    u"Releasing a '%s' lock in the table's lock file failed, SessionID = %d";
// Mode first, then session, as in SLockFileReleaseFailed. There the release was tried and failed;
// here there was no attached file to pass it to.
inline constexpr char16_t SLockFileHookMissingOnRelease[] =
    u"The table's lock file is not attached: the '%s' release of session %d was not mirrored";

// Table page maps.
inline constexpr char16_t SCannotAddTablePFSPage[] =
    u"Error - cannot add table PFS page. PageCount = %d, No = %d, Item[No].PageNo = %d, PageNo = %d";
// Count is printed because the number is judged against it; this is about one page number, while
// SInvalidTablePageMap below refuses a whole stored map.
inline constexpr char16_t SInvalidPageNoInMap[] = u"Invalid PageNo = %d, Count = %d";
// A stored page map that no table can have.
inline constexpr char16_t SInvalidTablePageMap[] =
    u"Error - invalid table page map. PageCount = %d, MapPageCount = %d, MapPageNo = %d";

// The transactional table object.
inline constexpr char16_t SCannotLockTableInMode[] =
    u"Error - cannot lock table in '%s' mode, table name = '%s', FInMemory = %s, SessionID = %d";
// Two different numbers end this text: the transaction that already writes the table, and the
// session that was turned away. The inMemory flag is a %s here and below, so it is passed as text.
inline constexpr char16_t SAnotherTransactionWritesTable[] =
    u"Error in table '%s', inMemory = %s - another transaction already started table writing. FTransactionID = %d, "
    u"SessionID = %d";
inline constexpr char16_t SNotLocalSession[] = u"Error - not a local session object, classname = %s";
// BOF is the position before the first record and EOF, in the next text, the one after the last;
// on neither is there a current record to work on.
inline constexpr char16_t SCursorOnBOF[] =
    u"Error in table '%s', inMemory = %s - cursor is on BOF position. SessionID = %d";
inline constexpr char16_t SCursorOnEOF[] =
    u"Error in table '%s', inMemory = %s - cursor is on EOF position. SessionID = %d";
inline constexpr char16_t STableRecordDoesNotExist[] =
    u"Error in table '%s', inMemory = %s - record does not exist. ID = (%d, %d), SessionID = %d";
// Same arguments as STableRecordDoesNotExist: table, inMemory, the ID pair, session. There the
// record is gone; here it still exists but differs from what the editor read.
inline constexpr char16_t STableRecordChanged[] =
    u"Error in table '%s', inMemory = %s - record was changed by another session since it was read for editing. "
    u"ID = (%d, %d), SessionID = %d";
// Resembles SCannotLockTableInMode but has no in-memory argument: three arguments against four, so
// the session number would land in the wrong place if they were exchanged.
inline constexpr char16_t SCannotLockTableForEdit[] =
    u"Error - cannot lock table in '%s' mode, table name = '%s', SessionID = %d";
// The record's ID comes last here, after the session, while the two record texts above print it
// before the session.
inline constexpr char16_t SCannotLockRecord[] =
    u"Error editing record - cannot lock record in '%s' mode. TableName = '%s', InMemory = %s, SessionID = %d, "
    u"PageNo = %d, PageItemNo = %d";
// The table comes before the view. With CHECK OPTION a row written through a view must satisfy the
// view's own condition: a view of rows with a > 10 refuses an insert of a = 5.
inline constexpr char16_t SCannotInsertThroughView[] =
    u"Error - cannot insert record in table '%s' from view '%s' with CHECK OPTION. Record with such field values "
    u"does not belong to this view.";
inline constexpr char16_t SInvalidRecordCountLimit[] = u"Invalid record count = %d. Limit is %d";

// Objects of higher layers made through the factories registered at start-up.
inline constexpr char16_t SFactoryNotRegistered[] = u"Error - no factory is registered for %s";

// Records, searches and BLOB values of the table object.
inline constexpr char16_t SInvalidConditionNumber[] = u"Invalid condition number = %d, count = %d";
// The index is given by its ID, not its name, followed by the two numbers of the record ID.
inline constexpr char16_t SCannotFindRecordPositionInIndex[] =
    u"Cannot find record position in index %d, RecordID = %d %d";
// The field comes first and the table second; SFieldValueNotRead keeps this order.
inline constexpr char16_t SCannotFindFieldInTable[] = u"Cannot find field %s in table %s";
inline constexpr char16_t SInvalidItemNumber[] = u"Invalid item number - ItemNo = %d, ItemCount = %d";
inline constexpr char16_t SFieldValueNotRead[] =
    u"Error - the value of field '%s' of table '%s' was not read with the row";
inline constexpr char16_t SCannotLoadRecord[] = u"Error - cannot load record (PageNo = %d, PageItemNo = %d) in table '%s'";
// The record manager refused a row of DeleteVisibleRecords or
// UpdateVisibleRecords (its index keys had changed already).
inline constexpr int32_t kRecordManagerRefusedDeleteCode = 20791;
// Takes page number, item number and table, exactly as SCannotLoadRecord does, and is paired with
// the code above it.
inline constexpr char16_t SRecordManagerRefusedDelete[] =
    u"Error - cannot delete record (PageNo = %d, PageItemNo = %d) in table '%s'";
// Differs from the delete code, so a caller can tell a refused update from a refused delete
// without reading the text.
inline constexpr int32_t kRecordManagerRefusedUpdateCode = 20792;
inline constexpr char16_t SRecordManagerRefusedUpdate[] =
    u"Error - cannot update record (PageNo = %d, PageItemNo = %d) in table '%s'";
// The update counterpart of SCannotInsertThroughView: the row may have belonged to the view
// before, but its new values would take it out.
inline constexpr char16_t SViewCheckOptionViolated[] =
    u"Error - cannot update record in table '%s' from view '%s' with CHECK OPTION. Record with such field values "
    u"does not belong to this view.";

}  // namespace vlr
