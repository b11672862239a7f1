/*
 * Keeps a database's stored-function file while running no routines itself. Operations that would
 * change, parse or stream a routine raise at once, whereas the lookups, listings and exports first
 * go through RequireNoRoutines and give an empty answer when the header counts none. The second
 * half is plain storage: the header travels through the page manager, the content through FHandle
 * as an internal file of pages. Those storage methods take no lock of their own, so a caller
 * brackets them with LockFile and UnlockFile.
 */
#include "dbengine/tables/disk/vlr_disk_stored_function_file.h"

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/storage/vlr_disk_page_manager.h"
#include "dbengine/codecs/vlr_memory_stream.h"
#include "dbengine/storage/vlr_internal_db_file.h"
#include "dbengine/tables/disk/vlr_disk_messages.h"
#include "platform/rtl/string_list.h"

namespace vlr {

// With create false, start_page_no is an input, the first page of an existing file. With create
// true it is an output, which the caller has to keep to be able to open the file again.
TVLRDiskStoredFunctionFile::TVLRDiskStoredFunctionFile(TVLRDiskPageManager* page_manager, bool create,
                                                       int32_t& start_page_no)
    : LPageManager(page_manager),
      FHandle(std::make_unique<TVLRInternalDBFile>(page_manager, PageTypeIDStoredFunctions, kNoObject, false, false,
                                                   nullptr)) {
  if (!create) {
    FHandle->OpenFile(start_page_no);
    return;
  }
  FHandle->CreateFile(0, -1, dbstNone, 0);
  // The header is not part of FHandle's content, so a new file needs this separate write of the
  // default FHeader.
  LPageManager->WriteSFMHeader(FHeader);
  start_page_no = FHandle->StartPageNo();
}

// Defined here, where the full type of TVLRInternalDBFile is included, because the unique_ptr
// needs it to delete FHandle.
TVLRDiskStoredFunctionFile::~TVLRDiskStoredFunctionFile() = default;

int32_t TVLRDiskStoredFunctionFile::StartPageNo() const { return FHandle->StartPageNo(); }

// Takes FLock first and the file lock second, then reads the header afresh, since the stored count
// may have changed after the last call. A Count of 0 returns normally; a Count of 3 raises with 3
// in the message.
void TVLRDiskStoredFunctionFile::RequireNoRoutines() {
  std::lock_guard guard(FLock);
  if (!LockFile()) {
    RaiseVLR(kLockStoredFunctionManagerCode, SCannotLockStoredFunctionManager, {LPageManager->GetDatabaseFileName()});
  }
  try {
    FHeader = ReadHeader();
  } catch (...) {
    // The file lock has no guard object, so a failed read must give it back here before the error
    // goes on.
    UnlockFile();
    throw;
  }
  UnlockFile();
  // Tested after the unlock, so that raising cannot leave the file lock held.
  if (FHeader.Count > 0) RaiseUnavailable();
}

// Reports the count held in FHeader without reading the file, which is why RequireNoRoutines
// stores the header there first.
void TVLRDiskStoredFunctionFile::RaiseUnavailable() const {
  RaiseVLR(kStoredRoutinesUnavailableCode, SStoredRoutinesUnavailable,
           {LPageManager->GetDatabaseFileName(), FHeader.Count});
}

// Every change needs the routine's parsed form, which the expressions layer
// makes.
void TVLRDiskStoredFunctionFile::CreateStoredFunction(TVLRBaseSession*, WideStringView) { RaiseUnavailable(); }
void TVLRDiskStoredFunctionFile::CreateStoredFunction(const TVLRStoredFunctionRef&, WideStringView) {
  RaiseUnavailable();
}
void TVLRDiskStoredFunctionFile::ParseStoredFunction(TVLRBaseSession*, TVLRLexer&, TToken&,
                                                        TVLRStoredFunctionRef&, WideString&) {
  RaiseUnavailable();
}
void TVLRDiskStoredFunctionFile::DropStoredFunction(TVLRBaseSession*, WideStringView) { RaiseUnavailable(); }
void TVLRDiskStoredFunctionFile::AlterStoredFunction(TVLRBaseSession*, WideStringView, WideStringView) {
  RaiseUnavailable();
}
void TVLRDiskStoredFunctionFile::AlterStoredFunctionRename(TVLRBaseSession*, WideStringView, WideStringView) {
  RaiseUnavailable();
}

// The questions: a database without routines has none to give.
bool TVLRDiskStoredFunctionFile::ExecuteStoredFunction(TVLRBaseSession*, WideStringView, TVLRVariant&,
                                                          TVLRSQLParams*) {
  RequireNoRoutines();
  return false;
}

WideString TVLRDiskStoredFunctionFile::FindStoredFunction(WideStringView) {
  RequireNoRoutines();
  return {};
}

TVLRStoredFunctionRef TVLRDiskStoredFunctionFile::GetStoredFunctionByName(WideStringView, TVLRBaseSession*) {
  RequireNoRoutines();
  return nullptr;
}

// No routine can be called before routines are parsed: a name is never
// one, so that an expression over a file with routines still parses (a call
// fails as any unknown name before "(" does).
TVLRStoredFunctionRef TVLRDiskStoredFunctionFile::ParseStoredFunctionParams(
    TVLRBaseSession*, TVLRLexer&, IVLRStoredFunction*, TToken&, std::unique_ptr<TVLRStoredFunctionCallParams>&) {
  return nullptr;
}

void TVLRDiskStoredFunctionFile::GetStoredFunctions(TStringList& function_names, TStringList& function_sql_scripts,
                                                       bool) {
  // Checked before the lists are cleared: when this raises, the caller's lists keep what they
  // held.
  RequireNoRoutines();
  function_names.Clear();
  function_sql_scripts.Clear();
}

void TVLRDiskStoredFunctionFile::GetStoredFunctions(TVLRWideStringList& function_names,
                                                       TVLRWideStringList& function_sql_scripts, bool) {
  RequireNoRoutines();
  function_names.Clear();
  function_sql_scripts.Clear();
}

void TVLRDiskStoredFunctionFile::ExportStoredFunctionsToSQL(WideString&) { RequireNoRoutines(); }

void TVLRDiskStoredFunctionFile::SaveToStream(TStream&) { RaiseUnavailable(); }
void TVLRDiskStoredFunctionFile::LoadFromStream(TStream&) { RaiseUnavailable(); }
// When the check passes there is nothing to copy, and the target manager is left untouched.
void TVLRDiskStoredFunctionFile::CopyStoredLayoutTo(IVLRStoredFunctionManager&) { RequireNoRoutines(); }

// ---- the file half ----

bool TVLRDiskStoredFunctionFile::LockFile() { return LPageManager->LockStoredFunctionManager(); }

void TVLRDiskStoredFunctionFile::UnlockFile() { LPageManager->UnlockStoredFunctionManager(); }

TVLRSFMHeader TVLRDiskStoredFunctionFile::ReadHeader() { return LPageManager->ReadSFMHeader(); }

// Writes only the stored header; FHeader keeps its value until RequireNoRoutines reads again.
void TVLRDiskStoredFunctionFile::WriteHeader(const TVLRSFMHeader& header) { LPageManager->WriteSFMHeader(header); }

// The returned stream belongs to FHandle and is positioned at its start. The caller must not free
// it, and a later WriteContent replaces its bytes.
TStream& TVLRDiskStoredFunctionFile::ReadContent() {
  FHandle->ReadFile(-1, dbstNone, 0);
  TVLRMemoryStream& content = *FHandle->DataStream();
  content.SetPosition(0);
  return content;
}

// Replaces the whole content but leaves the header's Count alone. The argument must not be the
// stream ReadContent returned, because that one is emptied before the copy.
void TVLRDiskStoredFunctionFile::WriteContent(TStream& content) {
  // A file is written over what was read of it (its chain of pages).
  if (!FHandle->FileRead()) FHandle->ReadFile(-1, dbstNone, 0);
  TVLRMemoryStream& data = *FHandle->DataStream();
  // Drops the old bytes first: 40 new bytes over 100 old ones would otherwise leave a tail of 60.
  data.SetSize(0);
  data.SetPosition(0);
  // Rewinds so that the full size is copied wherever the caller left the position.
  content.SetPosition(0);
  data.CopyFrom(content, content.GetSize());
  FHandle->WriteFile(-1, dbstNone, 0);
}

void TVLRDiskStoredFunctionFile::EmptyContent() {
  // Emptying follows the same rule as writing: the existing file has to be read first.
  if (!FHandle->FileRead()) FHandle->ReadFile(-1, dbstNone, 0);
  FHandle->EmptyFile(-1, dbstNone, 0);
}

WideString TVLRDiskStoredFunctionFile::DatabaseFileName() const { return LPageManager->GetDatabaseFileName(); }

}  // namespace vlr
