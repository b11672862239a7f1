// A sequence manager for the table layer's tests: its own sequence
// definitions, next values from them, and the last value each session
// drew from each sequence.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "dbengine/tables/vlr_table_manager_interfaces.h"

namespace vlr::test_support {

class TTestSequenceManager : public IVLRSequenceManager {
 public:
  TVLRSequenceDefs& SequenceDefs() override { return FSequenceDefs; }
  // The definition's next value; the session's last value of it.
  int64_t GetNextVal(TVLRBaseSession* session, int32_t sequence_object_id) override;
  // The sequence moves to value when it lies beyond its last value.
  int64_t GetNextVal(TVLRBaseSession* session, int32_t sequence_object_id, int64_t value) override;
  // "$S_Autoinc$<table>$<column>" (or S_Linked), with a number appended
  // while a sequence has that name.
  WideString GenerateSequenceName(bool is_autoinc, WideStringView column_name, WideStringView table_name) override;
  // The session's last value of the sequence; std::logic_error when none.
  int64_t GetLastVal(const TVLRBaseSession* session, int32_t sequence_object_id) const override;
  TVLRSequenceDef& GetSequenceDef(int32_t sequence_object_id) const override;

  // A sequence of that object id with that last value and increment 1.
  TVLRSequenceDef& Add(int32_t object_id, int64_t last_value);
  TVLRSequenceDef& Sequence(int32_t object_id) const;
  // -1 when the session drew nothing from it.
  int64_t SessionLastValue(const TVLRBaseSession* session, int32_t object_id) const;

 private:
  TVLRSequenceDefs FSequenceDefs;
  std::map<std::pair<const TVLRBaseSession*, int32_t>, int64_t> FSessionLastValues;
};

}  // namespace vlr::test_support
