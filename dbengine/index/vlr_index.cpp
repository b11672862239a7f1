/*
 * Binds an index to its manager and that manager's table, neither of which it owns, and holds a
 * private copy of the definition. The create and open calls here all end in KeepDefinition.
 */
#include "dbengine/index/vlr_index.h"

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/index/vlr_base_index_manager.h"

namespace vlr {

TVLRIndex::TVLRIndex(TVLRBaseIndexManager* index_manager)
    : FIndexDef(std::make_unique<TVLRIndexDef>()), LIndexManager(index_manager), LTableData(nullptr) {
  if (LIndexManager == nullptr) RaiseVLR(11881, SNilPointerOccured);
  LTableData = LIndexManager->TableData();
  if (LTableData == nullptr) RaiseVLR(11882, SNilPointerOccured);
}

void TVLRIndex::KeepDefinition(const TVLRIndexDef& index_def) {
  // The copy is complete before FIndexDef changes, so a throwing Assign leaves the old definition
  // in place.
  auto copy = std::make_unique<TVLRIndexDef>();
  copy->Assign(index_def);
  FIndexDef = std::move(copy);
}

void TVLRIndex::CreateIndex(TVLRCursor& /*cursor*/, TVLRIndexDef& index_def) { KeepDefinition(index_def); }

void TVLRIndex::CreateIndex(int32_t /*session_id*/, int32_t /*page_no*/, TVLRIndexDef& index_def) {
  KeepDefinition(index_def);
}

void TVLRIndex::OpenIndex(const TVLRIndexDef& index_def) { KeepDefinition(index_def); }

}  // namespace vlr
