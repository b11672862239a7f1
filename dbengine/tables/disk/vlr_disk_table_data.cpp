#include "dbengine/tables/disk/vlr_disk_table_data.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "dbengine/codecs/vlr_stream.h"
#include "dbengine/codecs/vlr_stream_messages.h"
#include "dbengine/codecs/vlr_temporary_stream.h"
#include "dbengine/foundation/vlr_container_memory_internal.h"
#include "dbengine/foundation/vlr_crc.h"
#include "dbengine/foundation/vlr_engine_settings.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/foundation/vlr_stream_routines.h"
#include "dbengine/storage/vlr_disk_page_manager.h"
#include "dbengine/storage/vlr_page_manager.h"
#include "dbengine/index/vlr_base_index_manager.h"
#include "dbengine/tables/disk/vlr_disk_database_data.h"
#include "dbengine/tables/disk/vlr_disk_messages.h"
#include "dbengine/tables/disk/vlr_disk_table_messages.h"
#include "dbengine/tables/vlr_base_constraint_manager.h"
#include "dbengine/tables/vlr_base_sequence_manager.h"
#include "dbengine/tables/vlr_base_session.h"
#include "dbengine/tables/vlr_blob_slot.h"
#include "dbengine/tables/vlr_cursor_blob_stream.h"
#include "dbengine/tables/vlr_field_data.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"
#include "support/log_calls.h"

namespace vlr {

namespace {

constexpr int32_t kNoBitmapRecordManagerCode = 20300;

}  // namespace

TVLRDiskTableData::TVLRDiskTableData(TVLRDiskDatabaseData* disk_database_data)
    : TVLRAdvancedTableData(disk_database_data),
      LPageManager(disk_database_data->PageManager()),
      LDiskPageManager(disk_database_data->DiskPageManager()),
      LDiskDatabaseData(disk_database_data) {
  const uint32_t retry_count = disk_database_data->Options().RandomSearchRetryCount;
  if (retry_count > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) throw ERangeError(SRangeError);
  FRandomSearchRetryCount = static_cast<int32_t>(retry_count);
  FInMemory = false;
  FTemporary = false;
  const bool file_server =
      LPageManager != nullptr && disk_database_data->MaxSessionCount() != 0 && !LPageManager->Exclusive();
  SetLockManager(std::make_unique<TVLRTableLockManager>(this, file_server));
}

TVLRDiskTableData::~TVLRDiskTableData() {
  StopTakingPagesAhead();
  // The lock manager releases what sessions still hold through the lock
  // file, so it goes first. The managers read pages through the table's
  // files and cache: they go before the files, the files before the base
  // frees the cache.
  SetLockManager({});
  FRecordManager.reset();
  FIndexManager.reset();
  FSequenceManager.reset();
  FreeTableFileObjects();
  SetLockFile(nullptr);
}

TVLRPageManager* TVLRDiskTableData::PageManager() { return LPageManager; }

TVLRTableListFile& TVLRDiskTableData::Catalog() const { return *LDiskDatabaseData->TableListFile(); }

TVLRTableState TVLRDiskTableData::LoadTableState() { return LDiskDatabaseData->LoadTableState(FTableItem); }

void TVLRDiskTableData::SaveTableState() { LDiskDatabaseData->SaveTableState(FTableItem, FTableState); }

std::unique_ptr<IVLRSequenceManager> TVLRDiskTableData::NewSequenceManager() {
  return std::make_unique<TVLRBaseSequenceManager>(FDatabaseData);
}

std::unique_ptr<IVLRIndexManager> TVLRDiskTableData::NewIndexManager() {
  return std::make_unique<TVLRBaseIndexManager>(this);
}

std::unique_ptr<IVLRConstraintManager> TVLRDiskTableData::NewConstraintManager() {
  return std::make_unique<TVLRBaseConstraintManager>(this);
}

int32_t TVLRDiskTableData::GetRecordSize() const {
  if (!FFieldManager || FFieldManager->FieldDefs().Count() == 0) RaiseVLR(10515, SNoFieldsSpecified);
  const TVLRFieldDefs& defs = FFieldManager->FieldDefs();
  const TVLRFieldDef& last = *defs.GetDef(defs.Count() - 1);
  return last.DiskOffset() + last.DiskDataSize();
}

void TVLRDiskTableData::CreateRecordManager() {
  FRecordManager.reset();
  FRecordManager = std::make_unique<TVLRDiskRecordManager>(GetRecordBufferSize(), GetRecordSize(), this);
}

TVLRDiskRecordManager* TVLRDiskTableData::DiskRecordManager() const {
  return static_cast<TVLRDiskRecordManager*>(FRecordManager.get());
}

int32_t TVLRDiskTableData::RowReadAheadSize() {
  return IsTableOpened() && FRecordManager ? DiskRecordManager()->RowImageSize() : 0;
}

// ---- the table's files ------------------------------------------------------------------------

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
    // Serialized once a row, written once a transaction (see the file head):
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

void TVLRDiskTableData::Commit(int32_t session_id) {
  TTransactionEndHold hold(*this);
  if (session_id != TransactionSessionID()) {
    TVLRAdvancedTableData::Commit(session_id);
    return;
  }
  // The writer's commit may read the most-updated data again: as for the
  // rollback, under the cursor list's lock and the session guard.
  TVLRLockGuard cursors(FCursorListThreadSync, true);
  TVLRLockGuard sessions(SessionsSync(), true);
  // Outside the bracket: a failure here leaves the stored state untouched.
  FlushPendingMUD();
  TVLRAdvancedTableData::Commit(session_id);
}

void TVLRDiskTableData::EmptyRecords(int32_t session_id) {
  if (FRecordManager) FRecordManager->Empty(session_id);
}

void TVLRDiskTableData::Rollback(int32_t session_id) {
  TTransactionEndHold hold(*this);
  if (session_id != TransactionSessionID()) {
    TVLRAdvancedTableData::Rollback(session_id);
    return;
  }
  // The writer's rollback reads the most-updated data again: not beside the
  // last cursor's close, which frees the managers they go into (the cursor
  // list's lock, as opening and closing take it), nor beside another
  // session's read of them (the session guard).
  TVLRLockGuard cursors(FCursorListThreadSync, true);
  TVLRLockGuard sessions(SessionsSync(), true);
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

// ---- opening and closing ------------------------------------------------------------------------

WideString TVLRDiskTableData::DatabaseTitle() const {
  const WideString& name = LDiskDatabaseData->DatabaseNameUnicode();
  return name.empty() ? AnsiToWide(LDiskDatabaseData->DatabaseName()) : name;
}

int32_t TVLRDiskTableData::SessionIDOf(const TVLRCursor& cursor) const {
  if (cursor.Session() == nullptr) RaiseVLR(10669, SNilPointerOccured);
  return cursor.Session()->SessionID();
}

void TVLRDiskTableData::RaiseTableLockRefused(int32_t code, const char16_t* mode, int32_t session_id) const {
  RaiseVLR(code, SDiskCannotLockTable, {WideString(mode), FTableName, session_id});
}

void TVLRDiskTableData::OpenTable(TVLRCursor& cursor) {
  LockTableData(true);
  try {
    const int32_t session_id = SessionIDOf(cursor);
    if (session_id < 0) RaiseVLR(10669, SDiskInvalidSessionID, {session_id});
    if (!IsTableOpened()) {
      FreeTableFileObjects();
      const WideString& name = cursor.TableName();
      const uint32_t crc = WideStringCRC32(name, true);
      bool found = false;
      WithTableList(false, 10796, 10798, [&] {
        Catalog().Load();
        found = Catalog().GetTableItemIfExists(crc, name, FTableItem, FComment);
      });
      if (!found) RaiseVLR(10797, SDiskTableNotInFile, {name, DatabaseTitle()});
      SetTableName(name);
    } else if (CheckCannotOpenExclusive(&cursor)) {
      RaiseVLR(10810, SDiskTableOpenedExclusively, {FTableName});
    }
    if (LockManager().FileServer() && !CurrentLockFile()) OpenLockFile();
    const bool exclusive = cursor.Exclusive();
    const bool was_exclusive = Exclusive();
    if (exclusive) {
      if (!TryToLockTableX(session_id)) RaiseTableLockRefused(10799, u"X", session_id);
      SetExclusive(true);
    } else if (!TryToLockTableIS(session_id)) {
      RaiseTableLockRefused(10800, u"IS", session_id);
    }
    try {
      TVLRLockGuard cursors(FCursorListThreadSync, true);
      if (!IsTableOpened()) {
        SetExclusive(exclusive);
        LoadTableDefinitions(session_id);
      }
      TVLRTableData::OpenTable(cursor);
    } catch (...) {
      // A failed opening gives back the table lock it was granted.
      SetExclusive(was_exclusive);
      if (exclusive) {
        TryToUnlockTableX(session_id);
      } else {
        TryToUnlockTableIS(session_id);
      }
      throw;
    }
  } catch (...) {
    UnlockTableData();
    throw;
  }
  UnlockTableData();
}

void TVLRDiskTableData::CloseTable(TVLRCursor& cursor) {
  if (!IsTableOpened()) return;
  {
    TVLRLockGuard cursors(FCursorListThreadSync, true);
    if (std::find(FCursorList.begin(), FCursorList.end(), &cursor) == FCursorList.end()) return;
    try {
      TVLRTableData::CloseTable(cursor);
    } catch (...) {
      if (FCursorList.empty()) UnloadTableDefinitions();
      throw;
    }
    if (FCursorList.empty()) UnloadTableDefinitions();
  }
  const int32_t session_id = cursor.Session()->SessionID();
  if (session_id < 0) RaiseVLR(10801, SDiskInvalidSessionID, {session_id});
  const auto* local = dynamic_cast<const IVLRLocalCursor*>(&cursor);
  if (local != nullptr && local->DoNotUnlockTable()) return;
  if (cursor.Exclusive()) {
    TryToUnlockTableX(session_id);
  } else {
    TryToUnlockTableIS(session_id);
  }
}

bool TVLRDiskTableData::IsUnused() { return !IsTableOpened() && TransactionCount() == 0; }

void TVLRDiskTableData::FreeIfNoSessionsConnected() {
  // The object goes when the database gives it back, outside its lock.
  std::unique_ptr<IVLRTableData> self = FDatabaseData->RemoveUnusedTableData(this);
}

void TVLRDiskTableData::LoadTableFromStream(TVLRCursor* /*cursor*/, TStream& /*stream*/) {
  RaiseVLR(11668, SOperationNotSupported);
}

void TVLRDiskTableData::SaveTableToStream(TStream& /*stream*/, TVLRCompressionAlgorithm /*compression_algorithm*/,
                                          uint8_t /*compression_mode*/, int32_t /*block_size*/,
                                          bool /*skip_check_is_table_opened*/) {
  RaiseVLR(11669, SOperationNotSupported);
}

// ---- records ---------------------------------------------------------------------------------------

int32_t TVLRDiskTableData::BitmapItemBits() const {
  const TVLRDiskRecordManager* records = DiskRecordManager();
  if (records == nullptr) RaiseVLR(kNoBitmapRecordManagerCode, SNilPointerOccured);
  const auto per_page = static_cast<uint16_t>(records->RecordsPerPage());
  int32_t bits = 0;
  for (int32_t bit = 15; bit >= 0; --bit) {
    if ((per_page >> bit) & 1u) {
      bits = bit + 1;
      break;
    }
  }
  return std::max(bits, 1);
}

int64_t TVLRDiskTableData::GetBitmapRecNoByRecordID(const TVLRRecordID& record_id) {
  const int32_t k = BitmapItemBits();
  const uint64_t mask = (uint64_t{1} << k) - 1;
  // 64 bits: a page number of 2^(31 - k) or more would not fit 32.
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(record_id.PageNo)) << k) |
                              (record_id.PageItemNo & mask));
}

TVLRRecordID TVLRDiskTableData::GetRecordIDByBitmapRecNo(int64_t record_no) {
  const int32_t k = BitmapItemBits();
  const auto number = static_cast<uint64_t>(record_no);
  TVLRRecordID record_id;
  record_id.PageNo = static_cast<int32_t>(static_cast<uint32_t>(number >> k));
  record_id.PageItemNo = static_cast<uint16_t>(number & ((uint64_t{1} << k) - 1));
  return record_id;
}

int32_t TVLRDiskTableData::CompareRecordID(const TVLRRecordID& record_id1, const TVLRRecordID& record_id2) {
  if (record_id1.PageNo == record_id2.PageNo && record_id1.PageItemNo == record_id2.PageItemNo) return 0;
  if (record_id1.PageNo > record_id2.PageNo ||
      (record_id1.PageNo == record_id2.PageNo && record_id1.PageItemNo > record_id2.PageItemNo)) {
    return 1;
  }
  return -1;
}

std::unique_ptr<TVLRCursorBLOBStream> TVLRDiskTableData::InternalCreateBlobStream(TVLRCursor& cursor, bool to_insert,
                                                                                  int32_t field_no,
                                                                                  TVLRBLOBOpenMode open_mode) {
  const TVLRFieldDef& field = BLOBFieldDef(field_no);
  uint8_t* const buffer = cursor.CurrentRecordBuffer();
  if (open_mode == bomWrite || buffer == nullptr || IsFieldNull(buffer, field_no) || IsBLOBModified(buffer, field)) {
    return TVLRTableData::InternalCreateBlobStream(cursor, to_insert, field_no, open_mode);
  }
  if (field.BLOBBlockSize() == 0) RaiseVLR(10628, SStreamBlockSizeZero);
  TVLRBaseSession* session = cursor.Session();
  // Asked before this call's lock joins the table to a transaction.
  const bool confirm_row = !to_insert && HeldRowMayHaveChanged(session);
  LockTable(false, session, 10629, false);
  // The stored bytes go from the pages straight into the block the
  // temporary stream takes over: a value of many MiB is copied once.
  TContainerBlock stored;
  TVLRStoredItemHeader header;
  try {
    const TVLRRecordID record_id = GetBLOBSlotRecordID(buffer + field.MemoryOffset());
    const auto reserve = [&stored](int64_t size) -> uint8_t* {
      if (size == 0) return nullptr;
      if (size > std::numeric_limits<int32_t>::max()) RaiseVLR(10631, SCannotWriteToStream, {0, 0, size, 0});
      stored.Adopt(ContainerMemory().GetMem(size), static_cast<int32_t>(size));
      return stored.Data();
    };
    TVLRTableDataLock data_lock(*this);
    if (DiskRecordManager() == nullptr) RaiseVLR(10631, SNilPointerOccured);
    if (confirm_row && !HeldRowUnchanged(cursor)) ConfirmHeldRow(cursor, field_no);
    DiskRecordManager()->ReadStoredItem(session->SessionID(), record_id, header, false, reserve);
  } catch (...) {
    UnlockTable(false, session, false);
    throw;
  }
  UnlockTable(false, session, false);
  auto engine_stream = std::make_unique<TVLRBLOBEngineStream>();
  engine_stream->Stored = std::make_unique<TVLRTemporaryStream>(stored.Data(), stored.Size());
  stored.Release();
  TVLRBLOBDescriptor descriptor = BLOBFieldDescriptor(field);
  descriptor.NumBlocks = header.BlockCount;
  descriptor.UncompressedSize = header.UncompressedSize;
  engine_stream->Value = std::make_unique<TVLRCompressedBLOBStream>(*engine_stream->Stored, descriptor, false, false);
  return CreateLocalBLOBStream(std::move(engine_stream), &cursor, open_mode, field_no);
}

void TVLRDiskTableData::ConfirmHeldRow(TVLRCursor& cursor, int32_t field_no) {
  const int32_t session_id = SessionIDOf(cursor);
  TVLRRecordID record_id = cursor.CurrentRecordID;
  std::vector<uint8_t> stored(static_cast<size_t>(DiskRecordManager()->RowImageSize()));
  bool read = false;
  if (FRecordManager->IsRecordExists(record_id, session_id)) {
    TVLRNavigationInfo info;
    info.GetRecordMode = grmCurrent;
    info.RecordID = record_id;
    info.RecordBuffer = stored.data();
    ReadRecordByNavigationInfo(session_id, info);
    read = info.GetRecordResult == grrOK;
  }
  ConfirmStoredRow(cursor, read ? stored.data() : nullptr, field_no);
}

void TVLRDiskTableData::ClearBLOBFieldInRecordBuffer(void* record_buffer, int32_t field_no) {
  if (!FBLOBFieldsPresent || IsFieldNull(record_buffer, field_no)) return;
  if (IsBLOBModified(record_buffer, BLOBFieldDef(field_no))) {
    TVLRTableData::ClearBLOBFieldInRecordBuffer(record_buffer, field_no);
    return;
  }
  SetFieldNull(record_buffer, field_no, true);
}

void TVLRDiskTableData::InternalSetRecNo(TVLRCursor& cursor, int64_t rec_no) {
  if (DiskRecordManager() == nullptr) RaiseVLR(10566, SNilPointerOccured);
  const TVLRRecordID record_id = DiskRecordManager()->GetRecordIDByRecNo(rec_no, SessionIDOf(cursor));
  if (record_id.PageNo == -1) RaiseVLR(10580, SDiskCannotSetRecNo, {rec_no, FTableName});
  cursor.CurrentRecordID = record_id;
}

int64_t TVLRDiskTableData::InternalGetRecNo(TVLRCursor& cursor) {
  if (DiskRecordManager() == nullptr) RaiseVLR(10567, SNilPointerOccured);
  return DiskRecordManager()->GetRecNoByRecordID(cursor.CurrentRecordID, SessionIDOf(cursor));
}

// ---- IVLRDiskTable: the table cache's page operations ---------------------------------------------

TVLRPage* TVLRDiskTableData::AddPage(int32_t session_id, TVLRDBStateType state_type, uint32_t state,
                                     bool do_not_use) {
  TakePagesAhead();
  return TVLRTableData::AddPage(session_id, state_type, state, do_not_use);
}

void TVLRDiskTableData::AddPages(TVLRPageArray& pages, uint32_t num_pages_to_add, bool consecutive_order,
                                 int32_t session_id, TVLRDBStateType state_type, uint32_t state, bool do_not_use) {
  TVLRTableData::AddPages(pages, num_pages_to_add, consecutive_order, session_id, state_type, state, do_not_use);
}

void TVLRDiskTableData::RemovePage(int32_t session_id, int32_t page_no, TVLRDBStateType state_type, uint32_t state) {
  TVLRTableData::RemovePage(session_id, page_no, state_type, state);
}

void TVLRDiskTableData::RemovePages(const TVLRPageArray& pages, int32_t session_id, TVLRDBStateType state_type,
                                    uint32_t state, uint32_t num_pages_from_end) {
  TVLRTableData::RemovePages(pages, session_id, state_type, state, num_pages_from_end);
}

TVLRPage* TVLRDiskTableData::GetPage(int32_t session_id, int32_t page_no, TVLRDBStateType state_type, uint32_t state,
                                     bool read_page, bool update_page, bool make_copy) {
  return TVLRTableData::GetPage(session_id, page_no, state_type, state, read_page, update_page, make_copy);
}

void TVLRDiskTableData::PutPage(TVLRPage* page) { TVLRTableData::PutPage(page); }

void TVLRDiskTableData::UpdatePage(int32_t session_id, TVLRPage* page, TVLRDBStateType state_type, uint32_t state,
                                   bool make_copy) {
  TVLRTableData::UpdatePage(session_id, page, state_type, state, make_copy);
}

void TVLRDiskTableData::UpdatePageRanges(int32_t session_id, TVLRPage* page, TVLRDBStateType state_type,
                                         uint32_t state, std::span<const TVLRPageRange> ranges) {
  TVLRTableData::UpdatePageRanges(session_id, page, state_type, state, ranges);
}

// ---- IVLRIndexTable ------------------------------------------------------------------------------------

const TVLRFieldDefs* TVLRDiskTableData::IndexFieldDefs() const {
  return FFieldManager ? &FFieldManager->FieldDefs() : nullptr;
}

int32_t TVLRDiskTableData::IndexPageSize() const { return LPageManager->PageSize(); }

int32_t TVLRDiskTableData::GetNewObjectId() { return FDatabaseData->GetNewObjectId(); }

TVLRPage* TVLRDiskTableData::AddIndexPage(int32_t session_id) {
  TakePagesAhead();
  return TVLRTableData::AddPage(session_id, dbstIndex, FTableState.TableState, false);
}

std::vector<int32_t> TVLRDiskTableData::AddIndexPages(int32_t session_id, int32_t count) {
  TVLRPageArray pages(0, 1, 100);
  TVLRTableData::AddPages(pages, static_cast<uint32_t>(count), false, session_id, dbstIndex, FTableState.TableState,
                          true);
  std::vector<int32_t> numbers;
  for (int32_t i = 0; i < pages.Count(); ++i) numbers.push_back(pages.GetItem(i));
  return numbers;
}

TVLRPage* TVLRDiskTableData::GetIndexPage(int32_t session_id, int32_t page_no) {
  return TVLRTableData::GetPage(session_id, page_no, dbstIndex, FTableState.TableState, true, false, false);
}

void TVLRDiskTableData::RemoveIndexPage(int32_t session_id, int32_t page_no) {
  TVLRTableData::RemovePage(session_id, page_no, dbstIndex, FTableState.TableState);
}

void TVLRDiskTableData::UpdateIndexPage(int32_t session_id, TVLRPage* page) {
  TVLRTableData::UpdatePage(session_id, page, dbstIndex, FTableState.TableState, false);
}

bool TVLRDiskTableData::UpdateIndexPageRanges(int32_t session_id, TVLRPage* page,
                                              std::span<const TVLRPageRange> ranges) {
  TVLRTableData::UpdatePageRanges(session_id, page, dbstIndex, FTableState.TableState, ranges);
  return false;
}

int32_t TVLRDiskTableData::IndexPageLimit() { return LPageManager->GetPageCount() + 1; }

TVLRPageManager& TVLRDiskTableData::IndexPageManager() { return *LPageManager; }

void TVLRDiskTableData::GetRecordBuffer(TVLRNavigationInfo& info) {
  if (!FRecordManager) RaiseVLR(10015, SNilPointerOccured);
  FRecordManager->GetRecordBuffer(info);
}

}  // namespace vlr
