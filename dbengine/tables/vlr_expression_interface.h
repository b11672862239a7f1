// What the table layer asks of an expression of the expressions layer:
// evaluating a filter or search condition on a record buffer, and building
// the two conditions that foreign keys need. The expressions layer's
// expression class implements it (and IVLRScanExpression where index scans
// may take parts of it); tests use stand-ins.
#pragma once

namespace vlr {

class TVLRCursor;
class TVLRIndexDef;
class TVLRConstraintDefForeignKeyAction;

class IVLRExpression {
 public:
  virtual ~IVLRExpression() = default;

  // Binds the expression's field references to a record buffer of the
  // cursor it was made for; GetResult then evaluates it on that buffer.
  virtual void AssignCursorBuffer(void* record_buffer) = 0;
  virtual bool GetResult() = 0;
  // No condition is left (all were taken as index key conditions).
  virtual bool IsEmpty() const = 0;
  // Some comparison can never be true for its operand types.
  virtual bool IsIncompatible() const = 0;
  // Whether evaluating on record_buffer (bound by AssignCursorBuffer) may
  // read a varchar or BLOB field of it, values a disk table keeps outside
  // its rows; true whenever the expression cannot tell.
  virtual bool MayReadValuesStoredOutsideRow(const void* /*record_buffer*/) const { return true; }
  // Becomes the condition that finds the parent row of child_cursor's
  // current row: each primary-key column of the parent equals the value of
  // the matching key column of the child. Evaluated on the parent's rows.
  virtual void PrepareForeignKeyCheck(TVLRCursor& parent_cursor, TVLRCursor& child_cursor,
                                      const TVLRIndexDef& primary_index,
                                      const TVLRConstraintDefForeignKeyAction& constraint_def) = 0;
  // Becomes the filter that finds the child rows referring to
  // parent_cursor's current row: each key column of the child equals the
  // value of the matching primary-key column of the parent (three-valued
  // logic for a partial match). Evaluated on the child's rows.
  virtual void PrepareForeignKeyActionFilter(TVLRCursor& child_cursor, TVLRCursor& parent_cursor,
                                             const TVLRIndexDef& primary_index,
                                             const TVLRConstraintDefForeignKeyAction& action_def) = 0;
};

}  // namespace vlr
