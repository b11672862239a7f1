// The table catalog of a database file (TVLRTableListFile): its tables and
// views, kept in the internal file of page type 7 that the system directory
// lists as dbftTablesList, and the 16-byte state record of every table,
// kept in state pages of their own.
//
// Stored form of the catalog file (without tables only the views, and an
// empty file without views either):
//   part      content
//   names     the table names, a TVLRObjectNameArray stream, catalog order
//   comments  the table comments, a TVLRObjectNameArray stream, same order
//   items     TableCount x 34-byte TVLRTableListItem
//   views     a TVLRViewDefs stream; read only when 4 or more bytes remain
// TableCount, the change counter State and StatePageCount are the 12-byte
// TL header of the database file, not part of this file.
//
// TVLRTableListItem (34 bytes, little-endian, packed):
//   offset  size  field                      meaning
//   0       4     TableNameCRC               u32 CRC of the upper-cased name
//   4       4     TableID                    i32, never -1
//   8       6     TableStateAddress          state page (i32) and the byte
//                                            offset of the slot in it (u16)
//   14      8     CreationDate               double date-time
//   22      4     MetaDataFilePageNo         i32 first page of the file
//   26      4     MostUpdatedDataFilePageNo  i32 first page of the file
//   30      4     LockFilePageNo             i32 first page of the file
//
// State pages have no page header and are never enciphered: slot k is the
// 16 bytes at offset k x 16, PageSize div 16 slots a page. They are read and
// written straight through the page manager, outside caches and
// transactions, so a state change never rewrites the catalog file. The state
// map has one bit per slot of the listed state pages (1 = used).
//
// A view section that cannot be read leaves the catalog without views, but
// its bytes are kept and written back unchanged by Save, so the stored views
// survive; CreateView is refused (20091) while such bytes are kept.
//
// Thread safety: Load and Save hold the catalog's own lock. Everything else,
// and every Load-change-Save sequence, runs under the database's table-list
// lock (a thread lock and the header's lock byte 1), which the owner takes;
// another process's Save shows as a new header State, which makes the next
// Load read the file again.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/foundation/vlr_object_name_array.h"
#include "dbengine/foundation/vlr_read_write_thread_sync.h"
#include "dbengine/foundation/vlr_record_id_array.h"
#include "dbengine/foundation/vlr_table_info.h"
#include "dbengine/storage/vlr_database_format.h"
#include "dbengine/storage/vlr_internal_db_file.h"
#include "dbengine/tables/vlr_view_def.h"
#include "platform/rtl/types.h"

namespace vlr {

class TVLRDiskPageManager;
class TVLRWideStringList;

inline constexpr int32_t kTableListItemSize = 34;

struct TVLRTableListItem {
  uint32_t TableNameCRC = 0;
  int32_t TableID = 0;
  TVLRRecordID TableStateAddress;
  TDateTime CreationDate = 0;
  int32_t MetaDataFilePageNo = kNoPage;
  int32_t MostUpdatedDataFilePageNo = kNoPage;
  int32_t LockFilePageNo = kNoPage;

  friend bool operator==(const TVLRTableListItem&, const TVLRTableListItem&) = default;
};

void StoreTableListItem(const TVLRTableListItem& item, uint8_t (&bytes)[kTableListItemSize]);
TVLRTableListItem LoadTableListItem(const uint8_t (&bytes)[kTableListItemSize]);

class TVLRTableListFile {
 public:
  // 11857 without a page manager. The page manager is not owned.
  explicit TVLRTableListFile(TVLRDiskPageManager* page_manager);
  ~TVLRTableListFile();
  TVLRTableListFile(const TVLRTableListFile&) = delete;
  TVLRTableListFile& operator=(const TVLRTableListFile&) = delete;

  // An empty catalog file and a zero header (not yet written); the file's
  // first page, for the system directory.
  int32_t CreateFile();
  // Binds the catalog to its file.
  void OpenFile(int32_t start_page_no);

  // Reads the TL header and, when the catalog changed since the last load
  // (or was never loaded), the file. 11957 for fewer item bytes than
  // TableCount asks; 11862 for an item whose state slot lies outside its
  // page.
  void Load();
  // Writes the file, then raises the header's State and writes the header.
  // A failed write puts back the content and header the file held (under a
  // new State) and leaves the catalog to be read again; a state page the
  // change emptied is freed only once both are written.
  void Save();
  // Raises the header's State without changing the file, so that holders
  // of a table's definitions see them changed (under the table-list lock,
  // after Load).
  void Touch();
  // The next Load reads the file whatever the header says (after a failed
  // Load or Save the lists may not match the file).
  void SetNotLoaded() { FNotLoaded = true; }

  // The table by its name CRC and name (compared without case).
  bool GetTableItemIfExists(uint32_t table_name_crc, WideStringView table_name, TVLRTableListItem& table_item) const;
  bool GetTableItemIfExists(uint32_t table_name_crc, WideStringView table_name, TVLRTableListItem& table_item,
                            WideString& comment) const;
  // item_index: the item's place, -1 when absent.
  bool GetTableItemIfExists(uint32_t table_name_crc, WideStringView table_name, TVLRTableListItem& table_item,
                            int32_t& item_index) const;
  // 20090 for an item_index outside 0 .. TableCount - 1.
  void UpdateTableItem(int32_t item_index, const TVLRTableListItem& table_item, WideStringView comment);

  // Appends a table and gives it a state slot (TableStateAddress); the
  // caller writes its state afterwards with SaveTableState. 30394 when a
  // table or view of that name exists.
  void CreateTable(TVLRTableListItem& table_item, WideStringView table_name, WideStringView comment);
  // Removes a table and frees its state slot (and, at the next Save, the
  // state page when it was the page's last). 40003 for a missing table;
  // 11861 / 11862 / 11863 for a slot the state map does not hold.
  void DeleteTable(uint32_t table_name_crc, WideStringView table_name);
  // 40003 for a missing table.
  void RenameTable(WideStringView old_table_name, WideStringView new_table_name);

  // Every table name in catalog order, then every view name.
  void GetTablesList(TVLRWideStringList& list) const;
  // One entry per table (its state read from its slot), then one per view.
  TVLRTableInfoArray GetTablesInfo(bool sort_by_table_name);
  // A random id, never -1 and never one a table has.
  int32_t GetNewTableID() const;

  TVLRTableState LoadTableState(const TVLRTableListItem& table_item);
  void SaveTableState(const TVLRTableListItem& table_item, const TVLRTableState& table_state);

  // The table's comment, else the view's, else empty.
  WideString GetTableComment(WideStringView table_name) const;
  // 11964 when neither a table nor a view has that name.
  void SetTableComment(WideStringView table_name, WideStringView comment);

  // Stamps the definition's creation date with now and keeps it. 20091 while
  // views that could not be read are kept.
  void CreateView(WideStringView view_name, std::unique_ptr<TVLRViewDef> view_def);
  // A copy of the view's definition, or null.
  std::unique_ptr<TVLRViewDef> FindView(WideStringView view_name) const;
  bool ViewExists(WideStringView view_name) const;
  // With cascade the views reading it, directly or through other views, go
  // first; without, 12583 when some view reads it.
  void DropView(WideStringView view_name, bool cascade);
  // With cascade the views reading the table, directly or through other
  // views, are removed; without, 12580 when some view reads it.
  void DeleteViewsByTable(WideStringView table_name, bool cascade);
  // A table or a view of that name.
  bool TableExists(WideStringView table_name) const;

  const TVLRTLHeader& Header() const { return FHeader; }
  int32_t TableCount() const { return static_cast<int32_t>(FTableList.size()); }
  const TVLRTableListItem& Item(int32_t index) const { return FTableList.at(static_cast<size_t>(index)); }
  WideString TableName(int32_t index) const { return FNames.GetString(index); }
  const TVLRViewDefs& Views() const { return FViews; }
  // The state pages in order of first use by the items.
  const std::vector<int32_t>& StatePages() const { return FStatePages; }
  // Whether view bytes that could not be read are kept for the next Save.
  bool HasUnreadViews() const { return !FUnreadViews.empty(); }

 private:
  int32_t FindTable(uint32_t table_name_crc, WideStringView table_name) const;
  // The file's content into the lists; the state map rebuilt.
  void ReadCatalog();
  void ReadViews(TStream& stream);
  void WriteCatalog();
  // After a failed Save: the file's content as stored (the data stream
  // takes it) and FStoredHeader written back; a failure of its own is logged.
  void PutBackStored(const std::vector<uint8_t>& stored) noexcept;
  void RebuildStateMap();

  // State map.
  int32_t StatePageIndex(int32_t page_no) const;
  // PageSize div 16 slots on each state page.
  int32_t StatesPerPage() const;
  int32_t StateMapBitCount() const { return static_cast<int32_t>(FStatePages.size()) * StatesPerPage(); }
  bool StateBit(int32_t bit_no) const;
  void SetStateBit(int32_t bit_no, bool value);
  // A free slot for a new table, on a new state page when all are used.
  TVLRRecordID AllocateStateSlot();
  void FreeStateSlot(const TVLRRecordID& address);

  TVLRDiskPageManager* LPageManager;
  TVLRInternalDBFile FHandle;
  TVLRTLHeader FHeader;
  // The header as the file holds it: last read or written.
  TVLRTLHeader FStoredHeader;
  // State pages emptied since the last Save, freed by the next one.
  std::vector<int32_t> FStatePagesToFree;
  std::vector<TVLRTableListItem> FTableList;
  uint32_t FState = 0;
  bool FNotLoaded = true;
  TVLRReadWriteThreadSyncBySingleCriticalSection FThreadSync;
  std::vector<int32_t> FStatePages;
  std::vector<uint8_t> FStateMap;  // one entry per slot of the state pages, 1 = used
  TVLRObjectNameArray FNames;
  TVLRObjectNameArray FComments;
  TVLRViewDefs FViews;
  std::vector<uint8_t> FUnreadViews;
};

}  // namespace vlr
