/*
 * Adds and looks up columns, each allocated apart so that a returned reference survives growth of
 * the list.
 */
#include "list_view.h"

#include "platform/rtl/exception.h"

TListColumn& TListView::AddColumn() {
  FColumns.push_back(std::make_unique<TListColumn>());
  return *FColumns.back();
}

TListColumn& TListView::Column(int32_t index) const {
  CheckListIndex(index, ColumnCount());
  return *FColumns[static_cast<size_t>(index)];
}
