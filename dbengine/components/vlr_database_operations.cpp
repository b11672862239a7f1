// TVLRDatabase: the catalogue, stored functions, views, transactions, the
// encryption and executable-database tests, and the event raisers.
#include <exception>
#include <memory>

#include "dbengine/codecs/vlr_stream.h"
#include "dbengine/components/vlr_components_messages.h"
#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_database_internal.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/tables/vlr_base_session.h"
#include "platform/db/database_error.h"
#include "platform/rtl/string_list.h"

namespace vlr {

// ---- catalogue -------------------------------------------------------------------------------

void TVLRDatabase::GetTablesList(TVLRWideStringList* list) {
  // Checked before connecting, so a null list never opens the database.
  if (list == nullptr) RaiseVLR(10877, SCompNilPointerOccured);
  // Cleared before the connection is tried: if opening fails, the caller is left with an empty
  // list, not with old names.
  list->Clear();
  WithConnection([&](TVLRBaseSession& handle) { handle.GetTablesList(*list); });
}

// Collects into a list of its own and touches the caller's only once all names have arrived, so
// here an error leaves the old content in place, unlike in the overload above.
void TVLRDatabase::GetTablesList(TStringList* list) {
  if (list == nullptr) RaiseVLR(11952, SCompNilPointerOccured);
  TVLRWideStringList names(0, 100, 10);
  GetTablesList(&names);
  list->Clear();
  names.ExportToTstrings(list);
}

// Opens the database for the call if need be. The result is built before WithConnection closes the
// database again.
TVLRTableInfoArray TVLRDatabase::GetTablesInfo(bool sort_by_table_name) {
  return WithConnection([&](TVLRBaseSession& handle) { return handle.GetTablesInfo(sort_by_table_name); });
}

// A database that cannot be opened raises here, while TableExists answers false.
TVLRTableState TVLRDatabase::GetTableState(WideStringView table_name) {
  return WithConnection([&](TVLRBaseSession& handle) { return handle.GetTableState(table_name); });
}

// Does not use WithConnection, which would raise when the database cannot be opened. An empty name
// and a failed open both give false, but an error in the lookup itself reaches the caller.
bool TVLRDatabase::TableExists(WideStringView table_name) {
  if (table_name.empty()) return false;
  // A connection that was already there is used and left open.
  if (GetConnected()) return FHandle->TableExists(table_name);
  try {
    Open();
  } catch (const std::exception&) {
    // A database that cannot open holds no table.
    return false;
  }
  // Open can return without an error and without a connection, and then there is no handle to ask.
  if (!GetConnected()) return false;
  bool exists = false;
  try {
    exists = FHandle->TableExists(table_name);
  } catch (...) {
    // Closed on the error path too, so the component ends as it began, not connected.
    Close();
    throw;
  }
  // Kept outside the try, so an error in closing does not lead to a second Close. Such an error
  // reaches the caller, whereas WithConnection only logs it.
  Close();
  return exists;
}

WideString TVLRDatabase::GetTableComment(WideStringView table_name) {
  // Unlike the table lists above, comments need a connection that is already open: nothing is
  // opened for the call, and the check stands before FHandle is used.
  CheckConnected();
  return FHandle->GetTableComment(table_name);
}

void TVLRDatabase::SetTableComment(WideStringView table_name, WideStringView comment) {
  CheckConnected();
  FHandle->SetTableComment(table_name, comment);
}

void TVLRDatabase::FlushFileBuffers() {
  CheckConnected();
  FHandle->FlushFileBuffers();
}

// ---- stored functions and views ----------------------------------------------------------------

void TVLRDatabase::CreateStoredFunction(WideStringView sql_script) {
  // The stored function and view calls that go to the handle all follow this pattern: raise when
  // not connected, then pass the arguments on unchanged. Errors in the script come from the
  // handle.
  CheckConnected();
  FHandle->CreateStoredFunction(sql_script);
}

void TVLRDatabase::DropStoredFunction(WideStringView function_name) {
  CheckConnected();
  FHandle->DropStoredFunction(function_name);
}

void TVLRDatabase::AlterStoredFunction(WideStringView function_name, WideStringView new_sql_script) {
  CheckConnected();
  FHandle->AlterStoredFunction(function_name, new_sql_script);
}

// The session argument is ignored; the rename goes through this component's own handle whichever
// session is passed.
void TVLRDatabase::AlterStoredFunctionRename(TVLRSession* /*session*/, WideStringView function_name,
                                             WideStringView new_function_name) {
  CheckConnected();
  FHandle->AlterStoredFunctionRename(function_name, new_function_name);
}

// The value comes back through result_value, while the return value is the handle's own answer.
// params is passed on unchecked, null included.
bool TVLRDatabase::ExecuteStoredFunction(WideStringView function_name, TVLRVariant& result_value,
                                         TVLRSQLParams* params) {
  CheckConnected();
  return FHandle->ExecuteStoredFunction(function_name, result_value, params);
}

WideString TVLRDatabase::FindStoredFunction(WideStringView function_name) {
  CheckConnected();
  return FHandle->FindStoredFunction(function_name);
}

// Both lists come as references, so there is no null test as in GetTablesList. The overload below
// does the same for Unicode lists.
void TVLRDatabase::GetStoredFunctions(TStringList& function_names, TStringList& function_sql_scripts,
                                      bool sort_names_by_alphabet) {
  CheckConnected();
  FHandle->GetStoredFunctions(function_names, function_sql_scripts, sort_names_by_alphabet);
}

void TVLRDatabase::GetStoredFunctions(TVLRWideStringList& function_names, TVLRWideStringList& function_sql_scripts,
                                      bool sort_names_by_alphabet) {
  CheckConnected();
  FHandle->GetStoredFunctions(function_names, function_sql_scripts, sort_names_by_alphabet);
}

void TVLRDatabase::ExportStoredFunctionsToSQL(WideString& sql) {
  CheckConnected();
  FHandle->ExportStoredFunctionsToSQL(sql);
}

bool TVLRDatabase::IsStoredFunctionManagerExists() {
  // Files before format 5.1 have no stored functions.
  constexpr double kFirstFormatWithStoredFunctions = 5.099999999;
  // The bound lies just under 5.1 so that a version stored as a slightly smaller double still
  // passes: 5.1 gives true, 5.0 gives false. An in-memory database gives true without its version
  // being read.
  return FInMemory || GetFormatVersion() >= kFirstFormatWithStoredFunctions;
}

// columns is handed on as it is, null included, so what a missing column list means is decided by
// the handle.
void TVLRDatabase::CreateView(WideStringView view_name, WideStringView select_statement,
                              const TVLRWideStringList* columns, bool with_check_option, WideStringView comment) {
  CheckConnected();
  FHandle->CreateView(view_name, select_statement, columns, with_check_option, comment);
}

void TVLRDatabase::DropView(WideStringView view_name, bool cascade) {
  CheckConnected();
  FHandle->DropView(view_name, cascade);
}

// ---- transactions --------------------------------------------------------------------------------

void TVLRDatabase::StartTransaction() {
  // The transaction belongs to the handle, not to this component. Other components can hold the
  // same handle, and they then share the transaction.
  CheckConnected();
  FHandle->StartTransaction();
}

// The flag goes to the handle with the commit; FlushFileBuffers above is the separate call for
// flushing without one.
void TVLRDatabase::Commit(bool flush_file_buffers) {
  CheckConnected();
  FHandle->Commit(flush_file_buffers);
}

void TVLRDatabase::Rollback() {
  CheckConnected();
  FHandle->Rollback();
}

// Raises on a closed database instead of answering false, so a caller that may be closed has to
// test the connection first.
bool TVLRDatabase::InTransaction() {
  CheckConnected();
  return FHandle->InTransaction();
}

// ---- maintenance ---------------------------------------------------------------------------------

void TVLRDatabase::RemoveAllLocks() {
  // Without a handle this does nothing and raises nothing, unlike the calls that begin with
  // CheckConnected.
  if (FHandle) FHandle->RemoveAllLocks();
}

// Also silent without a handle, so it can be called on a closed database.
void TVLRDatabase::ClearCache() {
  if (FHandle) FHandle->ClearCache();
}

// The file is tested before the names, so a missing file is the first error reported. The question
// goes to the handle the component already has, or else to one made for this call, so the database
// need not be open.
bool TVLRDatabase::IsDatabaseEncrypted() {
  if (!FileExistsAnsiOrUnicode(FDatabaseFileName, FDatabaseFileNameUnicode)) {
    RaiseVLR(10735, SDatabaseFileNotExists, {FileNameInUse()});
  }
  CheckDatabaseName();
  CheckSessionName(true);
  return WithQuestionHandle([](TVLRBaseSession& handle) { return handle.IsDatabaseEncrypted(); });
}

// Same steps as IsDatabaseEncrypted with an error code of its own: 10736 here and 10735 there tell
// which question failed.
bool TVLRDatabase::IsDatabaseEncryptedByPassword() {
  if (!FileExistsAnsiOrUnicode(FDatabaseFileName, FDatabaseFileNameUnicode)) {
    RaiseVLR(10736, SDatabaseFileNotExists, {FileNameInUse()});
  }
  CheckDatabaseName();
  CheckSessionName(true);
  return WithQuestionHandle([](TVLRBaseSession& handle) { return handle.IsDatabaseEncryptedByPassword(); });
}

bool TVLRDatabase::IsCryptoParamsValid() {
  if (!FileExistsAnsiOrUnicode(FDatabaseFileName, FDatabaseFileNameUnicode)) {
    RaiseVLR(10737, SDatabaseFileNotExists, {FileNameInUse()});
  }
  CheckDatabaseName();
  CheckSessionName(true);
  return WithQuestionHandle([&](TVLRBaseSession& handle) {
    // Has to come before the test, which judges the parameters the handle holds. If the component
    // already has a handle, they are set on that very handle and not on a copy.
    FCryptoParamsEditor.GetCryptoParams(handle.CryptoParams());
    return handle.IsCryptoParamsValid();
  });
}

// Here the names are checked first and a missing file is an answer, false, where the encryption
// questions raise.
bool TVLRDatabase::IsVelmorantDatabaseFile() {
  CheckDatabaseName();
  CheckSessionName(true);
  if (!FileExistsAnsiOrUnicode(FDatabaseFileName, FDatabaseFileNameUnicode)) return false;
  return WithQuestionHandle([](TVLRBaseSession& handle) { return handle.IsVelmorantDatabaseFile(); });
}

// Needs a closed component with an existing file and the exclusive setting. Each condition is
// tested before the session is locked, so a refusal never waits for that lock.
void TVLRDatabase::MakeExeDatabase(WideStringView exe_file_name, WideStringView exe_database_file_name) {
  CheckDatabaseName();
  CheckSessionName(true);
  CheckClosed();
  if (!FileExistsAnsiOrUnicode(FDatabaseFileName, FDatabaseFileNameUnicode)) {
    RaiseVLR(11286, SDatabaseFileNotExists, {FileNameInUse()});
  }
  // Tests the setting of this component only; nothing has been opened at this point.
  if (!FExclusive) RaiseVLR(11287, SDatabaseNotExclusive, {FileNameInUse()});
  // Declared before the handle is made, so the lock also covers the handle's destruction.
  TSessionLock lock(*FSession);
  CreateSessionHandle()->MakeExeDatabase(exe_file_name, exe_database_file_name);
}

// Takes no file name: it works on the file this component is set to, under the same conditions as
// MakeExeDatabase but with separate error codes.
void TVLRDatabase::RemoveDatabaseFromExe() {
  CheckDatabaseName();
  CheckSessionName(true);
  CheckClosed();
  if (!FileExistsAnsiOrUnicode(FDatabaseFileName, FDatabaseFileNameUnicode)) {
    RaiseVLR(11297, SDatabaseFileNotExists, {FileNameInUse()});
  }
  if (!FExclusive) RaiseVLR(11299, SDatabaseNotExclusive, {FileNameInUse()});
  TSessionLock lock(*FSession);
  CreateSessionHandle()->RemoveDatabaseFromExe();
}

// All four overloads end in an error. On a closed database CheckConnected raises first, so "not
// supported" is reported only while connected.
void TVLRDatabase::SendMessage(AnsiStringView /*message*/) {
  CheckConnected();
  DatabaseError(SDatabaseOperationNotSupported, this);
}

void TVLRDatabase::SendMessage(WideStringView /*message*/) {
  CheckConnected();
  DatabaseError(SDatabaseOperationNotSupported, this);
}

// Neither the buffer nor its size is read.
void TVLRDatabase::SendMessage(const void* /*buffer*/, int32_t /*buffer_size*/) {
  CheckConnected();
  DatabaseError(SDatabaseOperationNotSupported, this);
}

// Nothing is read from the stream, so its position stays where it was.
void TVLRDatabase::SendMessage(TStream& /*stream*/) {
  CheckConnected();
  DatabaseError(SDatabaseOperationNotSupported, this);
}

// ---- event raisers -------------------------------------------------------------------------------

void TVLRDatabase::DoBeforeInsertRecord(TDataSet& sender, WideStringView table_name,
                                        const TVLRArrayOfTVLRVariant& field_values, bool& abort) {
  // Reset before the handler runs, so a true left over in the caller's variable cannot cancel the
  // insert. With no handler assigned the answer is to go on.
  abort = false;
  if (BeforeInsertRecord) BeforeInsertRecord(sender, table_name, field_values, abort);
}

// There is no abort here: a handler can take note of the insert but cannot refuse it through this
// event.
void TVLRDatabase::DoAfterInsertRecord(TDataSet& sender, WideStringView table_name,
                                       const TVLRArrayOfTVLRVariant& field_values) {
  if (AfterInsertRecord) AfterInsertRecord(sender, table_name, field_values);
}

void TVLRDatabase::DoBeforeUpdateRecord(TDataSet& sender, WideStringView table_name,
                                        const TVLRArrayOfTVLRVariant& old_values,
                                        const TVLRArrayOfTVLRVariant& new_values, bool& abort) {
  // Cleared for the same reason as for inserts. Old and new values are both const, so a handler
  // can compare or refuse them but not change them.
  abort = false;
  if (BeforeUpdateRecord) BeforeUpdateRecord(sender, table_name, old_values, new_values, abort);
}

void TVLRDatabase::DoAfterUpdateRecord(TDataSet& sender, WideStringView table_name,
                                       const TVLRArrayOfTVLRVariant& old_values,
                                       const TVLRArrayOfTVLRVariant& new_values) {
  if (AfterUpdateRecord) AfterUpdateRecord(sender, table_name, old_values, new_values);
}

void TVLRDatabase::DoBeforeDeleteRecord(TDataSet& sender, WideStringView table_name,
                                        const TVLRArrayOfTVLRVariant& field_values, bool& abort) {
  // Only a handler that sets abort to true stops the deletion.
  abort = false;
  if (BeforeDeleteRecord) BeforeDeleteRecord(sender, table_name, field_values, abort);
}

void TVLRDatabase::DoAfterDeleteRecord(TDataSet& sender, WideStringView table_name,
                                       const TVLRArrayOfTVLRVariant& field_values) {
  if (AfterDeleteRecord) AfterDeleteRecord(sender, table_name, field_values);
}

void TVLRDatabase::DoBeforeExecuteSQL(TDataSet& sender, bool& abort) {
  // The handler gets the sender but not the statement text, and abort again starts as false.
  abort = false;
  if (BeforeExecuteSQL) BeforeExecuteSQL(sender, abort);
}

void TVLRDatabase::DoAfterExecuteSQL(TDataSet& sender) {
  if (AfterExecuteSQL) AfterExecuteSQL(sender);
}

// Unlike the raisers that run before a change, this one leaves abort as it came, so the caller
// must set it before the first report, and a true from an earlier report stays unless the handler
// clears it. The handler takes progress before operation, the reverse of the order here.
void TVLRDatabase::DoProgress(TVLRDatabaseOperation operation, bool& abort, double progress) {
  if (OnProgress) OnProgress(*this, progress, operation, abort);
}

}  // namespace vlr
