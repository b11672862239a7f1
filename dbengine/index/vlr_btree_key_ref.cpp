/*
 * Turns an index definition into a list of key parts, then builds and compares keys by walking
 * that list. Assign resolves columns to fields and hands the parts to AssignParts, which settles
 * offsets, key size, compare count and compare kind; building and comparing read these and change
 * none of them. Keys in byte form go through CompareKeys, while CompareRecords reaches the same
 * order from two records without building keys. Parts have to be assigned first: an empty layout
 * has key size 0 and compares any two keys as equal.
 */
#include "dbengine/index/vlr_btree_key_ref.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_field_compare.h"
#include "dbengine/index/vlr_btree_format.h"
#include "dbengine/index/vlr_btree_messages.h"
#include "dbengine/tables/vlr_field_data.h"
#include "dbengine/tables/vlr_field_def.h"
#include "dbengine/tables/vlr_index_def.h"

namespace vlr {

namespace {

// The types CompareFieldData orders as signed 32-bit integers: the keys of
// most indexes, compared here without the call.
bool IsInt32Ordered(TVLRBaseFieldType type) { return type == bftSignedInt32 || type == bftDate || type == bftTime; }

// One counter per thread, so counting needs no lock and keys made by other threads do not show in
// it.
thread_local int64_t t_keys_made = 0;

}  // namespace

// Parts are gathered in a local vector, so a column that cannot be resolved raises before the
// present layout is touched.
void TVLRBTreeKeyRef::Assign(const TVLRIndexDef& index_def, const TVLRFieldDefs* field_defs) {
  if (field_defs == nullptr) RaiseVLR(20045, SIndexPointerIsNil);
  std::vector<TVLRKeyPart> parts;
  int32_t offset = 0;
  for (int32_t i = 0; i < index_def.ColumnCount(); ++i) {
    const TVLRIndexColumn& column = index_def.GetIndexColumn(i);
    const int32_t field_no = field_defs->GetDefNumberByName(column.FieldName());
    if (field_no < 0) RaiseVLR(20043, SCannotFindIndexField, {column.FieldName()});
    const TVLRFieldDef& field = *field_defs->GetDef(field_no);
    TVLRKeyPart part;
    part.OffsetInKeyBuffer = offset;
    part.OffsetInRecordBuffer = field.MemoryOffset();
    part.FieldNo = field_no;
    // The extra byte is the null flag: a field with 4 data bytes takes 5 here, so the next column
    // starts 5 bytes further on.
    part.Size = field.MemoryDataSize() + 1;
    part.DataType = field.BaseFieldType();
    part.Descending = column.Descending();
    part.CaseInsensitive = column.CaseInsensitive();
    offset += part.Size;
    parts.push_back(part);
  }
  AssignParts(std::move(parts));
}

// Offsets are recomputed from the sizes, whatever the caller put in OffsetInKeyBuffer: sizes 5 and
// 21 give offsets 0 and 5 and a key size of 26.
void TVLRBTreeKeyRef::AssignParts(std::vector<TVLRKeyPart> parts) {
  // Summed in 64 bits and checked after each part, so a large size raises before the sum is
  // narrowed to a 32-bit offset.
  int64_t size = 0;
  for (TVLRKeyPart& part : parts) {
    part.OffsetInKeyBuffer = static_cast<int32_t>(size);
    size += part.Size;
    // A page stores the key size in 16 bits, and no page is larger.
    if (size > kBTreeMaxPageSize) RaiseVLR(20080, SIndexKeyTooLong, {kBTreeMaxPageSize, size + kBTreeRecordReferenceSize});
  }
  // Members change after all parts have passed the size check. FParts goes first because PartCount
  // reads it, and UpdateCompareKind last because it reads both the parts and the count.
  FParts = std::move(parts);
  FKeySize = static_cast<int32_t>(size);
  FCompareFieldCount = PartCount();
  UpdateCompareKind();
}

// The compare kind has to follow the count: a layout of two integer columns is General at count 2
// and can become an integer kind at count 1.
void TVLRBTreeKeyRef::SetCompareFieldCount(int32_t value) {
  FCompareFieldCount = std::clamp(value, 0, PartCount());
  UpdateCompareKind();
}

// CompareFieldData reads the leading bytes of a value of these types as the
// integer; a part shorter than that integer is padded there, and is left to
// CompareKeys.
void TVLRBTreeKeyRef::UpdateCompareKind() {
  FCompareKind = TVLRKeyCompareKind::General;
  // Past this line the count is 1, and since it is clamped to PartCount, FParts has a front
  // element.
  if (FCompareFieldCount != 1) return;
  const TVLRKeyPart& part = FParts.front();
  // Size includes the flag byte: a part of Size 5 has 4 value bytes, so fits(4) holds and fits(8)
  // does not.
  const auto fits = [&](int32_t size) { return part.Size - 1 >= size; };
  switch (part.DataType) {
    case bftSignedInt8: if (fits(1)) FCompareKind = TVLRKeyCompareKind::SignedInt8; break;
    case bftSignedInt16: if (fits(2)) FCompareKind = TVLRKeyCompareKind::SignedInt16; break;
    case bftSignedInt32:
    case bftDate:
    case bftTime: if (fits(4)) FCompareKind = TVLRKeyCompareKind::SignedInt32; break;
    case bftSignedInt64: if (fits(8)) FCompareKind = TVLRKeyCompareKind::SignedInt64; break;
    case bftUnsignedInt8: if (fits(1)) FCompareKind = TVLRKeyCompareKind::UnsignedInt8; break;
    case bftUnsignedInt16: if (fits(2)) FCompareKind = TVLRKeyCompareKind::UnsignedInt16; break;
    case bftUnsignedInt32: if (fits(4)) FCompareKind = TVLRKeyCompareKind::UnsignedInt32; break;
    default: break;
  }
}

// Fills all parts of the layout, whatever the compare count is at the moment.
void TVLRBTreeKeyRef::MakeKeyFromRecordBuffer(const void* record_buffer, uint8_t* key) const {
  ++t_keys_made;
  const auto* record = static_cast<const uint8_t*>(record_buffer);
  for (const TVLRKeyPart& part : FParts) {
    uint8_t* out = key + part.OffsetInKeyBuffer;
    // The bytes of a null part are never compared; zeroed, they keep a page
    // free of whatever a reused buffer held.
    std::memset(out, 0, static_cast<size_t>(part.Size));
    if (IsFieldNull(record, part.FieldNo)) {
      out[0] = kKeyPartNull;
    } else {
      // The flag byte stays 0 from the memset, which marks the part as holding a value.
      std::memcpy(out + 1, record + part.OffsetInRecordBuffer, static_cast<size_t>(part.Size - 1));
    }
  }
}

// Tests bytes, not order: text differing in case fails here even where a case-insensitive part
// would compare as equal. All parts count, not just those under the compare count.
bool TVLRBTreeKeyRef::RecordMakesKey(const void* record_buffer, const uint8_t* key) const {
  const auto* record = static_cast<const uint8_t*>(record_buffer);
  for (const TVLRKeyPart& part : FParts) {
    const uint8_t* in = key + part.OffsetInKeyBuffer;
    const auto size = static_cast<size_t>(part.Size - 1);
    if (IsFieldNull(record, part.FieldNo)) {
      // A null part has to be the flag followed by zeros, because that is what
      // MakeKeyFromRecordBuffer writes for it.
      if (in[0] != kKeyPartNull || std::any_of(in + 1, in + 1 + size, [](uint8_t b) { return b != 0; })) return false;
    } else if (in[0] != 0 || std::memcmp(in + 1, record + part.OffsetInRecordBuffer, size) != 0) {
      return false;
    }
  }
  return true;
}

int64_t TVLRBTreeKeyRef::KeysMadeOfThread() { return t_keys_made; }

// FData points into this object's own FInline or at FLong's block, so it has to be set before the
// key is made, and a memberwise copy would point into the source object.
TVLRRecordKey::TVLRRecordKey(const TVLRBTreeKeyRef& key_ref, const void* record_buffer) {
  const auto size = static_cast<size_t>(key_ref.KeySize());
  // No fill first: the parts lie end to end over the whole key
  // (AssignParts), and MakeKeyFromRecordBuffer writes every byte of each.
  if (size <= FInline.size()) {
    FData = FInline.data();
  } else {
    FLong.resize(size);
    FData = FLong.data();
  }
  key_ref.MakeKeyFromRecordBuffer(record_buffer, FData);
}

namespace {

// One part's order of two non-null values, as the part stores them.
int32_t ComparePartValues(const TVLRKeyPart& part, const uint8_t* a, const uint8_t* b) {
  // Needs a Size of at least 5, flag byte included; a shorter part goes to CompareFieldData.
  if (part.Size - 1 >= 4 && IsInt32Ordered(part.DataType)) {
    int32_t x;
    int32_t y;
    // Copied rather than read through a pointer, since a value behind a flag byte may be
    // unaligned.
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    // Compared, not subtracted: -2147483648 minus 1 would overflow.
    return x < y ? -1 : (y < x ? 1 : 0);
  }
  return CompareFieldData(part.DataType, a, part.Size - 1, b, part.Size - 1, part.CaseInsensitive);
}

// Meant for pairs with at least one null; it also gives 0 when neither is null, so callers test
// for a null first.
int32_t NullOrder(bool a_null, bool b_null) { return a_null == b_null ? 0 : (a_null ? -1 : 1); }

}  // namespace

// The first part that differs decides and later ones are not read; a count of 0 gives 0.
int32_t TVLRBTreeKeyRef::CompareKeys(const uint8_t* key1, const uint8_t* key2, int32_t count) const {
  for (int32_t i = 0; i < count; ++i) {
    const TVLRKeyPart& part = FParts[static_cast<size_t>(i)];
    const uint8_t* a = key1 + part.OffsetInKeyBuffer;
    const uint8_t* b = key2 + part.OffsetInKeyBuffer;
    const bool a_null = a[0] == kKeyPartNull;
    const bool b_null = b[0] == kKeyPartNull;
    const int32_t result = a_null || b_null ? NullOrder(a_null, b_null) : ComparePartValues(part, a + 1, b + 1);
    // The negation covers nulls too: null against 7 gives -1 in an ascending column and 1 in a
    // descending one, so nulls come last there.
    if (result != 0) return part.Descending ? -result : result;
  }
  return 0;
}

// Has to stay in step with CompareKeys. Nullness comes from the record's own flags, and the values
// are read without the +1, as no flag byte precedes them in a record.
int32_t TVLRBTreeKeyRef::CompareRecords(const void* record1, const void* record2, int32_t count) const {
  const auto* r1 = static_cast<const uint8_t*>(record1);
  const auto* r2 = static_cast<const uint8_t*>(record2);
  for (int32_t i = 0; i < count; ++i) {
    const TVLRKeyPart& part = FParts[static_cast<size_t>(i)];
    const bool a_null = IsFieldNull(r1, part.FieldNo);
    const bool b_null = IsFieldNull(r2, part.FieldNo);
    const int32_t result = a_null || b_null ? NullOrder(a_null, b_null)
                                            : ComparePartValues(part, r1 + part.OffsetInRecordBuffer,
                                                                r2 + part.OffsetInRecordBuffer);
    if (result != 0) return part.Descending ? -result : result;
  }
  return 0;
}

// Answers equality, not order: true means the same bytes, whereas CompareKeys reports a match as
// 0.
bool TVLRBTreeKeyRef::CompareReferences(const uint8_t* reference1, const uint8_t* reference2, int32_t size) {
  return std::memcmp(reference1, reference2, static_cast<size_t>(size)) == 0;
}

// AssignParts bounds the key by the largest page size; this checks the finished key size against
// the page size actually used.
void TVLRBTreeKeyRef::CheckFitsPage(int32_t page_size) const {
  if (BTreeLeafCapacity(page_size, FKeySize) < kBTreeMinEntriesPerPage) {
    RaiseVLR(20080, SIndexKeyTooLong, {page_size, FKeySize + kBTreeRecordReferenceSize});
  }
}

}  // namespace vlr
