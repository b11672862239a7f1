// The disk engine's message table: texts of the disk database object and the
// stored-function file. Texts keep their original spelling: they are what
// users and logs see.
#pragma once

namespace vlr {

inline constexpr char16_t SDatabaseFileNotClosed[] = u"Error - database file is not closed";  // 10499
inline constexpr char16_t SDiskDatabaseFileInUse[] = u"Error - database file %s is in use.";  // 10498
inline constexpr char16_t SSessionLimitExceeded[] =
    u"Cannot connect session, maximum number of connections exceeded. MaxSessionCount = %d";  // 10843, 11334
inline constexpr char16_t SErrorLockingTables[] = u"Error locking Tables in database '%s'";
inline constexpr char16_t SErrorUnlockingTables[] = u"Error unlocking Tables in database '%s'";
inline constexpr char16_t SViewTableAlreadyExists[] = u"Table '%s' already exists";  // 12568
inline constexpr char16_t SDiskOperationNotSupported[] = u"Error - operation is not supported";
// The two-argument CreateDatabase asked not to replace a file.
inline constexpr char16_t SDatabaseFileExists[] = u"Cannot create database. File %s already exists";
// MakeExeDatabase asked to write over the program or the database it copies.
inline constexpr char16_t SExeDatabaseIsSource[] =
    u"Cannot make the executable database %s - it is also one of the files copied into it";  // 10492
// Stored-function file.
inline constexpr char16_t SCannotLockStoredFunctionManager[] =
    u"Error - cannot lock Stored Function Manager, database file name = %s";  // 12300
inline constexpr char16_t SStoredRoutinesUnavailable[] =
    u"Error - stored functions and procedures cannot be used in this build. Database '%s', Count = %d";

}  // namespace vlr
