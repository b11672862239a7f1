/*
 * Detects, at each open of a statement, whether its parameters differ from those of the previous
 * open, and keeps a copy of them for the next comparison.
 */
#include "dbengine/tables/vlr_sql_processor.h"

#include <cstring>

namespace vlr {

namespace sql_processor {

// The same parameters: names, types, null states and bytes alike.
bool SameParams(const TVLRSQLParams& a, const TVLRSQLParams& b) {
  if (a.Count() != b.Count()) return false;
  for (int32_t i = 0; i < a.Count(); ++i) {
    const TVLRSQLParam& x = a.Items(i);
    const TVLRSQLParam& y = b.Items(i);
    if (x.Name() != y.Name() || x.DataType() != y.DataType() || x.IsNull() != y.IsNull()) return false;
    if (x.IsNull()) continue;
    if (x.DataSize() != y.DataSize()) return false;
    if (x.DataSize() > 0 && std::memcmp(x.PData(), y.PData(), static_cast<size_t>(x.DataSize())) != 0) return false;
  }
  return true;
}

}  // namespace sql_processor

TVLRCursor* TVLRSQLProcessor::OpenQuery(TVLRWideStringList* /*table_names*/) {
  FParamsChanged = false;
  if (FSQLParams->Count() > 0 && WatchesParams()) {
    // The comparison must come before Assign, or the list would be compared with its own copy.
    // While FNeverOpened holds, no comparison is made and only the copy is taken.
    if (!FNeverOpened && !sql_processor::SameParams(*FSQLParams, *FLastParams)) UpdateParams();
    FLastParams->Assign(FSQLParams.get());
  }
  FRowsAffected = 0;
  return nullptr;
}

}  // namespace vlr
