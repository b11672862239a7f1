// The nodes the expression parser makes for operators and function forms
// whose classes live in their own units (arithmetic, text, date, cast,
// BLOB literal, null and conditional functions). Only the parser includes
// this header.
#pragma once

#include <cstdint>
#include <vector>

#include "dbengine/expressions/vlr_expr_node.h"
#include "dbengine/foundation/vlr_variant.h"

namespace vlr::parser_nodes {

// The operand makes "+", "||" and OR concatenate: its type is a text type
// or it is a text function with a text result.
bool IsTextOperand(TVLRExprNode& node);
// Whether a value of type is text (what IsTextOperand asks of a node that
// is no text function).
bool IsTextType(TVLRAdvancedFieldType type);

// a + b; appended to a, which appended reports, when a is a "+" node.
TVLRExprNodePtr MakeAdd(TVLRExpression& expression, TVLRExprNodePtr a, TVLRExprNodePtr b, bool case_insensitive,
                        bool partial_key, bool& appended);
// a || b; appended to a when a is a concatenation.
TVLRExprNodePtr MakeConcat(TVLRExpression& expression, TVLRExprNodePtr a, TVLRExprNodePtr b, bool case_insensitive,
                           bool partial_key, bool& appended);
// The operators and numeric functions, children in order.
TVLRExprNodePtr MakeArithmetic(TVLRExpression& expression, TVLRDataOperator op, std::vector<TVLRExprNodePtr> children,
                               bool case_insensitive, bool partial_key);
TVLRExprNodePtr MakeStringFunction(TVLRExpression& expression, TVLRDataOperator op,
                                   std::vector<TVLRExprNodePtr> children);
enum class TTrimKind : uint8_t { Leading, Trailing, Both };
TVLRExprNodePtr MakeTrim(TVLRExpression& expression, TTrimKind kind, TVLRExprNodePtr chars, TVLRExprNodePtr text);
// operand is null for the current date and time.
TVLRExprNodePtr MakeDateFunction(TVLRExpression& expression, TVLRDataOperator op, TVLRExprNodePtr operand,
                                 WideStringView format);
TVLRExprNodePtr MakeDateAdd(TVLRExpression& expression, TVLRDatePart part, TVLRExprNodePtr number,
                            TVLRExprNodePtr date);
TVLRExprNodePtr MakeDateDiff(TVLRExpression& expression, TVLRDatePart part, TVLRExprNodePtr start,
                             TVLRExprNodePtr end);
TVLRExprNodePtr MakeBlobLiteral(TVLRExpression& expression, WideStringView text, bool hex);
// size may be null.
TVLRExprNodePtr MakeCast(TVLRExpression& expression, TVLRExprNodePtr operand, TVLRAdvancedFieldType type,
                         TVLRExprNodePtr size);
// replacement may be null.
TVLRExprNodePtr MakeIsNullFunction(TVLRExpression& expression, TVLRExprNodePtr operand, TVLRExprNodePtr replacement);
TVLRExprNodePtr MakeNullIf(TVLRExpression& expression, TVLRExprNodePtr a, TVLRExprNodePtr b);
TVLRExprNodePtr MakeCoalesce(TVLRExpression& expression, std::vector<TVLRExprNodePtr> arguments);
TVLRExprNodePtr MakeCase(TVLRExpression& expression, bool simple_form, int32_t num_when,
                         std::vector<TVLRExprNodePtr> children);


}  // namespace vlr::parser_nodes
