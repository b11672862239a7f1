// Field definitions and their collection, which lays out the records of a
// table: the in-memory record image of record managers and cursors, and the
// stored record of a disk table.
//
// Record image of N fields (no gaps, little-endian values):
//   offset                 size                     meaning
//   0                      ceil(N / 8)              NULL flags: bit (i mod 8)
//                                                   of byte (i div 8) set =
//                                                   field i is NULL
//   MemoryOffset(i)        MemoryDataSize(i)        field i in memory
//   DiskOffset(i)          DiskDataSize(i)          field i on disk
// Memory sizes by base type: char, varchar FieldSize + 1 (zero-terminated
// ANSI); wide char, wide varchar (FieldSize + 1) x 2 (zero-terminated
// UTF-16); 8-bit 1; 16-bit and logical 2; 32-bit, single, date, time 4;
// 64-bit, double, date-time, currency 8; BLOB, CLOB, wide CLOB 8 (the BLOB
// slot); extended 10; bytes, varbytes FieldSize. On disk the varchar and
// BLOB types take 6 bytes instead: the TVLRRecordID of the value stored
// outside the row.
// The BLOB slot's bytes are told in vlr_blob_slot.h.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>

#include "dbengine/codecs/vlr_compression.h"
#include "dbengine/foundation/vlr_field_types.h"
#include "dbengine/foundation/vlr_variant.h"
#include "dbengine/tables/vlr_meta_object_def.h"

namespace vlr {

// The metadata version this engine writes.
inline constexpr double kVLREngineVersion = 6.0;
// From this version on varchar fields carry their compression settings.
inline constexpr double kVarcharCompressionVersion = 2.099;

// The block size of a new field's BLOB values.
inline constexpr int32_t kDefaultBLOBBlockSize = 102400;
// A varchar or BLOB field's bytes in a stored record: a TVLRRecordID.
inline constexpr int32_t kStoredValueReferenceSize = 6;

// Bytes of the NULL-flag area of a record of field_count fields.
inline int32_t NullFlagsSize(int32_t field_count) { return field_count / 8 + (field_count % 8 != 0 ? 1 : 0); }

class TVLRFieldDef : public TVLRMetaObjectDef {
 public:
  TVLRFieldDef() : TVLRMetaObjectDef(-1) {}

  const char* ClassName() const override { return "TVLRFieldDef"; }
  // Copies everything but FieldNoReference and EngineVersion; the default
  // value as a value copy. Only the base part from other kinds.
  void Assign(const TVLRMetaObjectDef& source) override;
  // The stream form for EngineVersion (vlr_metadata_format.h); the data
  // sizes are computed afterwards (10173 when the size gives none).
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) const override;

  // Sets the type and size and recomputes the data sizes; the other type
  // follows from the type tables. 30007 / 30008 when the tables give none.
  void SetFieldDefDataType(TVLRAdvancedFieldType advanced_field_type, int32_t field_size);
  void SetFieldDefDataType(TVLRBaseFieldType base_field_type, int32_t field_size);
  // Memory size = disk size = GetDataSize of the base type and field size;
  // then 6 on disk for varchar and BLOB types. 30050 for a base type
  // without a size; 10173 for a field size that gives a negative or
  // unrepresentable size.
  void RecalcDataSizes();

  TVLRBaseFieldType BaseFieldType() const { return FBaseFieldType; }
  void SetBaseFieldType(TVLRBaseFieldType value) { FBaseFieldType = value; }
  TVLRAdvancedFieldType AdvancedFieldType() const { return FAdvancedFieldType; }
  void SetAdvancedFieldType(TVLRAdvancedFieldType value) { FAdvancedFieldType = value; }
  int32_t FieldSize() const { return FFieldSize; }
  void SetFieldSize(int32_t value) { FFieldSize = value; }
  int32_t DiskDataSize() const { return FDiskDataSize; }
  void SetDiskDataSize(int32_t value) { FDiskDataSize = value; }
  int32_t MemoryDataSize() const { return FMemoryDataSize; }
  void SetMemoryDataSize(int32_t value) { FMemoryDataSize = value; }
  int32_t DiskOffset() const { return FDiskOffset; }
  void SetDiskOffset(int32_t value) { FDiskOffset = value; }
  int32_t MemoryOffset() const { return FMemoryOffset; }
  void SetMemoryOffset(int32_t value) { FMemoryOffset = value; }
  // In a cursor's visible-field list: the field's position in the full list.
  int32_t FieldNoReference() const { return FFieldNoReference; }
  void SetFieldNoReference(int32_t value) { FFieldNoReference = value; }
  int32_t SequenceDefObjectId() const { return FSequenceDefObjectId; }
  void SetSequenceDefObjectId(int32_t value) { FSequenceDefObjectId = value; }
  // Owned; null when the field has no default.
  TVLRVariant& DefaultValue() { return FDefaultValue; }
  const TVLRVariant& DefaultValue() const { return FDefaultValue; }
  TVLRCompressionAlgorithm BLOBCompressionAlgorithm() const { return FBLOBCompressionAlgorithm; }
  void SetBLOBCompressionAlgorithm(TVLRCompressionAlgorithm value) { FBLOBCompressionAlgorithm = value; }
  uint8_t BLOBCompressionMode() const { return FBLOBCompressionMode; }
  void SetBLOBCompressionMode(uint8_t value) { FBLOBCompressionMode = value; }
  int32_t BLOBBlockSize() const { return FBLOBBlockSize; }
  void SetBLOBBlockSize(int32_t value) { FBLOBBlockSize = value; }
  int64_t AutoincIncrement() const { return FAutoincIncrement; }
  void SetAutoincIncrement(int64_t value) { FAutoincIncrement = value; }
  int64_t AutoincInitialValue() const { return FAutoincInitialValue; }
  void SetAutoincInitialValue(int64_t value) { FAutoincInitialValue = value; }
  int64_t AutoincMinValue() const { return FAutoincMinValue; }
  void SetAutoincMinValue(int64_t value) { FAutoincMinValue = value; }
  int64_t AutoincMaxValue() const { return FAutoincMaxValue; }
  void SetAutoincMaxValue(int64_t value) { FAutoincMaxValue = value; }
  bool AutoincCycled() const { return FAutoincCycled != 0; }
  void SetAutoincCycled(bool value) { FAutoincCycled = value ? 1 : 0; }
  // The metadata version whose stream form LoadFromStream and SaveToStream
  // use; the collection sets it before each.
  double EngineVersion() const { return FEngineVersion; }
  void SetEngineVersion(double value) { FEngineVersion = value; }

  // The field's bytes travel outside the stored row (varchar and BLOB
  // base types).
  bool IsStoredOutsideRow() const;

 private:
  void SetTypesAndSize(TVLRBaseFieldType base, TVLRAdvancedFieldType advanced, int32_t field_size);
  // Whether the stream form carries the three BLOB settings.
  bool StreamsBLOBSettings() const;

  TVLRBaseFieldType FBaseFieldType = bftUnknown;
  TVLRAdvancedFieldType FAdvancedFieldType = aftUnknown;
  int32_t FFieldSize = 0;
  int32_t FDiskDataSize = 0;
  int32_t FMemoryDataSize = 0;
  int32_t FDiskOffset = 0;
  int32_t FMemoryOffset = 0;
  int32_t FFieldNoReference = 0;
  int32_t FSequenceDefObjectId = -1;
  TVLRVariant FDefaultValue;
  TVLRCompressionAlgorithm FBLOBCompressionAlgorithm = acaNone;
  uint8_t FBLOBCompressionMode = 0;
  int32_t FBLOBBlockSize = kDefaultBLOBBlockSize;
  int64_t FAutoincIncrement = 1;
  int64_t FAutoincInitialValue = 0;
  int64_t FAutoincMinValue = 0;
  int64_t FAutoincMaxValue = std::numeric_limits<int64_t>::max();
  uint8_t FAutoincCycled = 0;  // stored as read: any byte but 0 is true
  double FEngineVersion = kVLREngineVersion;
};

class TVLRFieldDefs : public TVLRMetaObjectDefs {
 public:
  const char* ClassName() const override { return "TVLRFieldDefs"; }
  TVLRMetaObjectDef* InternalAddCreated() override;
  // The count, then each definition read with EngineVersion and appended
  // once read; a failure keeps the definitions read before it.
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) const override;

  TVLRFieldDef* AddCreated() { return static_cast<TVLRFieldDef*>(InternalAddCreated()); }
  TVLRFieldDef* GetFieldDefByName(WideStringView name) const { return static_cast<TVLRFieldDef*>(GetDefByName(name)); }
  TVLRFieldDef* GetDef(int32_t index) const { return static_cast<TVLRFieldDef*>(TVLRMetaObjectDefs::GetDef(index)); }
  void SetDef(int32_t index, std::unique_ptr<TVLRFieldDef> def) { TVLRMetaObjectDefs::SetDef(index, std::move(def)); }

  // Lays the fields out in definition order after the NULL flags, from
  // their data sizes as they stand, and sets the three flags. 10174 when
  // an offset would not fit 32 bits.
  void RecalcFieldOffsets();
  // NULL flags + every memory size (10174 when that exceeds 32 bits).
  int32_t GetMemoryRecordBufferSize() const;
  // Writes every non-null default at its field (at most the field's memory
  // size; text cut to the field keeps its terminator) and clears the
  // field's NULL flag. Nothing unless DefaultValuesExists.
  // REQUIRES: offsets computed; record_buffer holds
  // GetMemoryRecordBufferSize bytes.
  void ApplyDefaultValuesToRecordBuffer(void* record_buffer) const;

  bool VarcharOrBLOBFieldsExists() const { return FVarcharOrBLOBFieldsExists; }
  bool AutoIncFieldsExists() const { return FAutoIncFieldsExists; }
  bool DefaultValuesExists() const { return FDefaultValuesExists; }
  double EngineVersion() const { return FEngineVersion; }
  void SetEngineVersion(double value) { FEngineVersion = value; }

 private:
  bool FVarcharOrBLOBFieldsExists = false;
  bool FAutoIncFieldsExists = false;
  bool FDefaultValuesExists = false;
  double FEngineVersion = kVLREngineVersion;
};

}  // namespace vlr
