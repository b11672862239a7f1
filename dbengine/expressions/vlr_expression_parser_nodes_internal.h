// The nodes the expression parser makes for operators and function forms
// whose classes live in their own units (arithmetic, text, date, cast,
// BLOB literal, null and conditional functions). Only the parser includes
// this header.
#pragma once

#include <cstdint>
#include <vector>

#include "dbengine/expressions/vlr_expr_node.h"
#include "dbengine/expressions/vlr_lexer.h"
#include "dbengine/foundation/vlr_variant.h"

namespace vlr::parser_nodes {

// The operand makes "+", "||" and OR concatenate: its type is a text type
// or it is a text function.
bool IsTextOperand(TVLRExprNode& node);

// a + b; appended to a, which appended reports, when a is a "+" node.
TVLRExprNodePtr MakeAdd(TVLRExpression& expression, TVLRExprNodePtr a, TVLRExprNodePtr b, bool case_insensitive,
                        bool partial_key, bool& appended, const TToken& at);
// a || b; appended to a when a is a concatenation.
TVLRExprNodePtr MakeConcat(TVLRExpression& expression, TVLRExprNodePtr a, TVLRExprNodePtr b, bool case_insensitive,
                           bool partial_key, bool& appended, const TToken& at);
// The operators and numeric functions, children in order.
TVLRExprNodePtr MakeArithmetic(TVLRExpression& expression, TVLRDataOperator op, std::vector<TVLRExprNodePtr> children,
                               bool case_insensitive, bool partial_key, const TToken& at);
TVLRExprNodePtr MakeStringFunction(TVLRExpression& expression, TVLRDataOperator op,
                                   std::vector<TVLRExprNodePtr> children, const TToken& at);
enum class TTrimKind : uint8_t { Leading, Trailing, Both };
TVLRExprNodePtr MakeTrim(TVLRExpression& expression, TTrimKind kind, TVLRExprNodePtr chars, TVLRExprNodePtr text,
                         const TToken& at);
// operand is null for the current date and time.
TVLRExprNodePtr MakeDateFunction(TVLRExpression& expression, TVLRDataOperator op, TVLRExprNodePtr operand,
                                 WideStringView format, const TToken& at);
TVLRExprNodePtr MakeDateAdd(TVLRExpression& expression, TVLRDatePart part, TVLRExprNodePtr number,
                            TVLRExprNodePtr date, const TToken& at);
TVLRExprNodePtr MakeDateDiff(TVLRExpression& expression, TVLRDatePart part, TVLRExprNodePtr start,
                             TVLRExprNodePtr end, const TToken& at);
TVLRExprNodePtr MakeBlobLiteral(TVLRExpression& expression, WideStringView text, bool hex, const TToken& at);
// size may be null.
TVLRExprNodePtr MakeCast(TVLRExpression& expression, TVLRExprNodePtr operand, TVLRAdvancedFieldType type,
                         TVLRExprNodePtr size, const TToken& at);
// replacement may be null.
TVLRExprNodePtr MakeIsNullFunction(TVLRExpression& expression, TVLRExprNodePtr operand, TVLRExprNodePtr replacement,
                                   const TToken& at);
TVLRExprNodePtr MakeNullIf(TVLRExpression& expression, TVLRExprNodePtr a, TVLRExprNodePtr b, const TToken& at);
TVLRExprNodePtr MakeCoalesce(TVLRExpression& expression, std::vector<TVLRExprNodePtr> arguments, const TToken& at);
TVLRExprNodePtr MakeCase(TVLRExpression& expression, bool simple_form, int32_t num_when,
                         std::vector<TVLRExprNodePtr> children, const TToken& at);

// 20421: the form written at `at` has no node yet.
[[noreturn]] void RaiseNotAvailable(WideStringView form, const TToken& at);

}  // namespace vlr::parser_nodes
