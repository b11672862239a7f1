#include "dbengine/components/vlr_query_data_link.h"

#include "dbengine/components/vlr_query.h"

namespace vlr {

TDataSet* TVLRQueryDataLink::GetDetailDataSet() const { return &FQuery; }

void TVLRQueryDataLink::ActiveChanged() {
  if (FQuery.GetActive()) FQuery.RefreshParams();
}

void TVLRQueryDataLink::RecordChanged(TField* field) {
  // A change of one field is not a move: the master is being edited.
  if (field == nullptr && FQuery.GetActive()) FQuery.RefreshParams();
}

void TVLRQueryDataLink::CheckBrowseMode() {
  if (FQuery.GetActive()) FQuery.CheckBrowseMode();
}

}  // namespace vlr
