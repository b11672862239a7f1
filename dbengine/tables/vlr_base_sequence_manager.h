// The sequences behind a table's auto-increment fields: next values, values
// given explicitly, and each session's last value (kept in the session under
// the sequence's name). Nothing here locks: callers hold the table's lock.
#pragma once

#include <cstdint>

#include "dbengine/tables/vlr_table_manager_interfaces.h"

namespace vlr {

class TVLRDatabaseData;

class TVLRBaseSequenceManager : public IVLRSequenceManager {
public:
  explicit TVLRBaseSequenceManager(TVLRDatabaseData *database_data)
      : FDatabaseData(database_data) {}

  TVLRSequenceDefs &SequenceDefs() override { return FSequenceDefs; }
  // 30010 for an unknown sequence; 30009 past the maximum of a sequence that
  // does not cycle (the sequence keeps the value past it).
  int64_t GetNextVal(TVLRBaseSession *session,
                     int32_t sequence_object_id) override;
  // 12296 for an unknown sequence. Returns value.
  int64_t GetNextVal(TVLRBaseSession *session, int32_t sequence_object_id,
                     int64_t value) override;
  // The last value the session drew or used: 30011 for an unknown sequence,
  // 30012 when the session has none.
  int64_t GetLastVal(const TVLRBaseSession *session,
                     int32_t sequence_object_id) const override;
  // 30013 for an unknown sequence.
  TVLRSequenceDef &GetSequenceDef(int32_t sequence_object_id) const override;
  // "$S_Autoinc$<table>$<column>" (or "$S_Linked$..."), with a random number
  // appended while a sequence has that name.
  WideString GenerateSequenceName(bool is_autoinc, WideStringView column_name,
                                  WideStringView table_name) override;

  TVLRDatabaseData *DatabaseData() const { return FDatabaseData; }

private:
  TVLRSequenceDef &FindSequence(int32_t sequence_object_id,
                                int32_t error_code) const;

  TVLRSequenceDefs FSequenceDefs;
  TVLRDatabaseData *FDatabaseData;
};

} // namespace vlr
