/*
 * Keeps the rows, index pages and BLOB values of a short-lived table and supplies the operations
 * in which it differs from its base table object. An insert checks the unique indexes, appends the
 * row through the record manager and then adds its index entries through ChangeIndexPages, which
 * applies or cancels the cached pages as one step. The index manager comes back to this object for
 * its pages, which live in FCache on top of FPageManager. A record image holds only the position
 * of a BLOB entry, so the rows and FBLOBFile must be emptied, saved and loaded together. Closing
 * the last cursor leads through DeleteTable to FreeSelf, after which the object no longer exists.
 */
#include "dbengine/tables/temporary/vlr_temporary_table_data.h"

#include <algorithm>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/foundation/vlr_stream_routines.h"
#include "dbengine/index/vlr_base_index_manager.h"
#include "dbengine/storage/vlr_page_array.h"
#include "dbengine/tables/temporary/vlr_temporary_database_data.h"
#include "dbengine/tables/temporary/vlr_temporary_messages.h"
#include "dbengine/tables/vlr_base_constraint_manager.h"
#include "dbengine/tables/vlr_base_session.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_database_data.h"
#include "dbengine/tables/vlr_field_data.h"
#include "dbengine/tables/vlr_record_bitmap.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "platform/rtl/clock.h"

namespace vlr {

namespace {

// Index pages of temporary tables have the size of the memory and
// temporary page managers' pages.
constexpr int32_t kIndexPageSize = 4096;
// Chunks of a BLOB value's chain copied into the BLOB file.
constexpr int32_t kCopyChunkSize = 65536;



// Copies count bytes of from, from its position, to the end of to.
void CopyBytes(TStream& from, TStream& to, int64_t count) {
  // The buffer is no larger than the work: 100 bytes get a 100-byte buffer, and a count of 0 gets
  // an empty one and skips the loop. A negative count would turn into a huge size here, so callers
  // that read the count from a stream refuse a negative one first.
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min<int64_t>(count, kCopyChunkSize)));
  while (count > 0) {
    // A count of 150000 is copied as 65536, 65536 and 18928 bytes.
    const auto n = static_cast<int32_t>(std::min<int64_t>(count, kCopyChunkSize));
    LoadBufferFromStream(chunk.data(), n, from, 10146);
    SaveBufferToStream(chunk.data(), n, to, 10147);
    count -= n;
  }
}

}  // namespace

TVLRTemporaryTableData::TVLRTemporaryTableData(TVLRDatabaseData* database_data, int32_t records_per_page,
                                               int32_t alloc_records_by)
    : TVLRTableData(database_data),
      FRecordsPerPage(records_per_page),
      FAllocRecordsBy(alloc_records_by),
      FPageManager(std::make_unique<TVLRTemporaryPageManager>()) {
  // The cache is built on the page manager, so it is made in the body, once the member
  // initializers have created FPageManager.
  FCache = std::make_unique<TVLRTableCache>(*FPageManager, nullptr);
  FInMemory = false;
  FTemporary = true;
}

// The index objects and the cache use the page manager and this object's
// page operations: they go before the page manager and the base.
TVLRTemporaryTableData::~TVLRTemporaryTableData() {
  // These pointers are inherited members. Left to themselves they would be destroyed with the
  // base, after this class's own FPageManager had already gone.
  FIndexManager.reset();
  FRecordManager.reset();
  FBLOBFile.reset();
  if (FCache) {
    // Pending page changes are dropped, not applied, because the pages themselves are about to
    // disappear.
    FCache->CancelChanges();
    FCache->ClearAllSharedPages();
    FCache.reset();
  }
}

// A cursor without a session counts as session 0, so rows can be inserted through it.
// EmptyForCursor, and DeleteTable when there are indexes to drop, insist on a real session
// instead.
int32_t TVLRTemporaryTableData::SessionIDOf(const TVLRCursor& cursor) const {
  return cursor.Session() != nullptr ? cursor.Session()->SessionID() : 0;
}

// Only the cached pages are taken back on a failure. Whatever else body changed, such as rows or
// the BLOB file, stays changed, which is why InsertRecord removes its own row when the index step
// fails.
template <class Body>
void TVLRTemporaryTableData::ChangeIndexPages(Body&& body) {
  try {
    body();
    // The state number is read after body has run, and this call is inside the try, so a failure
    // while applying cancels the pages as well.
    FCache->ApplyChanges(FTableState.TableState, dbstNone, 0);
  } catch (...) {
    FCache->CancelChanges();
    throw;
  }
}

// The cast holds because CreateRecordManager, the place where this class fills FRecordManager,
// makes exactly this type. A null manager stays null, so callers test FRecordManager first.
TVLRTemporaryRecordManager* TVLRTemporaryTableData::TemporaryRecordManager() const {
  return static_cast<TVLRTemporaryRecordManager*>(FRecordManager.get());
}

std::unique_ptr<IVLRIndexManager> TVLRTemporaryTableData::NewIndexManager() {
  return std::make_unique<TVLRBaseIndexManager>(this);
}

std::unique_ptr<IVLRConstraintManager> TVLRTemporaryTableData::NewConstraintManager() {
  return std::make_unique<TVLRBaseConstraintManager>(this);
}

void TVLRTemporaryTableData::CreateRecordManager() {
  FRecordManager.reset();
  // The record size follows from the field definitions, so CreateTable and LoadTableFromStream
  // both set up the field manager before they come here.
  FRecordManager = std::make_unique<TVLRTemporaryRecordManager>(GetRecordBufferSize(), FRecordsPerPage,
                                                                FAllocRecordsBy, FRecordMemoryManager);
}

// Replacing the file voids every entry position held in a record image. It is therefore called
// only before rows exist, together with emptying them, or in a load that refills the file at once.
void TVLRTemporaryTableData::NewBLOBFile() {
  FBLOBFile.reset();
  FBLOBFile = std::make_unique<TVLRTemporaryStream>();
}

// ---- creating, deleting, emptying ------------------------------------------------------------

void TVLRTemporaryTableData::CreateTable(TVLRCursor& cursor, TVLRFieldDefs& field_defs, TVLRIndexDefs& index_defs,
                                         TVLRConstraintDefs& constraint_defs) {
  if (field_defs.Count() == 0) RaiseVLR(10132, SNoFieldsSpecified);
  SetTableName(cursor.TableName());
  // All three sets of definitions are validated before the first manager is built from them.
  ValidateFieldDefs(field_defs);
  ValidateIndexDefs(index_defs);
  ValidateConstraintDefs(constraint_defs);
  CreateFieldManager(field_defs);
  CreateIndexManager(index_defs);
  CreateConstraintManager(constraint_defs);
  if (constraint_defs.ForeignKeysExists()) RaiseVLR(11426, SForeignKeysInTemporaryTable);
  CreateRecordManager();
  InitCursorRecordLayout(cursor);
  if (FBLOBFieldsPresent) NewBLOBFile();
  FCreationDate = Now();
}

// Callers must not touch a member after this call, since the object may be gone. Without a
// database nothing is freed here.
void TVLRTemporaryTableData::FreeSelf() {
  // The database's list owns this object: taking it out frees it.
  if (FDatabaseData != nullptr) FDatabaseData->RemoveTableData(this).reset();
}

void TVLRTemporaryTableData::DeleteTable(TVLRBaseSession* session, bool cascade, bool design_mode) {
  ChangeIndexPages([&] {
    TVLRTableData::DeleteTable(session, cascade, design_mode);
    if (FIndexManager && FIndexManager->IndexDefs().Count() > 0) {
      // DropIndex needs the session's id. Raising inside the body lets ChangeIndexPages cancel the
      // page changes made so far.
      if (session == nullptr) RaiseVLR(11886, SNilPointerOccured);
      TVLRIndexDefs& defs = FIndexManager->IndexDefs();
      // The first definition is dropped each time and the count is read again: three indexes give
      // counts of 3, 2 and 1, and then 0 ends the loop.
      for (int32_t count = defs.Count(); count > 0; count = defs.Count()) {
        FIndexManager->DropIndex(session->SessionID(), defs.GetIndexDef(0)->ObjectID());
        if (defs.Count() >= count) break;  // a definition that stays would loop forever
      }
    }
    if (FRecordManager) FRecordManager->Empty(0);
    FBLOBFile.reset();
  });
  // Cursors that still have the table open in design mode keep using this object, so it stays, now
  // without rows or indexes. In all other cases FreeSelf has to be the last statement.
  if (design_mode && !FCursorList.empty()) return;
  FreeSelf();
}

void TVLRTemporaryTableData::EmptyTable(TVLRCursor* cursor, bool skip_fk_check) {
  ChangeIndexPages([&] {
    // The base's checks come first: a refused empty keeps the BLOB values.
    TVLRTableData::EmptyTable(cursor, skip_fk_check);
    // The entries can go as a whole because the rows that point at them are emptied in the same
    // body.
    if (FBLOBFieldsPresent) NewBLOBFile();
    if (FRecordManager) FRecordManager->Empty(0);
  });
}

void TVLRTemporaryTableData::EmptyForCursor(TVLRCursor& cursor) {
  // An empty cursor list is refused as well: the list must hold exactly this cursor.
  if (FCursorList.size() != 1 || FCursorList.front() != &cursor) RaiseVLR(10072, STableOpenCannotDelete, {FTableName});
  if (cursor.Session() == nullptr) RaiseVLR(11887, SNilPointerOccured);
  // Taken before any change, because both the index emptying and the clearing of remembered
  // positions below need it.
  const int32_t session_id = cursor.Session()->SessionID();
  ChangeIndexPages([&] {
    EmptyAllIndexes(session_id);
    if (FBLOBFieldsPresent) NewBLOBFile();
    // DeleteTable and EmptyTable call Empty(0); this path has a call of its own because the same
    // cursor goes on to fill the table again.
    if (FRecordManager) TemporaryRecordManager()->EmptyKeepingFirstBlock();
  });
  // Positions taken in the old pages lead nowhere now.
  if (FIndexManager) FIndexManager->ClearIndexCache(session_id);
  // Remembered positions are stamped with the state counter, so raising it also marks those taken
  // before the emptying as out of date.
  IncTableState(ltoEmptyIndex);
  // The bitmap is indexed by row number, and the rows it describes are gone.
  if (cursor.RecordBitmap() != nullptr) cursor.RecordBitmap()->SetActive(false);
  // The held row and the record id would still name a removed row, so both are cleared before
  // InternalFirst places the cursor.
  cursor.HeldRow = {};
  cursor.CurrentRecordID = {};
  cursor.InternalFirst();
}

// ---- opening and closing -------------------------------------------------------------------------

void TVLRTemporaryTableData::OpenTable(TVLRCursor& cursor) {
  SetTableName(cursor.TableName());
  TVLRTableData::OpenTable(cursor);
}

void TVLRTemporaryTableData::CloseTable(TVLRCursor& cursor) {
  // The base's close comes first, so that the list tested next no longer counts this cursor.
  // DeleteTable frees the object here, which is why nothing may follow it.
  TVLRTableData::CloseTable(cursor);
  if (FCursorList.empty() && !cursor.CreateTableStarted()) DeleteTable(cursor.Session(), true, false);
}

void TVLRTemporaryTableData::AddIndex(TVLRIndexDef& index_def, TVLRCursor& cursor) {
  // If the base fails part way through building the index, the pages it changed in the cache are
  // cancelled.
  ChangeIndexPages([&] { TVLRTableData::AddIndex(index_def, cursor); });
}

// ---- rows -------------------------------------------------------------------------------------------

void TVLRTemporaryTableData::CheckConstraints(TVLRCursor& cursor, int32_t session_id,
                                              const void* new_record_buffer, const void* /*old_record_buffer*/,
                                              bool to_insert, const TVLRRecordID& /*current_record_id*/,
                                              bool /*skip_fk_check*/) {
  // The unnamed parameters play no part: they concern changed rows and foreign keys, and this
  // table accepts neither.
  if (to_insert) CheckUniqueIndexes(cursor, session_id, new_record_buffer, nullptr, true, false);
}

// The order matters: check the keys, append the row, add the index entries, then move the cursor.
// A storage failure is reported as false, while a refused key or a failed index step is raised.
bool TVLRTemporaryTableData::InsertRecord(TVLRCursor& cursor) {
  if (!FRecordManager) RaiseVLR(10134, SNilPointerOccured);
  if (cursor.CurrentRecordBuffer() == nullptr) RaiseVLR(10135, SNilPointerOccured);
  const int32_t session_id = SessionIDOf(cursor);
  // A row an index would refuse is never appended: a row cannot be removed
  // once others follow it.
  CheckConstraints(cursor, session_id, cursor.CurrentRecordBuffer(), nullptr, true, cursor.CurrentRecordID, true);
  // On the stack: every row a result writes took a memory block for it.
  uint8_t saved_position[kSavedPositionSize];
  // The position from before the insert is what UpdateVisibilityAfterInsert needs at the end, when
  // the cursor has already moved to the new row.
  cursor.SavePositionTo(saved_position);
  // The new id goes into a local first, so a row that could not be stored leaves the cursor's own
  // id as it was.
  TVLRRecordID record_id;
  bool added = false;
  try {
    added = FRecordManager->AddRecord(cursor.CurrentRecordBuffer(), record_id, session_id);
  } catch (const Exception&) {
    added = false;
  }
  if (!added) return false;
  // The index manager is handed nothing but the cursor, so the cursor must name the new row before
  // the index step.
  cursor.CurrentRecordID = record_id;
  if (FIndexManager && FIndexManager->IndexDefs().Count() > 0) {
    try {
      ChangeIndexPages([&] { FIndexManager->InsertRecord(cursor); });
    } catch (...) {
      // This takes back the newest row, which is the one just appended, because nothing is added
      // between the two steps.
      TemporaryRecordManager()->DropLastRecord();
      throw;
    }
    // Inserts leave the table's state counter alone, which the remembered
    // positions are stamped with: one taken before the insert may lead
    // into pages the insert split. Every cursor here has session id 0.
    FIndexManager->ClearIndexCache(session_id);
  }
  // The cursor now stands on a row, neither before the first nor after the last.
  cursor.FirstPosition = false;
  cursor.LastPosition = false;
  if (cursor.RecordBitmap() != nullptr && cursor.RecordBitmap()->Active()) {
    UpdateVisibilityAfterInsert(cursor, saved_position);
  }
  return true;
}

int64_t TVLRTemporaryTableData::DeleteVisibleRecords(TVLRCursor& /*cursor*/) {
  RaiseVLR(11301, SOperationNotSupported);
}

int64_t TVLRTemporaryTableData::UpdateVisibleRecords(TVLRCursor& /*cursor*/, const TVLRWideStringList& /*field_names*/,
                                                     std::span<TVLRVariant* const> /*values*/, bool /*skip_fk_check*/,
                                                     const TVLRRowValues& /*row_values*/) {
  RaiseVLR(11301, SOperationNotSupported);
}

void TVLRTemporaryTableData::InternalSetRecNo(TVLRCursor& cursor, int64_t rec_no) {
  if (!FRecordManager) RaiseVLR(10136, SNilPointerOccured);
  // RecNo starts at 1 and row numbers at 0: RecNo 5 gives row 4, and 0 or a negative RecNo is
  // taken as 1 and gives row 0. The upper end is not compared with the row count here.
  cursor.CurrentRecordID = TVLRTemporaryRecordManager::RecordIDOf(std::max<int64_t>(rec_no, 1) - 1);
}

int64_t TVLRTemporaryTableData::InternalGetRecNo(TVLRCursor& cursor) {
  if (!FRecordManager) RaiseVLR(10137, SNilPointerOccured);
  // The inverse of InternalSetRecNo: row 4 is RecNo 5.
  return TVLRTemporaryRecordManager::RecordNumber(cursor.CurrentRecordID) + 1;
}

int64_t TVLRTemporaryTableData::GetBitmapRecNoByRecordID(const TVLRRecordID& record_id) {
  // Bitmap numbers start at 0, unlike RecNo, so the row with RecNo 1 has bitmap number 0.
  return TVLRTemporaryRecordManager::RecordNumber(record_id);
}

TVLRRecordID TVLRTemporaryTableData::GetRecordIDByBitmapRecNo(int64_t record_no) {
  return TVLRTemporaryRecordManager::RecordIDOf(record_no);
}

int32_t TVLRTemporaryTableData::CompareRecordID(const TVLRRecordID& record_id1, const TVLRRecordID& record_id2) {
  const int64_t a = TVLRTemporaryRecordManager::RecordNumber(record_id1);
  const int64_t b = TVLRTemporaryRecordManager::RecordNumber(record_id2);
  // The numbers are compared, not subtracted, because a 64-bit difference might not fit the 32-bit
  // result.
  return a == b ? 0 : (a > b ? 1 : -1);
}

// ---- BLOB values ------------------------------------------------------------------------------------

std::unique_ptr<TVLRBLOBEngineStream> TVLRTemporaryTableData::OpenBLOBValue(const void* record_buffer,
                                                                            int32_t field_no, bool empty) {
  if (!FBLOBFile) RaiseVLR(10140, SNilPointerOccured);
  const TVLRFieldDef& field = BLOBFieldDef(field_no);
  TVLRBLOBDescriptor descriptor = BLOBFieldDescriptor(field);
  auto engine_stream = std::make_unique<TVLRBLOBEngineStream>();
  // The value gets a copy of its bytes, so later appends to FBLOBFile or moves of its position do
  // not disturb an open value. Value is built over Stored, and keeping both in one object makes
  // them last equally long.
  engine_stream->Stored = std::make_unique<TVLRTemporaryStream>();
  TVLRTemporaryStream& stored = *engine_stream->Stored;
  // The order of the tests matters: a null buffer must be caught before IsFieldNull reads it. For
  // a NULL field the position bytes are not looked at.
  empty = empty || record_buffer == nullptr || IsFieldNull(record_buffer, field_no);
  if (!empty) {
    const auto position = GetLE<int64_t>(static_cast<const uint8_t*>(record_buffer) + field.MemoryOffset());
    TVLRTemporaryStream& file = *FBLOBFile;
    // A damaged record image may name any position: an entry lies inside
    // the file.
    if (position < 0 || position > file.GetSize()) {
      RaiseVLR(10141, SCannotSetStreamPosition, {position, file.GetPosition(), file.GetSize()});
    }
    SetStreamPosition(file, position, 10141);
    uint8_t header[kTemporaryBLOBEntryHeaderSize];
    LoadBufferFromStream(header, kTemporaryBLOBEntryHeaderSize, file, 10142);
    // The header fields lie at offsets 0, 4 and 12, and 20 bytes in all. They replace the block
    // count and size in the descriptor made from the field definition.
    descriptor.NumBlocks = GetLE<int32_t>(header);
    descriptor.UncompressedSize = GetLE<int64_t>(header + 4);
    const auto stored_size = GetLE<int64_t>(header + 12);
    if (stored_size < 0) {
      RaiseVLR(10142, SCannotReadFromStream, {file.GetPosition(), file.GetSize(), stored_size, int64_t{0}});
    }
    // The size comes from the file, so it is compared with the bytes left before any are copied.
    RequireStreamBytes(file, stored_size, 10142);
    CopyBytes(file, stored, stored_size);
    // Copying left the stream at its end, and Value has to read it from the start.
    stored.Seek(0, TSeekOrigin::soBeginning);
  }
  engine_stream->Value = std::make_unique<TVLRCompressedBLOBStream>(stored, descriptor, empty, false);
  return engine_stream;
}

std::unique_ptr<TVLRCursorBLOBStream> TVLRTemporaryTableData::InternalCreateBlobStream(TVLRCursor& cursor,
                                                                                       bool to_insert,
                                                                                       int32_t field_no,
                                                                                       TVLRBLOBOpenMode open_mode) {
  // The caller works on a copy. A change reaches the table only when WriteBLOBFieldToRecordBuffer
  // appends it as a new entry.
  auto engine_stream =
      OpenBLOBValue(cursor.CurrentRecordBuffer(), field_no, to_insert || open_mode == bomWrite);
  return CreateLocalBLOBStream(std::move(engine_stream), &cursor, open_mode, field_no);
}

void TVLRTemporaryTableData::WriteBLOBFieldToRecordBuffer(TVLRCursor& cursor, int32_t field_no,
                                                          TVLRCursorBLOBStream& blob_stream) {
  if (!FBLOBFile) RaiseVLR(10144, SNilPointerOccured);
  // An unmodified value keeps the entry position already in the record image, so nothing is
  // appended for it.
  if (!blob_stream.Modified()) return;
  TVLRCompressedBLOBStream& value = blob_stream.BLOBStream();
  uint8_t* const buffer = cursor.CurrentRecordBuffer();
  if (value.GetSize() == 0) {
    SetFieldNull(buffer, field_no, true);
    return;
  }
  TVLRTemporaryStream& file = *FBLOBFile;
  // The new entry starts at the current size: in a file of 500 bytes, a 300-byte chain takes bytes
  // 500 to 819, and the next entry starts at 820. The position is set explicitly because reading a
  // value moves it.
  const int64_t position = file.GetSize();
  SetStreamPosition(file, position, 10422);
  const int64_t chain_size = value.ChainEnd();
  uint8_t header[kTemporaryBLOBEntryHeaderSize];
  PutLE<int32_t>(header, static_cast<int32_t>(value.BLOBDescriptor().NumBlocks));
  PutLE<int64_t>(header + 4, value.BLOBDescriptor().UncompressedSize);
  PutLE<int64_t>(header + 12, chain_size);
  SaveBufferToStream(header, kTemporaryBLOBEntryHeaderSize, file, 10145);
  TStream& chain = value.CompressedStream();
  chain.Seek(0, TSeekOrigin::soBeginning);
  CopyBytes(chain, file, chain_size);
  // The record image is changed only after the whole entry is written, so a failed write leaves
  // the field as it was.
  PutLE<int64_t>(buffer + BLOBFieldDef(field_no).MemoryOffset(), position);
  SetFieldNull(buffer, field_no, false);
}

// ---- the temporary-table stream --------------------------------------------------------------------------

void TVLRTemporaryTableData::SaveTableToStream(TStream& stream, TVLRCompressionAlgorithm /*compression_algorithm*/,
                                               uint8_t /*compression_mode*/, int32_t /*block_size*/,
                                               bool /*skip_check_is_table_opened*/) {
  // LoadTableFromStream reads the parts back in exactly this order, so a change here needs the
  // same change there.
  FFieldManager->SaveToStream(stream);
  static_cast<TVLRBaseIndexManager&>(*FIndexManager).SaveToStream(stream);
  FRecordManager->SaveToStream(stream);
  // A table without a BLOB file still writes a size of 0, so the load finds the number in either
  // case.
  const int64_t blob_size = FBLOBFile ? FBLOBFile->GetSize() : 0;
  SaveNumberToStream(blob_size, stream, 11194);
  if (blob_size > 0) {
    FBLOBFile->Seek(0, TSeekOrigin::soBeginning);
    CopyBytes(*FBLOBFile, stream, blob_size);
  }
  stream.Seek(0, TSeekOrigin::soEnd);
}

void TVLRTemporaryTableData::LoadTableFromStream(TVLRCursor* cursor, TStream& stream) {
  // The cast requires the table to belong to a temporary database, which hands out the new name.
  auto* database = static_cast<TVLRTemporaryDatabaseData*>(FDatabaseData);
  // The page manager's image replaces every index page.
  FCache->CancelChanges();
  FCache->ClearAllSharedPages();
  SetTableName(database->NewTableName());
  if (cursor != nullptr) cursor->SetTableName(FTableName);
  FFieldManager.reset();
  FFieldManager = std::make_unique<TVLRBaseFieldManager>(this, nullptr);
  FFieldManager->LoadFromStream(stream);
  TVLRFieldDefs& fields = FFieldManager->FieldDefs();
  // The offsets must be right before the record manager is created and before a BLOB position is
  // read from a row.
  fields.RecalcFieldOffsets();
  FBLOBFieldsPresent = false;
  for (int32_t i = 0; i < fields.Count(); ++i) {
    const TVLRFieldDef& field = *fields.GetDef(i);
    if (!IsBLOBBaseFieldType(field.BaseFieldType())) continue;
    if (field.BLOBBlockSize() == 0) RaiseVLR(11333, SBLOBBlockSizeZero, {field.Name()});
    FBLOBFieldsPresent = true;
  }
  // The stream carries no constraint definitions, so the loaded table starts with an empty set.
  TVLRConstraintDefs no_constraints;
  CreateConstraintManager(no_constraints);
  FIndexManager.reset();
  FIndexManager = NewIndexManager();
  static_cast<TVLRBaseIndexManager&>(*FIndexManager).LoadFromStream(stream);
  CreateRecordManager();
  FRecordManager->LoadFromStream(stream);
  FBLOBFile.reset();
  const auto blob_size = LoadNumberFromStream<int64_t>(stream, 11195);
  // A negative size is refused before it can reach the length check or the copy.
  if (blob_size < 0) RaiseVLR(11195, SCannotReadFromStream, {stream.GetPosition(), stream.GetSize(), blob_size, 0});
  RequireStreamBytes(stream, blob_size, 11195);
  if (FBLOBFieldsPresent) {
    NewBLOBFile();
    // The bytes go to the start of a new file, so the entry positions stored in the loaded rows
    // stay correct.
    CopyBytes(stream, *FBLOBFile, blob_size);
  } else {
    // Without BLOB fields the bytes are skipped, which leaves the stream just past this table's
    // data.
    stream.Seek(blob_size, TSeekOrigin::soCurrent);
  }
}

// ---- IVLRIndexTable ---------------------------------------------------------------------------------------

const TVLRFieldDefs* TVLRTemporaryTableData::IndexFieldDefs() const {
  return FFieldManager ? &FFieldManager->FieldDefs() : nullptr;
}

int32_t TVLRTemporaryTableData::IndexPageSize() const { return kIndexPageSize; }

int32_t TVLRTemporaryTableData::GetNewObjectId() { return FDatabaseData->GetNewObjectId(); }

// A page added, changed or removed through these calls is settled in the cache by
// ChangeIndexPages, so an operation that changes index pages has to run inside its body.
TVLRPage* TVLRTemporaryTableData::AddIndexPage(int32_t session_id) {
  return FCache->AddPage(session_id, dbstIndex, FTableState.TableState, false);
}

std::vector<int32_t> TVLRTemporaryTableData::AddIndexPages(int32_t session_id, int32_t count) {
  TVLRPageArray pages(0, 1, 100);
  FCache->AddPages(pages, static_cast<uint32_t>(count), false, session_id, dbstIndex, FTableState.TableState, true);
  // The caller receives plain page numbers, in the order of the page array.
  std::vector<int32_t> numbers;
  for (int32_t i = 0; i < pages.Count(); ++i) numbers.push_back(pages.GetItem(i));
  return numbers;
}

TVLRPage* TVLRTemporaryTableData::GetIndexPage(int32_t session_id, int32_t page_no) {
  return FCache->GetPage(session_id, page_no, dbstIndex, FTableState.TableState, true, false, false);
}

void TVLRTemporaryTableData::PutIndexPage(TVLRPage* page) { FCache->PutPage(page); }

void TVLRTemporaryTableData::RemoveIndexPage(int32_t session_id, int32_t page_no) {
  FCache->RemovePage(session_id, page_no, dbstIndex, FTableState.TableState);
}

void TVLRTemporaryTableData::UpdateIndexPage(int32_t session_id, TVLRPage* page) {
  FCache->UpdatePage(session_id, page, dbstIndex, FTableState.TableState, false);
}

// One more than the page count, so 7 pages give 8. It is worked out on each call and follows the
// page manager as it grows.
int32_t TVLRTemporaryTableData::IndexPageLimit() { return FPageManager->GetPageCount() + 1; }

void TVLRTemporaryTableData::GetRecordBuffer(TVLRNavigationInfo& info) {
  if (!FRecordManager) RaiseVLR(10015, SNilPointerOccured);
  FRecordManager->GetRecordBuffer(info);
}

}  // namespace vlr
