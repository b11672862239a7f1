// TVLRDatabase: the component through which a program names, opens and
// manages one database: a file (perhaps appended to an executable), a named
// in-memory database or the temporary database. It holds the settings, belongs
// to one session component (DefaultSession unless it names or is owned by
// another) and, while connected, works through one local session, its
// handle, through which every dataset attached to it reaches the database.
//
// Files of the class: vlr_database.cpp (life, settings, checks, open and
// close), vlr_database_files.cpp (create, delete, rename, exists, the stream
// and file images), vlr_database_operations.cpp (catalogue, stored functions,
// views, transactions, encryption and executable tests, event raisers),
// vlr_database_backup.cpp (backup files, restore), vlr_database_rebuild.cpp
// (compact, repair, copy, change of settings).
//
// States (transitions name the functions):
//   closed --Open / SetConnected(true) / SetHandle--> open (a handle; the
//           user count FRefCount goes up by one with every Open)
//   open   --Close / SetConnected(false) / destruction / KeepConnection false
//           without users / the session's CloseDatabase of the last user
//           --> closed (FRefCount 0 at once)
//
// Handles. A handle this component makes is shared: a component with
// HandleShared that opens while another connected, shared component of the
// same name, InMemory and Temporary exists takes that one's handle. The
// handle is disconnected and freed with the last component holding it,
// whichever closes first. A handle given through SetHandle stays its
// giver's. Each component keeps its own user count.
//
// Checks raise the framework's database error with the component as source;
// engine failures pass through as EVLRException.
//
// Thread safety: datasets of several threads may share one component: the
// user count has its own lock (FThreadSyncRefCount), the dataset list its
// own, and the handle is made, connected, shared and dropped under the
// session's LockSession. Settings belong to the thread that owns the
// component. Lock order: the sessions lock, then FThreadSyncRefCount or
// FDataSetsLock, then DatabaseDataList's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "dbengine/codecs/vlr_crypto_params_editor.h"
#include "dbengine/components/vlr_backup_header.h"
#include "dbengine/components/vlr_component_types.h"
#include "dbengine/components/vlr_compression_algorithm.h"
#include "dbengine/components/vlr_params_editors.h"
#include "dbengine/foundation/vlr_table_info.h"
#include "dbengine/tables/vlr_table_types.h"
#include "platform/rtl/types.h"
#include "platform/ui/component.h"

class TStringList;
class TStream;

namespace vlr {

class IVLRDataSet;
class TVLRBaseSession;
class TVLRLocalSession;
class TVLRSQLParams;
class TVLRSession;
class TVLRTable;
class TVLRVariant;
class TVLRWideStringList;

class TVLRDatabase : public TComponent {
 public:
  // The session is owner when that is a session component, else
  // DefaultSession; the session adds the component (and is activated by
  // it). DatabaseName "VelmorantDB_" + a unique number; KeepConnection
  // true; closed. A constructor that is given an owner expects to be
  // inserted into it (TVLRDatabase::Create).
  explicit TVLRDatabase(TComponent* owner = nullptr);
  // Closes; the session removes the component. Never raises.
  ~TVLRDatabase() override;
  // A database component made on and owned by owner.
  static TVLRDatabase& Create(TComponent& owner);

  const char* ClassName() const override { return "TVLRDatabase"; }

  // ---- connection ----
  // Connects (or takes a shared handle) and adds one user; a connected
  // component only adds the user. A failure leaves no handle behind;
  // inside a form still being created it ends the open silently.
  void Open();
  // Disconnects the datasets, gives the handle up, FRefCount 0.
  void Close();
  bool GetConnected() const { return FHandle != nullptr; }
  // Open or Close; remembered while the component is being read. At design
  // time a failure is shown in a message box instead.
  void SetConnected(bool value);
  TVLRBaseSession* Handle() const { return FHandle.get(); }
  // Takes a handle another party connected and keeps owning ("Database
  // handle owned by a different session" unless it names this component's
  // session's handle); null only closes.
  void SetHandle(TVLRBaseSession* value);
  // Each attached dataset, last first, disconnects.
  void CloseDataSets();
  void AddDataSet(IVLRDataSet& data_set);
  void RemoveDataset(IVLRDataSet& data_set);
  IVLRDataSet* GetDataSet(int32_t index);
  int32_t DataSetCount();
  int32_t RefCount();

  // ---- file ----
  // A new database of the settings; the component stays closed.
  void CreateDatabase();
  // An in-memory database goes (11945 while sessions are connected to it); a
  // temporary one refuses (12167); a file is deleted, retried every
  // millisecond for up to 100 ms while it is held open (12166).
  void DeleteDatabase();
  // Moves the file to the new name (Unicode when given, else ANSI); a move
  // that fails raises 20621 and the names stay.
  void RenameDatabase(AnsiStringView new_database_file_name, WideStringView new_database_file_name_unicode);
  bool Exists();
  void FlushFileBuffers();

  // ---- catalogue (connecting for the call when closed) ----
  // 10877 / 11952 for a null list.
  void GetTablesList(TVLRWideStringList* list);
  void GetTablesList(TStringList* list);
  TVLRTableInfoArray GetTablesInfo(bool sort_by_table_name);
  TVLRTableState GetTableState(WideStringView table_name);
  // False for '' (without connecting) and when the database cannot open.
  bool TableExists(WideStringView table_name);
  WideString GetTableComment(WideStringView table_name);
  void SetTableComment(WideStringView table_name, WideStringView comment);

  // ---- images ----
  // The Int32 table count (11342 short), then that many table streams, each
  // loaded under the name it stores and taking the place of a table of that
  // name only once loaded whole (memory and temporary tables; a disk table
  // refuses, 11668).
  void LoadAllTablesFromStream(TStream& stream);
  // The Int32 count of the list (11609 for none; 11339 when it cannot be
  // written), then each table's stream (a disk table refuses, 11669).
  // SaveAllTablesToStream saves GetTablesList's tables.
  void SaveTablesToStream(TStringList* table_list, TStream& stream, TCompressionAlgorithm compression_algorithm,
                          uint8_t compression_mode, int32_t block_size);
  void SaveAllTablesToStream(TStream& stream, TCompressionAlgorithm compression_algorithm, uint8_t compression_mode,
                             int32_t block_size);
  // The database's tables become those of the stream, or stay as they were:
  // an in-memory database loads into a new database and takes its place only
  // when the whole stream loaded (11945 first, while other sessions use it);
  // a disk database refuses (10495) and a temporary one (12167) before
  // anything. The datasets that were open are open again afterwards.
  void LoadDatabaseFromStream(TStream& stream);
  // Opens for the call when closed.
  void SaveDatabaseToStream(TStream& stream, TCompressionAlgorithm compression_algorithm, uint8_t compression_mode,
                            int32_t block_size);
  // The ANSI name when given, else the Unicode one.
  void LoadDatabaseFromFile(AnsiStringView file_name, WideStringView file_name_unicode);
  // Writes a new file beside the target and puts it in the target's place
  // only once complete; a failure leaves the target as it was and no new
  // file (20623 for the file's own failures).
  void SaveDatabaseToFile(AnsiStringView file_name, WideStringView file_name_unicode,
                          TCompressionAlgorithm compression_algorithm, uint8_t compression_mode, int32_t block_size);
  WideString ExportDatabaseToSQL(bool export_structure, bool add_drop_table_command, bool export_indexes,
                                 bool add_drop_index_command, bool export_data, bool export_blob_fields,
                                 bool use_brackets_for_names, bool export_foreign_keys, bool export_stored_functions,
                                 bool export_views);

  // ---- stored functions and views (connected) ----
  void CreateStoredFunction(WideStringView sql_script);
  void DropStoredFunction(WideStringView function_name);
  void AlterStoredFunction(WideStringView function_name, WideStringView new_sql_script);
  // session is not used: the function is renamed in this database.
  void AlterStoredFunctionRename(TVLRSession* session, WideStringView function_name,
                                 WideStringView new_function_name);
  bool ExecuteStoredFunction(WideStringView function_name, TVLRVariant& result_value, TVLRSQLParams* params);
  WideString FindStoredFunction(WideStringView function_name);
  void GetStoredFunctions(TStringList& function_names, TStringList& function_sql_scripts,
                          bool sort_names_by_alphabet);
  void GetStoredFunctions(TVLRWideStringList& function_names, TVLRWideStringList& function_sql_scripts,
                          bool sort_names_by_alphabet);
  void ExportStoredFunctionsToSQL(WideString& sql);
  // In memory, or a file of format 5.1 and later.
  bool IsStoredFunctionManagerExists();
  void CreateView(WideStringView view_name, WideStringView select_statement, const TVLRWideStringList* columns,
                  bool with_check_option, WideStringView comment);
  void DropView(WideStringView view_name, bool cascade);

  // ---- transactions (connected) ----
  void StartTransaction();
  void Commit(bool flush_file_buffers = true);
  void Rollback();
  bool InTransaction();

  // ---- maintenance ----
  // Only with a handle.
  void RemoveAllLocks();
  void ClearCache();
  // 10735 / 10736 / 10737 for a file that does not exist; the open handle
  // or one made for the question answers.
  bool IsDatabaseEncrypted();
  bool IsDatabaseEncryptedByPassword();
  // The crypto parameters editor's current values are the ones tested.
  bool IsCryptoParamsValid();
  // False for a file that does not exist.
  bool IsVelmorantDatabaseFile();
  // Closed and exclusive: 11286 / 11297 for a missing file, 11287 / 11299
  // without Exclusive.
  void MakeExeDatabase(WideStringView exe_file_name, WideStringView exe_database_file_name);
  void RemoveDatabaseFromExe();
  // Connected, then "Error - operation is not supported": a local database
  // has no server to send to.
  void SendMessage(AnsiStringView message);
  void SendMessage(WideStringView message);
  void SendMessage(const void* buffer, int32_t buffer_size);
  void SendMessage(TStream& stream);

  // ---- rebuilds (vlr_database_rebuild.cpp) ----
  // A second database is built beside the file and every stored function
  // and table copied into it; the closed component reports to OnProgress
  // (dbopCompact, dbopRepair, dbopCopy, dbopChangeDatabaseSettings: 0, after
  // each table, 100) and OnTableProgress, where an abort ends the run. The
  // rebuilt file replaces the source (the copy: the target) in one rename,
  // only once both databases closed cleanly and nobody holds the replaced
  // file open; a failure or abort leaves it byte for byte as it was and
  // nothing beside it. Compact, repair and change of settings need Exclusive
  // (10743) and refuse a database appended to a program (20660).
  // 10740 for a memory or temporary database; a failed rebuild raises 10739
  // with the log.
  void CompactDatabase();
  // 10741 for a memory or temporary database. Tables go on past failures;
  // every row the copy can read is kept, each failure logged. The first
  // form drops the log.
  bool RepairDatabase(bool use_low_level_table_access);
  bool RepairDatabase(AnsiString& log, bool use_low_level_table_access);
  // Closed component (" 2"); the ANSI name when given, else the Unicode one
  // (20661 for the source file itself). The source stays as it is.
  bool CopyDatabase(AnsiStringView new_database_file_name, WideStringView new_database_file_name_unicode);
  bool CopyDatabase(AnsiString& log, AnsiStringView new_database_file_name,
                    WideStringView new_database_file_name_unicode);
  // 50029 for a memory or temporary database; null editors keep the
  // source's settings.
  bool ChangeDatabaseSettings(TVLROptionsEditor* options, TVLRCryptoParamsEditor* crypto_params);
  // The routine the four share. log is cleared first; the result is whether
  // the run completed (a repair completes past failed tables).
  bool RebuildDatabase(bool repair, AnsiString& log, AnsiStringView new_database_file_name,
                       WideStringView new_database_file_name_unicode, TVLRCryptoParamsEditor* crypto_params,
                       TVLROptionsEditor* options, bool use_low_level_table_access);

  // ---- backup files (BackupParams; progress dbopBackup / dbopRestore) ----
  // Each takes the ANSI backup file name when it is not empty, else the
  // Unicode one; the database file likewise.
  // Closed component (" 4"); 11745 without a name; 20679 onto the database
  // file itself. The backup is written beside its target and takes its
  // place only when complete; a failure or an abort in OnProgress leaves
  // the target as it was and nothing beside it (20677 for the file's own
  // failures).
  void Backup(AnsiStringView backup_file_name, WideStringView backup_file_name_unicode);
  // Closed component; 11746 without a name. The header, the crypto
  // parameters and the sizes are checked first; the data goes into a new
  // file beside the database file, which takes its place only when it holds
  // exactly the database size of the header. A failure or an abort leaves
  // the database file as it was and nothing beside it (20678 for the file's
  // own failures, among them a database file anyone holds open).
  void Restore(AnsiStringView backup_file_name, WideStringView backup_file_name_unicode);
  // 11747 without a name. With a wrong password or key only the two flags.
  TVLRBackupInfo GetBackupInfo(AnsiStringView backup_file_name, TVLRWideStringList* tables,
                               WideStringView backup_file_name_unicode);
  bool IsVelmorantBackupFile(AnsiStringView backup_file_name, WideStringView backup_file_name_unicode);
  bool IsVelmorantBackupFileCryptoParamsValid(AnsiStringView backup_file_name,
                                              WideStringView backup_file_name_unicode);

  // ---- event raisers for the datasets and queries ----
  // A Before raiser clears abort, then calls its handler when assigned.
  void DoBeforeInsertRecord(TDataSet& sender, WideStringView table_name, const TVLRArrayOfTVLRVariant& field_values,
                            bool& abort);
  void DoAfterInsertRecord(TDataSet& sender, WideStringView table_name, const TVLRArrayOfTVLRVariant& field_values);
  void DoBeforeUpdateRecord(TDataSet& sender, WideStringView table_name, const TVLRArrayOfTVLRVariant& old_values,
                            const TVLRArrayOfTVLRVariant& new_values, bool& abort);
  void DoAfterUpdateRecord(TDataSet& sender, WideStringView table_name, const TVLRArrayOfTVLRVariant& old_values,
                           const TVLRArrayOfTVLRVariant& new_values);
  void DoBeforeDeleteRecord(TDataSet& sender, WideStringView table_name, const TVLRArrayOfTVLRVariant& field_values,
                            bool& abort);
  void DoAfterDeleteRecord(TDataSet& sender, WideStringView table_name, const TVLRArrayOfTVLRVariant& field_values);
  void DoBeforeExecuteSQL(TDataSet& sender, bool& abort);
  void DoAfterExecuteSQL(TDataSet& sender);
  void DoProgress(TVLRDatabaseOperation operation, bool& abort, double progress);

  // ---- settings ----
  const AnsiString& GetDatabaseName() const { return FDatabaseName; }
  // Unless SkipDatabaseNameCheck: closes, and refuses a name another open
  // component of the session has (" 3").
  void SetDatabaseName(AnsiStringView value);
  bool GetInMemory() const { return FInMemory; }
  void SetInMemory(bool value);
  const AnsiString& GetDatabaseFileNameAnsi() const { return FDatabaseFileName; }
  // Each name clears the other; a change closes the component.
  void SetDatabaseFileNameAnsi(AnsiStringView value);
  const WideString& GetDatabaseFileNameUnicode() const { return FDatabaseFileNameUnicode; }
  void SetDatabaseFileNameUnicode(WideStringView value);
  // The Unicode name.
  const WideString& GetDatabaseFileName() const { return FDatabaseFileNameUnicode; }
  void SetDatabaseFileName(WideStringView value) { SetDatabaseFileNameUnicode(value); }
  const AnsiString& GetSessionName() const { return FSessionName; }
  void SetSessionName(AnsiStringView value);
  TVLRSession* Session() const { return FSession; }
  bool GetKeepConnection() const { return FKeepConnection; }
  // False without users closes the component.
  void SetKeepConnection(bool value);
  bool GetCaseInsensitive() const { return FCaseInsensitive; }
  // Passed to the handle and every attached dataset.
  void SetCaseInsensitive(bool value);
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  bool GetExclusive() const { return FExclusive; }
  void SetExclusive(bool value) { FExclusive = value; }
  bool GetHandleShared() const { return FHandleShared; }
  void SetHandleShared(bool value) { FHandleShared = value; }
  bool GetTemporary() const { return FTemporary; }
  void SetTemporary(bool value) { FTemporary = value; }
  bool GetSkipDatabaseNameCheck() const { return FSkipDatabaseNameCheck; }
  void SetSkipDatabaseNameCheck(bool value) { FSkipDatabaseNameCheck = value; }
  bool GetLocalDatabase() const { return true; }
  TVLRLockParamsEditor& LockParams() { return FLockParamsEditor; }
  TVLROptionsEditor& Options() { return FOptionsEditor; }
  TVLRCryptoParamsEditor& CryptoParams() { return FCryptoParamsEditor; }
  TVLRBackupParamsEditor& BackupParams() { return FBackupParams; }
  // The handle's; 6.0 while closed.
  double GetFormatVersion();
  // The handle's page figures; 0 while closed.
  int32_t GetTotalPageCount();
  int32_t GetFreePageCount();
  int32_t GetUsedPageCount();
  // Used pages x 100 / total pages; 0 while closed or empty.
  double GetDensity();
  // This component's number in the process (the " 3" text shows it).
  uint32_t ComponentNumber() const { return FComponentNumber; }

  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;

  // ---- events ----
  TVLRErrorEvent OnError;
  TVLRDatabaseNotifyEvent AfterConnect;
  TVLRDatabaseNotifyEvent AfterDisconnect;
  TVLRDatabaseNotifyEvent BeforeConnect;
  TVLRDatabaseNotifyEvent BeforeDisconnect;
  TVLRDatabaseNotifyEvent AfterServerShutdown;
  TVLRDatabaseNotifyEvent BeforeServerShutdown;
  TVLRDatabaseNotifyEvent AfterConnectionLost;
  TVLRDatabaseNotifyEvent BeforeConnectionLost;
  TVLRBeforeInsertRecordEvent BeforeInsertRecord;
  TVLRBeforeUpdateRecordEvent BeforeUpdateRecord;
  TVLRBeforeDeleteRecordEvent BeforeDeleteRecord;
  TVLRBeforeExecuteSQLEvent BeforeExecuteSQL;
  TVLRAfterInsertRecordEvent AfterInsertRecord;
  TVLRAfterUpdateRecordEvent AfterUpdateRecord;
  TVLRAfterDeleteRecordEvent AfterDeleteRecord;
  TVLRAfterExecuteSQLEvent AfterExecuteSQL;
  TVLRDatabaseProgressEvent OnProgress;
  TVLRTableProgressEvent OnTableProgress;
  TVLRReceiveTextMessageEvent OnReceiveTextMessage;
  TVLRReceiveUnicodeTextMessageEvent OnReceiveUnicodeTextMessage;
  TVLRReceiveBinaryMessageEvent OnReceiveBinaryMessage;
  TVLRReceiveStreamMessageEvent OnReceiveStreamMessage;

 private:
  friend class TVLRSession;

  // The checks.
  void CheckDatabaseName();
  void CheckInactive();
  void CheckClosed();
  void CheckConnected();
  void CheckSessionName(bool required);
  void ValidateName(AnsiStringView name, bool in_memory);
  // Steps of Open up to AfterConnect: a shared handle taken, or a handle
  // made and connected. False when the failure ends the open silently.
  bool Connect();
  // A new, unconnected local session of the settings.
  std::unique_ptr<TVLRLocalSession> CreateSessionHandle();
  // Opens the component when it is closed; Close when it was.
  template <class Work>
  auto WithConnection(Work work);
  // The open handle or one made for the question, under LockSession.
  template <class Work>
  auto WithQuestionHandle(Work work);
  // The file name a file operation uses: the Unicode one when set, else the
  // ANSI one.
  WideString FileNameInUse() const;
  // A table component of this database, session and kind.
  void BindTable(TVLRTable& table);
  // Takes this component from its session (dropping FSession).
  void LeaveSession();
  void JoinSession(TVLRSession& session);
  // 11945 while sessions other than this component's own are connected to
  // its in-memory database.
  void CheckInMemoryDatabaseUnused();
  // The stream's tables into a new in-memory database that takes this
  // one's place.
  void LoadIntoNewMemoryDatabase(TStream& stream);
  bool OwnerBeingCreated() const;

  std::shared_ptr<TVLRBaseSession> FHandle;  // written under the session's LockSession
  std::mutex FDataSetsLock;
  std::vector<IVLRDataSet*> FDataSets;  // guarded by FDataSetsLock
  bool FKeepConnection = true;
  bool FTemporary = false;
  bool FStreamedConnected = false;
  bool FAcquiredHandle = false;
  bool FHandleShared = false;
  bool FReadOnly = false;
  std::mutex FThreadSyncRefCount;
  int32_t FRefCount = 0;  // guarded by FThreadSyncRefCount
  TVLRSession* FSession = nullptr;
  AnsiString FSessionName;
  AnsiString FDatabaseName;
  bool FInMemory = false;
  AnsiString FDatabaseFileName;
  WideString FDatabaseFileNameUnicode;
  bool FExclusive = false;
  bool FSkipDatabaseNameCheck = false;
  bool FCaseInsensitive = false;
  uint32_t FComponentNumber;
  TVLRBackupParamsEditor FBackupParams;
  TVLRLockParamsEditor FLockParamsEditor;
  TVLROptionsEditor FOptionsEditor;
  TVLRCryptoParamsEditor FCryptoParamsEditor;
};

}  // namespace vlr
