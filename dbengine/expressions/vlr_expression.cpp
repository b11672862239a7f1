/*
 * Owns the node tree of one condition or value and holds the context its nodes work in: sessions,
 * parameters, cursor and comparison settings. Conditions are gathered under one flat AND root,
 * binding calls pass a cursor, buffer or AO down the tree, and questions of value and type go to
 * the root. Nodes point back to their expression, so whatever becomes the root must have this
 * expression as its parent. An expression may be empty: GetResult then raises, while GetValue
 * returns null and the binding calls leave the tree alone.
 */
#include "dbengine/expressions/vlr_expression.h"

#include <algorithm>
#include <utility>

#include "dbengine/expressions/vlr_expr_node_arithmetic.h"
#include "dbengine/expressions/vlr_expr_node_boolean.h"
#include "dbengine/expressions/vlr_expr_node_comparison.h"
#include "dbengine/expressions/vlr_expr_node_const.h"
#include "dbengine/expressions/vlr_expr_node_field.h"
#include "dbengine/expressions/vlr_expr_node_is_null_function.h"
#include "dbengine/expressions/vlr_expressions_messages.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_field_types.h"
#include "dbengine/tables/vlr_cursor.h"

namespace vlr {

TVLRSelectListItem::TVLRSelectListItem() = default;
TVLRSelectListItem::~TVLRSelectListItem() = default;
TVLRSelectListItem::TVLRSelectListItem(TVLRSelectListItem&&) noexcept = default;
TVLRSelectListItem& TVLRSelectListItem::operator=(TVLRSelectListItem&&) noexcept = default;

// Both operator and class must match, because callers append further conditions to a node that
// passes.
bool IsAndNode(const TVLRExprNode* node) {
  return node != nullptr && node->Operator() == doAND && NodeAs<TVLRExprNodeBoolean>(node) != nullptr;
}

TVLRExpression::TVLRExpression(TVLRBaseSession* session, TVLRSQLParams* params)
    : LSession(session), LVariableSession(session), LParams(params) {}

TVLRExpression::TVLRExpression(TVLRBaseSession* session, TVLRSQLParams* params, TVLRExprNodePtr root,
                               TVLRSQLCommand* sql_command)
    : TVLRExpression(session, params) {
  LSQLCommand = sql_command;
  SetRoot(std::move(root));
}

TVLRExpression::~TVLRExpression() = default;

// Copies the context but not LCursor, so the copy has to be bound on its own. The previous root is
// dropped even when copy_root_expr_node is false, which leaves the expression empty.
void TVLRExpression::Assign(const TVLRExpression& source, bool copy_root_expr_node) {
  LSQLCommand = source.LSQLCommand;
  LStoredFunction = source.LStoredFunction;
  LSession = source.LSession;
  LVariableSession = source.LVariableSession;
  LParams = source.LParams;
  FCaseInsensitive = source.FCaseInsensitive;
  FPartialKey = source.FPartialKey;
  F3ValueLogic = source.F3ValueLogic;
  if (source.FParams == nullptr) {
    FParams.reset();
  } else if (FParams == nullptr) {
    FParams = std::make_unique<TParams>(*source.FParams);
  } else {
    // An existing list is filled in place and so keeps its address.
    FParams->Assign(*source.FParams);
  }
  FRootExprNode.reset();
  // The copy is made after the settings above, so nodes created with this parent already find the
  // new context.
  if (copy_root_expr_node && source.FRootExprNode != nullptr) FRootExprNode = source.FRootExprNode->MakeCopy(this);
}

void TVLRExpression::SetRoot(TVLRExprNodePtr root) {
  // The parent is set while root still holds the node; a null root empties the expression.
  if (root != nullptr) root->SetParentExpr(this);
  FRootExprNode = std::move(root);
}

// ---- adding conditions ---------------------------------------------------------------------

void TVLRExpression::AddNodeWithAnd(TVLRExprNodePtr node, bool case_insensitive) {
  // Adding a, b and c in turn gives a, then AND(a, b), then AND(a, b, c): the root is extended,
  // not nested. case_insensitive has an effect only in the step that creates the AND node.
  if (node == nullptr) return;
  node->SetParentExpr(this);
  if (FRootExprNode == nullptr) {
    FRootExprNode = std::move(node);
  } else if (IsAndNode(FRootExprNode.get())) {
    FRootExprNode->AddChild(std::move(node));
  } else {
    FRootExprNode = std::make_unique<TVLRExprNodeBoolean>(this, doAND, std::move(FRootExprNode), std::move(node),
                                                          case_insensitive, false);
  }
}

void TVLRExpression::AddNode(TVLRExprNodePtr node) { AddNodeWithAnd(std::move(node), FCaseInsensitive); }

void TVLRExpression::AddNode(TVLRExprNode* node) {
  // Takes ownership of the pointer in either case. The search in FLentNodes comes first because a
  // lent node already has an owner there, and wrapping it in a second one would delete it twice.
  if (node == nullptr) return;
  const auto lent = std::find_if(FLentNodes.begin(), FLentNodes.end(),
                                 [node](const TVLRExprNodePtr& lent_node) { return lent_node.get() == node; });
  if (lent == FLentNodes.end()) {
    // A node handed over by its owner.
    AddNode(TVLRExprNodePtr(node));
    return;
  }
  // A lent node goes back without memory: the AND root it left keeps the
  // room of its children, and an AND root all of them left was kept.
  TVLRExprNodePtr owned = std::move(*lent);
  FLentNodes.erase(lent);
  owned->SetParentExpr(this);
  if (FRootExprNode == nullptr) {
    FRootExprNode = std::move(owned);
    return;
  }
  // Traced for a and b returning to an empty expression: a becomes the root, then for b the kept
  // AND node takes a as its child, becomes the root again and receives b below, giving AND(a, b).
  if (!IsAndNode(FRootExprNode.get()) && FEmptiedAndRoot != nullptr) {
    FEmptiedAndRoot->AddChild(std::move(FRootExprNode));
    FRootExprNode = std::move(FEmptiedAndRoot);
  }
  if (IsAndNode(FRootExprNode.get())) {
    FRootExprNode->AddChild(std::move(owned));
    return;
  }
  // Reached when the root is another kind of node and no emptied AND node is kept, so a new AND
  // node has to be made.
  AddNode(std::move(owned));
}

void TVLRExpression::AddJoinCondition(TVLRExpression* expression) {
  if (expression == nullptr) RaiseVLR(12168, SExprNilPointerOccured);
  // The other expression gives up its root to this one. An AND node made here is case-insensitive
  // whatever FCaseInsensitive says.
  AddNodeWithAnd(expression->TakeRoot(), true);
}

// ---- evaluation ----------------------------------------------------------------------------

bool TVLRExpression::GetResult() {
  if (FRootExprNode == nullptr) RaiseVLR(30110, SExprValueIsNull);
  return FRootExprNode->GetBooleanValue();
}

TVLRVariant* TVLRExpression::GetValue(bool true_false_null_logic) {
  if (FRootExprNode == nullptr) return nullptr;
  TVLRVariant* value = FRootExprNode->GetDataValue();
  // With true_false_null_logic a NULL passes through unchanged; without it the caller gets a
  // logical false instead.
  if (value == nullptr || !value->IsNull() || true_false_null_logic) return value;
  // The false goes into the root's own value, not through the returned pointer. That pointer may
  // address something outside the node: a variable node returns the variable's entry, and writing
  // there would change the variable.
  TVLRVariant& root_value = FRootExprNode->Value();
  root_value.Clear(bftLogical);
  root_value.SetAsBoolean(false);
  return &root_value;
}

bool TVLRExpression::IsAggregated() const { return FRootExprNode != nullptr && FRootExprNode->IsAggregated(); }

bool TVLRExpression::IsCountAll() const { return FRootExprNode != nullptr && FRootExprNode->IsCountAll(); }

bool TVLRExpression::IsCountAllOnly() const {
  // True when the root itself is the count; IsCountAll leaves the answer to the root node.
  return FRootExprNode != nullptr && FRootExprNode->Operator() == doCOUNTALL;
}

void TVLRExpression::Init() {
  if (FRootExprNode != nullptr) FRootExprNode->Init();
}

void TVLRExpression::Accumulate(int32_t increment) {
  if (FRootExprNode != nullptr) FRootExprNode->Accumulate(increment);
}

TVLRAdvancedFieldType TVLRExpression::GetDataType() const {
  return FRootExprNode == nullptr ? aftUnknown : FRootExprNode->GetDataType();
}

int32_t TVLRExpression::GetDataSize() const { return FRootExprNode == nullptr ? 0 : FRootExprNode->GetDataSize(); }

int32_t TVLRExpression::GetPrecision() const { return FRootExprNode == nullptr ? 0 : FRootExprNode->GetPrecision(); }

// IsConst has to be tested first, since it also guarantees a root to read the value from.
bool TVLRExpression::IsNullConst() const { return IsConst() && FRootExprNode->Value().IsNull(); }

bool TVLRExpression::IsField() const { return NodeAs<TVLRExprNodeField>(FRootExprNode.get()) != nullptr; }

bool TVLRExpression::IsConst() const { return NodeAs<TVLRExprNodeConst>(FRootExprNode.get()) != nullptr; }

void TVLRExpression::GetFieldInfo(WideString& table_name, WideString& field_name) const {
  const auto* field = NodeAs<TVLRExprNodeField>(FRootExprNode.get());
  // Raises before either output is written, so the caller's strings keep their contents.
  if (field == nullptr) RaiseVLR(30198, SNodeIsNotField);
  table_name = field->TableName();
  field_name = field->FieldName();
}

// ---- binding ---------------------------------------------------------------------------------

void TVLRExpression::AssignCursor(TVLRCursor* cursor) {
  LCursor = cursor;
  // A null cursor is still passed to the nodes, but the case setting and session of the last
  // cursor remain.
  if (cursor != nullptr) {
    FCaseInsensitive = cursor->CaseInsensitive();
    LSession = cursor->Session();
  }
  if (FRootExprNode == nullptr) return;
  FRootExprNode->AssignCursor(cursor);
  // Runs after the nodes have their new binding; AssignCursorBuffer and AssignAO keep the same
  // order.
  FRootExprNode->PrepareConstTypes();
}

void TVLRExpression::AssignCursorBuffer(void* buffer) {
  if (FRootExprNode == nullptr) return;
  FRootExprNode->AssignCursorBuffer(buffer);
  FRootExprNode->PrepareConstTypes();
}

void TVLRExpression::AssignAO(IVLRAO* ao) {
  if (ao != nullptr) {
    FCaseInsensitive = ao->CaseInsensitive();
    LSession = ao->Session();
    // Unlike a cursor, an AO also replaces the parameter list that variable nodes read.
    LParams = ao->Params();
  }
  if (FRootExprNode == nullptr) return;
  FRootExprNode->AssignAO(ao);
  FRootExprNode->PrepareConstTypes();
}

void TVLRExpression::UpdateExpressionParams() {
  if (FRootExprNode != nullptr) FRootExprNode->UpdateExpressionParams();
}

void TVLRExpression::ResetRunningState() {
  if (FRootExprNode != nullptr) FRootExprNode->ResetRunningState();
}

void TVLRExpression::ReplacePseudonyms(std::span<const TVLRSelectListItem> items) {
  if (FRootExprNode != nullptr) FRootExprNode->ReplacePseudonyms(items);
}

void TVLRExpression::ExtractAllParameterNodes(std::vector<TVLRExprNode*>& node_list) {
  if (FRootExprNode != nullptr) FRootExprNode->ExtractAllParameterNodes(node_list);
}

bool TVLRExpression::ExtractAllExternalFieldNodes(TVLRExternalFieldNodes& nodes, IVLRAO* ao) {
  if (FRootExprNode == nullptr || !FRootExprNode->ExtractAllExternalFieldNodes(nodes, ao)) return false;
  // Pending names a node that still has to be replaced by whoever owns it. The root has no parent
  // node, so the expression does the exchange itself.
  if (nodes.Pending == FRootExprNode.get()) {
    // The whole expression is an outer column: a constant stands for it.
    nodes.Pending = nullptr;
    auto constant = std::make_unique<TVLRExprNodeConst>(this);
    // The two lists are extended together, so equal indexes pair a constant with the column it
    // stands for. ConstNodes only borrows the constant, which the tree owns, while FieldNodes
    // takes over the column node. The raw pointer must be taken before the constant is moved into
    // the root.
    nodes.ConstNodes.push_back(constant.get());
    nodes.FieldNodes.push_back(std::exchange(FRootExprNode, std::move(constant)));
  }
  return true;
}

bool TVLRExpression::CorrelatedSubQueriesExists() const {
  return FRootExprNode != nullptr && FRootExprNode->CorrelatedSubQueriesExists();
}

namespace {

// Only nodes whose value comes from their children alone are followed; any
// other kind (a routine, a sub-query, a function that reads the cursor) may
// read anything.
bool NodeMayReadValuesStoredOutsideRow(const TVLRExprNode& node, const void* record_buffer) {
  switch (node.Kind()) {
    case TVLRExprNodeKind::Field: {
      const auto& field = static_cast<const TVLRExprNodeField&>(node);
      // A field without a buffer is not bound to a row yet, so nothing can be ruled out.
      if (field.RecordBuffer() == nullptr) return true;
      // A field of another record does not touch the row in question.
      if (field.RecordBuffer() != record_buffer) return false;
      return IsVarcharBaseFieldType(field.BaseFieldType()) || IsBLOBBaseFieldType(field.BaseFieldType());
    }
    case TVLRExprNodeKind::Const:
    case TVLRExprNodeKind::Comparison:
    case TVLRExprNodeKind::Boolean:
    case TVLRExprNodeKind::Arithmetic:
    case TVLRExprNodeKind::IsNullFunction:
      break;
    default:
      return true;
  }
  // One child that may read outside is enough. For x = 5 with x an integer in this buffer, both
  // children answer false and so does the comparison; with x a VARCHAR the answer is true. A
  // constant without children falls through to false.
  for (int32_t i = 0; i < node.GetChildrenCount(); ++i) {
    if (NodeMayReadValuesStoredOutsideRow(*node.GetChild(i), record_buffer)) return true;
  }
  return false;
}

}  // namespace

// False is the firm answer here and true means only "possibly", so a node kind not listed above
// must keep giving true. An empty expression reads nothing.
bool TVLRExpression::MayReadValuesStoredOutsideRow(const void* record_buffer) const {
  return FRootExprNode != nullptr && NodeMayReadValuesStoredOutsideRow(*FRootExprNode, record_buffer);
}

void TVLRExpression::CheckInvalidFieldNames(IVLRAO* ao) {
  if (FRootExprNode != nullptr) FRootExprNode->CheckInvalidFieldNames(ao);
}

}  // namespace vlr
