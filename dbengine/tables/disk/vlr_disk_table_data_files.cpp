// TVLRDiskTableData: the table's files (metadata and most-updated data,
// whose writes wait for savepoints and transaction ends), its definitions
// and its lock file.
#include "dbengine/tables/disk/vlr_disk_table_data.h"

#include <utility>

#include "dbengine/codecs/vlr_stream.h"
#include "dbengine/codecs/vlr_stream_messages.h"
#include "dbengine/codecs/vlr_temporary_stream.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/index/vlr_base_index_manager.h"
#include "dbengine/storage/vlr_disk_page_manager.h"
#include "dbengine/storage/vlr_page_manager.h"
#include "dbengine/tables/disk/vlr_disk_database_data.h"
#include "dbengine/tables/disk/vlr_disk_messages.h"
#include "dbengine/tables/disk/vlr_disk_table_messages.h"
#include "dbengine/tables/vlr_base_constraint_manager.h"
#include "dbengine/tables/vlr_base_sequence_manager.h"
#include "dbengine/tables/vlr_base_session.h"
#include "dbengine/tables/vlr_blob_slot.h"
#include "dbengine/tables/vlr_field_data.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "support/log_calls.h"

namespace vlr {

void TVLRDiskTableData::CreateTableFileObjects() {
  FTableMetaDataFile = std::make_unique<TVLRInternalDBFile>(LDiskPageManager, VLRPageTypeIDTableMetadata, TableID(),
                                                            false, false, FCache.get());
  FTableMostUpdatedFile = std::make_unique<TVLRInternalDBFile>(LDiskPageManager, VLRPageTypeIDTableMostUpdated,
                                                               TableID(), false, false, FCache.get());
}

void TVLRDiskTableData::FreeTableFileObjects() {
  FTableMetaDataFile.reset();
  FTableMostUpdatedFile.reset();
}

void TVLRDiskTableData::SaveMetaData(int32_t session_id) {
  TVLRMemoryStream& stream = *FTableMetaDataFile->DataStream();
  stream.SetSize(0);
  FFieldManager->SetEngineVersion(LDiskDatabaseData->EngineVersion());
  FFieldManager->SaveToStream(stream);
  static_cast<TVLRBaseIndexManager&>(*FIndexManager).SaveToStream(stream);
  static_cast<TVLRBaseConstraintManager&>(*FConstraintManager).SaveToStream(stream);
  FTableMetaDataFile->WriteFile(session_id, dbstTableMetaData, FTableState.TableMetaDataState);
}

void TVLRDiskTableData::LoadMetadata(int32_t session_id) {
  FTableMetaDataFile->ReadFile(session_id, dbstTableMetaData, FTableState.TableMetaDataState);
  TVLRMemoryStream& stream = *FTableMetaDataFile->DataStream();
  stream.Seek(0, TSeekOrigin::soBeginning);
  FFieldManager->SetEngineVersion(LDiskDatabaseData->EngineVersion());
  FFieldManager->LoadFromStream(stream);
  TVLRFieldDefs& fields = FFieldManager->FieldDefs();
  fields.RecalcFieldOffsets();
  static_cast<TVLRBaseIndexManager&>(*FIndexManager).LoadFromStream(stream);
  static_cast<TVLRBaseConstraintManager&>(*FConstraintManager).LoadFromStream(stream);
  FBLOBFieldsPresent = false;
  for (int32_t i = 0; i < fields.Count(); ++i) {
    if (IsBLOBBaseFieldType(fields.GetDef(i)->BaseFieldType())) FBLOBFieldsPresent = true;
  }
}

void TVLRDiskTableData::LoadMostUpdatedData(int32_t session_id) {
  // The file the writer's view reads must hold what the writer saved last;
  // a read of another view replaces the bytes the file object holds.
  FlushPendingMUD();
  FTableMostUpdatedFile->ReadFile(session_id, dbstTableMostUpdatedData, FTableState.TableState);
  TVLRMemoryStream& stream = *FTableMostUpdatedFile->DataStream();
  stream.Seek(0, TSeekOrigin::soBeginning);
  LoadSequencesFromStream(stream);
  DiskRecordManager()->LoadTablePFSMapFromStream(stream);
  TVLRAdvancedTableData::LoadMostUpdatedData(session_id);
}

void TVLRDiskTableData::SaveMostUpdatedData(int32_t session_id) {
  if (session_id == TransactionSessionID()) {
    // Serialized once a row, written once a transaction (see vlr_disk_table_data.h):
    // built straight into a buffer that trades places with the pending one.
    FMUDScratch.clear();
    AppendSequencesTo(FMUDScratch);
    DiskRecordManager()->AppendTablePFSMapTo(FMUDScratch);
    std::lock_guard<std::mutex> guard(FPendingMUDSync);
    FPendingMUD.Bytes.swap(FMUDScratch);
    FPendingMUD.SessionID = session_id;
    FPendingMUD.Pending = true;
    return;
  }
  TVLRMemoryStream& stream = *FTableMostUpdatedFile->DataStream();
  // Written over in place: a stream emptied first gives its buffer back and
  // allocates it again.
  stream.Seek(0, TSeekOrigin::soBeginning);
  SaveSequencesToStream(stream);
  DiskRecordManager()->SaveTablePFSMapToStream(stream);
  stream.SetSize(stream.GetPosition());
  FTableMostUpdatedFile->WriteFile(session_id, dbstTableMostUpdatedData, FTableState.TableState);
}

void TVLRDiskTableData::FlushPendingMUD() {
  std::lock_guard<std::mutex> guard(FPendingMUDSync);
  if (!FPendingMUD.Pending || !FTableMostUpdatedFile) return;
  TVLRMemoryStream& stream = *FTableMostUpdatedFile->DataStream();
  stream.Seek(0, TSeekOrigin::soBeginning);
  if (!FPendingMUD.Bytes.empty()) {
    stream.Write(FPendingMUD.Bytes.data(), static_cast<int32_t>(FPendingMUD.Bytes.size()));
  }
  stream.SetSize(static_cast<int64_t>(FPendingMUD.Bytes.size()));
  FTableMostUpdatedFile->WriteFile(FPendingMUD.SessionID, dbstTableMostUpdatedData, FTableState.TableState);
  FPendingMUD.Pending = false;
}

void TVLRDiskTableData::DropPendingMUD() {
  std::lock_guard<std::mutex> guard(FPendingMUDSync);
  FPendingMUD.Pending = false;
  FPendingMUDMarkCount = 0;
}

void TVLRDiskTableData::BeginOperationSavepoint(int32_t session_id) {
  {
    std::lock_guard<std::mutex> guard(FPendingMUDSync);
    if (FPendingMUDMarkCount == FPendingMUDMarks.size()) FPendingMUDMarks.emplace_back();
    TPendingMUD& mark = FPendingMUDMarks[FPendingMUDMarkCount];
    mark.Pending = FPendingMUD.Pending;
    mark.SessionID = FPendingMUD.SessionID;
    if (mark.Pending) mark.Bytes = FPendingMUD.Bytes;
    ++FPendingMUDMarkCount;
  }
  try {
    TVLRAdvancedTableData::BeginOperationSavepoint(session_id);
  } catch (...) {
    std::lock_guard<std::mutex> guard(FPendingMUDSync);
    if (FPendingMUDMarkCount > 0) --FPendingMUDMarkCount;
    throw;
  }
}

void TVLRDiskTableData::ReleaseOperationSavepoint(int32_t session_id) {
  TVLRAdvancedTableData::ReleaseOperationSavepoint(session_id);
  std::lock_guard<std::mutex> guard(FPendingMUDSync);
  if (FPendingMUDMarkCount > 0) --FPendingMUDMarkCount;
}

void TVLRDiskTableData::RollbackOperationSavepoint(int32_t session_id) {
  // The mark goes back with the pages, also when putting the pages back
  // fails.
  const auto restore_mark = [this] {
    std::lock_guard<std::mutex> guard(FPendingMUDSync);
    if (FPendingMUDMarkCount == 0) return;
    --FPendingMUDMarkCount;
    const TPendingMUD& mark = FPendingMUDMarks[FPendingMUDMarkCount];
    FPendingMUD.Pending = mark.Pending;
    FPendingMUD.SessionID = mark.SessionID;
    if (mark.Pending) FPendingMUD.Bytes = mark.Bytes;
  };
  try {
    TVLRAdvancedTableData::RollbackOperationSavepoint(session_id);
  } catch (...) {
    restore_mark();
    throw;
  }
  restore_mark();
}

TVLRDiskTableData::TTransactionEndHold::TTransactionEndHold(TVLRDiskTableData& table) : FTable(table) {
  FTable.FDatabaseData->HoldTableData(&FTable);
}

TVLRDiskTableData::TTransactionEndHold::~TTransactionEndHold() {
  // May free the table object: the last thing the call does.
  FTable.FDatabaseData->ReleaseTableData(&FTable);
}

bool TVLRDiskTableData::HoldForCommit() {
  // The object stays until the hold ends, whatever its commit frees.
  FDatabaseData->HoldTableData(this);
  try {
    FCursorListThreadSync.Lock(true);
  } catch (...) {
    FDatabaseData->ReleaseTableData(this);
    throw;
  }
  SessionsSync().Lock(true);
  return true;
}

void TVLRDiskTableData::ReleaseCommitHold() {
  SessionsSync().Unlock();
  FCursorListThreadSync.Unlock();
  // May free the table object: the last thing the call does.
  FDatabaseData->ReleaseTableData(this);
}

// A commit or rollback runs whole under the cursor list's lock and the
// session guard, for every session: which one is the writer may change until
// the guard is held (a write claims it before taking the guard), and another
// thread under the same session id may be writing meanwhile.
void TVLRDiskTableData::Commit(int32_t session_id) {
  TTransactionEndHold hold(*this);
  // The writer's commit may read the most-updated data again: as for the
  // rollback.
  TVLRLockGuard cursors(FCursorListThreadSync, true);
  TVLRLockGuard sessions(SessionsSync(), true);
  // Outside the bracket: a failure here leaves the stored state untouched.
  if (session_id == TransactionSessionID()) FlushPendingMUD();
  TVLRAdvancedTableData::Commit(session_id);
}

void TVLRDiskTableData::EmptyRecords(int32_t session_id) {
  if (FRecordManager) FRecordManager->Empty(session_id);
}

void TVLRDiskTableData::Rollback(int32_t session_id) {
  TTransactionEndHold hold(*this);
  // The writer's rollback reads the most-updated data again: not beside the
  // last cursor's close, which frees the managers they go into (the cursor
  // list's lock, as opening and closing take it), nor beside another
  // session's read of them (the session guard).
  TVLRLockGuard cursors(FCursorListThreadSync, true);
  TVLRLockGuard sessions(SessionsSync(), true);
  if (session_id != TransactionSessionID()) {
    TVLRAdvancedTableData::Rollback(session_id);
    return;
  }
  const bool reload = IsTableOpened();
  TVLRAdvancedTableData::Rollback(session_id);
  if (!reload) return;
  LoadMostUpdatedData(session_id);
  SetMUDLoaded(true, false);
}

void TVLRDiskTableData::ApplyChanges(uint32_t state1, TVLRDBStateType state_type2, uint32_t state2) {
  FlushPendingMUD();
  TVLRAdvancedTableData::ApplyChanges(state1, state_type2, state2);
  StopTakingPagesAhead();
}

void TVLRDiskTableData::CancelChanges() {
  DropPendingMUD();
  TVLRAdvancedTableData::CancelChanges();
  StopTakingPagesAhead();
}

void TVLRDiskTableData::TakePagesAhead() {
  if (LDiskPageManager != nullptr && !FTakingPagesAhead.exchange(true)) LDiskPageManager->BeginTakingAhead();
}

void TVLRDiskTableData::StopTakingPagesAhead() {
  if (LDiskPageManager != nullptr && FTakingPagesAhead.exchange(false)) LDiskPageManager->EndTakingAhead();
}

void TVLRDiskTableData::LoadTableDefinitions(int32_t session_id) {
  try {
    FCache->SetTableID(TableID());
    if (TransactionSessionID() == -1) FCache->ImportPagesFromParent();
    if (!FConstraintManager) FConstraintManager = NewConstraintManager();
    if (!FSequenceManager) FSequenceManager = NewSequenceManager();
    if (!FFieldManager) FFieldManager = std::make_unique<TVLRBaseFieldManager>(this, FSequenceManager.get());
    FIndexManager = NewIndexManager();
    CreateTableFileObjects();
    FTableState = LoadTableState();
    FTableMetaDataFile->OpenFile(FTableItem.MetaDataFilePageNo);
    LoadMetadata(session_id);
    CreateRecordManager();
    FTableMostUpdatedFile->OpenFile(FTableItem.MostUpdatedDataFilePageNo);
    FTableState = LoadTableState();
    LoadMostUpdatedData(session_id);
    SetMUDLoaded(true, session_id == TransactionSessionID());
    SetIsTableOpened(true);
  } catch (...) {
    UnloadTableDefinitions();
    throw;
  }
}

void TVLRDiskTableData::UnloadTableDefinitions() {
  // The writer's most-updated data must be in its change set before the
  // objects holding them go; a failure leaves the table open.
  FlushPendingMUD();
  FRecordManager.reset();
  FSequenceManager.reset();
  FIndexManager.reset();
  FConstraintManager.reset();
  FFieldManager.reset();
  SetMUDLoaded(false, false);
  SetIsTableOpened(false);
  if (TransactionSessionID() != -1) return;
  try {
    FCache->ExportPagesToParent();
  } catch (const std::exception& e) {
    // The pages stay in the table's cache, which drops them when it goes.
    LogError(u"Giving a closed table's pages to the shared cache", e);
  }
}

std::shared_ptr<TVLRTableLockFile> TVLRDiskTableData::CurrentLockFile() const {
  std::lock_guard<std::mutex> guard(FTableLockFileSync);
  return FTableLockFile;
}

void TVLRDiskTableData::SetLockFile(std::shared_ptr<TVLRTableLockFile> lock_file) {
  // The object replaced goes outside the lock, once no hook call uses it.
  std::shared_ptr<TVLRTableLockFile> replaced;
  std::lock_guard<std::mutex> guard(FTableLockFileSync);
  replaced = std::exchange(FTableLockFile, std::move(lock_file));
}

void TVLRDiskTableData::OpenLockFile() {
  TVLRTableLockManager& locks = LockManager();
  locks.SetLockTableInFileServer([this](const TVLRSessionLockInfo& info) {
    const std::shared_ptr<TVLRTableLockFile> lock_file = CurrentLockFile();
    return lock_file && lock_file->LockTable(info);
  });
  locks.SetUnlockTableInFileServer([this](const TVLRSessionLockInfo& info) {
    const std::shared_ptr<TVLRTableLockFile> lock_file = CurrentLockFile();
    return lock_file && lock_file->UnlockTable(info);
  });
  locks.SetClearWaitLevelInFileServer([this](const TVLRSessionLockInfo& info) {
    if (const std::shared_ptr<TVLRTableLockFile> lock_file = CurrentLockFile()) lock_file->ClearWaitLevel(info);
  });
  // Opened before the hooks reach it: a release through an object without
  // its file would leave the session's lock byte held.
  auto lock_file = std::make_shared<TVLRTableLockFile>(LDiskPageManager, nullptr, TableID(), GetMaxWaitLockTime());
  lock_file->OpenFile(FTableItem.LockFilePageNo);
  SetLockFile(std::move(lock_file));
}

void TVLRDiskTableData::WithTableList(bool exclusive, int32_t lock_code, int32_t unlock_code,
                                      const std::function<void()>& body) {
  if (!LDiskDatabaseData->InternalLockTableList(exclusive)) {
    RaiseVLR(lock_code, SErrorLockingTables, {DatabaseTitle()});
  }
  try {
    body();
  } catch (...) {
    LDiskDatabaseData->InternalUnlockTableList();
    throw;
  }
  if (!LDiskDatabaseData->InternalUnlockTableList()) {
    RaiseVLR(unlock_code, SErrorUnlockingTables, {DatabaseTitle()});
  }
}

}  // namespace vlr
