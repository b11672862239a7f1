// The field definitions of a table and the filling of its auto-increment
// fields when a row is inserted (TVLRBaseFieldManager); every engine uses
// this class itself.
//
// Auto-increment filling, for each field of an auto-increment type:
//   - a NULL field takes the next value of its sequence;
//   - a given value is read (sign-extended for the signed kinds) and
//     announced to the sequence, which moves past it when it lies beyond;
//   - the value's low bytes (the field's memory size) are written into the
//     field, which is no longer NULL. A value wider than the field is cut.
//
// Not thread-safe: callers hold the table object's lock.
#pragma once

#include "dbengine/tables/vlr_field_def.h"
#include "platform/rtl/streams.h"

namespace vlr {

class IVLRSequenceManager;
class TVLRBaseSession;
class TVLRTableData;

class TVLRBaseFieldManager {
 public:
  // Neither is owned; the engine version starts at 6.0.
  TVLRBaseFieldManager(TVLRTableData* table_data, IVLRSequenceManager* sequence_manager)
      : FTableData(table_data), FSequenceManager(sequence_manager) {}
  virtual ~TVLRBaseFieldManager() = default;
  TVLRBaseFieldManager(const TVLRBaseFieldManager&) = delete;
  TVLRBaseFieldManager& operator=(const TVLRBaseFieldManager&) = delete;

  // ---- virtual operations, in slot order ----
  // The definitions in the stream form of FEngineVersion.
  virtual void LoadFromStream(TStream& stream);
  virtual void SaveToStream(TStream& stream);

  // Fills the auto-increment fields of a row about to be inserted.
  // REQUIRES: the field offsets are laid out; record_buffer is a record
  // image of the table.
  void ApplyAutoIncValuesToRecordBuffer(TVLRBaseSession* session, void* record_buffer);

  TVLRFieldDefs& FieldDefs() { return FFieldDefs; }
  const TVLRFieldDefs& FieldDefs() const { return FFieldDefs; }
  TVLRTableData* TableData() const { return FTableData; }
  IVLRSequenceManager* SequenceManager() const { return FSequenceManager; }
  double EngineVersion() const { return FEngineVersion; }
  void SetEngineVersion(double value) { FEngineVersion = value; }

 private:
  TVLRFieldDefs FFieldDefs;
  TVLRTableData* FTableData;
  IVLRSequenceManager* FSequenceManager;
  double FEngineVersion = kVLREngineVersion;
};

}  // namespace vlr
