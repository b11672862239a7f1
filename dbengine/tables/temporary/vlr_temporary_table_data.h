// A table of the temporary database (TVLRTemporaryTableData): query results
// and other short-lived tables. It belongs to the cursor that made it: it
// takes no locks, accepts only appended rows (no update, no delete) and goes
// when its last cursor closes it, unless that cursor is still creating it.
//
// Where its parts live:
//   rows         TVLRTemporaryRecordManager: memory blocks, then a
//                temporary record file
//   index pages  its own TVLRTemporaryPageManager under a table cache
//                without a parent; every change is applied at once
//   BLOB values  FBLOBFile, one temporary stream of entries (below), present
//                while the table has BLOB fields
//
// BLOB entry (appended, never changed; a changed value gets a new entry):
//   offset  size  field (little-endian)
//   0       4     block count of the value's chain (Int32)
//   4       8     uncompressed size (Int64)
//   12      8     stored size: the chain's bytes that follow (Int64)
//   20      n     the chain (the raw bytes for an uncompressed value)
// A BLOB field's 8 bytes in the record image hold its entry's position; a
// NULL BLOB has its null bit set.
//
// Temporary-table stream (SaveTableToStream / LoadTableFromStream):
//   the field definitions, the index manager's stream form (definitions and
//   the page manager's image), the record block (vlr_temporary_record_
//   manager.h), the BLOB file's size as Int64 (11194 / 11195) and its bytes.
// A load gives the table a new unique name and checks every count and
// position against the stream before use.
//
// A row is appended only once every unique and primary index has room for
// its key, and a row whose index entries cannot be made is taken back, so
// a failed insert leaves neither a row nor an entry.
//
// Not thread-safe: one cursor, on one thread, uses a temporary table.
#pragma once

#include <cstdint>
#include <memory>

#include "dbengine/codecs/vlr_temporary_stream.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/storage/vlr_temporary_page_manager.h"
#include "dbengine/tables/temporary/vlr_temporary_record_manager.h"
#include "dbengine/tables/vlr_cursor_blob_stream.h"
#include "dbengine/tables/vlr_index_table_interface.h"
#include "dbengine/tables/vlr_table_data.h"

namespace vlr {

inline constexpr int32_t kTemporaryRecordsPerPage = 10;
inline constexpr int32_t kTemporaryAllocRecordsBy = 1000;
inline constexpr int32_t kTemporaryBLOBEntryHeaderSize = 20;

class TVLRTemporaryTableData : public TVLRTableData, public IVLRIndexTable {
 public:
  // No BLOB file until the table is created or loaded with BLOB fields.
  TVLRTemporaryTableData(TVLRDatabaseData* database_data, int32_t records_per_page, int32_t alloc_records_by);
  ~TVLRTemporaryTableData() override;

  const char* ClassName() const override { return "TVLRTemporaryTableData"; }

  // ---- the table object's operations, in slot order ----
  TVLRPageManager* PageManager() override { return FPageManager.get(); }
  void CreateRecordManager() override;
  void LockTableData(bool /*b_write_mode*/) override {}
  void UnlockTableData() override {}
  // 10132 without fields, 11426 for a foreign key, and the definition
  // checks of every table.
  void CreateTable(TVLRCursor& cursor, TVLRFieldDefs& field_defs, TVLRIndexDefs& index_defs,
                   TVLRConstraintDefs& constraint_defs) override;
  // Drops the indexes (11886 without a session when there are some), the
  // rows and the BLOB values, then frees the table object unless design
  // mode keeps it for the cursors that still have it open.
  void DeleteTable(TVLRBaseSession* session, bool cascade, bool design_mode) override;
  void EmptyTable(TVLRCursor* cursor, bool skip_fk_check) override;
  // The rows, index keys and BLOB values go while cursor, the table's only
  // cursor, keeps it open (a held query's result table filled again); the
  // cursor stands before the first row. 10072 when another cursor has the
  // table open.
  void EmptyForCursor(TVLRCursor& cursor);
  // A new unique name (the cursor takes it too), then the stream's
  // definitions, rows and BLOB values. 11333 for a BLOB field of block
  // size 0.
  void LoadTableFromStream(TVLRCursor* cursor, TStream& stream) override;
  // The compression arguments are not used.
  void SaveTableToStream(TStream& stream, TVLRCompressionAlgorithm compression_algorithm, uint8_t compression_mode,
                         int32_t block_size, bool skip_check_is_table_opened) override;
  // The table takes the cursor's table name first.
  void OpenTable(TVLRCursor& cursor) override;
  // The last cursor's close deletes (and frees) the table, unless it is
  // the cursor creating it.
  void CloseTable(TVLRCursor& cursor) override;
  void AddIndex(TVLRIndexDef& index_def, TVLRCursor& cursor) override;

  // ---- no foreign keys in temporary tables ----
  void DeleteReferencedForeignKey(TVLRBaseSession* /*session*/,
                                  const TVLRConstraintDefForeignKeyAction& /*constraint_def*/) override {}
  void RenameReferencesToTable(TVLRCursor* /*cursor*/, WideStringView /*new_table_name*/) override {}
  void ExecuteForeignKeyActions(TVLRCursor& /*cursor*/, bool /*to_update*/) override {}

  // ---- rows ----
  // Record numbers are the rows' own numbers (the six bytes of the id).
  int64_t GetBitmapRecNoByRecordID(const TVLRRecordID& record_id) override;
  TVLRRecordID GetRecordIDByBitmapRecNo(int64_t record_no) override;
  int32_t CompareRecordID(const TVLRRecordID& record_id1, const TVLRRecordID& record_id2) override;
  // The value of the current buffer's field (OpenBLOBValue); empty for an
  // insert and for bomWrite.
  std::unique_ptr<TVLRCursorBLOBStream> InternalCreateBlobStream(TVLRCursor& cursor, bool to_insert, int32_t field_no,
                                                                 TVLRBLOBOpenMode open_mode) override;
  // A changed value as a new entry at the BLOB file's end (10144 without a
  // BLOB file, 10422, 10145); an empty one makes the field NULL.
  void WriteBLOBFieldToRecordBuffer(TVLRCursor& cursor, int32_t field_no, TVLRCursorBLOBStream& blob_stream) override;
  // Entries stay in the BLOB file: nothing to free.
  void ClearBLOBFieldInRecordBuffer(void* /*record_buffer*/, int32_t /*field_no*/) override {}
  // Only a new row is checked, and only against the unique and primary
  // indexes: 30319 / 30320 when one holds its key already.
  void CheckConstraints(TVLRCursor& cursor, int32_t session_id, const void* new_record_buffer,
                        const void* old_record_buffer, bool to_insert, const TVLRRecordID& current_record_id,
                        bool skip_fk_check) override;
  // Appends the cursor's current buffer: 10134 without a record manager,
  // 10135 without a buffer, the unique checks first (nothing stored when
  // they fail). False when the row could not be stored.
  bool InsertRecord(TVLRCursor& cursor) override;
  // Rows are never changed or removed: false, nothing changes.
  bool DeleteRecord(TVLRCursor& /*cursor*/) override { return false; }
  bool UpdateRecord(TVLRCursor& /*cursor*/) override { return false; }
  // 11301 for both: rows stay as they were added. (The bulk update would
  // move the rows' index entries, yet the rows cannot change.)
  int64_t DeleteVisibleRecords(TVLRCursor& cursor) override;
  int64_t UpdateVisibleRecords(TVLRCursor& cursor, const TVLRWideStringList& field_names,
                               std::span<TVLRVariant* const> values, bool skip_fk_check,
                               const TVLRRowValues& row_values = {}) override;
  // RecNo is the record number + 1. 10136 / 10137 without a record manager.
  void InternalSetRecNo(TVLRCursor& cursor, int64_t rec_no) override;
  int64_t InternalGetRecNo(TVLRCursor& cursor) override;

  // ---- IVLRIndexTable: the index pages in the table's own cache ----
  const TVLRFieldDefs* IndexFieldDefs() const override;
  int32_t IndexPageSize() const override;
  int32_t GetNewObjectId() override;
  uint32_t IndexStateStamp() override { return FTableState.TableState; }
  TVLRPage* AddIndexPage(int32_t session_id) override;
  std::vector<int32_t> AddIndexPages(int32_t session_id, int32_t count) override;
  TVLRPage* GetIndexPage(int32_t session_id, int32_t page_no) override;
  void PutIndexPage(TVLRPage* page) override;
  void RemoveIndexPage(int32_t session_id, int32_t page_no) override;
  void UpdateIndexPage(int32_t session_id, TVLRPage* page) override;
  int32_t IndexPageLimit() override;
  TVLRPageManager& IndexPageManager() override { return *FPageManager; }
  using TVLRTableData::GetRecordBuffer;
  void GetRecordBuffer(TVLRNavigationInfo& info) override;

  // The value of a BLOB field of a record image, its entry copied into a
  // stream of its own: 10140 without a BLOB file, 10141 / 10142 for an
  // entry the file does not hold. Empty when asked or when the field is
  // NULL.
  std::unique_ptr<TVLRBLOBEngineStream> OpenBLOBValue(const void* record_buffer, int32_t field_no, bool empty);

  TVLRTemporaryStream* BLOBFile() const { return FBLOBFile.get(); }
  int32_t RecordsPerPage() const { return FRecordsPerPage; }
  int32_t AllocRecordsBy() const { return FAllocRecordsBy; }
  TVLRTemporaryRecordManager* TemporaryRecordManager() const;
  // The memory manager the rows' blocks come from (the process-wide one
  // when null); a record manager made later takes it.
  void SetRecordMemoryManager(TVLRMemoryManager* value) { FRecordMemoryManager = value; }

 protected:
  std::unique_ptr<IVLRSequenceManager> NewSequenceManager() override { return nullptr; }
  std::unique_ptr<IVLRIndexManager> NewIndexManager() override;
  std::unique_ptr<IVLRConstraintManager> NewConstraintManager() override;

 private:
  int32_t SessionIDOf(const TVLRCursor& cursor) const;
  // Applies the cache's changes; on a failure of body the cache's changes
  // are cancelled and the failure passes on.
  template <class Body>
  void ChangeIndexPages(Body&& body);
  void NewBLOBFile();
  // Frees the table object when the database lists it.
  void FreeSelf();

  std::unique_ptr<TVLRTemporaryStream> FBLOBFile;
  int32_t FRecordsPerPage;
  int32_t FAllocRecordsBy;
  std::unique_ptr<TVLRTemporaryPageManager> FPageManager;
  TVLRMemoryManager* FRecordMemoryManager = nullptr;
};

}  // namespace vlr
