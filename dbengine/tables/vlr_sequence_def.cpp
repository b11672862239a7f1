/*
 * Copies, stores and advances a persistent counter. Loading and saving go through the base part
 * first and then the same fixed item order, so a change to one needs the same change in the other.
 * GetNextVal moves the last value in memory only; keeping it takes a later SaveToStream.
 */
#include "dbengine/tables/vlr_sequence_def.h"

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/tables/vlr_metadata_format.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "platform/rtl/exception.h"

namespace vlr {

void TVLRSequenceDef::Assign(const TVLRMetaObjectDef& source) {
  TVLRMetaObjectDef::Assign(source);
  const auto* sequence = dynamic_cast<const TVLRSequenceDef*>(&source);
  // A source of another kind hands over just its name and object id.
  if (sequence == nullptr) return;
  FDataType = sequence->FDataType;
  FMinValue = sequence->FMinValue;
  FMaxValue = sequence->FMaxValue;
  FLastValue = sequence->FLastValue;
  FIncrement = sequence->FIncrement;
  FCycled = sequence->FCycled;
}

// Items go straight into the fields, so a short read leaves those before it already replaced.
void TVLRSequenceDef::LoadFromStream(TStream& stream) {
  TVLRMetaObjectDef::LoadFromStream(stream);
  FDataType = LoadItem<TVLRBaseFieldType>(stream, kCodesSequenceDataType);
  FMinValue = LoadItem<int64_t>(stream, kCodesSequenceMinValue);
  FMaxValue = LoadItem<int64_t>(stream, kCodesSequenceMaxValue);
  FLastValue = LoadItem<int64_t>(stream, kCodesSequenceLastValue);
  FIncrement = LoadItem<int64_t>(stream, kCodesSequenceIncrement);
  FCycled = LoadItem<uint8_t>(stream, kCodesSequenceCycled);
}

void TVLRSequenceDef::SaveToStream(TStream& stream) const {
  TVLRMetaObjectDef::SaveToStream(stream);
  SaveItem(stream, FDataType, kCodesSequenceDataType);
  SaveItem(stream, FMinValue, kCodesSequenceMinValue);
  SaveItem(stream, FMaxValue, kCodesSequenceMaxValue);
  SaveItem(stream, FLastValue, kCodesSequenceLastValue);
  SaveItem(stream, FIncrement, kCodesSequenceIncrement);
  SaveItem(stream, FCycled, kCodesSequenceCycled);
}

int64_t TVLRSequenceDef::GetNextVal() {
  int64_t next = 0;
  // The checked add leaves FLastValue untouched on overflow.
  if (__builtin_add_overflow(FLastValue, FIncrement, &next)) throw EIntOverflow(SIntOverflow);
  FLastValue = next;
  if (FLastValue > FMaxValue) {
    if (!Cycled()) RaiseVLR(30009, SSequenceOverflow, {FName});
    // The excess is not carried over: with range 1 to 10, increment 4 and last value 9, the sum 13
    // restarts at 1.
    FLastValue = FMinValue;
  }
  return FLastValue;
}

TVLRMetaObjectDef* TVLRSequenceDefs::InternalAddCreated() { return AddNew<TVLRSequenceDef>(); }

}  // namespace vlr
