/*
 * Keeps a table's rows in memory as one array of equal-sized images, with a bitmap beside it in
 * which a set bit marks a deleted slot. A row's id is its slot number in PageNo, and the first and
 * last live slots bound every walk. While the undo log is open, changes note the old state there
 * first, and undoing runs from the newest entry back. Loading has two stages: LoadFromStream
 * restores the bitmap and bounds, then AddLoadedRecord fills the live slots in order and counts
 * the rows.
 */
#include "dbengine/tables/vlr_memory_record_manager.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_field_types.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_stream_routines.h"
#include "dbengine/tables/vlr_blob_slot.h"
#include "dbengine/tables/vlr_field_data.h"
#include "dbengine/tables/vlr_table_data.h"
#include "dbengine/tables/vlr_tables_messages.h"

namespace vlr {

namespace {

// Rounds up to whole bytes: 8 slots need 1 byte, 9 need 2, and 0 need none.
int64_t FlagBytes(int64_t slot_count) { return (slot_count + 7) / 8; }

}  // namespace

// The counters as they stood before a change. Undo puts them back whole, because a slot's old
// image alone does not tell the old bounds.
struct TVLRMemoryRecordManager::TSavedState {
  int64_t RecordCount = 0;
  int32_t FirstRecordID = 0;
  int32_t LastRecordID = 0;
  bool NoRecordsDeleted = true;
};

// ukSlot: slot Slot held Image (when not WasDeleted) before a change, with
// the manager's State. ukEmpty: the buffers before an Empty, owned by the
// entry until it is undone or committed. ukStoredBLOB: block Handle entered
// a slot (freed when undone). ukReleasedBLOB: block Handle left a slot
// (freed when committed).
struct TVLRMemoryRecordManager::TUndoEntry {
  enum TKind : uint8_t { ukSlot, ukEmpty, ukStoredBLOB, ukReleasedBLOB };
  TKind Kind = ukSlot;
  TSavedState State;
  int32_t Slot = 0;
  bool WasDeleted = true;
  std::vector<uint8_t> Image;
  uint32_t Handle = 0;
  uint8_t* RecordBuffer = nullptr;
  uint8_t* DeleteFlagBuffer = nullptr;
  int32_t AllocatedRecordCount = 0;
};

TVLRMemoryRecordManager::TVLRMemoryRecordManager(TVLRTableData* table_data, int32_t record_buffer_size,
                                                 int32_t alloc_records_by)
    : LTableData(table_data), FAllocRecordsBy(alloc_records_by) {
  if (record_buffer_size <= 0) RaiseVLR(10011, SInvalidRecordSize0);
  FRecordBufferSize = record_buffer_size;
  // Maps a flag byte to its number of live slots, eight minus the set bits: 0x05 marks two slots
  // deleted and gives 6.
  for (int b = 0; b < 256; ++b) FBitsTable[b] = static_cast<uint8_t>(8 - std::popcount(static_cast<unsigned>(b)));
  // Without a table or field manager the list of BLOB fields stays empty, and the BLOB steps of
  // add and update do nothing.
  if (LTableData == nullptr || LTableData->FieldManager() == nullptr) return;
  const TVLRFieldDefs& defs = LTableData->FieldManager()->FieldDefs();
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const TVLRFieldDef* def = defs.GetDef(i);
    if (IsBLOBBaseFieldType(def->BaseFieldType())) FBLOBFields.emplace_back(i, def->MemoryOffset());
  }
}

TVLRMemoryRecordManager::~TVLRMemoryRecordManager() {
  try {
    // Comes before FreeBuffers, which knows only the current buffers; blocks and buffers held by
    // log entries are freed by the commit.
    CommitUndo();
    FreeBuffers();
  } catch (const std::exception&) {
    // A block the memory manager refuses is left; a destructor never throws.
  }
}

// ---- slots and flags ----

bool TVLRMemoryRecordManager::IsSlotDeleted(int64_t slot) const {
  // Slots outside the allocation count as deleted, so callers may pass an id that was never
  // checked, such as -1.
  if (slot < 0 || slot >= FAllocatedRecordCount) return true;
  // Slot 10 is bit 2 of byte 1.
  return (FDeleteFlagBuffer[slot / 8] >> (slot % 8) & 1) != 0;
}

// Gives the bytes of a deleted slot as well, so the caller has to check the flag. The pointer goes
// stale once the buffers are resized, emptied or freed.
const uint8_t* TVLRMemoryRecordManager::SlotImage(int64_t slot) const {
  if (slot < 0 || slot >= FAllocatedRecordCount) return nullptr;
  return FRecordBuffer + slot * FRecordBufferSize;
}

// Does no range check: the slot must lie inside the allocated buffers.
void TVLRMemoryRecordManager::SetFlag(int32_t slot, bool deleted) {
  uint8_t& byte = FDeleteFlagBuffer[slot / 8];
  const auto bit = static_cast<uint8_t>(1 << (slot % 8));
  byte = static_cast<uint8_t>(deleted ? byte | bit : byte & ~bit);
}

// Frees the buffers and resets the slot count only; FRecordCount and the bounds are left for the
// caller to settle.
void TVLRMemoryRecordManager::FreeBuffers() {
  TVLRMemoryManager* manager = MemoryManager();
  manager->FreeAndNilMem(FRecordBuffer);
  manager->FreeAndNilMem(FDeleteFlagBuffer);
  FAllocatedRecordCount = 0;
}

// Both buffers to slot_count slots; new flag bytes read as deleted. Nothing
// changes when an allocation fails.
void TVLRMemoryRecordManager::ResizeBuffers(int32_t slot_count) {
  if (slot_count <= 0) {
    FreeBuffers();
    return;
  }
  TVLRMemoryManager* manager = MemoryManager();
  const int64_t old_flag_bytes = FlagBytes(FAllocatedRecordCount);
  const int64_t new_flag_bytes = FlagBytes(slot_count);
  void* records = FRecordBuffer;
  void* flags = FDeleteFlagBuffer;
  if (records == nullptr) {
    records = manager->AllocMem(int64_t{slot_count} * FRecordBufferSize);
  } else {
    manager->ReallocMem(records, int64_t{slot_count} * FRecordBufferSize, true);
  }
  // Stored before the flags are touched, since reallocation may have moved the block. If the flag
  // allocation then fails, the member still points to the live block and the old slot count still
  // describes it.
  FRecordBuffer = static_cast<uint8_t*>(records);
  if (flags == nullptr) {
    flags = manager->GetMem(new_flag_bytes);
  } else {
    manager->ReallocMem(flags, new_flag_bytes, false);
  }
  FDeleteFlagBuffer = static_cast<uint8_t*>(flags);
  if (new_flag_bytes > old_flag_bytes) {
    std::memset(FDeleteFlagBuffer + old_flag_bytes, 0xFF, static_cast<size_t>(new_flag_bytes - old_flag_bytes));
  }
  // The unused bits of the old last byte read as deleted too.
  if (old_flag_bytes > 0 && FAllocatedRecordCount % 8 != 0 && slot_count > FAllocatedRecordCount) {
    // Growing from 10 to 12 slots adds no byte, yet slots 10 and 11 share byte 1 with slots 8 and
    // 9. 0xFF << 2 sets bits 2 to 7 and leaves the two older slots alone.
    FDeleteFlagBuffer[old_flag_bytes - 1] =
        static_cast<uint8_t>(FDeleteFlagBuffer[old_flag_bytes - 1] | (0xFF << (FAllocatedRecordCount % 8)));
  }
  // Set last, so that a failed allocation leaves the old count in force.
  FAllocatedRecordCount = slot_count;
}

// Makes sure that the slot has storage, growing in steps to spare a reallocation per row; without
// a step size it grows to exactly the slot asked for.
bool TVLRMemoryRecordManager::GrowForSlot(int32_t slot) {
  if (slot < FAllocatedRecordCount) return true;
  int64_t slot_count;
  if (FAllocRecordsBy > 0 && FAllocatedRecordCount == 0) {
    slot_count = std::max<int64_t>(FAllocRecordsBy, int64_t{slot} + 1);
  } else if (FAllocRecordsBy > 0) {
    // Growth in bytes is the larger of the step for the new total size and the distance to the
    // slot, so the slot is covered even when the step is small. With 100 slots of 50 bytes and a
    // step of 4096 bytes, 4096 / 50 adds 81 slots.
    const int64_t wanted = std::max(GetAllocBySize((int64_t{slot} + 1) * FRecordBufferSize),
                                    (int64_t{slot} - FAllocatedRecordCount + 1) * FRecordBufferSize);
    slot_count = FAllocatedRecordCount + std::max<int64_t>(wanted / FRecordBufferSize, 1);
  } else {
    slot_count = int64_t{slot} + 1;
  }
  slot_count = std::min<int64_t>(slot_count, std::numeric_limits<int32_t>::max());
  try {
    ResizeBuffers(static_cast<int32_t>(slot_count));
  } catch (const std::exception&) {
    return false;  // memory exhausted: the caller answers false
  }
  return true;
}

// ---- record-manager operations ----

void TVLRMemoryRecordManager::Empty(int32_t /*session_id*/) {
  // With the log open the buffers pass to the entry instead of being freed, so undoing brings the
  // rows back without having copied them.
  if (FUndoLogOpen && (FRecordBuffer != nullptr || FRecordCount > 0)) {
    TUndoEntry entry;
    entry.Kind = TUndoEntry::ukEmpty;
    entry.State = {FRecordCount, FFirstRecordID, FLastRecordID, FNoRecordsDeleted};
    entry.RecordBuffer = FRecordBuffer;
    entry.DeleteFlagBuffer = FDeleteFlagBuffer;
    entry.AllocatedRecordCount = FAllocatedRecordCount;
    FUndoLog.push_back(std::move(entry));
    // The entry owns the blocks from here on; a pointer kept here would let the next resize or
    // free hit memory that undo still needs.
    FRecordBuffer = nullptr;
    FDeleteFlagBuffer = nullptr;
    FAllocatedRecordCount = 0;
  } else {
    FreeBuffers();
  }
  // FNoRecordsDeleted keeps its value. If it is false, record numbers are still right and merely
  // cost a count over the bitmap.
  FRecordCount = 0;
  FFirstRecordID = 0;
  FLastRecordID = 0;
}

bool TVLRMemoryRecordManager::AddRecord(const void* record_buffer, TVLRRecordID& record_id,
                                        int32_t /*session_id*/) {
  if (record_buffer == nullptr) return false;
  int32_t slot = 0;
  // A row goes behind the last live slot and gaps are not refilled: with slots 0, 1 and 3 live,
  // the next row takes slot 4. An empty table starts again at slot 0.
  if (FRecordCount > 0) {
    if (FLastRecordID == std::numeric_limits<int32_t>::max()) return false;
    slot = FLastRecordID + 1;
  }
  if (!GrowForSlot(slot)) return false;
  try {
    // Both log calls come before the first byte of the row is written, so if one fails the rows
    // and counters are as before.
    LogSlot(slot);
    LogNewBLOBs(static_cast<const uint8_t*>(record_buffer), nullptr);
  } catch (const std::exception&) {
    return false;
  }
  std::memcpy(FRecordBuffer + int64_t{slot} * FRecordBufferSize, record_buffer, static_cast<size_t>(FRecordBufferSize));
  SetFlag(slot, false);
  if (FRecordCount == 0) {
    FFirstRecordID = slot;
    FLastRecordID = slot;
  } else {
    FFirstRecordID = std::min(FFirstRecordID, slot);
    FLastRecordID = std::max(FLastRecordID, slot);
  }
  ++FRecordCount;
  record_id = TVLRRecordID{slot, 0};
  return true;
}

bool TVLRMemoryRecordManager::UpdateRecord(const void* record_buffer, const TVLRRecordID& record_id,
                                           int32_t /*session_id*/) {
  const int32_t slot = record_id.PageNo;
  if (record_buffer == nullptr || FRecordCount == 0 || slot < FFirstRecordID || slot > FLastRecordID) return false;
  // A deleted slot inside the bounds holds no row to update.
  if (IsSlotDeleted(slot)) return false;
  uint8_t* stored = FRecordBuffer + int64_t{slot} * FRecordBufferSize;
  try {
    // Works on a copy, because RewriteBLOBValues resets markers in the new image and the caller's
    // buffer is const.
    std::vector<uint8_t> image(static_cast<const uint8_t*>(record_buffer),
                               static_cast<const uint8_t*>(record_buffer) + FRecordBufferSize);
    // The order matters: the slot's old image and the new blocks are logged while the stored row
    // still has its handles, then RewriteBLOBValues lets replaced blocks go, and only then is the
    // row overwritten.
    LogSlot(slot);
    LogNewBLOBs(image.data(), stored);
    RewriteBLOBValues(image.data(), stored);
    std::memcpy(stored, image.data(), image.size());
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool TVLRMemoryRecordManager::DeleteRecord(TVLRRecordID& record_id, int32_t /*session_id*/) {
  // Cleared even when the call then answers false.
  record_id.PageItemNo = 0;
  const int32_t slot = record_id.PageNo;
  if (FRecordCount == 0 || slot < FFirstRecordID || slot > FLastRecordID || IsSlotDeleted(slot)) return false;
  try {
    LogSlot(slot);
  } catch (const std::exception&) {
    return false;
  }
  if (FRecordCount == 1) {
    FRecordCount = 0;
    SetFlag(slot, true);
    // The slots stay allocated while the log may put the row back.
    if (!FUndoLogOpen) Empty(0);
    FFirstRecordID = 0;
    FLastRecordID = 0;
  } else {
    // At least one live row remains in this branch, so the steps to a new first or last slot
    // always find one.
    --FRecordCount;
    SetFlag(slot, true);
    if (slot == FFirstRecordID) {
      int32_t next = slot;
      StepToLiveSlot(next, true);
      FFirstRecordID = next;
    }
    if (slot == FLastRecordID) {
      int32_t prior = slot;
      StepToLiveSlot(prior, false);
      FLastRecordID = prior;
      // Deleting the last row moves the caller's id to the new last row; elsewhere it stays on the
      // deleted slot. With 0, 2 and 5 live, deleting 5 returns id 2, while deleting 0 leaves id 0
      // and moves the first bound to 2.
      record_id.PageNo = prior;
    }
  }
  // Set for a row at the end too, although the live slots may still be 0 .. n - 1. The flag may be
  // false without need, but never true with a gap, because record numbers are then taken straight
  // from slots.
  FNoRecordsDeleted = false;
  return true;
}

bool TVLRMemoryRecordManager::IsRecordExists(TVLRRecordID& record_id, int32_t /*session_id*/) {
  return FRecordCount > 0 && !IsSlotDeleted(record_id.PageNo);
}

// From a slot, the next (or prior) live slot; grrEOF (grrBOF) past the
// bounds. Slots outside the bounds are all deleted, so a walk starts at the
// nearer bound.
TVLRGetRecordResult TVLRMemoryRecordManager::StepToLiveSlot(int32_t& slot, bool forward) const {
  // With bounds 10 and 20, a step forward from 3 starts at 10 and a step back from 50 starts at
  // 20. The slot argument changes only when a live slot is found, and the 64-bit counter keeps the
  // step past the largest slot from overflowing.
  if (forward) {
    int64_t s = std::max<int64_t>(int64_t{slot} + 1, FFirstRecordID);
    for (; s <= FLastRecordID && s < FAllocatedRecordCount; ++s) {
      if (!IsSlotDeleted(s)) {
        slot = static_cast<int32_t>(s);
        return grrOK;
      }
    }
    return grrEOF;
  }
  int64_t s = std::min<int64_t>(int64_t{slot} - 1, FLastRecordID);
  for (; s >= FFirstRecordID && s >= 0; --s) {
    if (!IsSlotDeleted(s)) {
      slot = static_cast<int32_t>(s);
      return grrOK;
    }
  }
  return grrBOF;
}

void TVLRMemoryRecordManager::GetRecordBuffer(TVLRNavigationInfo& info) {
  // An empty table answers grrEOF in every mode, also for grmPrior and grmCurrent.
  if (FRecordCount == 0) {
    info.GetRecordResult = grrEOF;
    return;
  }
  int32_t slot = info.RecordID.PageNo;
  TVLRGetRecordResult result;
  // Standing before the first row, next gives that row, prior answers grrBOF and current is an
  // error. The flag is cleared only on success, so asking for prior again gives the same answer.
  // LastPosition mirrors this.
  if (info.FirstPosition) {
    result = info.GetRecordMode == grmNext ? grrOK : info.GetRecordMode == grmPrior ? grrBOF : grrError;
    if (result == grrOK) {
      slot = FFirstRecordID;
      info.FirstPosition = false;
    }
  } else if (info.LastPosition) {
    result = info.GetRecordMode == grmPrior ? grrOK : info.GetRecordMode == grmNext ? grrEOF : grrError;
    if (result == grrOK) {
      slot = FLastRecordID;
      info.LastPosition = false;
    }
  } else if (info.GetRecordMode == grmCurrent) {
    // The current row has to be live; a slot deleted since the id was taken gives grrError rather
    // than a neighbouring row.
    result = slot >= FFirstRecordID && slot <= FLastRecordID && !IsSlotDeleted(slot) ? grrOK : grrError;
  } else if (info.GetRecordMode == grmNext) {
    result = slot >= FAllocatedRecordCount - 1 ? grrEOF : StepToLiveSlot(slot, true);
  } else {
    result = slot < 1 ? grrBOF : StepToLiveSlot(slot, false);
  }
  info.GetRecordResult = result;
  // At either end or on an error, the caller's RecordID and buffer keep what they held.
  if (result != grrOK) return;
  info.RecordID = TVLRRecordID{slot, 0};
  if (info.RecordBuffer == nullptr) RaiseVLR(10019, SErrorRetreivingRecord);
  std::memcpy(info.RecordBuffer, FRecordBuffer + int64_t{slot} * FRecordBufferSize,
              static_cast<size_t>(FRecordBufferSize));
}

int64_t TVLRMemoryRecordManager::GetApproximateRecNo(const TVLRRecordID& record_id, int32_t /*session_id*/) {
  const int32_t slot = record_id.PageNo;
  if (FRecordCount == 0 || slot < FFirstRecordID || slot > FLastRecordID) return -1;
  if (FRecordCount == 1) return 1;
  // The count divides and the span multiplies, in this order; ties to even.
  const double estimate = static_cast<double>(slot - FFirstRecordID) / static_cast<double>(FRecordCount) *
                          static_cast<double>(FLastRecordID - FFirstRecordID);
  return 1 + static_cast<int64_t>(std::nearbyint(estimate));
}

// ---- BLOB values ----

void TVLRMemoryRecordManager::RewriteBLOBValues(void* source_record_buffer, void* dest_record_buffer) {
  auto* source = static_cast<uint8_t*>(source_record_buffer);
  auto* dest = static_cast<uint8_t*>(dest_record_buffer);
  // The source is the new image and the destination the stored row. A stored block is let go when
  // the new value is null or a different block marked changed; an unmarked value leaves it alone.
  for (const auto& [field_no, offset] : FBLOBFields) {
    uint8_t* source_slot = source + offset;
    uint8_t* dest_slot = dest + offset;
    const bool dest_has_value = !IsFieldNull(dest, field_no);
    const bool source_null = IsFieldNull(source, field_no);
    // A value marked changed that is the stored block itself is no new value.
    const bool source_modified = !source_null && GetBLOBSlotMarker(source_slot) == kBLOBSlotModified &&
                                 GetBLOBSlotHandle(source_slot) != GetBLOBSlotHandle(dest_slot);
    if (dest_has_value && (source_null || source_modified)) {
      ReleaseStoredBLOB(GetBLOBSlotHandle(dest_slot));
      // The stored row must not name a block that has been let go, so its handle and null flag
      // change at once.
      SetBLOBSlotHandle(dest_slot, 0);
      SetFieldNull(dest, field_no, true);
    }
    // The image is about to be stored; a marker left on it would make the value look newly changed
    // when the row is read and written back.
    if (!source_null) SetBLOBSlotMarker(source_slot, kBLOBSlotNotModified);
  }
}

void TVLRMemoryRecordManager::ReleaseStoredBLOB(uint32_t handle) {
  if (handle == 0) return;
  // The block has to outlive the change while an undo may restore the row that names it, so
  // freeing waits for CommitUndo.
  if (FUndoLogOpen) {
    LogBLOB(handle, false);
    return;
  }
  FreeBLOBBlockOfHandle(handle);
}

// ---- undo log ----

void TVLRMemoryRecordManager::LogSlot(int32_t slot) {
  // Has to run before the slot, count or bounds change, since it takes all of them as they stand.
  if (!FUndoLogOpen) return;
  TUndoEntry entry;
  entry.Kind = TUndoEntry::ukSlot;
  entry.State = {FRecordCount, FFirstRecordID, FLastRecordID, FNoRecordsDeleted};
  entry.Slot = slot;
  entry.WasDeleted = IsSlotDeleted(slot);
  // A deleted slot has no image worth keeping; undoing an add only sets its flag again.
  if (!entry.WasDeleted) {
    const uint8_t* image = FRecordBuffer + int64_t{slot} * FRecordBufferSize;
    entry.Image.assign(image, image + FRecordBufferSize);
  }
  FUndoLog.push_back(std::move(entry));
}

// The blocks a new image brings into a slot: every value of a new row
// (stored_image null), the values of an update marked changed that are not
// the stored block (RewriteBLOBValues lets those go).
void TVLRMemoryRecordManager::LogNewBLOBs(const uint8_t* record_image, const uint8_t* stored_image) {
  if (!FUndoLogOpen) return;
  for (const auto& [field_no, offset] : FBLOBFields) {
    if (IsFieldNull(record_image, field_no)) continue;
    const uint32_t handle = GetBLOBSlotHandle(record_image + offset);
    if (handle == 0) continue;
    if (stored_image != nullptr) {
      // A kept block must stay out of the log: undoing would free it while the restored row still
      // names it.
      const bool same_block = !IsFieldNull(stored_image, field_no) && GetBLOBSlotHandle(stored_image + offset) == handle;
      if (same_block || GetBLOBSlotMarker(record_image + offset) != kBLOBSlotModified) continue;
    }
    LogBLOB(handle, true);
  }
}

// Leaves State at its defaults, which is why UndoEntry returns early for both BLOB kinds.
void TVLRMemoryRecordManager::LogBLOB(uint32_t handle, bool stored_now) {
  TUndoEntry entry;
  entry.Kind = stored_now ? TUndoEntry::ukStoredBLOB : TUndoEntry::ukReleasedBLOB;
  entry.Handle = handle;
  FUndoLog.push_back(std::move(entry));
}

// The first call opens the log, and the mark is its length. If a second mark is taken after three
// entries, UndoTo(3) takes back only what came later, and UndoTo(0) takes back everything.
int64_t TVLRMemoryRecordManager::UndoMark() {
  if (!FUndoLogOpen) {
    FUndoLog.clear();
    FUndoLogOpen = true;
  }
  return static_cast<int64_t>(FUndoLog.size());
}

void TVLRMemoryRecordManager::UndoEntry(TUndoEntry& entry, bool free_stored_blobs) {
  switch (entry.Kind) {
    case TUndoEntry::ukSlot:
      if (entry.Slot < FAllocatedRecordCount) {
        if (!entry.WasDeleted) {
          std::memcpy(FRecordBuffer + int64_t{entry.Slot} * FRecordBufferSize, entry.Image.data(),
                      entry.Image.size());
        }
        SetFlag(entry.Slot, entry.WasDeleted);
      }
      break;
    case TUndoEntry::ukEmpty:
      // Buffers allocated since the Empty go first, then the old ones return. Clearing the entry's
      // pointers leaves each block with one owner.
      FreeBuffers();
      FRecordBuffer = entry.RecordBuffer;
      FDeleteFlagBuffer = entry.DeleteFlagBuffer;
      FAllocatedRecordCount = entry.AllocatedRecordCount;
      entry.RecordBuffer = nullptr;
      entry.DeleteFlagBuffer = nullptr;
      break;
    case TUndoEntry::ukStoredBLOB:
      if (free_stored_blobs) FreeBLOBBlockOfHandle(entry.Handle);
      // Returns before the counters are restored, because a BLOB entry carries no real State and
      // would reset them to zero.
      return;
    case TUndoEntry::ukReleasedBLOB:
      return;  // the block stays where the undone changes put it back
  }
  FRecordCount = entry.State.RecordCount;
  FFirstRecordID = entry.State.FirstRecordID;
  FLastRecordID = entry.State.LastRecordID;
  FNoRecordsDeleted = entry.State.NoRecordsDeleted;
}

void TVLRMemoryRecordManager::UndoTo(int64_t mark, bool free_stored_blobs) {
  if (!FUndoLogOpen) return;
  mark = std::max<int64_t>(mark, 0);
  // Newest first, since each entry describes the moment just before its own change: a slot updated
  // twice gets its oldest image last. The log stays open afterwards.
  while (static_cast<int64_t>(FUndoLog.size()) > mark) {
    UndoEntry(FUndoLog.back(), free_stored_blobs);
    FUndoLog.pop_back();
  }
}

void TVLRMemoryRecordManager::CommitUndo() {
  if (!FUndoLogOpen) return;
  // The log is taken out and closed before anything is freed, so a failure halfway cannot leave
  // entries that a later commit would free again.
  std::vector<TUndoEntry> log = std::move(FUndoLog);
  FUndoLog.clear();
  FUndoLogOpen = false;
  TVLRMemoryManager* manager = MemoryManager();
  for (TUndoEntry& entry : log) {
    if (entry.Kind == TUndoEntry::ukReleasedBLOB) FreeBLOBBlockOfHandle(entry.Handle);
    if (entry.Kind == TUndoEntry::ukEmpty) {
      manager->FreeAndNilMem(entry.RecordBuffer);
      manager->FreeAndNilMem(entry.DeleteFlagBuffer);
    }
  }
  // A table the log kept allocated after its last row went is empty now.
  if (FRecordCount == 0 && FRecordBuffer != nullptr) FreeBuffers();
}

void TVLRMemoryRecordManager::RollbackUndo(bool free_stored_blobs) {
  // Must come before the log is closed, as UndoTo does nothing on a closed one.
  UndoTo(0, free_stored_blobs);
  FUndoLogOpen = false;
}

// ---- state stream ----

void TVLRMemoryRecordManager::SaveToStream(TStream& stream) {
  // LoadFromStream reads the items in this same order. Neither row images nor the row count are
  // written here; the count grows again as AddLoadedRecord stores rows.
  SaveBufferToStream(&FAllocatedRecordCount, 4, stream, 10444);
  const uint8_t no_deletes = FNoRecordsDeleted ? 1 : 0;
  SaveBufferToStream(&no_deletes, 1, stream, 10445);
  SaveBufferToStream(&FFirstRecordID, 4, stream, 10446);
  SaveBufferToStream(&FLastRecordID, 4, stream, 10447);
  if (FAllocatedRecordCount > 0) {
    SaveBufferToStream(FDeleteFlagBuffer, static_cast<int32_t>(FlagBytes(FAllocatedRecordCount)), stream, 10448);
  }
}

void TVLRMemoryRecordManager::LoadFromStream(TStream& stream) {
  int32_t allocated = 0;
  uint8_t no_deletes = 0;
  int32_t first = 0;
  int32_t last = 0;
  // Read into locals, so a header that fails to load or to pass the checks leaves the present rows
  // in place.
  LoadBufferFromStream(&allocated, 4, stream, 10449);
  LoadBufferFromStream(&no_deletes, 1, stream, 10450);
  LoadBufferFromStream(&first, 4, stream, 10451);
  LoadBufferFromStream(&last, 4, stream, 10452);
  // Checked before anything is allocated: bounds within the slots, and the
  // bitmap in the stream.
  const bool bounds_fit = allocated == 0 ? first == 0 && last == 0 : 0 <= first && first <= last && last < allocated;
  if (allocated < 0 || !bounds_fit) RaiseVLR(20111, SInvalidRecordBounds, {first, last, allocated});
  RequireStreamBytes(stream, FlagBytes(allocated), 10453);
  // Old log entries describe the buffers being replaced and could not be undone onto the new ones,
  // so they are settled first.
  CommitUndo();
  FreeBuffers();
  FRecordCount = 0;
  FFirstRecordID = 0;
  FLastRecordID = 0;
  try {
    ResizeBuffers(allocated);
    if (allocated > 0) {
      LoadBufferFromStream(FDeleteFlagBuffer, static_cast<int32_t>(FlagBytes(allocated)), stream, 10453);
    }
  } catch (...) {
    // A failure here leaves an empty manager with zero count and bounds, not half a bitmap.
    FreeBuffers();
    throw;
  }
  FFirstRecordID = first;
  FLastRecordID = last;
  FNoRecordsDeleted = no_deletes != 0;
  FLoadingRecordInfo = TVLRLoadingRecordsInfo{};
  NormalizeLoadedFlags();
}

// A loaded bitmap is made to agree with the bounds and the no-deletes flag:
// slots outside the bounds hold no row, and record numbers equal slots only
// while the live slots are exactly 0 .. n - 1.
void TVLRMemoryRecordManager::NormalizeLoadedFlags() {
  if (FAllocatedRecordCount == 0) return;
  for (int32_t s = 0; s < FFirstRecordID; ++s) SetFlag(s, true);
  // Runs to the end of the last byte, past the last slot: with 10 slots and last slot 7 it sets
  // bits 8 to 15. LiveSlotCount relies on the unused bits being set.
  for (int64_t s = int64_t{FLastRecordID} + 1; s < FlagBytes(FAllocatedRecordCount) * 8; ++s) {
    FDeleteFlagBuffer[s / 8] = static_cast<uint8_t>(FDeleteFlagBuffer[s / 8] | 1 << (s % 8));
  }
  if (!FNoRecordsDeleted) return;
  // A first live slot above 0 is itself a gap, so the flag cannot hold and the scan is not needed.
  if (FFirstRecordID != 0) {
    FNoRecordsDeleted = false;
    return;
  }
  for (int32_t s = 0; s <= FLastRecordID; ++s) {
    if (IsSlotDeleted(s)) {
      FNoRecordsDeleted = false;
      return;
    }
  }
}

int64_t TVLRMemoryRecordManager::LiveSlotCount() const {
  // Reads the bitmap, not FRecordCount, so right after LoadFromStream it tells how many rows are
  // still to come. Ten live slots have flag bytes 0x00 and 0xFC, which give 8 + 2.
  int64_t live = 0;
  const int64_t bytes = FlagBytes(FAllocatedRecordCount);
  for (int64_t i = 0; i < bytes; ++i) live += FBitsTable[FDeleteFlagBuffer[i]];
  // Unused bits of the last byte are set, so they add nothing.
  return live;
}

void TVLRMemoryRecordManager::ForEachRecord(const std::function<void(uint8_t* image)>& visit) {
  // The visitor gets a copy in one reused buffer: its changes do not reach the stored row, and the
  // pointer must not be kept after the call.
  std::vector<uint8_t> image(static_cast<size_t>(FRecordBufferSize));
  TVLRNavigationInfo info;
  info.RecordBuffer = image.data();
  info.FirstPosition = true;
  info.GetRecordMode = grmNext;
  for (GetRecordBuffer(info); info.GetRecordResult == grrOK; GetRecordBuffer(info)) visit(image.data());
}

void TVLRMemoryRecordManager::AddLoadedRecord(const void* record_buffer, TVLRRecordID& record_pos) {
  TVLRLoadingRecordsInfo& at = FLoadingRecordInfo;
  const auto advance = [&at] {
    if (++at.BitNo == 8) {
      at.BitNo = 0;
      ++at.ByteNo;
    }
  };
  // A negative PageNo starts at slot 0. Any other value only means "go on": the place comes from
  // FLoadingRecordInfo, not from the id passed in.
  if (record_pos.PageNo < 0) {
    at = TVLRLoadingRecordsInfo{};
  } else {
    advance();
  }
  // Every position is checked against the slots, and the loaded bounds,
  // before its flag is read.
  const auto position = [&at, this] {
    const int64_t pos = int64_t{at.ByteNo} * 8 + at.BitNo;
    if (at.ByteNo > FAllocatedRecordCount / 8) RaiseVLR(10454, SInvalidRecordNo, {at.ByteNo});
    if (pos >= FAllocatedRecordCount || pos > FLastRecordID) RaiseVLR(10847, SInvalidRecordNo, {FAllocatedRecordCount});
    return pos;
  };
  int64_t pos = position();
  if (!FNoRecordsDeleted) {
    // Skips slots marked deleted, so rows land where they were saved: with a first flag byte of
    // 0x02 they go to slots 0, 2, 3 and so on. When no rows were deleted, NormalizeLoadedFlags has
    // already ruled out gaps.
    while ((FDeleteFlagBuffer[at.ByteNo] >> at.BitNo & 1) != 0) {
      advance();
      pos = position();
    }
  }
  std::memcpy(FRecordBuffer + pos * FRecordBufferSize, record_buffer, static_cast<size_t>(FRecordBufferSize));
  SetFlag(static_cast<int32_t>(pos), false);
  ++FRecordCount;
  record_pos = TVLRRecordID{static_cast<int32_t>(pos), 0};
}

// ---- record numbers ----

int64_t GetSlotByRecNo(const TVLRMemoryRecordManager& manager, int64_t n) {
  // Here n counts from 0, while GetRecNoBySlot answers from 1.
  if (n < 0 || n >= manager.RecordCount()) return -1;
  if (manager.NoRecordsDeleted()) return n;
  const int32_t allocated = manager.AllocatedRecordCount();
  const int64_t bytes = (int64_t{allocated} + 7) / 8;
  int64_t live = 0;
  int64_t byte_no = 0;
  for (;; ++byte_no) {
    if (byte_no >= bytes) RaiseVLR(10457, SInvalidSlotBitNo, {byte_no * 8, allocated});
    const uint8_t flags = manager.FlagByte(byte_no);
    // Skips whole bytes until the one holding live row n. With 16 slots, flag bytes 0x05 and 0x00
    // and n = 7, byte 0 holds 6 live rows and is passed; in byte 1, slot 8 is row 6 and slot 9 is
    // row 7, the answer.
    if (live + manager.BitsTable(flags) > n) break;
    live += manager.BitsTable(flags);
  }
  for (int64_t slot = byte_no * 8; slot < allocated && slot < byte_no * 8 + 8; ++slot) {
    if (manager.IsSlotDeleted(slot)) continue;
    if (live == n) return slot;
    ++live;
  }
  RaiseVLR(10457, SInvalidSlotBitNo, {byte_no * 8 + 8, allocated});
}

int64_t GetRecNoBySlot(const TVLRMemoryRecordManager& manager, int64_t slot) {
  if (slot < 0 || slot >= manager.AllocatedRecordCount()) return -1;
  if (manager.NoRecordsDeleted()) return slot + 1;
  int64_t live = 0;
  // Adds up the whole bytes before the slot, then tests the slots of its own byte one by one. With
  // flag bytes 0x05 and 0x00, slot 9 gives 6 + 2 = 8. A deleted slot gets the number of the live
  // row before it: slot 2 gives 1.
  for (int64_t byte_no = 0; byte_no < slot / 8; ++byte_no) live += manager.BitsTable(manager.FlagByte(byte_no));
  for (int64_t s = slot / 8 * 8; s <= slot; ++s) {
    if (!manager.IsSlotDeleted(s)) ++live;
  }
  return live;
}

}  // namespace vlr
