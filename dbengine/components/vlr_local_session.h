// TVLRLocalSession: the engine session of a database in this process (a
// disk file, a named in-memory database or the temporary database "TEMP").
// Every session naming the same database shares one database object of
// DatabaseDataList, found by kind and name or created there; the session
// forwards to it, owns its transaction, makes the SQL processor of its views
// through the SQL layer's factory and hands out local cursors.
//
// Attachment: FDatabaseData is set while the session is connected
// (ConnectSession ran for it). The questions an unconnected session may ask
// (format version, page counts, TableExists, encryption questions, the
// executable-database operations, the database stream load and save)
// attach for the call only, under DatabaseDataList's lock: an object the
// call found is left as it was; one it created is released afterwards (a
// disk object is freed; an in-memory database created for a stream load,
// a save or a table question stays listed, since it holds the tables).
//
// Transactions: "TEMP" refuses them (10831); a commit or rollback that
// fails still ends the transaction; a disconnect rolls an open one back.
//
// Lock order: DatabaseDataList's lock, then the database object's locks.
// Not thread-safe: a session serves one thread at a time (a hand-over
// between uses is allowed).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/tables/vlr_advanced_table_data.h"
#include "dbengine/tables/vlr_base_session.h"
#include "dbengine/tables/vlr_database_data.h"
#include "dbengine/tables/vlr_sql_processor.h"
#include "dbengine/tables/vlr_transaction.h"

namespace vlr {

class TVLRTable;

class TVLRLocalSession : public TVLRBaseSession, public IVLRLocalSession {
 public:
  // RetryCount 1, no database object, empty session variables.
  TVLRLocalSession();
  // Disconnects a connected session (its transaction rolls back); never
  // raises.
  ~TVLRLocalSession() override;

  const char* ClassName() const override { return "TVLRLocalSession"; }

  // ---- virtual operations of the base session, in slot order ----
  bool GetConnected() override { return FConnectedToDatabase; }
  // true: finds or creates the database object and connects to it (a
  // failure leaves the session unattached and lets the object free itself);
  // false: rolls back, disconnects, releases. Nothing when unchanged.
  void SetConnected(bool value) override;
  // 20092 when the list already holds the database; the session stays
  // unconnected either way.
  void CreateDatabase() override;
  // 11235 when not connected.
  void FlushFileBuffers() override;
  double GetFormatVersion() override;
  int32_t GetTotalPageCount() override;
  int32_t GetFreePageCount() override;
  bool IsDatabaseEncrypted() override;
  bool IsDatabaseEncryptedByPassword() override;
  bool IsCryptoParamsValid() override;
  // In memory: the list holds a database of the name; else the file exists.
  bool GetDatabaseExists() override;
  // Not connected: nothing, an empty array, a zero state.
  void GetTablesList(TVLRWideStringList& list) override;
  TVLRTableInfoArray GetTablesInfo(bool sort_by_table_name) override;
  TVLRTableState GetTableState(WideStringView table_name) override;
  bool TableExists(WideStringView table_name) override;
  // Every table's and view's script (vlr_sql_script_export.h) in catalog
  // order, then the foreign keys and the routines as asked; "" for a
  // database without tables and views, routines or not.
  WideString ExportDatabaseToSQL(bool export_structure, bool add_drop_table_command, bool export_indexes,
                                 bool add_drop_index_command, bool export_data, bool export_blob_fields,
                                 bool use_brackets_for_names, bool export_foreign_keys, bool export_stored_functions,
                                 bool export_views) override;
  void LoadDatabaseFromStream(TStream& stream) override;
  void SaveDatabaseToStream(TStream& stream, TVLRCompressionAlgorithm compression_algorithm,
                            uint8_t compression_mode, int32_t block_size) override;
  void MakeExeDatabase(WideStringView exe_file_name, WideStringView exe_database_file_name) override;
  void RemoveDatabaseFromExe() override;
  bool IsVelmorantDatabaseFile() override;
  bool GetInTransaction() override { return FTransaction != nullptr; }
  // 10813 not connected, 10814 already started, 10831 on "TEMP".
  void StartTransaction() override;
  // 10815 not connected, 10816 without a transaction; a failed commit has
  // rolled back and ends the transaction too.
  void Commit(bool flush_file_buffers) override;
  // 10817 not connected, 10818 without a transaction.
  void Rollback() override;
  void RemoveAllLocks() override;
  void ClearCache() override;
  WideString GetTableComment(WideStringView table_name) override;
  // 11969 when not connected.
  void SetTableComment(WideStringView table_name, WideStringView comment) override;
  // The stored-routine operations forward to the database object; not
  // connected: 12000, 12104, 12108, 12001, 12209, 12223, 12002, 12003,
  // 12475, 12090, 12004, 12005, 12139 in this order.
  void CreateStoredFunction(WideStringView sql_script) override;
  void CreateStoredFunction(const TVLRStoredFunctionRef& stored_function, WideStringView sql_script) override;
  void ParseStoredFunction(TVLRLexer& lexer, TToken& token, TVLRStoredFunctionRef& stored_function,
                           WideString& sql_script) override;
  void DropStoredFunction(WideStringView function_name) override;
  void AlterStoredFunction(WideStringView function_name, WideStringView new_sql_script) override;
  void AlterStoredFunctionRename(WideStringView function_name, WideStringView new_function_name) override;
  bool ExecuteStoredFunction(WideStringView function_name, TVLRVariant& result_value, TVLRSQLParams* params) override;
  WideString FindStoredFunction(WideStringView function_name) override;
  TVLRStoredFunctionRef GetStoredFunctionByName(WideStringView function_name) override;
  uint64_t StoredFunctionsGeneration() override;
  TVLRStoredFunctionRef ParseStoredFunctionParams(TVLRLexer& lexer, IVLRStoredFunction* parent_function, TToken& token,
                                                std::unique_ptr<TVLRStoredFunctionCallParams>& params) override;
  void GetStoredFunctions(TStringList& function_names, TStringList& function_sql_scripts,
                          bool sort_names_by_alphabet) override;
  void GetStoredFunctions(TVLRWideStringList& function_names, TVLRWideStringList& function_sql_scripts,
                          bool sort_names_by_alphabet) override;
  void ExportStoredFunctionsToSQL(WideString& sql) override;
  // 12565 not connected; the statement's query must read tables (12570)
  // and return at least as many columns as names are given (12577); 30340
  // while no SQL processor factory is installed.
  void CreateView(WideStringView view_name, WideStringView select_statement, const TVLRWideStringList* columns,
                  bool with_check_option, WideStringView comment) override;
  // 12566 when not connected.
  void DropView(WideStringView view_name, bool cascade) override;
  // Null when not connected or there is no such view.
  std::unique_ptr<TVLRViewDef> FindView(WideStringView view_name) override;
  // Forgets the database object without disconnecting. The caller frees
  // the session (a C++ object cannot free itself safely).
  void CloseLocalSessionWithoutDatabase() override;
  // With open_view and a stored view of that name: the view's query opened
  // (30340 while no SQL processor factory is installed, 12574 without a
  // result); otherwise a new closed local cursor. Either has this session
  // and table_name.
  std::unique_ptr<TVLRCursor> CreateCursor(WideStringView table_name, bool open_view) override;

  // ---- IVLRLocalSession ----
  TVLRTransaction* Transaction() const override { return FTransaction.get(); }

  // A prepared SQL processor of this session for the statement: its default
  // database parameters from the session, RequestLive, InMemory and the
  // case rule set. 30340 while the SQL layer has installed no factory; an
  // empty statement is refused (20601).
  std::unique_ptr<TVLRSQLProcessor> InternalCreateSQLProcessor(WideStringView sql_statement);

  // The database object while connected or during a transient attachment.
  TVLRDatabaseData* DatabaseData() const { return FDatabaseData; }

  // ---- tables INSERT statements keep open ----
  // While a transaction lasts, an INSERT's target may stay open from one
  // statement to the next, so that its definitions, table object and fields
  // are made once. A table is taken back only in the transaction it was kept
  // in and while the catalog's change count is the one it was kept under;
  // kept tables close before the transaction commits or rolls back (their
  // pending counts go into it), when a cursor of this session is made on
  // their table, before a structure change of this session and when the
  // session disconnects. An open table holds its shared table lock, which
  // keeps other sessions and processes from changing its structure.
  // The kept, open table of that name, given to the caller; null when none
  // is kept or it may be stale (it is closed then).
  std::unique_ptr<TVLRTable> TakeKeptTable(WideStringView table_name);
  // Keeps the open table of a local cursor of this session; outside a
  // transaction, or for a view, the table is closed instead.
  void KeepTable(std::unique_ptr<TVLRTable> table);
  // Closes every kept table; the first failure raises after all are closed.
  void CloseKeptTables();

 private:
  // Under DatabaseDataList's lock.
  TVLRDatabaseData* FindSessionDatabase() const;
  TVLRDatabaseData* CreateDatabaseData();
  TVLRDatabaseData* FindOrCreateDatabaseData(bool& created);
  // Gives an object this session created and did not connect back: a disk
  // object frees itself when no session is connected, an in-memory one is
  // freed when free_memory_database.
  static void ReleaseCreated(TVLRDatabaseData* database_data, bool free_memory_database);
  // Runs work with the database object: the session's own while connected,
  // else one attached for the call (see the file head).
  template <class Work>
  auto WithDatabase(bool free_created_memory_database, Work work);
  void Connect();
  void Disconnect();
  // The database object or the error code with "Nil pointer occured".
  TVLRDatabaseData& Attached(int32_t code) const;

  struct TKeptTable {
    std::unique_ptr<TVLRTable> Table;
    const TVLRTransaction* Transaction;
    uint32_t CatalogChangeCount;
  };
  // Closes the kept tables of that name (all when empty).
  void CloseKept(WideStringView table_name);

  TVLRDatabaseData* FDatabaseData = nullptr;
  bool FConnectedToDatabase = false;
  std::unique_ptr<TVLRTransaction> FTransaction;
  std::vector<TKeptTable> FKeptTables;
  // The table TakeKeptTable last gave and the catalog's change count it
  // read then, for KeepTable.
  struct TTakenTable {
    const TVLRTable* Table = nullptr;
    uint32_t CatalogChangeCount = 0;
  };
  TTakenTable FTaken;
};

}  // namespace vlr
