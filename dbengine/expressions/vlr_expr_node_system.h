// TVLRExprNodeSystem: LAST_AUTOINC([MEMORY] [database] table, column), the
// last value the table's auto-increment column produced. The node opens
// the table read-only when it is made and keeps it open as long as it
// lives; every copy opens its own. The table belongs to the components
// layer, which hands the node an opener (IVLRLastAutoincTable below) when
// it makes one; a copy opens its table through the same opener.
#pragma once

#include <functional>
#include <memory>

#include "dbengine/expressions/vlr_expr_node.h"

namespace vlr {

// An open, read-only table as LAST_AUTOINC reads it.
class IVLRLastAutoincTable {
 public:
  virtual ~IVLRLastAutoincTable() = default;
  // The column's number and declared type; false when the table has no
  // column of that name.
  virtual bool FindColumn(WideStringView column_name, int32_t& field_no, TVLRAdvancedFieldType& field_type) = 0;
  // The last auto-increment value of column field_no for this session.
  virtual int64_t LastAutoincValue(int32_t field_no) = 0;
};

// Which table to open.
struct TVLRLastAutoincTableParams {
  AnsiString SessionName;
  AnsiString DatabaseName;  // empty: the session's database
  WideString TableName;
  bool InMemory = false;
};

// Opens the table (read-only) or raises the table layer's error.
using TVLRLastAutoincTableOpener =
    std::function<std::unique_ptr<IVLRLastAutoincTable>(const TVLRLastAutoincTableParams& params)>;

class TVLRExprNodeSystem : public TVLRExprNode {
  // Only the node itself makes an empty copy.
  struct TEmptyCopy {
    explicit TEmptyCopy() = default;
  };

 public:
  // Opens the table through opener (REQUIRES: one is given): 30337 when it has no column of
  // column_name. Case-insensitive, no partial key.
  TVLRExprNodeSystem(TVLRExpression* parent_expr, TVLRDataOperator op, WideStringView table_name,
                     WideStringView column_name, bool in_memory, AnsiStringView session_name,
                     AnsiStringView database_name, TVLRLastAutoincTableOpener opener);

  const char* ClassName() const override { return "TVLRExprNodeSystem"; }
  // A 64-bit value in the column's base type; 30338 for an operator other
  // than doLASTAUTOINC, 12384 for a node whose table did not open.
  TVLRVariant* GetDataValue() override;
  TVLRAdvancedFieldType GetDataType() override { return FFieldType; }
  int32_t GetDataSize() override { return 0; }
  // With the opener and no table.
  TVLRExprNodePtr MakeEmptyCopy(TVLRExpression* parent_expr) const override;
  // Names, flag and type, and a table of its own.
  void Assign(const TVLRExprNode* source) override;

  const WideString& TableName() const { return FTableName; }
  const WideString& ColumnName() const { return FColumnName; }
  bool InMemory() const { return FInMemory; }
  const AnsiString& SessionName() const { return FSessionName; }
  const AnsiString& DatabaseName() const { return FDatabaseName; }
  bool TableOpen() const { return FTable != nullptr; }

  // A copy's empty node: nothing opened.
  TVLRExprNodeSystem(TVLRExpression* parent_expr, TVLRDataOperator op, TVLRLastAutoincTableOpener opener,
                     TEmptyCopy);

 private:
  // Opens the named table and finds the column.
  void OpenTable();

  AnsiString FSessionName;
  AnsiString FDatabaseName;
  WideString FTableName;
  WideString FColumnName;
  bool FInMemory = false;
  TVLRLastAutoincTableOpener FOpener;
  std::unique_ptr<IVLRLastAutoincTable> FTable;
  int32_t FFieldNo = -1;
  TVLRAdvancedFieldType FFieldType = aftUnknown;
};

}  // namespace vlr
