// One entry of a database's table list, as the table list query and
// SortTableInfoArray see it, and the table state it carries.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/types.h"
#include "vlr_constants.h"

namespace vlr {

// A table's change counters and last operation. Its 16-byte stored form and
// the converters are the table layer's (dbengine/tables/vlr_table_types.h).
struct TVLRTableState {
  uint32_t TableState = 0;
  uint8_t TableMetaDataState = 0;
  uint16_t TableFailureFlags = 0;
  TVLRLastTableOperation LastTableOperation = ltoCreateTable;
  TDateTime LastModificationDate = 0;

  friend bool operator==(const TVLRTableState&, const TVLRTableState&) = default;
};

struct TVLRTableInfo {
  WideString TableName;
  WideString Comment;
  TVLRTableState TableState;
  TDateTime CreationDate = 0;
};

using TVLRTableInfoArray = std::vector<TVLRTableInfo>;

}  // namespace vlr
