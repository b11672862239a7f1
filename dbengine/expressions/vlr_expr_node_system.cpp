/*
 * Reads the last auto-increment value of one column through a table the node itself owns. A node
 * becomes usable in one of two ways, the full constructor or Assign on an empty copy, and both end
 * in OpenTable. That call sets the table, field number and field type which GetDataValue and
 * GetDataType then rely on.
 */
#include "dbengine/expressions/vlr_expr_node_system.h"

#include <utility>

#include "dbengine/expressions/vlr_expressions_messages.h"
#include "dbengine/foundation/vlr_exception.h"

namespace vlr {

TVLRExprNodeSystem::TVLRExprNodeSystem(TVLRExpression* parent_expr, TVLRDataOperator op, WideStringView table_name,
                                       WideStringView column_name, bool in_memory, AnsiStringView session_name,
                                       AnsiStringView database_name, TVLRLastAutoincTableOpener opener)
    : TVLRExprNode(parent_expr, op, true, false),
      FSessionName(session_name),
      FDatabaseName(database_name),
      FTableName(table_name),
      FColumnName(column_name),
      FInMemory(in_memory),
      FOpener(std::move(opener)) {
  OpenTable();
}

// Field number -1, type aftUnknown and a null table remain until Assign runs, and GetDataValue
// raises 12384 in that state.
TVLRExprNodeSystem::TVLRExprNodeSystem(TVLRExpression* parent_expr, TVLRDataOperator op,
                                       TVLRLastAutoincTableOpener opener, TEmptyCopy)
    : TVLRExprNode(parent_expr, op, true, false), FOpener(std::move(opener)) {}

void TVLRExprNodeSystem::OpenTable() {
  // The old table is released before the opener runs, so an opener that raises leaves FTable null
  // rather than a table of the former names. The missing-column branch resets it too, so a
  // non-null FTable means FFieldNo was found in it.
  FTable.reset();
  FTable = FOpener({FSessionName, FDatabaseName, FTableName, FInMemory});
  if (!FTable->FindColumn(FColumnName, FFieldNo, FFieldType)) {
    FTable.reset();
    RaiseVLR(30337, SExprFieldNotFound, {FColumnName});
  }
}

TVLRVariant* TVLRExprNodeSystem::GetDataValue() {
  if (FOperator != doLASTAUTOINC) RaiseVLR(30338, SUnknownOperator, {GetOperatorName(FOperator)});
  if (FTable == nullptr) RaiseVLR(12384, SExprNilPointerOccured);
  FValue.Clear(AdvancedFieldTypeToBaseFieldType(FFieldType));
  FValue.SetAsInt64(FTable->LastAutoincValue(FFieldNo));
  return &FValue;
}

TVLRExprNodePtr TVLRExprNodeSystem::MakeEmptyCopy(TVLRExpression* parent_expr) const {
  return std::make_unique<TVLRExprNodeSystem>(parent_expr, FOperator, FOpener, TEmptyCopy());
}

void TVLRExprNodeSystem::Assign(const TVLRExprNode* source) {
  TVLRExprNode::Assign(source);
  const auto& other = static_cast<const TVLRExprNodeSystem&>(*source);
  FSessionName = other.FSessionName;
  FDatabaseName = other.FDatabaseName;
  FTableName = other.FTableName;
  FColumnName = other.FColumnName;
  FInMemory = other.FInMemory;
  FFieldType = other.FFieldType;
  FOpener = other.FOpener;
  // Must come last, because it reads the names, flag and opener copied above. FFieldNo is not
  // copied: the search in this node's own table sets it.
  OpenTable();
}

}  // namespace vlr
