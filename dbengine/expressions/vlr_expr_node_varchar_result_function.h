// TVLRExprNodeVarcharResultFunction: the base of the functions that return
// one of several children's values (COALESCE, CASE). It derives their
// declared result type and size once from the children that can be the
// result (IsResultTypeSkipped tells which cannot): the common type of all,
// the largest size while every one is a text, 0 (1024 for a text) when any
// is not.
#pragma once

#include "dbengine/expressions/vlr_expr_node.h"

namespace vlr {

class TVLRExprNodeVarcharResultFunction : public TVLRExprNode {
 public:
  using TVLRExprNode::TVLRExprNode;

  const char* ClassName() const override { return "TVLRExprNodeVarcharResultFunction"; }
  // Also the detected type.
  void Assign(const TVLRExprNode* source) override;
  // Whether child index can never be the result (a CASE condition).
  virtual bool IsResultTypeSkipped(int32_t index);

 protected:
  // Detects the result type unless it is known; FType stays aftUnknown
  // when the results have no common type.
  void DetectResultType();

  TVLRBaseFieldType FBaseType = bftUnknown;
  TVLRAdvancedFieldType FType = aftUnknown;
  int32_t FSize = 0;
};

}  // namespace vlr
