/*
 * Describes a single node without evaluating it or descending into its children.
 */
#include "dbengine/expressions/vlr_expr_node_text.h"

#include <string>

#include "dbengine/expressions/vlr_expr_node_const.h"
#include "dbengine/expressions/vlr_expr_node_field.h"
#include "platform/rtl/text.h"

namespace vlr {

WideString GetExprNodeText(const TVLRExprNode* node) {
  if (node == nullptr) return u"nil";
  const WideString class_name = AnsiToWide(node->ClassName());
  if (const auto* field = NodeAs<TVLRExprNodeField>(node)) {
    return class_name + u"(" + field->TableName() + u"." + field->FieldName() + u")";
  }
  // Shows the value as stored in the node; GetDataValue is not const and cannot be called here.
  if (NodeAs<TVLRExprNodeConst>(node) != nullptr) {
    return class_name + u"(" + node->Value().GetAsWideString() + u")";
  }
  return class_name + u"(" + GetOperatorName(node->Operator()) + u"," +
         AnsiToWide(std::to_string(node->GetChildrenCount())) + u")";
}

}  // namespace vlr
