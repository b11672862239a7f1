// What the expressions layer asks of a query plan operator (the SQL layer's
// TVLRAO) and the select-list record both layers share. The SQL layer's
// operators implement IVLRAO; the expressions layer binds column references
// to them, reads column values through them and moves filter parts between
// their filters, without linking that layer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/foundation/vlr_field_types.h"
#include "platform/rtl/types.h"

namespace vlr {

class TVLRBaseSession;
class TVLRCursor;
class TVLRExpression;
class TVLRIntegerArray;
class TVLRSQLParams;
class TVLRVariant;

// The kinds of join (one byte, stored in parsed statements: DO NOT REORDER).
enum TVLRJoinType : uint8_t { ajtCross, ajtInner, ajtLeftOuter, ajtRightOuter, ajtFullOuter };

// One item of a select list or of a column-name list: a column (TableName,
// FieldName; AllFields for "*"), or an expression (IsExpression, ValueExpr,
// owned until an operator takes it), with its alias.
struct TVLRSelectListItem {
  TVLRSelectListItem();
  ~TVLRSelectListItem();
  TVLRSelectListItem(TVLRSelectListItem&&) noexcept;
  TVLRSelectListItem& operator=(TVLRSelectListItem&&) noexcept;

  WideString TableName;
  bool AllFields = false;
  WideString FieldName;
  bool IsExpression = false;
  std::unique_ptr<TVLRExpression> ValueExpr;
  WideString Pseudonym;
};
using TVLRSelectListItems = std::vector<TVLRSelectListItem>;

// An operator of a query plan as expressions see it. Names compare without
// case. Not thread-safe: a plan belongs to one statement.
class IVLRAO {
 public:
  // The number of the operator's result columns named field_name (in the
  // table or alias table_name, any table when it is empty); their column
  // numbers are appended to field_numbers when it is given. unhide makes
  // the columns found part of the operator's output (only in its inputs
  // with unhide_children_only), so that they reach the rows the operator
  // reads. The expressions layer asks with field_numbers always given: a
  // column counts only then.
  virtual int32_t FieldExists(WideStringView field_name, WideStringView table_name, bool unhide,
                              TVLRIntegerArray* field_numbers, bool unhide_children_only) = 0;
  virtual TVLRAdvancedFieldType GetFieldType(int32_t field_no) = 0;
  virtual int32_t GetFieldSize(int32_t field_no) = 0;
  virtual int32_t GetFieldPrecision(int32_t field_no) = 0;
  // The value of column field_no of the current row into value: copied with
  // copy, else linked to where the operator keeps it (valid until its next
  // row); access_to_hidden lets a column outside the output be read.
  virtual void GetFieldValue(TVLRVariant& value, int32_t field_no, bool copy, bool access_to_hidden) = 0;

  // A table source reads a dataset through a cursor: whether the dataset has
  // a field of that name, and the cursor (null for other operators).
  virtual bool SourceDatasetFieldExists(WideStringView field_name) = 0;
  virtual TVLRCursor* SourceCursor() = 0;

  // A join, its kind and its two inputs; a grouping operator has a left
  // input only, a table source none.
  virtual bool IsJoin() = 0;
  virtual TVLRJoinType JoinType() = 0;
  virtual IVLRAO* LeftAO() = 0;
  virtual IVLRAO* RightAO() = 0;

  // The condition the operator checks on each of its rows (null for none);
  // SetFilter replaces it, the operator owning the new one.
  virtual TVLRExpression* FilterExpr() = 0;
  virtual void SetFilter(std::unique_ptr<TVLRExpression> filter) = 0;

  virtual bool CaseInsensitive() = 0;
  virtual TVLRBaseSession* Session() = 0;
  virtual TVLRSQLParams* Params() = 0;

 protected:
  ~IVLRAO() = default;
};

}  // namespace vlr
