// A list of names (table names, comments, view texts, stored-function names
// and texts) kept in one buffer that is also its stored form.
//
// Stored form (all integers signed 32-bit little-endian):
//   offset  size  field
//   0       4     TotalSize: bytes of the whole form, this field included
//                 (8 when empty)
//   4       4     Count: number of names
//   8       ...   Count entries, each a Length (4 bytes: the name's byte
//                 length, 2 per UTF-16 unit) and Length bytes of UTF-16LE
//                 text, no terminator
#pragma once

#include <cstdint>

#include "platform/rtl/streams.h"
#include "platform/rtl/types.h"
#include "vlr_integer_array.h"

namespace vlr {

// Not thread-safe: the owner serializes access. The engine's memory manager
// must be held for the array's lifetime.
class TVLRObjectNameArray {
 public:
  TVLRObjectNameArray();
  ~TVLRObjectNameArray();
  TVLRObjectNameArray(const TVLRObjectNameArray&) = delete;
  TVLRObjectNameArray& operator=(const TVLRObjectNameArray&) = delete;

  int32_t Count() const { return FItemOffsets.ItemCount(); }
  // The stored form (TotalSize bytes).
  const uint8_t* Buffer() const { return FBuffer; }

  void Clear();
  void Add(WideStringView name);
  // The empty text outside 0 .. Count - 1.
  WideString GetString(int32_t item_index) const;
  // Replaces a name in place; nothing outside the range.
  void SetString(int32_t item_index, WideStringView name);
  // Nothing outside the range.
  void Delete(int32_t item_index);
  // Null does nothing; otherwise a copy of source's names.
  void Assign(const TVLRObjectNameArray* source);

  // With count_size only returns TotalSize; otherwise writes the stored form
  // (stream error 11954) and returns 0.
  int32_t SaveToStream(TStream& stream, bool count_size) const;
  // Replaces the names from a stored form; a TotalSize of 0 or less loads
  // the empty array. Errors leave the array unchanged: 11955 when the size
  // cannot be read, 11956 when the stream holds less than TotalSize or the
  // counts and lengths do not fit inside it.
  void LoadFromStream(TStream& stream);

 private:
  int32_t TotalSize() const;
  void SetTotalSize(int32_t value);
  void SetCount(int32_t value);
  int32_t LengthAt(int32_t offset) const;
  // Sizes the block for a form of new_total bytes (growing by steps, cutting
  // when more than a tenth would lie idle) and stores TotalSize.
  void Resize(int64_t new_total);
  // Moves the bytes from offset to the end of the form by delta.
  void ShiftTail(int32_t offset, int32_t delta);
  void WriteEntry(int32_t offset, WideStringView name);

  TVLRIntegerArray FItemOffsets{0, 10, 100};  // offset of each name's Length field
  uint8_t* FBuffer = nullptr;
  int32_t FAllocatedSize = 0;
};

}  // namespace vlr
