// A list view with its columns; a column is an item of the list view's
// column collection (freed with it), with a caption, a Tag and a width.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "control.h"

class TListColumn {
 public:
  WideString Caption;
  int32_t Tag = 0;
  int32_t Width = 50;
};

class TListView : public TWinControl {
 public:
  const char* ClassName() const override { return "TListView"; }

  TListColumn& AddColumn();
  int32_t ColumnCount() const { return static_cast<int32_t>(FColumns.size()); }
  // REQUIRES: 0 <= index < ColumnCount(); otherwise EListError.
  TListColumn& Column(int32_t index) const;

 private:
  std::vector<std::unique_ptr<TListColumn>> FColumns;
};
