// TVLRExprNodeVariable: a variable read in an expression. A session
// variable (a name beginning with "@" outside a stored routine) lives in the
// session of the node's statement, also when the node's condition is bound
// to a cursor of another session, and is made, null, at its first use;
// any other variable is entry FParamIndex of the expression's parameter list
// (the running call's list in a stored routine, the statement's parameters
// elsewhere). The node's value is that entry itself, so a change of the
// entry shows at the next evaluation.
#pragma once

#include "dbengine/expressions/vlr_expr_node.h"

namespace vlr {

class TVLRSQLParam;
class IVLRStoredFunction;

class TVLRExprNodeVariable final : public TVLRExprNode {
 public:
  static constexpr TVLRExprNodeKind kKind = TVLRExprNodeKind::Variable;
  // A session variable when stored_function is null and name begins with
  // "@" (param_index is then -1).
  TVLRExprNodeVariable(TVLRExpression* parent_expr, WideStringView name, IVLRStoredFunction* stored_function,
                       int32_t param_index);

  const char* ClassName() const override { return "TVLRExprNodeVariable"; }
  TVLRExprNodeKind Kind() const override { return kKind; }
  // 12120 without expression; a routine variable 12123 without parameter
  // list, 12121 for an index outside it.
  TVLRVariant* GetDataValue() override;
  // The entry's advanced type; aftUnknown for a routine variable without
  // entry. 12124 without expression.
  TVLRAdvancedFieldType GetDataType() override;
  // The entry's string limit. 12125 without expression, 12128 without
  // parameter list, 12129 for an index outside it.
  int32_t GetDataSize() override;
  // Index 0, no routine, no name.
  TVLRExprNodePtr MakeEmptyCopy(TVLRExpression* parent_expr) const override;
  // Also the name, session flag, index and routine.
  void Assign(const TVLRExprNode* source) override;

  const WideString& Name() const { return FName; }
  bool IsSessionVar() const { return FIsSessionVar; }
  int32_t ParamIndex() const { return FParamIndex; }
  IVLRStoredFunction* StoredFunction() const { return LStoredFunction; }

 private:
  // The session variable of the name, made when missing.
  TVLRSQLParam& SessionVariable(int32_t nil_code);

  WideString FName;
  bool FIsSessionVar;
  IVLRStoredFunction* LStoredFunction;
  int32_t FParamIndex;
};

}  // namespace vlr
