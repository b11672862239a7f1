/*
 * Resolves a variable to a live entry at each call, either in the session's variable list by name
 * or in the expression's parameter list by index. FIsSessionVar, fixed at construction or copied
 * by Assign, picks the path for value, type and size alike. No entry pointer is kept in the node,
 * so the lists may change between calls, but the node needs its parent expression for every
 * lookup.
 */
#include "dbengine/expressions/vlr_expr_node_variable.h"

#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/expressions/vlr_expressions_messages.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_sql_params.h"
#include "dbengine/tables/vlr_base_session.h"

namespace vlr {

TVLRExprNodeVariable::TVLRExprNodeVariable(TVLRExpression* parent_expr, WideStringView name,
                                           IVLRStoredFunction* stored_function, int32_t param_index)
    : TVLRExprNode(parent_expr, true, false),
      FName(name),
      FIsSessionVar(stored_function == nullptr && !name.empty() && name[0] == u'@'),
      LStoredFunction(stored_function),
      FParamIndex(FIsSessionVar ? -1 : param_index) {}

// Callers check LParentExpr first, as it is dereferenced here at once. nil_code lets each caller
// report a missing session under its own number.
TVLRSQLParam& TVLRExprNodeVariable::SessionVariable(int32_t nil_code) {
  TVLRBaseSession* session = LParentExpr->VariableSession();
  if (session == nullptr || session->SessionVariables() == nullptr) RaiseVLR(nil_code, SExprNilPointerOccured);
  TVLRSQLParams& variables = *session->SessionVariables();
  if (TVLRSQLParam* found = variables.GetParamByName(FName)) return *found;
  TVLRSQLParam* made = variables.AddCreated();
  // The name must be set on the new entry, or the next lookup would miss it and add another.
  made->SetName(FName);
  return *made;
}

TVLRVariant* TVLRExprNodeVariable::GetDataValue() {
  if (LParentExpr == nullptr) RaiseVLR(12120, SExprNilPointerOccured);
  if (FIsSessionVar) return &SessionVariable(12120);
  const TVLRSQLParams* params = LParentExpr->Params();
  if (params == nullptr) RaiseVLR(12123, SExprNilPointerOccured);
  // With 3 parameters the valid indexes are 0 to 2; an index of 3 raises.
  if (FParamIndex < 0 || FParamIndex >= params->Count()) {
    RaiseVLR(12121, SInvalidParameterIndex, {FName, FParamIndex, params->Count()});
  }
  return &params->Items(FParamIndex);
}

TVLRAdvancedFieldType TVLRExprNodeVariable::GetDataType() {
  if (LParentExpr == nullptr) RaiseVLR(12124, SExprNilPointerOccured);
  if (FIsSessionVar) {
    // A variable nothing has assigned yet reads as NULL, and is typed as the
    // NULL literal is.
    const TVLRAdvancedFieldType type = SessionVariable(12124).AdvDataType();
    return type == aftUnknown ? aftInteger : type;
  }
  const TVLRSQLParams* params = LParentExpr->Params();
  // Asking for the type is allowed before the parameters exist, while GetDataValue and GetDataSize
  // raise in the same state.
  if (params == nullptr || FParamIndex < 0 || FParamIndex >= params->Count()) return aftUnknown;
  return params->Items(FParamIndex).AdvDataType();
}

int32_t TVLRExprNodeVariable::GetDataSize() {
  if (LParentExpr == nullptr) RaiseVLR(12125, SExprNilPointerOccured);
  // Asking for the size or type of a session variable also creates it when it is missing.
  if (FIsSessionVar) return SessionVariable(12125).MaxStrLen();
  const TVLRSQLParams* params = LParentExpr->Params();
  if (params == nullptr) RaiseVLR(12128, SExprNilPointerOccured);
  if (FParamIndex < 0 || FParamIndex >= params->Count()) {
    RaiseVLR(12129, SInvalidParameterIndex, {FName, FParamIndex, params->Count()});
  }
  return params->Items(FParamIndex).MaxStrLen();
}

TVLRExprNodePtr TVLRExprNodeVariable::MakeEmptyCopy(TVLRExpression* parent_expr) const {
  // An empty name with no routine makes this a parameter variable of index 0, so the node stands
  // for the source's variable only after Assign.
  return std::make_unique<TVLRExprNodeVariable>(parent_expr, u"", nullptr, 0);
}

void TVLRExprNodeVariable::Assign(const TVLRExprNode* source) {
  TVLRExprNode::Assign(source);
  const auto& variable = static_cast<const TVLRExprNodeVariable&>(*source);
  FName = variable.FName;
  // The flag is copied, not derived again, since the constructor saw an empty name.
  FIsSessionVar = variable.FIsSessionVar;
  FParamIndex = variable.FParamIndex;
  LStoredFunction = variable.LStoredFunction;
}

}  // namespace vlr
