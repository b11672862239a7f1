/*
 * Calls a stored function from within an expression. The arguments are whole expressions kept in
 * FParams, not child nodes, so binding, parameter collection, parameter update and reset each run
 * the base class's part and then repeat the step over FParams. An evaluation finds the routine,
 * binds the arguments to the parent expression's context, and lets the routine fetch their values
 * through a callback while it writes its result to FValue.
 */
#include "dbengine/expressions/vlr_expr_node_stored_function.h"

#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/expressions/vlr_expressions_messages.h"
#include "dbengine/expressions/vlr_expressions.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_sql_params.h"
#include "dbengine/tables/vlr_base_session.h"

namespace vlr {

TVLRExprNodeStoredFunction::TVLRExprNodeStoredFunction(TVLRExpression* parent_expr,
                                                       WideStringView stored_function_name,
                                                       std::unique_ptr<TVLRStoredFunctionCallParams> params)
    : TVLRExprNode(parent_expr, false, false), FParams(std::move(params)), FStoredFunctionName(stored_function_name) {}

// The header only forward-declares the parameter list class, and unique_ptr needs the complete
// type to delete it, so the destructor must be defined here.
TVLRExprNodeStoredFunction::~TVLRExprNodeStoredFunction() = default;

void TVLRExprNodeStoredFunction::AssignAO(IVLRAO* ao) {
  TVLRExprNode::AssignAO(ao);
  if (FParams == nullptr) return;
  for (int32_t i = 0; i < FParams->GetCount(); ++i) FParams->GetValue(i)->AssignAO(ao);
}

void TVLRExprNodeStoredFunction::AssignCursor(TVLRCursor* cursor) {
  TVLRExprNode::AssignCursor(cursor);
  if (FParams == nullptr) return;
  for (int32_t i = 0; i < FParams->GetCount(); ++i) FParams->GetValue(i)->AssignCursor(cursor);
}

void TVLRExprNodeStoredFunction::AssignCursorBuffer(void* buffer) {
  TVLRExprNode::AssignCursorBuffer(buffer);
  if (FParams == nullptr) return;
  for (int32_t i = 0; i < FParams->GetCount(); ++i) FParams->GetValue(i)->AssignCursorBuffer(buffer);
}

// The remembered routine is used only if the session is the same, its generation is unchanged and
// the routine still exists. Found at generation 7, it is returned without a name look-up while the
// generation stays 7; at 8 the name is looked up again.
TVLRStoredFunctionRef TVLRExprNodeStoredFunction::FindRoutine(int32_t code) const {
  TVLRBaseSession* session = LParentExpr == nullptr ? nullptr : LParentExpr->Session();
  TVLRStoredFunctionRef routine;
  if (session != nullptr) {
    // Read before the look-up: a change between them moves it again.
    const uint64_t generation = session->StoredFunctionsGeneration();
    // Generation 0 never matches, so a new node, or one reset by Assign, starts with a look-up.
    if (generation != 0 && generation == FFoundGeneration && session == LFoundSession) {
      if (TVLRStoredFunctionRef found = FFoundRoutine.lock()) return found;
    }
    routine = session->GetStoredFunctionByName(FStoredFunctionName);
    // A null result is stored too, but it cannot be locked, so the next call searches again even
    // at the same generation.
    FFoundRoutine = routine;
    LFoundSession = session;
    FFoundGeneration = generation;
  }
  if (routine == nullptr) RaiseVLR(code, SCannotFindFunction, {FStoredFunctionName});
  return routine;
}

// Precondition: LParentExpr is not null. It is not tested here; the callers test it first.
void TVLRExprNodeStoredFunction::BindArguments() {
  if (FParams == nullptr) return;
  for (int32_t i = 0; i < FParams->GetCount(); ++i) {
    TVLRExpression* argument = FParams->GetValue(i);
    argument->SetSession(LParentExpr->Session());
    argument->SetVariableSession(LParentExpr->VariableSession());
    argument->SetParams(LParentExpr->Params());
    argument->SetStoredFunction(LParentExpr->StoredFunction());
  }
}

TVLRVariant* TVLRExprNodeStoredFunction::GetDataValue() {
  if (LParentExpr == nullptr) RaiseVLR(12122, SExprNilPointerOccured);
  // The reference keeps the routine alive while it runs, whatever another
  // session drops or alters meanwhile.
  const TVLRStoredFunctionRef routine = FindRoutine(12472);
  const int32_t argument_count = FParams == nullptr ? 0 : FParams->GetCount();
  // The routine may have lost parameters since the call was parsed: an
  // argument must never land in a variable or RESULT.
  if (argument_count > routine->ParamCount()) {
    RaiseVLR(12119, SInvalidRoutineParamCount, {routine->FunctionName(), argument_count, routine->ParamCount()});
  }
  // Repeated at every evaluation, so the arguments follow the parent's present session and
  // parameter list.
  BindArguments();
  routine->Call(
      LParentExpr->Session(), argument_count, [this](int32_t i) { return FParams->GetValue(i)->GetValue(true); },
      &FValue);
  return &FValue;
}

TVLRAdvancedFieldType TVLRExprNodeStoredFunction::GetDataType() {
  return BaseFieldTypeToAdvancedFieldType(FindRoutine(12473)->ResultType());
}

int32_t TVLRExprNodeStoredFunction::GetDataSize() { return FindRoutine(12474)->ResultTypeSize(); }

void TVLRExprNodeStoredFunction::ExtractAllParameterNodes(std::vector<TVLRExprNode*>& node_list) {
  TVLRExprNode::ExtractAllParameterNodes(node_list);
  if (FParams == nullptr) return;
  for (int32_t i = 0; i < FParams->GetCount(); ++i) FParams->GetValue(i)->ExtractAllParameterNodes(node_list);
}

void TVLRExprNodeStoredFunction::UpdateExpressionParams() {
  TVLRExprNode::UpdateExpressionParams();
  if (FParams == nullptr || LParentExpr == nullptr) return;
  // Binding comes first so that the arguments update against the parent's parameter list.
  BindArguments();
  for (int32_t i = 0; i < FParams->GetCount(); ++i) FParams->GetValue(i)->UpdateExpressionParams();
}

void TVLRExprNodeStoredFunction::ResetRunningState() {
  TVLRExprNode::ResetRunningState();
  if (FParams == nullptr) return;
  for (int32_t i = 0; i < FParams->GetCount(); ++i) FParams->GetValue(i)->ResetRunningState();
}

TVLRExprNodePtr TVLRExprNodeStoredFunction::MakeEmptyCopy(TVLRExpression* parent_expr) const {
  return std::make_unique<TVLRExprNodeStoredFunction>(parent_expr, u"", nullptr);
}

void TVLRExprNodeStoredFunction::Assign(const TVLRExprNode* source) {
  TVLRExprNode::Assign(source);
  const auto& call = static_cast<const TVLRExprNodeStoredFunction&>(*source);
  FStoredFunctionName = call.FStoredFunctionName;
  // The copy may belong to an expression with another session, so the remembered routine is
  // dropped and generation 0 forces a new look-up.
  FFoundRoutine.reset();
  FFoundGeneration = 0;
  if (call.FParams == nullptr) {
    FParams.reset();
    return;
  }
  FParams = std::make_unique<TVLRStoredFunctionCallParams>();
  FParams->Assign(call.FParams.get());
  if (LParentExpr != nullptr) BindArguments();
}

}  // namespace vlr
