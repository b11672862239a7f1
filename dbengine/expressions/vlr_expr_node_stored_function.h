// TVLRExprNodeStoredFunction: a call of a stored function inside an
// expression. The node keeps the routine's declared name and its argument
// expressions; every evaluation looks the routine up by name through the
// expression's session (a routine dropped, altered or renamed since the call
// was parsed is the one found now) and calls it, its arguments evaluated
// with the expression's parameter list (query parameters, the calling
// routine's variables) as the call fills the routine's list.
//
// Not thread-safe: a node belongs to one expression.
#pragma once

#include <memory>

#include "dbengine/expressions/vlr_expr_node.h"
#include "dbengine/tables/vlr_stored_function_interface.h"

namespace vlr {

class TVLRStoredFunctionCallParams;

class TVLRExprNodeStoredFunction final : public TVLRExprNode {
 public:
  static constexpr TVLRExprNodeKind kKind = TVLRExprNodeKind::StoredFunction;
  // params may be null (no arguments); the node owns it.
  TVLRExprNodeStoredFunction(TVLRExpression* parent_expr, WideStringView stored_function_name,
                             std::unique_ptr<TVLRStoredFunctionCallParams> params);
  ~TVLRExprNodeStoredFunction() override;

  const char* ClassName() const override { return "TVLRExprNodeStoredFunction"; }
  TVLRExprNodeKind Kind() const override { return kKind; }
  // Passed on to every argument.
  void AssignAO(IVLRAO* ao) override;
  void AssignCursor(TVLRCursor* cursor) override;
  void AssignCursorBuffer(void* buffer) override;
  // 12122 without expression, 12472 when no routine has the name, 12119 for
  // more arguments than the routine has parameters now; the routine's
  // result.
  TVLRVariant* GetDataValue() override;
  // The result type's advanced type (12473 when no routine has the name).
  TVLRAdvancedFieldType GetDataType() override;
  // The result size (12474 when no routine has the name).
  int32_t GetDataSize() override;
  void ExtractAllParameterNodes(std::vector<TVLRExprNode*>& node_list) override;
  void UpdateExpressionParams() override;
  void ResetRunningState() override;
  // An empty argument list.
  TVLRExprNodePtr MakeEmptyCopy(TVLRExpression* parent_expr) const override;
  // Copies of the argument expressions, and the name.
  void Assign(const TVLRExprNode* source) override;

  const WideString& StoredFunctionName() const { return FStoredFunctionName; }
  const TVLRStoredFunctionCallParams* Params() const { return FParams.get(); }

 private:
  // The routine of the name through the expression's session; code when
  // none.
  TVLRStoredFunctionRef FindRoutine(int32_t code) const;
  // The arguments take the expression's session, routine and parameters.
  void BindArguments();

  std::unique_ptr<TVLRStoredFunctionCallParams> FParams;
  WideString FStoredFunctionName;
  // The routine the last look-up found, through which session, while the
  // session's routines were at which generation. Not owned: a routine whose
  // body calls itself would otherwise hold itself.
  mutable std::weak_ptr<IVLRStoredFunction> FFoundRoutine;
  mutable TVLRBaseSession* LFoundSession = nullptr;
  mutable uint64_t FFoundGeneration = 0;
};

}  // namespace vlr
