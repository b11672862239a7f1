// Message table of the storage layer: the database file and its placement,
// pages, page managers and page caches.
// Texts keep their original spelling: users and logs see them. Messages of
// operating-system failures end with the system's error code and its text.
#pragma once

namespace vlr {

// Placement (EVLRException 10471).
inline constexpr char16_t SInvalidPageNo[] = u"Invalid PageNo = %d";

// Database file: state (30376, 30377; %s names the operation).
inline constexpr char16_t SOperationOnClosedFile[] = u"Cannot perform this operation (%s) on a closed file";
inline constexpr char16_t SOperationOnOpenedFile[] = u"Cannot perform this operation (%s) on a opened file";

// Database file: creating, opening, closing, deleting, renaming.
inline constexpr char16_t SCannotCreateFileWithBlankName[] = u"Cannot create file with blank FileName";  // 30374
inline constexpr char16_t SCannotCreateDatabaseFile[] =
    u"Cannot create file: '%s' Error code: %d. ErrorMessage: %s";  // 30361
inline constexpr char16_t SDatabaseFileDoesNotExist[] = u"Error - database file '%s' does not exists";  // 11351
inline constexpr char16_t SCannotOpenDatabaseFile[] = u"Cannot open file:'%s' Error code: %d. ErrorMessage: %s";  // 30364
inline constexpr char16_t SUnknownAccessMode[] = u"Unknown Access mode: '%d'";  // 30366
inline constexpr char16_t SUnknownShareMode[] = u"Unknown Share mode: '%d'";    // 30367
inline constexpr char16_t SCannotCloseDatabaseFile[] = u"Cannot close file:'%s' Error code: %d. ErrorMessage: %s";  // 30365
inline constexpr char16_t SCannotDeleteDatabaseFile[] =
    u"Cannot delete file: '%s' Error code: %d. ErrorMessage: %s";  // 30362
inline constexpr char16_t SCannotRenameDatabaseFile[] =
    u"Cannot rename file '%s' to '%s' ErrorCode:%d. ErrorMessage: %s";  // 30378

// Database file: position, size, flushing.
inline constexpr char16_t SCannotSetFilePosition[] =
    u"Cannot Set File Position to %d. FileName='%s'. FilePosition = %d, FileSize = %d";  // 30372 or the caller's
inline constexpr char16_t SCannotGetFilePosition[] =
    u"Cannot Get File Position. FileName='%s' ErrorCode:%d. ErrorMessage: %s";  // 30373
inline constexpr char16_t SCannotTruncateFile[] =
    u"Cannot Truncate File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s";  // 30370
inline constexpr char16_t SCannotGetFileSize[] =
    u"Cannot Get File Size for file: '%s'. ErrorCode:%d. ErrorMessage: %s";  // 30371
inline constexpr char16_t SCannotFlushFileBuffers[] =
    u"Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s";  // 30379

// Database file: transfers (the caller's code; 11673 before any read).
inline constexpr char16_t SCannotReadBeyondEOF[] =
    u"Disk file read error - cannot read beyond EOF. Position = %d, Count = %d, File size = %d";
inline constexpr char16_t SCannotReadFromFile[] =
    u"Cannot Read from file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, ErrorCode:%d. "
    u"ErrorMessage: %s";
inline constexpr char16_t SCannotWriteToFile[] =
    u"Cannot Write to file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, ErrorCode:%d. "
    u"ErrorMessage: %s";

// Pages and page arrays.
inline constexpr char16_t SInvalidItemCount[] = u"Invalid item count - ItemCount = %d";  // 11799
inline constexpr char16_t SPageElementNotFound[] = u"Error - element not found. Key = %d, itemCount = %d";  // 11800
// 11802, 11803, 11807, 11812, 11846.
inline constexpr char16_t SPageAlreadyExists[] = u"Error - page already exists. PageNo = %d, index = %d";
inline constexpr char16_t SPageBufferIsNil[] = u"Invalid page buffer. Buffer is Nil";  // 20038
inline constexpr char16_t SInvalidPageModification[] = u"Invalid page modification";  // 20039

// Page managers.
// 20037, 10392, 10393, 10396, 10397.
inline constexpr char16_t SNotReleasedPageIsAllocated[] = u"Not released page is allocated";
// 12291, 12293, 12295 (%s: the page manager's class name and address).
inline constexpr char16_t SPageHeaderCorrupted[] =
    u"Error - cannot write page. Page header is corrupted, pageNo = %d, StateType = %d, "
    u"PageManager.ClassName = %s, PageManager = %s";
// A page manager's image whose numbers do not fit together (the code of the
// item read).
inline constexpr char16_t SInvalidPageManagerImage[] = u"Invalid page manager image - %s = %d";
inline constexpr char16_t SIndexPagesNotReleased[] = u"Index pages are not released";  // 20023, 20036

// Page caches.
inline constexpr char16_t SCacheGetPageInvalidParameters[] =
    u"Error in TVLRCache.GetPage - invalid parameters. PageNo = %d, SessionID = %d";  // 11801
inline constexpr char16_t SCacheModificationAlreadyStarted[] =
    u"Error in TVLRCache - data modification already started. SessionID = %d, FActiveSessionID = %d, "
    u"StateType = %d, State = %d, ClassName = %s, Self = %s";  // 11828
inline constexpr char16_t SInvalidTableID[] = u"Error - invalid TableID = %d";  // 11865

}  // namespace vlr
