// TVLRDiskTableData: construction, opening and closing, and records.
#include "dbengine/tables/disk/vlr_disk_table_data.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "dbengine/codecs/vlr_stream_messages.h"
#include "dbengine/codecs/vlr_temporary_stream.h"
#include "dbengine/foundation/vlr_container_memory_internal.h"
#include "dbengine/foundation/vlr_crc.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/index/vlr_base_index_manager.h"
#include "dbengine/storage/vlr_page_manager.h"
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

namespace vlr {

namespace {

// Raised by BitmapItemBits, and so by both bitmap conversions, when no record manager exists to
// tell how many rows a page holds.
constexpr int32_t kNoBitmapRecordManagerCode = 20300;

}  // namespace

TVLRDiskTableData::TVLRDiskTableData(TVLRDiskDatabaseData* disk_database_data)
    : TVLRAdvancedTableData(disk_database_data),
      LPageManager(disk_database_data->PageManager()),
      LDiskPageManager(disk_database_data->DiskPageManager()),
      LDiskDatabaseData(disk_database_data) {
  // The option is unsigned but the member is signed: 2147483648 would turn negative in the cast,
  // so values above 2147483647 are refused before it.
  const uint32_t retry_count = disk_database_data->Options().RandomSearchRetryCount;
  if (retry_count > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) throw ERangeError(SRangeError);
  FRandomSearchRetryCount = static_cast<int32_t>(retry_count);
  FInMemory = false;
  FTemporary = false;
  // Decides whether table locks must be visible to other processes. OpenTable asks the lock
  // manager for this flag and opens the lock file only when it is set.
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
  // Dropped after the lock manager, whose release of remaining locks still goes through this
  // object.
  SetLockFile(nullptr);
}

TVLRPageManager* TVLRDiskTableData::PageManager() { return LPageManager; }

TVLRTableListFile& TVLRDiskTableData::Catalog() const { return *LDiskDatabaseData->TableListFile(); }

// The state slot is found through FTableItem, so the catalog item must have been read or created
// before the state is loaded or saved.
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
  // Relies on the last definition lying furthest into the row: a last field at disk offset 12 with
  // 8 bytes gives a record size of 20.
  const TVLRFieldDef& last = *defs.GetDef(defs.Count() - 1);
  return last.DiskOffset() + last.DiskDataSize();
}

void TVLRDiskTableData::CreateRecordManager() {
  // The old manager goes before the new one is built, so two never exist for one table. If
  // GetRecordSize raises for a table without fields, FRecordManager stays null rather than
  // pointing to a manager of the old layout.
  FRecordManager.reset();
  FRecordManager = std::make_unique<TVLRDiskRecordManager>(GetRecordBufferSize(), GetRecordSize(), this);
}

TVLRDiskRecordManager* TVLRDiskTableData::DiskRecordManager() const {
  // The cast holds because CreateRecordManager stores this type. Without a manager the result is
  // null, which callers must test before use.
  return static_cast<TVLRDiskRecordManager*>(FRecordManager.get());
}

int32_t TVLRDiskTableData::RowReadAheadSize() {
  // A closed table has no row layout to go by, so it asks for no read-ahead.
  return IsTableOpened() && FRecordManager ? DiskRecordManager()->RowImageSize() : 0;
}

// ---- opening and closing ------------------------------------------------------------------------

WideString TVLRDiskTableData::DatabaseTitle() const {
  const WideString& name = LDiskDatabaseData->DatabaseNameUnicode();
  return name.empty() ? AnsiToWide(LDiskDatabaseData->DatabaseName()) : name;
}

// Checks only that the cursor has a session. A negative id is passed through, which is why
// OpenTable tests for it separately.
int32_t TVLRDiskTableData::SessionIDOf(const TVLRCursor& cursor) const {
  if (cursor.Session() == nullptr) RaiseVLR(10669, SNilPointerOccured);
  return cursor.Session()->SessionID();
}

void TVLRDiskTableData::RaiseTableLockRefused(int32_t code, const char16_t* mode, int32_t session_id) const {
  RaiseVLR(code, SDiskCannotLockTable, {WideString(mode), FTableName, session_id});
}

// Takes the object lock, refreshes the catalog item if the table is idle, gets the X or IS table
// lock, then loads the definitions for the first cursor and registers the cursor. Each failure
// undoes the steps before it in reverse order.
void TVLRDiskTableData::OpenTable(TVLRCursor& cursor) {
  // Held until one of the two UnlockTableData calls below; a return added in between would leave
  // the object locked.
  LockTableData(true);
  try {
    const int32_t session_id = SessionIDOf(cursor);
    if (session_id < 0) RaiseVLR(10669, SDiskInvalidSessionID, {session_id});
    // A table no cursor holds open is read from the catalog again, unless a
    // transaction still holds it: its commit writes through these objects.
    if (!IsTableOpened()) {
      if (TransactionCount() == 0) {
        // The old file objects were built for the previous catalog item, and the item read next
        // may name other first pages.
        FreeTableFileObjects();
        const WideString& name = cursor.TableName();
        const uint32_t crc = WideStringCRC32(name, true);
        bool found = false;
        WithTableList(false, 10796, 10798, [&] {
          // The catalog is loaded again under the list lock, so a table created, dropped or
          // renamed by another process is seen.
          Catalog().Load();
          found = Catalog().GetTableItemIfExists(crc, name, FTableItem, FComment);
        });
        // Raised after WithTableList has returned, so the list lock is no longer held when the
        // missing table is reported.
        if (!found) RaiseVLR(10797, SDiskTableNotInFile, {name, DatabaseTitle()});
        SetTableName(name);
      }
    } else if (CheckCannotOpenExclusive(&cursor)) {
      RaiseVLR(10810, SDiskTableOpenedExclusively, {FTableName});
    }
    // Must come after the catalog item is known, as that names the lock file's first page, and
    // before the first table lock request, which reaches the file through the lock manager.
    if (LockManager().FileServer() && !CurrentLockFile()) OpenLockFile();
    const bool exclusive = cursor.Exclusive();
    // Kept so that a failed opening can put the flag back for cursors that already have the table
    // open.
    const bool was_exclusive = Exclusive();
    if (exclusive) {
      if (!TryToLockTableX(session_id)) RaiseTableLockRefused(10799, u"X", session_id);
      SetExclusive(true);
    } else if (!TryToLockTableIS(session_id)) {
      RaiseTableLockRefused(10800, u"IS", session_id);
    }
    try {
      // CloseTable unloads the definitions under this same lock, so the test, the load and the
      // registration of the cursor can't be split by a last close.
      TVLRLockGuard cursors(FCursorListThreadSync, true);
      // Asked again because CloseTable does not take the object lock: a table that was open at the
      // first test may have lost its last cursor since.
      if (!IsTableOpened()) {
        // The first cursor sets the mode, so a shared opening also clears a flag left by an
        // earlier exclusive one.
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
    // A cursor that is not in the list holds no table lock from this object, so leaving here
    // avoids giving back a lock it never took.
    if (std::find(FCursorList.begin(), FCursorList.end(), &cursor) == FCursorList.end()) return;
    try {
      TVLRTableData::CloseTable(cursor);
    } catch (...) {
      // The base may fail after taking the cursor off the list. If it was the last one, the
      // definitions must still go, or the table would count as closed with its managers loaded.
      if (FCursorList.empty()) UnloadTableDefinitions();
      throw;
    }
    if (FCursorList.empty()) UnloadTableDefinitions();
  }
  // The table lock is given back only after the unloading above, so writes made by the last close
  // still happen under it.
  const int32_t session_id = cursor.Session()->SessionID();
  if (session_id < 0) RaiseVLR(10801, SDiskInvalidSessionID, {session_id});
  // A cursor that does not implement IVLRLocalCursor gives null here and takes the normal path of
  // releasing its lock.
  const auto* local = dynamic_cast<const IVLRLocalCursor*>(&cursor);
  if (local != nullptr && local->DoNotUnlockTable()) return;
  // The mode has to match the one OpenTable took for this cursor: X for an exclusive cursor, IS
  // for the others.
  if (cursor.Exclusive()) {
    TryToUnlockTableX(session_id);
  } else {
    TryToUnlockTableIS(session_id);
  }
}

// The same two conditions let OpenTable read the catalog again: neither a cursor nor a transaction
// depends on the objects held.
bool TVLRDiskTableData::IsUnused() { return !IsTableOpened() && TransactionCount() == 0; }

// When ownership comes back, the local pointer destroys this object as the function ends, so no
// member may be touched after the call.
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
  // Finds the highest set bit and adds one. For 20 rows per page (binary 10100) the highest bit is
  // 4, giving 5 bits, enough for places 0 to 19; 16 rows also give 5.
  for (int32_t bit = 15; bit >= 0; --bit) {
    if ((per_page >> bit) & 1u) {
      bits = bit + 1;
      break;
    }
  }
  // Keeps the width at one bit or more, so the shift and mask of the conversions stay usable even
  // for a count of 0.
  return std::max(bits, 1);
}

int64_t TVLRDiskTableData::GetBitmapRecNoByRecordID(const TVLRRecordID& record_id) {
  const int32_t k = BitmapItemBits();
  // With k = 5 the mask is 31: page 3, place 7 becomes 3 * 32 + 7 = 103. Place bits above k are
  // cut off so they can't spill into the page number.
  const uint64_t mask = (uint64_t{1} << k) - 1;
  // 64 bits: a page number of 2^(31 - k) or more would not fit 32.
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(record_id.PageNo)) << k) |
                              (record_id.PageItemNo & mask));
}

// Reverses the packing: with k = 5, 103 >> 5 gives page 3 and 103 & 31 gives place 7. A number is
// valid only under the k it was made with, so it must not outlive a change in rows per page.
TVLRRecordID TVLRDiskTableData::GetRecordIDByBitmapRecNo(int64_t record_no) {
  const int32_t k = BitmapItemBits();
  const auto number = static_cast<uint64_t>(record_no);
  TVLRRecordID record_id;
  record_id.PageNo = static_cast<int32_t>(static_cast<uint32_t>(number >> k));
  record_id.PageItemNo = static_cast<uint16_t>(number & ((uint64_t{1} << k) - 1));
  return record_id;
}

// For page numbers of 0 and above this is the order of the bitmap numbers. Page numbers compare as
// signed, so -1 sorts before page 0, although its bitmap number would be among the largest.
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
  // The order of the tests matters: the buffer must exist before its null bit is read, and the
  // BLOB slot is looked at only for a field that is not NULL. What passes all four is an unchanged
  // value that still lives in the file.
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
    // For an unchanged value the slot in the row buffer holds the record id of the stored item,
    // not a pointer to memory.
    const TVLRRecordID record_id = GetBLOBSlotRecordID(buffer + field.MemoryOffset());
    // ReadStoredItem calls this to get room for the value. An empty value needs no block, and one
    // above 2147483647 bytes is refused because the container's size is 32-bit.
    const auto reserve = [&stored](int64_t size) -> uint8_t* {
      if (size == 0) return nullptr;
      if (size > std::numeric_limits<int32_t>::max()) RaiseVLR(10631, SCannotWriteToStream, {0, 0, size, 0});
      stored.Adopt(ContainerMemory().GetMem(size), static_cast<int32_t>(size));
      return stored.Data();
    };
    // Declared inside the try block so that it is released before either UnlockTable call, on
    // success as on failure.
    TVLRTableDataLock data_lock(*this);
    if (DiskRecordManager() == nullptr) RaiseVLR(10631, SNilPointerOccured);
    // Comes before the item is read, since the slot's record id means nothing once the row has
    // changed. The cheaper state test runs first, and only a possible change costs a second read
    // of the row.
    if (confirm_row && !HeldRowUnchanged(cursor)) ConfirmHeldRow(cursor, field_no);
    DiskRecordManager()->ReadStoredItem(session->SessionID(), record_id, header, false, reserve);
  } catch (...) {
    UnlockTable(false, session, false);
    throw;
  }
  UnlockTable(false, session, false);
  auto engine_stream = std::make_unique<TVLRBLOBEngineStream>();
  engine_stream->Stored = std::make_unique<TVLRTemporaryStream>(stored.Data(), stored.Size());
  // Ownership moves in two steps: the block is let go only once the temporary stream exists. If
  // making the stream throws, stored still owns the memory; without the release both would free
  // it.
  stored.Release();
  TVLRBLOBDescriptor descriptor = BLOBFieldDescriptor(field);
  // The field definition gives the general settings, but block count and uncompressed size belong
  // to this one value and come from its stored header.
  descriptor.NumBlocks = header.BlockCount;
  descriptor.UncompressedSize = header.UncompressedSize;
  // The compressed stream works on the Stored stream by reference, so both are kept in one engine
  // stream and handed over together.
  engine_stream->Value = std::make_unique<TVLRCompressedBLOBStream>(*engine_stream->Stored, descriptor, false, false);
  return CreateLocalBLOBStream(std::move(engine_stream), &cursor, open_mode, field_no);
}

void TVLRDiskTableData::ConfirmHeldRow(TVLRCursor& cursor, int32_t field_no) {
  const int32_t session_id = SessionIDOf(cursor);
  TVLRRecordID record_id = cursor.CurrentRecordID;
  // The row is read into a buffer of its own, so the cursor's current buffer stays as it was for
  // the comparison.
  std::vector<uint8_t> stored(static_cast<size_t>(DiskRecordManager()->RowImageSize()));
  bool read = false;
  // The row may have been deleted since the cursor read it, so its existence is tested before the
  // read. A missing row and any result other than grrOK both reach ConfirmStoredRow as null.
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
  // Only a changed value owns memory through its slot, which the base frees. Treating a stored
  // value the same way would take its record id for such a block.
  if (IsBLOBModified(record_buffer, BLOBFieldDef(field_no))) {
    TVLRTableData::ClearBLOBFieldInRecordBuffer(record_buffer, field_no);
    return;
  }
  SetFieldNull(record_buffer, field_no, true);
}

void TVLRDiskTableData::InternalSetRecNo(TVLRCursor& cursor, int64_t rec_no) {
  if (DiskRecordManager() == nullptr) RaiseVLR(10566, SNilPointerOccured);
  const TVLRRecordID record_id = DiskRecordManager()->GetRecordIDByRecNo(rec_no, SessionIDOf(cursor));
  // Page number -1 marks a record number without a row. The test comes before the assignment, so a
  // failed call leaves the cursor where it was.
  if (record_id.PageNo == -1) RaiseVLR(10580, SDiskCannotSetRecNo, {rec_no, FTableName});
  cursor.CurrentRecordID = record_id;
}

int64_t TVLRDiskTableData::InternalGetRecNo(TVLRCursor& cursor) {
  if (DiskRecordManager() == nullptr) RaiseVLR(10567, SNilPointerOccured);
  // The reverse of InternalSetRecNo: the number is worked out from the cursor's current record id
  // for its session, so the cursor must already stand on a row.
  return DiskRecordManager()->GetRecNoByRecordID(cursor.CurrentRecordID, SessionIDOf(cursor));
}

}  // namespace vlr
