/*
 * Holds a database's table catalog in memory as three lists with one shared index (items, names,
 * comments) plus the views, and moves it to and from its internal file as a whole. Load reads the
 * header and parses the file again only when the change counter moved; the table and view edits
 * then alter just memory, and Save writes everything and raises the counter. The map of used state
 * slots is not stored but rebuilt from the items at each parse. State records take another path:
 * they are read and written directly in their pages, without Save.
 */
#include "dbengine/tables/vlr_table_list_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <unordered_set>
#include <vector>

#include "dbengine/foundation/vlr_container_messages.h"
#include "dbengine/foundation/vlr_crc.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/foundation/vlr_stream_routines.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/storage/vlr_disk_page_manager.h"
#include "dbengine/tables/vlr_database_data.h"
#include "dbengine/tables/vlr_table_types.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "platform/rtl/clock.h"
#include "support/log_calls.h"

namespace vlr {

namespace {

// Views are stored only when at least their count (4 bytes) follows the
// items.
constexpr int64_t kMinViewsSize = 4;

// Called from the constructor's initializer list. LPageManager is declared before FHandle, so a
// null pointer raises here before FHandle is built with it.
TVLRDiskPageManager* RequirePageManager(TVLRDiskPageManager* page_manager) {
  if (page_manager == nullptr) RaiseVLR(11857, SNilPointerOccured);
  return page_manager;
}

}  // namespace

// Each field goes to a fixed offset, so the struct's padding never reaches the file. The widths
// add up to the item size: 4 + 4 + 4 + 2 + 8 + 4 + 4 + 4 = 34.
void StoreTableListItem(const TVLRTableListItem& item, uint8_t (&bytes)[kTableListItemSize]) {
  PutLE(bytes + 0, item.TableNameCRC);
  PutLE(bytes + 4, item.TableID);
  PutLE(bytes + 8, item.TableStateAddress.PageNo);
  PutLE(bytes + 12, item.TableStateAddress.PageItemNo);
  // The date is stored as the bit pattern of the double, so it comes back exactly, with no
  // rounding.
  PutLE(bytes + 14, std::bit_cast<uint64_t>(item.CreationDate));
  PutLE(bytes + 22, item.MetaDataFilePageNo);
  PutLE(bytes + 26, item.MostUpdatedDataFilePageNo);
  PutLE(bytes + 30, item.LockFilePageNo);
}

// The mirror of StoreTableListItem: offsets and widths must change in both together, or stored
// catalogs are misread.
TVLRTableListItem LoadTableListItem(const uint8_t (&bytes)[kTableListItemSize]) {
  TVLRTableListItem item;
  item.TableNameCRC = GetLE<uint32_t>(bytes + 0);
  item.TableID = GetLE<int32_t>(bytes + 4);
  item.TableStateAddress.PageNo = GetLE<int32_t>(bytes + 8);
  item.TableStateAddress.PageItemNo = GetLE<uint16_t>(bytes + 12);
  item.CreationDate = std::bit_cast<double>(GetLE<uint64_t>(bytes + 14));
  item.MetaDataFilePageNo = GetLE<int32_t>(bytes + 22);
  item.MostUpdatedDataFilePageNo = GetLE<int32_t>(bytes + 26);
  item.LockFilePageNo = GetLE<int32_t>(bytes + 30);
  return item;
}

TVLRTableListFile::TVLRTableListFile(TVLRDiskPageManager* page_manager)
    : LPageManager(RequirePageManager(page_manager)),
      FHandle(page_manager, PageTypeIDTableList, kNoObject, false, false, nullptr) {}

TVLRTableListFile::~TVLRTableListFile() = default;

// The header is zeroed in memory only, so a Save must follow before a Load, which takes the header
// from the page manager. FNotLoaded is left as it is.
int32_t TVLRTableListFile::CreateFile() {
  FHandle.CreateFile(0, -1, dbstNone, 0);
  FHeader = TVLRTLHeader{};
  FStoredHeader = FHeader;
  return FHandle.StartPageNo();
}

void TVLRTableListFile::OpenFile(int32_t start_page_no) { FHandle.OpenFile(start_page_no); }

// ---- load and save ------------------------------------------------------------

void TVLRTableListFile::Load() {
  TVLRLockGuard guard(FThreadSync, true);
  // The header is read on every call, even when the file is not, because it carries the counter
  // that shows another process's Save.
  FHeader = LPageManager->ReadTLHeader();
  FStoredHeader = FHeader;
  // FState is the counter the lists in memory belong to. With FState 5 and a header State of 6 the
  // file is read again; with 5 in both the lists stay.
  if (FNotLoaded || FState != FHeader.State) {
    FHandle.ReadFile(-1, dbstNone, 0);
    ReadCatalog();
    // Taken over only after the parse succeeded. If reading raises, FState and FNotLoaded keep
    // their old values, so the next Load tries again.
    FState = FHeader.State;
    FNotLoaded = false;
  }
  FHandle.SetFileRead(true);
}

// Names, comments and items are parsed into locals first, so a failure there leaves the previous
// lists in place. A bad slot found by RebuildStateMap raises after the lists were replaced.
void TVLRTableListFile::ReadCatalog() {
  TVLRMemoryStream& stream = *FHandle.DataStream();
  stream.SetPosition(0);
  TVLRObjectNameArray names;
  TVLRObjectNameArray comments;
  // WriteCatalog stores neither names nor comments when there are no tables, so the views then
  // start at offset 0 and nothing may be read ahead of them.
  if (FHeader.TableCount > 0) {
    names.LoadFromStream(stream);
    comments.LoadFromStream(stream);
  }
  // The count comes from the header: it must fit the file before anything
  // is allocated for it.
  RequireStreamBytes(stream, int64_t{FHeader.TableCount} * kTableListItemSize, 11957);
  // Three tables need 3 x 34 = 102 bytes after the comments. The check above multiplies in 64
  // bits, so a huge count cannot wrap around to a small size and pass.
  std::vector<TVLRTableListItem> items(FHeader.TableCount);
  for (TVLRTableListItem& item : items) {
    uint8_t bytes[kTableListItemSize];
    LoadBufferFromStream(bytes, kTableListItemSize, stream, 11957);
    item = LoadTableListItem(bytes);
  }
  FTableList = std::move(items);
  // Pages queued by a DeleteTable that was never saved are forgotten: the catalog just read may
  // still list them, and freeing them would take the state of live tables.
  FStatePagesToFree.clear();
  FNames.Assign(&names);
  FComments.Assign(&comments);
  ReadViews(stream);
  RebuildStateMap();
}

void TVLRTableListFile::ReadViews(TStream& stream) {
  FViews.Clear();
  FUnreadViews.clear();
  // Remembered because a failed parse may stop anywhere in the section, while the kept bytes must
  // run from its very start.
  const int64_t start = stream.GetPosition();
  if (stream.GetSize() - start < kMinViewsSize) return;
  try {
    FViews.LoadFromStream(stream);
  } catch (const EVLRException&) {
    // The catalog carries on without views, but keeps their bytes so that
    // the next Save does not erase what it could not read.
    FViews.Clear();
    // Everything up to the end of the stream is kept, since the views are the last part. Only an
    // EVLRException leads here; any other exception leaves Load.
    FUnreadViews.resize(static_cast<size_t>(stream.GetSize() - start));
    stream.SetPosition(start);
    stream.ReadBuffer(FUnreadViews.data(), static_cast<int32_t>(FUnreadViews.size()));
  }
}

void TVLRTableListFile::Save() {
  // Declared outside the block, so that the pages can be freed after both the change and the
  // catalog's lock have ended.
  std::vector<int32_t> to_free;
  {
    // The catalog's pages and header reach the file as one change; its lock
    // comes before the catalog's, as when a change that holds it saves.
    TVLRAtomicChange change(LPageManager);
    TVLRLockGuard guard(FThreadSync, true);
    // The content and header the file holds now (the data stream keeps
    // what was last read or written), put back when a write fails
    // half-way: a torn catalog page or a header whose count no longer fits
    // the catalog would leave a file that does not open.
    const TVLRMemoryStream& stream = *FHandle.DataStream();
    // Copied before WriteCatalog, which builds the new content in this same stream and so
    // overwrites the only copy of the old one. The buffer may be null, and the copy is then empty.
    const auto* stored_begin = static_cast<const uint8_t*>(stream.Buffer());
    const std::vector<uint8_t> stored(stored_begin,
                                      stored_begin + (stored_begin != nullptr ? stream.StreamSize() : 0));
    // The inner handler deals with a failed write and puts the old content back; the outer one
    // also covers a failed Commit, after which nothing is rewritten and the catalog is only marked
    // to be read again.
    try {
      try {
        WriteCatalog();
        // The counter is raised in a copy, so FHeader keeps its old State unless the header write
        // succeeds.
        TVLRTLHeader header = FHeader;
        ++header.State;
        LPageManager->WriteTLHeader(header);
        FHeader = header;
      } catch (...) {
        // The lists still hold the edits that did not reach the file; this makes the next Load
        // replace them even if the counter looks unchanged.
        FNotLoaded = true;
        PutBackStored(stored);
        change.Fail();
        // Passes through the outer handler and on to the caller, who gets the error of the write,
        // not one from putting back.
        throw;
      }
      change.Commit();
    } catch (...) {
      FNotLoaded = true;
      throw;
    }
    // Our own new counter is adopted only after Commit, so the next Load does not read back what
    // this object has just written.
    FState = FHeader.State;
    FStoredHeader = FHeader;
    to_free = std::move(FStatePagesToFree);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly; a page left in
    // it would be freed a second time by the next Save.
    FStatePagesToFree.clear();
  }
  // A state page emptied by the change is freed only now that no stored
  // item can lead to it (and outside the catalog's lock: a free is a
  // change of its own).
  for (const int32_t page_no : to_free) {
    // Caught page by page, so one failure neither stops the remaining frees nor makes a completed
    // Save look failed.
    try {
      LPageManager->DirectRemovePage(page_no);
    } catch (const std::exception& e) {
      // Lost to the file, never to another table.
      LogError(u"Freeing an emptied table state page", e);
    }
  }
}

void TVLRTableListFile::Touch() {
  TVLRLockGuard guard(FThreadSync, true);
  // The whole header in memory is written, not just State. It must be called with no unsaved
  // CreateTable or DeleteTable, or TableCount would no longer match the items in the file.
  TVLRTLHeader header = FHeader;
  ++header.State;
  LPageManager->WriteTLHeader(header);
  FHeader = header;
  FStoredHeader = header;
  // Other holders see a State they do not know and read again, while this object, whose lists are
  // still current, does not.
  FState = header.State;
}

// Runs while Save is handling the original error, so nothing may escape: an exception leaving a
// noexcept function ends the program.
void TVLRTableListFile::PutBackStored(const std::vector<uint8_t>& stored) noexcept {
  // The content put back still lists these pages, so they must not be freed.
  FStatePagesToFree.clear();
  try {
    TVLRMemoryStream& stream = *FHandle.DataStream();
    stream.SetSize(static_cast<int64_t>(stored.size()));
    // Skipped for empty content, because the buffers may then be null and memcpy does not allow
    // null pointers even for zero bytes.
    if (!stored.empty()) std::memcpy(stream.Buffer(), stored.data(), stored.size());
    if (stored.empty()) {
      FHandle.EmptyFile(-1, dbstNone, 0);
    } else {
      FHandle.WriteFile(-1, dbstNone, 0);
    }
    // A new State all the same: the chain may lie on other pages now, which
    // another process's copy of it must not write to.
    TVLRTLHeader header = FStoredHeader;
    ++header.State;
    // Built from FStoredHeader, so the count fits the content put back: a stored count of 3 at
    // State 7 is written as count 3 at State 8, whatever the failed change had made of FHeader.
    // The next Load brings it into memory.
    LPageManager->WriteTLHeader(header);
  } catch (const std::exception& e) {
    LogError(u"Putting back the table catalog after a failed write", e);
  } catch (...) {
  }
}

void TVLRTableListFile::WriteCatalog() {
  // Without tables the file holds only the views, which Load reads from its
  // start; without views either it is empty.
  if (FHeader.TableCount == 0 && FViews.Count() == 0 && FUnreadViews.empty()) {
    FHandle.EmptyFile(-1, dbstNone, 0);
    return;
  }
  TVLRMemoryStream& stream = *FHandle.DataStream();
  stream.SetSize(0);
  if (FHeader.TableCount > 0) {
    // A first pass with true yields the sizes of both name lists, so the stream gets its room
    // once; the pass with false then writes them.
    stream.SetSize(FNames.SaveToStream(stream, true) + FComments.SaveToStream(stream, true) +
                   int64_t{FHeader.TableCount} * kTableListItemSize);
    stream.SetPosition(0);
    FNames.SaveToStream(stream, false);
    FComments.SaveToStream(stream, false);
  }
  // The number of items written must equal FHeader.TableCount, by which ReadCatalog finds the end
  // of the items. CreateTable and DeleteTable therefore change the list and the count together.
  for (const TVLRTableListItem& item : FTableList) {
    uint8_t bytes[kTableListItemSize];
    StoreTableListItem(item, bytes);
    SaveBufferToStream(bytes, kTableListItemSize, stream, 11958);
  }
  // FViews is empty while unread bytes are kept, and CreateView refuses to add to it, so writing
  // the raw bytes loses no view.
  if (FUnreadViews.empty()) {
    FViews.SaveToStream(stream);
  } else {
    SaveBufferToStream(FUnreadViews.data(), static_cast<int32_t>(FUnreadViews.size()), stream, 11958);
  }
  // Cuts the stream at the last byte written. ReadViews takes whatever follows the items as the
  // view section, so nothing left over may stay behind it.
  stream.SetSize(stream.GetPosition());
  FHandle.WriteFile(-1, dbstNone, 0);
}

// ---- the state map --------------------------------------------------------------

void TVLRTableListFile::RebuildStateMap() {
  // Bits of tables that a reload no longer lists must not stay set.
  FStatePages.clear();
  // Slots are numbered across pages: index of the page in FStatePages x slots per page + slot.
  // With 4096-byte pages a page has 4096 / 16 = 256 slots, so offset 48 on the second page is slot
  // 3 and bit 256 + 3 = 259.
  FStateMap.clear();
  for (const TVLRTableListItem& item : FTableList) {
    const TVLRRecordID& address = item.TableStateAddress;
    int32_t page_index = StatePageIndex(address.PageNo);
    if (page_index < 0) {
      // A page gets its index when the first item on it is met, so the order can differ from the
      // one the pages were added in.
      FStatePages.push_back(address.PageNo);
      page_index = static_cast<int32_t>(FStatePages.size()) - 1;
    }
    const int32_t slot = address.PageItemNo / kTableStateSize;
    // Without this check a slot beyond its page would mark a bit of the next page, or one outside
    // the map.
    if (slot >= StatesPerPage()) RaiseVLR(11862, SInvalidBitNo, {slot, StatesPerPage()});
    FStateMap.resize(static_cast<size_t>(StateMapBitCount()));
    // The map has just grown to cover any page added in this round, with new entries 0, so the bit
    // exists.
    SetStateBit(page_index * StatesPerPage() + slot, true);
  }
}

int32_t TVLRTableListFile::StatesPerPage() const { return LPageManager->PageSize() / kTableStateSize; }

int32_t TVLRTableListFile::StatePageIndex(int32_t page_no) const {
  const auto found = std::find(FStatePages.begin(), FStatePages.end(), page_no);
  return found == FStatePages.end() ? -1 : static_cast<int32_t>(found - FStatePages.begin());
}

bool TVLRTableListFile::StateBit(int32_t bit_no) const { return FStateMap[static_cast<size_t>(bit_no)] != 0; }

void TVLRTableListFile::SetStateBit(int32_t bit_no, bool value) {
  FStateMap[static_cast<size_t>(bit_no)] = value ? 1 : 0;
}

TVLRRecordID TVLRTableListFile::AllocateStateSlot() {
  // The caller must have counted the new table already, as CreateTable does; a zero count means
  // the call came out of order.
  if (FHeader.TableCount == 0) RaiseVLR(11858, SInvalidTableCount, {int64_t{FHeader.TableCount}});
  // The lowest free slot is taken first, so slots of deleted tables are used again before the file
  // grows by a page.
  const auto free_bit = std::find(FStateMap.begin(), FStateMap.end(), 0);
  int32_t bit_no;
  if (free_bit != FStateMap.end()) {
    bit_no = static_cast<int32_t>(free_bit - FStateMap.begin());
  } else {
    const int32_t page_no = LPageManager->DirectAddPage();
    // A page that already holds states must not come back as a new one: zeroing it below would
    // wipe the states of its tables.
    if (StatePageIndex(page_no) >= 0) RaiseVLR(11861, SStatePageNotFound, {page_no, TableCount()});
    // Written whole at once, so that no slot of it lies past the file's end
    // before its table's state is first saved.
    const std::vector<uint8_t> zeros(LPageManager->PageSize(), 0);
    LPageManager->WritePagePart(zeros.data(), page_no, 0, LPageManager->PageSize(), true);
    // Must be read before the page is appended, as the count grows with FStatePages. With two
    // pages of 256 slots it is 512, the first slot of the third page.
    bit_no = StateMapBitCount();
    FStatePages.push_back(page_no);
    FStateMap.resize(static_cast<size_t>(StateMapBitCount()));
    FHeader.StatePageCount = static_cast<uint32_t>(FStatePages.size());
  }
  SetStateBit(bit_no, true);
  // The reverse of the numbering in RebuildStateMap: with 256 slots a page, bit 259 gives the page
  // at index 1 and offset 3 x 16 = 48.
  return {FStatePages[static_cast<size_t>(bit_no / StatesPerPage())],
          static_cast<uint16_t>(bit_no % StatesPerPage() * kTableStateSize)};
}

// All checks come before the first change, so a refused address leaves the map as it was.
void TVLRTableListFile::FreeStateSlot(const TVLRRecordID& address) {
  const int32_t page_index = StatePageIndex(address.PageNo);
  if (page_index < 0) {
    RaiseVLR(11861, SStatePageNotFound, {address.PageNo, static_cast<int32_t>(FStatePages.size())});
  }
  const int32_t first = page_index * StatesPerPage();
  const int32_t bit_no = first + address.PageItemNo / kTableStateSize;
  // Two limits are checked, the map's end and the page's own end. With 256 slots a page, offset
  // 4096 on the first page gives bit 256: 11862 if it is the only page, 11863 if another follows,
  // whose first slot would otherwise be cleared.
  if (bit_no >= StateMapBitCount()) RaiseVLR(11862, SInvalidBitNo, {bit_no, StateMapBitCount()});
  if (bit_no >= first + StatesPerPage()) RaiseVLR(11863, SInvalidBitNo, {bit_no, first + StatesPerPage()});
  SetStateBit(bit_no, false);
  const auto page_begin = FStateMap.begin() + first;
  if (std::any_of(page_begin, page_begin + StatesPerPage(), [](uint8_t bit) { return bit != 0; })) return;
  // The page leaves the map at once but is freed only after a Save. Until then AllocateStateSlot
  // cannot place a new table on it.
  FStatePagesToFree.push_back(address.PageNo);
  // The bits and the page entry must go together, because later pages move down by one index. With
  // three pages of 256 slots, removing index 1 moves bits 512 to 767 down to 256 to 511, where the
  // third page now belongs.
  FStateMap.erase(page_begin, page_begin + StatesPerPage());
  FStatePages.erase(FStatePages.begin() + page_index);
  FHeader.StatePageCount = static_cast<uint32_t>(FStatePages.size());
}

// ---- tables ---------------------------------------------------------------------

int32_t TVLRTableListFile::FindTable(uint32_t table_name_crc, WideStringView table_name) const {
  const WideString upper = UpperCaseWide(table_name);
  for (int32_t i = 0; i < TableCount(); ++i) {
    // The CRC is a cheap filter that spares most name conversions; the name decides, since
    // different names can share a CRC. The index returned is valid for items, names and comments
    // alike.
    if (FTableList[static_cast<size_t>(i)].TableNameCRC == table_name_crc &&
        UpperCaseWide(FNames.GetString(i)) == upper) {
      return i;
    }
  }
  return -1;
}

bool TVLRTableListFile::GetTableItemIfExists(uint32_t table_name_crc, WideStringView table_name,
                                             TVLRTableListItem& table_item) const {
  int32_t item_index;
  return GetTableItemIfExists(table_name_crc, table_name, table_item, item_index);
}

bool TVLRTableListFile::GetTableItemIfExists(uint32_t table_name_crc, WideStringView table_name,
                                             TVLRTableListItem& table_item, WideString& comment) const {
  int32_t item_index;
  const bool found = GetTableItemIfExists(table_name_crc, table_name, table_item, item_index);
  // On a miss the comment is emptied, whereas table_item keeps what the caller passed in.
  comment = found ? FComments.GetString(item_index) : WideString();
  return found;
}

bool TVLRTableListFile::GetTableItemIfExists(uint32_t table_name_crc, WideStringView table_name,
                                             TVLRTableListItem& table_item, int32_t& item_index) const {
  item_index = FindTable(table_name_crc, table_name);
  if (item_index < 0) return false;
  table_item = FTableList[static_cast<size_t>(item_index)];
  return true;
}

// Replaces the whole item but neither its name nor the state map. The new item must therefore keep
// the CRC of the listed name, or FindTable no longer finds it, and the same TableStateAddress, or
// the map marks the wrong slot.
void TVLRTableListFile::UpdateTableItem(int32_t item_index, const TVLRTableListItem& table_item,
                                        WideStringView comment) {
  // A lost update must not pass for a done one.
  if (item_index < 0 || item_index >= TableCount()) {
    RaiseVLR(20090, SInvalidTableItemIndex, {item_index, TableCount()});
  }
  FTableList[static_cast<size_t>(item_index)] = table_item;
  FComments.SetString(item_index, comment);
}

void TVLRTableListFile::CreateTable(TVLRTableListItem& table_item, WideStringView table_name,
                                    WideStringView comment) {
  if (TableExists(table_name)) RaiseVLR(kTableAlreadyExistsCode, STableAlreadyExists, {table_name});
  // Counted before the slot is asked for, because AllocateStateSlot refuses a count of zero; a
  // failure takes the count back and leaves the lists untouched.
  ++FHeader.TableCount;
  try {
    table_item.TableStateAddress = AllocateStateSlot();
  } catch (...) {
    --FHeader.TableCount;
    throw;
  }
  // The three appends give the table the same index in every list. All item fields except
  // TableStateAddress come from the caller.
  FTableList.push_back(table_item);
  FNames.Add(table_name);
  FComments.Add(comment);
}

void TVLRTableListFile::DeleteTable(uint32_t table_name_crc, WideStringView table_name) {
  const int32_t index = FindTable(table_name_crc, table_name);
  if (index < 0) RaiseVLR(40003, STableDoesNotExist, {table_name});
  // Done first because it can raise: the table then stays fully listed instead of being half
  // removed.
  FreeStateSlot(FTableList[static_cast<size_t>(index)].TableStateAddress);
  FTableList.erase(FTableList.begin() + index);
  FNames.Delete(index);
  FComments.Delete(index);
  --FHeader.TableCount;
}

void TVLRTableListFile::RenameTable(WideStringView old_table_name, WideStringView new_table_name) {
  const int32_t index = FindTable(WideStringCRC32(old_table_name, true), old_table_name);
  if (index < 0) RaiseVLR(40003, STableDoesNotExist, {old_table_name});
  // The CRC and the name must change together, as FindTable asks for both to match. The id, state
  // slot and comment stay with the table.
  FTableList[static_cast<size_t>(index)].TableNameCRC = WideStringCRC32(new_table_name, true);
  FNames.SetString(index, new_table_name);
}

// Appends to the list without clearing it first.
void TVLRTableListFile::GetTablesList(TVLRWideStringList& list) const {
  for (int32_t i = 0; i < TableCount(); ++i) list.Add(FNames.GetString(i));
  for (int32_t i = 0; i < FViews.Count(); ++i) list.Add(FViews.GetDef(i)->Name());
}

TVLRTableInfoArray TVLRTableListFile::GetTablesInfo(bool sort_by_table_name) {
  TVLRTableInfoArray info;
  for (int32_t i = 0; i < TableCount(); ++i) {
    const TVLRTableListItem& item = FTableList[static_cast<size_t>(i)];
    // Reads a state page for each table, so the cost grows with their number. LoadTableState may
    // also put back a dead writer's change, so this is not a pure read.
    info.push_back({FNames.GetString(i), FComments.GetString(i), LoadTableState(item), item.CreationDate});
  }
  for (int32_t i = 0; i < FViews.Count(); ++i) {
    const TVLRViewDef& view = *FViews.GetDef(i);
    // A view has no state slot, so its state is made up from its definition, with the creation
    // date as the last modification.
    TVLRTableState state;
    state.LastTableOperation = ltoCreateView;
    state.LastModificationDate = view.CreationDate();
    info.push_back({view.Name(), view.Comment(), state, view.CreationDate()});
  }
  // The bounds are inclusive, so an empty list would give an upper bound of -1. Sorting mixes
  // views in among the tables.
  if (sort_by_table_name && info.size() > 1) SortTableInfoArray(info, 0, static_cast<int32_t>(info.size()) - 1);
  return info;
}

int32_t TVLRTableListFile::GetNewTableID() const {
  // The id is unique only against the items in memory, so the catalog must be loaded and stay
  // locked until the new table is saved.
  std::unordered_set<int32_t> taken;
  for (const TVLRTableListItem& item : FTableList) taken.insert(item.TableID);
  int32_t id;
  do {
    id = GenerateRandomID();
  } while (taken.count(id) > 0);
  return id;
}

TVLRTableState TVLRTableListFile::LoadTableState(const TVLRTableListItem& table_item) {
  uint8_t bytes[kTableStateSize];
  const auto read = [&] {
    LPageManager->ReadPagePart(bytes, table_item.TableStateAddress.PageNo, table_item.TableStateAddress.PageItemNo,
                               kTableStateSize, true);
    // The qualifier is needed: inside the class the plain name finds the member function, which
    // hides the free function that decodes the bytes.
    return vlr::LoadTableState(bytes);
  };
  TVLRTableState state = read();
  // Pages being written: by a live writer, whose change ends before the
  // journal lock comes free, or by a dead one, whose change is put back.
  if ((state.TableFailureFlags & kTableFailureWritingPages) != 0 && LPageManager->PutBackDeadWritersChange()) {
    // The bytes read before are out of date once a change was put back. If nothing was put back,
    // the first reading is returned with its flag still set.
    state = read();
  }
  return state;
}

// Reaches the page at once, whether or not a Save follows, and does not raise the header's State,
// so other holders of the catalog do not read it again.
void TVLRTableListFile::SaveTableState(const TVLRTableListItem& table_item, const TVLRTableState& table_state) {
  uint8_t bytes[kTableStateSize];
  StoreTableState(table_state, bytes);
  LPageManager->WritePagePart(bytes, table_item.TableStateAddress.PageNo, table_item.TableStateAddress.PageItemNo,
                              kTableStateSize, true);
}

// ---- comments and views ------------------------------------------------------------

WideString TVLRTableListFile::GetTableComment(WideStringView table_name) const {
  const int32_t index = FindTable(WideStringCRC32(table_name, true), table_name);
  if (index >= 0) return FComments.GetString(index);
  const TVLRMetaObjectDef* view = FViews.GetDefByName(table_name);
  return view == nullptr ? WideString() : static_cast<const TVLRViewDef*>(view)->Comment();
}

// Changes memory only; the comment reaches the file with the next Save. A table is looked for
// before a view, as in GetTableComment.
void TVLRTableListFile::SetTableComment(WideStringView table_name, WideStringView comment) {
  const int32_t index = FindTable(WideStringCRC32(table_name, true), table_name);
  if (index >= 0) {
    FComments.SetString(index, comment);
    return;
  }
  TVLRMetaObjectDef* view = FViews.GetDefByName(table_name);
  if (view == nullptr) RaiseVLR(11964, STableDoesNotExist, {table_name});
  static_cast<TVLRViewDef*>(view)->SetComment(comment);
}

void TVLRTableListFile::CreateView(WideStringView view_name, std::unique_ptr<TVLRViewDef> view_def) {
  // The new view would replace the stored ones this catalog could not read.
  if (!FUnreadViews.empty()) RaiseVLR(20091, SViewsNotReadable, {view_name});
  view_def->SetCreationDate(Now());
  // The view is kept under the name its definition carries; view_name serves only the error
  // message above.
  FViews.Add(std::move(view_def));
}

// The caller owns the copy, which stays valid when a later Load clears and refills FViews.
std::unique_ptr<TVLRViewDef> TVLRTableListFile::FindView(WideStringView view_name) const {
  const auto* view = static_cast<const TVLRViewDef*>(FViews.GetDefByName(view_name));
  if (view == nullptr) return nullptr;
  auto copy = std::make_unique<TVLRViewDef>();
  copy->Assign(*view);
  copy->SetComment(view->Comment());
  return copy;
}

bool TVLRTableListFile::ViewExists(WideStringView view_name) const { return FViews.GetDefByName(view_name) != nullptr; }

void TVLRTableListFile::DropView(WideStringView view_name, bool cascade) {
  if (cascade) {
    FViews.DeleteDependents(view_name);
  } else if (FViews.FindChildren(view_name)) {
    RaiseVLR(12583, SCannotDeleteViewReferencedByViews, {view_name});
  }
  // Looked up only after the dependents are gone, because their removal can shift the positions. A
  // view that does not exist is not an error here.
  const int32_t index = FViews.GetDefNumberByName(view_name);
  if (index >= 0) FViews.Delete(index);
}

// Leaves the table itself alone. DeleteTable does not look at views, so this call has to come
// before it for the refusal to protect the table.
void TVLRTableListFile::DeleteViewsByTable(WideStringView table_name, bool cascade) {
  if (cascade) {
    FViews.DeleteDependents(table_name);
  } else if (FViews.FindChildren(table_name)) {
    RaiseVLR(12580, SCannotDeleteTableReferencedByViews, {table_name});
  }
}

// Tables and views share one set of names, which is why CreateTable refuses the name of an
// existing view as well.
bool TVLRTableListFile::TableExists(WideStringView table_name) const {
  return FindTable(WideStringCRC32(table_name, true), table_name) >= 0 || ViewExists(table_name);
}

}  // namespace vlr
