// TVLRBaseSession: one connection of a caller to one database. It declares
// the database-level operations (transactions, stored routines, views,
// cursors) that the local session implements, keeps the session's settings
// and a list of per-session named values, and wipes its passwords when it
// goes. TVLRSQLDatabaseParams is the context every SQL statement carries.
//
// Life: created, connected (SetConnected(true)), used, disconnected and
// freed. A C++ base destructor cannot reach the implementation's
// SetConnected, so the implementation's destructor disconnects; the base
// destructor then wipes both passwords and frees the named values.
//
// Not thread-safe: a session's calls come from its owner; the database
// objects behind it do the locking.
#pragma once

#include <cstdint>
#include <memory>

#include "dbengine/codecs/vlr_compression.h"
#include "dbengine/codecs/vlr_crypto_info.h"
#include "dbengine/foundation/vlr_lock_params.h"
#include "dbengine/foundation/vlr_sorted_string_ptr_array.h"
#include "dbengine/foundation/vlr_sql_params.h"
#include "dbengine/foundation/vlr_table_info.h"
#include "dbengine/tables/vlr_session_options.h"
#include "dbengine/tables/vlr_stored_function_interface.h"
#include "dbengine/tables/vlr_table_types.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/types.h"

// The data-access framework's parameter list of a query component.
class TParams;
class TStringList;

namespace vlr {

class TVLRBaseSession;
class TVLRCursor;
class TVLRViewDef;
class TVLRWideStringList;
// Of the components layer: the handle object of a session component.
class TVLRSessionComponentManager;
// Of the SQL and expressions layers: the lexer and its token, a parsed
// stored routine and the arguments of a call to one.
class TVLRLexer;
struct TToken;
class IVLRStoredFunction;
class TVLRStoredFunctionCallParams;

// The context of an SQL statement; filled by TVLRBaseSession::SetDatabaseParams.
// Session and Params are not owned.
struct TVLRSQLDatabaseParams {
  TVLRBaseSession* Session = nullptr;
  bool ParamsSet = false;
  AnsiString DatabaseName;
  AnsiString SessionName;
  bool InMemory = false;
  bool RequestLive = false;
  TParams* Params = nullptr;
  bool CaseInsensitive = false;
};

// A value a session keeps under a name.
class TVLRSessionNamedObject {
 public:
  explicit TVLRSessionNamedObject(WideStringView name) : FName(name) {}
  virtual ~TVLRSessionNamedObject() = default;

  const WideString& Name() const { return FName; }

 private:
  WideString FName;
};

// The last value the session drew from a sequence, under the sequence's name.
class TVLRSessionNamedObjectSequenceValue : public TVLRSessionNamedObject {
 public:
  TVLRSessionNamedObjectSequenceValue(WideStringView value_name, int64_t value)
      : TVLRSessionNamedObject(value_name), FValue(value) {}

  int64_t Value() const { return FValue; }
  void SetValue(int64_t value) { FValue = value; }

 private:
  int64_t FValue;
};

// What a higher layer keeps for one session alone (the SQL layer's ready
// copies of routine statements); the session frees it with itself.
class TVLRSessionLayerState {
 public:
  virtual ~TVLRSessionLayerState() = default;
};

class TVLRBaseSession {
 public:
  TVLRBaseSession() = default;
  virtual ~TVLRBaseSession();
  TVLRBaseSession(const TVLRBaseSession&) = delete;
  TVLRBaseSession& operator=(const TVLRBaseSession&) = delete;

  virtual const char* ClassName() const { return "TVLRBaseSession"; }
  // Virtual operations in slot order.
  virtual bool GetConnected() = 0;
  virtual void SetConnected(bool value) = 0;
  virtual void SetCaseInsensitive(bool value) { FCaseInsensitive = value; }
  // Raises 10888: a session of this kind cannot create its database.
  virtual void CreateDatabase();
  virtual void FlushFileBuffers() = 0;
  virtual double GetFormatVersion() = 0;
  virtual int32_t GetTotalPageCount() = 0;
  virtual int32_t GetFreePageCount() = 0;
  virtual bool IsDatabaseEncrypted() = 0;
  virtual bool IsDatabaseEncryptedByPassword() = 0;
  virtual bool IsCryptoParamsValid() = 0;
  virtual bool GetDatabaseExists() = 0;
  virtual void GetTablesList(TVLRWideStringList& list) = 0;
  virtual TVLRTableInfoArray GetTablesInfo(bool sort_by_table_name) = 0;
  virtual TVLRTableState GetTableState(WideStringView table_name) = 0;
  virtual bool TableExists(WideStringView table_name) = 0;
  virtual WideString ExportDatabaseToSQL(bool export_structure, bool add_drop_table_command, bool export_indexes,
                                         bool add_drop_index_command, bool export_data, bool export_blob_fields,
                                         bool use_brackets_for_names, bool export_foreign_keys,
                                         bool export_stored_functions, bool export_views) = 0;
  virtual void LoadDatabaseFromStream(TStream& stream) = 0;
  virtual void SaveDatabaseToStream(TStream& stream, TVLRCompressionAlgorithm compression_algorithm,
                                    uint8_t compression_mode, int32_t block_size) = 0;
  virtual void MakeExeDatabase(WideStringView exe_file_name, WideStringView exe_database_file_name) = 0;
  virtual void RemoveDatabaseFromExe() = 0;
  virtual bool IsVelmorantDatabaseFile() = 0;
  virtual bool GetInTransaction() = 0;
  virtual void StartTransaction() = 0;
  virtual void Commit(bool flush_file_buffers) = 0;
  virtual void Rollback() = 0;
  virtual void ReceiveData(const void* /*buffer*/, int32_t /*buffer_size*/) {}
  virtual void OnDisconnect() {}
  virtual void RemoveAllLocks() {}
  virtual void ClearCache() {}
  virtual WideString GetTableComment(WideStringView /*table_name*/) { return {}; }
  virtual void SetTableComment(WideStringView /*table_name*/, WideStringView /*comment*/) {}
  virtual void DoOnError(int32_t /*error_code*/, int32_t /*native_error*/, AnsiStringView /*error_message*/) {}
  virtual void CreateStoredFunction(WideStringView sql_script) = 0;
  virtual void CreateStoredFunction(const TVLRStoredFunctionRef& stored_function, WideStringView sql_script) = 0;
  virtual void ParseStoredFunction(TVLRLexer& lexer, TToken& token, TVLRStoredFunctionRef& stored_function,
                                   WideString& sql_script) = 0;
  virtual void DropStoredFunction(WideStringView function_name) = 0;
  virtual void AlterStoredFunction(WideStringView function_name, WideStringView new_sql_script) = 0;
  virtual void AlterStoredFunctionRename(WideStringView function_name, WideStringView new_function_name) = 0;
  virtual bool ExecuteStoredFunction(WideStringView function_name, TVLRVariant& result_value,
                                     TVLRSQLParams* params) = 0;
  // The routine's SQL text, empty when none.
  virtual WideString FindStoredFunction(WideStringView function_name) = 0;
  // The parsed routine (the database's manager keeps it), null when absent.
  virtual TVLRStoredFunctionRef GetStoredFunctionByName(WideStringView function_name) = 0;
  // While this number stays and is not 0, GetStoredFunctionByName answers
  // as it last did (IVLRStoredFunctionManager::Generation).
  virtual uint64_t StoredFunctionsGeneration() { return 0; }
  // The routine named by token, with the call's arguments parsed into
  // params; null (and no params) when there is none.
  virtual TVLRStoredFunctionRef ParseStoredFunctionParams(TVLRLexer& lexer, IVLRStoredFunction* parent_function,
                                                        TToken& token,
                                                        std::unique_ptr<TVLRStoredFunctionCallParams>& params) = 0;
  virtual void GetStoredFunctions(TStringList& function_names, TStringList& function_sql_scripts,
                                  bool sort_names_by_alphabet) = 0;
  virtual void GetStoredFunctions(TVLRWideStringList& function_names, TVLRWideStringList& function_sql_scripts,
                                  bool sort_names_by_alphabet) = 0;
  virtual void ExportStoredFunctionsToSQL(WideString& sql) = 0;
  // columns may be null.
  virtual void CreateView(WideStringView view_name, WideStringView select_statement,
                          const TVLRWideStringList* columns, bool with_check_option, WideStringView comment) = 0;
  virtual void DropView(WideStringView view_name, bool cascade) = 0;
  // A copy of the view's definition, null when there is none.
  virtual std::unique_ptr<TVLRViewDef> FindView(WideStringView view_name) = 0;
  virtual void CloseLocalSessionWithoutDatabase() = 0;
  // A new cursor of the session's kind for the table (or view).
  virtual std::unique_ptr<TVLRCursor> CreateCursor(WideStringView table_name, bool open_view) = 0;

  // The first named object whose name is name exactly (with case), or null.
  TVLRSessionNamedObject* GetNamedObject(WideStringView object_name) const;
  // The named sequence value takes value; a new one is added when absent.
  void SetSequenceValue(WideStringView name, int64_t value);
  // Session = this, ParamsSet and RequestLive true, no Params, the names,
  // InMemory and CaseInsensitive from this session.
  void SetDatabaseParams(TVLRSQLDatabaseParams& db_params);

  bool Connected() { return GetConnected(); }
  bool InTransaction() { return GetInTransaction(); }
  TVLRSessionComponentManager* SessionComponentManager() const { return FSessionHandle; }
  void SetSessionComponentManager(TVLRSessionComponentManager* value) { FSessionHandle = value; }
  const AnsiString& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(AnsiStringView value) { FDatabaseName = AnsiString(value); }
  const AnsiString& SessionName() const { return FSessionName; }
  void SetSessionName(AnsiStringView value) { FSessionName = AnsiString(value); }
  const AnsiString& DatabaseFileName() const { return FDatabaseFileName; }
  void SetDatabaseFileName(AnsiStringView value) { FDatabaseFileName = AnsiString(value); }
  const WideString& DatabaseFileNameUnicode() const { return FDatabaseFileNameUnicode; }
  void SetDatabaseFileNameUnicode(WideStringView value) { FDatabaseFileNameUnicode = WideString(value); }
  int32_t SessionID() const { return FSessionID; }
  void SetSessionID(int32_t value) { FSessionID = value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool value) { FExclusive = value; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool value) { FTemporary = value; }
  bool InMemory() const { return FInMemory; }
  void SetInMemory(bool value) { FInMemory = value; }
  TVLROptions& Options() { return FOptions; }
  TVLRLockParams& LockParams() { return FLockParams; }
  TVLRCryptoInfo& CryptoParams() { return FCryptoParams; }
  TVLRConnectParams& ConnectParams() { return FConnectParams; }
  // Null until the implementation makes them.
  TVLRSQLParams* SessionVariables() const { return FSessionVariables.get(); }
  bool CaseInsensitive() const { return FCaseInsensitive; }
  // Null until the SQL layer sets it.
  TVLRSessionLayerState* SQLLayerState() const { return FSQLLayerState.get(); }
  void SetSQLLayerState(std::unique_ptr<TVLRSessionLayerState> value) { FSQLLayerState = std::move(value); }

 protected:
  TVLRSessionComponentManager* FSessionHandle = nullptr;
  TVLRSortedStringPtrArray<std::unique_ptr<TVLRSessionNamedObject>> FSessionNamedObjectList;
  AnsiString FDatabaseName;
  AnsiString FSessionName;
  AnsiString FDatabaseFileName;
  WideString FDatabaseFileNameUnicode;
  int32_t FSessionID = -1;
  bool FReadOnly = false;
  bool FExclusive = false;
  bool FTemporary = false;
  bool FInMemory = false;
  TVLROptions FOptions;
  TVLRLockParams FLockParams;
  TVLRCryptoInfo FCryptoParams;
  std::unique_ptr<TVLRSQLParams> FSessionVariables;
  bool FCaseInsensitive = false;
  TVLRConnectParams FConnectParams;
  std::unique_ptr<TVLRSessionLayerState> FSQLLayerState;
};

}  // namespace vlr
