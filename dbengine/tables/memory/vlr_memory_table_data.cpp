#include "dbengine/tables/memory/vlr_memory_table_data.h"

#include <algorithm>
#include <functional>
#include <cstring>
#include <limits>

#include "dbengine/codecs/vlr_memory_stream.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_field_types.h"
#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/foundation/vlr_stream_routines.h"
#include "dbengine/index/vlr_base_index_manager.h"
#include "dbengine/storage/vlr_page.h"
#include "dbengine/tables/memory/vlr_memory_database_data.h"
#include "dbengine/tables/memory/vlr_memory_messages.h"
#include "dbengine/tables/memory/vlr_memory_table_stream.h"
#include "dbengine/tables/vlr_base_constraint_manager.h"
#include "dbengine/tables/vlr_base_sequence_manager.h"
#include "dbengine/tables/vlr_base_session.h"
#include "dbengine/tables/vlr_blob_slot.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_cursor_blob_stream.h"
#include "dbengine/tables/vlr_engine_factories.h"
#include "dbengine/tables/vlr_field_data.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exception.h"
#include "support/log_calls.h"

namespace vlr {

namespace {

// A BLOB descriptor in a saved table: the in-memory block's header
// (kBLOBBlockHeaderSize bytes), then the value's byte count (Int64).
constexpr int32_t kBLOBDescriptorSize = 20;

// Holds the table's cursor-list lock for writing for one scope.
class TCursorListLock {
 public:
  explicit TCursorListLock(TVLRTableData& table) : FTable(table) { FTable.LockCursorList(true); }
  ~TCursorListLock() { FTable.UnlockCursorList(); }
  TCursorListLock(const TCursorListLock&) = delete;
  TCursorListLock& operator=(const TCursorListLock&) = delete;

 private:
  TVLRTableData& FTable;
};

}  // namespace

TVLRMemoryTableData::TVLRMemoryTableData(TVLRDatabaseData* database_data, int32_t alloc_records_by)
    : TVLRAdvancedTableData(database_data), FAllocRecordsBy(alloc_records_by) {
  FPageManager = std::make_unique<TVLRMemoryPageManager>();
  FCache = std::make_unique<TVLRTableCache>(*FPageManager, nullptr);
  FInMemory = true;
  FTemporary = false;
  SetLockManager(std::make_unique<TVLRTableLockManager>(this, false));
}

TVLRMemoryTableData::~TVLRMemoryTableData() {
  DestroyTable();
  // The managers use the page manager: they go first.
  FIndexManager.reset();
  FRecordManager.reset();
  FCache.reset();
  FPageManager.reset();
}

// Closes the cursors still open and frees the rows with their BLOB values
// (the index pages go with the page manager). No session is needed: the
// table is going, so nothing is locked or written.
void TVLRMemoryTableData::DestroyTable() {
  if (IsTableOpened()) {
    const std::vector<TVLRCursor*> cursors = FCursorList;
    for (TVLRCursor* cursor : cursors) {
      try {
        cursor->CloseTable();
      } catch (const std::exception& e) {
        LogError(u"Closing a cursor of a memory table being freed", e);
      }
    }
  }
  try {
    EmptyRecords(0);
  } catch (const std::exception& e) {
    LogError(u"Freeing the rows of a memory table", e);
  }
}

// ---- definitions ----

std::unique_ptr<IVLRSequenceManager> TVLRMemoryTableData::NewSequenceManager() {
  return std::make_unique<TVLRBaseSequenceManager>(FDatabaseData);
}

std::unique_ptr<IVLRIndexManager> TVLRMemoryTableData::NewIndexManager() {
  return std::make_unique<TVLRBaseIndexManager>(this);
}

std::unique_ptr<IVLRConstraintManager> TVLRMemoryTableData::NewConstraintManager() {
  return std::make_unique<TVLRBaseConstraintManager>(this);
}

TVLRBaseIndexManager& TVLRMemoryTableData::BaseIndexManager() const {
  return static_cast<TVLRBaseIndexManager&>(*FIndexManager);
}

void TVLRMemoryTableData::CreateRecordManager() {
  FRecordManager.reset();
  FRecordManager = std::make_unique<TVLRMemoryRecordManager>(this, GetRecordBufferSize(), FAllocRecordsBy);
}

void TVLRMemoryTableData::CreateIndexManager(TVLRIndexDefs& index_defs) {
  FIndexManager.reset();
  AssignNewObjectIDs(index_defs);
  FIndexManager = NewIndexManager();
  FIndexManager->CreateIndexDefs(index_defs);
}

void TVLRMemoryTableData::CreateTable(TVLRCursor& cursor, TVLRFieldDefs& field_defs, TVLRIndexDefs& index_defs,
                                      TVLRConstraintDefs& constraint_defs) {
  if (field_defs.Count() == 0) RaiseVLR(11989, SNoFieldsSpecified);
  // The table is already listed under the cursor's name, where other threads
  // read it under the database's lock, which a create does not hold.
  if (cursor.TableName() != FTableName) SetTableName(cursor.TableName());
  ValidateFieldDefs(field_defs);
  ValidateIndexDefs(index_defs);
  ValidateConstraintDefs(constraint_defs);
  BuildDefinitions(cursor, field_defs, index_defs, constraint_defs);
  if (FConstraintManager->ConstraintDefs().ForeignKeysExists()) LinkForeignKeys(cursor);
  FComment = cursor.Comment();
  FCreationDate = Now();
}

// ---- deleting, emptying, renaming ----

void TVLRMemoryTableData::DeleteTable(TVLRBaseSession* session, bool cascade, bool design_mode) {
  auto* database = static_cast<TVLRMemoryDatabaseData*>(FDatabaseData);
  if (database->CheckDeleteTableOrView(FTableName, cascade)) return;
  if (session == nullptr) RaiseVLR(11885, SNilPointerOccured);
  const int32_t session_id = session->SessionID();
  if (!TryToLockTableX(session_id)) RaiseVLR(11893, STableNotExclusive, {FTableName});
  try {
    ApplyOrCancel([&] {
      TVLRTableData::DeleteTable(session, cascade, design_mode);
      if (FIndexManager && FIndexManager->IndexDefs().Count() > 0) BaseIndexManager().DropAllIndexes(session_id);
      EmptyRecords(session_id);
    });
  } catch (...) {
    TryToUnlockTableX(session_id);
    throw;
  }
  TryToUnlockTableX(session_id);
}

void TVLRMemoryTableData::EmptyTable(TVLRCursor* cursor, bool skip_fk_check) {
  if (!skip_fk_check && FConstraintManager && FConstraintManager->ConstraintDefs().ForeignKeysActionsDeleteExists()) {
    RaiseVLR(11494, SCannotEmptyTableWithDeleteActions, {FTableName});
  }
  ApplyOrCancel([&] {
    TVLRTableData::EmptyTable(cursor, skip_fk_check);
    EmptyRecords(cursor->Session()->SessionID());
    IncTableState(ltoEmpty);
  });
}

void TVLRMemoryTableData::RenameTable(TVLRCursor* cursor, WideStringView new_table_name) {
  if (FDatabaseData->TableExists(cursor != nullptr ? cursor->Session() : nullptr, new_table_name)) {
    RaiseVLR(11491, SCannotRenameTableNameTaken, {FTableName, new_table_name});
  }
  TVLRTableData::RenameTable(cursor, new_table_name);
}

void TVLRMemoryTableData::DeleteConstraint(TVLRCursor& cursor, WideStringView name, bool cascade,
                                           bool fk_partial_delete) {
  const TVLRTableDataLock lock(*this);
  TVLRTableData::DeleteConstraint(cursor, name, cascade, fk_partial_delete);
  FCache->ApplyChanges(FTableState.TableState, dbstNone, 0);
}

// ---- opening and closing ----

void TVLRMemoryTableData::OpenTable(TVLRCursor& cursor) {
  // The name is written only when the cursor spells it otherwise: other
  // threads read it meanwhile under the database's lock, which an opening
  // does not hold.
  if (cursor.TableName() != FTableName) SetTableName(cursor.TableName());
  const int32_t session_id = cursor.Session()->SessionID();
  if (cursor.Exclusive()) {
    if (!TryToLockTableX(session_id)) {
      RaiseVLR(11912, SCannotLockTableInMode, {WideString(u"X"), FTableName, session_id});
    }
  } else if (!TryToLockTableIS(session_id)) {
    RaiseVLR(11913, SCannotLockTableInMode, {WideString(u"IS"), FTableName, session_id});
  }
  try {
    const TCursorListLock list_lock(*this);
    TVLRTableData::OpenTable(cursor);
  } catch (...) {
    if (cursor.Exclusive()) {
      TryToUnlockTableX(session_id);
    } else {
      TryToUnlockTableIS(session_id);
    }
    throw;
  }
  SetIsTableOpened(true);
}

void TVLRMemoryTableData::CloseTable(TVLRCursor& cursor) {
  if (cursor.Session() != nullptr) {
    if (cursor.Exclusive()) {
      TryToUnlockTableX(cursor.Session()->SessionID());
    } else {
      TryToUnlockTableIS(cursor.Session()->SessionID());
    }
  }
  {
    const TCursorListLock list_lock(*this);
    try {
      TVLRTableData::CloseTable(cursor);
    } catch (...) {
      if (FCursorList.empty()) SetIsTableOpened(false);
      throw;
    }
    if (FCursorList.empty()) SetIsTableOpened(false);
  }
  FCache->ClearSharedCache();
}

// ---- indexes ----

// The table cache writes what change did, or drops it when change fails.
void TVLRMemoryTableData::ApplyOrCancel(const std::function<void()>& change) {
  try {
    change();
    FCache->ApplyChanges(FTableState.TableState, dbstNone, 0);
  } catch (...) {
    FCache->CancelChanges();
    throw;
  }
}

void TVLRMemoryTableData::AddIndex(TVLRIndexDef& index_def, TVLRCursor& cursor) {
  const TVLRTableDataLock lock(*this);
  const TCursorListLock list_lock(*this);
  ApplyOrCancel([&] { TVLRTableData::AddIndex(index_def, cursor); });
}

void TVLRMemoryTableData::DeleteIndex(int32_t index_id, TVLRCursor* cursor) {
  const TVLRTableDataLock lock(*this);
  const TCursorListLock list_lock(*this);
  ApplyOrCancel([&] { TVLRTableData::DeleteIndex(index_id, cursor); });
}

void TVLRMemoryTableData::EmptyIndex(int32_t index_id, int32_t session_id) {
  const TVLRTableDataLock lock(*this);
  ApplyOrCancel([&] { TVLRTableData::EmptyIndex(index_id, session_id); });
}

void TVLRMemoryTableData::DeleteAllIndexes(TVLRCursor& cursor) {
  const TVLRTableDataLock lock(*this);
  ApplyOrCancel([&] { TVLRTableData::DeleteAllIndexes(cursor); });
}

void TVLRMemoryTableData::EmptyAllIndexes(int32_t session_id) {
  const TVLRTableDataLock lock(*this);
  ApplyOrCancel([&] { TVLRTableData::EmptyAllIndexes(session_id); });
}

// ---- record numbers and ids ----

TVLRRecordID TVLRMemoryTableData::GetRecordIDByBitmapRecNo(int64_t record_no) {
  if (record_no < std::numeric_limits<int32_t>::min() || record_no > std::numeric_limits<int32_t>::max()) {
    throw ERangeError(u"Range check error");
  }
  return TVLRRecordID{static_cast<int32_t>(record_no), 0};
}

int32_t TVLRMemoryTableData::CompareRecordID(const TVLRRecordID& record_id1, const TVLRRecordID& record_id2) {
  if (record_id1.PageNo == record_id2.PageNo) return 0;
  return record_id1.PageNo > record_id2.PageNo ? 1 : -1;
}

void TVLRMemoryTableData::InternalSetRecNo(TVLRCursor& cursor, int64_t rec_no) {
  if (!FRecordManager) RaiseVLR(10074, SNilPointerOccured);
  const int64_t slot = GetSlotByRecNo(*MemoryRecordManager(), rec_no - 1);
  if (slot != -1) cursor.CurrentRecordID = TVLRRecordID{static_cast<int32_t>(slot), 0};
}

int64_t TVLRMemoryTableData::InternalGetRecNo(TVLRCursor& cursor) {
  if (!FRecordManager) RaiseVLR(10033, SNilPointerOccured);
  return GetRecNoBySlot(*MemoryRecordManager(), cursor.CurrentRecordID.PageNo);
}

// ---- BLOB values ----

std::vector<std::pair<int32_t, uint32_t>> TVLRMemoryTableData::BLOBValues(const uint8_t* image) const {
  std::vector<std::pair<int32_t, uint32_t>> values;
  if (!FBLOBFieldsPresent || !FFieldManager) return values;
  const TVLRFieldDefs& defs = FFieldManager->FieldDefs();
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const TVLRFieldDef& def = *defs.GetDef(i);
    if (!IsBLOBBaseFieldType(def.BaseFieldType()) || IsFieldNull(image, i)) continue;
    values.emplace_back(i, GetBLOBSlotHandle(image + def.MemoryOffset()));
  }
  return values;
}

void TVLRMemoryTableData::ClearBLOBFieldInRecordBuffer(void* record_buffer, int32_t field_no) {
  auto* image = static_cast<uint8_t*>(record_buffer);
  TVLRMemoryRecordManager* records = MemoryRecordManager();
  if (!FBLOBFieldsPresent || records == nullptr || IsFieldNull(image, field_no)) {
    TVLRTableData::ClearBLOBFieldInRecordBuffer(record_buffer, field_no);
    return;
  }
  const TVLRFieldDef& def = BLOBFieldDef(field_no);
  uint8_t* slot = image + def.MemoryOffset();
  if (IsBLOBModified(image, def)) {
    TVLRTableData::ClearBLOBFieldInRecordBuffer(record_buffer, field_no);
    return;
  }
  const uint32_t handle = GetBLOBSlotHandle(slot);
  if (BLOBBlockOfHandle(handle) == nullptr) RaiseVLR(10118, SNilPointerOccured);
  records->ReleaseStoredBLOB(handle);
  SetBLOBSlotHandle(slot, 0);
  image[field_no / 8] = static_cast<uint8_t>(image[field_no / 8] | 1 << (field_no % 8));
}

std::unique_ptr<TVLRCursorBLOBStream> TVLRMemoryTableData::InternalCreateBlobStream(TVLRCursor& cursor,
                                                                                    bool to_insert, int32_t field_no,
                                                                                    TVLRBLOBOpenMode open_mode) {
  const TVLRFieldDef& field = BLOBFieldDef(field_no);
  const uint8_t* const buffer = cursor.CurrentRecordBuffer();
  // A value changed in the buffer is the cursor's own block.
  if (open_mode == bomWrite || buffer == nullptr || IsFieldNull(buffer, field_no) || IsBLOBModified(buffer, field)) {
    return TVLRTableData::InternalCreateBlobStream(cursor, to_insert, field_no, open_mode);
  }
  TVLRBaseSession* session = cursor.Session();
  // Asked before this call's lock joins the table to a transaction. The
  // table state cannot vouch for the row: rows change in place, also in
  // another session's transaction, which moves the state only when it
  // commits (and a rollback not at all).
  const bool confirm_row = !to_insert && HeldRowMayHaveChanged(session);
  LockTable(false, session, 10629, false);
  std::unique_ptr<TVLRBLOBEngineStream> engine_stream;
  try {
    if (confirm_row) {
      const TVLRMemoryRecordManager* records = MemoryRecordManager();
      const int32_t slot = cursor.CurrentRecordID.PageNo;
      const bool live = records != nullptr && !records->IsSlotDeleted(slot);
      ConfirmStoredRow(cursor, live ? records->SlotImage(slot) : nullptr, field_no);
    }
    engine_stream = NewBLOBEngineStream(cursor, field_no, open_mode);
  } catch (...) {
    UnlockTable(false, session, false);
    throw;
  }
  UnlockTable(false, session, false);
  return CreateLocalBLOBStream(std::move(engine_stream), &cursor, open_mode, field_no);
}

bool TVLRMemoryTableData::SameStoredBLOB(const uint8_t* stored_slot, const uint8_t* held_slot) const {
  return GetBLOBSlotHandle(stored_slot) == GetBLOBSlotHandle(held_slot);
}

bool TVLRMemoryTableData::InsertRecord(TVLRCursor& cursor) {
  bool stored = false;
  try {
    stored = TVLRAdvancedTableData::InsertRecord(cursor);
  } catch (...) {
    if (cursor.CurrentRecordBuffer() != nullptr) SetBLOBValuesModified(true, cursor);
    throw;
  }
  if (!stored && cursor.CurrentRecordBuffer() != nullptr) SetBLOBValuesModified(true, cursor);
  return stored;
}

std::vector<uint8_t*> TVLRMemoryTableData::ModifiedBLOBSlots(uint8_t* image) const {
  std::vector<uint8_t*> slots;
  if (image == nullptr) return slots;
  for (const auto& [field_no, handle] : BLOBValues(image)) {
    const TVLRFieldDef& def = *FFieldManager->FieldDefs().GetDef(field_no);
    if (IsBLOBModified(image, def)) slots.push_back(image + def.MemoryOffset());
  }
  return slots;
}

bool TVLRMemoryTableData::UpdateRecord(TVLRCursor& cursor) {
  const std::vector<uint8_t*> modified = ModifiedBLOBSlots(cursor.CurrentRecordBuffer());
  const auto give_back = [&] {
    for (uint8_t* slot : modified) SetBLOBSlotMarker(slot, kBLOBSlotModified);
  };
  bool updated = false;
  try {
    updated = TVLRAdvancedTableData::UpdateRecord(cursor);
  } catch (...) {
    give_back();
    throw;
  }
  if (!updated) give_back();
  return updated;
}

void TVLRMemoryTableData::EmptyRecords(int32_t session_id) {
  TVLRMemoryRecordManager* records = MemoryRecordManager();
  if (records == nullptr) return;
  if (FBLOBFieldsPresent && records->GetRecordCount() > 0) {
    records->ForEachRecord([&](uint8_t* image) {
      for (const auto& [field_no, handle] : BLOBValues(image)) records->ReleaseStoredBLOB(handle);
    });
  }
  records->Empty(session_id);
}

// ---- undo of record changes ----

TVLRMemoryTableData::TSequenceValues TVLRMemoryTableData::SequenceValues() const {
  TSequenceValues values;
  if (!FSequenceManager) return values;
  const TVLRSequenceDefs& defs = FSequenceManager->SequenceDefs();
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const TVLRSequenceDef& def = *defs.GetDef(i);
    values.emplace_back(def.ObjectID(), def.LastValue());
  }
  return values;
}

void TVLRMemoryTableData::RestoreSequences(const TSequenceValues& values) {
  if (!FSequenceManager) return;
  TVLRSequenceDefs& defs = FSequenceManager->SequenceDefs();
  for (const auto& [object_id, last_value] : values) {
    auto* def = static_cast<TVLRSequenceDef*>(defs.GetDefByObjectId(object_id));
    if (def != nullptr) def->SetLastValue(last_value);
  }
}

void TVLRMemoryTableData::ForgetRecordMarks() {
  FRecordMarks.clear();
  FSequencesAtLogStart.clear();
  FPageImages.clear();
  FPagesNoted.clear();
}

uint8_t* TVLRMemoryTableData::IndexPageSlot(int32_t page_no) {
  TVLRPage page(FPageManager.get(), nullptr);
  page.SetPageNo(page_no);
  FPageManager->InitPage(&page);
  return page.PageBuffer();
}

void TVLRMemoryTableData::NotePageImage(int32_t page_no, const uint8_t* bytes) {
  if (FRecordMarks.empty() || !FPagesNoted.insert(page_no).second) return;
  TPageImage image;
  image.PageNo = page_no;
  if (bytes != nullptr) image.Bytes.assign(bytes, bytes + FPageManager->PageSize());
  FPageImages.push_back(std::move(image));
}

void TVLRMemoryTableData::RestorePageImages(size_t count) {
  if (FPageImages.size() <= count) return;
  while (FPageImages.size() > count) {
    const TPageImage& image = FPageImages.back();
    if (!image.Bytes.empty() && FPageManager->IsAllocated(image.PageNo)) {
      std::memcpy(IndexPageSlot(image.PageNo), image.Bytes.data(), image.Bytes.size());
    }
    FPageImages.pop_back();
  }
  FPagesNoted.clear();
  // Index positions remembered since may name entries that are gone.
  if (FIndexManager) FIndexManager->ClearIndexCache(-1);
}

// The mark is the operation's place among the operations in progress.
int64_t TVLRMemoryTableData::BeginRecordChanges() {
  TVLRMemoryRecordManager* records = MemoryRecordManager();
  if (records == nullptr) return -1;
  TRecordMark mark;
  mark.Sequences = SequenceValues();
  if (!records->UndoLogOpen()) FSequencesAtLogStart = mark.Sequences;
  mark.LogMark = records->UndoMark();
  mark.PageImageCount = FPageImages.size();
  FRecordMarks.push_back(std::move(mark));
  FPagesNoted.clear();
  return static_cast<int64_t>(FRecordMarks.size()) - 1;
}

// A failed operation's new BLOB values stay with the caller's buffer.
void TVLRMemoryTableData::EndRecordChanges(int64_t mark, bool undo) {
  if (mark < 0 || mark >= static_cast<int64_t>(FRecordMarks.size())) return;
  const auto index = static_cast<size_t>(mark);
  if (undo) {
    if (TVLRMemoryRecordManager* records = MemoryRecordManager()) {
      records->UndoTo(FRecordMarks[index].LogMark, false);
      // Outside a transaction nothing else waits in the log once the
      // outermost operation is undone.
      if (index == 0 && TransactionSessionID() == -1) records->RollbackUndo(false);
    }
    RestoreSequences(FRecordMarks[index].Sequences);
    RestorePageImages(FRecordMarks[index].PageImageCount);
  }
  FRecordMarks.resize(index);
  FPagesNoted.clear();
}

void TVLRMemoryTableData::DiscardSessionChanges(int32_t session_id) {
  if (session_id != TransactionSessionID()) {
    TVLRMemoryRecordManager* records = MemoryRecordManager();
    if (records != nullptr && records->UndoLogOpen()) {
      records->RollbackUndo(false);
      RestoreSequences(FSequencesAtLogStart);
    }
    RestorePageImages(0);
    ForgetRecordMarks();
  }
  TVLRAdvancedTableData::DiscardSessionChanges(session_id);
}

void TVLRMemoryTableData::ApplyChanges(uint32_t state1, TVLRDBStateType state_type2, uint32_t state2) {
  TVLRAdvancedTableData::ApplyChanges(state1, state_type2, state2);
  if (TVLRMemoryRecordManager* records = MemoryRecordManager()) records->CommitUndo();
  ForgetRecordMarks();
}

void TVLRMemoryTableData::Rollback(int32_t session_id) {
  if (session_id == TransactionSessionID()) {
    // Not beside another session's read: the rows it reads change, and the
    // blocks of rows the transaction stored are freed.
    const TVLRLockGuard guard(SessionsSync(), true);
    TVLRMemoryRecordManager* records = MemoryRecordManager();
    if (records != nullptr && records->UndoLogOpen()) {
      records->RollbackUndo();
      RestoreSequences(FSequencesAtLogStart);
    }
    RestorePageImages(0);
    ForgetRecordMarks();
  }
  TVLRAdvancedTableData::Rollback(session_id);
}

// ---- IVLRIndexTable ----

const TVLRFieldDefs* TVLRMemoryTableData::IndexFieldDefs() const {
  return FFieldManager ? &FFieldManager->FieldDefs() : nullptr;
}

int32_t TVLRMemoryTableData::IndexPageSize() const { return FPageManager->PageSize(); }

int32_t TVLRMemoryTableData::GetNewObjectId() { return FDatabaseData->GetNewObjectId(); }

TVLRPage* TVLRMemoryTableData::AddIndexPage(int32_t session_id) {
  TVLRPage* page = AddPage(session_id, dbstIndex, FTableState.TableState, false);
  if (page != nullptr) NotePageImage(page->PageNo(), nullptr);
  return page;
}

std::vector<int32_t> TVLRMemoryTableData::AddIndexPages(int32_t session_id, int32_t count) {
  TVLRPageArray pages(0, 1, 100);
  AddPages(pages, static_cast<uint32_t>(count), false, session_id, dbstIndex, FTableState.TableState, true);
  std::vector<int32_t> numbers;
  for (int32_t i = 0; i < pages.Count(); ++i) {
    numbers.push_back(pages.GetItem(i));
    NotePageImage(numbers.back(), nullptr);
  }
  return numbers;
}

TVLRPage* TVLRMemoryTableData::GetIndexPage(int32_t session_id, int32_t page_no) {
  TVLRPage* page = GetPage(session_id, page_no, dbstIndex, FTableState.TableState, true, false, false);
  if (page != nullptr) NotePageImage(page_no, page->PageBuffer());
  return page;
}

void TVLRMemoryTableData::RemoveIndexPage(int32_t session_id, int32_t page_no) {
  if (!FRecordMarks.empty() && FPageManager->IsAllocated(page_no)) NotePageImage(page_no, IndexPageSlot(page_no));
  RemovePage(session_id, page_no, dbstIndex, FTableState.TableState);
}

void TVLRMemoryTableData::UpdateIndexPage(int32_t session_id, TVLRPage* page) {
  UpdatePage(session_id, page, dbstIndex, FTableState.TableState, false);
}

int32_t TVLRMemoryTableData::IndexPageLimit() { return FPageManager->GetPageCount() + 1; }

void TVLRMemoryTableData::GetRecordBuffer(TVLRNavigationInfo& info) {
  if (!FRecordManager) RaiseVLR(10015, SNilPointerOccured);
  FRecordManager->GetRecordBuffer(info);
}

// ---- the table stream ----

void TVLRMemoryTableData::SaveTableToStream(TStream& stream, TVLRCompressionAlgorithm compression_algorithm,
                                            uint8_t compression_mode, int32_t block_size,
                                            bool skip_check_is_table_opened) {
  const TVLRTableDataLock lock(*this);
  TVLRTableData::SaveTableToStream(stream, compression_algorithm, compression_mode, block_size,
                                   skip_check_is_table_opened);
  const int64_t header_position = stream.GetPosition();
  TVLRMemoryTableHeader header;
  header.RecordCount = FRecordManager ? FRecordManager->GetRecordCount() : 0;
  header.CompressionAlgorithm = compression_algorithm;
  header.CompressionMode = compression_mode == 0 ? 1 : compression_mode;
  header.CompressedSize = block_size;
  header.TableName = FTableName;
  header.CreationDate = FCreationDate;
  header.TableState = FTableState;
  header.Comment = FComment;
  header.LastObjectID = static_cast<TVLRMemoryDatabaseData*>(FDatabaseData)->LastObjectID();
  // The header block again with the final sizes, also when the body failed.
  const auto rewrite_header = [&] {
    const int64_t end_position = stream.GetPosition();
    SetStreamPosition(stream, header_position, 10155);
    WriteMemoryTableHeader(header, stream);
    SetStreamPosition(stream, end_position, 10155);
  };
  WriteMemoryTableHeader(header, stream);
  try {
    if (compression_algorithm == acaNone) {
      SaveBody(stream);
    } else {
      TVLRMemoryStream body;
      SaveBody(body);
      const auto body_size = static_cast<int32_t>(body.GetSize());
      TVLRHeapBuffer compressed;
      int32_t compressed_size = 0;
      if (!CompressBuffer(compression_algorithm, header.CompressionMode, body.Buffer(), body_size, compressed,
                          compressed_size)) {
        RaiseVLR(20112, SMemoryTableBody, {FTableName, compressed_size, body_size});
      }
      header.CompressedSize = compressed_size;
      header.UncompressedSize = body_size;
      SaveBufferToStream(compressed.get(), compressed_size, stream, 10158);
    }
  } catch (...) {
    try {
      rewrite_header();
    } catch (const std::exception& e) {
      LogError(u"Rewriting the header of a memory table's failed save", e);
    }
    throw;
  }
  rewrite_header();
}

void TVLRMemoryTableData::SaveBody(TStream& body) {
  SaveSequencesToStream(body);
  FFieldManager->SetEngineVersion(kVLREngineVersion);
  FFieldManager->SaveToStream(body);
  FConstraintManager->ConstraintDefs().SaveToStream(body);
  BaseIndexManager().SaveToStream(body);
  if (FRecordManager && FRecordManager->GetRecordCount() > 0) SaveRecords(body);
}

void TVLRMemoryTableData::SaveRecords(TStream& body) {
  TVLRMemoryRecordManager& records = *MemoryRecordManager();
  records.SaveToStream(body);
  const int32_t size = records.RecordBufferSize();
  records.ForEachRecord([&](uint8_t* image) {
    if (FBLOBFieldsPresent) {
      WriteRecordWithBLOBs(image, body);
    } else {
      SaveBufferToStream(image, size, body, 10200);
    }
  });
}

void TVLRMemoryTableData::WriteRecordWithBLOBs(uint8_t* image, TStream& body) {
  const int32_t size = MemoryRecordManager()->RecordBufferSize();
  const TVLRFieldDefs& defs = FFieldManager->FieldDefs();
  struct TValue {
    const uint8_t* Block;
    int64_t Size;
  };
  std::vector<TValue> values;
  int64_t position = body.GetPosition() + size;
  for (const auto& [field_no, handle] : BLOBValues(image)) {
    const auto* block = static_cast<const uint8_t*>(BLOBBlockOfHandle(handle));
    if (block == nullptr) RaiseVLR(10196, SNilPointerOccured);
    const int64_t value_size = MemoryManager()->GetMemoryBufferSize(block) - kBLOBBlockHeaderSize;
    if (value_size < 0) RaiseVLR(10196, SNilPointerOccured);
    PutLE(image + defs.GetDef(field_no)->MemoryOffset(), position);
    values.push_back({block, value_size});
    position += kBLOBDescriptorSize + value_size;
  }
  SaveBufferToStream(image, size, body, 10197);
  for (const TValue& value : values) {
    uint8_t descriptor[kBLOBDescriptorSize];
    std::memcpy(descriptor, value.Block, kBLOBBlockHeaderSize);
    PutLE(descriptor + kBLOBBlockHeaderSize, value.Size);
    SaveBufferToStream(descriptor, kBLOBDescriptorSize, body, 10198);
    SaveBufferToStream(value.Block + kBLOBBlockHeaderSize, static_cast<int32_t>(value.Size), body, 10199);
  }
}

void TVLRMemoryTableData::LoadTableFromStream(TVLRCursor* cursor, TStream& stream) {
  const TVLRTableDataLock lock(*this);
  if (cursor == nullptr) RaiseVLR(11607, SNilPointerOccured);
  TVLRTableData::LoadTableFromStream(cursor, stream);
  const WideString cursor_table_name = cursor->TableName();
  // What the table held before goes: rows with their BLOB values, and index
  // pages (a cache must not serve pages of the old ones).
  DiscardLoadedTable();
  CreateSequenceManager();
  FFieldManager = std::make_unique<TVLRBaseFieldManager>(this, FSequenceManager.get());
  FConstraintManager = NewConstraintManager();
  FIndexManager = NewIndexManager();

  TVLRMemoryTableHeader header;
  std::unique_ptr<TVLRMemoryStream> body;
  try {
    ReadMemoryTableHeader(header, stream);
    SetTableName(header.TableName);
    FCreationDate = header.CreationDate;
    FTableState = header.TableState;
    FComment = header.Comment;
    static_cast<TVLRMemoryDatabaseData*>(FDatabaseData)->RaiseLastObjectID(header.LastObjectID);
    if (header.RecordCount < 0 || header.RecordCount > std::numeric_limits<int32_t>::max()) {
      throw ERangeError(u"Range check error");
    }
    FLoadedRecordCount = static_cast<int32_t>(header.RecordCount);
    if (header.CompressionAlgorithm != acaNone) {
      const bool sizes_fit = header.CompressedSize >= 0 && header.UncompressedSize > 0 &&
                             header.UncompressedSize <= std::numeric_limits<int32_t>::max();
      if (!sizes_fit) {
        RaiseVLR(20112, SMemoryTableBody, {FTableName, header.CompressedSize, header.UncompressedSize});
      }
      RequireStreamBytes(stream, header.CompressedSize, 20112);
      std::vector<uint8_t> compressed(static_cast<size_t>(header.CompressedSize));
      LoadBufferFromStream(compressed.data(), header.CompressedSize, stream, 20112);
      TVLRHeapBuffer decompressed;
      auto decompressed_size = static_cast<int32_t>(header.UncompressedSize);
      if (!DecompressBuffer(header.CompressionAlgorithm, compressed.data(), header.CompressedSize, decompressed,
                            decompressed_size) ||
          decompressed_size != header.UncompressedSize) {
        RaiseVLR(20112, SMemoryTableBody, {FTableName, header.CompressedSize, header.UncompressedSize});
      }
      body = std::make_unique<TVLRMemoryStream>();
      SaveBufferToStream(decompressed.get(), decompressed_size, *body, 20112);
      body->SetPosition(0);
    }
  } catch (...) {
    SetTableName(cursor_table_name);
    throw;
  }
  try {
    LoadBody(body ? *body : stream, *cursor);
  } catch (...) {
    body.reset();
    DiscardLoadedTable();
    throw;
  }
}

// The table's content goes: rows with their BLOB values, definitions and
// index pages. Views are not touched (a view may even have the name).
void TVLRMemoryTableData::DiscardLoadedTable() {
  try {
    EmptyRecords(0);
  } catch (const std::exception& e) {
    LogError(u"Freeing the rows of a memory table whose load failed", e);
  }
  FRecordManager.reset();
  FIndexManager.reset();
  FConstraintManager.reset();
  FFieldManager.reset();
  FBLOBFieldsPresent = false;
  FCache.reset();
  FPageManager = std::make_unique<TVLRMemoryPageManager>();
  FCache = std::make_unique<TVLRTableCache>(*FPageManager, nullptr);
}

void TVLRMemoryTableData::LoadBody(TStream& body, TVLRCursor& cursor) {
  LoadSequencesFromStream(body);
  FFieldManager->SetEngineVersion(kVLREngineVersion);
  FFieldManager->LoadFromStream(body);
  TVLRFieldDefs& fields = FFieldManager->FieldDefs();
  fields.RecalcFieldOffsets();
  FConstraintManager->ConstraintDefs().LoadFromStream(body);
  BaseIndexManager().LoadFromStream(body);
  FBLOBFieldsPresent = false;
  for (int32_t i = 0; i < fields.Count(); ++i) {
    if (IsBLOBBaseFieldType(fields.GetDef(i)->BaseFieldType())) FBLOBFieldsPresent = true;
  }
  // The rows follow the loaded fields, whatever record manager was there.
  CreateRecordManager();
  LoadRecords(body);
  cursor.SetComment(FComment);
}

void TVLRMemoryTableData::LoadRecords(TStream& body) {
  if (FLoadedRecordCount <= 0) return;
  TVLRMemoryRecordManager& records = *MemoryRecordManager();
  const int32_t size = records.RecordBufferSize();
  // Every row is in the body: checked before the slots are allocated.
  RequireStreamBytes(body, int64_t{FLoadedRecordCount} * size, 10201);
  records.LoadFromStream(body);
  const int64_t live = records.LiveSlotCount();
  if (live != FLoadedRecordCount) RaiseVLR(20110, SMemoryTableRecordCount, {FLoadedRecordCount, FTableName, live});
  std::vector<uint8_t> image(static_cast<size_t>(size));
  TVLRRecordID position{-1, 0};
  // A legitimate body holds every value once: the values read never add up
  // to more than the body.
  int64_t value_bytes = 0;
  for (int32_t n = 0; n < FLoadedRecordCount; ++n) {
    LoadBufferFromStream(image.data(), size, body, 10201);
    try {
      if (FBLOBFieldsPresent) ReadBLOBValues(image.data(), body, value_bytes);
      records.AddLoadedRecord(image.data(), position);
    } catch (...) {
      for (const auto& [field_no, handle] : BLOBValues(image.data())) FreeBLOBBlockOfHandle(handle);
      throw;
    }
  }
}

// Each non-NULL BLOB slot of a loaded image holds its descriptor's position,
// which must be where the stream stands: right after the image or the
// previous value. The slot then takes a new block's handle. Every slot is
// cleared first, so that after a failure the image holds only handles of
// blocks made here, which the caller frees.
void TVLRMemoryTableData::ReadBLOBValues(uint8_t* image, TStream& body, int64_t& value_bytes) {
  const TVLRFieldDefs& defs = FFieldManager->FieldDefs();
  std::vector<std::pair<uint8_t*, int64_t>> values;  // slot, descriptor position
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const TVLRFieldDef& def = *defs.GetDef(i);
    if (!IsBLOBBaseFieldType(def.BaseFieldType()) || IsFieldNull(image, i)) continue;
    uint8_t* slot = image + def.MemoryOffset();
    values.emplace_back(slot, GetLE<int64_t>(slot));
    PutLE(slot, int64_t{0});
    SetBLOBSlotMarker(slot, kBLOBSlotNotModified);
  }
  const int64_t body_size = body.GetSize();
  for (const auto& [slot, position] : values) {
    if (position != body.GetPosition()) {
      RaiseVLR(20114, SMemoryTableBLOBPosition, {FTableName, position, int64_t{-1}, body_size});
    }
    uint8_t descriptor[kBLOBDescriptorSize];
    LoadBufferFromStream(descriptor, kBLOBDescriptorSize, body, 10203);
    const auto value_size = GetLE<int64_t>(descriptor + kBLOBBlockHeaderSize);
    value_bytes += std::max<int64_t>(value_size, 0);
    const bool size_fits = value_size >= 0 && value_size <= body_size - body.GetPosition() &&
                           value_bytes <= body_size &&
                           value_size <= std::numeric_limits<int32_t>::max() - kBLOBBlockHeaderSize;
    if (!size_fits) RaiseVLR(20114, SMemoryTableBLOBPosition, {FTableName, position, value_size, body_size});
    void* block = MemoryManager()->GetMem(kBLOBBlockHeaderSize + value_size);
    std::memcpy(block, descriptor, kBLOBBlockHeaderSize);
    SetBLOBSlotHandle(slot, RegisterBLOBBlock(block));
    LoadBufferFromStream(static_cast<uint8_t*>(block) + kBLOBBlockHeaderSize, static_cast<int32_t>(value_size), body,
                         10204);
  }
}

}  // namespace vlr
