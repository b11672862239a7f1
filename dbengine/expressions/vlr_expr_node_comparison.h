// TVLRExprNodeComparison: the six comparisons (=, <>, >, <, >=, <=) and the
// null tests of its first operand, and the unit the planner works with: it
// tells whether an index can serve it, becomes an index key condition,
// recognises join equalities and equalities that can never hold.
//
// Result by the comparison of the first operand with the second:
//   EQ equal; NE not equal; GT greater; LT lower; GE equal or greater;
//   LE equal or lower.
// With three-valued logic a null operand makes every comparison false but
// NE, which it makes true; without it null sorts below every value and
// equals null. With partial key a text compares over the length of the
// second operand's text only.
//
// Operands: for EQ the first operand is the left child when that is a
// column reference, else the right one; for the others the left child.
#pragma once

#include "dbengine/expressions/vlr_expr_node.h"
#include "dbengine/foundation/vlr_scan_search_condition.h"

namespace vlr {

class TVLRCursor;
class TVLRExprNodeField;
class TVLRIndexDef;

class TVLRExprNodeComparison final : public TVLRExprNode {
 public:
  static constexpr TVLRExprNodeKind kKind = TVLRExprNodeKind::Comparison;
  // Children [node1, node2]; the value false.
  TVLRExprNodeComparison(TVLRExpression* parent_expr, TVLRDataOperator op, TVLRExprNodePtr node1, TVLRExprNodePtr node2,
                         bool three_value_logic, bool case_insensitive, bool partial_key);
  // An empty comparison (MakeEmptyCopy): case-insensitive, no partial key.
  explicit TVLRExprNodeComparison(TVLRExpression* parent_expr);
  ~TVLRExprNodeComparison() override;

  const char* ClassName() const override { return "TVLRExprNodeComparison"; }
  TVLRExprNodeKind Kind() const override { return kKind; }
  // A wide constant compared with an ANSI text column is cast to varchar,
  // so that the comparison runs on ANSI text.
  void PrepareConstTypes() override;
  // The result also becomes the node's value (Boolean, never null).
  TVLRVariant* GetDataValue() override;
  bool GetBooleanValue() override;
  TVLRAdvancedFieldType GetDataType() override { return aftBoolean; }
  int32_t GetDataSize() override { return 0; }
  // An equality of two columns, one a result column of ao1, the other one
  // of ao2 (in either order).
  bool IsJoinCondition(IVLRAO* ao1, IVLRAO* ao2) override;
  TVLRExprNodePtr MakeEmptyCopy(TVLRExpression* parent_expr) const override;
  // Also three-valued logic and which child is which operand.
  void Assign(const TVLRExprNode* source) override;
  // This node with its operands when its first operand is a column of that
  // name CRC.
  TVLRExprNode* FindComaprisonEQWithField(uint32_t field_name_crc, TVLRExprNode*& node1, TVLRExprNode*& node2) override;
  TVLRExprNode* GetParameterNode() override { return Node2(); }
  TVLRExprNode* GetFieldNode() override { return Node1(); }
  // How many comparisons the calling thread made on a row's value in place
  // so far (the tests tell by it that a condition took no variant).
  static int64_t TypedComparisonsOfThread();

  // ---- index scans (vlr_expr_node_comparison_index.cpp) ----
  // The comparison can become a key condition on the index: a column bound
  // to a cursor against a constant or variable, no partial key, not NE,
  // the index's first column is the column (with the comparison's case rule
  // for text), and the column's values keep their order in the type the
  // comparison compares in.
  bool CanUseIndex(const TVLRIndexDef& index_def);
  // The two halves of CanUseIndex: what does not depend on the index (the
  // operands, the operator, the types), and whether the index's first
  // column is the column under the comparison's case rule.
  bool CanServeAnIndex();
  bool IsOnFirstColumnOf(const TVLRIndexDef& index_def) const;
  // Adds the key condition(s) for the index to scan_conditions and one
  // info record (the key buffer, this node, expression); false, with
  // nothing added, when the key cannot hold the value exactly (the
  // comparison then stays in the tree). 20055 without column or value
  // operand, 20054 for a column without cursor, 20057 for an index without
  // columns.
  bool AddAsIndexScanCondition(TVLRScanSearchConditionArray& scan_conditions, const TVLRIndexDef& index_def,
                               TVLRExtractedConditionsInfo& extracted_conditions_info, IVLRScanExpression* expression);
  // An equality of a text column with a non-null constant longer than the
  // column: it can never hold.
  bool IsIncompatible() const;

  bool ThreeValueLogic() const { return F3ValueLogic; }
  void SetThreeValueLogic(bool value) { F3ValueLogic = value; }
  TVLRExprNode* Node1() const { return FNode1 < 0 ? nullptr : GetChild(FNode1); }
  TVLRExprNode* Node2() const { return FNode2 < 0 ? nullptr : GetChild(FNode2); }

 private:
  bool Evaluate();
  // The comparison's result for a comparison state.
  bool ResultOf(TVLRCompareResult state) const;
  // The column operand (the right child when it is a column, else the left)
  // and the value operand (a constant or a variable; the right child first).
  TVLRExprNodeField* ColumnOperand() const;
  TVLRExprNode* ValueOperand() const;
  // count key buffers of the cursor, each initialised (every field NULL), in
  // the block the node keeps from search to search.
  uint8_t* KeptKeyBuffers(TVLRCursor& cursor, int32_t count);

  // A column of a row buffer against a non-null constant of the column's
  // own numeric type: compared by the engine's order of stored values on
  // the bytes in place, without a value made of either. False (nothing
  // decided) for anything else, a null row value included.
  bool CompareInPlace(TVLRCompareResult& result);

  bool F3ValueLogic = true;
  // What a search re-run per outer row would otherwise take anew each time:
  // the key buffers lent to the search and the copy of the value the cursor
  // casts into the key.
  uint8_t* FKeyBlock = nullptr;
  int64_t FKeyBlockSize = 0;
  TVLRVariant FKeyValue;
  int32_t FNode1 = -1;  // child index of the first operand
  int32_t FNode2 = -1;
  // The operands CompareInPlace last looked at, and what it found them to
  // be: the column and the constant, or neither.
  const TVLRExprNode* FSeen1 = nullptr;
  const TVLRExprNode* FSeen2 = nullptr;
  TVLRExprNodeField* FInPlaceColumn = nullptr;
  TVLRExprNode* FInPlaceConstant = nullptr;
  bool FColumnFirst = true;
};

}  // namespace vlr
