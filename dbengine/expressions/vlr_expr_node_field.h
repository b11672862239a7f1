// TVLRExprNodeField: a column reference. It is bound to one source at a
// time: a cursor and one of its record buffers (the current one at first),
// or a query plan operator; unbound its field number is -1. While
// DoNotReassign is set, binding leaves it as it is.
//
// A value read from a record buffer is linked to the buffer's bytes, not
// copied: it is valid until the row in that buffer changes. A BLOB column is
// read whole into the node's value through the cursor.
#pragma once

#include "dbengine/expressions/vlr_expr_node.h"

namespace vlr {

class TVLRExprNodeField final : public TVLRExprNode {
 public:
  static constexpr TVLRExprNodeKind kKind = TVLRExprNodeKind::Field;
  // Case-insensitive, no partial key; bound to cursor when it is given.
  TVLRExprNodeField(TVLRExpression* parent_expr, TVLRCursor* cursor, WideStringView field_name,
                    WideStringView table_name);

  const char* ClassName() const override { return "TVLRExprNodeField"; }
  TVLRExprNodeKind Kind() const override { return kKind; }
  // ao is the bound operator and its source dataset has a field of the
  // column's name.
  bool IsLinkedToSourceDataset(IVLRAO* ao) override;
  // CanBeAssigned(ao).
  bool ContainsFieldOfAO(IVLRAO* ao) override;
  // 30196 unbound; 11300 bound to a buffer without a cursor.
  TVLRVariant* GetDataValue() override;
  // Forgets the cursor and binds to ao: 30197 unless ao has exactly one
  // result column of the column's (and table's) name.
  void AssignAO(IVLRAO* ao) override;
  // 30202 without cursor; the column is found among the cursor's fields,
  // else among its visible fields (the field they show), else 30115. The
  // table name is not compared.
  void AssignCursor(TVLRCursor* cursor) override;
  // Another buffer of the bound cursor; nothing while bound to an operator.
  void AssignCursorBuffer(void* buffer) override;
  TVLRAdvancedFieldType GetDataType() override { return FFieldType; }
  int32_t GetDataSize() override { return FFieldSize; }
  int32_t GetPrecision() override { return FFieldPrecision; }
  // ao (not null) has exactly one result column of the column's name.
  bool CanBeAssigned(IVLRAO* ao) override;
  // Without a table name the column takes the names of the last
  // select-list column (not an expression) whose alias is its name.
  void ReplacePseudonyms(std::span<const TVLRSelectListItem> items) override;
  // A column ao cannot bind answers for itself (its parent replaces it).
  bool ExtractAllExternalFieldNodes(TVLRExternalFieldNodes& nodes, IVLRAO* ao) override;
  // Raises 11764 naming the column unless exactly one column under ao is
  // it.
  void CheckInvalidFieldNames(IVLRAO* ao) override;
  TVLRExprNodePtr MakeEmptyCopy(TVLRExpression* parent_expr) const override;
  // Also the bindings, names, number, offset, types and sizes.
  void Assign(const TVLRExprNode* source) override;

  // The column's names into a select-list item, without an expression.
  void FillItem(TVLRSelectListItem& item) const;

  const WideString& FieldName() const { return FFieldName; }
  uint32_t FieldNameCRC() const { return FFieldNameCRC; }
  const WideString& TableName() const { return FTableName; }
  uint32_t TableNameCRC() const { return FTableNameCRC; }
  int32_t FieldNo() const { return FFieldNo; }
  TVLRCursor* Cursor() const { return LCursor; }
  IVLRAO* AO() const { return LAO; }
  void* RecordBuffer() const { return LRecordBuffer; }
  TVLRBaseFieldType BaseFieldType() const { return FBaseFieldType; }
  // The column's bytes in the row buffer it is bound to (of the field's
  // memory size) when it reads one, not a BLOB, and the row's value is not
  // null; else null, and GetDataValue tells the value.
  const uint8_t* RowBytes() const;
  int32_t RowBytesSize() const { return FFieldMemorySize; }
  int32_t FieldSize() const { return FFieldSize; }

 private:
  void SetNames(WideStringView field_name, WideStringView table_name);
  // The number of ao's result columns of the column's name; their numbers
  // into numbers when given.
  int32_t CountInAO(IVLRAO& ao, bool unhide, TVLRIntegerArray* numbers) const;

  TVLRCursor* LCursor = nullptr;
  IVLRAO* LAO = nullptr;
  uint8_t* LRecordBuffer = nullptr;
  WideString FTableName;
  uint32_t FTableNameCRC = 0;
  WideString FFieldName;
  uint32_t FFieldNameCRC = 0;
  int32_t FFieldNo = -1;
  int32_t FFieldOffsetInBuffer = 0;
  int32_t FFieldMemorySize = 0;  // the field's bytes in a record buffer
  TVLRAdvancedFieldType FFieldType = aftUnknown;
  TVLRBaseFieldType FBaseFieldType = bftUnknown;
  int32_t FFieldSize = 0;  // declared: characters of a text column
  int32_t FFieldPrecision = 0;
  bool FIsBlob = false;
};

}  // namespace vlr
