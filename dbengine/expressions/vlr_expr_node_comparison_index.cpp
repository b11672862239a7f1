// The comparison as an index key condition. A search may replace the
// comparison by a key condition only when both pick the same rows:
//   - the key holds the value exactly: the value written into the key (the
//     cursor casts it to the column's type, cutting text to the column)
//     compares equal with the value under the comparison's own rule; a
//     failing cast gives no key;
//   - the column's values keep their order, and stay apart, in the type the
//     comparison compares in (a 64-bit integer column against a double, or
//     numbers against text compared as text, do not);
//   - under three-valued logic no NULL key qualifies: a null value matches
//     nothing (no key), and < and <= stop short of the NULL keys, which
//     sort first (last in a descending index), by a second key condition.
// Otherwise the comparison stays in the tree and is checked row by row.
#include <algorithm>
#include <cstring>
#include <utility>

#include "dbengine/expressions/vlr_expr_node_comparison.h"
#include "dbengine/expressions/vlr_expr_node_const.h"
#include "dbengine/expressions/vlr_expr_node_field.h"
#include "dbengine/expressions/vlr_expr_node_variable.h"
#include "dbengine/expressions/vlr_expressions_messages.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/foundation/vlr_variant_conversions.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_field_data.h"
#include "dbengine/tables/vlr_index_def.h"

namespace vlr {

namespace comparison_index {

bool IsAnsiText(TVLRBaseFieldType t) { return t == bftChar || t == bftVarchar; }
bool IsWideText(TVLRBaseFieldType t) { return t == bftWideChar || t == bftWideVarchar; }

// Significant bits of an integer type's magnitude; 0 for other types.
int32_t IntegerBits(TVLRBaseFieldType t) {
  switch (t) {
    case bftSignedInt8:
      return 7;
    case bftSignedInt16:
      return 15;
    case bftSignedInt32:
      return 31;
    case bftSignedInt64:
      return 63;
    case bftUnsignedInt8:
      return 8;
    case bftUnsignedInt16:
      return 16;
    case bftUnsignedInt32:
      return 32;
    default:
      return 0;
  }
}

bool IsSigned(TVLRBaseFieldType t) { return t >= bftSignedInt8 && t <= bftSignedInt64; }

// Mantissa bits of a floating-point type; 0 for other types.
int32_t MantissaBits(TVLRBaseFieldType t) {
  switch (t) {
    case bftSingle:
      return 24;
    case bftDouble:
      return 53;
    case bftExtended:
      return 64;
    default:
      return 0;
  }
}

// Whether every value of a column of type column converts into type common
// without two of them meeting and in the same order.
bool ColumnOrderKept(TVLRBaseFieldType column, TVLRBaseFieldType common) {
  if (column == common) return true;
  if (IsStringBaseFieldType(column) && IsStringBaseFieldType(common)) {
    // ANSI text compares as the wide text it maps to; wide text narrowed to
    // ANSI loses characters.
    return IsSameStringKind(column, common) || (IsAnsiText(column) && IsWideText(common));
  }
  const int32_t bits = IntegerBits(column);
  if (bits > 0 && IntegerBits(common) > 0) {
    return IntegerBits(common) >= bits && (IsSigned(common) || !IsSigned(column));
  }
  if (bits > 0 && MantissaBits(common) > 0) return bits <= MantissaBits(common);
  if (MantissaBits(column) > 0 && MantissaBits(common) > 0) return MantissaBits(column) <= MantissaBits(common);
  // A date is a date-time without time; a time one without date.
  return (column == bftDate || column == bftTime) && common == bftDateTime;
}

bool IsValueNode(TVLRExprNode* node) {
  return NodeAs<TVLRExprNodeConst>(node) != nullptr || NodeAs<TVLRExprNodeVariable>(node) != nullptr;
}

TVLRDataOperator Mirrored(TVLRDataOperator op) {
  switch (op) {
    case doGT:
      return doLT;
    case doLT:
      return doGT;
    case doGE:
      return doLE;
    case doLE:
      return doGE;
    default:
      return op;
  }
}

TVLRSearchCondition ScanConditionOf(TVLRDataOperator op, bool descending) {
  switch (op) {
    case doEQ:
      return scEqual;
    case doGT:
      return descending ? scLower : scGreater;
    case doLT:
      return descending ? scGreater : scLower;
    case doGE:
      return descending ? scLowerEqual : scGreaterEqual;
    case doLE:
      return descending ? scGreaterEqual : scLowerEqual;
    default:
      return scNone;
  }
}

}  // namespace comparison_index

using namespace comparison_index;

TVLRExprNodeField* TVLRExprNodeComparison::ColumnOperand() const {
  if (GetChildrenCount() != 2) return nullptr;
  if (auto* column = NodeAs<TVLRExprNodeField>(GetChild(1))) return column;
  return NodeAs<TVLRExprNodeField>(GetChild(0));
}

TVLRExprNode* TVLRExprNodeComparison::ValueOperand() const {
  if (GetChildrenCount() != 2) return nullptr;
  if (IsValueNode(GetChild(1))) return GetChild(1);
  return IsValueNode(GetChild(0)) ? GetChild(0) : nullptr;
}

bool TVLRExprNodeComparison::CanUseIndex(const TVLRIndexDef& index_def) {
  return CanServeAnIndex() && IsOnFirstColumnOf(index_def);
}

bool TVLRExprNodeComparison::CanServeAnIndex() {
  TVLRExprNodeField* column = ColumnOperand();
  TVLRExprNode* value_node = ValueOperand();
  if (column == nullptr || value_node == nullptr || FPartialKey) return false;
  if (FOperator != doEQ && FOperator != doGT && FOperator != doLT && FOperator != doGE && FOperator != doLE) {
    return false;
  }
  const TVLRBaseFieldType column_type = column->BaseFieldType();
  if (IsBLOBBaseFieldType(column_type)) return false;
  const TVLRVariant& value = ValueOf(*value_node);
  // A null is compared before any type is looked at.
  if (value.IsNull()) return true;
  if (IsBLOBBaseFieldType(value.DataType())) return false;
  const TVLRBaseFieldType common =
      value.DataType() == column_type ? column_type : GetCommonBaseFieldType(column_type, value.DataType());
  return common != bftUnknown && ColumnOrderKept(column_type, common);
}

bool TVLRExprNodeComparison::IsOnFirstColumnOf(const TVLRIndexDef& index_def) const {
  const TVLRExprNodeField* column = ColumnOperand();
  if (column == nullptr || index_def.ColumnCount() == 0) return false;
  const TVLRIndexColumn& first = index_def.GetIndexColumn(0);
  if (IsStringOrClobBaseFieldType(column->BaseFieldType()) && first.CaseInsensitive() != FCaseInsensitive) {
    return false;
  }
  // Compared in place: a search asks this for every index at every run.
  return first.NameCRC() == column->FieldNameCRC() && SameNameWithoutCase(first.FieldName(), column->FieldName());
}

bool TVLRExprNodeComparison::AddAsIndexScanCondition(TVLRScanSearchConditionArray& scan_conditions,
                                                     const TVLRIndexDef& index_def,
                                                     TVLRExtractedConditionsInfo& extracted_conditions_info,
                                                     IVLRScanExpression* expression) {
  TVLRExprNodeField* column = ColumnOperand();
  TVLRExprNode* value_node = ValueOperand();
  if (column == nullptr || value_node == nullptr) RaiseVLR(20055, SExprPointerIsNil);
  TVLRCursor* cursor = column->Cursor();
  if (cursor == nullptr) RaiseVLR(20054, SExprPointerIsNil);
  if (index_def.ColumnCount() == 0) RaiseVLR(20057, SInvalidIndexForSearch);
  const TVLRVariant& value = ValueOf(*value_node);

  const TVLRDataOperator op = column == GetChild(1) ? Mirrored(FOperator) : FOperator;
  const bool descending = index_def.GetIndexColumn(0).Descending();
  const bool stop_before_nulls = F3ValueLogic && (op == doLT || op == doLE);
  uint8_t* const first_key = KeptKeyBuffers(*cursor, stop_before_nulls ? 2 : 1);
  const int32_t field_no = column->FieldNo();
  // The cursor casts the value it writes: it writes a copy, taken as a new
  // variant would take it.
  FKeyValue.SetMaxStrLen(0);
  FKeyValue.Assign(&value, true);
  try {
    cursor->SetFieldValue(FKeyValue, field_no, true, first_key);
  } catch (const Exception&) {
    return false;
  }
  const TVLRFieldDef& def = *cursor->FieldDefs().GetDef(field_no);
  TVLRVariant stored(def.BaseFieldType());
  if (!IsFieldNull(first_key, field_no)) {
    stored.SetData(first_key + def.MemoryOffset(), def.MemoryDataSize(), def.BaseFieldType(), false);
  }
  if (stored.Compare(value, F3ValueLogic, FCaseInsensitive, false) != cmprEqual) return false;

  const int32_t index_id = index_def.ObjectID();
  scan_conditions.AddCondition({ScanConditionOf(op, descending), first_key, 1, index_id, nullptr});
  if (stop_before_nulls) {
    // The second key stays all NULL: the rows past it in the scan's
    // direction are those with a value.
    scan_conditions.AddCondition(
        {descending ? scLower : scGreater, first_key + cursor->KeyBufferSize(), 1, index_id, nullptr});
  }
  extracted_conditions_info.push_back({first_key, this, expression, true});
  return true;
}

uint8_t* TVLRExprNodeComparison::KeptKeyBuffers(TVLRCursor& cursor, int32_t count) {
  const int64_t size = cursor.KeyBufferSize();
  if (FKeyBlock == nullptr || FKeyBlockSize < size * count) {
    void* old = FKeyBlock;
    FKeyBlock = nullptr;
    FKeyBlockSize = 0;
    MemoryManager()->FreeAndNilMem(old);
    FKeyBlock = static_cast<uint8_t*>(MemoryManager()->GetMem(size * count));
    FKeyBlockSize = size * count;
  }
  for (int32_t i = 0; i < count; ++i) cursor.InternalInitKeyBuffer(FKeyBlock + size * i);
  return FKeyBlock;
}

bool TVLRExprNodeComparison::IsIncompatible() const {
  if (FOperator != doEQ || GetChildrenCount() != 2) return false;
  TVLRExprNodeField* column = nullptr;
  TVLRExprNodeConst* constant = nullptr;
  for (const TVLRExprNodePtr& child : FChildren) {
    if (auto* c = NodeAs<TVLRExprNodeField>(child.get())) column = c;
    if (auto* c = NodeAs<TVLRExprNodeConst>(child.get())) constant = c;
  }
  if (column == nullptr || constant == nullptr) return false;
  // A CLOB column has no length limit: only the four text types have one.
  if (!IsStringBaseFieldType(column->BaseFieldType()) || constant->Value().IsNull()) return false;
  return constant->Value().StrLen() > column->FieldSize();
}

}  // namespace vlr
