/*
 * Turns operands the parser has already read into the tree nodes for operators and function forms.
 * The makers pass ownership of their operands into the node they return, keep no state between
 * calls and read no tokens. Most create a new node each time; MakeAdd and MakeConcat may instead
 * extend the left operand, so that a run such as a + b + c becomes one node with three children.
 * The text tests tell whether an operand counts as text, by its operator for a text function and
 * by its data type otherwise.
 */
#include "dbengine/expressions/vlr_expression_parser_nodes_internal.h"

#include <utility>

#include "dbengine/expressions/vlr_expr_node_arithmetic.h"
#include "dbengine/expressions/vlr_expr_node_blob_function.h"
#include "dbengine/expressions/vlr_expr_node_case.h"
#include "dbengine/expressions/vlr_expr_node_cast.h"
#include "dbengine/expressions/vlr_expr_node_coalesce_function.h"
#include "dbengine/expressions/vlr_expr_node_date_add_function.h"
#include "dbengine/expressions/vlr_expr_node_date_diff_function.h"
#include "dbengine/expressions/vlr_expr_node_date_function.h"
#include "dbengine/expressions/vlr_expr_node_is_null_function.h"
#include "dbengine/expressions/vlr_expr_node_null_if_function.h"
#include "dbengine/expressions/vlr_expr_node_string_function.h"

namespace vlr::parser_nodes {

bool IsTextOperand(TVLRExprNode& node) {
  // A text function is text even while its operands' types are unknown
  // (columns bound only later); LENGTH, POS and ASCII give numbers.
  if (NodeAs<TVLRExprNodeStringFunction>(&node) != nullptr) {
    // Any other operator of a text function counts as text without a look at its data type, so a
    // new one with a numeric result has to be listed here too.
    return node.Operator() != doLENGTH && node.Operator() != doPOS && node.Operator() != doASCII;
  }
  return IsTextType(node.GetDataType());
}

// Only these four types count; a type added to the enumeration later falls to the default and is
// not text.
bool IsTextType(TVLRAdvancedFieldType type) {
  switch (type) {
    case aftChar: case aftString: case aftWideChar: case aftWideString:
      return true;
    default:
      return false;
  }
}

// Only the left operand is examined: a sum in b stays a nested child. The two flags serve a new
// node alone; when b is appended, the existing node keeps the flags it was made with.
TVLRExprNodePtr MakeAdd(TVLRExpression& expression, TVLRExprNodePtr a, TVLRExprNodePtr b, bool case_insensitive,
                        bool partial_key, bool& appended) {
  appended = a->Operator() == doADD && NodeAs<TVLRExprNodeArithmetic>(a.get()) != nullptr;
  if (appended) {
    a->AddChild(std::move(b));
    return a;
  }
  return std::make_unique<TVLRExprNodeArithmetic>(&expression, doADD, std::move(a), std::move(b), case_insensitive,
                                                  partial_key);
}

TVLRExprNodePtr MakeConcat(TVLRExpression& expression, TVLRExprNodePtr a, TVLRExprNodePtr b, bool case_insensitive,
                           bool partial_key, bool& appended) {
  auto* concat = NodeAs<TVLRExprNodeStringFunction>(a.get());
  appended = concat != nullptr && a->Operator() == doCONCAT;
  if (appended) {
    a->AddChild(std::move(b));
    // The new child can change the type of the whole text, so the type is worked out again, and
    // only after the append. The pointer concat is still valid here because a keeps owning the
    // node until the return.
    concat->DetectConcatResultType(true);
    return a;
  }
  return std::make_unique<TVLRExprNodeStringFunction>(&expression, doCONCAT, std::move(a), std::move(b),
                                                      case_insensitive, partial_key);
}

// The children keep the order of the vector, and their number is not checked here: the caller
// supplies what op needs.
TVLRExprNodePtr MakeArithmetic(TVLRExpression& expression, TVLRDataOperator op, std::vector<TVLRExprNodePtr> children,
                               bool case_insensitive, bool partial_key) {
  auto node = std::make_unique<TVLRExprNodeArithmetic>(&expression, op, case_insensitive, partial_key);
  for (TVLRExprNodePtr& child : children) node->AddChild(std::move(child));
  return node;
}

TVLRExprNodePtr MakeStringFunction(TVLRExpression& expression, TVLRDataOperator op,
                                   std::vector<TVLRExprNodePtr> children) {
  auto node = std::make_unique<TVLRExprNodeStringFunction>(&expression, op, true, false);
  for (TVLRExprNodePtr& child : children) node->AddChild(std::move(child));
  return node;
}

// Both operands have the same pointer type, so the compiler would not notice chars and text being
// swapped.
TVLRExprNodePtr MakeTrim(TVLRExpression& expression, TTrimKind kind, TVLRExprNodePtr chars, TVLRExprNodePtr text) {
  const TVLRTrimType trim_type = kind == TTrimKind::Leading    ? attLeading
                                 : kind == TTrimKind::Trailing ? attTrailing
                                                               : attBoth;
  return std::make_unique<TVLRExprNodeStringFunction>(&expression, doTRIM, std::move(chars), std::move(text), trim_type,
                                                      true, false);
}

TVLRExprNodePtr MakeDateFunction(TVLRExpression& expression, TVLRDataOperator op, TVLRExprNodePtr operand,
                                 WideStringView format) {
  return std::make_unique<TVLRExprNodeDateFunction>(&expression, op, std::move(operand), format);
}

TVLRExprNodePtr MakeDateAdd(TVLRExpression& expression, TVLRDatePart part, TVLRExprNodePtr number,
                            TVLRExprNodePtr date) {
  return std::make_unique<TVLRExprNodeDateAddFunction>(&expression, part, std::move(number), std::move(date));
}

TVLRExprNodePtr MakeDateDiff(TVLRExpression& expression, TVLRDatePart part, TVLRExprNodePtr start,
                             TVLRExprNodePtr end) {
  return std::make_unique<TVLRExprNodeDateDiffFunction>(&expression, part, std::move(start), std::move(end));
}

// The text is handed on undecoded; hex only selects the format the node is told to expect.
TVLRExprNodePtr MakeBlobLiteral(TVLRExpression& expression, WideStringView text, bool hex) {
  return std::make_unique<TVLRExprNodeBLOBFunction>(&expression, doTOBLOB, text, hex ? bvfHEX : bvfMIME64);
}

TVLRExprNodePtr MakeCast(TVLRExpression& expression, TVLRExprNodePtr operand, TVLRAdvancedFieldType type,
                         TVLRExprNodePtr size) {
  return std::make_unique<TVLRExprNodeCast>(&expression, std::move(operand), type, std::move(size));
}

TVLRExprNodePtr MakeIsNullFunction(TVLRExpression& expression, TVLRExprNodePtr operand, TVLRExprNodePtr replacement) {
  return std::make_unique<TVLRExprNodeIsNullFunction>(&expression, doISNULLFUNCTION, std::move(operand),
                                                      std::move(replacement));
}

TVLRExprNodePtr MakeNullIf(TVLRExpression& expression, TVLRExprNodePtr a, TVLRExprNodePtr b) {
  return std::make_unique<TVLRExprNodeNullIfFunction>(&expression, doNULLIFFUNCTION, std::move(a), std::move(b));
}

TVLRExprNodePtr MakeCoalesce(TVLRExpression& expression, std::vector<TVLRExprNodePtr> arguments) {
  return std::make_unique<TVLRExprNodeCoalesceFunction>(&expression, std::move(arguments));
}

// The list is flat: the operand in the simple form, then num_when pairs of condition and result,
// then the ELSE value if there is one. Nothing marks the ELSE; only the count shows it. CASE x
// WHEN 1 THEN 'a' ELSE 'b' END gives num_when 1 and four children, three without the ELSE.
TVLRExprNodePtr MakeCase(TVLRExpression& expression, bool simple_form, int32_t num_when,
                         std::vector<TVLRExprNodePtr> children) {
  return std::make_unique<TVLRExprNodeCase>(&expression, simple_form, num_when, std::move(children));
}


}  // namespace vlr::parser_nodes
