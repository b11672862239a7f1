/*
 * Copies select-list items with their expressions, rebinds expressions to another routine, session
 * and parameter list, and hands parameter values to the nodes that take them. Values travel two
 * ways: the SetParamNodeValues overloads gather nodes and look names up on every call, while
 * TVLRParamNodeBinding keeps nodes and places between calls. The binding holds plain pointers to
 * nodes, so Forget has to come between a change of the expressions and the next SetValues.
 */
#include "dbengine/sql/vlr_fields.h"

#include <memory>
#include <vector>

#include "dbengine/expressions/vlr_expr_node_const.h"
#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/expressions/vlr_expressions.h"
#include "dbengine/foundation/vlr_sql_params.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/sql/vlr_expr_node_sub_query.h"
#include "dbengine/sql/vlr_sql_messages.h"
#include "dbengine/sql/vlr_stored_function.h"

namespace vlr {

std::unique_ptr<TVLRExpression> CopyExpression(const TVLRExpression* expression) {
  if (expression == nullptr) return nullptr;
  // The copy starts with the source's session and parameters; for another statement it needs
  // RebindExpression afterwards.
  auto copy = std::make_unique<TVLRExpression>(expression->Session(), expression->Params());
  copy->Assign(*expression, true);
  return copy;
}

void RebindExpression(TVLRExpression* expression, TVLRStoredFunction* stored_function, TVLRBaseSession* session,
                      TVLRSQLParams* params) {
  if (expression == nullptr) return;
  expression->SetStoredFunction(stored_function);
  expression->SetSession(session);
  expression->SetParams(params);
  // Comes after the three setters, so the update finds the new routine, session and parameters in
  // place.
  expression->UpdateExpressionParams();
}

void SetParamNodeValues(TVLRExpression* expression, const TVLRSQLParams& params) {
  if (expression == nullptr) return;
  std::vector<TVLRExprNode*> nodes;
  expression->ExtractAllParameterNodes(nodes);
  SetParamNodeValues(nodes, params);
}

void SetParamNodeValues(const TVLRExpressions& expressions, const TVLRSQLParams& params) {
  std::vector<TVLRExprNode*> nodes;
  for (int32_t i = 0; i < expressions.GetCount(); ++i) {
    if (TVLRExpression* expression = expressions.GetValue(i)) expression->ExtractAllParameterNodes(nodes);
  }
  SetParamNodeValues(nodes, params);
}

void SetParamNodeValues(const std::vector<TVLRExprNode*>& nodes, const TVLRSQLParams& params) {
  for (TVLRExprNode* node : nodes) {
    if (auto* sub_query = NodeAs<TVLRExprNodeSubQuery>(node)) {
      // A sub-query gets the whole list, with no name looked up here.
      sub_query->UpdateParams(params);
      continue;
    }
    // The name confirms what its CRC found: two names may share a CRC.
    const TVLRSQLParam* param = params.GetParamByName(node->ParamName());
    if (param == nullptr) continue;
    if (auto* constant = NodeAs<TVLRExprNodeConst>(node)) constant->SetDataValue(*param);
  }
}

// Only the flags drop; the old pointers stay, unread, until SetValues clears both lists.
void TVLRParamNodeBinding::Forget() {
  FListed = false;
  FBoundToNames = false;
}

// Order counts, since places are positions: bound against A, B, a list B, A has the same count but
// fails at index 0.
bool TVLRParamNodeBinding::SameNames(const TVLRSQLParams& params) const {
  if (static_cast<size_t>(params.Count()) != FNames.size()) return false;
  for (int32_t i = 0; i < params.Count(); ++i) {
    if (params.Items(i).Name() != FNames[static_cast<size_t>(i)]) return false;
  }
  return true;
}

void TVLRParamNodeBinding::SetValues(const TVLRExpressions& expressions, const TVLRSQLParams& params) {
  if (!FListed) {
    FNodes.clear();
    for (int32_t i = 0; i < expressions.GetCount(); ++i) {
      if (TVLRExpression* expression = expressions.GetValue(i)) expression->ExtractAllParameterNodes(FNodes);
    }
    FListed = true;
    // Nodes listed anew force a new binding even under unchanged names, because FBound still
    // points to the old ones.
    FBoundToNames = false;
  }
  // With names A, B a node named B gets place 1 and keeps it while only values change; a list B, A
  // rebinds it to 0. The flag is tested too because empty FNames would match an empty list before
  // anything was bound, and sub-queries would be missed.
  if (!FBoundToNames || !SameNames(params)) {
    FBound.clear();
    for (TVLRExprNode* node : FNodes) {
      if (NodeAs<TVLRExprNodeSubQuery>(node) != nullptr) {
        FBound.push_back({node, nullptr, kSubQuery});
      } else if (auto* constant = NodeAs<TVLRExprNodeConst>(node)) {
        FBound.push_back({node, constant, params.GetParamIndexByName(node->ParamName())});
      }
    }
    FNames.clear();
    for (int32_t i = 0; i < params.Count(); ++i) FNames.push_back(params.Items(i).Name());
    FBoundToNames = true;
  }
  for (const TBoundNode& bound : FBound) {
    if (bound.Place == kSubQuery) {
      // The cast holds because kSubQuery is stored only after NodeAs found that type.
      static_cast<TVLRExprNodeSubQuery*>(bound.Node)->UpdateParams(params);
    } else if (bound.Place >= 0) {
      bound.Constant->SetDataValue(params.Items(bound.Place));
    }
  }
}

TVLRSelectListItem CopySelectListItem(const TVLRSelectListItem& item, bool case_insensitive) {
  TVLRSelectListItem copy;
  copy.TableName = item.TableName;
  copy.AllFields = item.AllFields;
  copy.FieldName = item.FieldName;
  copy.IsExpression = item.IsExpression;
  copy.Pseudonym = item.Pseudonym;
  copy.ValueExpr = CopyExpression(item.ValueExpr.get());
  if (copy.ValueExpr != nullptr) copy.ValueExpr->SetCaseInsensitive(case_insensitive);
  return copy;
}

void TVLRFields::Append(const TVLRSelectListItem& item) { FItems.push_back(CopySelectListItem(item, FCaseInsensitive)); }

void TVLRFields::Assign(const TVLRFields* source) {
  if (source == nullptr) RaiseVLR(12196, SSqlNilPointerOccured);
  // Assigning to itself leaves the expressions with the case rule they already have.
  if (source == this) return;
  // Copies gather in a local list, so a copy that throws leaves FItems as it was.
  TVLRSelectListItems items;
  items.reserve(source->FItems.size());
  for (const TVLRSelectListItem& item : source->FItems) items.push_back(CopySelectListItem(item, FCaseInsensitive));
  FItems = std::move(items);
}

void TVLRFields::UpdateExpressionParams(TVLRStoredFunction* stored_function, TVLRBaseSession* session,
                                        TVLRSQLParams* params) {
  for (TVLRSelectListItem& item : FItems) RebindExpression(item.ValueExpr.get(), stored_function, session, params);
}

}  // namespace vlr
