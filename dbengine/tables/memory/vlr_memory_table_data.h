// TVLRMemoryTableData: a table of the memory database. Its rows live in a
// TVLRMemoryRecordManager, its index pages in a memory page manager of its
// own under a table cache without a parent; it is saved to and loaded from
// one self-contained stream (vlr_memory_table_stream.h has the header).
//
// Body of the stream, in order (compressed as a whole unless acaNone):
//   1. the sequences (SaveSequencesToStream)
//   2. the field definitions (engine version 6.0)
//   3. the constraint definitions
//   4. the index definitions and the index pages (the index manager's form)
//   5. only when RecordCount > 0: the record manager's state, then every
//      live row in slot order: the record image (10200 without BLOB fields,
//      10197 with them; read 10201), and after it, for each non-NULL BLOB
//      field in field order, a 20-byte descriptor (the in-memory block's 12
//      header bytes, then the value's byte count as Int64; 10198 / 10203)
//      and the value's bytes (10199 / 10204). In the written image a
//      non-NULL BLOB slot holds, in its 8 bytes, the Int64 position of its
//      descriptor in the body stream: the first follows the image, each
//      further one the previous value.
// A load checks what it reads before it trusts it: the record count against
// the live slots of the saved state (20110), a compressed body against its
// sizes (20112), each BLOB descriptor's position against where it must lie
// and its size against the body and what the body can hold (20114).
//
// Undo. Memory tables keep no versions of rows, so the record manager keeps
// an undo log: every write operation marks it (BeginRecordChanges) and a
// failed operation goes back to its mark (EndRecordChanges with undo);
// outside a transaction the log closes when the change is written
// (ApplyChanges), inside one at Commit or Rollback. Sequence values are kept
// with each mark and when the log opens, and put back with them. Index
// pages: the memory page manager's pages are changed in place in its slots,
// which the table cache cannot put back; so while an operation runs, the
// first touch of an index page since the innermost mark keeps the page's
// bytes, and an undo writes them back (the cache drops and frees what was
// added or removed). A change of the definitions that drops or empties what
// the table holds writes at once and is undone whole, definitions included,
// when it or its write fails (ApplyOrPutBack).
//
// Sessions of the memory database are told apart by their thread's id.
// Locks: as TVLRAdvancedTableData; the stream save and load, the index
// operations and DeleteConstraint hold the table object's lock for writing,
// and a commit or rollback, whole, the session guard of the table's
// operations (taking no other table's guard meanwhile).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dbengine/storage/vlr_memory_page_manager.h"
#include "dbengine/tables/vlr_advanced_table_data.h"
#include "dbengine/tables/vlr_index_table_interface.h"
#include "dbengine/tables/vlr_memory_record_manager.h"

namespace vlr {

class TVLRBaseIndexManager;

class TVLRMemoryTableData : public TVLRAdvancedTableData, public IVLRIndexTable {
 public:
  TVLRMemoryTableData(TVLRDatabaseData* database_data, int32_t alloc_records_by);
  // Closes the cursors still open and frees the rows, their BLOB values and
  // the index pages (failures logged).
  ~TVLRMemoryTableData() override;

  const char* ClassName() const override { return "TVLRMemoryTableData"; }

  // ---- operations of the table objects, in slot order ----
  TVLRPageManager* PageManager() override { return FPageManager.get(); }
  void CreateRecordManager() override;
  void CreateIndexManager(TVLRIndexDefs& index_defs) override;
  // 12401 without field definitions, 11989 without fields.
  void CreateTable(TVLRCursor& cursor, TVLRFieldDefs& field_defs, TVLRIndexDefs& index_defs,
                   TVLRConstraintDefs& constraint_defs) override;
  // A view of the name goes instead when there is one. 11885 without a
  // session, 11893 when the session cannot lock the table exclusively.
  void DeleteTable(TVLRBaseSession* session, bool cascade, bool design_mode) override;
  // 11494 (unless skip_fk_check) when foreign keys with delete actions
  // reference the table.
  void EmptyTable(TVLRCursor* cursor, bool skip_fk_check) override;
  // 11491 when a table or view has the new name.
  void RenameTable(TVLRCursor* cursor, WideStringView new_table_name) override;
  void DeleteConstraint(TVLRCursor& cursor, WideStringView name, bool cascade, bool fk_partial_delete) override;
  // 11607 without a cursor. A failed load leaves a table without
  // definitions, rows or pages (named as the cursor when the header failed).
  void LoadTableFromStream(TVLRCursor* cursor, TStream& stream) override;
  void SaveTableToStream(TStream& stream, TVLRCompressionAlgorithm compression_algorithm, uint8_t compression_mode,
                         int32_t block_size, bool skip_check_is_table_opened) override;
  // X lock for an exclusive cursor (11912), IS otherwise (11913).
  void OpenTable(TVLRCursor& cursor) override;
  void CloseTable(TVLRCursor& cursor) override;
  void AddIndex(TVLRIndexDef& index_def, TVLRCursor& cursor) override;
  void DeleteIndex(int32_t index_id, TVLRCursor* cursor) override;
  void EmptyIndex(int32_t index_id, int32_t session_id) override;
  void DeleteAllIndexes(TVLRCursor& cursor) override;
  void EmptyAllIndexes(int32_t session_id) override;
  int64_t GetBitmapRecNoByRecordID(const TVLRRecordID& record_id) override { return record_id.PageNo; }
  TVLRRecordID GetRecordIDByBitmapRecNo(int64_t record_no) override;
  // By slot only.
  int32_t CompareRecordID(const TVLRRecordID& record_id1, const TVLRRecordID& record_id2) override;
  // 10074 / 10033 without a record manager.
  void InternalSetRecNo(TVLRCursor& cursor, int64_t rec_no) override;
  int64_t InternalGetRecNo(TVLRCursor& cursor) override;
  // A row that is not stored gives its BLOB values back to the cursor as
  // changed values (the insert marked them stored), so that cancelling the
  // insert frees them and posting it again stores them.
  bool InsertRecord(TVLRCursor& cursor) override;
  // A row that is not stored gives the BLOB values the cursor changed back
  // to it as changed values, also when they were marked stored before the
  // failure.
  bool UpdateRecord(TVLRCursor& cursor) override;
  // A value the row shares with the stored row (not NULL, not changed in
  // the buffer, not bomWrite) is copied out of its block under the read lock
  // (10629 when refused), once the stored row is confirmed to be the row
  // the cursor holds, unless no other session can have changed it (a table
  // opened exclusively, a transaction holding the table): else 20790, for a
  // deleted row's block is freed and its handle taken by the next value
  // stored. Other values come from the base.
  std::unique_ptr<TVLRCursorBLOBStream> InternalCreateBlobStream(TVLRCursor& cursor, bool to_insert, int32_t field_no,
                                                                 TVLRBLOBOpenMode open_mode) override;
  // A stored value goes through the record manager, so that an undo can
  // put it back; a value changed in the buffer is freed at once.
  void ClearBLOBFieldInRecordBuffer(void* record_buffer, int32_t field_no) override;
  // Frees every row's BLOB values and empties the record manager.
  void EmptyRecords(int32_t session_id) override;

  // ---- undo of record changes ----
  void DiscardSessionChanges(int32_t session_id) override;
  // Written: the record changes stay.
  void ApplyChanges(uint32_t state1, TVLRDBStateType state_type2, uint32_t state2) override;
  void Commit(int32_t session_id) override;
  void Rollback(int32_t session_id) override;

  // ---- IVLRIndexTable ----
  const TVLRFieldDefs* IndexFieldDefs() const override;
  int32_t IndexPageSize() const override;
  int32_t GetNewObjectId() override;
  uint32_t IndexStateStamp() override { return FTableState.TableState; }
  TVLRPage* AddIndexPage(int32_t session_id) override;
  std::vector<int32_t> AddIndexPages(int32_t session_id, int32_t count) override;
  TVLRPage* GetIndexPage(int32_t session_id, int32_t page_no) override;
  void PutIndexPage(TVLRPage* page) override { PutPage(page); }
  void RemoveIndexPage(int32_t session_id, int32_t page_no) override;
  void UpdateIndexPage(int32_t session_id, TVLRPage* page) override;
  int32_t IndexPageLimit() override;
  TVLRPageManager& IndexPageManager() override { return *FPageManager; }
  void GetRecordBuffer(TVLRNavigationInfo& info) override;
  using TVLRAdvancedTableData::GetRecordBuffer;

  int32_t LoadedRecordCount() const { return FLoadedRecordCount; }
  int32_t AllocRecordsBy() const { return FAllocRecordsBy; }
  TVLRMemoryRecordManager* MemoryRecordManager() const {
    return static_cast<TVLRMemoryRecordManager*>(FRecordManager.get());
  }

 protected:
  // The mark is the operation's place among those in progress; an undo
  // keeps the BLOB blocks the operation stored (the caller's buffer holds them).
  int64_t BeginRecordChanges() override;
  void EndRecordChanges(int64_t mark, bool undo) override;
  std::unique_ptr<IVLRSequenceManager> NewSequenceManager() override;
  std::unique_ptr<IVLRIndexManager> NewIndexManager() override;
  std::unique_ptr<IVLRConstraintManager> NewConstraintManager() override;
  // By the block's handle.
  bool SameStoredBLOB(const uint8_t* stored_slot, const uint8_t* held_slot) const override;

 private:
  TVLRBaseIndexManager& BaseIndexManager() const;
  // Runs change; the table cache then writes its pages, or drops them when
  // change fails. When the write fails after change, unapplied runs first.
  void ApplyOrCancel(const std::function<void()>& change, const std::function<void()>& unapplied = {});
  // ApplyOrCancel of a change that drops or empties what the table holds:
  // all or nothing. When change or the write fails, the index and
  // constraint definitions, the table state, the rows and the index pages
  // are put back as they were before it.
  void ApplyOrPutBack(const std::function<void()>& change);
  void SaveBody(TStream& body);
  void LoadBody(TStream& body, TVLRCursor& cursor);
  void SaveRecords(TStream& body);
  void LoadRecords(TStream& body);
  // The image's BLOB values written after it (its slots then hold their
  // descriptors' positions).
  void WriteRecordWithBLOBs(uint8_t* image, TStream& body);
  void ReadBLOBValues(uint8_t* image, TStream& body, int64_t& value_bytes);
  // The BLOB handles of a record image, by field.
  std::vector<std::pair<int32_t, uint32_t>> BLOBValues(const uint8_t* image) const;
  // The BLOB slots of a record image marked changed.
  std::vector<uint8_t*> ModifiedBLOBSlots(uint8_t* image) const;
  void DestroyTable();
  void DiscardLoadedTable();

  // The last value of each sequence, by object id.
  using TSequenceValues = std::vector<std::pair<int32_t, int64_t>>;
  TSequenceValues SequenceValues() const;
  void RestoreSequences(const TSequenceValues& values);
  // The undo log closes: the sequences' values of its start are forgotten.
  void ForgetRecordMarks();

  // The operations in progress: where the undo log stood at each one's
  // start, and the sequences' values then.
  struct TRecordMark {
    int64_t LogMark = 0;
    size_t PageImageCount = 0;
    TSequenceValues Sequences;
  };
  // An index page's bytes before the changes after a mark.
  struct TPageImage {
    int32_t PageNo = 0;
    std::vector<uint8_t> Bytes;
  };
  // The page's bytes are kept unless they were since the innermost mark
  // (or the page was added since then: its number is freed by the cache).
  void NotePageImage(int32_t page_no, const uint8_t* bytes);
  // The page, once noted with its bytes; a failure puts it back and raises.
  TVLRPage* NotedPage(TVLRPage* page, const uint8_t* bytes);
  // The kept bytes after the first count go back into their slots.
  void RestorePageImages(size_t count);
  uint8_t* IndexPageSlot(int32_t page_no);
  int32_t FLoadedRecordCount = 0;
  int32_t FAllocRecordsBy;
  std::unique_ptr<TVLRMemoryPageManager> FPageManager;
  // Guarded by the table's session guard, as the record manager's log.
  std::vector<TRecordMark> FRecordMarks;
  TSequenceValues FSequencesAtLogStart;
  std::vector<TPageImage> FPageImages;
  std::unordered_set<int32_t> FPagesNoted;
};

}  // namespace vlr
