/*
 * Keeps names packed end to end in one block that doubles as the stored form, with a parallel list
 * of entry offsets for direct access. Count comes from that list, and Add and Delete copy it into
 * the header once the list has changed. Edits that change a name's size move the entries behind
 * it, correct their offsets and go through Resize, which looks after both the capacity and the
 * stored TotalSize. Loading builds a new block and offset list on the side and puts them in place
 * after the last check.
 */
#include "vlr_object_name_array.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "vlr_container_memory_internal.h"
#include "vlr_container_messages.h"
#include "vlr_exception.h"
#include "vlr_little_endian_internal.h"
#include "vlr_messages.h"
#include "vlr_stream_routines.h"

namespace vlr {

namespace {

// The two header integers, and so also the offset of the first entry.
constexpr int32_t kEmptySize = 8;

// How much a block of n used bytes grows at least.
int64_t GrowthStep(int64_t n) {
  if (n < 128) return 128;
  if (n < 512) return 256;
  if (n < 1024) return 512;
  if (n < 5120) return 1024;
  if (n < 51200) return 5120;
  if (n <= 102400) return 10240;
  return 102400;
}

// The Length field plus two bytes per UTF-16 unit: a name of three units takes 10 bytes. The sum
// is formed in 64 bits so that an oversized name is caught before the narrowing, and the margin of
// 16 leaves room for the header.
int32_t EntrySize(WideStringView name) {
  const int64_t size = 4 + 2 * static_cast<int64_t>(name.size());
  if (size > std::numeric_limits<int32_t>::max() - 16) throw ERangeError(SRangeError);
  return static_cast<int32_t>(size);
}

}  // namespace

TVLRObjectNameArray::TVLRObjectNameArray() { Clear(); }

TVLRObjectNameArray::~TVLRObjectNameArray() { DropContainerBlock(FBuffer); }

int32_t TVLRObjectNameArray::TotalSize() const { return GetLE<int32_t>(FBuffer); }
void TVLRObjectNameArray::SetTotalSize(int32_t value) { PutLE(FBuffer, value); }
void TVLRObjectNameArray::SetCount(int32_t value) { PutLE(FBuffer + 4, value); }
int32_t TVLRObjectNameArray::LengthAt(int32_t offset) const { return GetLE<int32_t>(FBuffer + offset); }

void TVLRObjectNameArray::Resize(int64_t new_total) {
  if (new_total > std::numeric_limits<int32_t>::max()) throw ERangeError(SRangeError);
  const int64_t used = FBuffer == nullptr ? 0 : TotalSize();
  int64_t allocated = FAllocatedSize;
  if (new_total > allocated) {
    // With 8 bytes allocated, a new total of 22 adds max(14, 128) and gives 136.
    allocated += std::max(new_total - allocated, GrowthStep(new_total));
    allocated = std::min<int64_t>(allocated, std::numeric_limits<int32_t>::max());
  } else if (new_total < used && 10 * (allocated - new_total) > allocated) {
    // Going from 22 to 8 bytes in a block of 136 leaves 128 idle; 1280 > 136, so the block is cut
    // to exactly 8.
    allocated = new_total;
  }
  if (allocated != FAllocatedSize) {
    ReallocContainerBlock(FBuffer, allocated, false);
    FAllocatedSize = static_cast<int32_t>(allocated);
  }
  // The field lives inside the block, so it is stored after the block has its new size; an
  // exception above leaves the old total standing.
  SetTotalSize(static_cast<int32_t>(new_total));
}

// TotalSize must still be the size before the edit, so callers shrink the form afterwards. Source
// and target may overlap, hence memmove.
void TVLRObjectNameArray::ShiftTail(int32_t offset, int32_t delta) {
  const int32_t total = TotalSize();
  std::memmove(FBuffer + offset + delta, FBuffer + offset, static_cast<size_t>(total - offset));
}

void TVLRObjectNameArray::WriteEntry(int32_t offset, WideStringView name) {
  PutLE(FBuffer + offset, static_cast<int32_t>(2 * name.size()));
  PutUtf16LE(FBuffer + offset + 4, name);
}

void TVLRObjectNameArray::Clear() {
  if (FBuffer == nullptr) {
    FBuffer = static_cast<uint8_t*>(ContainerMemory().GetMem(kEmptySize));
    FAllocatedSize = kEmptySize;
    // Resize reads the old total from the block, so a new block needs it first.
    SetTotalSize(kEmptySize);
  }
  Resize(kEmptySize);
  SetCount(0);
  FItemOffsets.SetSize(0);
}

void TVLRObjectNameArray::Add(WideStringView name) {
  const int32_t entry = EntrySize(name);
  int32_t offset = kEmptySize;
  if (Count() > 0) {
    const int32_t last = FItemOffsets.Items(Count() - 1);
    // After names of 2 and 1 units the entries start at 8 and 16, and the next one goes to 16 + 4
    // + 2 = 22.
    offset = last + 4 + LengthAt(last);
  }
  const int32_t total = TotalSize();
  Resize(int64_t{total} + entry);
  try {
    FItemOffsets.Append(offset);
  } catch (...) {
    // The stored form keeps its size; the larger block serves the next Add.
    SetTotalSize(total);
    throw;
  }
  WriteEntry(offset, name);
  SetCount(Count());
}

WideString TVLRObjectNameArray::GetString(int32_t item_index) const {
  if (item_index < 0 || item_index >= Count()) return WideString();
  const int32_t offset = FItemOffsets.Items(item_index);
  return GetUtf16LE(FBuffer + offset + 4, static_cast<size_t>(LengthAt(offset) / 2));
}

void TVLRObjectNameArray::SetString(int32_t item_index, WideStringView name) {
  if (item_index < 0 || item_index >= Count()) return;
  const int32_t offset = FItemOffsets.Items(item_index);
  const int32_t old_entry = 4 + LengthAt(offset);
  // Replacing a name of 2 units by one of 4 gives 12 - 8 = 4: the entries behind it move up by 4
  // bytes.
  const int32_t delta = EntrySize(name) - old_entry;
  if (delta != 0) {
    const int32_t tail = offset + old_entry;
    if (delta > 0) {
      Resize(int64_t{TotalSize()} + delta);
      // TotalSize already counts the grown entry: move the old tail's bytes.
      std::memmove(FBuffer + tail + delta, FBuffer + tail, static_cast<size_t>(TotalSize() - delta - tail));
    } else {
      // Shrinking moves the tail first, because Resize may cut off the bytes where it still lies.
      ShiftTail(tail, delta);
      Resize(int64_t{TotalSize()} + delta);
    }
    for (int32_t i = item_index + 1; i < Count(); ++i) FItemOffsets.Items(i) += delta;
  }
  WriteEntry(offset, name);
}

void TVLRObjectNameArray::Delete(int32_t item_index) {
  if (item_index < 0 || item_index >= Count()) return;
  const int32_t offset = FItemOffsets.Items(item_index);
  const int32_t entry = 4 + LengthAt(offset);
  ShiftTail(offset + entry, -entry);
  FItemOffsets.Delete(item_index);
  // The list is already one shorter, so item_index is now the name that followed the deleted one.
  for (int32_t i = item_index; i < Count(); ++i) FItemOffsets.Items(i) -= entry;
  Resize(int64_t{TotalSize()} - entry);
  SetCount(Count());
}

void TVLRObjectNameArray::Assign(const TVLRObjectNameArray* source) {
  if (source == nullptr || source == this) return;
  if (source->Count() == 0) {
    Clear();
    return;
  }
  Resize(source->TotalSize());
  // The header comes along, Count included, and the offsets stay valid because they are relative
  // to the start of the block.
  std::memcpy(FBuffer, source->FBuffer, static_cast<size_t>(source->TotalSize()));
  FItemOffsets.Assign(source->FItemOffsets);
}

int32_t TVLRObjectNameArray::SaveToStream(TStream& stream, bool count_size) const {
  if (count_size) return TotalSize();
  SaveBufferToStream(FBuffer, TotalSize(), stream, 11954);
  return 0;
}

void TVLRObjectNameArray::LoadFromStream(TStream& stream) {
  uint8_t size_bytes[4];
  LoadBufferFromStream(size_bytes, 4, stream, 11955);
  const int32_t total = GetLE<int32_t>(size_bytes);
  if (total <= 0) {
    Clear();
    return;
  }
  // Sizes from the stream are checked before anything is allocated or read.
  if (total < kEmptySize) RaiseVLR(11956, SInvalidObjectNameArray, {total, 0});
  RequireStreamBytes(stream, total - 4, 11956);
  TContainerBlock block(ContainerMemory().GetMem(total), total);
  std::memcpy(block.Data(), size_bytes, 4);
  LoadBufferFromStream(block.Data() + 4, total - 4, stream, 11956);

  const int32_t count = GetLE<int32_t>(block.Data() + 4);
  // An entry takes at least its 4-byte Length, so a total of 22 admits no more than (22 - 8) / 4 =
  // 3 names.
  if (count < 0 || count > (total - kEmptySize) / 4) RaiseVLR(11956, SInvalidObjectNameArray, {total, count});
  TVLRIntegerArray offsets(0, 10, 100);
  int64_t offset = kEmptySize;
  for (int32_t i = 0; i < count; ++i) {
    // -1 marks a Length field that would itself run past the end, so one test rejects it together
    // with a negative stored length. The 64-bit sums cannot overflow on a huge length.
    const int64_t length = offset + 4 <= total ? GetLE<int32_t>(block.Data() + offset) : -1;
    if (length < 0 || offset + 4 + length > total) RaiseVLR(11956, SInvalidObjectNameArray, {total, count});
    offsets.Append(static_cast<int32_t>(offset));
    offset += 4 + length;
  }

  FreeContainerBlock(FBuffer);
  FBuffer = static_cast<uint8_t*>(block.Release());
  // The loaded block has no spare room, so the next Add reallocates.
  FAllocatedSize = total;
  FItemOffsets = std::move(offsets);
}

}  // namespace vlr
