/*
 * Runs one database file for the sessions of this process: the first session to connect opens it
 * and the last to leave closes it. In between, the object owns the page manager and the directory,
 * session, catalog and stored function files built on it, which have to go before it does. Catalog
 * work passes through WithTableList, which takes FThreadSync, then the list lock in the file, and
 * loads the list before using it. Questions about the file go through Query, which uses the open
 * page manager or, without one, opens the file for that one answer. Creating a database leaves the
 * object closed, so a session still has to connect.
 */
#include "dbengine/tables/disk/vlr_disk_database_data.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <type_traits>
#include <utility>

#include "dbengine/codecs/vlr_file_stream.h"
#include "dbengine/codecs/vlr_stream.h"
#include "dbengine/foundation/vlr_crc.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_undo_on_failure.h"
#include "dbengine/storage/vlr_active_session_file.h"
#include "dbengine/storage/vlr_disk_page_manager.h"
#include "dbengine/storage/vlr_system_directory.h"
#include "dbengine/tables/disk/vlr_disk_messages.h"
#include "dbengine/tables/disk/vlr_disk_stored_function_file.h"
#include "dbengine/tables/vlr_engine_factories.h"
#include "dbengine/tables/disk/vlr_disk_table_data.h"
#include "dbengine/tables/vlr_base_session.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_view_def.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "support/log_calls.h"

namespace vlr {

namespace {

constexpr int32_t kFileNotClosedCode = 10499;
constexpr int32_t kFileInUseCode = 10498;
constexpr int32_t kSessionCountExceededCode = 10843;
constexpr int32_t kSessionIDAboveLimitCode = 11334;
constexpr int32_t kExeDatabaseIsSourceCode = 10492;

// Catalog-lock codes, lock / unlock.
struct TCatalogCodes {
  int32_t Lock;
  int32_t Unlock;
};
constexpr TCatalogCodes kGetTablesListCodes{11798, 10613};
constexpr TCatalogCodes kGetTablesInfoCodes{11927, 11928};
constexpr TCatalogCodes kGetTableStateCodes{11929, 11930};
constexpr TCatalogCodes kTableExistsCodes{10614, 10615};
constexpr TCatalogCodes kGetTableCommentCodes{11965, 11966};
constexpr TCatalogCodes kSetTableCommentCodes{11967, 11968};
constexpr TCatalogCodes kCreateViewCodes{12567, 12569};
constexpr TCatalogCodes kDropViewCodes{12581, 12582};
constexpr TCatalogCodes kFindViewCodes{12572, 12573};
constexpr int32_t kViewNameTakenCode = 12568;

// Whether both names lead to one existing file (links and other spellings
// included).
bool IsSameFile(WideStringView a, WideStringView b) {
  // The error code form is used so that a name leading to no file answers false instead of
  // raising; a target yet to be created is the usual case.
  std::error_code error;
  return std::filesystem::equivalent(std::filesystem::path(U8(a)), std::filesystem::path(U8(b)), error) && !error;
}

// The key, password and vector overwritten, the rest zero.
void WipeCryptoInfo(TVLRCryptoInfo& info) {
  SecureZero(&info.KeyInfo, sizeof(info.KeyInfo));
  SecureZero(info.InitVector, sizeof(info.InitVector));
  info.Password.Wipe();
  info.InitVectorSize = 0;
  info.CryptoAlgorithm = craNone;
  info.CryptoMode = acmCTS;
  info.UseInitVector = false;
}


}  // namespace

// The count is taken before the new session joins: with a limit of 5, a count of 4 admits a fifth
// session and a count of 5 is refused with 10843. Negative values skip their test, since the cast
// to unsigned would turn -1 into the largest number.
void CheckSessionLimit(int32_t connected_count, int32_t session_id, uint32_t limit) {
  if (connected_count >= 0 && static_cast<uint32_t>(connected_count) >= limit) {
    RaiseVLR(kSessionCountExceededCode, SSessionLimitExceeded, {static_cast<int32_t>(limit)});
  }
  if (session_id >= 0 && static_cast<uint32_t>(session_id) > limit) {
    RaiseVLR(kSessionIDAboveLimitCode, SSessionLimitExceeded, {static_cast<int32_t>(limit)});
  }
}

TVLRDiskDatabaseData::TVLRDiskDatabaseData() = default;

// Release refuses an object whose file is open, so the file is closed first. Errors are logged
// because an exception leaving a destructor would end the program.
TVLRDiskDatabaseData::~TVLRDiskDatabaseData() {
  if (IsOpened()) {
    LogError(Format(u"Freeing the database object of %s while its file is open: the file is closed", {DisplayName()}));
    try {
      CloseDatabaseFile();
    } catch (const std::exception& e) {
      LogError(u"Closing the database file of a freed database object", e);
    }
  }
  try {
    Release();
  } catch (const std::exception& e) {
    LogError(u"Releasing a database object", e);
  }
}

WideString TVLRDiskDatabaseData::DisplayName() const {
  return FDatabaseNameUnicode.empty() ? AnsiToWide(FDatabaseName) : FDatabaseNameUnicode;
}

void TVLRDiskDatabaseData::Release() {
  if (FReleased) return;
  // Raised before the object leaves the list, so a refused Release changes nothing. FReleased is
  // set last, and the destructor's own call then does nothing after an earlier success.
  if (IsOpened()) RaiseVLR(kFileNotClosedCode, SDatabaseFileNotClosed);
  DatabaseDataList().Remove(this);
  WipeCryptoInfo(FCryptoParams);
  FReleased = true;
}

// ---- the file ----

TVLRDiskPageManager* TVLRDiskDatabaseData::DiskPageManager() const {
  // The cast is right because OpenDatabaseFile puts a TVLRDiskPageManager there. While the file is
  // closed the result is null, which callers have to test.
  return static_cast<TVLRDiskPageManager*>(FPageManager.get());
}

bool TVLRDiskDatabaseData::IsExclusive() const { return FPageManager && FPageManager->Exclusive(); }

// While no file is open this is the engine's own version constant and says nothing about the file
// on disk.
double TVLRDiskDatabaseData::EngineVersion() const {
  return FPageManager ? DiskPageManager()->DBHeader().Version : kDBVersion;
}

// Without the second argument an existing file of that name is overwritten.
void TVLRDiskDatabaseData::CreateDatabase(TVLRBaseSession* session) { CreateDatabase(session, true); }

// Builds the file with a page manager local to this call and closes it again; FPageManager is
// never set. The lock parameters, crypto parameters and options of the session stay behind in this
// object.
void TVLRDiskDatabaseData::CreateDatabase(TVLRBaseSession* session, bool overwrite) {
  TVLRLockGuard guard(FThreadSync, true);
  if (IsOpened()) RaiseVLR(kFileInUseCode, SDiskDatabaseFileInUse, {DisplayName()});
  // Tested before the members are changed or the file is touched, so a refusal leaves the existing
  // file alone.
  if (!overwrite && FileExistsAnsiOrUnicode(session->DatabaseFileName(), session->DatabaseFileNameUnicode())) {
    RaiseVLR(kDiskDatabaseFileExistsCode, SDatabaseFileExists,
             {session->DatabaseFileNameUnicode().empty() ? AnsiToWide(session->DatabaseFileName())
                                                         : session->DatabaseFileNameUnicode()});
  }
  FLockParams = session->LockParams();
  FCryptoParams = session->CryptoParams();
  FOptions = session->Options();
  auto page_manager = std::make_unique<TVLRDiskPageManager>(FLockParams);
  FDatabaseName = session->DatabaseFileName();
  FDatabaseNameUnicode = session->DatabaseFileNameUnicode();
  page_manager->CryptoInfo() = FCryptoParams;
  // The size is handed on as 16 bits: 65536 would arrive as 0. The check stands before the file is
  // created, so nothing is left on disk.
  if (FOptions.PageSize > 0xFFFF) throw ERangeError(SRangeError);
  page_manager->CreateAndOpenDatabase(FDatabaseName, FDatabaseNameUnicode, FOptions.MaxSessionCount,
                                      static_cast<uint16_t>(FOptions.PageSize), FOptions.ExtentPageCount, true);
  // The file is closed again also after a failure; a close that fails then
  // is logged, the first failure is what the caller sees.
  try {
    MakeSystemFiles(*page_manager);
  } catch (...) {
    try {
      page_manager->CloseDatabase();
    } catch (const std::exception& e) {
      LogError(u"Closing a database file whose creation failed", e);
    }
    throw;
  }
  // Outside the try block, so when everything else went well a failing close reaches the caller.
  page_manager->CloseDatabase();
}

// The directory comes first because the other files' start pages are entered in it. It is saved
// after the last entry, and the flush follows so that it covers all that was written.
void TVLRDiskDatabaseData::MakeSystemFiles(TVLRDiskPageManager& page_manager) {
  TVLRSystemDirectory directory(&page_manager);
  TVLRActiveSessionFile sessions(&page_manager, FLockParams);
  TVLRTableListFile catalog(&page_manager);
  directory.CreateDirectory();
  directory.CreateFile(dbftActiveSessionsList, sessions.CreateFile(FOptions.MaxSessionCount));
  directory.CreateFile(dbftTablesList, catalog.CreateFile());
  int32_t start_page_no = kNoPage;
  {
    // The start page comes back through the third argument. The block ends the object's life
    // before that page is entered in the directory, so anything its destructor still does comes
    // before the save and the flush.
    TVLRDiskStoredFunctionFile functions(&page_manager, true, start_page_no);
  }
  directory.CreateFile(dbftStoredFunctionManager, start_page_no);
  directory.SaveDirectory();
  page_manager.FlushFileBuffers();
}

// REQUIRES: FThreadSync held by the caller, as ConnectSession does. Either all parts are in place
// at the end or the object is closed again.
void TVLRDiskDatabaseData::OpenDatabaseFile(TVLRBaseSession* session) {
  FLockParams = session->LockParams();
  FDatabaseName = session->DatabaseFileName();
  FDatabaseNameUnicode = session->DatabaseFileNameUnicode();
  FCryptoParams = session->CryptoParams();
  if (IsOpened()) RaiseVLR(kFileInUseCode, SDiskDatabaseFileInUse, {DisplayName()});
  auto page_manager = std::make_unique<TVLRDiskPageManager>(FLockParams);
  // Declared after page_manager and therefore run before it is destroyed: the files reset here
  // were given a pointer to it and must not outlive it.
  TUndoOnFailure undo([&] {
    SetStoredFunctionsManager(nullptr);
    FActiveSessionsFile.reset();
    FTableListFile.reset();
    FSystemDir.reset();
  });
  page_manager->CryptoInfo() = FCryptoParams;
  // A variable, because opening may settle on another mode than the session asked for; the session
  // is told the outcome below.
  bool read_only = session->ReadOnly();
  page_manager->OpenDatabase(FDatabaseName, FDatabaseNameUnicode, read_only, session->Exclusive(), false);
  session->SetReadOnly(read_only);
  // Taken back after opening because the page manager then has the file's algorithm and mode.
  // ConnectSession gives this copy to each session that joins.
  FCryptoParams = page_manager->CryptoInfo();
  if (FCryptoParams.CryptoAlgorithm == craNone) FCryptoParams.CryptoMode = acmCTS;
  FSystemDir = std::make_unique<TVLRSystemDirectory>(page_manager.get());
  // Loaded before the other files are opened, since their first pages are looked up in it.
  FSystemDir->LoadDirectory();
  FActiveSessionsFile = std::make_unique<TVLRActiveSessionFile>(page_manager.get(), FLockParams);
  FActiveSessionsFile->OpenFile(FSystemDir->GetFileFirstPageNo(dbftActiveSessionsList));
  FTableListFile = std::make_unique<TVLRTableListFile>(page_manager.get());
  FTableListFile->OpenFile(FSystemDir->GetFileFirstPageNo(dbftTablesList));
  const int32_t functions_page_no = FSystemDir->GetFileFirstPageNo(dbftStoredFunctionManager);
  // A database without this entry, or with a version that has no such header, is opened all the
  // same and runs without a stored functions manager.
  if (functions_page_no != kNoPage && HasSFMHeader(page_manager->DBHeader().Version)) {
    int32_t start_page_no = functions_page_no;
    SetStoredFunctionsManager(CreateStoredFunctionManager(
        *this, std::make_unique<TVLRDiskStoredFunctionFile>(page_manager.get(), false, start_page_no)));
  } else {
    SetStoredFunctionsManager(nullptr);
  }
  const TVLRDBHeader& header = page_manager->DBHeader();
  // The layout values are those of the file, whatever the session asked for. Only the retry count,
  // which the file does not supply, comes from the session that opened it.
  FOptions.MaxSessionCount = header.MaxSessionCount;
  FOptions.PageSize = header.PageSize;
  FOptions.ExtentPageCount = header.ExtentPageCount;
  FOptions.RandomSearchRetryCount = session->Options().RandomSearchRetryCount;
  // Set last, so that the object does not count as open while a step above can still fail. Moving
  // the pointer leaves the page manager where it is, and the pointers held by the files above
  // remain valid.
  FPageManager = std::move(page_manager);
  undo.Dismiss();
}

// Tables go first, then the functions and files, and the page manager last, because each of them
// works through it. Without a page manager the call ends quietly, so closing twice does no harm.
void TVLRDiskDatabaseData::CloseDatabaseFile() {
  FreeAllTableData();
  SetStoredFunctionsManager(nullptr);
  FActiveSessionsFile.reset();
  FTableListFile.reset();
  FSystemDir.reset();
  if (!FPageManager) return;
  // Freed also when closing fails: the page manager's destructor closes the
  // file quietly, and an object without a page manager counts as closed.
  std::unique_ptr<TVLRPageManager> page_manager = std::move(FPageManager);
  static_cast<TVLRDiskPageManager*>(page_manager.get())->CloseDatabase();
}

void TVLRDiskDatabaseData::FlushFileBuffers() {
  TVLRLockGuard guard(FThreadSync, false);
  if (FPageManager) FPageManager->FlushFileBuffers();
}

// ---- sessions ----

int32_t TVLRDiskDatabaseData::TakeSessionID() {
  // An exclusive database has no other process to announce its sessions to, so the number is drawn
  // without touching the file. Otherwise Connect takes a slot in the active session file and the
  // slot's number becomes the session's ID.
  if (IsExclusive()) return GetNewSessionID();
  return FActiveSessionsFile->Connect();
}

// Opens the file if this is the first session, takes an ID, hands the file's settings to the
// session and lets the base class register it. The exclusive guard keeps two first sessions from
// both opening the file.
void TVLRDiskDatabaseData::ConnectSession(TVLRBaseSession* session) {
  TVLRLockGuard guard(FThreadSync, true);
  const bool opened_here = !IsOpened();
  if (opened_here) OpenDatabaseFile(session);
  int32_t slot = -1;  // a shared session's slot while this call holds it
  // If this call opened the file, closing it also gives up the slot; if the file was open already,
  // other sessions need it and only the slot goes back. Errors are logged, since the undo runs
  // while another exception is on its way.
  TUndoOnFailure undo([&] {
    try {
      if (opened_here) {
        CloseDatabaseFile();
      } else if (slot >= 0) {
        FActiveSessionsFile->Disconnect(slot);
      }
    } catch (const std::exception& e) {
      LogError(u"Undoing a failed session connection", e);
    }
  });
  const int32_t session_id = TakeSessionID();
  // Set only after an ID was obtained, so a failure while taking one leaves -1 and the undo gives
  // back no slot. An exclusive session has no slot and leaves it at -1 too.
  if (!IsExclusive()) slot = session_id;
  const TVLRDBHeader& header = DiskPageManager()->DBHeader();
  // The count in the header applies to shared sessions, which take slots in the file, and is
  // capped by the engine's limit: a header with a greater number does not raise it. An exclusive
  // database is held to the engine's limit alone.
  const uint32_t limit = IsExclusive() ? kMaxSessionCountLimit : std::min(header.MaxSessionCount, kMaxSessionCountLimit);
  TVLROptions& options = session->Options();
  options.MaxSessionCount = header.MaxSessionCount;
  options.PageSize = header.PageSize;
  options.ExtentPageCount = header.ExtentPageCount;
  // Replaces what the session brought along: all sessions of this object work with the parameters
  // the file was opened with.
  session->CryptoParams() = FCryptoParams;
  CheckSessionLimit(GetSessionsCount(), session_id, limit);
  // The ID is in place before the base class registers the session, and the undo is dismissed only
  // once that has succeeded.
  session->SetSessionID(session_id);
  TVLRDatabaseData::ConnectSession(session);
  undo.Dismiss();
}

void TVLRDiskDatabaseData::DisconnectSession(TVLRBaseSession* session) {
  TVLRLockGuard guard(FThreadSync, true);
  // A session not in the list, such as one disconnected before, is ignored; otherwise its old ID
  // could free a slot that now belongs to another session.
  if (std::find(FSessionList.begin(), FSessionList.end(), session) == FSessionList.end()) return;
  TVLRDatabaseData::DisconnectSession(session);
  // The file closes after the last session also when giving the slot back
  // failed (the slot then goes with the file's handle); that failure is
  // passed on afterwards.
  std::exception_ptr failure;
  if (FActiveSessionsFile && !IsExclusive()) {
    try {
      // The slot is found by the session's ID, so the ID has to survive the base class call above.
      FActiveSessionsFile->Disconnect(session->SessionID());
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (FSessionList.empty()) CloseDatabaseFile();
  if (failure) std::rethrow_exception(failure);
}

void TVLRDiskDatabaseData::FreeIfNoSessionsConnected() {
  // The object must have been created with new, and the caller must not use it after this call,
  // since it cannot tell whether the object is gone.
  if (GetSessionsCount() == 0) delete this;
}

// ---- the catalog ----

bool TVLRDiskDatabaseData::InternalLockTableList(bool exclusive) {
  TVLRDiskPageManager* page_manager = DiskPageManager();
  // A closed database answers false like a refused lock, so WithTableList reports both with the
  // same code.
  return page_manager && page_manager->LockTableList(exclusive);
}

bool TVLRDiskDatabaseData::InternalUnlockTableList() {
  TVLRDiskPageManager* page_manager = DiskPageManager();
  return page_manager && page_manager->UnlockTableList();
}

template <class Work>
auto TVLRDiskDatabaseData::WithTableList(bool exclusive, int32_t lock_code, int32_t unlock_code, Work work) {
  // Held until the work is done, so that DisconnectSession, which takes the same lock, cannot
  // close the file in the middle. It is taken before the list lock and let go after it.
  TVLRLockGuard guard(FThreadSync, false);
  if (!FTableListFile || !InternalLockTableList(exclusive)) {
    RaiseVLR(lock_code, SErrorLockingTables, {DisplayName()});
  }
  // Covers Load and the work. The result of this unlock is ignored, so the caller sees the error
  // that stopped the work and not a second one.
  TUndoOnFailure unlock([&] { InternalUnlockTableList(); });
  // Loaded only once the lock is held, since another process may have changed the list up to that
  // moment.
  FTableListFile->Load();
  if constexpr (std::is_void_v<decltype(work(*FTableListFile))>) {
    work(*FTableListFile);
    // Dismissed before the explicit unlock; otherwise the error raised for a failed unlock would
    // trigger a second one.
    unlock.Dismiss();
    if (!InternalUnlockTableList()) RaiseVLR(unlock_code, SErrorUnlockingTables, {DisplayName()});
  } else {
    // The result is held by value before the lock is given back, so it reflects the list as it was
    // under the lock. A work function without a result cannot be stored this way and has the
    // branch above.
    auto result = work(*FTableListFile);
    unlock.Dismiss();
    if (!InternalUnlockTableList()) RaiseVLR(unlock_code, SErrorUnlockingTables, {DisplayName()});
    return result;
  }
}

template <class Work>
auto TVLRDiskDatabaseData::WithViews(int32_t lock_code, int32_t unlock_code, Work work) {
  // The lock is exclusive for lookups as well, so FindView waits for readers of the list just as
  // CreateView and DropView do.
  return WithTableList(true, lock_code, unlock_code, [&](TVLRTableListFile& catalog) {
    try {
      return work(catalog);
    } catch (...) {
      // The work may have stopped between changing the list in memory and saving it. Marking the
      // list as not loaded keeps the half-made change from being taken for the file's content next
      // time.
      catalog.SetNotLoaded();
      throw;
    }
  });
}

void TVLRDiskDatabaseData::GetTablesList(TVLRBaseSession* /*session*/, TVLRWideStringList& list) {
  WithTableList(false, kGetTablesListCodes.Lock, kGetTablesListCodes.Unlock,
                [&](TVLRTableListFile& catalog) { catalog.GetTablesList(list); });
}

TVLRTableInfoArray TVLRDiskDatabaseData::GetTablesInfo(bool sort_by_table_name) {
  return WithTableList(false, kGetTablesInfoCodes.Lock, kGetTablesInfoCodes.Unlock,
                       [&](TVLRTableListFile& catalog) { return catalog.GetTablesInfo(sort_by_table_name); });
}

TVLRTableState TVLRDiskDatabaseData::GetTableState(WideStringView table_name) {
  // Worked out before the locks are taken, which keeps the time they are held short.
  const uint32_t crc = WideStringCRC32(table_name, true);
  return WithTableList(false, kGetTableStateCodes.Lock, kGetTableStateCodes.Unlock, [&](TVLRTableListFile& catalog) {
    TVLRTableListItem item;
    // An unknown table gives a default state and no error, so callers that must know whether it
    // exists have to ask TableExists.
    if (!catalog.GetTableItemIfExists(crc, table_name, item)) return TVLRTableState{};
    return catalog.LoadTableState(item);
  });
}

bool TVLRDiskDatabaseData::TableExists(TVLRBaseSession* /*session*/, WideStringView table_name) {
  return WithTableList(false, kTableExistsCodes.Lock, kTableExistsCodes.Unlock,
                       [&](TVLRTableListFile& catalog) { return catalog.TableExists(table_name); });
}

WideString TVLRDiskDatabaseData::GetTableComment(WideStringView table_name) {
  return WithTableList(false, kGetTableCommentCodes.Lock, kGetTableCommentCodes.Unlock,
                       [&](TVLRTableListFile& catalog) { return catalog.GetTableComment(table_name); });
}

void TVLRDiskDatabaseData::SetTableComment(WideStringView table_name, WideStringView comment) {
  WithTableList(true, kSetTableCommentCodes.Lock, kSetTableCommentCodes.Unlock, [&](TVLRTableListFile& catalog) {
    catalog.SetTableComment(table_name, comment);
    // Saved while the exclusive lock is still held, so no other process can load the list between
    // the change and its writing.
    catalog.Save();
  });
}

void TVLRDiskDatabaseData::CreateView(TVLRBaseSession* /*session*/, WideStringView view_name,
                                      const TVLRViewDef& view_def) {
  WithViews(kCreateViewCodes.Lock, kCreateViewCodes.Unlock, [&](TVLRTableListFile& catalog) {
    // The test and the insertion share one exclusive lock, so no other process can take the name
    // in between. A taken name raises 12568 before anything is changed.
    if (catalog.TableExists(view_name)) RaiseVLR(kViewNameTakenCode, SViewTableAlreadyExists, {WideString(view_name)});
    // The catalog takes ownership of what it is given, so it gets a copy and the caller's
    // definition stays the caller's.
    auto copy = std::make_unique<TVLRViewDef>();
    copy->Assign(view_def);
    copy->SetComment(view_def.Comment());
    catalog.CreateView(view_name, std::move(copy));
    catalog.Save();
  });
}

void TVLRDiskDatabaseData::DropView(TVLRBaseSession* /*session*/, WideStringView view_name, bool cascade) {
  WithViews(kDropViewCodes.Lock, kDropViewCodes.Unlock, [&](TVLRTableListFile& catalog) {
    catalog.DropView(view_name, cascade);
    // Reached only when the drop went through; a refused one leaves the file as it was, and
    // WithViews discards the list in memory.
    catalog.Save();
  });
}

// Reads one number from the list's header without locking or loading the list, which makes it
// cheap to ask often. The answer is 0 while no file is open.
uint32_t TVLRDiskDatabaseData::CatalogChangeCount() {
  TVLRLockGuard guard(FThreadSync, false);
  TVLRDiskPageManager* page_manager = DiskPageManager();
  return page_manager != nullptr && FTableListFile ? page_manager->ReadTLHeader().State : 0;
}

std::unique_ptr<TVLRViewDef> TVLRDiskDatabaseData::FindView(TVLRBaseSession* /*session*/, WideStringView view_name) {
  return WithViews(kFindViewCodes.Lock, kFindViewCodes.Unlock,
                   [&](TVLRTableListFile& catalog) { return catalog.FindView(view_name); });
}

// REQUIRES: the file open and the list lock held by the caller. This method and the ones below
// that forward to the catalog neither lock nor load, nor do they test FTableListFile, unlike those
// built on WithTableList.
bool TVLRDiskDatabaseData::GetTableItemIfExists(uint32_t table_name_crc, WideStringView table_name,
                                                TVLRTableListItem& table_item) {
  return FTableListFile->GetTableItemIfExists(table_name_crc, table_name, table_item);
}

bool TVLRDiskDatabaseData::GetTableItemIfExists(uint32_t table_name_crc, WideStringView table_name,
                                                TVLRTableListItem& table_item, WideString& comment) {
  return FTableListFile->GetTableItemIfExists(table_name_crc, table_name, table_item, comment);
}

bool TVLRDiskDatabaseData::GetTableItemIfExists(uint32_t table_name_crc, WideStringView table_name,
                                                TVLRTableListItem& table_item, int32_t& item_index) {
  return FTableListFile->GetTableItemIfExists(table_name_crc, table_name, table_item, item_index);
}

// The index is a position in the list, as given by the overload above, and holds only as long as
// the list is not changed; looking it up and updating belong under one list lock.
void TVLRDiskDatabaseData::UpdateTableItem(int32_t item_index, const TVLRTableListItem& table_item,
                                           WideStringView comment) {
  FTableListFile->UpdateTableItem(item_index, table_item, comment);
}

TVLRTableState TVLRDiskDatabaseData::LoadTableState(const TVLRTableListItem& table_item) {
  return FTableListFile->LoadTableState(table_item);
}

void TVLRDiskDatabaseData::SaveTableState(const TVLRTableListItem& table_item, const TVLRTableState& table_state) {
  FTableListFile->SaveTableState(table_item, table_state);
}

// ---- questions asked of the file ----

template <class Answer, class OnFailure>
auto TVLRDiskDatabaseData::Query(TVLRBaseSession* session, bool reread_header, Answer answer, OnFailure on_failure) {
  {
    // Stays held while the answer is worked out, so the open page manager cannot be closed
    // meanwhile. It ends with this block, before a temporary handle is opened.
    TVLRLockGuard guard(FThreadSync, false);
    if (TVLRDiskPageManager* page_manager = DiskPageManager()) {
      // Another process may have changed the header since it was last read; answers that rest on
      // header fields ask for this.
      if (reread_header) page_manager->ReadDBHeader();
      return answer(*page_manager, false);
    }
  }
  // A handle of its own, read-only and shared, whatever the key: the
  // temporary page manager closes the file when it goes.
  TVLRDiskPageManager page_manager(FLockParams);
  page_manager.CryptoInfo() = session->CryptoParams();
  bool read_only = true;
  try {
    page_manager.OpenDatabase(session->DatabaseFileName(), session->DatabaseFileNameUnicode(), read_only, false, true);
  } catch (const Exception&) {
    // With nullptr as on_failure the error goes to the caller; otherwise on_failure supplies the
    // answer. Only a failed opening is treated so: an error raised by the answer itself passes
    // through in both cases.
    if constexpr (std::is_same_v<OnFailure, std::nullptr_t>) {
      throw;
    } else {
      return on_failure();
    }
  }
  return answer(page_manager, true);
}

double TVLRDiskDatabaseData::GetFormatVersion(TVLRBaseSession* session) {
  return Query(session, true, [](TVLRDiskPageManager& pm, bool) { return pm.DBHeader().Version; }, nullptr);
}

int32_t TVLRDiskDatabaseData::GetTotalPageCount(TVLRBaseSession* session) {
  // No header read is asked for here, as the count comes from a call to the page manager and not
  // from a header field; the free page count works alike.
  return Query(session, false, [](TVLRDiskPageManager& pm, bool) { return pm.GetTotalPageCount(); }, nullptr);
}

int32_t TVLRDiskDatabaseData::GetFreePageCount(TVLRBaseSession* session) {
  return Query(session, false, [](TVLRDiskPageManager& pm, bool) { return pm.GetFreePageCount(); }, nullptr);
}

// A file that cannot be opened answers false, so false alone does not prove that a readable,
// unencrypted database exists.
bool TVLRDiskDatabaseData::IsDatabaseEncrypted(TVLRBaseSession* session) {
  return Query(
      session, true,
      [](TVLRDiskPageManager& pm, bool) { return pm.DBHeader().CryptoHeader.CryptoAlgorithm != craNone; },
      [] { return false; });
}

bool TVLRDiskDatabaseData::IsDatabaseEncryptedByPassword(TVLRBaseSession* session) {
  return Query(
      session, true, [](TVLRDiskPageManager& pm, bool) { return pm.DBHeader().CryptoHeader.CryptoAskPassword == 1; },
      [] { return false; });
}

bool TVLRDiskDatabaseData::IsCryptoParamsValid(TVLRBaseSession* session) {
  return Query(
      session, false,
      [&](TVLRDiskPageManager& pm, bool temporary) {
        // Query still holds FThreadSync when it passes the open page manager. The lock below is
        // therefore taken only on the temporary path, where Query's guard has already ended.
        if (temporary) {
          // The file's algorithm and mode with the session's key, password
          // and vector, for this object and the session alike.
          const TVLRCryptoInfo& given = session->CryptoParams();
          TVLRCryptoInfo merged = pm.CryptoInfo();
          merged.KeyInfo = given.KeyInfo;
          merged.Password = given.Password;
          merged.UseInitVector = given.UseInitVector;
          std::copy(std::begin(given.InitVector), std::end(given.InitVector), merged.InitVector);
          merged.InitVectorSize = given.InitVectorSize;
          {
            // A session that connected meanwhile keeps the parameters the
            // file was opened with.
            TVLRLockGuard guard(FThreadSync, true);
            if (!IsOpened()) FCryptoParams = merged;
          }
          session->CryptoParams() = merged;
        }
        // Read again on both paths, so the check runs against the crypto header now in the file.
        pm.ReadDBHeader();
        const TVLRCryptoHeader& header = pm.DBHeader().CryptoHeader;
        // Without encryption there is nothing to compare, so whatever key the session brings is
        // accepted. Otherwise the header is checked with the session's parameters, which on the
        // temporary path are the merged ones.
        return header.CryptoAlgorithm == craNone || IsCryptoHeaderValid(header, session->CryptoParams());
      },
      [] { return true; });
}

bool TVLRDiskDatabaseData::IsVelmorantDatabaseFile(TVLRBaseSession* session) {
  // A missing file answers false before any handle is opened.
  if (!FileExistsAnsiOrUnicode(session->DatabaseFileName(), session->DatabaseFileNameUnicode())) return false;
  {
    TVLRLockGuard guard(FThreadSync, false);
    // A file this object has open already passed OpenDatabase, so it is not examined again.
    if (IsOpened()) return true;
  }
  TVLRDiskPageManager page_manager(FLockParams);
  return page_manager.IsVelmorantDatabaseFile(session->DatabaseFileName(), session->DatabaseFileNameUnicode());
}

void TVLRDiskDatabaseData::RemoveDatabaseFromExe(TVLRBaseSession* session) {
  {
    TVLRLockGuard guard(FThreadSync, false);
    if (TVLRDiskPageManager* page_manager = DiskPageManager()) {
      // With the database open, its own page manager does the work under the guard, so the file
      // cannot be closed halfway; otherwise a temporary one does.
      page_manager->RemoveDatabaseFromExe(session->DatabaseFileName(), session->DatabaseFileNameUnicode());
      return;
    }
  }
  TVLRDiskPageManager page_manager(FLockParams);
  page_manager.RemoveDatabaseFromExe(session->DatabaseFileName(), session->DatabaseFileNameUnicode());
}

// Writes the program and then the database behind it into one new file. With a program of
// 1,000,000 bytes, the first byte of the database lands at position 1,000,000.
void TVLRDiskDatabaseData::MakeExeDatabase(TVLRBaseSession* session, WideStringView exe_file_name,
                                           WideStringView exe_database_file_name) {
  // Creating the target empties it: were it one of the sources, the program
  // or the database would be lost.
  const WideString database_name =
      session->DatabaseFileName().empty() ? session->DatabaseFileNameUnicode() : AnsiToWide(session->DatabaseFileName());
  for (WideStringView source : {exe_file_name, WideStringView(database_name)}) {
    if (IsSameFile(source, exe_database_file_name)) {
      RaiseVLR(kExeDatabaseIsSourceCode, SExeDatabaseIsSource, {WideString(exe_database_file_name)});
    }
  }
  TVLRFileStream target(WideString(exe_database_file_name), fmCreate);
  {
    // Opened without denying others anything, so that a program in use can be copied. The block
    // closes it before the database is opened.
    TVLRFileStream program(WideString(exe_file_name), fmOpenRead | fmShareDenyNone);
    program.SaveToStream(target);
  }
  // The copy does not promise to leave the target's position behind the bytes it wrote. Without
  // this step the database could be written over the program.
  target.Seek(0, TSeekOrigin::soEnd);
  // Others may read but not write while the copy runs, so the copy does not mix old and new pages;
  // if somebody already has the file open for writing, opening it here fails. The ANSI name is
  // used when there is one, as in the source check above.
  auto database = session->DatabaseFileName().empty()
                      ? std::make_unique<TVLRFileStream>(session->DatabaseFileNameUnicode(),
                                                         fmOpenRead | fmShareDenyWrite)
                      : std::make_unique<TVLRFileStream>(session->DatabaseFileName(), fmOpenRead | fmShareDenyWrite);
  database->SaveToStream(target);
}

// ---- what a disk database does not do ----

void TVLRDiskDatabaseData::LoadDatabaseFromStream(TVLRBaseSession* /*session*/, TStream& /*stream*/) {
  // Raised before the session or the stream is touched, so the stream's position stays where it
  // was; saving is refused in the same way with its own code.
  RaiseVLR(kDiskLoadDatabaseFromStreamCode, SDiskOperationNotSupported);
}

void TVLRDiskDatabaseData::SaveDatabaseToStream(TVLRBaseSession* /*session*/, TStream& /*stream*/,
                                                TVLRCompressionAlgorithm /*compression_algorithm*/,
                                                uint8_t /*compression_mode*/, int32_t /*block_size*/) {
  RaiseVLR(kDiskSaveDatabaseToStreamCode, SDiskOperationNotSupported);
}

IVLRTableData* TVLRDiskDatabaseData::CreateTableData(TVLRCursor& cursor) {
  auto table_data = std::make_unique<TVLRDiskTableData>(this);
  table_data->SetTableName(cursor.TableName());
  // Ownership passes to the database object, whose FreeAllTableData runs before the page manager
  // goes. The caller must not delete the pointer it gets, nor use it after the database is closed.
  return AddTableData(std::move(table_data));
}

}  // namespace vlr
