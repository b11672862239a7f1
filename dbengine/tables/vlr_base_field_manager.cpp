#include "dbengine/tables/vlr_base_field_manager.h"

#include <algorithm>
#include <cstring>

#include "dbengine/tables/vlr_field_data.h"
#include "dbengine/tables/vlr_table_manager_interfaces.h"

namespace vlr {

namespace {

bool IsSignedIntegerType(TVLRBaseFieldType type) {
  return type == bftSignedInt8 || type == bftSignedInt16 || type == bftSignedInt32 || type == bftSignedInt64;
}

// The field's little-endian bytes as a 64-bit value: sign-extended for the
// signed kinds, so that a given -5 stays -5 instead of reaching the sequence
// as a huge number.
int64_t ReadAutoIncValue(const uint8_t* field, int32_t size, bool is_signed) {
  uint64_t value = 0;
  std::memcpy(&value, field, static_cast<size_t>(size));
  if (is_signed && size < 8 && (field[size - 1] & 0x80) != 0) value |= ~uint64_t{0} << (8 * size);
  return static_cast<int64_t>(value);
}

}  // namespace

void TVLRBaseFieldManager::LoadFromStream(TStream& stream) {
  FFieldDefs.SetEngineVersion(FEngineVersion);
  FFieldDefs.LoadFromStream(stream);
}

void TVLRBaseFieldManager::SaveToStream(TStream& stream) {
  FFieldDefs.SetEngineVersion(FEngineVersion);
  FFieldDefs.SaveToStream(stream);
}

void TVLRBaseFieldManager::ApplyAutoIncValuesToRecordBuffer(TVLRBaseSession* session, void* record_buffer) {
  if (!FFieldDefs.AutoIncFieldsExists()) return;
  auto* record = static_cast<uint8_t*>(record_buffer);
  for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
    const TVLRFieldDef& field = *FFieldDefs.GetDef(i);
    if (!IsAutoIncAdvancedFieldType(field.AdvancedFieldType())) continue;
    // Values are 64-bit at most: a wider field keeps its other bytes.
    const int32_t size = std::min(field.MemoryDataSize(), 8);
    if (size <= 0) continue;
    uint8_t* place = record + field.MemoryOffset();
    int64_t value;
    if (IsFieldNull(record, i)) {
      value = FSequenceManager->GetNextVal(session, field.SequenceDefObjectId());
    } else {
      value = ReadAutoIncValue(place, size, IsSignedIntegerType(field.BaseFieldType()));
      FSequenceManager->GetNextVal(session, field.SequenceDefObjectId(), value);
    }
    const auto bits = static_cast<uint64_t>(value);
    std::memcpy(place, &bits, static_cast<size_t>(size));
    SetFieldNull(record, i, false);
  }
}

}  // namespace vlr
