// TVLRExprNodeStringFunction: the text functions CONCAT (also "+", "||"
// and OR over texts), UPPER, LOWER, TRIM, LTRIM, RTRIM, LENGTH, POS,
// SUBSTRING, ASCII, CHR, REPEAT and REPLACE. Children in argument order;
// TRIM(LEADING | TRAILING | BOTH c FROM s) has [c, s].
//
// A function first takes its text operand: the value becomes the operand's,
// a value that is no text is cast to VARCHAR, and wide text is worked as
// UTF-16, other text as ANSI (Windows-1252). An empty text result is NULL.
// NULL reads as '' in CONCAT, REPEAT and REPLACE, LENGTH(NULL) and POS with
// a NULL are 0. Positions and lengths count characters (UTF-16 units of
// wide text); SUBSTRING's positions before 1 are lost, so that
// SUBSTRING('abc' FROM 0 FOR 2) is 'a'.
//
// REPEAT and REPLACE refuse (20422) a result larger than
// MaxStringFunctionResultSize before they make it.
#pragma once

#include <cstdint>

#include "dbengine/expressions/vlr_expr_node.h"

namespace vlr {

// The side TRIM strips (one byte, values fixed).
enum TVLRTrimType : uint8_t {
  attLeading = 0,
  attTrailing = 1,
  attBoth = 2,
};

// The largest text value, in bytes with its terminator, that REPEAT and
// REPLACE make: by default what a value can hold (2^31 - 1 bytes); a fuzz
// target lowers it to its memory budget. Process-wide.
int64_t MaxStringFunctionResultSize();
void SetMaxStringFunctionResultSize(int64_t size);

class TVLRExprNodeStringFunction final : public TVLRExprNode {
 public:
  static constexpr TVLRExprNodeKind kKind = TVLRExprNodeKind::StringFunction;
  using TVLRExprNode::TVLRExprNode;
  // TRIM with a side: children [chars, text].
  TVLRExprNodeStringFunction(TVLRExpression* parent_expr, TVLRDataOperator op, TVLRExprNodePtr node1,
                             TVLRExprNodePtr node2, TVLRTrimType trim_type, bool case_insensitive, bool partial_key);

  const char* ClassName() const override { return "TVLRExprNodeStringFunction"; }
  TVLRExprNodeKind Kind() const override { return kKind; }
  // 30131 for an operator outside the table; a NULL position, count or
  // repeat number raises the null-value error (30016).
  TVLRVariant* GetDataValue() override;
  TVLRAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;
  // The same trim side, no children.
  TVLRExprNodePtr MakeEmptyCopy(TVLRExpression* parent_expr) const override;
  // Also the trim side and the detected CONCAT type.
  void Assign(const TVLRExprNode* source) override;

  // CONCAT's declared type and size: the common text type of the operands
  // and the sum of their sizes. An operand whose type does not join as text
  // makes the size 1024 and is wrapped in a cast to that type. Runs when
  // forced (the parser forces it after appending an operand) or when no
  // type is detected yet.
  void DetectConcatResultType(bool force_detect);

  TVLRTrimType TrimType() const { return FTrimType; }

 private:
  // The value becomes operand i's, as text.
  void TakeStringOperand(int32_t i);
  void EvaluateConcat();
  void EvaluateTrimWith();
  void EvaluateLength();
  void EvaluatePos();
  void EvaluateSubstring();
  void EvaluateAscii();
  void EvaluateChr();
  void EvaluateRepeat();
  void EvaluateReplace();
  // 20422 when a text of `characters` characters would be too large.
  void CheckResultSize(int64_t characters, bool wide) const;

  TVLRTrimType FTrimType = attBoth;
  int32_t FConcatDataSize = 0;
  TVLRAdvancedFieldType FConcatDataType = aftUnknown;
};

}  // namespace vlr
