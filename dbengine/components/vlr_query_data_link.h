// TVLRQueryDataLink: the link of a query to its master data source. When the
// master opens, closes or moves to another record, an open query takes the
// master's values again (TVLRQuery::RefreshParams: reopened unless the
// master edits a key); a browse-mode check of the master reaches the query.
//
// Not thread-safe: it lives with its query on the UI thread.
#pragma once

#include "platform/db/data_link.h"

namespace vlr {

class TVLRQuery;

class TVLRQueryDataLink : public TDetailDataLink {
 public:
  explicit TVLRQueryDataLink(TVLRQuery& query) : FQuery(query) {}

  TDataSet* GetDetailDataSet() const override;

 protected:
  void ActiveChanged() override;
  void RecordChanged(TField* field) override;
  void CheckBrowseMode() override;

 private:
  TVLRQuery& FQuery;
};

}  // namespace vlr
