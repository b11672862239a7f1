#include "list_view.h"

#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"

TListColumn& TListView::AddColumn() {
  FColumns.push_back(std::make_unique<TListColumn>());
  return *FColumns.back();
}

TListColumn& TListView::Column(int32_t index) const {
  if (index < 0 || index >= ColumnCount()) throw EListError(Format(u"List index out of bounds (%d)", {index}));
  return *FColumns[static_cast<size_t>(index)];
}
