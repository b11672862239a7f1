/*
 * Ties a session to a database object, which it finds in DatabaseDataList or creates, and passes
 * the session's work on to that object. Connect attaches the object until Disconnect, while
 * WithDatabase borrows it for a single call of an unconnected session. Operations that need a
 * connection go through Attached, which raises; several list and state calls return an empty
 * result instead. FTransaction holds the running transaction, and tables kept open between INSERT
 * statements belong to it, so commit, rollback and disconnect close them first. CreateCursor
 * yields a table cursor or the opened SELECT of a view and also feeds the SQL export.
 */
#include "dbengine/components/vlr_local_session.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "dbengine/codecs/vlr_stream.h"
#include "dbengine/components/vlr_components_messages.h"
#include "dbengine/components/vlr_local_cursor.h"
#include "dbengine/components/vlr_local_databases.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/components/vlr_sql_script_export.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/tables/disk/vlr_disk_database_data.h"
#include "dbengine/tables/memory/vlr_memory_database_data.h"
#include "dbengine/tables/temporary/vlr_temporary_database_data.h"
#include "dbengine/tables/vlr_engine_factories.h"
#include "dbengine/tables/vlr_view_def.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "support/log_calls.h"

namespace vlr {

namespace {

// Holds the list's lock for a scope, also when an exception leaves it. Finding an object and
// connecting to it must happen under one lock: in between, another session's leaving could free
// the object just found.
class TDatabaseListLock {
 public:
  TDatabaseListLock() { DatabaseDataList().Lock(); }
  ~TDatabaseListLock() { DatabaseDataList().Unlock(); }
  TDatabaseListLock(const TDatabaseListLock&) = delete;
  TDatabaseListLock& operator=(const TDatabaseListLock&) = delete;
};

// The database's name in messages: a file known only by its Unicode name
// shows that name.
WideString MessageName(const TVLRDatabaseData& data) {
  return data.DatabaseName().empty() ? data.DatabaseNameUnicode() : AnsiToWide(data.DatabaseName());
}

}  // namespace

TVLRLocalSession::TVLRLocalSession() {
  FLockParams.RetryCount = 1;
  FSessionVariables = std::make_unique<TVLRSQLParams>();
}

// No step may let an exception out of a destructor, which would end the program, so failures are
// logged and the next step still runs. Kept tables are closed here as well as in Disconnect,
// because an unconnected session never gets there.
TVLRLocalSession::~TVLRLocalSession() {
  try {
    CloseKeptTables();
  } catch (const std::exception& e) {
    LogError(u"Closing the kept tables of a freed local session", e);
  }
  try {
    if (FConnectedToDatabase) Disconnect();
  } catch (const std::exception& e) {
    LogError(u"Disconnecting a freed local session", e);
  }
  // An unfinished transaction rolls back as it goes.
  FTransaction.reset();
}

// ---- the database object ------------------------------------------------------------------

TVLRDatabaseData* TVLRLocalSession::FindSessionDatabase() const {
  // The temporary flag is tested first and so wins over the in-memory flag. In-memory databases
  // are looked up by database name, disk databases by their two file names. Null means that no
  // such object is in the list.
  if (FTemporary) return FindDatabaseData(false, true, kTemporaryDatabaseName, u"");
  if (FInMemory) return FindDatabaseData(true, false, FDatabaseName, u"");
  return FindDatabaseData(false, false, FDatabaseFileName, FDatabaseFileNameUnicode);
}

TVLRDatabaseData* TVLRLocalSession::CreateDatabaseData() {
  if (FTemporary) {
    // "TEMP" comes with the engine's start-up and is never made here.
    RaiseVLR(11761, SDatabaseDataNotFound,
             {FDatabaseName, FDatabaseFileName, FDatabaseFileNameUnicode, u"False", u"True"});
  }
  if (FInMemory) {
    auto memory = std::make_unique<TVLRMemoryDatabaseData>();
    // The component puts the database name into the file name; a session
    // the table layer makes has only the database name.
    memory->SetDatabaseName(FDatabaseFileName.empty() ? FDatabaseName : FDatabaseFileName);
    // AdoptLocalDatabase takes the list's lock again while the callers here already hold it, so
    // that lock must allow nested locking by one thread.
    return AdoptLocalDatabase(std::move(memory));
  }
  // No owner is kept for this pointer: a disk object goes through FreeIfNoSessionsConnected, which
  // each path that creates one must reach.
  auto* disk = new TVLRDiskDatabaseData();
  disk->SetDatabaseName(FDatabaseFileName);
  disk->SetDatabaseNameUnicode(FDatabaseFileNameUnicode);
  disk->Options() = FOptions;
  disk->CryptoParams() = FCryptoParams;
  // Only RetryCount and Delay are replaced; the object's other lock parameters stay as it set
  // them. A session that finds an existing object does not come here and leaves that object's
  // parameters, options and crypto parameters alone.
  TVLRLockParams lock_params = disk->LockParams();
  lock_params.RetryCount = FLockParams.RetryCount;
  lock_params.Delay = FLockParams.Delay;
  disk->SetLockParams(lock_params);
  DatabaseDataList().Add(disk);
  return disk;
}

// The caller must hold the list's lock. The created flag tells WithDatabase whether the object is
// its own to release; one that was found belongs to others and must be left.
TVLRDatabaseData* TVLRLocalSession::FindOrCreateDatabaseData(bool& created) {
  created = false;
  if (TVLRDatabaseData* found = FindSessionDatabase()) return found;
  created = true;
  return CreateDatabaseData();
}

// Undoes a creation made for a single call. A disk object goes if no session is connected. An
// in-memory object stays unless free_memory_database is set: one made for IsDatabaseEncrypted is
// freed again, one made for TableExists remains in the list.
void TVLRLocalSession::ReleaseCreated(TVLRDatabaseData* database_data, bool free_memory_database) {
  if (database_data->InMemory()) {
    if (free_memory_database) FreeLocalDatabase(database_data);
    return;
  }
  database_data->FreeIfNoSessionsConnected();
}

// A connected session works on its own object without taking the list's lock. Otherwise the lock
// is held for the whole call, work included, and the object is found or created.
// FConnectedToDatabase stays false meanwhile, so anything in the work that goes through Attached
// still raises.
template <class Work>
auto TVLRLocalSession::WithDatabase(bool free_created_memory_database, Work work) {
  if (FConnectedToDatabase) return work(*FDatabaseData);
  TDatabaseListLock lock;
  bool created = false;
  TVLRDatabaseData* database_data = FindOrCreateDatabaseData(created);
  // The call's cursors reach the object through the session.
  struct TDetach {
    TVLRLocalSession& Session;
    TVLRDatabaseData* Data;
    bool Created;
    bool FreeMemory;
    // Runs before the lock is released, as it is declared after it, and also when the work throws.
    // The session's pointer is cleared before the object may be freed, so it is never left
    // pointing at a freed one.
    ~TDetach() {
      Session.FDatabaseData = nullptr;
      if (Created) ReleaseCreated(Data, FreeMemory);
    }
  } detach{*this, database_data, created, free_created_memory_database};
  FDatabaseData = database_data;
  return work(*database_data);
}

// Each operation passes its own code, so that the shared message can be traced to its caller. A
// pointer alone is not enough: WithDatabase and CreateDatabase set FDatabaseData for a while
// without connecting.
TVLRDatabaseData& TVLRLocalSession::Attached(int32_t code) const {
  if (!FConnectedToDatabase || FDatabaseData == nullptr) RaiseVLR(code, SCompNilPointerOccured);
  return *FDatabaseData;
}

// ---- connecting -------------------------------------------------------------------------

void TVLRLocalSession::SetConnected(bool value) {
  // Setting the state the session already has does nothing, so a second connect cannot count the
  // session twice in the database object.
  if (value == FConnectedToDatabase) return;
  if (value) {
    Connect();
  } else {
    Disconnect();
  }
}

void TVLRLocalSession::Connect() {
  TDatabaseListLock lock;
  FTransaction.reset();
  bool created = false;
  TVLRDatabaseData* database_data = FindOrCreateDatabaseData(created);
  // Set before ConnectSession, so that code called from there can reach the object through the
  // session. The connected flag follows only after success.
  FDatabaseData = database_data;
  try {
    database_data->ConnectSession(this);
  } catch (...) {
    FDatabaseData = nullptr;
    // Also right for an object that was found, not created: it stays while other sessions are
    // connected and goes only if this failed attempt leaves it without any.
    database_data->FreeIfNoSessionsConnected();
    throw;
  }
  FConnectedToDatabase = true;
}

void TVLRLocalSession::Disconnect() {
  // Kept tables close first, while the session is still attached and before the list's lock is
  // taken. A failure is only logged, because the rest of the disconnect has to happen anyway.
  try {
    CloseKeptTables();
  } catch (const std::exception& e) {
    LogError(u"Closing the kept tables of a disconnecting session", e);
  }
  TDatabaseListLock lock;
  // Freeing an unfinished transaction rolls it back (a failure is logged).
  FTransaction.reset();
  // The session is marked as unconnected before the object is told. If DisconnectSession raises,
  // the session is still detached, and another Disconnect finds a null pointer and returns.
  TVLRDatabaseData* database_data = FDatabaseData;
  FDatabaseData = nullptr;
  FConnectedToDatabase = false;
  if (database_data == nullptr) return;
  try {
    database_data->DisconnectSession(this);
  } catch (...) {
    // The object is given its chance to go on the failing path too, before the exception
    // continues; otherwise a disk object could stay in the list with nobody to free it.
    database_data->FreeIfNoSessionsConnected();
    throw;
  }
  database_data->FreeIfNoSessionsConnected();
}

void TVLRLocalSession::CreateDatabase() {
  TDatabaseListLock lock;
  // An object already in the list means the database is in use by some session or, for an
  // in-memory one, exists already.
  if (FindSessionDatabase() != nullptr) RaiseVLR(20092, SDatabaseAlreadyOpen);
  TVLRDatabaseData* database_data = CreateDatabaseData();
  // The session borrows the object for this call only and is not connected afterwards: a separate
  // Connect has to follow.
  FDatabaseData = database_data;
  try {
    database_data->CreateDatabase(this);
  } catch (...) {
    FDatabaseData = nullptr;
    // With false, a new in-memory database stays in the list, also after a failure. A disk object
    // is let go if no session is connected, and Connect later makes a fresh one for the file.
    ReleaseCreated(database_data, false);
    throw;
  }
  FDatabaseData = nullptr;
  ReleaseCreated(database_data, false);
}

// Only drops the link: DisconnectSession is not called and the object is not freed.
void TVLRLocalSession::CloseLocalSessionWithoutDatabase() {
  FDatabaseData = nullptr;
  FConnectedToDatabase = false;
}

// ---- questions and forwarded operations -----------------------------------------------------

void TVLRLocalSession::FlushFileBuffers() { Attached(11235).FlushFileBuffers(); }

double TVLRLocalSession::GetFormatVersion() {
  return WithDatabase(false, [&](TVLRDatabaseData& data) { return data.GetFormatVersion(this); });
}

int32_t TVLRLocalSession::GetTotalPageCount() {
  return WithDatabase(false, [&](TVLRDatabaseData& data) { return data.GetTotalPageCount(this); });
}

int32_t TVLRLocalSession::GetFreePageCount() {
  return WithDatabase(false, [&](TVLRDatabaseData& data) { return data.GetFreePageCount(this); });
}

bool TVLRLocalSession::IsDatabaseEncrypted() {
  return WithDatabase(true, [&](TVLRDatabaseData& data) { return data.IsDatabaseEncrypted(this); });
}

bool TVLRLocalSession::IsDatabaseEncryptedByPassword() {
  return WithDatabase(true, [&](TVLRDatabaseData& data) { return data.IsDatabaseEncryptedByPassword(this); });
}

bool TVLRLocalSession::IsCryptoParamsValid() {
  return WithDatabase(true, [&](TVLRDatabaseData& data) { return data.IsCryptoParamsValid(this); });
}

// An in-memory database exists when its object is in the list. For the rest only the presence of
// the file is checked; it is not opened, so true does not mean that it holds a valid database.
bool TVLRLocalSession::GetDatabaseExists() {
  if (FInMemory) {
    TDatabaseListLock lock;
    return FindDatabaseData(true, false, FDatabaseName, u"") != nullptr;
  }
  return FileExistsAnsiOrUnicode(FDatabaseFileName, FDatabaseFileNameUnicode);
}

void TVLRLocalSession::GetTablesList(TVLRWideStringList& list) {
  // Without a connection the caller's list stays exactly as it was; it is not cleared.
  if (FConnectedToDatabase) FDatabaseData->GetTablesList(this, list);
}

TVLRTableInfoArray TVLRLocalSession::GetTablesInfo(bool sort_by_table_name) {
  if (!FConnectedToDatabase) return {};
  return FDatabaseData->GetTablesInfo(sort_by_table_name);
}

TVLRTableState TVLRLocalSession::GetTableState(WideStringView table_name) {
  if (!FConnectedToDatabase) return {};
  return FDatabaseData->GetTableState(table_name);
}

bool TVLRLocalSession::TableExists(WideStringView table_name) {
  return WithDatabase(false, [&](TVLRDatabaseData& data) { return data.TableExists(this, table_name); });
}

WideString TVLRLocalSession::ExportDatabaseToSQL(bool export_structure, bool add_drop_table_command,
                                                bool export_indexes, bool add_drop_index_command, bool export_data,
                                                bool export_blob_fields, bool use_brackets_for_names,
                                                bool export_foreign_keys, bool export_stored_functions,
                                                bool export_views) {
  // The flags are matched to the option fields by position, so this order must follow the order in
  // which the struct declares them.
  const TVLRSQLExportOptions options{export_structure, add_drop_table_command, export_indexes, add_drop_index_command,
                                     export_data,      export_blob_fields,     use_brackets_for_names,
                                     export_foreign_keys};
  TVLRWideStringList names(0, 100, 10);
  GetTablesList(names);
  WideString sql;
  if (names.Count() == 0) return sql;
  // Foreign keys are gathered apart and appended after the last table. Written with each table, a
  // key could name a table the script has not created yet.
  WideString foreign_keys_sql;
  for (int32_t i = 0; i < names.Count(); ++i) {
    const WideString name = names.GetStrings(i);
    // Asked first, so that skipping views needs no SQL processor.
    if (!export_views && FindView(name)) continue;
    std::unique_ptr<TVLRCursor> cursor = CreateCursor(name, export_views);
    cursor->SetExclusive(false);
    cursor->SetReadOnly(true);
    cursor->SetInMemory(InMemory());
    cursor->SetTemporary(Temporary());
    // CreateCursor has already opened a view's SELECT, so the view is exported at once and skips
    // the opening and closing that a table needs.
    if (cursor->IsView()) {
      ExportTableScript(*cursor, options, sql, foreign_keys_sql);
      continue;
    }
    cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    // Declared after the cursor, so the table closes before the cursor is freed, also when the
    // export throws. A failed close is logged, since an exception leaving a destructor during
    // unwinding would end the program.
    struct TClose {
      TVLRCursor& Cursor;
      ~TClose() {
        try {
          Cursor.CloseTable();
        } catch (const std::exception& e) {
          LogError(u"Closing a table after its SQL export", e);
        }
      }
    } close{*cursor};
    ExportTableScript(*cursor, options, sql, foreign_keys_sql);
  }
  if (export_foreign_keys) sql += kCrLfWide + foreign_keys_sql;
  // The memory databases' routines are not part of this build yet: such a
  // database has no routine manager and nothing to export.
  if (export_stored_functions && !(InMemory() && Attached(12139).StoredFunctionsManager() == nullptr)) {
    TVLRWideStringList routine_names(0, 100, 10);
    TVLRWideStringList routine_texts(0, 100, 10);
    // Stored order: a routine follows the routines it calls.
    GetStoredFunctions(routine_names, routine_texts, false);
    sql += ExportRoutinesScript(routine_texts);
  }
  return sql;
}

void TVLRLocalSession::LoadDatabaseFromStream(TStream& stream) {
  WithDatabase(false, [&](TVLRDatabaseData& data) { data.LoadDatabaseFromStream(this, stream); });
}

void TVLRLocalSession::SaveDatabaseToStream(TStream& stream, TVLRCompressionAlgorithm compression_algorithm,
                                            uint8_t compression_mode, int32_t block_size) {
  WithDatabase(false, [&](TVLRDatabaseData& data) {
    data.SaveDatabaseToStream(this, stream, compression_algorithm, compression_mode, block_size);
  });
}

void TVLRLocalSession::MakeExeDatabase(WideStringView exe_file_name, WideStringView exe_database_file_name) {
  WithDatabase(true, [&](TVLRDatabaseData& data) { data.MakeExeDatabase(this, exe_file_name, exe_database_file_name); });
}

void TVLRLocalSession::RemoveDatabaseFromExe() {
  WithDatabase(true, [&](TVLRDatabaseData& data) { data.RemoveDatabaseFromExe(this); });
}

bool TVLRLocalSession::IsVelmorantDatabaseFile() {
  return WithDatabase(true, [&](TVLRDatabaseData& data) { return data.IsVelmorantDatabaseFile(this); });
}

// ---- transactions -------------------------------------------------------------------------

void TVLRLocalSession::StartTransaction() {
  TVLRDatabaseData& data = Attached(10813);
  // One transaction per session: a second start raises instead of nesting.
  if (FTransaction) RaiseVLR(10814, STransactionAlreadyStarted, {MessageName(data)});
  {
    TDatabaseListLock lock;
    // Only the temporary database is refused here; an in-memory database passes this check.
    if (data.DatabaseName() == kTemporaryDatabaseName) RaiseVLR(10831, SOnlyDiskDatabasesTransaction);
  }
  FTransaction = std::make_unique<TVLRTransaction>(*this, data);
}

void TVLRLocalSession::Commit(bool flush_file_buffers) {
  TVLRDatabaseData& data = Attached(10815);
  if (!FTransaction) RaiseVLR(10816, STransactionNotStarted, {MessageName(data)});
  // Tables kept for INSERT statements must be closed before the commit. An exception from here
  // leaves the transaction open, so the caller can still roll back.
  CloseKeptTables();
  // A commit that fails has rolled back: the session leaves the transaction
  // either way, or every later start would find one still open. The tables
  // see the session in its transaction until the commit returns.
  try {
    FTransaction->Commit(flush_file_buffers);
  } catch (...) {
    FTransaction.reset();
    throw;
  }
  FTransaction.reset();
}

void TVLRLocalSession::Rollback() {
  TVLRDatabaseData& data = Attached(10817);
  if (!FTransaction) RaiseVLR(10818, STransactionNotStarted, {MessageName(data)});
  try {
    // Unlike in Commit, a failing close is only logged: the rollback must still run, or the
    // session would stay in its transaction.
    CloseKeptTables();
  } catch (const std::exception& e) {
    LogError(u"Closing the kept tables before a rollback", e);
  }
  // A table that fails to roll back raises after the others rolled back: the
  // transaction is over either way.
  try {
    FTransaction->Rollback();
  } catch (...) {
    FTransaction.reset();
    throw;
  }
  FTransaction.reset();
}

void TVLRLocalSession::RemoveAllLocks() {
  if (FConnectedToDatabase) FDatabaseData->RemoveAllLocks(FSessionID);
}

void TVLRLocalSession::ClearCache() {
  if (FConnectedToDatabase) FDatabaseData->ClearCache();
}

WideString TVLRLocalSession::GetTableComment(WideStringView table_name) {
  if (!FConnectedToDatabase) return {};
  return FDatabaseData->GetTableComment(table_name);
}

// A session without a connection raises here, while GetTableComment answers it with an empty text.
void TVLRLocalSession::SetTableComment(WideStringView table_name, WideStringView comment) {
  Attached(11969).SetTableComment(table_name, comment);
}

// ---- stored routines ------------------------------------------------------------------------

void TVLRLocalSession::CreateStoredFunction(WideStringView sql_script) {
  Attached(12000).CreateStoredFunction(this, sql_script);
}

void TVLRLocalSession::CreateStoredFunction(const TVLRStoredFunctionRef& stored_function, WideStringView sql_script) {
  Attached(12104).CreateStoredFunction(stored_function, sql_script);
}

void TVLRLocalSession::ParseStoredFunction(TVLRLexer& lexer, TToken& token,
                                           TVLRStoredFunctionRef& stored_function,
                                           WideString& sql_script) {
  // Cleared before anything can raise, so a failed call never leaves an earlier script in the
  // caller's string.
  sql_script.clear();
  Attached(12108).ParseStoredFunction(this, lexer, token, stored_function, sql_script);
}

void TVLRLocalSession::DropStoredFunction(WideStringView function_name) {
  Attached(12001).DropStoredFunction(this, function_name);
}

void TVLRLocalSession::AlterStoredFunction(WideStringView function_name, WideStringView new_sql_script) {
  Attached(12209).AlterStoredFunction(this, function_name, new_sql_script);
}

void TVLRLocalSession::AlterStoredFunctionRename(WideStringView function_name, WideStringView new_function_name) {
  Attached(12223).AlterStoredFunctionRename(this, function_name, new_function_name);
}

bool TVLRLocalSession::ExecuteStoredFunction(WideStringView function_name, TVLRVariant& result_value,
                                             TVLRSQLParams* params) {
  return Attached(12002).ExecuteStoredFunction(this, function_name, result_value, params);
}

WideString TVLRLocalSession::FindStoredFunction(WideStringView function_name) {
  return Attached(12003).FindStoredFunction(function_name);
}

TVLRStoredFunctionRef TVLRLocalSession::GetStoredFunctionByName(WideStringView function_name) {
  return Attached(12475).GetStoredFunctionByName(function_name, this);
}

uint64_t TVLRLocalSession::StoredFunctionsGeneration() {
  // Unattached, the look-up itself raises.
  if (!FConnectedToDatabase || FDatabaseData == nullptr) return 0;
  return FDatabaseData->StoredFunctionsGeneration();
}

TVLRStoredFunctionRef TVLRLocalSession::ParseStoredFunctionParams(TVLRLexer& lexer, IVLRStoredFunction* parent_function,
                                                                TToken& token,
                                                                std::unique_ptr<TVLRStoredFunctionCallParams>& params) {
  return Attached(12090).ParseStoredFunctionParams(this, lexer, parent_function, token, params);
}

void TVLRLocalSession::GetStoredFunctions(TStringList& function_names, TStringList& function_sql_scripts,
                                          bool sort_names_by_alphabet) {
  Attached(12004).GetStoredFunctions(function_names, function_sql_scripts, sort_names_by_alphabet);
}

void TVLRLocalSession::GetStoredFunctions(TVLRWideStringList& function_names, TVLRWideStringList& function_sql_scripts,
                                          bool sort_names_by_alphabet) {
  Attached(12005).GetStoredFunctions(function_names, function_sql_scripts, sort_names_by_alphabet);
}

void TVLRLocalSession::ExportStoredFunctionsToSQL(WideString& sql) { Attached(12139).ExportStoredFunctionsToSQL(sql); }

// ---- views, processors and cursors ------------------------------------------------------------

std::unique_ptr<TVLRSQLProcessor> TVLRLocalSession::InternalCreateSQLProcessor(WideStringView sql_statement) {
  // The case setting and the database parameters go in before PrepareStatement, so that the
  // statement is prepared against this session's database. The result is prepared but not opened.
  // An empty statement is refused with its own code.
  std::unique_ptr<TVLRSQLProcessor> processor = CreateSQLProcessor();
  processor->SetCaseInsensitive(FCaseInsensitive);
  SetDatabaseParams(processor->DefaultDatabaseParams());
  processor->SetRequestLive(true);
  processor->SetInMemory(FInMemory);
  if (sql_statement.empty()) RaiseVLR(kEmptySQLStatementCode, SEmptySQLStatement);
  processor->PrepareStatement(sql_statement);
  return processor;
}

void TVLRLocalSession::CreateView(WideStringView view_name, WideStringView select_statement,
                                  const TVLRWideStringList* columns, bool with_check_option, WideStringView comment) {
  // The SELECT is opened once before the view is stored, which proves that it runs and gives the
  // tables it uses and its number of columns. A statement that names no table is refused.
  TVLRDatabaseData& data = Attached(12565);
  TVLRWideStringList table_names(0, 100, 10);
  int32_t column_count = 0;
  {
    // The inner scope frees the processor, and the query it opened, before the view is written.
    std::unique_ptr<TVLRSQLProcessor> processor = InternalCreateSQLProcessor(select_statement);
    if (TVLRCursor* cursor = processor->OpenQuery(&table_names)) column_count = cursor->VisibleFieldDefs().Count();
  }
  if (table_names.Count() == 0) RaiseVLR(12570, SViewNoTablesReturned, {view_name, select_statement});
  // Fewer names than columns are allowed. Over a SELECT of three columns, two names rename the
  // first two when the view is opened, while four names raise here.
  if (columns != nullptr && columns->Count() > column_count) {
    RaiseVLR(12577, SViewInvalidColumnsCount, {view_name, columns->Count(), column_count, select_statement});
  }
  const TVLRViewDef view_def(view_name, select_statement, table_names, columns, with_check_option, comment);
  data.CreateView(this, view_name, view_def);
}

void TVLRLocalSession::DropView(WideStringView view_name, bool cascade) {
  Attached(12566).DropView(this, view_name, cascade);
}

std::unique_ptr<TVLRViewDef> TVLRLocalSession::FindView(WideStringView view_name) {
  // Null also stands for "no connection", so CreateCursor then treats the name as a table's.
  if (!FConnectedToDatabase) return nullptr;
  return FDatabaseData->FindView(this, view_name);
}

// ---- tables INSERT statements keep open ------------------------------------------------------

std::unique_ptr<TVLRTable> TVLRLocalSession::TakeKeptTable(WideStringView table_name) {
  // Hands out a table that KeepTable stored under this name, if it can still be used, and passes
  // its ownership to the caller. Null tells the caller to open the table itself. FTaken is reset
  // first, so that it never describes a table from an earlier call.
  FTaken = {};
  for (auto it = FKeptTables.begin(); it != FKeptTables.end(); ++it) {
    if (!SameText(it->Table->GetTableName(), table_name)) continue;
    std::unique_ptr<TVLRTable> table = std::move(it->Table);
    // The table must have been kept in the transaction that runs now and still be open. Comparing
    // addresses is enough because commit and rollback close the kept tables before their
    // transaction is freed.
    bool current = it->Transaction == FTransaction.get() && FTransaction != nullptr && FDatabaseData != nullptr &&
                   table->GetActive();
    uint32_t count = 0;
    if (current) {
      // The change count is read only once the cheap tests have passed. A table kept at count 7 is
      // stale when the count is now 8: the catalog changed, and the open table may no longer match
      // it.
      count = FDatabaseData->CatalogChangeCount();
      current = count == it->CatalogChangeCount;
    }
    // The entry goes in both cases: a usable table now belongs to the caller, a stale one is
    // closed below. Using a table again therefore takes another KeepTable.
    FKeptTables.erase(it);
    if (current) {
      FTaken = {table.get(), count};
      return table;
    }
    table->Close();
    return nullptr;
  }
  return nullptr;
}

// Takes ownership in every case. A table is closed instead of kept when no transaction runs, when
// its cursor is not a local one of this session, when it shows a view, or when it is not open.
void TVLRLocalSession::KeepTable(std::unique_ptr<TVLRTable> table) {
  auto* cursor = dynamic_cast<TVLRLocalCursor*>(table->Handle());
  if (FTransaction == nullptr || FDatabaseData == nullptr || cursor == nullptr || cursor->Session() != this ||
      cursor->IsView() || !table->GetActive()) {
    table->Close();
    return;
  }
  // The table taken for this statement is kept with the count read when it
  // was taken: the file is not asked again, and a change since then only
  // makes the next statement open the table anew.
  const uint32_t count = FTaken.Table == table.get() ? FTaken.CatalogChangeCount : FDatabaseData->CatalogChangeCount();
  FTaken = {};
  // Leaves at most one kept table per name, so TakeKeptTable may stop at its first match.
  CloseKept(table->GetTableName());
  FKeptTables.push_back({std::move(table), FTransaction.get(), count});
}

// An empty name matches every kept table.
void TVLRLocalSession::CloseKeptTables() { CloseKept(WideStringView()); }

// Closes all matching tables even if some fail. The first exception is held back and raised at the
// end, when no matching entry is left.
void TVLRLocalSession::CloseKept(WideStringView table_name) {
  std::exception_ptr first;
  for (auto it = FKeptTables.begin(); it != FKeptTables.end();) {
    if (!table_name.empty() && !SameText(it->Table->GetTableName(), table_name)) {
      ++it;
      continue;
    }
    // The table leaves the list before it is closed, so one whose close fails is still freed and
    // is not tried again.
    std::unique_ptr<TVLRTable> table = std::move(it->Table);
    it = FKeptTables.erase(it);
    try {
      table->Close();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

// Returns a table's cursor unopened, with only its name and session set; the caller chooses the
// modes and opens it. With open_view set and a view of that name, the cursor returned is already
// open on the view's SELECT. A name that is no view falls through to a plain local cursor, so a
// missing table shows only when it is opened.
std::unique_ptr<TVLRCursor> TVLRLocalSession::CreateCursor(WideStringView table_name, bool open_view) {
  // A kept table of that name closes first: the new cursor may be one that
  // must have the table to itself (a structure change, a drop).
  if (!FKeptTables.empty()) CloseKept(table_name);
  std::unique_ptr<TVLRCursor> cursor;
  if (open_view) {
    if (std::unique_ptr<TVLRViewDef> view = FindView(table_name)) {
      std::unique_ptr<TVLRSQLProcessor> processor = InternalCreateSQLProcessor(view->SelectStatement());
      // A stored view's text opens as it was stored.
      processor->SetCheckStatementEnd(false);
      // The cursor is taken out of the processor, which is freed at the end of this block and must
      // not take the cursor with it.
      if (processor->OpenQuery(nullptr) != nullptr) cursor = processor->ResetRootAOCursorInResultDataset();
      if (!cursor) RaiseVLR(12574, SViewNoCursorReturned, {table_name, view->SelectStatement()});
      cursor->SetIsView(true);
      cursor->SetIsViewWithCheckOption(view->WithCheckOption());
      cursor->SetViewName(view->Name());
      cursor->SetComment(view->Comment());
      cursor->SetViewSelect(view->SelectStatement());
      const TVLRObjectNameArray& names = view->ColumnNames();
      WideString joined;
      // Builds the column list as one text, such as "A,B" for two names, and an empty text for a
      // view without its own names.
      for (int32_t i = 0; i < names.Count(); ++i) {
        if (i > 0) joined += u",";
        joined += names.GetString(i);
      }
      cursor->SetViewColumns(joined);
      TVLRFieldDefs& visible = cursor->VisibleFieldDefs();
      // Bounded by the shorter of the two lists: columns beyond the stored names keep the names
      // the SELECT gave them, and surplus names are ignored.
      for (int32_t i = 0; i < std::min(names.Count(), visible.Count()); ++i) {
        visible.GetDef(i)->SetName(names.GetString(i));
      }
    }
  }
  if (!cursor) cursor = std::make_unique<TVLRLocalCursor>();
  // Applies to a view's cursor too, which thereby carries the requested name as its table name and
  // belongs to this session.
  cursor->SetTableName(table_name);
  cursor->SetSession(this);
  return cursor;
}

}  // namespace vlr
