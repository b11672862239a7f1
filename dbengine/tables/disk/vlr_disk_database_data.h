// The disk database object (TVLRDiskDatabaseData): the one object behind
// every session that uses one database file in this process. It makes a new
// file with its fixed internal files, opens the file when the first session
// connects and closes it when the last one leaves, gives each session its
// number, and answers the database-wide questions (tables, states, comments,
// views, format version, page counts, encryption).
//
// States (transitions name the functions):
//   closed --CreateDatabase--> closed (a complete new file, not kept open)
//   closed --ConnectSession (the first)--> open: page manager, directory,
//            active-session file, catalog, stored-function manager
//   open   --DisconnectSession (the last)--> closed (CloseDatabaseFile)
//   closed --Release / destructor / FreeIfNoSessionsConnected--> gone
// Release refuses (10499) while the file is open and leaves the object as it
// was; the destructor never raises: it logs a file still open and closes it.
//
// Session numbers: in a shared database the slot byte taken in the
// active-session file (0 .. MaxSessionCount - 1, shared with other
// processes); in an exclusive one the smallest number from 1 up that no
// connected session has. A database holds at most 1,000,000 sessions.
//
// Questions asked of a closed database (GetFormatVersion, GetTotalPageCount,
// GetFreePageCount, IsDatabaseEncrypted, IsDatabaseEncryptedByPassword,
// IsCryptoParamsValid) open the session's file on a handle of their own:
// read-only, shared, without the key check, through a temporary page manager
// freed before they answer. That opening takes lock byte 0 like any shared
// open, so a caller that holds byte 0 of the same file on another handle (in
// this process too: byte locks of two handles conflict) waits the whole
// lock budget (at least 10 s) and then meets 12297; the encryption questions
// turn that failure into their "cannot open" answer (False, or True for
// IsCryptoParamsValid).
//
// Thread safety and lock order: DatabaseDataList's lock, a table object's
// lock, then FThreadSync (the base's reader/writer lock: opening and closing
// the file, the session and table-object lists; a table object takes it
// under its own lock when it writes its name, as its opening after another
// process changed the catalog does, and nothing here takes a table object's
// lock under it), then the table-list lock (InternalLockTableList: lock byte
// 1 between processes and the page manager's thread lock between threads). The catalog is used only under the
// table-list lock; every catalog question here takes it itself, callers of
// GetTableItemIfExists, UpdateTableItem and the catalog's own operations
// take it around them.
#pragma once

#include <cstdint>
#include <memory>

#include "dbengine/codecs/vlr_crypto_info.h"
#include "dbengine/foundation/vlr_table_info.h"
#include "dbengine/tables/vlr_database_data.h"
#include "dbengine/tables/vlr_session_options.h"
#include "dbengine/tables/vlr_table_list_file.h"
#include "platform/rtl/types.h"

namespace vlr {

class TVLRActiveSessionFile;
class TVLRDiskPageManager;
class TVLRSystemDirectory;

// A disk database is never loaded from or saved to a stream.
inline constexpr int32_t kDiskLoadDatabaseFromStreamCode = 10495;
inline constexpr int32_t kDiskSaveDatabaseToStreamCode = 10496;
// CreateDatabase asked not to replace a file that exists.
inline constexpr int32_t kDiskDatabaseFileExistsCode = 10497;

// The limit test of a connecting session: 10843 when connected_count
// sessions already fill limit, 11334 for a session_id above it.
void CheckSessionLimit(int32_t connected_count, int32_t session_id, uint32_t limit);

class TVLRDiskDatabaseData : public TVLRDatabaseData {
 public:
  TVLRDiskDatabaseData();
  // Never raises: an object whose file is still open logs it, frees its
  // table objects and closes the file; then Release.
  ~TVLRDiskDatabaseData() override;

  const char* ClassName() const override { return "TVLRDiskDatabaseData"; }

  // The checks of destruction, made explicit: 10499 while the file is open
  // (the object stays as it was); else the object leaves DatabaseDataList
  // and its password, key and vector are wiped. A second call does nothing.
  void Release();

  // ---- virtual operations, in slot order ----

  // Opens the file for the first session (the session's file names, crypto
  // and lock parameters, read-only and exclusive flags), then gives the
  // session its number, options and crypto parameters: 10842 no free slot,
  // 10843 / 11334 past the limit. A failure closes a file this call opened.
  void ConnectSession(TVLRBaseSession* session) override;
  // Gives a shared session's slot back; the last session closes the file.
  void DisconnectSession(TVLRBaseSession* session) override;
  // Deletes this object when no session is connected.
  // REQUIRES: the object was made with new and nothing else owns it (the
  // sessions layer's way); DatabaseDataList's lock held.
  void FreeIfNoSessionsConnected() override;
  // The catalog's table and view names (11798 / 10613).
  void GetTablesList(TVLRBaseSession* session, TVLRWideStringList& list) override;
  // One row per table and view (11927 / 11928).
  TVLRTableInfoArray GetTablesInfo(bool sort_by_table_name) override;
  // The table's 16-byte state; zeros for a table the catalog lacks
  // (11929 / 11930).
  TVLRTableState GetTableState(WideStringView table_name) override;
  // A table or view of that name (10614 / 10615).
  bool TableExists(TVLRBaseSession* session, WideStringView table_name) override;
  // Refused: kDiskLoadDatabaseFromStreamCode / kDiskSaveDatabaseToStreamCode.
  void LoadDatabaseFromStream(TVLRBaseSession* session, TStream& stream) override;
  void SaveDatabaseToStream(TVLRBaseSession* session, TStream& stream, TVLRCompressionAlgorithm compression_algorithm,
                            uint8_t compression_mode, int32_t block_size) override;
  // A complete new database file from the session's names, options, crypto
  // and lock parameters, left closed. Replaces any file of that name (the
  // engine's way; the two-argument form lets a caller refuse that).
  void CreateDatabase(TVLRBaseSession* session) override;
  // A new disk table object for the cursor's table, added to the list.
  IVLRTableData* CreateTableData(TVLRCursor& cursor) override;
  void FlushFileBuffers() override;
  // The header's Version (6.0 for a file made here).
  double GetFormatVersion(TVLRBaseSession* session) override;
  int32_t GetTotalPageCount(TVLRBaseSession* session) override;
  int32_t GetFreePageCount(TVLRBaseSession* session) override;
  // False also when the file cannot be opened.
  bool IsDatabaseEncrypted(TVLRBaseSession* session) override;
  bool IsDatabaseEncryptedByPassword(TVLRBaseSession* session) override;
  // Whether the session's key or password opens the file (True when the
  // file has no cipher or cannot be opened). Of a closed database it also
  // gives this object and the session the file's algorithm and mode with
  // the session's key, password and vector.
  bool IsCryptoParamsValid(TVLRBaseSession* session) override;
  // exe_database_file_name := the executable, then the whole database file.
  void MakeExeDatabase(TVLRBaseSession* session, WideStringView exe_file_name,
                       WideStringView exe_database_file_name) override;
  // Cuts the database off the executable it is appended to (11832 while
  // this object has the file open).
  void RemoveDatabaseFromExe(TVLRBaseSession* session) override;
  bool IsVelmorantDatabaseFile(TVLRBaseSession* session) override;
  // 11965 / 11966 and 11967 / 11968.
  WideString GetTableComment(WideStringView table_name) override;
  void SetTableComment(WideStringView table_name, WideStringView comment) override;
  // 12568 when a table or view has the name; 12567 / 12569.
  void CreateView(TVLRBaseSession* session, WideStringView view_name, const TVLRViewDef& view_def) override;
  // 12581 / 12582.
  void DropView(TVLRBaseSession* session, WideStringView view_name, bool cascade) override;
  // 12572 / 12573.
  std::unique_ptr<TVLRViewDef> FindView(TVLRBaseSession* session, WideStringView view_name) override;
  // The catalog header's state, which every catalog save and every change
  // of a table's definitions raises; 0 while the file is closed.
  uint32_t CatalogChangeCount() override;

  // CreateDatabase that refuses (kDiskDatabaseFileExistsCode) to replace an
  // existing file unless overwrite.
  void CreateDatabase(TVLRBaseSession* session, bool overwrite);

  // ---- what the disk tables use ----

  // The table-list lock (lock byte 1 and the page manager's thread lock);
  // False when it cannot be had within the lock budget. REQUIRES: open.
  bool InternalLockTableList(bool exclusive);
  bool InternalUnlockTableList();
  // The catalog; null while the file is closed. Used under the table-list
  // lock.
  TVLRTableListFile* TableListFile() const { return FTableListFile.get(); }
  // The catalog's lookups, without taking its lock (callers hold it).
  bool GetTableItemIfExists(uint32_t table_name_crc, WideStringView table_name, TVLRTableListItem& table_item);
  bool GetTableItemIfExists(uint32_t table_name_crc, WideStringView table_name, TVLRTableListItem& table_item,
                            WideString& comment);
  bool GetTableItemIfExists(uint32_t table_name_crc, WideStringView table_name, TVLRTableListItem& table_item,
                            int32_t& item_index);
  void UpdateTableItem(int32_t item_index, const TVLRTableListItem& table_item, WideStringView comment);
  // The item's 16-byte state slot, read and written in place.
  TVLRTableState LoadTableState(const TVLRTableListItem& table_item);
  void SaveTableState(const TVLRTableListItem& table_item, const TVLRTableState& table_state);

  // The page manager while the file is open, else null.
  TVLRDiskPageManager* DiskPageManager() const;
  bool IsOpened() const { return FPageManager != nullptr; }
  // Whether the open file is held exclusively (no byte-range locks at all).
  bool IsExclusive() const;
  // The open file's MaxSessionCount (0: a file without session slots).
  uint32_t MaxSessionCount() const { return FOptions.MaxSessionCount; }
  // The open file's format version, which the definitions' stream forms
  // follow.
  double EngineVersion() const;
  TVLRSystemDirectory* SystemDirectory() const { return FSystemDir.get(); }
  TVLRActiveSessionFile* ActiveSessionsFile() const { return FActiveSessionsFile.get(); }

  TVLROptions& Options() { return FOptions; }
  const TVLROptions& Options() const { return FOptions; }
  TVLRCryptoInfo& CryptoParams() { return FCryptoParams; }
  const TVLRCryptoInfo& CryptoParams() const { return FCryptoParams; }

 private:
  class TTemporaryPageManager;

  // The name messages show: the Unicode name, else the ANSI one.
  WideString DisplayName() const;
  // The directory, active-session file, catalog and stored-function file of
  // a new database.
  void MakeSystemFiles(TVLRDiskPageManager& page_manager);
  void OpenDatabaseFile(TVLRBaseSession* session);
  void CloseDatabaseFile();
  // Session number for a new session: a slot byte or GetNewSessionID.
  int32_t TakeSessionID();
  // Runs work under the table-list lock (lock_code / unlock_code when it
  // cannot be taken or given back), the catalog loaded first.
  template <class Work>
  auto WithTableList(bool exclusive, int32_t lock_code, int32_t unlock_code, Work work);
  // The same for the view operations: a failed Load or Save makes the
  // catalog read again next time.
  template <class Work>
  auto WithViews(int32_t lock_code, int32_t unlock_code, Work work);
  // A question answered from the open page manager, else from a temporary
  // one over the session's file (on_failure answers when that cannot be
  // opened; null passes the failure on).
  template <class Answer, class OnFailure>
  auto Query(TVLRBaseSession* session, bool reread_header, Answer answer, OnFailure on_failure);

  std::unique_ptr<TVLRSystemDirectory> FSystemDir;
  std::unique_ptr<TVLRActiveSessionFile> FActiveSessionsFile;
  std::unique_ptr<TVLRTableListFile> FTableListFile;
  TVLROptions FOptions;
  TVLRCryptoInfo FCryptoParams;
  bool FReleased = false;
};

}  // namespace vlr
