// TVLRDiskRecordManager: the rows of one disk table in the table's pages,
// and its varchar and BLOB values as stored items on item pages (the stored
// forms: vlr_disk_record_format.h). Which pages the table owns, their kinds
// and fill come from the table's page maps, which this manager owns.
//
// Files: vlr_disk_record_manager.cpp (creation, rows, navigation, record
// numbers); vlr_disk_record_items.cpp (record conversion and stored items).
//
// Record conversion. A row is written from a record image of the table
// (vlr_field_def.h) through the one disk record buffer: NULL fields become
// zero bytes, varchar values and modified BLOB values are written as new
// stored items and the disk record takes their record ids; an unmodified BLOB
// keeps the record id its slot holds. The caller's record image is never
// changed by AddRecord or UpdateRecord: once the caller's whole operation
// (row, indexes, the write) has succeeded, ApplyStoredValues gives each
// modified BLOB slot its new record id and frees its in-memory block. A row
// is read into a scratch image first and copied to the caller's buffer only
// when it was read whole.
//
// Updates. The old row's varchar items are deleted unless the new value is
// the one the item holds (then the row keeps the item), its BLOB items
// whenever the new value is NULL or modified; then the row is rewritten in
// place (rows never move).
//
// Failures leave the pages changed so far in the table cache; the caller's
// rollback or discard of the session's changes removes them. Every page got
// is put back, also on failure.
//
// Not thread-safe: one disk record buffer serves every operation, and the
// table object's locks serialize the callers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "dbengine/tables/vlr_base_record_manager.h"
#include "dbengine/tables/vlr_disk_record_format.h"
#include "dbengine/tables/vlr_disk_table_interface.h"
#include "dbengine/tables/vlr_table_page_maps_manager.h"

namespace vlr {

class TVLRFieldDef;
class TVLRFieldDefs;

class TVLRDiskRecordManager : public TVLRBaseRecordManager {
 public:
  // 11876 without a table object, 11877 when it has no page manager; 10522
  // for sizes that give no row layout.
  TVLRDiskRecordManager(int32_t record_buffer_size, int32_t disk_record_buffer_size, IVLRDiskTable* table_data);
  ~TVLRDiskRecordManager() override;

  // ---- virtual operations, in slot order ----
  int64_t GetRecordCount() override;
  // Frees every page of the table.
  void Empty(int32_t session_id) override;
  bool AddRecord(const void* record_buffer, TVLRRecordID& record_id, int32_t session_id) override;
  bool UpdateRecord(const void* record_buffer, const TVLRRecordID& record_id, int32_t session_id) override;
  // The items of the varchar fields values_read leaves unmarked stay the
  // row's, unread, unless the image sets the field NULL.
  bool UpdateRecordReadIn(const void* record_buffer, const TVLRRecordID& record_id, int32_t session_id,
                          const std::vector<bool>& values_read) override;
  // Removes the row and its stored items; the last row of a page frees it.
  bool DeleteRecord(TVLRRecordID& record_id, int32_t session_id) override;
  bool IsRecordExists(TVLRRecordID& record_id, int32_t session_id) override;
  // Moves in storage order (page number, then slot). A page that cannot be
  // read while moving answers grrError; a row that cannot be read once
  // reached raises 10519 (10518 for a table without varchar and BLOB
  // fields), leaving info.RecordBuffer unchanged. With info.RowValuesOnly
  // the varchar fields come as zero bytes, their items not read; with
  // info.StoredValuesRead, those it does not mark.
  void GetRecordBuffer(TVLRNavigationInfo& info) override;
  // The bytes a row read writes at the start of info.RecordBuffer.
  int32_t RowImageSize() const;
  int64_t GetApproximateRecNo(const TVLRRecordID& record_id, int32_t session_id) override;
  void ApplyStoredValues(void* record_buffer) override;
  // Inside a scan, a step to another row of the page of the last row
  // reached, or a read of a row there, takes that page as it was kept, as
  // long as the cache's change generation, the table's state stamp and the
  // session are those it was got under: a new request would hand out the
  // same page then. A step that leaves the page gets the next one from the
  // cache and keeps that instead; the scan's end gives the page back.
  void BeginScan() override { ++FScanDepth; }
  void EndScan() override;

  // 1-based number of the row in storage order; negative for a page the
  // maps do not cover.
  int64_t GetRecNoByRecordID(const TVLRRecordID& record_id, int32_t session_id);
  // The rec_no-th row (1-based); PageNo -1 when there is none.
  TVLRRecordID GetRecordIDByRecNo(int64_t rec_no, int32_t session_id);
  void LoadTablePFSMapFromStream(TStream& stream) { FTablePageMapsManager->LoadFileFromStream(stream); }
  void SaveTablePFSMapToStream(TStream& stream) { FTablePageMapsManager->SaveFileToStream(stream); }
  void AppendTablePFSMapTo(std::vector<uint8_t>& bytes) { FTablePageMapsManager->AppendFileTo(bytes); }

  // ---- stored items ----
  // Writes the value of field field_no of record_buffer as a stored item (a
  // varchar, or a modified BLOB) and puts its record id into the disk
  // record; an unmodified BLOB's slot record id goes there as it is.
  void StoreVarcharOrBLOBValue(int32_t session_id, int32_t field_no, const TVLRFieldDef& field_def,
                               const uint8_t* record_buffer);
  // Writes header and its header.StoredSize bytes of data as a new item: on
  // an item page with room when small, else on a chain of new pages. 11878
  // when the page maps give no page.
  TVLRRecordID WriteStoredItem(int32_t session_id, const TVLRStoredItemHeader& header, bool is_varchar,
                               const uint8_t* data);
  // Gives room for an item's stored bytes: called once with their count,
  // after the header is checked and before a byte is copied; may answer
  // null for 0.
  using TItemBufferReserve = std::function<uint8_t*(int64_t size)>;
  // Reads the item at record_id: its header, and its stored bytes into the
  // room reserve gives, so that a caller can read a large value straight
  // into the buffer it keeps. 10536 for a page of another type, 10537 /
  // 20281 for a damaged directory, 10549 for an id it does not list, 10538
  // for a chain that ends early or a stored size no chain of the file can
  // hold; in repair mode 10248 / 10247 for page numbers outside the file.
  void ReadStoredItem(int32_t session_id, const TVLRRecordID& record_id, TVLRStoredItemHeader& header,
                      bool is_varchar, const TItemBufferReserve& reserve);
  // ReadStoredItem into buffer, resized to the stored bytes.
  void ReadStoredItem(int32_t session_id, const TVLRRecordID& record_id, std::vector<uint8_t>& buffer,
                      TVLRStoredItemHeader& header, bool is_varchar);
  // Reads the varchar item the disk record names for field_def into its
  // place in record_buffer, decompressed when the field compresses. 20280
  // for a value larger than the field; 20283 when it does not decompress.
  void LoadVarcharValue(int32_t session_id, const TVLRFieldDef& field_def, uint8_t* record_buffer);
  // How many varchar values rows read in this process loaded so far (the
  // tests tell by it that a read left values out).
  static int64_t VarcharValuesLoaded();
  // The value of the varchar item at record_id, its terminator included
  // (valid until the next item is read), with LoadVarcharValue's checks.
  std::span<const uint8_t> ReadVarcharItem(int32_t session_id, const TVLRFieldDef& field_def,
                                           const TVLRRecordID& record_id);
  // Deletes the item at record_id: its page goes with its last item, else
  // the later items move down over it. 10544 for a page of another type,
  // 10545 / 20281 for a damaged directory, 10546 for an id the page does not
  // list (also on a page of one item).
  void DeleteStoredItem(int32_t session_id, const TVLRFieldDef& field_def, const TVLRRecordID& record_id);

  int32_t DiskRecordBufferSize() const { return FDiskRecordBufferSize; }
  bool LargeRows() const { return FLargeRows; }
  int32_t RecordsPerPage() const { return FRecordsPerPage; }
  uint16_t PageDataSize() const { return FPageDataSize; }
  TVLRTablePageMapsManager& TablePageMapsManager() const { return *FTablePageMapsManager; }
  // How many item directories a new small item's place was found by reading
  // (the others came from what this manager's last write to that page left).
  int64_t ItemDirectoryReads() const { return FItemDirectoryReads; }
  // How many reads of a small item walked its page's directory (the others
  // took the place the last read on that page left).
  int64_t ItemDirectoryWalks() const { return FItemDirectoryWalks; }

 private:
  // A BLOB stored for a caller's record image, waiting for ApplyStoredValues.
  struct TStoredBLOB {
    int32_t FieldNo;
    TVLRRecordID RecordID;
  };

  const TVLRFieldDefs& FieldDefs() const;
  const WideString& TableName() const;
  uint32_t PageState() const { return LTableData->PageState(); }

  // Record conversion between a record image and FDiskRecordBuffer. With
  // old_disk_record (an update's old row) the varchar fields
  // FindUnchangedVarchars marked take its record ids.
  void MemoryToDiskRecord(int32_t session_id, const uint8_t* record_buffer,
                          const uint8_t* old_disk_record = nullptr);
  // Without varchar_values the varchar fields stay zero bytes and their
  // items unread; with read_fields, so do those it does not mark.
  void DiskToMemoryRecord(int32_t session_id, uint8_t* record_buffer, bool varchar_values = true,
                          const std::vector<bool>* read_fields = nullptr);
  // Fills FReadPlan from the field definitions when it was not made for
  // their count; false when a field's sizes leave no plan (then every row is
  // converted field by field, with the checks that report it).
  bool PrepareReadPlan(const TVLRFieldDefs& defs);
  // The values a disk record holds itself (no varchar item is read), by the
  // read plan, which PrepareReadPlan found usable: no step can fail.
  void RowValuesToMemoryRecord(const TVLRFieldDefs& defs, const uint8_t* disk, uint8_t* record_buffer) const;

  // Reports to the change set that the bytes [offset, offset + length) of
  // page are about to change (a page got for reading joins it).
  void ReportChange(TVLRPage& page, int32_t offset, int32_t length, TVLRDBStateType state_type, int32_t session_id);

  // Rows.
  void AddSmallRow(TVLRRecordID& record_id, int32_t session_id);
  void AddLargeRow(TVLRRecordID& record_id, int32_t session_id);
  // The disk record at record_id into target (FDiskRecordBufferSize bytes);
  // from row_page when it is the row's page, already held.
  void ReadDiskRecord(int32_t session_id, const TVLRRecordID& record_id, uint8_t* target,
                      const TVLRPage* row_page = nullptr);
  // The disk record of record_id on its page row_page (10526 for a slot the
  // page does not have, 10525 for a free one).
  const uint8_t* DiskRecordOnPage(const TVLRPage& row_page, const TVLRRecordID& record_id);
  // Writes the disk record into its slot on page, the row's page held for
  // reading, reporting the slot's bytes to the change set first.
  void UpdateSmallRow(const TVLRRecordID& record_id, int32_t session_id, TVLRPage& page);
  void UpdateLargeRow(const TVLRRecordID& record_id, int32_t session_id);
  void DeleteSmallRow(const TVLRRecordID& record_id, int32_t session_id);
  void DeleteLargeRow(const TVLRRecordID& record_id, int32_t session_id);
  // Marks in FUnchangedVarchars the varchar fields whose item in the old
  // disk record holds the value record_buffer gives them (an item that
  // cannot be read is not marked), and, with values_read, the non-NULL
  // fields it leaves unmarked, whose items are not read.
  void FindUnchangedVarchars(int32_t session_id, const uint8_t* old_disk_record, const uint8_t* record_buffer,
                             const std::vector<bool>* values_read);
  bool UpdateRow(const void* record_buffer, const TVLRRecordID& record_id, int32_t session_id,
                 const std::vector<bool>* values_read);
  // The stored items the disk record names; with new_record_buffer (an
  // update) those FUnchangedVarchars marks and unmodified BLOBs stay.
  void DeleteStoredItemsOf(int32_t session_id, const uint8_t* disk_record, const uint8_t* new_record_buffer);
  // Copies the pieces of a large row between its chain and buffer;
  // for_update writes the chain from buffer, else it is read into buffer.
  void TransferLargeRow(int32_t session_id, const TVLRRecordID& record_id, uint8_t* buffer, bool for_update);

  // Stored items on an item page with room, or on a chain of new pages.
  TVLRRecordID WriteSmallItem(int32_t session_id, const TVLRStoredItemHeader& header, bool is_varchar,
                              const uint8_t* data);
  TVLRRecordID WriteLargeItem(int32_t session_id, const TVLRStoredItemHeader& header, bool is_varchar,
                              const uint8_t* data);
  // Frees the chain of a large item from its first page.
  void DeleteLargeItem(int32_t session_id, bool is_varchar, int32_t page_no, int32_t next_page_no,
                       int64_t stored_size);

  // Navigation: the row info asks for, without reading it. The page of the
  // row reached (small rows) stays in row_page, so that reading the row
  // does not get it again.
  TVLRGetRecordResult LocateRecord(TVLRNavigationInfo& info, TVLRDiskTablePageHold& row_page);
  // The same in repair mode: a row page that cannot be read, whose header
  // does not call it a row page of this table, or whose slots show no row
  // the page maps count, is a grrError at {page, kNoPageItem}; from there
  // (or from a row) the next step goes to the next row page the maps know.
  TVLRGetRecordResult LocateRecordForRepair(TVLRNavigationInfo& info);
  // The used slot of a row-start page: the lowest (or highest when last).
  // With keep, the page stays held there. With own_rows_only, kNoPageItem
  // also for a page whose header is not that of a row page of this table,
  // for a page the free-space maps hold free, and for a large row's page
  // that does not begin a whole row (IsWholeLargeRow).
  uint16_t EdgeSlot(int32_t session_id, int32_t page_no, bool last, TVLRDiskTablePageHold* keep = nullptr,
                    bool own_rows_only = false);
  // Whether the chain that goes on at next_page_no after a large row's first
  // page holds exactly the row's other pages, each a row page of this table
  // in use, the last ending the chain. A later page of a row begins a
  // shorter chain: it is reached only through the row's first page.
  bool IsWholeLargeRow(int32_t session_id, int32_t next_page_no);
  // The row read whole into info.RecordBuffer (from row_page when it holds
  // the row's page).
  void ReadRecord(TVLRNavigationInfo& info, const TVLRPage* row_page = nullptr);

  // A page of the table, held for the scope.
  TVLRPage* GetRowPage(int32_t session_id, int32_t page_no, bool update);
  // The scan's kept page when it is page_no and a request of session_id
  // would hand out that very page now; else null.
  TVLRPage* ScanPage(int32_t session_id, int32_t page_no) const;
  // Keeps page (the caller's hold passes to the scan) in place of the page
  // kept so far; generation is the cache's change generation read before
  // page was got.
  void KeepScanPage(TVLRPage* page, int32_t session_id, uint64_t generation);
  void DropScanPage();
  uint64_t CacheGeneration() const;
  void CheckSlot(const TVLRRecordID& record_id, int32_t error_code, int32_t next_page_no);

  std::vector<uint8_t> FDiskRecordBuffer;
  std::unique_ptr<TVLRTablePageMapsManager> FTablePageMapsManager;
  IVLRDiskTable* LTableData;
  int32_t FDiskRecordBufferSize;
  bool FLargeRows = false;
  int32_t FRecordsPerPage = 1;
  uint16_t FPageDataSize = 0;
  TVLRRowLayout FLayout;
  // Scratch: the old disk record of an update or delete, a record image
  // being read, the bytes of one stored item read and of a varchar value
  // being written.
  std::vector<uint8_t> FOldDiskRecordBuffer;
  std::vector<uint8_t> FMemoryRecordBuffer;
  std::vector<uint8_t> FItemBuffer;
  std::vector<uint8_t> FValueBuffer;
  std::vector<uint8_t> FPlainBuffer;  // a decompressed varchar value
  std::vector<bool> FUnchangedVarchars;
  std::vector<TStoredBLOB> FStoredBLOBs;

  // How a disk record becomes a record image, made once from the field
  // definitions (their layout is fixed while this manager lives): every row
  // read copies its fixed fields by these offsets instead of looking at each
  // definition again.
  struct TFixedFieldCopy {
    int32_t FieldNo;
    int32_t DiskOffset;
    int32_t MemoryOffset;
    int32_t Size;
  };
  struct TReadPlan {
    int32_t FieldCount = -1;  // -1: not made
    bool Usable = false;
    std::vector<TFixedFieldCopy> FixedFields;
    std::vector<int32_t> VarcharFields;
    std::vector<int32_t> BLOBFields;
    std::vector<int32_t> StoredFields;  // the varchar and BLOB fields, in field order
  };
  TReadPlan FReadPlan;

  // The page a scan stands on (BeginScan .. EndScan), with what it was got
  // under.
  struct TScanPage {
    TVLRPage* Page = nullptr;
    int32_t SessionID = -1;
    uint32_t State = 0;
    uint64_t Generation = 0;
  };
  int32_t FScanDepth = 0;
  TScanPage FScanPage;

  // The directory of the item page of each kind (varchar, BLOB) as the last
  // small item written there left it, with ids 0 .. Count - 1 in order: the
  // next item on that page goes after Used bytes, without reading the
  // directory again, while the cache's reshape generation shows that nothing
  // but ranged reports changed its pages since (this manager makes every
  // ranged report of an item page) and no item of it was deleted. Page is
  // compared, never dereferenced.
  // Which item page a kept memo of it was taken on, and when: it holds
  // while the page object and number, the session, the table state and the
  // cache's reshape generation are still those (HoldsFor).
  struct TKeptItemPage {
    const TVLRPage* Page = nullptr;
    int32_t PageNo = -1;
    int32_t SessionID = -1;
    uint32_t State = 0;
    uint64_t Generation = 0;
  };
  TKeptItemPage KeptItemPageOf(const TVLRPage& page, int32_t session_id) const;
  bool HoldsFor(const TKeptItemPage& kept, const TVLRPage& page, int32_t session_id) const;
  struct TKeptItemDirectory {
    TKeptItemPage Stamp;
    int32_t Count = 0;
    int32_t Used = 0;
  };
  std::array<TKeptItemDirectory, 2> FKeptItemDirectories;
  int64_t FItemDirectoryReads = 0;
  uint64_t ReshapeGeneration() const;
  // The kept directory of page for a write of session_id, or null.
  const TKeptItemDirectory* KeptItemDirectory(bool is_varchar, const TVLRPage& page, int32_t session_id) const;
  void ForgetItemDirectories() { FKeptItemDirectories = {}; }

  // Where the next item lies on the small item page the last read of each
  // kind (varchar, BLOB) found: that read walked the directory whole, found
  // it sound and every id in its place, so item NextID starts at NextOffset
  // while the page is the same, under the same reshape generation, with
  // Count entries, and this manager wrote or deleted no item since. Page is
  // compared, never dereferenced. Under the table's data lock, as every read
  // of this manager.
  struct TKeptItemRead {
    TKeptItemPage Stamp;
    int32_t Count = 0;
    int32_t NextID = -1;
    int32_t NextOffset = 0;
  };
  std::array<TKeptItemRead, 2> FKeptItemReads;
  int64_t FItemDirectoryWalks = 0;
  // Item item_id of a small item page, as FindItemInDirectory finds it.
  TVLRItemInPage FindSmallItem(int32_t session_id, const TVLRPage& page, uint16_t item_id, bool is_varchar);
  void ForgetItemReads() { FKeptItemReads = {}; }
};

}  // namespace vlr
