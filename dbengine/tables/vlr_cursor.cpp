/*
 * Implements the part of a cursor that does not depend on how the table is stored: moving field
 * values between record buffers and variants, laying out and allocating those buffers, saving
 * positions, and tracking the current index and filters. Field access first turns a visible or
 * full field number into a definition, then works on the NULL flags and bytes of the record image.
 * Reading rows and opening BLOBs go through virtual operations that derived cursors supply. Buffer
 * sizes and offsets are shared members, so they must be set before a buffer is allocated or
 * addressed.
 */
#include "dbengine/tables/vlr_cursor.h"

#include <atomic>
#include <cstring>
#include <limits>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_stream_routines.h"
#include "dbengine/foundation/vlr_variant.h"
#include "dbengine/tables/vlr_field_data.h"
#include "dbengine/tables/vlr_table_search.h"
#include "dbengine/tables/vlr_tables_messages.h"

namespace vlr {

namespace {

// Stores a record id in its 6-byte form.
void PutRecordID(uint8_t* at, const TVLRRecordID& id) {
  // Writing each member separately fixes the layout whatever padding the struct has: PageNo 5 and
  // PageItemNo 2 become 05 00 00 00 02 00.
  PutLE(at, id.PageNo);
  PutLE(at + 4, id.PageItemNo);
}

TVLRRecordID GetRecordID(const uint8_t* at) {
  return TVLRRecordID{GetLE<int32_t>(at), GetLE<uint16_t>(at + 4)};
}

}  // namespace

// Constructor and destructor are defined here because the header only forward-declares types it
// holds in unique_ptr members, and destroying those needs the complete types.
TVLRCursor::TVLRCursor() = default;

TVLRCursor::~TVLRCursor() { MemoryManager()->FreeAndNilMem(FTempRecordBuffer); }

void TVLRCursor::StampAsHeldResult() {
  // One counter serves all cursors of the process. It is incremented before use, so the first
  // stamp is 1 and 0 keeps meaning "not a held result".
  static std::atomic<uint64_t> last_stamp{0};
  FHeldResultStamp = ++last_stamp;
}

void TVLRCursor::RenameField(WideStringView field_name, WideStringView new_field_name) {
  TVLRFieldDef* def = FFieldDefs.GetFieldDefByName(field_name);
  if (def == nullptr) RaiseVLR(30345, SFieldNotFound, {field_name});
  // This lookup also finds the field being renamed, so giving a field its present name is refused
  // too.
  if (FFieldDefs.GetFieldDefByName(new_field_name) != nullptr) {
    RaiseVLR(30346, SCannotRenameField, {field_name, new_field_name});
  }
  def->SetName(new_field_name);
}

void TVLRCursor::InternalInitRecord(void* record_buffer, bool insert_mode) {
  // A set bit means NULL. The flags cover every field of FFieldDefs, including those a projection
  // hides.
  std::memset(record_buffer, 0xFF, static_cast<size_t>(NullFlagsSize(FFieldDefs.Count())));
  if (!FTemporary && insert_mode) FFieldDefs.ApplyDefaultValuesToRecordBuffer(record_buffer);
}

void TVLRCursor::InternalRefresh() {
  if (IsFilterApplied()) {
    DeactivateFilters();
    if (Dataset != nullptr) Dataset->ActivateFilters();
  }
  // Without a buffer no record can be read, so only the position flags are reset.
  if (FCurrentRecordBuffer == nullptr) {
    InternalFirst();
    return;
  }
  for (TVLRGetRecordMode mode : {grmCurrent, grmNext, grmPrior}) {
    if (GetRecordBuffer(mode) == grrOK) return;
  }
  InternalFirst();
}

bool TVLRCursor::GetFieldData(int32_t field_no, void* buffer, const void* record_buffer) const {
  if (field_no < 0 || field_no >= FVisibleFieldDefs.Count()) {
    RaiseVLR(10005, SInvalidFieldNumber, {field_no, FVisibleFieldDefs.Count()});
  }
  // Offsets and NULL flags are numbered by FFieldDefs. If a projection shows only full field 3,
  // visible number 0 becomes 3 here.
  const int32_t full_field_no = FVisibleFieldDefs.GetDef(field_no)->FieldNoReference();
  CheckFieldRead(full_field_no);
  return GetFieldDataFromRecordBuffer(full_field_no, FFieldDefs, buffer, record_buffer);
}

void TVLRCursor::RaiseFieldNotRead(int32_t full_field_no) const {
  RaiseVLR(20797, SFieldValueNotRead, {FFieldDefs.GetDef(full_field_no)->Name(), FTableName});
}

void TVLRCursor::SetFieldData(int32_t field_no, const void* buffer, void* record_buffer) {
  if (field_no < 0 || field_no >= FVisibleFieldDefs.Count()) {
    RaiseVLR(10006, SInvalidFieldNumber, {field_no, FVisibleFieldDefs.Count()});
  }
  SetFieldDataToRecordBuffer(FVisibleFieldDefs.GetDef(field_no)->FieldNoReference(), FFieldDefs, buffer,
                             record_buffer);
}

// The definition comes from the collection the caller counts in, while full_field_no always counts
// FFieldDefs. Callers use the definition's MemoryOffset on the full record image, so a visible
// definition must carry the offset of the field it refers to.
const TVLRFieldDef& TVLRCursor::SelectField(int32_t field_no, bool direct_access, int32_t direct_code,
                                            int32_t visible_code, int32_t& full_field_no) const {
  const TVLRFieldDefs& defs = direct_access ? FFieldDefs : FVisibleFieldDefs;
  if (field_no < 0 || field_no >= defs.Count()) {
    RaiseVLR(direct_access ? direct_code : visible_code, SInvalidFieldNumber, {field_no, defs.Count()});
  }
  const TVLRFieldDef& def = *defs.GetDef(field_no);
  full_field_no = direct_access ? field_no : def.FieldNoReference();
  return def;
}

void TVLRCursor::GetFieldValue(TVLRVariant& value, int32_t field_no, bool direct_access, bool copy_flag) {
  int32_t full_field_no = 0;
  const TVLRFieldDef& def = SelectField(field_no, direct_access, 10317, 10737, full_field_no);
  CheckFieldRead(full_field_no);
  if (IsFieldNull(FCurrentRecordBuffer, full_field_no)) {
    value.Clear(def.BaseFieldType());
    return;
  }
  if (IsBLOBBaseFieldType(def.BaseFieldType())) {
    GetBLOBValue(value, full_field_no);
    return;
  }
  value.SetData(FCurrentRecordBuffer + def.MemoryOffset(), def.MemoryDataSize(), def.BaseFieldType(), copy_flag);
}

void TVLRCursor::SetFieldValue(TVLRVariant& value, int32_t field_no, bool direct_access, void* record_buffer) {
  void* record = record_buffer != nullptr ? record_buffer : FCurrentRecordBuffer;
  int32_t full_field_no = 0;
  const TVLRFieldDef& def = SelectField(field_no, direct_access, 10318, 10738, full_field_no);
  // Tested before the BLOB check, so a BLOB field can be set to NULL here although a non-null
  // value is refused.
  if (value.IsNull()) {
    SetFieldNull(record, full_field_no, true);
    return;
  }
  if (IsBLOBBaseFieldType(def.BaseFieldType())) {
    RaiseVLR(direct_access ? 11589 : 11591, SSettingBlobFieldValueNotAllowed, {field_no, FTableName});
  }
  // Converted before the NULL flag is cleared, so a failed conversion leaves
  // the field as it was.
  if (!direct_access || value.DataType() != def.BaseFieldType()) value.Cast(def.BaseFieldType());
  SetFieldNull(record, full_field_no, false);
  CopyValueToField(value, def, record);
}

TVLRStream* TVLRCursor::CreateBlobReaderOfDef(int32_t full_field_no) {
  return InternalCreateBlobStream(false, VisibleFieldNoOf(full_field_no), bomRead);
}

void TVLRCursor::CloseBLOBOfDef(int32_t full_field_no) { InternalCloseBLOB(VisibleFieldNoOf(full_field_no)); }

// If two visible fields refer to the same field, the lower position is returned.
int32_t TVLRCursor::VisibleFieldNoOf(int32_t full_field_no) const {
  for (int32_t i = 0; i < FVisibleFieldDefs.Count(); ++i) {
    if (FVisibleFieldDefs.GetDef(i)->FieldNoReference() == full_field_no) return i;
  }
  return -1;
}

void TVLRCursor::GetBLOBValue(TVLRVariant& value, int32_t field_no) {
  const TVLRBaseFieldType type = FFieldDefs.GetDef(field_no)->BaseFieldType();
  // An empty BLOB skips the block below and leaves this typed null as the result.
  value.Clear(type);
  try {
    TVLRStream* stream = CreateBlobReaderOfDef(field_no);
    const int64_t size = stream->GetSize();
    if (size > 0) {
      // The terminator follows the data without counting in its size, so
      // that LENGTH and a copy of the value see the stored bytes alone.
      const int32_t t = type == bftWideClob ? 2 : 1;
      // Checked in 64 bits before the casts to int32_t below. For a wide CLOB the largest accepted
      // size is 2147483645, leaving room for its two terminator bytes.
      if (size > std::numeric_limits<int32_t>::max() - t) RaiseVLR(11592, SBLOBTooLargeForValue, {field_no, size});
      void* data = MemoryManager()->GetMem(static_cast<int32_t>(size) + t);
      try {
        stream->SetPosition(0);
        stream->ReadBuffer(data, static_cast<int32_t>(size));
        std::memset(static_cast<uint8_t*>(data) + size, 0, static_cast<size_t>(t));
      } catch (...) {
        MemoryManager()->FreeAndNilMem(data);
        throw;
      }
      // The block is handed over without a copy, and this method no longer frees it. A wide CLOB
      // of 10 bytes arrives as a 12-byte block with size 10.
      value.SetData(data, static_cast<int32_t>(size), type, false, true);
    }
  } catch (...) {
    // The stream belongs to BLOBStreams, so it is closed by field number, not deleted. This also
    // runs when opening the stream itself failed.
    CloseBLOBOfDef(field_no);
    throw;
  }
  CloseBLOBOfDef(field_no);
}

uint8_t* TVLRCursor::AllocateRecordBuffer() {
  auto* buffer = static_cast<uint8_t*>(MemoryManager()->GetMem(FRecordBufferSize));
  try {
    // If the spare buffer cannot be made, the new buffer is released, as the caller never receives
    // it.
    MakeSpareRecordBuffer();
  } catch (...) {
    MemoryManager()->FreeAndNilMem(buffer);
    throw;
  }
  return buffer;
}

void TVLRCursor::MakeSpareRecordBuffer() {
  if (FTempRecordBuffer == nullptr) FTempRecordBuffer = static_cast<uint8_t*>(MemoryManager()->GetMem(FRecordBufferSize));
}

void TVLRCursor::FreeRecordBuffer(uint8_t*& buffer) { MemoryManager()->FreeAndNilMem(buffer); }

uint8_t* TVLRCursor::AllocateKeyRecordBuffer() {
  return static_cast<uint8_t*>(MemoryManager()->GetMem(FKeyBufferSize));
}

void TVLRCursor::InternalInitKeyBuffer(void* record_buffer) {
  // Zeroing must come first: afterwards it would wipe the NULL flags that InternalInitRecord sets.
  // The key state behind the image stays zero.
  std::memset(record_buffer, 0, static_cast<size_t>(FKeyBufferSize));
  InternalInitRecord(record_buffer, false);
}

// Only the flags change; no record is read and CurrentRecordID keeps its value.
void TVLRCursor::InternalFirst() {
  FirstPosition = true;
  LastPosition = false;
}

void TVLRCursor::InternalLast() {
  FirstPosition = false;
  LastPosition = true;
}

void* TVLRCursor::SavePosition() const {
  auto* position = static_cast<uint8_t*>(MemoryManager()->GetMem(kSavedPositionSize));
  SavePositionTo(position);
  return position;
}

void TVLRCursor::SavePositionTo(uint8_t* position) const {
  position[0] = FirstPosition ? 1 : 0;
  position[1] = LastPosition ? 1 : 0;
  PutRecordID(position + 2, CurrentRecordID);
}

// Accepts blocks from SavePosition and SavePositionTo alike. The record buffer is not read again,
// so it may still hold another row.
void TVLRCursor::RestorePosition(const void* position) {
  const auto* bytes = static_cast<const uint8_t*>(position);
  FirstPosition = bytes[0] != 0;
  LastPosition = bytes[1] != 0;
  CurrentRecordID = GetRecordID(bytes + 2);
}

void TVLRCursor::FreePosition(void*& position) const { MemoryManager()->FreeAndNilMem(position); }

void TVLRCursor::GetCalcFieldsAndBookMarkData(bool insert) {
  uint8_t* bookmark = FCurrentRecordBuffer + FBookmarkOffset;
  PutRecordID(bookmark, CurrentRecordID);
  // The id fills bytes 0 to 5. With an image of 100 bytes, the flag lands at offset 106 and the
  // calculated fields start at 107.
  bookmark[6] = insert ? kBookmarkFlagInserting : 0;
  if (Dataset != nullptr) Dataset->ClearAndGetCalcFields(FCurrentRecordBuffer);
}

// Relies on the last definition having the highest disk offset: offset 20 and size 4 give 24.
int32_t TVLRCursor::GetDiskRecordSize() const {
  if (FFieldDefs.Count() == 0) RaiseVLR(11625, SNoFieldsSpecified);
  const TVLRFieldDef& last = *FFieldDefs.GetDef(FFieldDefs.Count() - 1);
  return last.DiskOffset() + last.DiskDataSize();
}

bool TVLRCursor::IsFilterApplied() const {
  return FFilterExpression != nullptr || static_cast<bool>(FilterRecord) || FSQLFilterExpression != nullptr;
}

void TVLRCursor::UpdateIndexDefinitions() {
  if (Dataset != nullptr) Dataset->UpdateIndexDefinitions(*this);
}

// The stream carries no count, so FVisibleFieldDefs must already be filled, in the order the
// numbers were written.
void TVLRCursor::ReceiveFieldNoReferences(TStream& stream) {
  for (int32_t i = 0; i < FVisibleFieldDefs.Count(); ++i) {
    uint8_t bytes[4];
    LoadBufferFromStream(bytes, 4, stream, 11186);
    FVisibleFieldDefs.GetDef(i)->SetFieldNoReference(GetLE<int32_t>(bytes));
  }
}

// An unknown name is still stored, but IndexID becomes -1 and IsIndexApplied reports false.
void TVLRCursor::SetIndexName(WideStringView value) {
  FIndexName = WideString(value);
  const TVLRIndexDef* def = FIndexDefs.GetIndexDefByName(value);
  FIndexID = def == nullptr ? -1 : def->ObjectID();
}

void TVLRCursor::SetBufferGeometry(int32_t calculated_size) {
  const int32_t image_size = FFieldDefs.GetMemoryRecordBufferSize();
  // The sum is taken in 64 bits so that it cannot overflow before the comparison.
  if (int64_t{image_size} + kBookmarkSize + calculated_size > std::numeric_limits<int32_t>::max()) {
    RaiseVLR(10174, SRecordTooLarge, {FFieldDefs.Count(), FFieldDefs.Count()});
  }
  FFieldValuesOffset = NullFlagsSize(FFieldDefs.Count());
  // Bookmark and key state can share an offset because they live in separate buffers. An image of
  // 100 bytes with 20 calculated bytes gives KeyBufferSize 106, RecordSize 107 and
  // RecordBufferSize 127.
  FBookmarkOffset = image_size;
  FKeyOffset = image_size;
  FKeyBufferSize = image_size + 6;
  FRecordSize = image_size + kBookmarkSize;
  FCalculatedFieldsOffset = FRecordSize;
  FRecordBufferSize = FRecordSize + calculated_size;
}

}  // namespace vlr
