/*
 * Gives the value of one named column, read either through an operator (LAO) or straight from a
 * cursor's record buffer (LRecordBuffer with LCursor). AssignAO or AssignCursor must first resolve
 * the names to FFieldNo and the field's layout; binding to one source drops the other.
 * AssignCursorBuffer then moves a cursor-bound node to another row without a new lookup. The
 * cursor, operator and buffer are borrowed, so they must outlive their use here.
 */
#include "dbengine/expressions/vlr_expr_node_field.h"

#include <typeinfo>

#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/expressions/vlr_expressions_messages.h"
#include "dbengine/foundation/vlr_crc.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_integer_array.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_field_data.h"

namespace vlr {

TVLRExprNodeField::TVLRExprNodeField(TVLRExpression* parent_expr, TVLRCursor* cursor, WideStringView field_name,
                                     WideStringView table_name)
    : TVLRExprNode(parent_expr, true, false) {
  // The names must be set before the cursor is bound, because AssignCursor looks the field up by
  // FFieldName.
  SetNames(field_name, table_name);
  if (cursor != nullptr) AssignCursor(cursor);
}

// Names and checksums change together here; setting a name alone would leave its checksum stale.
void TVLRExprNodeField::SetNames(WideStringView field_name, WideStringView table_name) {
  FFieldName = WideString(field_name);
  FFieldNameCRC = WideStringCRC32(field_name, true);
  FTableName = WideString(table_name);
  FTableNameCRC = WideStringCRC32(table_name, true);
}

int32_t TVLRExprNodeField::CountInAO(IVLRAO& ao, bool unhide, TVLRIntegerArray* numbers) const {
  TVLRIntegerArray own(0, 4, 64);
  // Without a number list an operator does not count its own columns.
  return ao.FieldExists(FFieldName, FTableName, unhide, numbers != nullptr ? numbers : &own, true);
}

bool TVLRExprNodeField::IsLinkedToSourceDataset(IVLRAO* ao) {
  // True for the very operator this node is bound to, so a node not yet bound, or bound to a
  // cursor, answers false.
  return ao != nullptr && ao == LAO && ao->SourceDatasetFieldExists(FFieldName);
}

bool TVLRExprNodeField::ContainsFieldOfAO(IVLRAO* ao) { return CanBeAssigned(ao); }

TVLRVariant* TVLRExprNodeField::GetDataValue() {
  if (FFieldNo == -1 || (LRecordBuffer == nullptr && LAO == nullptr)) RaiseVLR(30196, SDatasetAndAONotAssigned);
  // A record buffer takes precedence; without one the operator supplies the value.
  if (LRecordBuffer == nullptr) {
    LAO->GetFieldValue(FValue, FFieldNo, false, true);
    return &FValue;
  }
  if (IsFieldNull(LRecordBuffer, FFieldNo)) {
    // The null keeps the column's base type, so the value is typed even when the row has no data.
    FValue.Clear(FBaseFieldType);
    return &FValue;
  }
  if (LCursor == nullptr) RaiseVLR(11300, SExprNilPointerOccured);
  if (FIsBlob) {
    // The cursor reads BLOB values from its current buffer.
    uint8_t* const saved = LCursor->CurrentRecordBuffer();
    // The cursor is pointed at this node's row for the read and put back on both paths, including
    // when the read throws; otherwise its other users would go on with the wrong row.
    LCursor->SetCurrentRecordBuffer(LRecordBuffer);
    try {
      LCursor->GetBLOBValue(FValue, FFieldNo);
    } catch (...) {
      LCursor->SetCurrentRecordBuffer(saved);
      throw;
    }
    LCursor->SetCurrentRecordBuffer(saved);
    return &FValue;
  }
  FValue.SetData(LRecordBuffer + FFieldOffsetInBuffer, FFieldMemorySize, FBaseFieldType, false);
  return &FValue;
}

// Shortcut to the raw bytes of the field in the row. A null pointer does not always mean a null
// value: BLOB fields and nodes bound to an operator give it too, so the caller has to turn to
// GetDataValue then.
const uint8_t* TVLRExprNodeField::RowBytes() const {
  if (FFieldNo < 0 || LRecordBuffer == nullptr || LCursor == nullptr || FIsBlob) return nullptr;
  if (IsFieldNull(LRecordBuffer, FFieldNo)) return nullptr;
  return LRecordBuffer + FFieldOffsetInBuffer;
}

void TVLRExprNodeField::AssignAO(IVLRAO* ao) {
  if (FDoNotReassign) return;
  LCursor = nullptr;
  LRecordBuffer = nullptr;
  LAO = ao;
  // The old binding is dropped before the lookup. If the lookup raises, FFieldNo stays -1 and
  // GetDataValue reports an unassigned field instead of reading an old column.
  FFieldNo = -1;
  if (ao == nullptr) return;
  TVLRIntegerArray numbers(0, 4, 64);
  // The columns read reach the inputs' rows; the operator's own output stays.
  if (CountInAO(*ao, true, &numbers) != 1 || numbers.ItemCount() == 0) {
    RaiseVLR(30197, SExprFieldNotFound, {FTableName + u"." + FFieldName});
  }
  FFieldNo = numbers.Items(0);
  FFieldType = ao->GetFieldType(FFieldNo);
  FBaseFieldType = AdvancedFieldTypeToBaseFieldType(FFieldType);
  FFieldSize = ao->GetFieldSize(FFieldNo);
  FFieldPrecision = ao->GetFieldPrecision(FFieldNo);
  FIsBlob = IsBLOBBaseFieldType(FBaseFieldType);
  // Offset and size describe a cursor's record layout and have no meaning for an operator.
  FFieldOffsetInBuffer = 0;
  FFieldMemorySize = 0;
}

void TVLRExprNodeField::AssignCursor(TVLRCursor* cursor) {
  if (FDoNotReassign) return;
  if (cursor == nullptr) RaiseVLR(30202, SExprValueIsNull);
  FCaseInsensitive = cursor->CaseInsensitive();
  int32_t field_no = cursor->FieldDefs().GetDefNumberByName(FFieldName);
  // A name not found among the cursor's field definitions may still be a visible one, which refers
  // back to the number of the underlying definition. The layout below is taken from that
  // underlying definition.
  if (field_no < 0) {
    const TVLRFieldDef* visible = cursor->VisibleFieldDefs().GetFieldDefByName(FFieldName);
    if (visible == nullptr) RaiseVLR(30115, SExprFieldNotFound, {FFieldName});
    field_no = visible->FieldNoReference();
  }
  const TVLRFieldDef& def = *cursor->FieldDefs().GetDef(field_no);
  FFieldNo = field_no;
  FFieldOffsetInBuffer = def.MemoryOffset();
  FFieldMemorySize = def.MemoryDataSize();
  FFieldType = def.AdvancedFieldType();
  FBaseFieldType = def.BaseFieldType();
  FFieldSize = def.FieldSize();
  FFieldPrecision = 0;
  FIsBlob = IsBLOBBaseFieldType(FBaseFieldType);
  // Clearing LAO also lets AssignCursorBuffer take effect, which ignores nodes bound to an
  // operator.
  LAO = nullptr;
  LCursor = cursor;
  LRecordBuffer = cursor->CurrentRecordBuffer();
}

void TVLRExprNodeField::AssignCursorBuffer(void* buffer) {
  if (FDoNotReassign || LAO != nullptr) return;
  LRecordBuffer = static_cast<uint8_t*>(buffer);
}

// A name that matches twice counts as not assignable, just like one that is absent.
bool TVLRExprNodeField::CanBeAssigned(IVLRAO* ao) { return ao != nullptr && CountInAO(*ao, false, nullptr) == 1; }

void TVLRExprNodeField::ReplacePseudonyms(std::span<const TVLRSelectListItem> items) {
  // A qualified name refers to a table's column, so it cannot stand for a select-list alias.
  if (!FTableName.empty()) return;
  const WideString upper = UpperCaseWide(FFieldName);
  for (const TVLRSelectListItem& item : items) {
    // Compares with the name held on entry, so with the items A AS B and C AS A a field B becomes
    // A and is not renamed again to C. If several items share the alias, the last one wins.
    if (item.IsExpression || UpperCaseWide(item.Pseudonym) != upper) continue;
    const WideString field_name = item.FieldName;
    const WideString table_name = item.TableName;
    SetNames(field_name, table_name);
  }
}

bool TVLRExprNodeField::ExtractAllExternalFieldNodes(TVLRExternalFieldNodes& nodes, IVLRAO* ao) {
  if (CanBeAssigned(ao)) return false;
  // The list gets a plain pointer to this node, which stays owned by its tree. A null operator
  // resolves nothing, so every column counts as external then.
  nodes.Pending = this;
  return true;
}

void TVLRExprNodeField::CheckInvalidFieldNames(IVLRAO* ao) {
  // A column the tree has is not what keeps its condition from applying.
  if (ao != nullptr && CanBeAssigned(ao)) return;
  RaiseVLR(11764, SExprFieldNotFound, {FTableName.empty() ? FFieldName : FTableName + u"." + FFieldName});
}

TVLRExprNodePtr TVLRExprNodeField::MakeEmptyCopy(TVLRExpression* parent_expr) const {
  return std::make_unique<TVLRExprNodeField>(parent_expr, nullptr, u"", u"");
}

void TVLRExprNodeField::Assign(const TVLRExprNode* source) {
  TVLRExprNode::Assign(source);
  const auto& field = static_cast<const TVLRExprNodeField&>(*source);
  // The copy shares the source's binding and reads the same row until it is assigned anew.
  LCursor = field.LCursor;
  LAO = field.LAO;
  LRecordBuffer = field.LRecordBuffer;
  FTableName = field.FTableName;
  FTableNameCRC = field.FTableNameCRC;
  FFieldName = field.FFieldName;
  FFieldNameCRC = field.FFieldNameCRC;
  FFieldNo = field.FFieldNo;
  FFieldOffsetInBuffer = field.FFieldOffsetInBuffer;
  FFieldMemorySize = field.FFieldMemorySize;
  FFieldType = field.FFieldType;
  FBaseFieldType = field.FBaseFieldType;
  FFieldSize = field.FFieldSize;
  FFieldPrecision = field.FFieldPrecision;
  FIsBlob = field.FIsBlob;
}

void TVLRExprNodeField::FillItem(TVLRSelectListItem& item) const {
  item.TableName = FTableName;
  item.FieldName = FFieldName;
  // Drops any expression the item held, leaving it to name a plain column.
  item.ValueExpr.reset();
}

}  // namespace vlr
