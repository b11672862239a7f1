// TVLRDiskTableData: the table object of a table in a database file, one
// per table that sessions of the process work on, shared by every cursor on
// it. It adds to the transactional table object what a table in a file
// needs.
//
// Where a table lives in the file:
//   catalog item        TVLRTableListItem in the catalog (FTableItem): name
//                       CRC, id, state slot, creation date, first pages of
//                       the three files below
//   table state         16 bytes in the catalog's state slot
//   metadata file       page type 14: field, index and constraint
//                       definitions in their stream forms, in that order
//   most-updated data   page type 15: the sequences (a 32-bit count, then
//                       each), then the page maps
//   lock file           page type 9: table and record locks of other
//                       processes (used when the database is shared)
//   rows, items, index and map pages, found through the page maps and the
//   index definitions
// Both data files live in the table's cache, uncompressed, with the table's
// id as their pages' ObjectID.
//
// Open and closed. The first cursor's OpenTable loads the definitions
// (LoadTableDefinitions: managers, files, state, metadata, record manager,
// most-updated data) and the last cursor's CloseTable unloads them
// (UnloadTableDefinitions). Each cursor holds the X (exclusive cursor) or
// IS table lock from its OpenTable to its CloseTable; a local cursor that
// keeps its table locked (FDoNotUnlockTable) keeps it after CloseTable.
// A failed OpenTable leaves the object as closed as it was before and gives
// back the table lock it took.
//
// Durability: outside a transaction every change is written when its
// operation returns, inside the failure-bit bracket of the transactional
// table object (the state slot is written with bit 0 of TableFailureFlags
// set before the pages and cleared after); inside a transaction at its
// commit. Structure changes (vlr_disk_table_structure.cpp) are written when
// they return, never as part of a transaction.
//
// Most-updated data of a transaction. Every write operation of the
// transaction's writer ends by serializing the MUD (SaveMostUpdatedData),
// but the bytes wait in FPendingMUD instead of being written to the file's
// pages in the change set once a row. They reach the pages (FlushPendingMUD)
// before anything reads the file or ends the change set: a load of the MUD
// (another session's view, the writer's view after a failed operation, the
// commit's reload), the commit itself (before its bracket), applying the
// change set, and the close of the last cursor. Cancelling the change set
// (a rollback) drops them. Each operation savepoint keeps a mark of the
// pending bytes, so that rolling a savepoint back puts back the bytes the
// file would hold at its start, as it puts back the pages.
//
// Files of the class: vlr_disk_table_data.cpp (opening, closing, the data
// files, BLOB reads, record numbers); vlr_disk_table_structure.cpp (create,
// re-create, delete, empty and rename the table; rename a field; index and
// constraint changes).
//
// Locks, outermost first: the table object's lock (LockTableData), the
// database's table-list lock (catalog), the cursor-list lock, the session
// guard (a writer's commit and rollback take both, so that neither the last
// close nor another session's read meets their reload); table locks are taken through
// the lock manager while the table object's lock is held. The lock-file
// object is taken under its own mutex, innermost, and held by each hook call.
// The shared cache exchange (import and export of pages) happens only while
// no transaction writes the table.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "dbengine/storage/vlr_internal_db_file.h"
#include "dbengine/storage/vlr_table_lock_file.h"
#include "dbengine/tables/vlr_advanced_table_data.h"
#include "dbengine/tables/vlr_disk_record_manager.h"
#include "dbengine/tables/vlr_disk_table_interface.h"
#include "dbengine/tables/vlr_index_table_interface.h"
#include "dbengine/tables/vlr_table_list_file.h"

namespace vlr {

class TVLRDiskDatabaseData;
class TVLRDiskPageManager;

// What a disk table asks of the local engine's cursor: whether its table
// lock stays held when it closes the table.
class IVLRLocalCursor {
 public:
  virtual bool DoNotUnlockTable() const = 0;

 protected:
  ~IVLRLocalCursor() = default;
};

class TVLRDiskTableData : public TVLRAdvancedTableData, public IVLRDiskTable, public IVLRIndexTable {
 public:
  // The table of a database whose file is open. ERangeError for a negative
  // RandomSearchRetryCount. The lock manager mirrors its locks in the lock
  // file when the file allows sessions (MaxSessionCount not 0) and is not
  // opened exclusively.
  explicit TVLRDiskTableData(TVLRDiskDatabaseData* disk_database_data);
  ~TVLRDiskTableData() override;

  const char* ClassName() const override { return "TVLRDiskTableData"; }

  // ---- operations of the table objects, in slot order ----
  TVLRPageManager* PageManager() override;
  int32_t TableID() const override { return FTableItem.TableID; }
  // The state in the catalog's slot of the table.
  TVLRTableState LoadTableState() override;
  void SaveTableState() override;
  void CreateRecordManager() override;
  // The definitions of the fields (in the stream form of the file's
  // version), indexes and constraints into the metadata file, written in
  // the session's change set under TableMetaDataState.
  void SaveMetaData(int32_t session_id) override;
  // Frees this object (it leaves the database's list) when it is unused and
  // nobody holds it (TVLRDatabaseData::HoldTableData).
  void FreeIfNoSessionsConnected() override;
  // No cursor has the table open and no transaction has it.
  bool IsUnused() override;
  void CreateTable(TVLRCursor& cursor, TVLRFieldDefs& field_defs, TVLRIndexDefs& index_defs,
                   TVLRConstraintDefs& constraint_defs) override;
  void DeleteTable(TVLRBaseSession* session, bool cascade, bool design_mode) override;
  void EmptyTable(TVLRCursor* cursor, bool skip_fk_check) override;
  void RenameTable(TVLRCursor* cursor, WideStringView new_table_name) override;
  // 11668 / 11669: only memory tables travel as streams.
  void LoadTableFromStream(TVLRCursor* cursor, TStream& stream) override;
  void SaveTableToStream(TStream& stream, TVLRCompressionAlgorithm compression_algorithm, uint8_t compression_mode,
                         int32_t block_size, bool skip_check_is_table_opened) override;
  // 10669 for a session id below 0; 10796 / 10798 when the catalog lock is
  // refused or not released; 10797 for a table the catalog does not have;
  // 10810 for an exclusive cursor while another session has the table
  // open; 10799 / 10800 when the X / IS table lock is refused.
  void OpenTable(TVLRCursor& cursor) override;
  // Nothing for a cursor that has not opened the table; 10801 for a session
  // id below 0 (the cursor has left the table then).
  void CloseTable(TVLRCursor& cursor) override;
  void RenameField(TVLRCursor* cursor, WideStringView field_name, WideStringView new_field_name) override;
  void AddIndex(TVLRIndexDef& index_def, TVLRCursor& cursor) override;
  void DeleteIndex(int32_t index_id, TVLRCursor* cursor) override;
  void DeleteAllIndexes(TVLRCursor& cursor) override;
  void AddForeignKey(TVLRCursor& cursor, TVLRConstraintDefForeignKey& constraint_def) override;
  void DeleteConstraint(TVLRCursor& cursor, WideStringView name, bool cascade, bool fk_partial_delete) override;
  void RenameReferenceTableName(TVLRCursor& cursor, WideStringView old_name, WideStringView new_name) override;
  TVLRConstraintDefForeignKeyAction* AddForeignKeyAction(TVLRCursor& cursor,
                                                         const TVLRConstraintDefForeignKeyAction& constraint_def,
                                                         WideStringView referenced_table_name,
                                                         int32_t referenced_table_object_id) override;

  // ---- records ----
  // Bitmap numbers of rows: (PageNo << k) | PageItemNo, k the bit length of
  // the rows a page holds (1 for large rows), in 64 bits so that no page
  // number is cut. 20300 without a record manager.
  int64_t GetBitmapRecNoByRecordID(const TVLRRecordID& record_id) override;
  TVLRRecordID GetRecordIDByBitmapRecNo(int64_t record_no) override;
  // Page number, then the place in the page (unsigned).
  int32_t CompareRecordID(const TVLRRecordID& record_id1, const TVLRRecordID& record_id2) override;
  // A stored value (not NULL, not changed in the buffer, not bomWrite) is
  // read from its item pages under the read lock (10629 when refused) into
  // a temporary stream under a compressed BLOB stream; 10628 for a field
  // of block size 0. Other values come from the base. Unless the row cannot
  // have changed since the cursor read it (HeldRowMayHaveChanged: a table
  // opened exclusively, a transaction holding the table; or the table state
  // unchanged since), the stored row is read again first under the same
  // lock: a row deleted or changed since is refused (20790), for its
  // value's item may be another row's by now.
  std::unique_ptr<TVLRCursorBLOBStream> InternalCreateBlobStream(TVLRCursor& cursor, bool to_insert, int32_t field_no,
                                                                 TVLRBLOBOpenMode open_mode) override;
  // A value changed in the buffer frees its block (10118 without one); the
  // field becomes NULL. A stored value keeps its item: only its null bit is
  // set.
  void ClearBLOBFieldInRecordBuffer(void* record_buffer, int32_t field_no) override;
  // Record numbers through the record manager (10566 / 10567 without one);
  // 10580 for a number without a row.
  void InternalSetRecNo(TVLRCursor& cursor, int64_t rec_no) override;
  int64_t InternalGetRecNo(TVLRCursor& cursor) override;
  // The sequences and the page maps of the table state's view; the
  // writer's pending bytes are written to the file first.
  void LoadMostUpdatedData(int32_t session_id) override;
  // The transaction's writer's bytes wait (see the file head); any other
  // session's are written to the file's pages at once.
  void SaveMostUpdatedData(int32_t session_id) override;
  // The writer's pending most-updated data reaches the file's pages before
  // the commit's bracket.
  // The cursor list's lock and the session guard, as Commit takes them.
  bool HoldForCommit() override;
  void ReleaseCommitHold() override;
  void Commit(int32_t session_id) override;
  void EmptyRecords(int32_t session_id) override;
  // After the writer's rollback an open table reads its most-updated data
  // again: a table opened exclusively keeps the writer's in memory
  // otherwise.
  void Rollback(int32_t session_id) override;
  // The change set ends: pages its table took ahead go back (see
  // TVLRDiskPageManager::BeginTakingAhead). Applying it writes the pending
  // most-updated data first; cancelling it drops them.
  void ApplyChanges(uint32_t state1, TVLRDBStateType state_type2, uint32_t state2) override;
  void CancelChanges() override;

  // ---- a table filled whole before anything reads it (a database being rebuilt) ----
  // The indexes that refuse no row (neither primary nor unique) and that
  // the cursor, the only one that has the table open, does not move by take
  // no keys while rows are added, until BuildDeferredIndexes
  // (TVLRBaseIndexManager::DeferIndex). Nothing is deferred inside a
  // transaction, while another cursor has the table open, or for a table
  // with foreign keys, whose checks search indexes. The number of indexes
  // deferred.
  int32_t DeferIndexMaintenance(TVLRCursor& cursor);
  // The deferred indexes filled from the table's rows, written as a
  // structure change (see vlr_disk_table_structure.cpp); 10834 inside a
  // transaction.
  void BuildDeferredIndexes(TVLRCursor& cursor);

  // The last field's disk offset plus its disk size; 10515 without fields.
  int32_t GetRecordSize() const;

  // ---- IVLRDiskTable ----
  TVLRTableData& TableData() override { return *this; }
  uint32_t PageState() const override { return FTableState.TableState; }
  int32_t RandomSearchRetryCount() const override { return FRandomSearchRetryCount; }
  TVLRPage* AddPage(int32_t session_id, TVLRDBStateType state_type, uint32_t state, bool do_not_use) override;
  void AddPages(TVLRPageArray& pages, uint32_t num_pages_to_add, bool consecutive_order, int32_t session_id,
                TVLRDBStateType state_type, uint32_t state, bool do_not_use) override;
  void RemovePage(int32_t session_id, int32_t page_no, TVLRDBStateType state_type, uint32_t state) override;
  void RemovePages(const TVLRPageArray& pages, int32_t session_id, TVLRDBStateType state_type, uint32_t state,
                   uint32_t num_pages_from_end) override;
  TVLRPage* GetPage(int32_t session_id, int32_t page_no, TVLRDBStateType state_type, uint32_t state, bool read_page,
                    bool update_page, bool make_copy) override;
  void PutPage(TVLRPage* page) override;
  void UpdatePage(int32_t session_id, TVLRPage* page, TVLRDBStateType state_type, uint32_t state,
                  bool make_copy) override;
  void UpdatePageRanges(int32_t session_id, TVLRPage* page, TVLRDBStateType state_type, uint32_t state,
                        std::span<const TVLRPageRange> ranges) override;
  void UpdatePagesRanges(int32_t session_id, uint32_t state, std::span<const TVLRPageRanges> pages) override;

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
  bool UpdateIndexPageRanges(int32_t session_id, TVLRPage* page, std::span<const TVLRPageRange> ranges) override;
  int32_t IndexPageLimit() override;
  uint64_t IndexPagesGeneration() override;
  TVLRPageManager& IndexPageManager() override;
  void GetRecordBuffer(TVLRNavigationInfo& info) override;
  using TVLRAdvancedTableData::GetRecordBuffer;

  // ---- the parts of the table, for the database object and tests ----
  const TVLRTableListItem& TableItem() const { return FTableItem; }
  TVLRDiskDatabaseData* DiskDatabaseData() const { return LDiskDatabaseData; }
  TVLRDiskRecordManager* DiskRecordManager() const;
  TVLRTableLockFile* TableLockFile() const { return CurrentLockFile().get(); }

 protected:
  std::unique_ptr<IVLRSequenceManager> NewSequenceManager() override;
  std::unique_ptr<IVLRIndexManager> NewIndexManager() override;
  std::unique_ptr<IVLRConstraintManager> NewConstraintManager() override;
  // Rows are read ahead once the definitions are loaded.
  int32_t RowReadAheadSize() override;
  // The cache's savepoint with a mark of the pending most-updated data.
  void BeginOperationSavepoint(int32_t session_id) override;
  void ReleaseOperationSavepoint(int32_t session_id) override;
  void RollbackOperationSavepoint(int32_t session_id) override;

  // ---- steps shared by opening and the structure operations ----
  // The metadata and most-updated-data files over the table's cache.
  void CreateTableFileObjects();
  void FreeTableFileObjects();
  void LoadMetadata(int32_t session_id);
  // Makes the object open; a failure leaves it closed again.
  void LoadTableDefinitions(int32_t session_id);
  void UnloadTableDefinitions();
  // A new lock-file object over the file at LockFilePageNo, to which the
  // lock manager's file-server hooks lead.
  void OpenLockFile();
  // The lock-file object the hooks use now, and its replacement. Another
  // session's cursor may be giving back its table lock through the hooks
  // while this one replaces the object (a drop): each hook call keeps the
  // object it took alive until it returns.
  std::shared_ptr<TVLRTableLockFile> CurrentLockFile() const;
  void SetLockFile(std::shared_ptr<TVLRTableLockFile> lock_file);
  // The catalog under the database's table-list lock: lock_code when the
  // lock is refused, unlock_code when it is not released (after body ran,
  // also when body failed: its failure wins).
  void WithTableList(bool exclusive, int32_t lock_code, int32_t unlock_code, const std::function<void()>& body);
  TVLRTableListFile& Catalog() const;

 private:
  // A commit or rollback holds the object for its run: the end of the
  // transaction may leave it unused, and it goes only once the call is done.
  class TTransactionEndHold {
   public:
    explicit TTransactionEndHold(TVLRDiskTableData& table);
    ~TTransactionEndHold();
    TTransactionEndHold(const TTransactionEndHold&) = delete;
    TTransactionEndHold& operator=(const TTransactionEndHold&) = delete;

   private:
    TVLRDiskTableData& FTable;
  };

  // 20790 unless the row at the cursor's record id, read from the pages, is
  // still the row its current buffer holds (ConfirmStoredRow); under the
  // read lock and the table object's lock.
  void ConfirmHeldRow(TVLRCursor& cursor, int32_t field_no);
  // Raises code with the message of a table lock refused in mode.
  [[noreturn]] void RaiseTableLockRefused(int32_t code, const char16_t* mode, int32_t session_id) const;
  // The bit length k of the record manager's rows per page.
  int32_t BitmapItemBits() const;
  // The structure-change pattern (vlr_disk_table_structure.cpp): change,
  // SaveMetaData (with the most-updated data when save_mud), ApplyChanges,
  // SaveTableState; on a failure the cache's changes are cancelled and the
  // state is read back.
  void ChangeStructure(int32_t session_id, bool save_mud, const std::function<void()>& change);
  // Cancels the table cache's changes and reads the state back from the
  // catalog; an open table reads its definitions and most-updated data
  // again, so that the object matches the file (failures logged).
  void RestoreFromFile(int32_t session_id);
  void RecreateTable(TVLRCursor& cursor, TVLRFieldDefs& field_defs, TVLRConstraintDefs& constraint_defs,
                     TVLRIndexDefs& index_defs);
  // table_id: an id no table of the catalog has (drawn under its lock).
  void CreateNewTable(TVLRCursor& cursor, int32_t table_id, TVLRFieldDefs& field_defs, TVLRIndexDefs& index_defs,
                      TVLRConstraintDefs& constraint_defs);
  // The table object's definitions from the new ones, the foreign keys
  // linked and every index made.
  void BuildTableDefinitions(TVLRCursor& cursor, TVLRFieldDefs& field_defs, TVLRIndexDefs& index_defs,
                             TVLRConstraintDefs& constraint_defs);
  // A new table's managers and file objects go: it stays closed.
  void FreeNewTableObjects();
  // Under the table-list lock (released here when this fails): the views
  // reading the table go, the X lock is taken and given back around the
  // catalog item's removal, which is saved.
  void DeleteCatalogItem(int32_t session_id, bool cascade);
  void DeleteTableFiles(int32_t session_id);
  int32_t SessionIDOf(const TVLRCursor& cursor) const;
  // The database's name in messages: its file's Unicode name, else the ANSI
  // one.
  WideString DatabaseTitle() const;
  // New pages of the change set come from pages taken ahead until it ends.
  void TakePagesAhead();
  void StopTakingPagesAhead();
  // Writes the pending most-updated data to the file's pages in the
  // writer's change set; they stay pending when that fails.
  void FlushPendingMUD();
  void DropPendingMUD();

  int32_t FRandomSearchRetryCount = 0;
  TVLRTableListItem FTableItem;
  TVLRPageManager* LPageManager;
  TVLRDiskPageManager* LDiskPageManager;
  TVLRDiskDatabaseData* LDiskDatabaseData;
  std::unique_ptr<TVLRInternalDBFile> FTableMetaDataFile;
  std::unique_ptr<TVLRInternalDBFile> FTableMostUpdatedFile;
  mutable std::mutex FTableLockFileSync;
  std::shared_ptr<TVLRTableLockFile> FTableLockFile;  // guarded by FTableLockFileSync
  // Whether the open change set asked the page manager to take pages ahead.
  std::atomic<bool> FTakingPagesAhead{false};
  // The serialized most-updated data of the transaction's writer not yet in
  // the file's pages (Pending), and one mark of it per open operation
  // savepoint (the first FPendingMUDMarkCount of FPendingMUDMarks; the rest
  // keep their room).
  struct TPendingMUD {
    bool Pending = false;
    int32_t SessionID = -1;
    std::vector<uint8_t> Bytes;
  };
  std::mutex FPendingMUDSync;
  TPendingMUD FPendingMUD;                   // guarded by FPendingMUDSync
  std::vector<TPendingMUD> FPendingMUDMarks;  // guarded by FPendingMUDSync
  size_t FPendingMUDMarkCount = 0;           // guarded by FPendingMUDSync
  // The writer's next bytes, built outside FPendingMUDSync; used where the
  // file's data stream was (under the table's session guard).
  std::vector<uint8_t> FMUDScratch;
};

}  // namespace vlr
