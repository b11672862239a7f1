#include "dbengine/tables/vlr_sql_processor.h"

namespace vlr {

TVLRCursor* TVLRSQLProcessor::OpenQuery(TVLRWideStringList* /*table_names*/) {
  FParamsChanged = false;
  if (FSQLParams->Count() > 0) {
    const uint32_t hash = FSQLParams->GetHashValue();
    if (!FNeverOpened && hash != FParamsHash) UpdateParams();
    FParamsHash = hash;
  }
  FRowsAffected = 0;
  return nullptr;
}

}  // namespace vlr
