/*
 * Copies column definitions between statements, one at a time or as a whole list, where each list
 * entry is a separate heap object filled by the single-definition copy.
 */
#include "dbengine/sql/vlr_sql_field_def.h"

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/sql/vlr_sql_messages.h"

namespace vlr {

void TSQLFieldDef::Assign(const TSQLFieldDef* source) {
  if (source == nullptr) RaiseVLR(12187, SSqlNilPointerOccured);
  if (source == this) return;
  // Each flag travels with its value, even when false: an attribute given here but not in source
  // ends up not given, so nothing is merged.
  FieldName = source->FieldName;
  newFieldType = source->newFieldType;
  FieldType = source->FieldType;
  newLength = source->newLength;
  Length = source->Length;
  newRequired = source->newRequired;
  Required = source->Required;
  newAutoincIncrement = source->newAutoincIncrement;
  AutoincIncrement = source->AutoincIncrement;
  newAutoincLastValue = source->newAutoincLastValue;
  AutoincLastValue = source->AutoincLastValue;
  newAutoincMinValue = source->newAutoincMinValue;
  AutoincMinValue = source->AutoincMinValue;
  newAutoincMaxValue = source->newAutoincMaxValue;
  AutoincMaxValue = source->AutoincMaxValue;
  newAutoincCycled = source->newAutoincCycled;
  AutoincCycled = source->AutoincCycled;
  newBlobBlockSize = source->newBlobBlockSize;
  BlobBlockSize = source->BlobBlockSize;
  newBlobCompressionAlgorithm = source->newBlobCompressionAlgorithm;
  BlobCompressionAlgorithm = source->BlobCompressionAlgorithm;
  newBlobCompressionMode = source->newBlobCompressionMode;
  BlobCompressionMode = source->BlobCompressionMode;
  newDefaultValue = source->newDefaultValue;
  // The source keeps its own value, as with the minimum and maximum below.
  DefaultValue.Assign(&source->DefaultValue, true);
  newMinValue = source->newMinValue;
  MinValue.Assign(&source->MinValue, true);
  newMaxValue = source->newMaxValue;
  MaxValue.Assign(&source->MaxValue, true);
  newPrimaryKey = source->newPrimaryKey;
  PrimaryKey = source->PrimaryKey;
  newUnique = source->newUnique;
  Unique = source->Unique;
}

// The reference stays valid while more definitions are appended, since a growing vector moves only
// the pointers; Clear or Assign on the list ends it.
TSQLFieldDef& TSQLFieldDefs::AddCreated() {
  FDefs.push_back(std::make_unique<TSQLFieldDef>());
  return *FDefs.back();
}

void TSQLFieldDefs::Assign(const TSQLFieldDefs& source) {
  // Without this check, Clear would empty the very list about to be copied.
  if (&source == this) return;
  Clear();
  for (const std::unique_ptr<TSQLFieldDef>& def : source.FDefs) AddCreated().Assign(def.get());
}

}  // namespace vlr
