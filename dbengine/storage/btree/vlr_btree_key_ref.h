// The key layout of one index (TVLRBTreeKeyRef): which bytes of a record
// buffer form a key, how keys are built and how two keys compare.
//
// A key is FKeySize bytes: for each index column in order a flag byte
// (exactly 1 = null, 0 = a value follows) and the column's in-memory bytes
// copied unchanged from the record buffer (text with its terminator).
// Keys compare column by column over the leading FCompareFieldCount columns:
// nulls first and equal to each other, values by CompareFieldData (the
// engine's one order of stored values), a descending column negated.
//
// Not thread-safe: built once when the index is created or opened, then read
// by the operations of the table that owns the index, which serializes them
// (FCompareFieldCount changes for the length of one search).
#pragma once

#include <cstdint>
#include <vector>

#include "dbengine/foundation/vlr_field_types.h"

namespace vlr {

class TVLRFieldDefs;
class TVLRIndexDef;

// One index column within a key.
struct TVLRKeyPart {
  int32_t OffsetInKeyBuffer = 0;     // the sum of the sizes of the parts before it
  int32_t OffsetInRecordBuffer = 0;  // the field's in-memory offset
  int32_t FieldNo = 0;               // the field's number: its bit in the NULL flags
  int32_t Size = 0;                  // 1 + the field's in-memory data size
  TVLRBaseFieldType DataType = bftUnknown;
  bool Descending = false;
  bool CaseInsensitive = false;
};

// A key buffer: FKeySize zero-filled bytes.
using TVLRKeyBuffer = std::vector<uint8_t>;

class TVLRBTreeKeyRef {
 public:
  // Builds the parts from the index's columns and the table's field
  // definitions; the compare count becomes the part count. 20045 without
  // field definitions, 20043 for a column that names no field.
  void Assign(const TVLRIndexDef& index_def, const TVLRFieldDefs* field_defs);
  // The parts as given (for keys that have no definitions behind them).
  void AssignParts(std::vector<TVLRKeyPart> parts);

  TVLRKeyBuffer AllocKeyBuffer() const { return TVLRKeyBuffer(static_cast<size_t>(FKeySize), 0); }
  // REQUIRES: key holds KeySize bytes; record_buffer a record of the table.
  void MakeKeyFromRecordBuffer(const void* record_buffer, uint8_t* key) const;
  // -1, 0 or 1 as key1 stands to key2 over the leading CompareFieldCount
  // parts. 30047 for a part of a type without an order.
  int32_t CompareKeys(const uint8_t* key1, const uint8_t* key2) const;
  static bool CompareReferences(const uint8_t* reference1, const uint8_t* reference2, int32_t size);

  // 20080 when a page of page_size bytes holds fewer than two leaf entries.
  void CheckFitsPage(int32_t page_size) const;

  int32_t KeySize() const { return FKeySize; }
  int32_t ReferenceSize() const { return FReferenceSize; }
  void SetReferenceSize(int32_t value) { FReferenceSize = value; }
  int32_t PartCount() const { return static_cast<int32_t>(FParts.size()); }
  const TVLRKeyPart& Part(int32_t index) const { return FParts[static_cast<size_t>(index)]; }
  int32_t CompareFieldCount() const { return FCompareFieldCount; }
  // Clamped to 0 .. PartCount.
  void SetCompareFieldCount(int32_t value);

 private:
  int32_t FKeySize = 0;
  int32_t FReferenceSize = 6;
  int32_t FCompareFieldCount = 0;
  std::vector<TVLRKeyPart> FParts;
};

// Sets a key layout's compare count for a scope and restores the part count
// when it ends, also after a failure.
class TVLRCompareFieldCountScope {
 public:
  TVLRCompareFieldCountScope(TVLRBTreeKeyRef& key_ref, int32_t count) : FKeyRef(key_ref) {
    FKeyRef.SetCompareFieldCount(count);
  }
  ~TVLRCompareFieldCountScope() { FKeyRef.SetCompareFieldCount(FKeyRef.PartCount()); }
  TVLRCompareFieldCountScope(const TVLRCompareFieldCountScope&) = delete;
  TVLRCompareFieldCountScope& operator=(const TVLRCompareFieldCountScope&) = delete;

 private:
  TVLRBTreeKeyRef& FKeyRef;
};

}  // namespace vlr
