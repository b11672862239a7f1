// A table's cache of parsed search expressions for Locate, keyed by the CRC
// of the key field list (TVLRFindRecordCache). No operation of the engine
// adds items, so the cache stays empty; it is made, cleared and freed with
// the table's first and last cursor.
//
// Thread-safe: each call takes the cache's mutex.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/foundation/vlr_read_write_thread_sync.h"
#include "dbengine/tables/vlr_expression_interface.h"

namespace vlr {

class TVLRTableData;

struct TVLRFindRecordCacheItem {
  uint32_t FieldNamesCRC = 0;
  std::unique_ptr<IVLRExpression> SearchExpression;
  uint32_t UseCount = 0;
};

class TVLRFindRecordCache {
 public:
  // table_data: the table (not owned).
  explicit TVLRFindRecordCache(TVLRTableData* table_data) : LTableData(table_data) {}
  ~TVLRFindRecordCache() { Clear(true); }
  TVLRFindRecordCache(const TVLRFindRecordCache&) = delete;
  TVLRFindRecordCache& operator=(const TVLRFindRecordCache&) = delete;

  // Every item (clear_all), or only those no search uses.
  void Clear(bool clear_all);
  int32_t Count();

 private:
  TVLRReadWriteThreadSyncBySingleCriticalSection FSync;
  std::vector<std::unique_ptr<TVLRFindRecordCacheItem>> FItems;  // guarded by FSync
  TVLRTableData* LTableData;
};

}  // namespace vlr
