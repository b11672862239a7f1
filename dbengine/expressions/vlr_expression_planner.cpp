// The planner's operations on an expression's condition, read as an AND of
// parts: the root's children when the root is an AND node, else the root.
#include <cstddef>
#include <utility>

#include "dbengine/expressions/vlr_expr_node_boolean.h"
#include "dbengine/expressions/vlr_expr_node_comparison.h"
#include "dbengine/expressions/vlr_expr_node_field.h"
#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/expressions/vlr_expressions_messages.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/tables/vlr_index_def.h"

namespace vlr {

namespace expression_planner {

// Calls visit for each part of root's condition without a list of them:
// a search asks at every run.
template <class TVisit>
void VisitConditionParts(TVLRExprNode* root, TVisit&& visit) {
  if (root == nullptr) return;
  if (!IsAndNode(root)) {
    visit(root);
    return;
  }
  for (int32_t i = 0; i < root->GetChildrenCount(); ++i) visit(root->GetChild(i));
}

}  // namespace expression_planner

std::vector<TVLRExprNode*> TVLRExpression::ConditionParts() const {
  std::vector<TVLRExprNode*> parts;
  if (FRootExprNode == nullptr) return parts;
  if (!IsAndNode(FRootExprNode.get())) {
    parts.push_back(FRootExprNode.get());
    return parts;
  }
  for (int32_t i = 0; i < FRootExprNode->GetChildrenCount(); ++i) parts.push_back(FRootExprNode->GetChild(i));
  return parts;
}

void TVLRExpression::FreeEmptyAndRoot() {
  if (IsAndNode(FRootExprNode.get()) && FRootExprNode->GetChildrenCount() == 0) FRootExprNode.reset();
}

TVLRExprNodePtr TVLRExpression::TakePart(TVLRExprNode* part) {
  if (part == FRootExprNode.get()) return std::move(FRootExprNode);
  const int32_t index = FRootExprNode == nullptr ? -1 : FRootExprNode->IndexOfChild(part);
  if (index < 0) RaiseVLR(20059, SInvalidIndexNoIndexOf);
  return FRootExprNode->TakeChild(index);
}

void TVLRExpression::MoveAndNodesToRoot() {
  if (!IsAndNode(FRootExprNode.get())) return;
  TVLRExprNode& root = *FRootExprNode;
  // The children of a dissolved group go to the end, where they are
  // examined in their turn.
  int32_t i = 0;
  while (i < root.GetChildrenCount()) {
    if (!IsAndNode(root.GetChild(i))) {
      ++i;
      continue;
    }
    TVLRExprNodePtr group = root.TakeChild(i);
    while (group->GetChildrenCount() > 0) root.AddChild(group->TakeChild(0));
  }
}

// ---- index scans -------------------------------------------------------------------------------

bool TVLRExpression::TryExtractIndexScanConditionsFromNode(TVLRExprNodeComparison& node,
                                                           const TVLRIndexDefs& index_defs,
                                                           TVLRScanSearchConditionArray& scan_conditions,
                                                           TVLRExtractedConditionsInfo& extracted_conditions_info) {
  if (!node.CanServeAnIndex()) return false;
  for (int32_t i = 0; i < index_defs.Count(); ++i) {
    const TVLRIndexDef& index_def = *index_defs.GetIndexDef(i);
    if (!node.IsOnFirstColumnOf(index_def)) continue;
    // A key that cannot hold the value exactly fails for every index on
    // the column alike.
    return node.AddAsIndexScanCondition(scan_conditions, index_def, extracted_conditions_info, this);
  }
  return false;
}

void TVLRExpression::ExtractIndexScanConditions(const TVLRIndexDefs& index_defs,
                                                TVLRScanSearchConditionArray& scan_conditions,
                                                TVLRExtractedConditionsInfo& extracted_conditions_info) {
  const size_t first_record = extracted_conditions_info.size();
  try {
    // The parts leave the tree only after the visit.
    expression_planner::VisitConditionParts(FRootExprNode.get(), [&](TVLRExprNode* part) {
      if (auto* comparison = NodeAs<TVLRExprNodeComparison>(part)) {
        TryExtractIndexScanConditionsFromNode(*comparison, index_defs, scan_conditions, extracted_conditions_info);
      }
    });
    RemoveExtractedNodes(extracted_conditions_info, first_record);
  } catch (...) {
    // The nodes are still in the tree: their records go, or giving the
    // records back would add them a second time.
    for (size_t i = extracted_conditions_info.size(); i-- > first_record;) {
      if (extracted_conditions_info[i].Expression != this) continue;
      if (!extracted_conditions_info[i].KeyBufferKept) {
        MemoryManager()->FreeAndNilMem(extracted_conditions_info[i].KeyRecordBuffer);
      }
      extracted_conditions_info.erase(extracted_conditions_info.begin() + static_cast<std::ptrdiff_t>(i));
    }
    throw;
  }
}

bool TVLRExpression::ExtractKeptIndexScanCondition(const TVLRIndexDefs& index_defs, TVLRExprNode* node,
                                                   int32_t index_id, TVLRScanSearchConditionArray& scan_conditions,
                                                   TVLRExtractedConditionsInfo& extracted_conditions_info) {
  // Only a node found among the parts is looked into: the one kept may be
  // gone with the tree it stood in.
  const bool is_part = node != nullptr && (node == FRootExprNode.get() ||
                                           (IsAndNode(FRootExprNode.get()) && FRootExprNode->IndexOfChild(node) >= 0));
  auto* comparison = is_part ? NodeAs<TVLRExprNodeComparison>(node) : nullptr;
  const auto* index_def = static_cast<const TVLRIndexDef*>(index_defs.GetDefByObjectId(index_id));
  if (comparison == nullptr || index_def == nullptr || !comparison->CanUseIndex(*index_def)) return false;
  const size_t first_record = extracted_conditions_info.size();
  const int32_t first_condition = scan_conditions.Count();
  try {
    if (comparison->AddAsIndexScanCondition(scan_conditions, *index_def, extracted_conditions_info, this)) {
      RemoveExtractedNodes(extracted_conditions_info, first_record);
      return true;
    }
  } catch (...) {
    // The node is still in the tree: its record goes, as in a failed
    // extraction.
    extracted_conditions_info.resize(first_record);
    throw;
  }
  // A key the value gave no exact form: what was added goes.
  extracted_conditions_info.resize(first_record);
  while (scan_conditions.Count() > first_condition) scan_conditions.Delete(scan_conditions.Count() - 1);
  return false;
}

bool TVLRExpression::LeavesNoIndexedPart(const TVLRIndexDefs& index_defs) const {
  bool none = true;
  expression_planner::VisitConditionParts(FRootExprNode.get(), [&](TVLRExprNode* part) {
    const auto* comparison = NodeAs<TVLRExprNodeComparison>(part);
    if (comparison == nullptr) return;
    for (int32_t i = 0; i < index_defs.Count() && none; ++i) {
      if (comparison->IsOnFirstColumnOf(*index_defs.GetIndexDef(i))) none = false;
    }
  });
  return none;
}

void TVLRExpression::RemoveExtractedNodes(TVLRExtractedConditionsInfo& extracted_conditions_info, size_t first_record) {
  // The room of the lent nodes is taken before any leaves the tree; giving
  // them back (AddNode) then needs no memory either: an AND root keeps the
  // room of its children, and one they all leave is kept, not freed.
  size_t count = 0;
  for (size_t i = first_record; i < extracted_conditions_info.size(); ++i) {
    if (extracted_conditions_info[i].Expression == this) ++count;
  }
  FLentNodes.reserve(FLentNodes.size() + count);
  for (size_t i = first_record; i < extracted_conditions_info.size(); ++i) {
    const TVLRExtractedConditionInfo& info = extracted_conditions_info[i];
    if (info.Expression != this) continue;
    FLentNodes.push_back(TakePart(info.Node));
    if (IsAndNode(FRootExprNode.get()) && FRootExprNode->GetChildrenCount() == 0) {
      FEmptiedAndRoot = std::move(FRootExprNode);
    }
  }
}

bool TVLRExpression::IsIncompatible() const {
  bool incompatible = false;
  expression_planner::VisitConditionParts(FRootExprNode.get(), [&](const TVLRExprNode* part) {
    const auto* comparison = NodeAs<TVLRExprNodeComparison>(part);
    if (comparison != nullptr && comparison->IsIncompatible()) incompatible = true;
  });
  return incompatible;
}

// ---- joins ------------------------------------------------------------------------------------

int32_t TVLRExpression::ExtractJoinConditions(IVLRAO* ao1, IVLRAO* ao2, TVLRSelectListItems& field_list1,
                                              TVLRSelectListItems& field_list2) {
  return ExtractJoinConditions([ao1, ao2](TVLRExprNode& part) { return part.IsJoinCondition(ao1, ao2); }, field_list1,
                               field_list2);
}

int32_t TVLRExpression::ExtractJoinConditions(const std::function<bool(TVLRExprNode& part)>& joins,
                                              TVLRSelectListItems& field_list1, TVLRSelectListItems& field_list2) {
  int32_t pairs = 0;
  for (TVLRExprNode* part : ConditionParts()) {
    if (part->Operator() != doEQ || !joins(*part)) continue;
    for (auto [index, list] : {std::pair{0, &field_list1}, std::pair{1, &field_list2}}) {
      TVLRSelectListItem item;
      static_cast<TVLRExprNodeField*>(part->GetChild(index))->FillItem(item);
      list->push_back(std::move(item));
    }
    TakePart(part);
    ++pairs;
  }
  FreeEmptyAndRoot();
  return pairs;
}

// ---- push-down ----------------------------------------------------------------------------------

namespace expression_planner {

bool IsOuterJoin(TVLRJoinType type) { return type == ajtLeftOuter || type == ajtRightOuter || type == ajtFullOuter; }

// Which inputs of ao may receive parts. WHERE parts must not enter a
// join's null-supplying input: filtered there they would turn rows into
// null-extended ones instead of removing them. An ON part of an outer join
// may enter only the null-supplying input: in the preserved input it would
// remove rows that must appear null-extended. HAVING parts stay at the
// grouping operator.
void AllowedInputs(IVLRAO& ao, bool having, bool join_on, bool& left, bool& right) {
  left = right = !having;
  if (having || !ao.IsJoin()) return;
  switch (ao.JoinType()) {
    case ajtLeftOuter:
      left = !join_on;
      right = join_on;
      break;
    case ajtRightOuter:
      left = join_on;
      right = !join_on;
      break;
    case ajtFullOuter:
      left = right = false;
      break;
    default:
      break;
  }
}

// Joins part under AND with condition (null for none); a new AND node is
// case-insensitive.
TVLRExprNodePtr JoinWithAnd(TVLRExprNodePtr condition, TVLRExprNodePtr part, TVLRExpression* parent_expr) {
  if (condition == nullptr) return part;
  if (IsAndNode(condition.get())) {
    condition->AddChild(std::move(part));
    return condition;
  }
  return std::make_unique<TVLRExprNodeBoolean>(parent_expr, doAND, std::move(condition), std::move(part), true, false);
}

}  // namespace expression_planner

using namespace expression_planner;

bool TVLRExpression::ApplyFilterParts(IVLRAO* ao, bool having, bool join_on, bool sub_query, bool root_ao) {
  if (ao == nullptr) return false;
  bool left = false;
  bool right = false;
  AllowedInputs(*ao, having, join_on, left, right);
  // Deeper operators take their parts first.
  if (left && ao->LeftAO() != nullptr) ApplyFilterParts(ao->LeftAO(), having, false, sub_query, false);
  if (right && ao->RightAO() != nullptr) ApplyFilterParts(ao->RightAO(), having, false, sub_query, false);
  if (FRootExprNode == nullptr) return false;
  // The rest of an outer join's ON condition tests partners; it stays with
  // the caller, who builds the join.
  if (join_on && ao->IsJoin() && IsOuterJoin(ao->JoinType())) return false;

  const bool take_all = root_ao && sub_query;
  bool taken_for_take_all = false;
  std::vector<TVLRExprNodePtr> taken;
  for (TVLRExprNode* part : ConditionParts()) {
    const bool assignable = part->CanBeAssigned(ao);
    if (!assignable && !take_all) continue;
    taken_for_take_all = taken_for_take_all || !assignable;
    taken.push_back(TakePart(part));
  }
  FreeEmptyAndRoot();
  if (taken.empty()) return false;

  TVLRExprNodePtr condition;
  if (TVLRExpression* old_filter = ao->FilterExpr()) condition = old_filter->TakeRoot();
  for (TVLRExprNodePtr& part : taken) condition = JoinWithAnd(std::move(condition), std::move(part), this);
  auto filter = std::make_unique<TVLRExpression>(LSession, LParams, std::move(condition), LSQLCommand);
  filter->LStoredFunction = LStoredFunction;
  ao->SetFilter(std::move(filter));
  return taken_for_take_all;
}

std::unique_ptr<TVLRExpression> TVLRExpression::ExtractFilterConditionsAssignedToSourceDataset(IVLRAO* ao) {
  std::vector<TVLRExprNode*> linked;
  for (TVLRExprNode* part : ConditionParts()) {
    if (part->IsLinkedToSourceDataset(ao)) linked.push_back(part);
  }
  if (linked.empty()) return nullptr;
  auto extracted = std::make_unique<TVLRExpression>(nullptr, nullptr);
  extracted->Assign(*this, false);
  TVLRExprNodePtr condition;
  if (linked.size() == 1) {
    condition = TakePart(linked.front());
  } else {
    condition = std::make_unique<TVLRExprNodeBoolean>(extracted.get(), doAND, true, false);
    for (TVLRExprNode* part : linked) condition->AddChild(TakePart(part));
  }
  FreeEmptyAndRoot();
  extracted->SetRoot(std::move(condition));
  extracted->AssignCursor(ao->SourceCursor());
  return extracted;
}

void TVLRExpression::ExtractFilterConditionsAssignedToAO(IVLRAO* ao, std::vector<TVLRExprNode*>& extracted_conditions) {
  for (TVLRExprNode* part : ConditionParts()) {
    if (part->CanBeAssigned(ao)) extracted_conditions.push_back(part);
  }
}

bool TVLRExpression::IsNodeFieldChildrenLinkedToAOExists(IVLRAO* ao) {
  return FRootExprNode != nullptr && FRootExprNode->ContainsFieldOfAO(ao);
}

}  // namespace vlr
