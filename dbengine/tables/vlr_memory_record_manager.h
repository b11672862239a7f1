// The rows of a memory table (TVLRMemoryRecordManager): one block of
// fixed-size slots, one slot per row, and a bitmap flagging the slots that
// hold no row. A row's address is its slot: TVLRRecordID {slot, 0}.
//
//   FRecordBuffer     FAllocatedRecordCount x FRecordBufferSize bytes; slot n
//                     at n x FRecordBufferSize, the table's in-memory record
//                     image
//   FDeleteFlagBuffer ceil(FAllocatedRecordCount / 8) bytes; bit (n mod 8) of
//                     byte (n div 8) set = slot n holds no row. Bytes added by
//                     growth, and bits past the last slot, are set.
//
// Invariants (empty: no rows, FFirstRecordID = FLastRecordID = 0):
//   1. every live slot lies in FFirstRecordID .. FLastRecordID, and both
//      bounds are live while the table holds rows;
//   2. FRecordCount = the number of clear flags;
//   3. while FNoRecordsDeleted, the live slots are exactly 0 .. count - 1,
//      so a row's number is its slot + 1.
// A new row always takes the slot after FLastRecordID (0 in an empty
// table): deleted slots below the highest live one are not reused while the
// table holds rows.
//
// State stream (little-endian; write / read codes):
//   AllocatedRecordCount  Int32                      10444 / 10449
//   NoRecordsDeleted      UInt8                      10445 / 10450
//   FirstRecordID         Int32                      10446 / 10451
//   LastRecordID          Int32                      10447 / 10452
//   delete-flag bitmap    ceil(count / 8) bytes,     10448 / 10453
//                         only for a count above 0
// The rows follow it in the table's stream and come back one by one through
// AddLoadedRecord.
//
// Undo log. The manager keeps no versions of rows; instead, while a log is
// open, every change records what it replaced, so that a rollback, or a
// failed write, puts back the rows, the bounds and the flags as they stood
// at a mark:
//   UndoMark      opens the log when it is closed; returns the mark of now
//   UndoTo(mark)  undoes everything after the mark; the log stays open
//   CommitUndo    frees the BLOB blocks whose release waited, closes the log
//   RollbackUndo  UndoTo(0), closes the log
// BLOB blocks: a stored block that a change lets go (an update replacing or
// clearing the value, a deleted row) is not freed while the log is open,
// since undoing the change puts the block back into its slot; CommitUndo
// frees it. A block a change stored into a slot is freed when that change is
// undone, unless the undo keeps stored blocks: a failed operation's new
// values still belong to the caller's record buffer. Slot growth is kept
// (the slots stay flagged).
//
// Not thread-safe: the table's locks serialize every call (one writer at a
// time, so there is one log per table). The engine's memory manager must be
// held for the manager's lifetime.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dbengine/tables/vlr_base_record_manager.h"

namespace vlr {

class TVLRTableData;

// The place of AddLoadedRecord in the delete-flag bitmap.
struct TVLRLoadingRecordsInfo {
  int32_t BitNo = 0;
  int32_t ByteNo = 0;
};

class TVLRMemoryRecordManager : public TVLRBaseRecordManager {
 public:
  // 10011 for a record size of 0 (or less). The BLOB fields are those of the
  // table's field manager as it stands now; table_data may be null (no BLOB
  // fields).
  TVLRMemoryRecordManager(TVLRTableData* table_data, int32_t record_buffer_size, int32_t alloc_records_by);
  // Empties the manager; the BLOB blocks still in rows are the table's.
  ~TVLRMemoryRecordManager() override;

  // ---- record-manager operations, in slot order ----
  // Frees both buffers; the record count and both bounds become 0. Logged
  // while the log is open.
  void Empty(int32_t session_id) override;
  // The slot after FLastRecordID (0 when empty). False, with nothing
  // changed, when the slots cannot grow.
  bool AddRecord(const void* record_buffer, TVLRRecordID& record_id, int32_t session_id) override;
  // False for a slot outside the bounds or not live. The stored BLOB values
  // are rewritten first (RewriteBLOBValues).
  bool UpdateRecord(const void* record_buffer, const TVLRRecordID& record_id, int32_t session_id) override;
  // False for an empty table, a slot outside the bounds or already deleted.
  // When the last slot goes, record_id receives the new last slot.
  bool DeleteRecord(TVLRRecordID& record_id, int32_t session_id) override;
  bool IsRecordExists(TVLRRecordID& record_id, int32_t session_id) override;
  // Storage order; SessionID and IndexID are not used. 10019 when a row is
  // reached but there is no buffer to copy it to.
  void GetRecordBuffer(TVLRNavigationInfo& info) override;
  // -1 for an empty table or a slot outside the bounds.
  int64_t GetApproximateRecNo(const TVLRRecordID& record_id, int32_t session_id) override;
  // Reads the state and sizes both buffers to its slot count. Bounds that do
  // not fit the slots are refused (20111); flags outside the bounds are set,
  // and a no-deletes flag the bitmap contradicts is dropped. A failure
  // leaves the manager empty.
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;
  // Places the next loaded row (record_pos.PageNo -1 for the first) into the
  // next live slot of the loaded bitmap and counts it; 10454 / 10847 when no
  // live slot is left.
  void AddLoadedRecord(const void* record_buffer, TVLRRecordID& record_pos) override;

  // For each BLOB field: a stored value the new image clears or replaces (it
  // is NULL or marked modified there) is let go and dest's field becomes
  // NULL; the new image's marker becomes not modified.
  void RewriteBLOBValues(void* source_record_buffer, void* dest_record_buffer);

  // ---- undo log ----
  bool UndoLogOpen() const { return FUndoLogOpen; }
  int64_t UndoMark();
  void UndoTo(int64_t mark, bool free_stored_blobs = true);
  void CommitUndo();
  void RollbackUndo(bool free_stored_blobs = true);
  // A stored BLOB block let go by the table (a deleted row's values, rows
  // emptied): freed now, or at CommitUndo while the log is open.
  void ReleaseStoredBLOB(uint32_t handle);

  // The live slots in the state's bitmap (what a load must place).
  int64_t LiveSlotCount() const;
  // visit(image) for every live row in slot order, with a copy of its image
  // (which visit may change).
  void ForEachRecord(const std::function<void(uint8_t* image)>& visit);
  int32_t AllocatedRecordCount() const { return FAllocatedRecordCount; }
  int32_t AllocRecordsBy() const { return FAllocRecordsBy; }
  int32_t FirstRecordID() const { return FFirstRecordID; }
  int32_t LastRecordID() const { return FLastRecordID; }
  bool NoRecordsDeleted() const { return FNoRecordsDeleted; }
  int64_t RecordCount() const { return FRecordCount; }
  // Whether slot n holds no row (slots outside the block hold none).
  bool IsSlotDeleted(int64_t slot) const;
  // Flag byte byte_no. REQUIRES: byte_no < ceil(AllocatedRecordCount / 8).
  uint8_t FlagByte(int64_t byte_no) const { return FDeleteFlagBuffer[byte_no]; }
  // The live-slot count of each flag byte value.
  uint8_t BitsTable(uint8_t flag_byte) const { return FBitsTable[flag_byte]; }
  // The image in a slot, or null outside the block.
  const uint8_t* SlotImage(int64_t slot) const;

 private:
  struct TUndoEntry;
  struct TSavedState;

  void SetFlag(int32_t slot, bool deleted);
  // Grows the block to hold slot; false when it cannot.
  bool GrowForSlot(int32_t slot);
  void ResizeBuffers(int32_t slot_count);
  void FreeBuffers();
  // Steps from slot in one direction to the next live slot within the bounds.
  TVLRGetRecordResult StepToLiveSlot(int32_t& slot, bool forward) const;
  void LogSlot(int32_t slot);
  void LogNewBLOBs(const uint8_t* record_image, const uint8_t* stored_image);
  void LogBLOB(uint32_t handle, bool stored_now);
  void UndoEntry(TUndoEntry& entry, bool free_stored_blobs);
  void NormalizeLoadedFlags();

  TVLRTableData* LTableData;  // not owned
  uint8_t* FRecordBuffer = nullptr;
  uint8_t* FDeleteFlagBuffer = nullptr;
  int32_t FAllocatedRecordCount = 0;
  int32_t FAllocRecordsBy;
  int32_t FFirstRecordID = 0;
  int32_t FLastRecordID = 0;
  std::array<uint8_t, 256> FBitsTable{};
  bool FNoRecordsDeleted = true;
  TVLRLoadingRecordsInfo FLoadingRecordInfo;
  // Memory offsets of the BLOB fields' slots, with their field numbers.
  std::vector<std::pair<int32_t, int32_t>> FBLOBFields;
  bool FUndoLogOpen = false;
  std::vector<TUndoEntry> FUndoLog;
};

// The slot of the 0-based record number n (storage order), or -1 when n is
// negative or not below the record count. 10457 when the flags run out.
int64_t GetSlotByRecNo(const TVLRMemoryRecordManager& manager, int64_t n);
// The 1-based record number of a slot, or -1 for a slot outside the block.
int64_t GetRecNoBySlot(const TVLRMemoryRecordManager& manager, int64_t slot);

}  // namespace vlr
