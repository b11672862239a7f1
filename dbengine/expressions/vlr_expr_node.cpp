/*
 * Supplies the default behaviour of an expression tree node, much of it a walk over the owned
 * children that subclasses override where they differ. Tests over the children stop at the first
 * child that settles the answer, while binding and resetting are passed on to each child. Result
 * type and text size are worked out from the children upwards. Aggregates need Init before a group
 * and Accumulate for its rows before their value is read. Copying alternates between MakeCopy and
 * Assign down the tree, and constants and copies made here are bound to LParentExpr.
 */
#include "dbengine/expressions/vlr_expr_node.h"

#include <cstdint>
#include <typeinfo>
#include <utility>

#include "dbengine/expressions/vlr_expr_node_const.h"
#include "dbengine/expressions/vlr_expressions_messages.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_variant_conversions.h"
#include "dbengine/tables/vlr_cursor.h"
#include "platform/rtl/sysutils.h"

namespace vlr {

namespace {

// The size a text result is given when a part's size is unknown.
constexpr int32_t kDefaultTextSize = 1024;

}  // namespace

TVLRExprNode::TVLRExprNode(TVLRExpression* parent_expr, bool case_insensitive, bool partial_key)
    : FCaseInsensitive(case_insensitive), FPartialKey(partial_key), LParentExpr(parent_expr) {}

TVLRExprNode::TVLRExprNode(TVLRExpression* parent_expr, TVLRDataOperator op, bool case_insensitive, bool partial_key)
    : TVLRExprNode(parent_expr, case_insensitive, partial_key) {
  FOperator = op;
}

TVLRExprNode::TVLRExprNode(TVLRExpression* parent_expr, TVLRDataOperator op, TVLRExprNodePtr node,
                           bool case_insensitive, bool partial_key)
    : TVLRExprNode(parent_expr, op, case_insensitive, partial_key) {
  AddChild(std::move(node));
}

TVLRExprNode::TVLRExprNode(TVLRExpression* parent_expr, TVLRDataOperator op, TVLRExprNodePtr node1,
                           TVLRExprNodePtr node2, bool case_insensitive, bool partial_key)
    : TVLRExprNode(parent_expr, op, case_insensitive, partial_key) {
  AddChild(std::move(node1));
  AddChild(std::move(node2));
}

// Null nodes are dropped by AddChild, so positions close up: with node1 null and the other two
// given, node2 becomes child 0 and node3 child 1.
TVLRExprNode::TVLRExprNode(TVLRExpression* parent_expr, TVLRDataOperator op, TVLRExprNodePtr node1,
                           TVLRExprNodePtr node2, TVLRExprNodePtr node3, bool case_insensitive, bool partial_key)
    : TVLRExprNode(parent_expr, op, case_insensitive, partial_key) {
  AddChild(std::move(node1));
  AddChild(std::move(node2));
  AddChild(std::move(node3));
}

TVLRExprNode::~TVLRExprNode() = default;

// Evaluates the node as a side effect. The reference is to the node's own value object, so the
// next evaluation of the same node may change what the caller holds.
TVLRVariant& TVLRExprNode::ValueOf(TVLRExprNode& node) {
  TVLRVariant* value = node.GetDataValue();
  if (value == nullptr) RaiseVLR(12384, SExprNilPointerOccured);
  return *value;
}

// ---- virtual operations ------------------------------------------------------------------

void TVLRExprNode::PrepareConstTypes() {
  for (const TVLRExprNodePtr& child : FChildren) child->PrepareConstTypes();
}

// A node without children answers true, so a leaf class that depends on an operator has to
// override this to be able to refuse.
bool TVLRExprNode::IsLinkedToSourceDataset(IVLRAO* ao) {
  for (const TVLRExprNodePtr& child : FChildren) {
    if (!child->IsLinkedToSourceDataset(ao)) return false;
  }
  return true;
}

bool TVLRExprNode::ContainsFieldOfAO(IVLRAO* ao) {
  for (const TVLRExprNodePtr& child : FChildren) {
    if (child->ContainsFieldOfAO(ao)) return true;
  }
  return false;
}

bool TVLRExprNode::GetBooleanValue() {
  const TVLRVariant* value = GetDataValue();
  if (value == nullptr) RaiseVLR(12384, SExprNilPointerOccured);
  // Null is tested before the conversion, so a condition whose result is unknown counts as not
  // met.
  if (value->IsNull()) return false;
  return value->GetAsBoolean();
}

bool TVLRExprNode::IsAggregated() {
  for (const TVLRExprNodePtr& child : FChildren) {
    if (child->IsAggregated()) return true;
  }
  return false;
}

bool TVLRExprNode::IsCountAll() {
  for (const TVLRExprNodePtr& child : FChildren) {
    if (child->IsCountAll()) return true;
  }
  return false;
}

void TVLRExprNode::Init() {
  for (const TVLRExprNodePtr& child : FChildren) child->Init();
}

void TVLRExprNode::Accumulate(int32_t increment) {
  for (const TVLRExprNodePtr& child : FChildren) child->Accumulate(increment);
}

void TVLRExprNode::AssignAO(IVLRAO* ao) {
  for (const TVLRExprNodePtr& child : FChildren) child->AssignAO(ao);
}

// A null cursor leaves the node's own case rule as it was, but it is still passed on to the
// children.
void TVLRExprNode::AssignCursor(TVLRCursor* cursor) {
  if (cursor != nullptr) FCaseInsensitive = cursor->CaseInsensitive();
  for (const TVLRExprNodePtr& child : FChildren) child->AssignCursor(cursor);
}

void TVLRExprNode::AssignCursorBuffer(void* buffer) {
  for (const TVLRExprNodePtr& child : FChildren) child->AssignCursorBuffer(buffer);
}

// Nothing is cached: each call walks the subtree again. The fold runs from the left, so three
// children a, b and c give common(common(a, b), c).
TVLRAdvancedFieldType TVLRExprNode::GetDataType() {
  if (FChildren.empty()) return aftUnknown;
  TVLRAdvancedFieldType type = FChildren.front()->GetDataType();
  for (size_t i = 1; i < FChildren.size(); ++i) type = GetCommonAdvancedFieldType(type, FChildren[i]->GetDataType());
  return type;
}

// The size of a text result: 0 for other results; GROUP_CONCAT 1024; the
// sum of the parts for the operators that join or pick texts (a part of
// unknown size, or any part of a varchar result, counts 1024); HEX twice
// the text's size and its prefix, or the digits of the integer's width.
int32_t TVLRExprNode::GetDataSize() {
  const TVLRBaseFieldType base = AdvancedFieldTypeToBaseFieldType(GetDataType());
  if (!IsStringOrClobBaseFieldType(base)) return 0;
  switch (FOperator) {
    case doGROUP_CONCAT:
      return kDefaultTextSize;
    case doADD:
    case doCONCAT:
    case doMIN:
    case doMAX:
    case doCAST: {
      int32_t total = 0;
      for (const TVLRExprNodePtr& child : FChildren) {
        const int32_t size = child->GetDataSize();
        // For a result that is not varchar, parts of size 20 and 0 give 20 + 1024 = 1044. For a
        // varchar result the same two parts give 2048, because known sizes are ignored there.
        total += size <= 0 || IsVarcharBaseFieldType(base) ? kDefaultTextSize : size;
      }
      return total;
    }
    case doHEX: {
      if (FChildren.empty()) return 0;
      int32_t size = 0;
      switch (FChildren[0]->GetDataType()) {
        case aftChar:
        case aftString:
        case aftWideChar:
        case aftWideString:
        case aftMemo:
        case aftFormattedMemo:
        case aftWideMemo: {
          const int32_t text_size = FChildren[0]->GetDataSize();
          // A text of size 10 gives 2 * 10 + 2 = 22, to which a prefix may still be added below.
          size = text_size <= 0 ? kDefaultTextSize : 2 * text_size + 2;
          break;
        }
        case aftShortint:
        case aftByte:
        case aftAutoIncShortint:
        case aftAutoIncByte:
          size = 3;
          break;
        case aftSmallint:
        case aftWord:
        case aftAutoIncSmallint:
        case aftAutoIncWord:
          size = 5;
          break;
        case aftInteger:
        case aftCardinal:
        case aftAutoInc:
        case aftAutoIncInteger:
        case aftAutoIncCardinal:
          size = 9;
          break;
        case aftLargeint:
        case aftAutoIncLargeint:
          size = 17;
          break;
        default:
          size = 0;
      }
      if (FChildren.size() > 1) {
        // The second operand is evaluated while the size is being worked out, so its value must be
        // obtainable at that point. A value of 1 or 2 adds that many characters: a Smallint with 2
        // gives 5 + 2 = 7. Null and other values add nothing.
        const TVLRVariant* format = FChildren[1]->GetDataValue();
        if (format != nullptr && !format->IsNull()) {
          const int32_t prefix = format->GetAsInteger();
          if (prefix == 1 || prefix == 2) size += prefix;
        }
      }
      return size;
    }
    default:
      return 0;
  }
}

int32_t TVLRExprNode::GetPrecision() { return 0; }

// All operands must be bindable: one child that ao cannot serve makes the whole subtree
// unassignable to it.
bool TVLRExprNode::CanBeAssigned(IVLRAO* ao) {
  for (const TVLRExprNodePtr& child : FChildren) {
    if (!child->CanBeAssigned(ao)) return false;
  }
  return true;
}

bool TVLRExprNode::IsJoinCondition(IVLRAO* /*ao1*/, IVLRAO* /*ao2*/) { return false; }

void TVLRExprNode::ReplacePseudonyms(std::span<const TVLRSelectListItem> items) {
  for (const TVLRExprNodePtr& child : FChildren) child->ReplacePseudonyms(items);
}

void TVLRExprNode::ExtractAllParameterNodes(std::vector<TVLRExprNode*>& node_list) {
  for (const TVLRExprNodePtr& child : FChildren) child->ExtractAllParameterNodes(node_list);
}

// Visits all children even after a find, because each outer column has to be taken out. If the
// node this is called on is itself such a column, no parent is there to swap it, and Pending is
// still set when the call returns.
bool TVLRExprNode::ExtractAllExternalFieldNodes(TVLRExternalFieldNodes& nodes, IVLRAO* ao) {
  bool found = false;
  for (TVLRExprNodePtr& child : FChildren) {
    if (!child->ExtractAllExternalFieldNodes(nodes, ao)) continue;
    found = true;
    // A find deeper down was already swapped by its own parent, which cleared Pending, so here it
    // only counts towards the result.
    if (nodes.Pending != child.get()) continue;
    // The child is an outer column itself: a constant takes its place.
    nodes.Pending = nullptr;
    // The raw pointer is noted before ownership moves into the child's slot. Both lists grow by
    // one together, which keeps FieldNodes[i] matched with ConstNodes[i]. The list of children
    // keeps its length, so the running loop stays valid.
    auto constant = std::make_unique<TVLRExprNodeConst>(LParentExpr);
    nodes.ConstNodes.push_back(constant.get());
    nodes.FieldNodes.push_back(std::exchange(child, std::move(constant)));
  }
  return found;
}

void TVLRExprNode::CheckInvalidFieldNames(IVLRAO* ao) {
  for (const TVLRExprNodePtr& child : FChildren) child->CheckInvalidFieldNames(ao);
}

// The node's own value is tested as it stands, without evaluating it first, so evaluate the tree
// before asking about the current row.
bool TVLRExprNode::HasNullValues() {
  if (FValue.IsNull()) return true;
  for (const TVLRExprNodePtr& child : FChildren) {
    if (child->HasNullValues()) return true;
  }
  return false;
}

TVLRExprNodePtr TVLRExprNode::MakeEmptyCopy(TVLRExpression* /*parent_expr*/) const { return nullptr; }

// The source must be neither this node nor one of its descendants, since Clear would free the
// children about to be copied. LParentExpr and FDoNotReassign are not taken over. If copying a
// child raises, this node is left with only the children copied so far.
void TVLRExprNode::Assign(const TVLRExprNode* source) {
  if (source == nullptr) RaiseVLR(12191, SExprNilPointerOccured);
  // The exact class is compared, so a subclass can cast source to its own type once this call has
  // returned.
  if (typeid(*source) != typeid(*this)) {
    RaiseVLR(12192, SExprInvalidAssignSource, {AnsiString(ClassName()), AnsiString(source->ClassName())});
  }
  Clear();
  for (const TVLRExprNodePtr& child : source->FChildren) FChildren.push_back(child->MakeCopy(LParentExpr));
  FOperator = source->FOperator;
  // The value is copied rather than linked, so the copy does not depend on the source node's
  // storage.
  FValue.Assign(&source->FValue, true);
  FCaseInsensitive = source->FCaseInsensitive;
  FPartialKey = source->FPartialKey;
  FIsParameter = source->FIsParameter;
  FParamCRC = source->FParamCRC;
  FParamName = source->FParamName;
}

void TVLRExprNode::Clear() { FChildren.clear(); }

// This default never answers for itself. Children with another operator are skipped along with
// everything below them, so an equality nested under a second AND is not reached from here.
TVLRExprNode* TVLRExprNode::FindComaprisonEQWithField(uint32_t field_name_crc, TVLRExprNode*& node1,
                                                      TVLRExprNode*& node2) {
  for (const TVLRExprNodePtr& child : FChildren) {
    if (child->Operator() != doEQ) continue;
    if (TVLRExprNode* found = child->FindComaprisonEQWithField(field_name_crc, node1, node2)) return found;
  }
  return nullptr;
}

TVLRExprNode* TVLRExprNode::GetParameterNode() { return nullptr; }

TVLRExprNode* TVLRExprNode::GetFieldNode() { return nullptr; }

void TVLRExprNode::UpdateExpressionParams() {
  for (const TVLRExprNodePtr& child : FChildren) child->UpdateExpressionParams();
}

void TVLRExprNode::ResetRunningState() {
  for (const TVLRExprNodePtr& child : FChildren) child->ResetRunningState();
}

// ---- plain operations --------------------------------------------------------------------

TVLRExprNodePtr TVLRExprNode::MakeCopy(TVLRExpression* parent_expr) const {
  TVLRExprNodePtr copy = MakeEmptyCopy(parent_expr);
  if (copy == nullptr) {
    RaiseVLR(12193, SCannotMakeCopy,
             {AnsiString(ClassName()), IntToHex(static_cast<int64_t>(reinterpret_cast<uintptr_t>(this)), 8)});
  }
  copy->Assign(this);
  return copy;
}

bool TVLRExprNode::CorrelatedSubQueriesExists() const {
  if (IsCorrelatedSubQuery()) return true;
  for (const TVLRExprNodePtr& child : FChildren) {
    if (child->CorrelatedSubQueriesExists()) return true;
  }
  return false;
}

// Must reach the whole subtree, because each node uses its own LParentExpr when it creates
// constants or copies children.
void TVLRExprNode::SetParentExpr(TVLRExpression* parent_expr) {
  LParentExpr = parent_expr;
  for (const TVLRExprNodePtr& child : FChildren) child->SetParentExpr(parent_expr);
}

void TVLRExprNode::AddChild(TVLRExprNodePtr child) {
  if (child != nullptr) FChildren.push_back(std::move(child));
}

TVLRExprNodePtr TVLRExprNode::TakeChild(int32_t index) {
  // at() checks the index before erase uses it; a negative index turns into a huge one and raises
  // std::out_of_range. Later children move down by one, so a loop that takes children has to allow
  // for the shift.
  TVLRExprNodePtr child = std::move(FChildren.at(static_cast<size_t>(index)));
  FChildren.erase(FChildren.begin() + index);
  return child;
}

// Other children keep their positions. Unlike AddChild this stores a null node as it is, and the
// walks above dereference each slot, so node must not be null. A node coming from another
// expression also needs SetParentExpr.
TVLRExprNodePtr TVLRExprNode::ReplaceChild(int32_t index, TVLRExprNodePtr node) {
  return std::exchange(FChildren.at(static_cast<size_t>(index)), std::move(node));
}

// Compares addresses, not contents, and looks at direct children only.
int32_t TVLRExprNode::IndexOfChild(const TVLRExprNode* child) const {
  for (size_t i = 0; i < FChildren.size(); ++i) {
    if (FChildren[i].get() == child) return static_cast<int32_t>(i);
  }
  return -1;
}

}  // namespace vlr
