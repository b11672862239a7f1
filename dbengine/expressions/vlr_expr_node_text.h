// GetExprNodeText: the one-line text of a node that the parser's error
// messages show: "nil" for none; a column "TVLRExprNodeField(t.c)"; a
// constant "TVLRExprNodeConst(<value as text>)"; any other node its class
// name, its operator's text and its number of children,
// "TVLRExprNodeArithmetic(+,2)".
#pragma once

#include "dbengine/expressions/vlr_expr_node.h"

namespace vlr {

WideString GetExprNodeText(const TVLRExprNode* node);

}  // namespace vlr
