// Sequence definitions: named 64-bit counters that feed auto-increment
// fields and the database's object ids.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>

#include "dbengine/foundation/vlr_field_types.h"
#include "dbengine/tables/vlr_meta_object_def.h"

namespace vlr {

// A new sequence counts 0, 1, ... up to 4,294,967,295 and starts over.
class TVLRSequenceDef : public TVLRMetaObjectDef {
 public:
  TVLRSequenceDef() : TVLRMetaObjectDef(-1) {}

  const char* ClassName() const override { return "TVLRSequenceDef"; }
  void Assign(const TVLRMetaObjectDef& source) override;
  // After the base part: DataType UInt8, MinValue, MaxValue, LastValue,
  // Increment Int64, Cycled UInt8 (codes 10212 to 10217 on reading).
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) const override;
  // LastValue + Increment (EIntOverflow when the sum leaves 64 bits); past
  // MaxValue a cycled sequence starts again at MinValue, another raises
  // 30009 and keeps the value past the maximum.
  virtual int64_t GetNextVal();

  TVLRBaseFieldType DataType() const { return FDataType; }
  void SetDataType(TVLRBaseFieldType value) { FDataType = value; }
  int64_t MinValue() const { return FMinValue; }
  void SetMinValue(int64_t value) { FMinValue = value; }
  int64_t MaxValue() const { return FMaxValue; }
  void SetMaxValue(int64_t value) { FMaxValue = value; }
  int64_t LastValue() const { return FLastValue; }
  void SetLastValue(int64_t value) { FLastValue = value; }
  int64_t Increment() const { return FIncrement; }
  void SetIncrement(int64_t value) { FIncrement = value; }
  bool Cycled() const { return FCycled != 0; }
  void SetCycled(bool value) { FCycled = value ? 1 : 0; }

 private:
  TVLRBaseFieldType FDataType = bftUnsignedInt32;
  int64_t FMinValue = 0;
  int64_t FMaxValue = std::numeric_limits<uint32_t>::max();
  int64_t FLastValue = 0;
  int64_t FIncrement = 1;
  uint8_t FCycled = 1;  // stored as read: any byte but 0 is true
};

// Its stream form is the base count only: the table writes its sequences
// itself, one definition per auto-increment field.
class TVLRSequenceDefs : public TVLRMetaObjectDefs {
 public:
  const char* ClassName() const override { return "TVLRSequenceDefs"; }
  TVLRMetaObjectDef* InternalAddCreated() override;

  TVLRSequenceDef* AddCreated() { return static_cast<TVLRSequenceDef*>(InternalAddCreated()); }
  TVLRSequenceDef* GetSequenceDefByName(WideStringView name) const {
    return static_cast<TVLRSequenceDef*>(GetDefByName(name));
  }
  TVLRSequenceDef* GetDef(int32_t index) const {
    return static_cast<TVLRSequenceDef*>(TVLRMetaObjectDefs::GetDef(index));
  }
  void SetDef(int32_t index, std::unique_ptr<TVLRSequenceDef> def) { TVLRMetaObjectDefs::SetDef(index, std::move(def)); }
};

}  // namespace vlr
