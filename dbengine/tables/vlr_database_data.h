// TVLRDatabaseData: the one object behind every session and cursor of one
// database (a disk file, an in-memory database or the temporary database).
// It keeps the connected sessions, the table objects alive in the database,
// the source of new object ids, the page manager and the stored-function
// manager; the disk, memory and temporary engines derive from it.
//
// DatabaseDataList is the process-wide list of these objects and
// FindDatabaseData looks one up in it, so that every session of a database
// shares one object.
//
// Ownership: the object owns its table objects (FTableDataList), its page
// manager and its stored-function manager; sessions are not owned. The list
// owns nothing: the start-up units own "MEMORY" and "TEMP", the sessions
// layer frees a disk database when its last session leaves.
//
// Lock order: DatabaseDataList's lock, then FThreadSync. FThreadSync is the
// plain-mode reader/writer lock: readers share it, the writing thread may
// take it again for reading or writing, a reader that asks for writing waits
// like any writer. Object ids come from their own mutex, innermost of all,
// since table objects draw them while holding their own locks.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "dbengine/codecs/vlr_compression.h"
#include "dbengine/foundation/vlr_lock_params.h"
#include "dbengine/foundation/vlr_read_write_thread_sync.h"
#include "dbengine/foundation/vlr_session_lock_info.h"
#include "dbengine/foundation/vlr_table_info.h"
#include "dbengine/tables/vlr_sequence_def.h"
#include "dbengine/tables/vlr_stored_function_manager_interface.h"
#include "dbengine/tables/vlr_table_data_interface.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/types.h"

namespace vlr {

class TVLRBaseSession;
class TVLRCursor;
class TVLRPageManager;
class TVLRViewDef;
class TVLRWideStringList;

class TVLRDatabaseData {
 public:
  TVLRDatabaseData();
  // Frees every table object and leaves DatabaseDataList. An engine whose
  // table objects use its own parts frees them first (FreeAllTableData).
  virtual ~TVLRDatabaseData();
  TVLRDatabaseData(const TVLRDatabaseData&) = delete;
  TVLRDatabaseData& operator=(const TVLRDatabaseData&) = delete;

  virtual const char* ClassName() const { return "TVLRDatabaseData"; }

  // Virtual operations in slot order.
  // Appends the names of the table objects, in list order; takes no lock.
  virtual void InternalGetTablesList(TVLRBaseSession* session, TVLRWideStringList& list);
  virtual void ConnectSession(TVLRBaseSession* session) { AddSession(session); }
  virtual void DisconnectSession(TVLRBaseSession* session) { RemoveSession(session); }
  virtual void FreeIfNoSessionsConnected() {}
  virtual void GetTablesList(TVLRBaseSession* session, TVLRWideStringList& list);
  // One row per table object; sorted by name without regard to case when asked.
  virtual TVLRTableInfoArray GetTablesInfo(bool sort_by_table_name);
  // The state of the first table object with the name's CRC; zeros when none.
  virtual TVLRTableState GetTableState(WideStringView table_name);
  virtual bool TableExists(TVLRBaseSession* session, WideStringView table_name);
  virtual void LoadDatabaseFromStream(TVLRBaseSession* session, TStream& stream) = 0;
  virtual void SaveDatabaseToStream(TVLRBaseSession* session, TStream& stream,
                                    TVLRCompressionAlgorithm compression_algorithm, uint8_t compression_mode,
                                    int32_t block_size) = 0;
  virtual void CreateDatabase(TVLRBaseSession* /*session*/) {}
  // Makes the table object of the cursor's table and adds it (AddTableData).
  virtual IVLRTableData* CreateTableData(TVLRCursor& cursor) = 0;
  // The first table object with the CRC of the cursor's table name, or null.
  virtual IVLRTableData* FindTableData(TVLRCursor& cursor);
  // Finds and, when absent, creates under one hold of the write lock, so two
  // threads opening one table get one table object.
  virtual IVLRTableData* FindOrCreateTableData(TVLRCursor& cursor);
  // Holds. A table object that may be freed once unused (IsUnused: disk
  // tables) stays while anybody holds it: a cursor from finding it until it
  // lets it go (closing the table, or the end of a create, drop or other
  // change of the table), a commit or rollback for its run. So one
  // session's release cannot free the object another thread is using.
  // Finds or creates as FindOrCreateTableData and holds, under one hold of
  // the write lock.
  IVLRTableData* HoldTableData(TVLRCursor& cursor);
  // Another hold of an object the caller knows alive.
  void HoldTableData(IVLRTableData* table_data);
  // Gives a hold back; the last one frees the object when it is unused.
  void ReleaseTableData(IVLRTableData* table_data);
  // The object leaves the list (for the caller to free, outside the lock)
  // when nobody holds it and it is unused; null otherwise.
  std::unique_ptr<IVLRTableData> RemoveUnusedTableData(IVLRTableData* table_data);
  // Creates the table object of the cursor's table under one hold of the
  // write lock unless a table (or a view) of that name exists, in which
  // case the result is null: of two threads creating one name, one gets it.
  IVLRTableData* CreateNewTableData(TVLRCursor& cursor);
  virtual void FlushFileBuffers() {}
  virtual double GetFormatVersion(TVLRBaseSession* /*session*/) { return 0; }
  virtual int32_t GetTotalPageCount(TVLRBaseSession* /*session*/) { return 0; }
  virtual int32_t GetFreePageCount(TVLRBaseSession* /*session*/) { return 0; }
  virtual bool IsDatabaseEncrypted(TVLRBaseSession* /*session*/) { return false; }
  virtual bool IsDatabaseEncryptedByPassword(TVLRBaseSession* /*session*/) { return true; }
  virtual bool IsCryptoParamsValid(TVLRBaseSession* /*session*/) { return true; }
  virtual void MakeExeDatabase(TVLRBaseSession* /*session*/, WideStringView /*exe_file_name*/,
                               WideStringView /*exe_database_file_name*/) {}
  virtual void RemoveDatabaseFromExe(TVLRBaseSession* /*session*/) {}
  virtual bool IsVelmorantDatabaseFile(TVLRBaseSession* /*session*/) { return false; }
  virtual WideString GetTableComment(WideStringView /*table_name*/) { return {}; }
  virtual void SetTableComment(WideStringView /*table_name*/, WideStringView /*comment*/) {}
  // 12562 / 12563: the engines that keep views override them.
  virtual void CreateView(TVLRBaseSession* session, WideStringView view_name, const TVLRViewDef& view_def);
  virtual void DropView(TVLRBaseSession* session, WideStringView view_name, bool cascade);
  // A copy of the view's definition; null here.
  virtual std::unique_ptr<TVLRViewDef> FindView(TVLRBaseSession* session, WideStringView view_name);
  // A number that every change of the catalog or of a table's definitions,
  // by any session or process, moves: definitions read while it stayed the
  // same are current. 0 here, for engines whose tables only this process
  // changes and whose open tables refuse such changes.
  virtual uint32_t CatalogChangeCount() { return 0; }

  void Lock(bool write) { FThreadSync.Lock(write); }
  void Unlock() { FThreadSync.Unlock(); }
  // The smallest id from 1 up that no connected session has.
  int32_t GetNewSessionID();
  // Frees every table object under the write lock; each is told not to take
  // the database's lock while it goes.
  void FreeAllTableData();
  // Takes ownership; returns the table object.
  IVLRTableData* AddTableData(std::unique_ptr<IVLRTableData> table_data);
  // Gives ownership back to the caller (null when the object is not listed),
  // so that the object goes after the lock is released.
  std::unique_ptr<IVLRTableData> RemoveTableData(IVLRTableData* table_data);
  void AddSession(TVLRBaseSession* session);
  void RemoveSession(TVLRBaseSession* session);
  int32_t GetSessionsCount();
  // 1, 2, 3 ... in order of request; ERangeError past the 32-bit signed range.
  int32_t GetNewObjectId();
  void ClearCache();
  // Every lock of the session in every transactional table object.
  void RemoveAllLocks(int32_t session_id);

  // Stored functions, forwarded to the manager; without one each raises its
  // own code (12006 ... 12138) naming the database.
  void CreateStoredFunction(TVLRBaseSession* session, WideStringView sql_script);
  void CreateStoredFunction(const TVLRStoredFunctionRef& stored_function, WideStringView sql_script);
  void ParseStoredFunction(TVLRBaseSession* session, TVLRLexer& lexer, TToken& token,
                           TVLRStoredFunctionRef& stored_function, WideString& sql_script);
  void DropStoredFunction(TVLRBaseSession* session, WideStringView function_name);
  void AlterStoredFunction(TVLRBaseSession* session, WideStringView function_name, WideStringView new_sql_script);
  void AlterStoredFunctionRename(TVLRBaseSession* session, WideStringView function_name,
                                 WideStringView new_function_name);
  bool ExecuteStoredFunction(TVLRBaseSession* session, WideStringView function_name, TVLRVariant& result_value,
                             TVLRSQLParams* params);
  WideString FindStoredFunction(WideStringView function_name);
  TVLRStoredFunctionRef GetStoredFunctionByName(WideStringView function_name, TVLRBaseSession* session);
  // The manager's generation (IVLRStoredFunctionManager::Generation); 0
  // without a manager.
  uint64_t StoredFunctionsGeneration();
  // Null without a manager.
  TVLRStoredFunctionRef ParseStoredFunctionParams(TVLRBaseSession* session, TVLRLexer& lexer,
                                                IVLRStoredFunction* parent_function, TToken& token,
                                                std::unique_ptr<TVLRStoredFunctionCallParams>& params);
  void GetStoredFunctions(TStringList& function_names, TStringList& function_sql_scripts,
                          bool sort_names_by_alphabet);
  void GetStoredFunctions(TVLRWideStringList& function_names, TVLRWideStringList& function_sql_scripts,
                          bool sort_names_by_alphabet);
  void ExportStoredFunctionsToSQL(WideString& sql);
  // Every routine as stored into target's manager, in place of its own.
  void CopyStoredFunctionsTo(TVLRDatabaseData& target);

  const AnsiString& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(AnsiStringView value) { FDatabaseName = AnsiString(value); }
  const WideString& DatabaseNameUnicode() const { return FDatabaseNameUnicode; }
  void SetDatabaseNameUnicode(WideStringView value) { FDatabaseNameUnicode = WideString(value); }
  bool InMemory() const { return FInMemory; }
  bool Temporary() const { return FTemporary; }
  const TVLRLockParams& LockParams() const { return FLockParams; }
  void SetLockParams(const TVLRLockParams& value) { FLockParams = value; }
  TVLRPageManager* PageManager() const { return FPageManager.get(); }
  // An in-memory database makes its manager at the first question about
  // routines (the SQL layer's factory is installed after the process's
  // in-memory database exists); null when there is none.
  IVLRStoredFunctionManager* StoredFunctionsManager();
  void SetStoredFunctionsManager(std::unique_ptr<IVLRStoredFunctionManager> value);

 protected:
  // The table object of that name (compared ignoring case), found by its
  // name CRC first; null when none. Two names sharing a CRC are two tables.
  // REQUIRES: FThreadSync held.
  IVLRTableData* FindTableDataByName(WideStringView table_name) const;
  // The manager, or the stored-function error with code.
  IVLRStoredFunctionManager& StoredFunctions(int32_t code);

  TVLRReadWriteThreadSyncByCriticalSections FThreadSync;
  std::vector<TVLRBaseSession*> FSessionList;                   // guarded by FThreadSync
  std::vector<std::unique_ptr<IVLRTableData>> FTableDataList;  // guarded by FThreadSync
  std::unordered_map<const IVLRTableData*, int32_t> FTableHolds;  // guarded by FThreadSync
  AnsiString FDatabaseName;
  WideString FDatabaseNameUnicode;
  std::mutex FObjectIdLock;
  TVLRSequenceDef FObjectIdSequence;  // guarded by FObjectIdLock
  std::unique_ptr<TVLRPageManager> FPageManager;
  bool FInMemory = false;
  bool FTemporary = false;
  TVLRLockParams FLockParams;
  std::mutex FStoredFunctionsLock;
  std::unique_ptr<IVLRStoredFunctionManager> FStoredFunctionsManager;  // guarded by FStoredFunctionsLock
};

// The process-wide list of database objects, with its own re-entrant lock.
// It owns nothing; each object leaves it when destroyed.
class TVLRDatabaseDataList {
 public:
  void Lock() { FLock.lock(); }
  void Unlock() { FLock.unlock(); }
  void Add(TVLRDatabaseData* database_data);
  void Remove(TVLRDatabaseData* database_data);
  int32_t Count();
  // A copy, in the order of addition.
  std::vector<TVLRDatabaseData*> Items();

 private:
  friend TVLRDatabaseData* FindDatabaseData(bool, bool, AnsiStringView, WideStringView);

  std::recursive_mutex FLock;
  std::vector<TVLRDatabaseData*> FItems;  // guarded by FLock
};

TVLRDatabaseDataList& DatabaseDataList();

// The database object of an in-memory database (in_memory), the temporary
// database (temporary) or a disk file (neither; file_name_unicode when not
// empty, else name), or null. Candidates are found by the CRC of the
// upper-cased name and then confirmed by the name itself: a disk database's
// file name exactly, another's database name without regard to case. With
// neither flag any kind of object may answer. An empty name finds nothing.
TVLRDatabaseData* FindDatabaseData(bool in_memory, bool temporary, AnsiStringView name,
                                   WideStringView file_name_unicode);

// A random table id, never -1: two draws of the process's generator xor the
// tick count.
int32_t GenerateRandomID();

// Waiting order of two lock-manager entries, a the waiting request and b
// another waiting entry. IsWaitCompatible: b does not stand in a's way.
// HasWaitPrecedence: a may go before b.
bool IsWaitCompatible(const TVLRSessionLockInfo& a, const TVLRSessionLockInfo& b);
bool HasWaitPrecedence(const TVLRSessionLockInfo& a, const TVLRSessionLockInfo& b);

}  // namespace vlr
