// One entry of a database's table list, as the table list query and
// SortTableInfoArray see it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/types.h"

namespace vlr {

struct TVLRTableInfo {
  WideString TableName;
  WideString Comment;
  int32_t TableState = 0;
  TDateTime CreationDate = 0;
};

using TVLRTableInfoArray = std::vector<TVLRTableInfo>;

}  // namespace vlr
