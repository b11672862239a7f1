// TVLRExprNodeBoolean: NOT, AND, OR and the predicates IN, BETWEEN, LIKE
// and IS [NOT] NULL with their negations. Children by operator:
//   NOT [x]; AND, OR [x1, x2, ...]; IN, NOT IN [x, item1, item2, ...];
//   BETWEEN, NOT BETWEEN [x, low, high]; LIKE, NOT LIKE [text, pattern] or
//   [text, pattern, escape]; IS NULL, IS NOT NULL [x].
//
// GetDataValue is three-valued (a null condition makes NOT null, AND null
// unless a child is false, OR null unless a child is true); GetBooleanValue,
// used by WHERE and filters, is two-valued (a null condition is false, so
// NOT of it is true). The predicates are never null: a null tested value
// makes IN, BETWEEN and LIKE false and their negations true.
//
// IN compares its items without case, partial key or three-valued logic
// (so case-sensitively even where = ignores case); BETWEEN and LIKE follow
// the node's case rule. LIKE matches "%" (any run) and "_" (any one
// character); the character after the escape character matches itself.
// A null escape (ESCAPE '' included, since empty text is null) means none;
// an escape longer than one character, or a pattern ending in it, raises
// 20400.
#pragma once

#include "dbengine/expressions/vlr_expr_node.h"

namespace vlr {

class TVLRExprNodeBoolean final : public TVLRExprNode {
 public:
  static constexpr TVLRExprNodeKind kKind = TVLRExprNodeKind::Boolean;
  using TVLRExprNode::TVLRExprNode;

  const char* ClassName() const override { return "TVLRExprNodeBoolean"; }
  TVLRExprNodeKind Kind() const override { return kKind; }
  // 30116 for an operator this node does not evaluate.
  TVLRVariant* GetDataValue() override;
  bool GetBooleanValue() override;
  TVLRAdvancedFieldType GetDataType() override { return aftBoolean; }
  TVLRExprNodePtr MakeEmptyCopy(TVLRExpression* parent_expr) const override;

 private:
  bool EvaluateIn();
  bool EvaluateBetween();
  // 30120 when text and pattern have no common text type.
  bool EvaluateLike();
  // The predicate's value; false when the operator is no predicate.
  bool EvaluatePredicate(bool& is_predicate);
};

}  // namespace vlr
