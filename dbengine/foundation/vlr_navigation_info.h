// The request a cursor hands to a table's record manager or index manager to
// read one row, or to step to the next or prior one, and the answer it gets
// back in the same record.
#pragma once

#include <cstdint>
#include <vector>

#include "dbengine/foundation/vlr_record_id_array.h"

namespace vlr {

enum TVLRGetRecordMode : uint8_t { grmCurrent, grmNext, grmPrior };

// grrReloadCache: the row could not be read from what the caller holds and
// its cached rows must be read again.
enum TVLRGetRecordResult : uint8_t { grrOK, grrBOF, grrEOF, grrError, grrReloadCache };

// In: SessionID, GetRecordMode, IndexID, RecordID (the row to start from),
// RecordBuffer, FirstPosition / LastPosition (before the first or after the
// last row), Repair (a row or page that cannot be read is a grrError that
// still moves RecordID to it, so that the next step goes on past it),
// RowValuesOnly (the reader looks at no varchar field: a disk table may leave
// their values out, zero bytes, and spare the reads of their items),
// StoredValuesRead (when not null, a disk table reads the varchar items only
// of the fields it marks, by number in the table's definitions). Out:
// RecordID (the row reached, read into RecordBuffer), FirstPosition /
// LastPosition, GetRecordResult. Never stored.
struct TVLRNavigationInfo {
  int32_t SessionID = 0;
  TVLRGetRecordMode GetRecordMode = grmCurrent;
  int32_t IndexID = -1;  // -1: the table's storage order
  TVLRRecordID RecordID;
  void* RecordBuffer = nullptr;  // a record image of the table, not owned
  bool FirstPosition = false;
  bool LastPosition = false;
  bool Repair = false;
  bool RowValuesOnly = false;
  const std::vector<bool>* StoredValuesRead = nullptr;
  TVLRGetRecordResult GetRecordResult = grrOK;
};

}  // namespace vlr
