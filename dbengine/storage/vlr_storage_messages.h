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
inline constexpr char16_t SNoSavepoint[] = u"Error - no savepoint is open in the page cache";  // 20150

// Disk page manager.
// 10461, 10462, 11832.
inline constexpr char16_t SDatabaseFileInUse[] = u"Error - database file %s is in use.";
inline constexpr char16_t SDatabaseFileNotOpened[] = u"Error - database file is not opened.";  // 10459
inline constexpr char16_t SDatabaseNotOpened[] = u"Database is not opened";  // 11778, 11779
inline constexpr char16_t SSignatureNotFound[] =
    u"Invalid database file %s - Velmorant signature not found";  // 11289
// A file that begins with the signature but whose header cannot be one
// (11290), or whose free-space header cannot be (11291).
inline constexpr char16_t SDatabaseHeaderDamaged[] = u"Invalid database file %s - the database header is damaged";
// 20470: a file shorter than the pages its header counts, where the missing
// part holds pages in use (the file name, its length, the length it needs).
inline constexpr char16_t SDatabaseFileTruncated[] =
    u"Invalid database file %s - the file is truncated: it holds %d bytes, its pages need %d bytes";
// 20471: the journal beside a database file could not be written, read or
// put back (the journal's name, the database's name, the system's message).
inline constexpr char16_t SJournalFailure[] = u"Error in the journal '%s' of database '%s': %s";
// 20472: the journal lock of a database could not be had in time.
inline constexpr char16_t SJournalLockRefused[] = u"Error locking the journal of database '%s'";
// Logged when an open or a change puts back what a dead writer left
// half-written (the database's name, the byte ranges put back).
inline constexpr char16_t SJournalPutBack[] =
    u"Database '%s': a change interrupted before it was whole was undone from its journal (%d byte ranges)";
inline constexpr char16_t SFreeSpaceHeaderDamaged[] =
    u"Invalid database file %s - the free-space header is damaged. TotalPageCount = %d, FreePageCount = %d";
// 10470, 11847.
inline constexpr char16_t SInvalidSignature[] = u"Invalid signature = %s. Should be %s";
inline constexpr char16_t SInvalidVersion[] = u"Invalid version number = %f. Should be %f";  // 10637
inline constexpr char16_t SInvalidEncryptionKey[] =
    u"Error opening database file '%s', invalid encryption key";  // 10712
// 12297 .. 12300, 11808, 11708, 11839, 11844.
inline constexpr char16_t SErrorLockingFreeSpaceManager[] = u"Error locking FreeSpaceManager in database '%s'";
// 11707, 11709, 11840, 11845.
inline constexpr char16_t SErrorUnlockingFreeSpaceManager[] = u"Error unlocking FreeSpaceManager in database '%s'";
inline constexpr char16_t SInvalidPageOffset[] = u"Error - invalid page offset = %d, page size = %d";  // 10476, 10477
inline constexpr char16_t SInvalidDatabaseFileNameParameter[] =
    u"Invalid parameter DatabaseFileName = %s, FDatabaseFile.FileName = %s";  // 11296
// Closing a database whose cache still holds changes (a log line).
inline constexpr char16_t SPendingChangesDropped[] =
    u"Database '%s' closed with unsaved changes of session %d in %s: %d page(s) dropped";

// Free-space manager.
inline constexpr char16_t SFreeSpacePageNotFree[] = u"Error in FreeSpaceManager - page is not free";
inline constexpr char16_t SFreeSpaceGetPageFailed[] =
    u"Error in FreeSpaceManager - GetPage failed. PageNo = %d, PageType = %s.\r\n%s";  // 11809
inline constexpr char16_t STooSmallExtentPageCount[] = u"Error - Too small ExtentPageCount: < 4";  // 50028
inline constexpr char16_t SInvalidPageBitNo[] = u"Error - invalid BitNo = %d, PageDataSize = %d";
inline constexpr char16_t SSystemPageNo[] =
    u"Invalid PageNo = %d - system page. TotalPageCount = %d, PagePerExt = %d, PagePerPFSPage = %d";  // 11818
inline constexpr char16_t SPageNoOutOfRange[] = u"Invalid PageNo = %d, TotalPageCount = %d";  // 11816
inline constexpr char16_t SPageAlreadyDeleted[] = u"Error - page is already deleted. PageNo = %d";  // 11817

// Internal files and the system directory.
inline constexpr char16_t SCannotOpenInternalFile[] = u"Error - cannot open internal file, type = %d, pageNo = %d";  // 10698
inline constexpr char16_t SInternalFileNotOpened[] = u"Error - internal file is not opened, type = %d";  // 11849
// 11835, 11850, 11852, 11853, 11854.
inline constexpr char16_t SInternalFileNotRead[] = u"Error - internal file is not read, type = %d";
inline constexpr char16_t SStorageOperationNotSupported[] =
    u"Error - operation is not supported";  // 11851, 11859, 11860
// 11872 and 11873 raise the codecs' SInvalidStreamSize and SDecompressBufferFailed (vlr_stream_messages.h).
// 10647 .. 10654, 10658 .. 10660.
inline constexpr char16_t SCannotReadFromInternalFile[] =
    u"Cannot read from file. Position = %d, Count = %d, PageCount = %d, FSize = %d";
// 10655 .. 10657.
inline constexpr char16_t SCannotAccessByte[] =
    u"Cannot access byte in the file. Position = %d, Count = %d, PageCount = %d, FSize = %d";
// The lock of an internal file was not had within the lock parameters' wait
// (10661); a chain that ends before the stored size (10662).
inline constexpr char16_t SInternalFileLockTimeout[] =
    u"Error - cannot lock internal file, type = %d, pageNo = %d. Elapsed time, ms = %d";
inline constexpr char16_t SInternalFileChainTooShort[] =
    u"Error - internal file chain ends before its size, type = %d, pageNo = %d, Size = %d, read = %d";
inline constexpr char16_t SErrorCreatingSystemDirectory[] =
    u"Error Creating SystemDirectory. SystemDirectoryPageNo=%d. Real PageNo=%d.";  // 30392
inline constexpr char16_t SErrorLoadingSystemDirectory[] =
    u"Error loading system directory, files count - %d, PageNo = %d";  // 10633

// Active sessions and table lock files.
inline constexpr char16_t SMaxSessionCountExceeded[] =
    u"Cannot connect session, maximum number of connections exceeded. MaxSessionCount = %d";  // 10842
inline constexpr char16_t SCannotDisconnectSession[] = u"Cannot disconnect session";           // 20095
inline constexpr char16_t SInvalidMaxSessionsCount[] = u"Error - invalid MaxSessionsCount = %d";  // 11889, 11890
// 10484: a session number the lock file has no bytes for.
inline constexpr char16_t SSessionOutsideLockFile[] =
    u"Error - invalid session number = %d, MaxSessionCount = %d";

}  // namespace vlr
