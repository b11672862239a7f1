// The disk tables' message texts (TVLRDiskTableData). Texts keep their
// original spelling: they are what users and logs see.
#pragma once

namespace vlr {

inline constexpr char16_t SDiskInvalidSessionID[] = u"Error - invalid session ID = %d";  // 10669, 10801
// Takes the table name first and then the database title, the order in which DeleteTable and
// RenameTable pass them.
inline constexpr char16_t SDiskTableNotInFile[] = u"Table '%s' does not exist in the database file '%s'";
inline constexpr char16_t SDiskCannotLockTable[] =
    u"Error - cannot lock table in '%s' mode, table name = '%s', SessionID = %d";  // 10799, 10800
inline constexpr char16_t SDiskTableOpenedExclusively[] = u"Error - table '%s' is already opened in exclusive mode";
inline constexpr char16_t SDiskCannotSetRecNo[] = u"Error - cannot set RecNo = %d, TableName = '%s'";
// Raised when the cursor or table is not exclusive, and also by DeleteCatalogItem when
// TryToLockTableX fails.
inline constexpr char16_t SDiskTableNotExclusive[] = u"Error - table '%s' is not opened in exclusive mode";
inline constexpr char16_t SDiskTableInUse[] = u"Error - table '%s' is in use";
// Has no placeholder, so it is raised without arguments.
inline constexpr char16_t SDiskInsideTransaction[] = u"Cannot perform this operation inside a transaction";
// The current name comes first and the wanted one second; swapping the placeholders would need the
// same swap in RenameTable.
inline constexpr char16_t SDiskCannotRenameTable[] =
    u"Cannot rename table '%s' to '%s' - table with such name already exists";  // 11490
inline constexpr char16_t SDiskCannotEmptyTable[] =
    u"Cannot empty table '%s' - foreign key(s) with delete action referencing this table exists";  // 11493

}  // namespace vlr
