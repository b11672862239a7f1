// The 8-byte BLOB slot of an in-memory record image (vlr_field_def.h) and
// the process-wide handles that stand in it for in-memory BLOB blocks.
//
// Slot (little-endian):
//   offset  size  meaning
//   0       6     the stored value's TVLRRecordID (PageNo Int32,
//                 PageItemNo UInt16), while the value lives outside the row
//   0       4     or the handle of the in-memory BLOB block (0 = none), once
//                 the value is held in memory (always in a memory table)
//   6       2     marker: 0x0F0F changed in memory, 0xF0F0 not
//
// A 64-bit address does not fit the slot's 4 bytes, so the slot keeps a
// 32-bit handle that the process-wide table maps to the block. No file or
// stream carries a handle: stored forms hold record ids or positions.
//
// Thread safety: handles are registered, looked up and released from any
// thread under the table's lock. The blocks themselves belong to whoever
// registered them.
#pragma once

#include <cstdint>

#include "dbengine/foundation/vlr_record_id_array.h"

namespace vlr {

inline constexpr int32_t kBLOBSlotSize = 8;
inline constexpr int32_t kBLOBSlotMarkerOffset = 6;
inline constexpr uint16_t kBLOBSlotModified = 0x0F0F;
inline constexpr uint16_t kBLOBSlotNotModified = 0xF0F0;

// An in-memory BLOB block: block count (4), uncompressed size (8), then the
// stored bytes.
inline constexpr int32_t kBLOBBlockHeaderSize = 12;

TVLRRecordID GetBLOBSlotRecordID(const void* slot);
void SetBLOBSlotRecordID(void* slot, const TVLRRecordID& record_id);
uint32_t GetBLOBSlotHandle(const void* slot);
void SetBLOBSlotHandle(void* slot, uint32_t handle);
uint16_t GetBLOBSlotMarker(const void* slot);
void SetBLOBSlotMarker(void* slot, uint16_t marker);

// A new handle for block, never 0; handles of released blocks are used
// again.
uint32_t RegisterBLOBBlock(void* block);
// The block of a handle; null for 0 and for a handle not registered.
void* BLOBBlockOfHandle(uint32_t handle);
// Forgets the handle (the block is not freed); 0 and unknown handles are
// ignored.
void ReleaseBLOBBlockHandle(uint32_t handle);
// Frees the handle's block through the engine's memory manager, zero-filled
// first while EncryptionInUse (a block whose size cannot be read is freed
// unwiped), and forgets the handle; 0 and unknown handles
// are ignored.
void FreeBLOBBlockOfHandle(uint32_t handle);

}  // namespace vlr
