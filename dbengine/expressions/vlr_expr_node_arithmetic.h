// TVLRExprNodeArithmetic: the arithmetic, numeric and bitwise operators and
// functions (+ - * / DIV % MOD & | ^ XOR << >> SHL SHR ~, ABS .. PI). The
// node copies its first operand's value and applies the value operation of
// its operator with the next operand; types, NULL rules and range errors
// are the value's (so NULL + 5 is 5 while 5 + NULL is NULL, how SUM
// starts its sum). Children by operator:
//   [a, b, ...]  + and *, applied left to right
//   [a] or [a, b] unary and binary -, ROUND, TRUNCATE, HEX, LOG
//   [] or [n]    RANDOM;  []  PI;  [a, b]  the other binary operators
//   [a]          the other functions
// Only the mathematical functions, ATAN2, CUMSUM and CUMPROD check their
// operand count (12485 ..); the parser gives the others theirs.
//
// CUMSUM and CUMPROD keep a running total over the rows a statement
// evaluates: a NULL row adds nothing, and a first row that is NULL starts
// the total at 0 (1). ResetRunningState, Assign and destruction drop it.
#pragma once

#include <memory>

#include "dbengine/expressions/vlr_expr_node.h"

namespace vlr {

class TVLRExprNodeArithmetic final : public TVLRExprNode {
 public:
  static constexpr TVLRExprNodeKind kKind = TVLRExprNodeKind::Arithmetic;
  using TVLRExprNode::TVLRExprNode;
  // One operand; case-insensitive, no partial key.
  TVLRExprNodeArithmetic(TVLRExpression* parent_expr, TVLRDataOperator op, TVLRExprNodePtr node);

  const char* ClassName() const override { return "TVLRExprNodeArithmetic"; }
  TVLRExprNodeKind Kind() const override { return kKind; }
  // 30121 for an operator outside the table.
  TVLRVariant* GetDataValue() override;
  // MOD a 64-bit integer, CEILING and FLOOR 32-bit, ROUND and TRUNCATE a
  // 64-bit integer or with decimals a text, ...; the others the operands'
  // common type.
  TVLRAdvancedFieldType GetDataType() override;
  // 324 for ROUND and TRUNCATE with decimals.
  int32_t GetDataSize() override;
  TVLRExprNodePtr MakeEmptyCopy(TVLRExpression* parent_expr) const override;
  // Also drops the running total.
  void Assign(const TVLRExprNode* source) override;
  void ResetRunningState() override;

 private:
  // 'code' when fewer than `expected` operands.
  void CheckOperandCount(int32_t expected, int32_t code) const;
  // The value takes the first operand's.
  void TakeFirstOperand();
  // A copy of operand i's value, which the value operations may cast.
  void CopyOperand(int32_t i, TVLRVariant& copy);
  void EvaluateMathFunction();
  void EvaluateRunning();

  // The last operand value taken into the running total; none before the
  // first evaluation.
  std::unique_ptr<TVLRVariant> FPriorValue;
};

}  // namespace vlr
