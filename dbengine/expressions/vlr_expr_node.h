// TVLRExprNode: the base of every node of an expression tree. A node owns
// its children (left operand first) and its result value, carries an
// operator code and the string rules of its comparisons, and belongs to one
// expression (TVLRExpression, not owned).
//
// Evaluation pulls: the owner asks the root (GetDataValue), each node asks
// its children and answers its own value object, valid until the node is
// evaluated again. A column's value refers to the bytes of the record
// buffer it is bound to and is valid only while that row is; whoever keeps
// a value past it copies it (constants always do, TVLRExprNodeConst).
//
// The virtual operations come in the design's slot order; "all children"
// below means each child in list order.
//
// Not thread-safe: a tree is used by its expression's one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "dbengine/expressions/vlr_ao_interface.h"
#include "dbengine/expressions/vlr_data_operator.h"
#include "dbengine/foundation/vlr_variant.h"

namespace vlr {

class TVLRCursor;
class TVLRExprNode;
class TVLRExprNodeConst;
class TVLRExpression;

using TVLRExprNodePtr = std::unique_ptr<TVLRExprNode>;

// The node classes that code walking a tree tells apart (NodeAs); a node of
// any other class answers Other. Asked per row, so a tag, not a type test.
enum class TVLRExprNodeKind : uint8_t {
  Other,
  Field,
  Const,
  Variable,
  Boolean,
  Comparison,
  Arithmetic,
  Aggregated,
  StoredFunction,
  StringFunction,
  IsNullFunction,
  SubQuery,
};

// The column references an operator cannot bind (columns of an outer
// query), taken out of a tree, and the constants put in their places,
// pairwise (see ExtractAllExternalFieldNodes).
struct TVLRExternalFieldNodes {
  std::vector<TVLRExprNodePtr> FieldNodes;     // owned: no longer in the tree
  std::vector<TVLRExprNodeConst*> ConstNodes;  // owned by the tree
  TVLRExprNode* Pending = nullptr;             // a column that answered for itself
};

class TVLRExprNode {
 public:
  // Operator doUNDEFINED; the children that are given (not null), in order.
  TVLRExprNode(TVLRExpression* parent_expr, bool case_insensitive, bool partial_key);
  TVLRExprNode(TVLRExpression* parent_expr, TVLRDataOperator op, bool case_insensitive, bool partial_key);
  TVLRExprNode(TVLRExpression* parent_expr, TVLRDataOperator op, TVLRExprNodePtr node, bool case_insensitive,
               bool partial_key);
  TVLRExprNode(TVLRExpression* parent_expr, TVLRDataOperator op, TVLRExprNodePtr node1, TVLRExprNodePtr node2,
               bool case_insensitive, bool partial_key);
  TVLRExprNode(TVLRExpression* parent_expr, TVLRDataOperator op, TVLRExprNodePtr node1, TVLRExprNodePtr node2,
               TVLRExprNodePtr node3, bool case_insensitive, bool partial_key);
  virtual ~TVLRExprNode();
  TVLRExprNode(const TVLRExprNode&) = delete;
  TVLRExprNode& operator=(const TVLRExprNode&) = delete;

  virtual const char* ClassName() const { return "TVLRExprNode"; }
  // The class's kind; a class with a kind of its own is final and names it
  // as kKind.
  virtual TVLRExprNodeKind Kind() const { return TVLRExprNodeKind::Other; }

  // ---- virtual operations, in slot order ----
  // [all children] Run after parsing and after every binding.
  virtual void PrepareConstTypes();
  // [true when true for all children; no children: true]
  virtual bool IsLinkedToSourceDataset(IVLRAO* ao);
  // [true when true for some child]
  virtual bool ContainsFieldOfAO(IVLRAO* ao);
  // The node's value object (owned by the node), or null when it has none.
  virtual TVLRVariant* GetDataValue() = 0;
  // [GetDataValue: none raises 12384, null gives false, else the value as
  // a Boolean]
  virtual bool GetBooleanValue();
  // [some child]
  virtual bool IsAggregated();
  virtual bool IsCountAll();
  // [all children] Resets aggregates before a group.
  virtual void Init();
  // [all children] Feeds the current row, standing for increment rows.
  virtual void Accumulate(int32_t increment);
  // [all children]
  virtual void AssignAO(IVLRAO* ao);
  // [case-insensitivity from the cursor, then all children]
  virtual void AssignCursor(TVLRCursor* cursor);
  // [all children]
  virtual void AssignCursorBuffer(void* buffer);
  // [no children: aftUnknown; else the common advanced type folded over
  // the children from the first]
  virtual TVLRAdvancedFieldType GetDataType();
  // [the size rule of sizes of text results: see the .cpp]
  virtual int32_t GetDataSize();
  // [0]
  virtual int32_t GetPrecision();
  // [true when true for all children; no children: true]
  virtual bool CanBeAssigned(IVLRAO* ao);
  // [false]
  virtual bool IsJoinCondition(IVLRAO* ao1, IVLRAO* ao2);
  // [all children] Column references named like a select-list alias take
  // the aliased column's names.
  virtual void ReplacePseudonyms(std::span<const TVLRSelectListItem> items);
  // [all children] Appends the parameter constants.
  virtual void ExtractAllParameterNodes(std::vector<TVLRExprNode*>& node_list);
  // Takes the column references ao cannot bind out of the tree into
  // nodes.FieldNodes and puts a new constant in each one's place (also into
  // nodes.ConstNodes); true when some were found below this node. A column
  // node that ao cannot bind answers for itself (nodes.Pending) and its
  // parent replaces it.
  virtual bool ExtractAllExternalFieldNodes(TVLRExternalFieldNodes& nodes, IVLRAO* ao);
  // [all children] A column reference that no operator of the tree under
  // ao has raises 11764 naming it; a correlated sub-query names an outer
  // column ao does not have with 12432.
  virtual void CheckInvalidFieldNames(IVLRAO* ao);
  // [own value null, or some child has null values]
  virtual bool HasNullValues();
  // A new, empty node of the node's class bound to parent_expr; null for a
  // class that cannot be copied.
  virtual TVLRExprNodePtr MakeEmptyCopy(TVLRExpression* parent_expr) const;
  // 12191 without source, 12192 for another class; then the children are
  // replaced by copies of source's (bound to this node's expression) and
  // the operator, value (copied), string rules and parameter marks taken.
  // Subclasses call it first and then copy their own fields.
  virtual void Assign(const TVLRExprNode* source);
  // Frees the children.
  virtual void Clear();
  // [asks each child whose operator is doEQ; the first answer]
  virtual TVLRExprNode* FindComaprisonEQWithField(uint32_t field_name_crc, TVLRExprNode*& node1, TVLRExprNode*& node2);
  // [null]
  virtual TVLRExprNode* GetParameterNode();
  virtual TVLRExprNode* GetFieldNode();
  // [all children] Nodes with expressions of their own pass the statement's
  // parameters on.
  virtual void UpdateExpressionParams();
  // [all children] Forgets what a node carries from one row to the next
  // (the running total of CUMSUM and CUMPROD), so that the next evaluation
  // starts as the first did; a statement calls it before each execution.
  virtual void ResetRunningState();

  // A deep copy bound to parent_expr (MakeEmptyCopy, then Assign); 12193
  // for a class that cannot be copied.
  TVLRExprNodePtr MakeCopy(TVLRExpression* parent_expr) const;
  // Some node of the tree is a sub-query referring to an outer query.
  bool CorrelatedSubQueriesExists() const;

  // ---- the children ----
  int32_t GetChildrenCount() const { return static_cast<int32_t>(FChildren.size()); }
  TVLRExprNode* GetChild(int32_t index) const { return FChildren.at(static_cast<size_t>(index)).get(); }
  // Appends a child (nothing for null).
  void AddChild(TVLRExprNodePtr child);
  // The child leaves the list, handed to the caller.
  TVLRExprNodePtr TakeChild(int32_t index);
  // node takes the child's place; the child is handed to the caller.
  TVLRExprNodePtr ReplaceChild(int32_t index, TVLRExprNodePtr node);
  // -1 when child is not a child of this node.
  int32_t IndexOfChild(const TVLRExprNode* child) const;

  TVLRDataOperator Operator() const { return FOperator; }
  void SetOperator(TVLRDataOperator value) { FOperator = value; }
  TVLRVariant& Value() { return FValue; }
  const TVLRVariant& Value() const { return FValue; }
  bool CaseInsensitive() const { return FCaseInsensitive; }
  void SetCaseInsensitive(bool value) { FCaseInsensitive = value; }
  bool PartialKey() const { return FPartialKey; }
  void SetPartialKey(bool value) { FPartialKey = value; }
  bool IsParameter() const { return FIsParameter; }
  uint32_t ParamCRC() const { return FParamCRC; }
  // The parameter's name as written (empty for other nodes).
  const WideString& ParamName() const { return FParamName; }
  TVLRExpression* ParentExpr() const { return LParentExpr; }
  // The node and its descendants now belong to parent_expr (nodes moved
  // into another expression).
  void SetParentExpr(TVLRExpression* parent_expr);
  bool DoNotReassign() const { return FDoNotReassign; }
  void SetDoNotReassign(bool value) { FDoNotReassign = value; }

 protected:
  // A sub-query node that refers to an outer query answers true.
  virtual bool IsCorrelatedSubQuery() const { return false; }
  // A child's value object; 12384 when the child has none.
  static TVLRVariant& ValueOf(TVLRExprNode& node);

  std::vector<TVLRExprNodePtr> FChildren;
  TVLRDataOperator FOperator = doUNDEFINED;
  TVLRVariant FValue;
  bool FCaseInsensitive;
  bool FPartialKey;
  bool FIsParameter = false;
  uint32_t FParamCRC = 0;
  WideString FParamName;
  TVLRExpression* LParentExpr;
  bool FDoNotReassign = false;
};

// node as a T when it is one, else null (null for null).
template <class T, class N>
auto NodeAs(N* node) -> std::conditional_t<std::is_const_v<N>, const T*, T*> {
  static_assert(std::is_final_v<T> && std::is_base_of_v<TVLRExprNode, T>, "NodeAs asks a final node class");
  using TResult = std::conditional_t<std::is_const_v<N>, const T*, T*>;
  return node != nullptr && node->Kind() == T::kKind ? static_cast<TResult>(node) : nullptr;
}

}  // namespace vlr
