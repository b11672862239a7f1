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

#include <array>
#include <cstdint>
#include <cstring>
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

// The flag byte of a null key part.
inline constexpr uint8_t kKeyPartNull = 1;

// How a search may compare keys: through CompareKeys, or, when the compare
// count covers one integer column (the keys of most indexes), by reading
// that column's values in place (TVLRIntegerKeyCompare).
enum class TVLRKeyCompareKind : uint8_t {
  General,
  SignedInt8,
  SignedInt16,
  SignedInt32,
  SignedInt64,
  UnsignedInt8,
  UnsignedInt16,
  UnsignedInt32
};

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
  // Whether MakeKeyFromRecordBuffer would make key's very bytes from
  // record_buffer, so that a key made before serves the record again.
  bool RecordMakesKey(const void* record_buffer, const uint8_t* key) const;
  // Keys the calling thread has made from records so far: tests tell by it
  // how often a key was built.
  static int64_t KeysMadeOfThread();
  // -1, 0 or 1 as key1 stands to key2 over the leading CompareFieldCount
  // parts. 30047 for a part of a type without an order.
  int32_t CompareKeys(const uint8_t* key1, const uint8_t* key2) const {
    return CompareKeys(key1, key2, FCompareFieldCount);
  }
  // The same over the leading count parts (at most PartCount).
  int32_t CompareKeys(const uint8_t* key1, const uint8_t* key2, int32_t count) const;
  // CompareKeys of the two records' keys over the leading count parts, read
  // from the records in place.
  int32_t CompareRecords(const void* record1, const void* record2, int32_t count) const;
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
  // Follows the parts and the compare count.
  TVLRKeyCompareKind CompareKind() const { return FCompareKind; }

 private:
  void UpdateCompareKind();

  int32_t FKeySize = 0;
  int32_t FReferenceSize = 6;
  int32_t FCompareFieldCount = 0;
  TVLRKeyCompareKind FCompareKind = TVLRKeyCompareKind::General;
  std::vector<TVLRKeyPart> FParts;
};

// Compares one key against stored keys of a layout whose CompareKind names
// T, answering as CompareKeys would (nulls first and equal to each other, a
// descending column negated): the key's flag and value are read once, a
// stored key's in place. REQUIRES: the layout's CompareKind is T's kind.
template <class T>
class TVLRIntegerKeyCompare {
 public:
  TVLRIntegerKeyCompare(const TVLRBTreeKeyRef& key_ref, const uint8_t* key)
      : FOffset(key_ref.Part(0).OffsetInKeyBuffer + 1),
        FNegate(key_ref.Part(0).Descending),
        FKeyNull(key[FOffset - 1] == kKeyPartNull) {
    std::memcpy(&FValue, key + FOffset, sizeof FValue);
  }

  int32_t operator()(const uint8_t* stored_key) const {
    int32_t result;
    if (stored_key[FOffset - 1] == kKeyPartNull) {
      result = FKeyNull ? 0 : 1;
    } else if (FKeyNull) {
      result = -1;
    } else {
      T value;
      std::memcpy(&value, stored_key + FOffset, sizeof value);
      result = FValue < value ? -1 : (value < FValue ? 1 : 0);
    }
    return FNegate ? -result : result;
  }

 private:
  int32_t FOffset;  // of the value, behind the flag byte
  bool FNegate;
  bool FKeyNull;
  T FValue{};
};

// A layout's key made from a record, for the span of one index operation:
// keys up to kInlineSize bytes (those of most indexes) stay on the stack,
// so that keeping an index in step with a row takes no heap block. Every
// byte is written for each key.
class TVLRRecordKey {
 public:
  static constexpr int32_t kInlineSize = 256;

  TVLRRecordKey(const TVLRBTreeKeyRef& key_ref, const void* record_buffer);
  TVLRRecordKey(const TVLRRecordKey&) = delete;
  TVLRRecordKey& operator=(const TVLRRecordKey&) = delete;

  const uint8_t* data() const { return FData; }

 private:
  std::array<uint8_t, kInlineSize> FInline;
  TVLRKeyBuffer FLong;
  uint8_t* FData;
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
