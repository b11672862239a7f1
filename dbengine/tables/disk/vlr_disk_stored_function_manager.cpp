/*
 * Stands in for a routine manager that can't parse or run routines: it answers for a database that
 * holds none and refuses everything else. The questions pass through RequireNoRoutines, which
 * reads the header (Count, State) again through RefreshFromFile and raises when Count is above 0;
 * only then is the empty answer given. Changes raise at once without reading the file, and
 * ParseStoredFunctionParams finds no routine without looking at the header. FLock guards the
 * header copy between threads, the page manager's lock between processes.
 */
#include "dbengine/tables/disk/vlr_disk_stored_function_manager.h"

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/storage/vlr_disk_page_manager.h"
#include "dbengine/storage/vlr_internal_db_file.h"
#include "dbengine/tables/disk/vlr_disk_messages.h"
#include "platform/rtl/string_list.h"

namespace vlr {

TVLRDiskStoredFunctionManager::TVLRDiskStoredFunctionManager(TVLRDatabaseData& /*database_data*/,
                                                             TVLRDiskPageManager* page_manager, bool create,
                                                             int32_t& start_page_no)
    : LPageManager(page_manager),
      FHandle(std::make_unique<TVLRInternalDBFile>(page_manager, PageTypeIDStoredFunctions, kNoObject, false, false,
                                                   nullptr)) {
  // Binding to an existing file reads no header here; RefreshFromFile does that when a question
  // comes.
  if (!create) {
    FHandle->OpenFile(start_page_no);
    return;
  }
  // The internal file has to exist before its first page can be handed back through start_page_no.
  // The header goes to disk as FHeader stands, so memory and file agree and FNotLoaded can be
  // cleared without a read.
  FHandle->CreateFile(0, -1, dbstNone, 0);
  LPageManager->WriteSFMHeader(FHeader);
  start_page_no = FHandle->StartPageNo();
  FNotLoaded = false;
}

TVLRDiskStoredFunctionManager::~TVLRDiskStoredFunctionManager() = default;

int32_t TVLRDiskStoredFunctionManager::StartPageNo() const { return FHandle->StartPageNo(); }

// Replaces the header copy with the one on disk. With lock_file false the read happens without
// taking the file lock.
void TVLRDiskStoredFunctionManager::RefreshFromFile(bool lock_file) {
  std::lock_guard guard(FLock);
  // A refused lock raises before the try block, so the handler never gives back a lock that was
  // not had, and the earlier header copy stays.
  if (lock_file && !LPageManager->LockStoredFunctionManager()) {
    RaiseVLR(kLockStoredFunctionManagerCode, SCannotLockStoredFunctionManager, {LPageManager->GetDatabaseFileName()});
  }
  try {
    FHeader = LPageManager->ReadSFMHeader();
    FState = FHeader.State;
    FNotLoaded = false;
  } catch (...) {
    // A failed read leaves the old FHeader values in place, so they are marked as not loaded. The
    // file lock is given back before the exception goes on, or other processes would stay shut
    // out.
    FNotLoaded = true;
    if (lock_file) LPageManager->UnlockStoredFunctionManager();
    throw;
  }
  if (lock_file) LPageManager->UnlockStoredFunctionManager();
}

void TVLRDiskStoredFunctionManager::RequireNoRoutines() {
  RefreshFromFile(true);
  // RefreshFromFile takes FLock itself and has released it by now; taking the guard before that
  // call would lock the same mutex twice in one thread.
  std::lock_guard guard(FLock);
  // A Count of 0 passes and the caller gives its empty answer; a Count of 3 raises, with the file
  // name and 3 in the message.
  if (FHeader.Count > 0) RaiseUnavailable();
}

void TVLRDiskStoredFunctionManager::RaiseUnavailable() const {
  RaiseVLR(kStoredRoutinesUnavailableCode, SStoredRoutinesUnavailable,
           {LPageManager->GetDatabaseFileName(), FHeader.Count});
}

// Every change needs the routine's parsed form, which the expressions layer
// makes.
void TVLRDiskStoredFunctionManager::CreateStoredFunction(TVLRBaseSession*, WideStringView) { RaiseUnavailable(); }
void TVLRDiskStoredFunctionManager::CreateStoredFunction(TVLRStoredFunction&, WideStringView) {
  RaiseUnavailable();
}
void TVLRDiskStoredFunctionManager::ParseStoredFunction(TVLRBaseSession*, TVLRLexer&, TToken&,
                                                        std::unique_ptr<TVLRStoredFunction>&, WideString&) {
  RaiseUnavailable();
}
void TVLRDiskStoredFunctionManager::DropStoredFunction(TVLRBaseSession*, WideStringView) { RaiseUnavailable(); }
void TVLRDiskStoredFunctionManager::AlterStoredFunction(TVLRBaseSession*, WideStringView, WideStringView) {
  RaiseUnavailable();
}
void TVLRDiskStoredFunctionManager::AlterStoredFunctionRename(TVLRBaseSession*, WideStringView, WideStringView) {
  RaiseUnavailable();
}

// The questions: a database without routines has none to give.
bool TVLRDiskStoredFunctionManager::ExecuteStoredFunction(TVLRBaseSession*, WideStringView, TVLRVariant&,
                                                          TVLRSQLParams*) {
  // False is reached only when the file holds no routines; otherwise the call above it has raised,
  // so a caller can't mistake a stored routine for an unknown one.
  RequireNoRoutines();
  return false;
}

WideString TVLRDiskStoredFunctionManager::FindStoredFunction(WideStringView) {
  RequireNoRoutines();
  return {};
}

TVLRStoredFunction* TVLRDiskStoredFunctionManager::GetStoredFunctionByName(WideStringView, TVLRBaseSession*) {
  RequireNoRoutines();
  return nullptr;
}

// No routine can be called before routines are parsed: a name is never
// one, so that an expression over a file with routines still parses (a call
// fails as any unknown name before "(" does).
TVLRStoredFunction* TVLRDiskStoredFunctionManager::ParseStoredFunctionParams(
    TVLRBaseSession*, TVLRLexer&, TVLRStoredFunction*, TToken&, std::unique_ptr<TVLRStoredFunctionCallParams>&) {
  return nullptr;
}

void TVLRDiskStoredFunctionManager::GetStoredFunctions(TStringList& function_names, TStringList& function_sql_scripts,
                                                       bool) {
  // The check comes before the lists are cleared, so a refusal leaves the caller's lists as they
  // were.
  RequireNoRoutines();
  function_names.Clear();
  function_sql_scripts.Clear();
}

void TVLRDiskStoredFunctionManager::GetStoredFunctions(TVLRWideStringList& function_names,
                                                       TVLRWideStringList& function_sql_scripts, bool) {
  RequireNoRoutines();
  function_names.Clear();
  function_sql_scripts.Clear();
}

// With no routines there is nothing to write, and the caller's text is left untouched.
void TVLRDiskStoredFunctionManager::ExportStoredFunctionsToSQL(WideString&) { RequireNoRoutines(); }

}  // namespace vlr
