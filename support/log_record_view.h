// What the log writer's record dumps read of a dataset: its name, the
// fields of the current record (name, kind, value) and, for a table, the
// fields of its current index. A dataset offers this view of itself.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/db/field_type.h"
#include "platform/rtl/types.h"

class TLogRecordView {
 public:
  virtual ~TLogRecordView() = default;

  // The dataset component's name.
  virtual WideString Name() const = 0;
  virtual int32_t FieldCount() const = 0;
  virtual WideString FieldName(int32_t index) const = 0;
  virtual TFieldType FieldKind(int32_t index) const = 0;
  // The value as the kind's accessor gives it; a dump asks only the one its
  // kind calls for. May raise.
  virtual WideString AsString(int32_t index) const = 0;
  virtual int32_t AsInteger(int32_t index) const = 0;
  virtual bool AsBoolean(int32_t index) const = 0;
  virtual double AsFloat(int32_t index) const = 0;
  virtual TDateTime AsDateTime(int32_t index) const = 0;

  // A table's current index: its name ("" for the primary order) and the
  // numbers of its fields.
  virtual WideString IndexName() const { return u""; }
  virtual std::vector<int32_t> IndexFields() const { return {}; }
};
