#include "dbengine/expressions/vlr_expression_parser_nodes_internal.h"

#include <utility>

#include "dbengine/expressions/vlr_expr_node_arithmetic.h"
#include "dbengine/expressions/vlr_expr_node_blob_function.h"
#include "dbengine/expressions/vlr_expr_node_case.h"
#include "dbengine/expressions/vlr_expr_node_cast.h"
#include "dbengine/expressions/vlr_expr_node_coalesce_function.h"
#include "dbengine/expressions/vlr_expr_node_const.h"
#include "dbengine/expressions/vlr_expr_node_date_add_function.h"
#include "dbengine/expressions/vlr_expr_node_date_diff_function.h"
#include "dbengine/expressions/vlr_expr_node_date_function.h"
#include "dbengine/expressions/vlr_expr_node_field.h"
#include "dbengine/expressions/vlr_expr_node_is_null_function.h"
#include "dbengine/expressions/vlr_expr_node_null_if_function.h"
#include "dbengine/expressions/vlr_expression_parser_messages.h"
#include "dbengine/foundation/vlr_exception.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"

namespace vlr::parser_nodes {

void RaiseNotAvailable(WideStringView form, const TToken& at) {
  RaiseVLR(20421, SFormNotAvailable, {form, at.LineNum, at.ColumnNum});
}

bool IsTextOperand(TVLRExprNode& node) {
  switch (node.GetDataType()) {
    case aftChar: case aftString: case aftWideChar: case aftWideString:
      return true;
    default:
      return false;
  }
}

TVLRExprNodePtr MakeAdd(TVLRExpression& expression, TVLRExprNodePtr a, TVLRExprNodePtr b, bool case_insensitive,
                        bool partial_key, bool& appended, const TToken&) {
  appended = a->Operator() == doADD && dynamic_cast<TVLRExprNodeArithmetic*>(a.get()) != nullptr;
  if (appended) {
    a->AddChild(std::move(b));
    return a;
  }
  return std::make_unique<TVLRExprNodeArithmetic>(&expression, doADD, std::move(a), std::move(b), case_insensitive,
                                                  partial_key);
}

TVLRExprNodePtr MakeConcat(TVLRExpression&, TVLRExprNodePtr, TVLRExprNodePtr, bool, bool, bool&, const TToken& at) {
  RaiseNotAvailable(at.Text, at);
}

TVLRExprNodePtr MakeArithmetic(TVLRExpression& expression, TVLRDataOperator op, std::vector<TVLRExprNodePtr> children,
                               bool case_insensitive, bool partial_key, const TToken&) {
  auto node = std::make_unique<TVLRExprNodeArithmetic>(&expression, op, case_insensitive, partial_key);
  for (TVLRExprNodePtr& child : children) node->AddChild(std::move(child));
  return node;
}

TVLRExprNodePtr MakeStringFunction(TVLRExpression&, TVLRDataOperator, std::vector<TVLRExprNodePtr>,
                                   const TToken& at) {
  RaiseNotAvailable(at.Text, at);
}

TVLRExprNodePtr MakeTrim(TVLRExpression&, TTrimKind, TVLRExprNodePtr, TVLRExprNodePtr, const TToken& at) {
  RaiseNotAvailable(at.Text, at);
}

TVLRExprNodePtr MakeDateFunction(TVLRExpression& expression, TVLRDataOperator op, TVLRExprNodePtr operand,
                                 WideStringView format, const TToken&) {
  return std::make_unique<TVLRExprNodeDateFunction>(&expression, op, std::move(operand), format);
}

TVLRExprNodePtr MakeDateAdd(TVLRExpression& expression, TVLRDatePart part, TVLRExprNodePtr number,
                            TVLRExprNodePtr date, const TToken&) {
  return std::make_unique<TVLRExprNodeDateAddFunction>(&expression, part, std::move(number), std::move(date));
}

TVLRExprNodePtr MakeDateDiff(TVLRExpression& expression, TVLRDatePart part, TVLRExprNodePtr start,
                             TVLRExprNodePtr end, const TToken&) {
  return std::make_unique<TVLRExprNodeDateDiffFunction>(&expression, part, std::move(start), std::move(end));
}

TVLRExprNodePtr MakeBlobLiteral(TVLRExpression& expression, WideStringView text, bool hex, const TToken&) {
  return std::make_unique<TVLRExprNodeBLOBFunction>(&expression, doTOBLOB, text, hex ? bvfHEX : bvfMIME64);
}

TVLRExprNodePtr MakeCast(TVLRExpression& expression, TVLRExprNodePtr operand, TVLRAdvancedFieldType type,
                         TVLRExprNodePtr size, const TToken&) {
  return std::make_unique<TVLRExprNodeCast>(&expression, std::move(operand), type, std::move(size));
}

TVLRExprNodePtr MakeIsNullFunction(TVLRExpression& expression, TVLRExprNodePtr operand, TVLRExprNodePtr replacement,
                                   const TToken&) {
  return std::make_unique<TVLRExprNodeIsNullFunction>(&expression, doISNULLFUNCTION, std::move(operand),
                                                      std::move(replacement));
}

TVLRExprNodePtr MakeNullIf(TVLRExpression& expression, TVLRExprNodePtr a, TVLRExprNodePtr b, const TToken&) {
  return std::make_unique<TVLRExprNodeNullIfFunction>(&expression, doNULLIFFUNCTION, std::move(a), std::move(b));
}

TVLRExprNodePtr MakeCoalesce(TVLRExpression& expression, std::vector<TVLRExprNodePtr> arguments, const TToken&) {
  return std::make_unique<TVLRExprNodeCoalesceFunction>(&expression, std::move(arguments));
}

TVLRExprNodePtr MakeCase(TVLRExpression& expression, bool simple_form, int32_t num_when,
                         std::vector<TVLRExprNodePtr> children, const TToken&) {
  return std::make_unique<TVLRExprNodeCase>(&expression, simple_form, num_when, std::move(children));
}


}  // namespace vlr::parser_nodes
