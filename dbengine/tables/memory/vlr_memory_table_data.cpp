// TVLRMemoryTableData: construction, definitions, opening and closing,
// indexes, record numbers and the BLOB values of its rows.
#include "dbengine/tables/memory/vlr_memory_table_data.h"

#include <functional>
#include <limits>

#include "dbengine/codecs/vlr_memory_stream.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_field_types.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/index/vlr_base_index_manager.h"
#include "dbengine/storage/vlr_page.h"
#include "dbengine/tables/memory/vlr_memory_database_data.h"
#include "dbengine/tables/memory/vlr_memory_messages.h"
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

// Holds the table's cursor-list lock for writing for one scope.
class TCursorListLock {
 public:
  explicit TCursorListLock(TVLRTableData& table) : FTable(table) { FTable.LockCursorList(true); }
  ~TCursorListLock() { FTable.UnlockCursorList(); }
  // A copy would unlock the cursor list a second time when it went out of scope, so copying is
  // ruled out.
  TCursorListLock(const TCursorListLock&) = delete;
  TCursorListLock& operator=(const TCursorListLock&) = delete;

 private:
  TVLRTableData& FTable;
};

}  // namespace

TVLRMemoryTableData::TVLRMemoryTableData(TVLRDatabaseData* database_data, int32_t alloc_records_by)
    : TVLRAdvancedTableData(database_data), FAllocRecordsBy(alloc_records_by) {
  FPageManager = std::make_unique<TVLRMemoryPageManager>();
  // The cache takes a reference to the page manager, so the page manager is built first. The null
  // second argument leaves the cache without a parent.
  FCache = std::make_unique<TVLRTableCache>(*FPageManager, nullptr);
  FInMemory = true;
  FTemporary = false;
  SetLockManager(std::make_unique<TVLRTableLockManager>(this, false));
}

TVLRMemoryTableData::~TVLRMemoryTableData() {
  // Has to run while the managers still exist: closing a cursor clears the table cache, and
  // freeing the rows goes through the record manager.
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
    // Closing a cursor takes it off FCursorList, so the loop walks a copy. Iterating the list
    // itself would go on with iterators that the removal has made invalid.
    const std::vector<TVLRCursor*> cursors = FCursorList;
    for (TVLRCursor* cursor : cursors) {
      // Each cursor has its own try: one that fails to close does not keep the others open, and no
      // standard exception leaves the destructor, which would end the program.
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
  // The cast holds because NewIndexManager makes this very type. FIndexManager is dereferenced
  // unchecked, so callers test it first, as DeleteTable does.
  return static_cast<TVLRBaseIndexManager&>(*FIndexManager);
}

void TVLRMemoryTableData::CreateRecordManager() {
  FRecordManager.reset();
  // The buffer size is read once, at this point, so the field definitions it depends on must be in
  // place before the call. If construction throws, the table is left with no record manager, since
  // the old one is already gone.
  FRecordManager = std::make_unique<TVLRMemoryRecordManager>(this, GetRecordBufferSize(), FAllocRecordsBy);
}

void TVLRMemoryTableData::CreateIndexManager(TVLRIndexDefs& index_defs) {
  FIndexManager.reset();
  // The ids are assigned before the manager is handed the definitions, so that the indexes are
  // created under their new ids.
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
  // All three checks come before BuildDefinitions, so a bad field, index or constraint raises
  // while nothing has been built yet.
  ValidateFieldDefs(field_defs);
  ValidateIndexDefs(index_defs);
  ValidateConstraintDefs(constraint_defs);
  BuildDefinitions(cursor, field_defs, index_defs, constraint_defs);
  // Reads the constraint manager's definitions, so it can only follow BuildDefinitions. The
  // comment and creation date come last and are set only when linking has succeeded too.
  if (FConstraintManager->ConstraintDefs().ForeignKeysExists()) LinkForeignKeys(cursor);
  FComment = cursor.Comment();
  FCreationDate = Now();
}

// ---- deleting, emptying, renaming ----

void TVLRMemoryTableData::DeleteTable(TVLRBaseSession* session, bool cascade, bool design_mode) {
  auto* database = static_cast<TVLRMemoryDatabaseData*>(FDatabaseData);
  // Asked before the session check and the lock: when the name turns out to be a view's, the call
  // ends here, even with a null session, and the table's rows and indexes are untouched.
  if (database->CheckDeleteTableOrView(FTableName, cascade)) return;
  if (session == nullptr) RaiseVLR(11885, SNilPointerOccured);
  const int32_t session_id = session->SessionID();
  if (!TryToLockTableX(session_id)) RaiseVLR(11893, STableNotExclusive, {FTableName});
  try {
    // The base's delete, the index drop and the emptying of the rows form one change. If the last
    // step or the write fails, the definitions, index pages and rows all come back, and only then
    // is the X lock released and the error passed on.
    ApplyOrPutBack([&] {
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
  // A table without a constraint manager has no definitions to check and passes. The check stands
  // before ApplyOrPutBack, so a refusal costs no copies and no undo work.
  if (!skip_fk_check && FConstraintManager && FConstraintManager->ConstraintDefs().ForeignKeysActionsDeleteExists()) {
    RaiseVLR(11494, SCannotEmptyTableWithDeleteActions, {FTableName});
  }
  ApplyOrPutBack([&] {
    TVLRTableData::EmptyTable(cursor, skip_fk_check);
    // The session id for the emptying comes from the cursor, so cursor must not be null here and
    // must have a session.
    EmptyRecords(cursor->Session()->SessionID());
    // Inside the change, so that ApplyOrPutBack writes the pages with the new state number and
    // restores the old one on failure.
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
    // Held while the base adds the cursor to FCursorList, so that no other thread walks or changes
    // the list meanwhile.
    const TCursorListLock list_lock(*this);
    TVLRTableData::OpenTable(cursor);
  } catch (...) {
    // The lock given back must be of the mode taken above. Otherwise a failed open would leave the
    // session holding a lock that no cursor will ever release.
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
  // A cursor without a session has no id to unlock under, so only the list is updated for it. The
  // mode is read from the cursor again, so Exclusive() must not change between opening and
  // closing.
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
      // The opened flag follows the list even when the base throws after removing the cursor. Left
      // set with an empty list, it would report a table as open that no cursor uses.
      if (FCursorList.empty()) SetIsTableOpened(false);
      throw;
    }
    if (FCursorList.empty()) SetIsTableOpened(false);
  }
  // Reached after each close that did not throw, not only after the last cursor's.
  FCache->ClearSharedCache();
}

// ---- indexes ----

// The table cache writes what change did, or drops it when change fails.
void TVLRMemoryTableData::ApplyOrCancel(const std::function<void()>& change, const std::function<void()>& unapplied) {
  // Tells the two failures apart. If change throws, changed is still false and unapplied is
  // skipped; if change succeeds and ApplyChanges throws, unapplied runs, and it does so before
  // CancelChanges drops the pages it may still need.
  bool changed = false;
  try {
    change();
    changed = true;
    FCache->ApplyChanges(FTableState.TableState, dbstNone, 0);
  } catch (...) {
    if (changed && unapplied) unapplied();
    FCache->CancelChanges();
    throw;
  }
}

void TVLRMemoryTableData::ApplyOrPutBack(const std::function<void()>& change) {
  // Copies taken before anything changes: a failure here changes nothing.
  TVLRIndexDefs indexes;
  TVLRConstraintDefs constraints;
  // Either manager may be absent in a table without definitions. Its copy then stays empty, and
  // the catch block below skips it by the same test.
  if (FIndexManager) indexes.Assign(FIndexManager->IndexDefs());
  if (FConstraintManager) constraints.Assign(FConstraintManager->ConstraintDefs());
  const TVLRTableState state = FTableState;
  TVLRMemoryRecordManager* records = MemoryRecordManager();
  // Outside a transaction the log opened here closes with the write.
  const bool log_open = records != nullptr && records->UndoLogOpen();
  // The index pages the change touches keep their bytes, and the rows it
  // removes their blocks, until the write stands.
  const int64_t mark = BeginRecordChanges();
  try {
    change();
    FCache->ApplyChanges(FTableState.TableState, dbstNone, 0);
  } catch (...) {
    // Rows and kept page bytes go back first, then the cache drops its pending pages, then
    // definitions and state return. By the time the cursors are refreshed, they see definitions
    // that match the pages again.
    EndRecordChanges(mark, true);
    FCache->CancelChanges();
    if (FIndexManager) FIndexManager->IndexDefs().Assign(indexes);
    if (FConstraintManager) FConstraintManager->ConstraintDefs().Assign(constraints);
    FTableState = state;
    // DeleteIndex arrives here already holding this lock, while EmptyIndex does not. The code
    // therefore relies on a thread being able to take the cursor-list lock again.
    const TCursorListLock list_lock(*this);
    RefreshCursorsIndexDefs();
    throw;
  }
  EndRecordChanges(mark, false);
  // The cache was written directly, not through the table's own ApplyChanges, so the log has to be
  // closed here. A log that was already open belongs to a transaction and stays for its Commit or
  // Rollback.
  if (!log_open && records != nullptr) records->CommitUndo();
}

void TVLRMemoryTableData::AddIndex(TVLRIndexDef& index_def, TVLRCursor& cursor) {
  // The table lock comes before the cursor-list lock, as in DeleteIndex and in the failure path of
  // EmptyIndex. Taking them the other way round in a new method could deadlock with these.
  const TVLRTableDataLock lock(*this);
  const TCursorListLock list_lock(*this);
  // A write of the new pages that fails leaves them to the cancel: the index
  // goes before it, or its definition would name pages no longer there.
  const bool constrained = !index_def.Temporary() && !cursor.Temporary();
  // The second function runs only when the base has added the index and the write then failed. If
  // the base itself throws, only the cache's pages are dropped here.
  ApplyOrCancel([&] { TVLRTableData::AddIndex(index_def, cursor); },
                [&] { DropFailedIndex(index_def, cursor, constrained); });
}

void TVLRMemoryTableData::DeleteIndex(int32_t index_id, TVLRCursor* cursor) {
  const TVLRTableDataLock lock(*this);
  const TCursorListLock list_lock(*this);
  // Dropping destroys pages that were in use, and cancelling the cache alone would not bring them
  // back. Hence ApplyOrPutBack here, where AddIndex manages with ApplyOrCancel.
  ApplyOrPutBack([&] { TVLRTableData::DeleteIndex(index_id, cursor); });
}

void TVLRMemoryTableData::EmptyIndex(int32_t index_id, int32_t session_id) {
  const TVLRTableDataLock lock(*this);
  ApplyOrPutBack([&] { TVLRTableData::EmptyIndex(index_id, session_id); });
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
  // A record id holds the slot in 32 bits, so a wider number is refused rather than cut:
  // 2147483648 raises, where a plain cast would give another slot. Negative numbers within the
  // 32-bit range pass.
  if (record_no < std::numeric_limits<int32_t>::min() || record_no > std::numeric_limits<int32_t>::max()) {
    throw ERangeError(u"Range check error");
  }
  // The inverse of GetBitmapRecNoByRecordID: PageNo carries the slot, and the second part is
  // always 0 for a memory table.
  return TVLRRecordID{static_cast<int32_t>(record_no), 0};
}

int32_t TVLRMemoryTableData::CompareRecordID(const TVLRRecordID& record_id1, const TVLRRecordID& record_id2) {
  // Ids {5, 0} and {5, 3} compare equal, {7, 0} against {5, 0} gives 1. Comparing instead of
  // subtracting avoids overflow for slots far apart.
  if (record_id1.PageNo == record_id2.PageNo) return 0;
  return record_id1.PageNo > record_id2.PageNo ? 1 : -1;
}

void TVLRMemoryTableData::InternalSetRecNo(TVLRCursor& cursor, int64_t rec_no) {
  if (!FRecordManager) RaiseVLR(10074, SNilPointerOccured);
  // Callers count records from 1, the lookup from 0: record 1 asks for position 0.
  const int64_t slot = GetSlotByRecNo(*MemoryRecordManager(), rec_no - 1);
  // When no slot is found (-1), the cursor keeps its current record and no error is raised.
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
    // A NULL field is skipped because its slot holds no handle to follow, so callers can use each
    // returned handle without checking for NULL.
    if (!IsBLOBBaseFieldType(def.BaseFieldType()) || IsFieldNull(image, i)) continue;
    values.emplace_back(i, GetBLOBSlotHandle(image + def.MemoryOffset()));
  }
  return values;
}

void TVLRMemoryTableData::ClearBLOBFieldInRecordBuffer(void* record_buffer, int32_t field_no) {
  auto* image = static_cast<uint8_t*>(record_buffer);
  TVLRMemoryRecordManager* records = MemoryRecordManager();
  // With no BLOB fields, no record manager or a NULL field there is no stored block to release,
  // and the base does what remains.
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
  // Checked before anything is touched: a handle without a block raises with the image and the
  // record manager unchanged.
  if (BLOBBlockOfHandle(handle) == nullptr) RaiseVLR(10118, SNilPointerOccured);
  records->ReleaseStoredBLOB(handle);
  SetBLOBSlotHandle(slot, 0);
  // Sets the field's NULL bit; the bits start at the image's first byte. Field 10 is byte 1 (10 /
  // 8), bit 2 (10 % 8), so the mask is 4. The handle was zeroed first, so the released block
  // cannot be reached through this image.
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
      // The image is asked for only when the slot is live. A deleted slot is passed on as a null
      // row, which ConfirmStoredRow has to refuse.
      const bool live = records != nullptr && !records->IsSlotDeleted(slot);
      ConfirmStoredRow(cursor, live ? records->SlotImage(slot) : nullptr, field_no);
    }
    // Made while the read lock is held, because the value is copied out of its block here. The
    // stream returned after the unlock works on that copy and no longer depends on the row.
    engine_stream = NewBLOBEngineStream(cursor, field_no, open_mode);
  } catch (...) {
    UnlockTable(false, session, false);
    throw;
  }
  UnlockTable(false, session, false);
  return CreateLocalBLOBStream(std::move(engine_stream), &cursor, open_mode, field_no);
}

bool TVLRMemoryTableData::SameStoredBLOB(const uint8_t* stored_slot, const uint8_t* held_slot) const {
  // Equal handles mean the same block only while that block lives, since a freed handle is given
  // to a later value.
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
  // The base can refuse a row by returning false as well as by throwing, and both need the same
  // give-back. The buffer may be gone by then, hence the null test.
  if (!stored && cursor.CurrentRecordBuffer() != nullptr) SetBLOBValuesModified(true, cursor);
  return stored;
}

std::vector<uint8_t*> TVLRMemoryTableData::ModifiedBLOBSlots(uint8_t* image) const {
  std::vector<uint8_t*> slots;
  if (image == nullptr) return slots;
  for (const auto& [field_no, handle] : BLOBValues(image)) {
    const TVLRFieldDef& def = *FFieldManager->FieldDefs().GetDef(field_no);
    // The pointers lead into the image itself, so they are valid only as long as the buffer is
    // neither moved nor freed.
    if (IsBLOBModified(image, def)) slots.push_back(image + def.MemoryOffset());
  }
  return slots;
}

bool TVLRMemoryTableData::UpdateRecord(TVLRCursor& cursor) {
  // Noted before the base runs, since it may mark the values stored before it fails, and the
  // changed ones could then no longer be told from those shared with the stored row. An insert
  // needs no such list: it marks all its values changed again.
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
  // The BLOB values go first, because the handles leading to them are in the row images that Empty
  // discards. They are released through the record manager, so an undo of the emptying can bring
  // them back.
  if (FBLOBFieldsPresent && records->GetRecordCount() > 0) {
    records->ForEachRecord([&](uint8_t* image) {
      for (const auto& [field_no, handle] : BLOBValues(image)) records->ReleaseStoredBLOB(handle);
    });
  }
  // Runs even with a record count of 0, so the record manager is reset in that case too.
  records->Empty(session_id);
}

}  // namespace vlr
