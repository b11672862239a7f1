/*
 * Reads and writes the parts of a BLOB slot in little-endian order and keeps the table that turns
 * a slot's 32-bit handle into a block address. Record id and handle share the slot's first bytes,
 * so writing one overwrites the other, while the marker stays untouched. A block is registered,
 * its handle is stored in a slot, and the handle is later released alone or freed together with
 * its block.
 */
#include "dbengine/tables/vlr_blob_slot.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "dbengine/foundation/vlr_engine_settings.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/foundation/vlr_memory_manager.h"

namespace vlr {

namespace {

// Handle h stands for Blocks[h - 1]; a free entry holds null.
struct THandleTable {
  std::mutex Lock;
  // Entries are set to null but not erased, since removing one would shift the blocks behind it
  // and change their handles.
  std::vector<void*> Blocks;      // guarded by Lock
  std::vector<uint32_t> FreeHandles;  // guarded by Lock
};

THandleTable& Handles() {
  // Built on the first call; the language makes this initialization safe between threads.
  static THandleTable table;
  return table;
}

}  // namespace

TVLRRecordID GetBLOBSlotRecordID(const void* slot) {
  const auto* bytes = static_cast<const uint8_t*>(slot);
  return TVLRRecordID{GetLE<int32_t>(bytes), GetLE<uint16_t>(bytes + 4)};
}

void SetBLOBSlotRecordID(void* slot, const TVLRRecordID& record_id) {
  auto* bytes = static_cast<uint8_t*>(slot);
  PutLE(bytes, record_id.PageNo);
  PutLE(bytes + 4, record_id.PageItemNo);
}

uint32_t GetBLOBSlotHandle(const void* slot) { return GetLE<uint32_t>(static_cast<const uint8_t*>(slot)); }

void SetBLOBSlotHandle(void* slot, uint32_t handle) { PutLE(static_cast<uint8_t*>(slot), handle); }

uint16_t GetBLOBSlotMarker(const void* slot) {
  return GetLE<uint16_t>(static_cast<const uint8_t*>(slot) + kBLOBSlotMarkerOffset);
}

void SetBLOBSlotMarker(void* slot, uint16_t marker) {
  PutLE(static_cast<uint8_t*>(slot) + kBLOBSlotMarkerOffset, marker);
}

uint32_t RegisterBLOBBlock(void* block) {
  THandleTable& table = Handles();
  std::lock_guard<std::mutex> guard(table.Lock);
  // Released handles are used again, latest first: with blocks 1 to 3 registered, releasing 2
  // makes the next registration return 2, and the one after it 4.
  if (!table.FreeHandles.empty()) {
    const uint32_t handle = table.FreeHandles.back();
    table.FreeHandles.pop_back();
    table.Blocks[handle - 1] = block;
    return handle;
  }
  table.Blocks.push_back(block);
  // The size after the append is the new index plus 1, so the first block gets 1 and 0 stays free
  // to mean none.
  return static_cast<uint32_t>(table.Blocks.size());
}

void* BLOBBlockOfHandle(uint32_t handle) {
  THandleTable& table = Handles();
  std::lock_guard<std::mutex> guard(table.Lock);
  if (handle == 0 || handle > table.Blocks.size()) return nullptr;
  return table.Blocks[handle - 1];
}

void ReleaseBLOBBlockHandle(uint32_t handle) {
  THandleTable& table = Handles();
  std::lock_guard<std::mutex> guard(table.Lock);
  // The null test keeps a handle released twice from entering FreeHandles twice, which would later
  // give two blocks the same handle.
  if (handle == 0 || handle > table.Blocks.size() || table.Blocks[handle - 1] == nullptr) return;
  table.Blocks[handle - 1] = nullptr;
  table.FreeHandles.push_back(handle);
}

void FreeBLOBBlockOfHandle(uint32_t handle) {
  void* block = BLOBBlockOfHandle(handle);
  if (block == nullptr) return;
  // The handle is forgotten before the memory goes, so a later lookup cannot return the address of
  // a freed block.
  ReleaseBLOBBlockHandle(handle);
  TVLRMemoryManager* manager = MemoryManager();
  if (EncryptionInUse()) {
    try {
      std::memset(block, 0, static_cast<size_t>(manager->GetMemoryBufferSize(block)));
    } catch (const EVLRException&) {
      // The block is freed all the same.
    }
  }
  manager->FreeAndNilMem(block);
}

}  // namespace vlr
