/*
 * Describes the fields of a table and works out where each one lies in a record. A definition gets
 * its type and length from a setter or a stream, and RecalcDataSizes derives its memory and disk
 * sizes from them. RecalcFieldOffsets of the collection then adds up these sizes into offsets
 * behind the NULL flags. It has to run again after a change to the types, lengths, defaults or
 * number of fields, because default values are written by the offsets and flags it leaves behind.
 */
#include "dbengine/tables/vlr_field_def.h"

#include <limits>
#include <utility>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/tables/vlr_field_data.h"
#include "dbengine/tables/vlr_metadata_format.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "platform/rtl/exception.h"

namespace vlr {

namespace {

// Base types whose size follows the declared length.
bool IsSizedBaseFieldType(TVLRBaseFieldType type) {
  switch (type) {
    case bftChar:
    case bftVarchar:
    case bftWideChar:
    case bftWideVarchar:
    case bftBytes:
    case bftVarBytes:
      return true;
    default:
      return false;
  }
}

}  // namespace

void TVLRFieldDef::Assign(const TVLRMetaObjectDef& source) {
  TVLRMetaObjectDef::Assign(source);
  const auto* field = dynamic_cast<const TVLRFieldDef*>(&source);
  if (field == nullptr) return;
  // Members are copied one by one, so a new member has to be added here too, or the target keeps
  // its old value.
  FBaseFieldType = field->FBaseFieldType;
  FAdvancedFieldType = field->FAdvancedFieldType;
  FFieldSize = field->FFieldSize;
  FDiskDataSize = field->FDiskDataSize;
  FMemoryDataSize = field->FMemoryDataSize;
  FDiskOffset = field->FDiskOffset;
  FMemoryOffset = field->FMemoryOffset;
  FSequenceDefObjectId = field->FSequenceDefObjectId;
  FDefaultValue.Assign(&field->FDefaultValue, true);
  FBLOBCompressionAlgorithm = field->FBLOBCompressionAlgorithm;
  FBLOBCompressionMode = field->FBLOBCompressionMode;
  FBLOBBlockSize = field->FBLOBBlockSize;
  FAutoincIncrement = field->FAutoincIncrement;
  FAutoincInitialValue = field->FAutoincInitialValue;
  FAutoincMinValue = field->FAutoincMinValue;
  FAutoincMaxValue = field->FAutoincMaxValue;
  FAutoincCycled = field->FAutoincCycled;
}

bool TVLRFieldDef::StreamsBLOBSettings() const {
  // A BLOB field has the settings in every version. A varchar field has them in version 6.0, but
  // not in 2.0, which lies below 2.099.
  return IsBLOBBaseFieldType(FBaseFieldType) ||
         (IsVarcharBaseFieldType(FBaseFieldType) && FEngineVersion >= kVarcharCompressionVersion);
}

bool TVLRFieldDef::IsStoredOutsideRow() const {
  return IsBLOBBaseFieldType(FBaseFieldType) || IsVarcharBaseFieldType(FBaseFieldType);
}

void TVLRFieldDef::LoadFromStream(TStream& stream) {
  TVLRMetaObjectDef::LoadFromStream(stream);
  FBaseFieldType = LoadItem<TVLRBaseFieldType>(stream, kCodesFieldBaseType);
  FAdvancedFieldType = LoadItem<TVLRAdvancedFieldType>(stream, kCodesFieldAdvancedType);
  FFieldSize = LoadItem<int32_t>(stream, kCodesFieldSize);
  // Drops any earlier default. This matters for an autoincrement field, whose stream form carries
  // none to replace it.
  FDefaultValue.Clear(FBaseFieldType);
  // The answer depends on the base type read above and on EngineVersion, which must be set before
  // the load. With a wrong version the following items would be read from the wrong position. When
  // the settings are absent, the members keep the values they had.
  if (StreamsBLOBSettings()) {
    FBLOBCompressionAlgorithm = LoadItem<TVLRCompressionAlgorithm>(stream, kCodesFieldBLOBAlgorithm);
    FBLOBCompressionMode = LoadItem<uint8_t>(stream, kCodesFieldBLOBMode);
    FBLOBBlockSize = LoadItem<int32_t>(stream, kCodesFieldBLOBBlockSize);
  }
  // Sequence settings and a default value exclude each other in the stream; the advanced type read
  // above tells which one follows.
  if (IsAutoIncAdvancedFieldType(FAdvancedFieldType)) {
    FSequenceDefObjectId = LoadItem<int32_t>(stream, kCodesFieldSequenceID);
    FAutoincIncrement = LoadItem<int64_t>(stream, kCodesFieldAutoincIncrement);
    FAutoincInitialValue = LoadItem<int64_t>(stream, kCodesFieldAutoincInitialValue);
    FAutoincMinValue = LoadItem<int64_t>(stream, kCodesFieldAutoincMinValue);
    FAutoincMaxValue = LoadItem<int64_t>(stream, kCodesFieldAutoincMaxValue);
    FAutoincCycled = LoadItem<uint8_t>(stream, kCodesFieldAutoincCycled);
  } else {
    FDefaultValue.LoadFromStream(stream);
  }
  // The data sizes are not streamed but derived from the type and length just read. The offsets
  // stay as they were until the collection computes them.
  RecalcDataSizes();
}

void TVLRFieldDef::SaveToStream(TStream& stream) const {
  TVLRMetaObjectDef::SaveToStream(stream);
  SaveItem(stream, FBaseFieldType, kCodesFieldBaseType);
  SaveItem(stream, FAdvancedFieldType, kCodesFieldAdvancedType);
  SaveItem(stream, FFieldSize, kCodesFieldSize);
  // These conditions and the order of the items must match LoadFromStream exactly, or saved
  // definitions cannot be read back.
  if (StreamsBLOBSettings()) {
    SaveItem(stream, FBLOBCompressionAlgorithm, kCodesFieldBLOBAlgorithm);
    SaveItem(stream, FBLOBCompressionMode, kCodesFieldBLOBMode);
    SaveItem(stream, FBLOBBlockSize, kCodesFieldBLOBBlockSize);
  }
  if (IsAutoIncAdvancedFieldType(FAdvancedFieldType)) {
    SaveItem(stream, FSequenceDefObjectId, kCodesFieldSequenceID);
    SaveItem(stream, FAutoincIncrement, kCodesFieldAutoincIncrement);
    SaveItem(stream, FAutoincInitialValue, kCodesFieldAutoincInitialValue);
    SaveItem(stream, FAutoincMinValue, kCodesFieldAutoincMinValue);
    SaveItem(stream, FAutoincMaxValue, kCodesFieldAutoincMaxValue);
    SaveItem(stream, FAutoincCycled, kCodesFieldAutoincCycled);
  } else {
    FDefaultValue.SaveToStream(stream);
  }
}

void TVLRFieldDef::SetFieldDefDataType(TVLRAdvancedFieldType advanced_field_type, int32_t field_size) {
  // The type is looked up before any member changes, so an unsupported one leaves the definition
  // as it was.
  const TVLRBaseFieldType base = AdvancedFieldTypeToBaseFieldType(advanced_field_type);
  if (base == bftUnknown) RaiseVLR(30007, SUnsupportedDataType, {AdvancedFieldTypeToSQLName(advanced_field_type)});
  SetTypesAndSize(base, advanced_field_type, field_size);
}

void TVLRFieldDef::SetFieldDefDataType(TVLRBaseFieldType base_field_type, int32_t field_size) {
  const TVLRAdvancedFieldType advanced = BaseFieldTypeToAdvancedFieldType(base_field_type);
  if (advanced == aftUnknown) RaiseVLR(30008, SUnsupportedDataType, {BaseFieldTypeToSQLName(base_field_type)});
  SetTypesAndSize(base_field_type, advanced, field_size);
}

void TVLRFieldDef::SetTypesAndSize(TVLRBaseFieldType base, TVLRAdvancedFieldType advanced, int32_t field_size) {
  // RecalcDataSizes works from these members, so they are set first. If it raises, the new type
  // and length stay, next to the old data sizes.
  FBaseFieldType = base;
  FAdvancedFieldType = advanced;
  FFieldSize = field_size;
  RecalcDataSizes();
}

void TVLRFieldDef::RecalcDataSizes() {
  // A negative length would give fields that overlap their neighbours or
  // lie before the record; a huge one sizes that do not fit 32 bits.
  if (IsSizedBaseFieldType(FBaseFieldType) && FFieldSize < 0) {
    RaiseVLR(10173, SInvalidFieldSize, {FName, FFieldSize});
  }
  int32_t size = 0;
  try {
    size = GetDataSize(FBaseFieldType, FFieldSize);
  } catch (const EIntOverflow&) {
    // A length too large for 32 bits is reported like a negative one, so callers meet a single
    // error for a bad length.
    RaiseVLR(10173, SInvalidFieldSize, {FName, FFieldSize});
  }
  FMemoryDataSize = size;
  // A varchar of length 20 takes 21 bytes in memory but 6 on disk, where only the reference to its
  // value is stored.
  FDiskDataSize = IsStoredOutsideRow() ? kStoredValueReferenceSize : size;
}

TVLRMetaObjectDef* TVLRFieldDefs::InternalAddCreated() { return AddNew<TVLRFieldDef>(); }

void TVLRFieldDefs::LoadFromStream(TStream& stream) {
  TVLRMetaObjectDefs::LoadFromStream(stream);
  for (int32_t i = 0; i < FLoadedItemCount; ++i) {
    auto def = std::make_unique<TVLRFieldDef>();
    // Must come before the load, which uses the version to decide whether a varchar field has
    // compression settings.
    def->SetEngineVersion(FEngineVersion);
    def->LoadFromStream(stream);
    Add(std::move(def));
  }
}

void TVLRFieldDefs::SaveToStream(TStream& stream) const {
  TVLRMetaObjectDefs::SaveToStream(stream);
  for (int32_t i = 0; i < Count(); ++i) {
    TVLRFieldDef* def = GetDef(i);
    // Overwrites the version kept in each definition, so that all are written in the collection's
    // form. GetDef returns a non-const pointer, which allows this in a const method.
    def->SetEngineVersion(FEngineVersion);
    def->SaveToStream(stream);
  }
}

void TVLRFieldDefs::RecalcFieldOffsets() {
  // The flags are rebuilt from nothing, so that one set by a field since removed or changed does
  // not linger.
  FVarcharOrBLOBFieldsExists = false;
  FAutoIncFieldsExists = false;
  FDefaultValuesExists = false;
  // Both positions are summed in 64 bits so that passing the 32-bit limit can be noticed. With 9
  // fields the flags take 2 bytes. An int32 field then lies at 2 and a varchar of length 20 at 6,
  // in memory and on disk; the next field lies at 27 in memory but at 12 on disk.
  int64_t memory_position = NullFlagsSize(Count());
  int64_t disk_position = memory_position;
  constexpr int64_t kLimit = std::numeric_limits<int32_t>::max();
  for (int32_t i = 0; i < Count(); ++i) {
    TVLRFieldDef* def = GetDef(i);
    if (def->IsStoredOutsideRow()) FVarcharOrBLOBFieldsExists = true;
    if (IsAutoIncAdvancedFieldType(def->AdvancedFieldType())) FAutoIncFieldsExists = true;
    if (!def->DefaultValue().IsNull()) FDefaultValuesExists = true;
    def->SetMemoryOffset(static_cast<int32_t>(memory_position));
    def->SetDiskOffset(static_cast<int32_t>(disk_position));
    memory_position += def->MemoryDataSize();
    disk_position += def->DiskDataSize();
    // Tested before the next round narrows the positions to 32 bits; the end of the last field is
    // covered too. On failure, the fields up to i already have their new offsets.
    if (memory_position > kLimit || disk_position > kLimit) RaiseVLR(10174, SRecordTooLarge, {i, Count()});
  }
}

int32_t TVLRFieldDefs::GetMemoryRecordBufferSize() const {
  // Adds up the sizes without using the offsets, so the result does not depend on
  // RecalcFieldOffsets having run.
  int64_t size = NullFlagsSize(Count());
  for (int32_t i = 0; i < Count(); ++i) {
    size += GetDef(i)->MemoryDataSize();
    if (size > std::numeric_limits<int32_t>::max()) RaiseVLR(10174, SRecordTooLarge, {i, Count()});
  }
  return static_cast<int32_t>(size);
}

void TVLRFieldDefs::ApplyDefaultValuesToRecordBuffer(void* record_buffer) const {
  // RecalcFieldOffsets sets this flag, so a first default added after that call is not applied
  // until it runs again.
  if (!FDefaultValuesExists) return;
  for (int32_t i = 0; i < Count(); ++i) {
    const TVLRFieldDef& def = *GetDef(i);
    // A field without a default keeps its bytes and its NULL flag, so the caller decides
    // beforehand what state such fields start in.
    if (def.DefaultValue().IsNull()) continue;
    CopyValueToField(def.DefaultValue(), def, record_buffer);
    // CopyValueToField does not touch the flag; without this step the field would still read as
    // NULL if its flag was set before.
    SetFieldNull(record_buffer, i, false);
  }
}

}  // namespace vlr
