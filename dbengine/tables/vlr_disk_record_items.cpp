// TVLRDiskRecordManager, second part: converting rows between record images
// and disk records, and the varchar and BLOB values stored as items.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <span>

#include "dbengine/codecs/vlr_compression.h"
#include "dbengine/codecs/vlr_stream_messages.h"
#include "dbengine/foundation/vlr_engine_settings.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/storage/vlr_page_manager.h"
#include "dbengine/tables/vlr_blob_slot.h"
#include "dbengine/tables/vlr_disk_record_manager.h"
#include "dbengine/tables/vlr_field_data.h"
#include "dbengine/tables/vlr_table_data.h"
#include "dbengine/tables/vlr_tables_messages.h"

namespace vlr {

namespace {

TVLRTablePageType ItemPageType(bool is_varchar) { return is_varchar ? tptVarchar : tptBLOB; }
TVLRDBStateType ItemStateType(bool is_varchar) { return is_varchar ? dbstVarchar : dbstBLOB; }

// Bit (field_no mod 8) of byte (field_no div 8), set for a NULL field: field 10 is tested with
// mask 0x04 in byte 1. The record image and the disk record both start with these flags, so either
// buffer can be passed.
bool NullFlagSet(const uint8_t* flags, int32_t field_no) { return (flags[field_no >> 3] & (1u << (field_no & 7))) != 0; }

// A fixed-size value between a record image and a disk record, the common
// sizes as copies the compiler inlines.
void CopyFixedValue(uint8_t* to, const uint8_t* from, int32_t size) {
  switch (size) {
    case 4: std::memcpy(to, from, 4); break;
    case 8: std::memcpy(to, from, 8); break;
    case 2: std::memcpy(to, from, 2); break;
    case 1: *to = *from; break;
    // Sizes without a case of their own end here, zero included, which copies nothing. A negative
    // size would become a huge count in the cast; PrepareReadPlan keeps such fields out of the
    // plan whose copies come here.
    default: std::memcpy(to, from, static_cast<size_t>(size)); break;
  }
}

}  // namespace

// ---- record conversion ----

void TVLRDiskRecordManager::MemoryToDiskRecord(int32_t session_id, const uint8_t* record_buffer,
                                               const uint8_t* old_disk_record) {
  // Builds the disk record in FDiskRecordBuffer and writes the items of the varchar and BLOB
  // values on the way. When old_disk_record is given, FUnchangedVarchars must already hold the
  // marks FindUnchangedVarchars made for this same row, as it is indexed by field number without a
  // size check.
  const TVLRFieldDefs& defs = FieldDefs();
  // NULL fields leave zeros: nothing of an earlier row or value reaches the
  // file through them.
  std::fill(FDiskRecordBuffer.begin(), FDiskRecordBuffer.end(), uint8_t{0});
  std::memcpy(FDiskRecordBuffer.data(), record_buffer, static_cast<size_t>(NullFlagsSize(defs.Count())));
  auto store = [&](int32_t i, const TVLRFieldDef& def) {
    // An unchanged varchar keeps the record id of its old item, so no new item is written and the
    // old one must not be deleted with the replaced row. FindUnchangedVarchars marks varchar
    // fields alone, so a BLOB goes to StoreVarcharOrBLOBValue, which tells by the slot marker
    // whether it changed.
    if (old_disk_record != nullptr && FUnchangedVarchars[static_cast<size_t>(i)]) {
      std::memcpy(FDiskRecordBuffer.data() + def.DiskOffset(), old_disk_record + def.DiskOffset(), kStoredRecordIDSize);
    } else {
      StoreVarcharOrBLOBValue(session_id, i, def, record_buffer);
    }
  };
  if (PrepareReadPlan(defs)) {
    // The plan the reads go by, backwards; the stored values in field order,
    // as their items are placed.
    for (const TFixedFieldCopy& copy : FReadPlan.FixedFields) {
      if (NullFlagSet(record_buffer, copy.FieldNo)) continue;
      CopyFixedValue(FDiskRecordBuffer.data() + copy.DiskOffset, record_buffer + copy.MemoryOffset, copy.Size);
    }
    for (const int32_t i : FReadPlan.StoredFields) {
      if (!NullFlagSet(record_buffer, i)) store(i, *defs.GetDef(i));
    }
    return;
  }
  // Without a usable plan the fields are taken one by one, so that a field whose two sizes differ
  // is reported by name. The NULL test comes first: such a field raises nothing while it is NULL.
  for (int32_t i = 0; i < defs.Count(); ++i) {
    if (IsFieldNull(record_buffer, i)) continue;
    const TVLRFieldDef& def = *defs.GetDef(i);
    if (def.IsStoredOutsideRow()) {
      store(i, def);
      continue;
    }
    if (def.MemoryDataSize() != def.DiskDataSize()) {
      RaiseVLR(10517, SInvalidFieldDataSize, {def.Name(), def.BaseFieldType(), def.AdvancedFieldType(),
                                              def.MemoryDataSize(), def.DiskDataSize()});
    }
    std::memcpy(FDiskRecordBuffer.data() + def.DiskOffset(), record_buffer + def.MemoryOffset(),
                static_cast<size_t>(def.DiskDataSize()));
  }
}

bool TVLRDiskRecordManager::PrepareReadPlan(const TVLRFieldDefs& defs) {
  // A plan is taken as current while its field count equals that of the definitions. Nothing else
  // is compared, so sizes or offsets that change under the same count do not rebuild it.
  if (FReadPlan.FieldCount == defs.Count()) return FReadPlan.Usable;
  TReadPlan plan;
  plan.FieldCount = defs.Count();
  plan.Usable = true;
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const TVLRFieldDef& def = *defs.GetDef(i);
    if (IsVarcharBaseFieldType(def.BaseFieldType())) {
      // The lists overlap on purpose: varchars are also in StoredFields, which keeps varchars and
      // BLOBs together in field order for writing, while the separate lists serve reading, where
      // the two kinds are handled differently.
      plan.VarcharFields.push_back(i);
      plan.StoredFields.push_back(i);
    } else if (IsBLOBBaseFieldType(def.BaseFieldType())) {
      plan.BLOBFields.push_back(i);
      plan.StoredFields.push_back(i);
    } else if (def.MemoryDataSize() != def.DiskDataSize() || def.DiskDataSize() < 0 ||
               def.DiskOffset() + static_cast<int64_t>(def.DiskDataSize()) > FDiskRecordBufferSize ||
               def.MemoryOffset() + static_cast<int64_t>(def.MemoryDataSize()) > FRecordBufferSize) {
      // One unfit fixed field turns the whole plan down. The ends are summed in 64 bits so they
      // cannot wrap: a field of 8 bytes at offset 100 ends at 108 and fits a buffer of 108 bytes,
      // but not one of 107. The loop still goes on, as FindUnchangedVarchars uses VarcharFields of
      // an unusable plan too.
      plan.Usable = false;
    } else {
      plan.FixedFields.push_back({i, def.DiskOffset(), def.MemoryOffset(), def.DiskDataSize()});
    }
  }
  // The member is replaced once the new plan is complete, so an exception while building it leaves
  // the earlier plan in place.
  FReadPlan = std::move(plan);
  return FReadPlan.Usable;
}

void TVLRDiskRecordManager::RowValuesToMemoryRecord(const TVLRFieldDefs& defs, const uint8_t* disk,
                                                    uint8_t* record_buffer) const {
  // Needs a usable plan from PrepareReadPlan, as the copies below check no bounds. The image is
  // cleared first, so NULL fields read as zeros, and so do varchars until the caller loads their
  // values.
  std::fill(record_buffer, record_buffer + FRecordBufferSize, uint8_t{0});
  std::memcpy(record_buffer, disk, static_cast<size_t>(NullFlagsSize(defs.Count())));
  for (const TFixedFieldCopy& copy : FReadPlan.FixedFields) {
    if (NullFlagSet(disk, copy.FieldNo)) continue;
    CopyFixedValue(record_buffer + copy.MemoryOffset, disk + copy.DiskOffset, copy.Size);
  }
  for (const int32_t i : FReadPlan.BLOBFields) {
    if (NullFlagSet(disk, i)) continue;
    const TVLRFieldDef& def = *defs.GetDef(i);
    uint8_t* field = record_buffer + def.MemoryOffset();
    // A BLOB's value is not read here; its slot gets just the record id of the stored item. The
    // marker set after it makes StoreVarcharOrBLOBValue copy that id back when the row is written
    // again without a change to the BLOB.
    SetBLOBSlotRecordID(field, ReadStoredRecordID(disk + def.DiskOffset()));
    SetBLOBSlotMarker(field, kBLOBSlotNotModified);
  }
}

void TVLRDiskRecordManager::DiskToMemoryRecord(int32_t session_id, uint8_t* record_buffer, bool varchar_values,
                                               const std::vector<bool>* read_fields) {
  // Converts the row that FDiskRecordBuffer holds, so that buffer must be filled first. Both paths
  // below give the same image; the second one also handles definitions the plan cannot, and names
  // the field that does not fit.
  const TVLRFieldDefs& defs = FieldDefs();
  auto wanted = [read_fields](int32_t field_no) {
    // Fields beyond the end of the list count as wanted: with a list of 3 entries, field 5 is
    // loaded. A null list asks for every varchar.
    return read_fields == nullptr || static_cast<size_t>(field_no) >= read_fields->size() ||
           (*read_fields)[static_cast<size_t>(field_no)];
  };
  if (PrepareReadPlan(defs)) {
    const uint8_t* const disk = FDiskRecordBuffer.data();
    RowValuesToMemoryRecord(defs, disk, record_buffer);
    // The varchar fields are then zero but not flagged NULL, so the image alone does not tell an
    // unread value from an empty one.
    if (!varchar_values) return;
    for (const int32_t i : FReadPlan.VarcharFields) {
      if (NullFlagSet(disk, i) || !wanted(i)) continue;
      const TVLRFieldDef& def = *defs.GetDef(i);
      try {
        LoadVarcharValue(session_id, def, record_buffer);
      } catch (const Exception&) {
        if (!FRepair) throw;
        // Repair reads what can be read: the value is lost, the row is not.
        SetFieldNull(record_buffer, i, true);
        // Cleared together with setting the NULL flag, so the field looks like other NULL fields
        // of an image. FDiskRecordBuffer keeps its flag and record id; the change is to the image
        // alone.
        std::memset(record_buffer + def.MemoryOffset(), 0, static_cast<size_t>(def.MemoryDataSize()));
      }
    }
    return;
  }
  std::fill(record_buffer, record_buffer + FRecordBufferSize, uint8_t{0});
  std::memcpy(record_buffer, FDiskRecordBuffer.data(), static_cast<size_t>(NullFlagsSize(defs.Count())));
  for (int32_t i = 0; i < defs.Count(); ++i) {
    if (IsFieldNull(record_buffer, i)) continue;
    const TVLRFieldDef& def = *defs.GetDef(i);
    uint8_t* field = record_buffer + def.MemoryOffset();
    if (IsVarcharBaseFieldType(def.BaseFieldType())) {
      // Skipped values stay zero with their NULL flag clear, as on the path with a plan.
      if (!varchar_values || !wanted(i)) continue;
      try {
        LoadVarcharValue(session_id, def, record_buffer);
      } catch (const Exception&) {
        if (!FRepair) throw;
        // Repair reads what can be read: the value is lost, the row is not.
        SetFieldNull(record_buffer, i, true);
        std::memset(field, 0, static_cast<size_t>(def.MemoryDataSize()));
      }
    } else if (IsBLOBBaseFieldType(def.BaseFieldType())) {
      SetBLOBSlotRecordID(field, ReadStoredRecordID(FDiskRecordBuffer.data() + def.DiskOffset()));
      SetBLOBSlotMarker(field, kBLOBSlotNotModified);
    } else {
      // Reached for fixed-size fields that are not NULL. The copy below uses the disk size for
      // both sides, which holds only when the two sizes are equal.
      if (def.MemoryDataSize() != def.DiskDataSize()) {
        RaiseVLR(10520, SInvalidFieldDataSize, {def.Name(), def.BaseFieldType(), def.AdvancedFieldType(),
                                                def.MemoryDataSize(), def.DiskDataSize()});
      }
      std::memcpy(field, FDiskRecordBuffer.data() + def.DiskOffset(), static_cast<size_t>(def.DiskDataSize()));
    }
  }
}

void TVLRDiskRecordManager::ApplyStoredValues(void* record_buffer) {
  auto* image = static_cast<uint8_t*>(record_buffer);
  // Second half of storing BLOBs: StoreVarcharOrBLOBValue reads the image without changing it and
  // notes each new item in FStoredBLOBs, and this puts the new record ids into the image's slots.
  // It must get the image of the row that was stored, as the notes hold field numbers and no row.
  const TVLRFieldDefs& defs = FieldDefs();
  for (const TStoredBLOB& stored : FStoredBLOBs) {
    uint8_t* slot = image + defs.GetDef(stored.FieldNo)->MemoryOffset();
    const uint32_t handle = GetBLOBSlotHandle(slot);
    void* block = BLOBBlockOfHandle(handle);
    if (block != nullptr) {
      // With encryption in use the block is overwritten before it is freed, so the value does not
      // linger in released memory. The size has to be asked while the block still exists.
      if (EncryptionInUse()) std::memset(block, 0, static_cast<size_t>(MemoryManager()->GetMemoryBufferSize(block)));
      MemoryManager()->FreeAndNilMem(block);
    }
    // Released even when the handle had no block, and after the block is freed, so the handle does
    // not outlive this step in either case.
    ReleaseBLOBBlockHandle(handle);
    SetBLOBSlotRecordID(slot, stored.RecordID);
    SetBLOBSlotMarker(slot, kBLOBSlotNotModified);
  }
  // A second call without a new store in between finds no entries and changes nothing, so no block
  // is freed twice.
  FStoredBLOBs.clear();
}

// ---- storing values ----

namespace {

// The bytes of a varchar field's text in a record image, never more than the
// field holds with its terminator.
int32_t VarcharTextSize(const TVLRFieldDef& field_def, const uint8_t* field, int32_t terminator) {
  // The limit leaves room for the terminator, and wide text is cut to whole 2-byte units: in a
  // wide field of 10 bytes the limit is 8, and a text size of 7 becomes 6. A field smaller than
  // its terminator gives 0 rather than a negative size.
  const bool wide = field_def.BaseFieldType() == bftWideVarchar;
  int32_t text = FieldTextSize(field, field_def.MemoryDataSize(), wide);
  text = std::min(text, std::max(field_def.MemoryDataSize() - terminator, 0));
  if (wide) text &= ~1;
  return text;
}

int32_t VarcharTerminatorSize(const TVLRFieldDef& field_def) {
  return field_def.BaseFieldType() == bftWideVarchar ? 2 : 1;
}

}  // namespace

void TVLRDiskRecordManager::StoreVarcharOrBLOBValue(int32_t session_id, int32_t field_no,
                                                    const TVLRFieldDef& field_def, const uint8_t* record_buffer) {
  // Expects a field that is not NULL, and leaves the 6-byte record id of its item at the field's
  // disk offset in FDiskRecordBuffer.
  const uint8_t* field = record_buffer + field_def.MemoryOffset();
  uint8_t* disk_field = FDiskRecordBuffer.data() + field_def.DiskOffset();
  if (IsVarcharBaseFieldType(field_def.BaseFieldType())) {
    // The text and its terminator.
    const int32_t terminator = VarcharTerminatorSize(field_def);
    const int32_t text = VarcharTextSize(field_def, field, terminator);
    std::vector<uint8_t>& value = FValueBuffer;
    // The zero fill supplies the terminator, since just the text is copied over it: a narrow text
    // of 3 bytes makes a value of 4. An empty text still stores its terminator, so the item is not
    // empty. FindUnchangedVarchars compares against this same form.
    value.assign(static_cast<size_t>(text + terminator), 0);
    std::memcpy(value.data(), field, static_cast<size_t>(text));
    // Both sizes start out equal. Compression below changes the stored size alone; the
    // uncompressed size stays, as ReadVarcharItem needs it to check the field's room and to
    // decompress.
    TVLRStoredItemHeader header{kVarcharItemMarker, static_cast<int64_t>(value.size()),
                                static_cast<int64_t>(value.size())};
    const TVLRCompressionAlgorithm algorithm = field_def.BLOBCompressionAlgorithm();
    if (algorithm == acaNone) {
      WriteStoredRecordID(disk_field, WriteStoredItem(session_id, header, true, value.data()));
      return;
    }
    TVLRHeapBuffer compressed;
    int32_t compressed_size = 0;
    if (!CompressBuffer(algorithm, field_def.BLOBCompressionMode(), value.data(), static_cast<int32_t>(value.size()),
                        compressed, compressed_size)) {
      RaiseVLR(20282, SCompressBufferFailed,
               {algorithm, field_def.BLOBCompressionMode(), static_cast<int32_t>(value.size()), compressed_size});
    }
    header.StoredSize = compressed_size;
    WriteStoredRecordID(disk_field, WriteStoredItem(session_id, header, true, compressed.get()));
    return;
  }
  // An unmodified slot starts with the record id in its stored form, so the 6 bytes are copied as
  // they are and the existing item stays in use.
  if (GetBLOBSlotMarker(field) != kBLOBSlotModified) {
    std::memcpy(disk_field, field, kStoredRecordIDSize);
    return;
  }
  const auto* block = static_cast<const uint8_t*>(BLOBBlockOfHandle(GetBLOBSlotHandle(field)));
  // A handle without a block counts as size 0 and so fails the next check, before the block's
  // header is read.
  const int64_t block_size = block != nullptr ? MemoryManager()->GetMemoryBufferSize(block) : 0;
  if (block_size < kBLOBBlockHeaderSize) RaiseVLR(20284, SNilPointerOccured);
  // The block begins with the block count at 0 and the uncompressed size at 4, and the bytes to
  // store follow its header. The stored size is whatever the buffer holds beyond that header, so a
  // buffer longer than its value would store the excess as well.
  const TVLRStoredItemHeader header{GetLE<int32_t>(block), GetLE<int64_t>(block + 4),
                                    block_size - kBLOBBlockHeaderSize};
  const TVLRRecordID id = WriteStoredItem(session_id, header, false, block + kBLOBBlockHeaderSize);
  // The image is const here, so the new id is kept for ApplyStoredValues to put into the slot.
  FStoredBLOBs.push_back(TStoredBLOB{field_no, id});
  WriteStoredRecordID(disk_field, id);
}

TVLRRecordID TVLRDiskRecordManager::WriteStoredItem(int32_t session_id, const TVLRStoredItemHeader& header,
                                                    bool is_varchar, const uint8_t* data) {
  // Adding an item changes a page's directory, so the place that FindSmallItem kept for the next
  // read is dropped before anything is written.
  ForgetItemReads();
  // Equality goes to the large form. With D = 4075, items of less than 4069 bytes in total are
  // small: 4048 stored bytes make 4068 and fit, 4049 make 4069 and get a page of their own. An
  // empty page thus has room for a small item, its 4-byte entry and the 2-byte count.
  if (header.StoredSize + kStoredItemHeaderSize < FPageDataSize - kSmallItemReserve) {
    return WriteSmallItem(session_id, header, is_varchar, data);
  }
  return WriteLargeItem(session_id, header, is_varchar, data);
}

TVLRRecordID TVLRDiskRecordManager::WriteSmallItem(int32_t session_id, const TVLRStoredItemHeader& header,
                                                   bool is_varchar, const uint8_t* data) {
  // Puts the item on a page shared with others of its kind, in a fixed order: choose the page,
  // plan the place, report the change, then write. An error raised while planning leaves the items
  // of an existing page as they were.
  const int64_t total = header.StoredSize + kStoredItemHeaderSize;
  uint16_t value = 0;
  // The request covers the item and its directory entry. The 2-byte count is not added, because a
  // page's free space is already given without it. The call also sets value, which is
  // kPageNotInTable for a page that is new to the table.
  TVLRDiskTablePageHold page(*LTableData,
                             FTablePageMapsManager->GetPageForAddingNewData(
                                 session_id, ItemPageType(is_varchar), static_cast<uint16_t>(total + kDataItemSize), value));
  if (page.Page() == nullptr) RaiseVLR(11878, SNilPointerOccured);
  uint8_t* page_data = page->PageData();
  const TVLRDBStateType state_type = ItemStateType(is_varchar);
  const int32_t header_size = page->PageHeaderSize();
  const bool new_page = value == kPageNotInTable;
  if (new_page) {
    // Reported whole before the first byte changes, which is why the later map update passes no
    // ranges for a new page.
    ReportChange(*page.Page(), 0, page->PageSize(), state_type, session_id);
    std::memset(page_data, 0, FPageDataSize);
    StampPage(*page.Page(), PageTypeIDTableDataSmall, LTableData->TableID(), kNoPage);
  }
  // The page's own directory decides the room (a damaged one fails before
  // anything changes); the map's value only chose the page. The directory
  // this manager's last write left there is read no more.
  const TKeptItemDirectory* kept = new_page ? nullptr : KeptItemDirectory(is_varchar, *page.Page(), session_id);
  std::optional<TVLRNewItemPlace> known;
  if (kept != nullptr) {
    // Gives no place when the page's count differs from the kept one; PlanItemEntry below then
    // reads the directory in full.
    known = PlanItemEntryAfter(page_data, FPageDataSize, kept->Count, kept->Used, static_cast<uint16_t>(total));
  }
  // Counts the directories really read here: a new page has none, and a known place needs none.
  if (!new_page && !known) ++FItemDirectoryReads;
  const TVLRNewItemPlace place =
      known ? *known : PlanItemEntry(page_data, FPageDataSize, new_page, static_cast<uint16_t>(total), 10535);
  TKeptItemDirectory& directory = FKeptItemDirectories[is_varchar ? 0 : 1];
  // The plan has taken what it needs from the kept directory, which is dropped before the page
  // changes. If a later step throws, no kept entry describes a half-written page; it is set again
  // at the end.
  directory = {};
  // The directory at the end of the page gains an entry (its entries move
  // and the count changes), and the item's bytes are written; reported with
  // the page's free space in the map (a new page was reported whole).
  const TVLRPageRange ranges[] = {{header_size + place.DirectoryOffset, 0, FPageDataSize - place.DirectoryOffset},
                                  {header_size + place.Offset, 0, static_cast<int32_t>(total)}};
  // The ranges count from the start of the page, header included. With D = 4075 and one item of 24
  // bytes present, a second one of 24 lies at 21 + 24 = 45. The directory then starts at 4075 - 2
  // - 8 = 4065, so its range is 10 bytes from 4086, and 4017 bytes remain free.
  const TVLRPageRanges item_change{page.Page(), state_type, ranges};
  FTablePageMapsManager->SetPageValue(session_id, page->PageNo(), true, static_cast<uint16_t>(place.FreeSpace),
                                      new_page ? nullptr : &item_change);
  // Planned and written on the same page with nothing changing it in between, as WriteItemEntry
  // relies on the place computed above.
  WriteItemEntry(page_data, FPageDataSize, new_page, place);
  WriteStoredItemHeader(page_data + place.Offset, header);
  std::memcpy(page_data + place.Offset + kStoredItemHeaderSize, data, static_cast<size_t>(header.StoredSize));
  // Kept only while ids equal places, as PlanItemEntryAfter takes ids 0 to count - 1 for granted.
  // A third item has id 2; at offset 48 with 24 bytes it leaves count 3 and 72 bytes used.
  if (place.IdsInOrder) {
    directory = {KeptItemPageOf(*page.Page(), session_id), place.Item.ItemID + 1,
                 place.Offset + static_cast<int32_t>(total)};
  }
  return TVLRRecordID{page->PageNo(), place.Item.ItemID};
}

TVLRRecordID TVLRDiskRecordManager::WriteLargeItem(int32_t session_id, const TVLRStoredItemHeader& header,
                                                   bool is_varchar, const uint8_t* data) {
  const int64_t total = header.StoredSize + kStoredItemHeaderSize;
  // Rounded up. With D = 4075, 10000 stored bytes make a total of 10020 and need 3 pages, which
  // take 4055, 4075 and 1870 bytes; the first gives 20 to the item header.
  const int64_t page_count = (total + FPageDataSize - 1) / FPageDataSize;
  const TVLRTablePageType page_type = ItemPageType(is_varchar);
  TVLRPage* page = FTablePageMapsManager->AddPage(session_id, page_type);
  if (page == nullptr) RaiseVLR(11878, SNilPointerOccured);
  // A large item is known by its first page alone, so its item number is 0. The id is taken now
  // because page moves along the chain below.
  const TVLRRecordID id{page->PageNo(), 0};
  int64_t done = 0;
  for (int64_t k = 0; k < page_count; ++k) {
    TVLRDiskTablePageHold hold(*LTableData, page);
    // The successor is added before this page is stamped, as its number becomes this page's
    // NextPageNo. The last page gets none and is stamped with kNoPage.
    TVLRPage* next = k + 1 < page_count ? FTablePageMapsManager->AddPage(session_id, page_type) : nullptr;
    uint8_t* page_data = page->PageData();
    // Clears the whole data area first, so the unfilled end of the last page holds zeros and
    // nothing from an earlier use.
    std::memset(page_data, 0, FPageDataSize);
    int32_t at = 0;
    if (k == 0) {
      WriteStoredItemHeader(page_data, header);
      at = kStoredItemHeaderSize;
    }
    const int64_t size = std::min<int64_t>(header.StoredSize - done, FPageDataSize - at);
    std::memcpy(page_data + at, data + done, static_cast<size_t>(size));
    done += size;
    StampPage(*page, PageTypeIDTableDataLarge, LTableData->TableID(), next != nullptr ? next->PageNo() : kNoPage);
    // Entered with no free space, even for a last page that is partly empty, since a page of a
    // chain is not shared with other items.
    FTablePageMapsManager->SetPageValue(session_id, page->PageNo(), true, 0);
    page = next;
  }
  return id;
}

// ---- reading values ----

void TVLRDiskRecordManager::ReadStoredItem(int32_t session_id, const TVLRRecordID& record_id,
                                           std::vector<uint8_t>& buffer, TVLRStoredItemHeader& header,
                                           bool is_varchar) {
  // The buffer ends up exactly as long as the stored bytes. ReadVarcharItem takes its size as the
  // value's size, or as the compressed size.
  ReadStoredItem(session_id, record_id, header, is_varchar, [&buffer](int64_t size) {
    buffer.resize(static_cast<size_t>(size));
    return buffer.data();
  });
}

void TVLRDiskRecordManager::ReadStoredItem(int32_t session_id, const TVLRRecordID& record_id,
                                           TVLRStoredItemHeader& header, bool is_varchar,
                                           const TItemBufferReserve& reserve) {
  // Asked of the file (under its free-space lock) only where a check needs
  // it: a small item read outside repair mode does not.
  int64_t known_file_pages = -1;
  auto file_pages = [&] {
    if (known_file_pages < 0) known_file_pages = LTableData->PageManager()->GetPageCount();
    return known_file_pages;
  };
  auto check_page_no = [&](int32_t page_no, int32_t error_code) {
    // In repair mode an id may come from a damaged row and point outside the file. The error
    // raised here is one that DiskToMemoryRecord catches in that mode, giving up the value and
    // keeping the row.
    if (FRepair && (page_no < 0 || page_no >= file_pages())) RaiseVLR(error_code, SInvalidItemPageNo, {page_no});
  };
  check_page_no(record_id.PageNo, 10248);
  const TVLRDBStateType state_type = ItemStateType(is_varchar);
  TVLRDiskTablePageHold first(*LTableData,
                              LTableData->GetPage(session_id, record_id.PageNo, state_type, PageState(), true, false, false));
  const uint16_t page_type = first->PageHeader().PageType;
  // The record id does not say which form the item has; the type of the page it points to decides.
  if (page_type == PageTypeIDTableDataSmall) {
    const TVLRItemInPage found = FindSmallItem(session_id, *first.Page(), record_id.PageItemNo, is_varchar);
    if (!found.Found) {
      RaiseVLR(10549, SErrorLoadingRecord, {TableName(), session_id, record_id.PageNo, record_id.PageItemNo});
    }
    const uint8_t* item = first->PageData() + found.Offset;
    header = ReadStoredItemHeader(item);
    // Taken from the directory entry, not from the item's own StoredSize. FindSmallItem refuses
    // entries shorter than the header, so this is not negative: an entry of 24 bytes gives 4, one
    // of 20 gives 0.
    const int32_t size = found.DataSize - kStoredItemHeaderSize;
    uint8_t* const out = reserve(size);
    if (size > 0) std::memcpy(out, item + kStoredItemHeaderSize, static_cast<size_t>(size));
    return;
  }
  if (page_type != PageTypeIDTableDataLarge) {
    RaiseVLR(10536, SInvalidItemPageType, {page_type, TableName(), record_id.PageNo});
  }
  header = ReadStoredItemHeader(first->PageData());
  // The stored size is checked against the file before a buffer is sized by
  // it.
  if (header.StoredSize < 0 || header.StoredSize > file_pages() * FPageDataSize) {
    RaiseVLR(10538, SInvalidRowDataSize, {int64_t{0}, header.StoredSize, TableName(), record_id.PageNo});
  }
  uint8_t* const out = reserve(header.StoredSize);
  // Bytes taken from the first page: the header leaves D - 20 for them, and a shorter value ends
  // there without following a link.
  int64_t done = std::min<int64_t>(header.StoredSize, FPageDataSize - kStoredItemHeaderSize);
  if (done > 0) std::memcpy(out, first->PageData() + kStoredItemHeaderSize, static_cast<size_t>(done));
  int32_t page_no = record_id.PageNo;
  int32_t next_page_no = first->PageHeader().NextPageNo;
  // A chain is written page after page, so its pages mostly follow each
  // other in the file, and the table's locks keep it as it is while it is
  // read: the rest is read in runs of pages.
  const int64_t page_data = std::max<int64_t>(FPageDataSize, 1);
  // Tells the read-ahead how many pages are left, rounded up: after 4055 of 10000 bytes, 5945
  // remain, which is 2 pages of 4075. The object has to live until the loop is done, so it is a
  // named local.
  TVLRReadAheadScope read_ahead(*LTableData->PageManager(), (header.StoredSize - done + page_data - 1) / page_data);
  // Stops at the end of the chain or once the stored size is reached, whichever comes first. The
  // second condition also ends a chain whose links run in a circle, as the passes keep adding
  // bytes.
  while (next_page_no != kNoPage && done < header.StoredSize) {
    page_no = next_page_no;
    check_page_no(page_no, 10247);
    TVLRDiskTablePageHold page(*LTableData,
                               LTableData->GetPage(session_id, page_no, state_type, PageState(), true, false, false));
    const int64_t size = std::min<int64_t>(header.StoredSize - done, FPageDataSize);
    std::memcpy(out + done, page->PageData(), static_cast<size_t>(size));
    done += size;
    next_page_no = page->PageHeader().NextPageNo;
  }
  // The chain ended too early. The error gives the bytes found, the bytes expected and the last
  // page read; reserve has already handed out the buffer, so the caller must not use what it
  // holds.
  if (done != header.StoredSize) {
    RaiseVLR(10538, SInvalidRowDataSize, {done, header.StoredSize, TableName(), page_no});
  }
}

TVLRItemInPage TVLRDiskRecordManager::FindSmallItem(int32_t session_id, const TVLRPage& page, uint16_t item_id,
                                                    bool is_varchar) {
  // Speeds up reading a page's items in id order: after one full directory walk, the following
  // items are found from the kept offset. Varchars and BLOBs have separate places, so reading both
  // kinds by turns does not disturb either.
  TKeptItemRead& kept = FKeptItemReads[is_varchar ? 0 : 1];
  const uint8_t* const page_data = page.PageData();
  const int32_t count = GetLE<uint16_t>(page_data + FPageDataSize - kItemCountSize);
  TVLRItemInPage found;
  // The count, the expected id and the page stamp must all match; otherwise the directory is
  // walked again.
  if (kept.Count == count && kept.NextID == item_id && HoldsFor(kept.Stamp, page, session_id)) {
    // The directory checked whole by the last read is as it was: the item
    // is the entry at its id, after the one that read found.
    const uint8_t* entry = page_data + FPageDataSize - kItemCountSize - kDataItemSize * (count - item_id);
    // The entries lie just before the count, in id order here: of 3 entries, that of item 2 starts
    // at D - 2 - 4. Its size is the UInt16 after the id, and its offset is the sum of the earlier
    // sizes carried along in NextOffset.
    found = {true, kept.NextOffset, GetLE<uint16_t>(entry + 2), true};
    // The walk checked the length of the item it was asked for, so the length of this one is
    // checked now. The kept place is dropped before the error, so the next read starts with a full
    // walk.
    if (found.DataSize < kStoredItemHeaderSize) {
      kept = {};
      RaiseVLR(20281, SInvalidItemDirectory, {count, int32_t{found.DataSize}});
    }
    kept.NextID = item_id + 1;
    kept.NextOffset += found.DataSize;
    // After the last item there is no next one to expect, so the place is given up.
    if (kept.NextID >= count) kept = {};
    return found;
  }
  ++FItemDirectoryWalks;
  // Dropped before the walk, which may raise, so a failed search leaves nothing kept.
  kept = {};
  found = FindItemInDirectory(page_data, FPageDataSize, item_id, 10537);
  // Keeping a place pays when another item follows, and it is correct only when the ids are 0, 1,
  // ... in order, since the shortcut finds an entry by its id.
  if (found.Found && found.IdsInPlace && item_id + 1 < count) {
    kept = {KeptItemPageOf(page, session_id), count, item_id + 1, found.Offset + found.DataSize};
  }
  return found;
}

std::span<const uint8_t> TVLRDiskRecordManager::ReadVarcharItem(int32_t session_id, const TVLRFieldDef& field_def,
                                                                const TVLRRecordID& record_id) {
  // The result is a view of FItemBuffer or, for a compressed field, of FPlainBuffer. Both are
  // reused, so it must be consumed before the next value is read.
  TVLRStoredItemHeader header;
  ReadStoredItem(session_id, record_id, FItemBuffer, header, true);
  const int32_t field_size = field_def.MemoryDataSize();
  const TVLRCompressionAlgorithm algorithm = field_def.BLOBCompressionAlgorithm();
  // A damaged or crafted item must not write past its field.
  const int64_t size = algorithm == acaNone ? static_cast<int64_t>(FItemBuffer.size()) : header.UncompressedSize;
  // Checked before decompression, so a wrong size in the header neither sizes a buffer nor reaches
  // the copy in LoadVarcharValue.
  if (size > field_size || size < 0) {
    RaiseVLR(20280, SStoredValueTooLarge, {TableName(), field_def.Name(), size, field_size});
  }
  if (algorithm == acaNone) return FItemBuffer;
  TVLRHeapBuffer plain;
  auto plain_size = static_cast<int32_t>(size);
  // A stored varchar has at least its terminator, so a compressed item with no bytes or an
  // uncompressed size of 0 is an error rather than an empty text.
  if (FItemBuffer.empty() || size == 0 ||
      !DecompressBuffer(algorithm, FItemBuffer.data(), static_cast<int32_t>(FItemBuffer.size()), plain, plain_size)) {
    RaiseVLR(20283, SDecompressBufferFailed, {algorithm, static_cast<int32_t>(FItemBuffer.size()), size});
  }
  // Copied into a member because plain is freed on return and the span must outlive it.
  FPlainBuffer.assign(plain.get(), plain.get() + plain_size);
  return FPlainBuffer;
}

namespace disk_record_items {

std::atomic<int64_t>& VarcharValuesLoaded() {
  // One counter for the whole process, shared by the managers of all tables and sessions. It
  // orders no other data, so relaxed access is enough.
  static std::atomic<int64_t> count{0};
  return count;
}

}  // namespace disk_record_items

int64_t TVLRDiskRecordManager::VarcharValuesLoaded() {
  return disk_record_items::VarcharValuesLoaded().load(std::memory_order_relaxed);
}

void TVLRDiskRecordManager::LoadVarcharValue(int32_t session_id, const TVLRFieldDef& field_def,
                                             uint8_t* record_buffer) {
  // Counted before the read, so attempts that fail are included. Reads made by
  // FindUnchangedVarchars do not come through here and are not counted.
  disk_record_items::VarcharValuesLoaded().fetch_add(1, std::memory_order_relaxed);
  const TVLRRecordID id = ReadStoredRecordID(FDiskRecordBuffer.data() + field_def.DiskOffset());
  const std::span<const uint8_t> value = ReadVarcharItem(session_id, field_def, id);
  uint8_t* field = record_buffer + field_def.MemoryOffset();
  // The field is cleared after the item has been read, so a failed read leaves it as it was. The
  // zeros also fill the rest of a field whose value is shorter.
  std::memset(field, 0, static_cast<size_t>(field_def.MemoryDataSize()));
  if (!value.empty()) std::memcpy(field, value.data(), value.size());
}

void TVLRDiskRecordManager::FindUnchangedVarchars(int32_t session_id, const uint8_t* old_disk_record,
                                                  const uint8_t* record_buffer, const std::vector<bool>* values_read) {
  const TVLRFieldDefs& defs = FieldDefs();
  // Every field starts as changed, including the BLOBs, which are not looked at here.
  // MemoryToDiskRecord reads these marks when it gets the old disk record.
  FUnchangedVarchars.assign(static_cast<size_t>(defs.Count()), false);
  // The result does not matter here: the list of varchar fields is complete even when a fixed-size
  // field makes the plan unusable.
  PrepareReadPlan(defs);
  for (const int32_t i : FReadPlan.VarcharFields) {
    // With NULL on either side there is no item to carry over: the old row has none, or the new
    // one needs none.
    if (NullFlagSet(old_disk_record, i) || NullFlagSet(record_buffer, i)) continue;
    const auto n = static_cast<size_t>(i);
    // The image holds zeros for a value that was not loaded. Comparing those with the item would
    // show a change and replace the real text with an empty one. Fields beyond the list are
    // compared, just as DiskToMemoryRecord loads them.
    if (values_read != nullptr && n < values_read->size() && !(*values_read)[n]) {
      // Never read into the image: the stored value stands.
      FUnchangedVarchars[n] = true;
      continue;
    }
    const TVLRFieldDef& def = *defs.GetDef(i);
    const uint8_t* field = record_buffer + def.MemoryOffset();
    const int32_t terminator = VarcharTerminatorSize(def);
    const auto text = static_cast<size_t>(VarcharTextSize(def, field, terminator));
    std::span<const uint8_t> stored;
    try {
      stored = ReadVarcharItem(session_id, def, ReadStoredRecordID(old_disk_record + def.DiskOffset()));
    } catch (const Exception&) {
      // An item that cannot be read is replaced, as any changed one.
      continue;
    }
    // The item holds the text and its terminator, as StoreVarcharOrBLOBValue
    // would write them.
    if (stored.size() != text + static_cast<size_t>(terminator)) continue;
    // The sizes are equal by now: a narrow text of 3 bytes is compared only with an item value of
    // 4. Then the text has to match byte for byte.
    if (std::memcmp(stored.data(), field, text) != 0) continue;
    // A nonzero byte in the terminator's place means the item is not what a store of this text
    // would write, so it is replaced.
    if (std::any_of(stored.begin() + static_cast<std::ptrdiff_t>(text), stored.end(), [](uint8_t b) { return b != 0; })) {
      continue;
    }
    FUnchangedVarchars[static_cast<size_t>(i)] = true;
  }
}

// ---- deleting values ----

void TVLRDiskRecordManager::DeleteLargeItem(int32_t session_id, bool is_varchar, int32_t page_no,
                                            int32_t next_page_no, int64_t stored_size) {
  const TVLRDBStateType state_type = ItemStateType(is_varchar);
  // The item's own size bounds its chain, so a damaged link cannot reach the
  // pages of another value.
  const int64_t total = stored_size + kStoredItemHeaderSize;
  // The same rounding as in WriteLargeItem, so an intact chain is removed to its last page. A
  // total of 0 or less, from a damaged size, still removes the first page.
  const int64_t page_count = total > 0 ? (total + FPageDataSize - 1) / FPageDataSize : 1;
  for (int64_t k = 0;; ++k) {
    // The page leaves the table's map first and is then removed itself. Its successor is already
    // in next_page_no, as the link cannot be relied on once the page is gone.
    FTablePageMapsManager->RemovePage(session_id, page_no, ItemPageType(is_varchar));
    LTableData->RemovePage(session_id, page_no, state_type, PageState());
    if (next_page_no == kNoPage || k + 1 >= page_count) return;
    page_no = next_page_no;
    TVLRDiskTablePageHold next(*LTableData,
                               LTableData->GetPage(session_id, page_no, state_type, PageState(), true, false, false));
    // Read now, while the page is held; the next pass removes that page. The hold ends with this
    // pass.
    next_page_no = next->PageHeader().NextPageNo;
  }
}

void TVLRDiskRecordManager::DeleteStoredItem(int32_t session_id, const TVLRFieldDef& field_def,
                                             const TVLRRecordID& record_id) {
  // The items after the deleted one move: no kept directory or read place
  // holds then.
  ForgetItemDirectories();
  ForgetItemReads();
  const bool is_varchar = IsVarcharBaseFieldType(field_def.BaseFieldType());
  const TVLRDBStateType state_type = ItemStateType(is_varchar);
  const TVLRTablePageType page_type = ItemPageType(is_varchar);
  TVLRDiskTablePageHold page(*LTableData,
                             LTableData->GetPage(session_id, record_id.PageNo, state_type, PageState(), true, false, false));
  // A copy, so that the type and the link remain at hand whatever happens to the page afterwards.
  const TVLRDiskPageHeader page_header = page->PageHeader();
  if (page_header.PageType == PageTypeIDTableDataLarge) {
    const int64_t stored_size = ReadStoredItemHeader(page->PageData()).StoredSize;
    DeleteLargeItem(session_id, is_varchar, record_id.PageNo, page_header.NextPageNo, stored_size);
    return;
  }
  if (page_header.PageType != PageTypeIDTableDataSmall) {
    RaiseVLR(10544, SInvalidItemPageType, {page_header.PageType, TableName(), record_id.PageNo});
  }
  TVLRDataItems items = ReadItemDirectory(page->PageData(), FPageDataSize, 10545);
  // The offsets below are sums of the entries' sizes, so the items must be known to end before the
  // directory ahead of any byte being moved.
  CheckItemDirectory(FPageDataSize, items);
  const auto found = std::find_if(items.begin(), items.end(),
                                  [&](const TVLRDataItem& item) { return item.ItemID == record_id.PageItemNo; });
  // Also a page of one item is freed only for the item it holds: a stale id
  // must not take another value's page.
  if (found == items.end() || found->DataSize == 0) {
    RaiseVLR(10546, SCannotDeleteBlobItem, {TableName(), field_def.Name(), record_id.PageNo, record_id.PageItemNo,
                                            static_cast<int32_t>(items.size())});
  }
  // A page in use has a count above 0, so deleting the last item gives the page back instead of
  // leaving an empty directory.
  if (items.size() == 1) {
    FTablePageMapsManager->RemovePage(session_id, record_id.PageNo, page_type);
    LTableData->RemovePage(session_id, record_id.PageNo, state_type, PageState());
    return;
  }
  // Announced before the first byte changes and after the checks, so a delete that is refused does
  // not touch the page.
  LTableData->UpdatePage(session_id, page.Page(), state_type, PageState(), false);
  uint8_t* page_data = page->PageData();
  const auto index = static_cast<size_t>(found - items.begin());
  const int32_t offset = ItemOffset(items, index);
  const int32_t end = ItemOffset(items, items.size());
  // Closes the gap. With items of 24, 30 and 40 bytes, deleting the second moves the 40 bytes at
  // 54 down to 24. The areas may overlap, which rules out memcpy, and the entry's size is used
  // before erase makes found invalid.
  std::memmove(page_data + offset, page_data + offset + found->DataSize,
               static_cast<size_t>(end - offset - found->DataSize));
  items.erase(found);
  // Nothing of the deleted value, nor of the old directory's first entry,
  // stays on the page.
  const int32_t new_end = ItemOffset(items, items.size());
  // Clears from the new end of the items to the new start of the directory. In the example with D
  // = 4075 that is from 64 up to 4065, which takes in the old first entry at 4061.
  std::memset(page_data + new_end, 0,
              static_cast<size_t>(FPageDataSize - kItemCountSize - kDataItemSize * items.size() - new_end));
  // The remaining items keep their ids, so record ids held by other rows stay valid although the
  // offsets changed. The freed id can go to a later item, whose entry comes last; ids and places
  // then differ and the kept-directory shortcuts do not apply.
  WriteItemDirectory(page_data, FPageDataSize, items);
  FTablePageMapsManager->SetPageValue(session_id, record_id.PageNo, true,
                                      static_cast<uint16_t>(ItemPageFreeSpace(FPageDataSize, items)));
}

}  // namespace vlr
