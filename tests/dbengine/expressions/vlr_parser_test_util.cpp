/*
 * Turns parsed expression trees into short texts and runs the parser on given texts, so that a
 * test can compare a whole tree with one string. Shape walks a tree recursively, taking operator
 * names from a table and type letters from a constant's value. ParseText hands the first command
 * of a text to an expression, and CheckTextFailures runs it, or the caller's own parse, on texts
 * that must raise.
 */
#include "tests/dbengine/expressions/vlr_parser_test_util.h"

#include <gtest/gtest.h>

#include <array>

#include "dbengine/expressions/vlr_expr_node_const.h"
#include "dbengine/expressions/vlr_expr_node_field.h"
#include "dbengine/expressions/vlr_expr_node_variable.h"
#include "dbengine/expressions/vlr_lexer.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr::expressions_test {

namespace {

// Indexed by the operator's numeric value, so the order must follow TVLRDataOperator. A name too
// many does not compile, but one too few leaves a null pointer in the last place.
constexpr std::array<const char*, kDataOperatorCount> kCodeNames = {
    "UNDEFINED", "EQ", "NE", "GT", "LT", "GE", "LE", "NOT", "AND", "OR", "IN", "NOTIN", "BETWEEN", "NOTBETWEEN",
    "LIKE", "NOTLIKE", "ISNULLFUNCTION", "ISNULL", "ISNOTNULL", "TRUE", "FALSE", "ADD", "SUB", "MUL", "DIV",
    "CONCAT", "UPPER", "LOWER", "TRIM", "LTRIM", "RTRIM", "LENGTH", "POS", "SUBString", "SUM", "AVG", "MIN", "MAX",
    "COUNT", "COUNTALL", "SYSDATE", "CURRENT_DATE", "CURRENT_TIME", "TODATE", "TOString", "YEAR", "QUARTER",
    "MONTH", "DAY", "WEEKDAY", "DAYOFWEEK", "DAYNAME", "MONTHNAME", "HOUR", "MINUTE", "SECOND", "MSECOND", "ABS",
    "CEILING", "FLOOR", "MOD", "POWER", "RANDOM", "ROUND", "SIGN", "TRUNCATE", "BitwiseNOT", "BitwiseAND",
    "BitwiseOR", "SHL", "SHR", "XOR", "HEX", "CAST", "LASTAUTOINC", "TOBLOB", "CUMSUM", "CUMPROD", "GROUP_CONCAT",
    "NULLIFFUNCTION", "SubQuery", "SubQueryIN", "SubQueryEXISTS", "SubQueryANY", "SubQueryALL", "DAYOFYEAR",
    "ISOWEEK", "WEEK", "STDDEV", "ASCII", "CHR", "REPEAT", "REPLACE", "EXP", "LOG", "LOG10", "COS", "SIN", "ACOS",
    "ASIN", "ATAN", "ATAN2", "COT", "TAN", "SQR", "SQRT", "DEGREES", "RADIANS", "PI",
};

// The integer test stands before the numeric one, so a type that passes both gets "i" and "f" is
// left for the other numbers.
char TypeLetter(TVLRBaseFieldType type) {
  if (type == bftLogical) return 'l';
  if (IsStringOrClobBaseFieldType(type)) return 's';
  if (IsDateTimeBaseFieldType(type)) return 'd';
  if (IsBLOBBaseFieldType(type)) return 'b';
  if (IsIntegerBaseFieldType(type)) return 'i';
  if (IsNumericBaseFieldType(type)) return 'f';
  return 'u';
}

}  // namespace

std::string OperatorCodeName(TVLRDataOperator op) {
  return op < kDataOperatorCount ? kCodeNames[op] : "?" + std::to_string(op);
}

std::string Shape(const TVLRExprNode* node) {
  if (node == nullptr) return "-";
  if (const auto* column = dynamic_cast<const TVLRExprNodeField*>(node)) {
    return U8(column->TableName().empty() ? column->FieldName() : column->TableName() + u"." + column->FieldName());
  }
  if (const auto* variable = dynamic_cast<const TVLRExprNodeVariable*>(node)) {
    return variable->IsSessionVar() ? U8(variable->Name()) : "?" + std::to_string(variable->ParamIndex());
  }
  if (dynamic_cast<const TVLRExprNodeConst*>(node) != nullptr) {
    TVLRVariant& value = const_cast<TVLRExprNode*>(node)->Value();
    std::string text = value.IsNull() ? "NULL" : U8(value.GetAsWideString());
    // A null string stays unquoted and shows as NULLs, which keeps it apart from the text 'NULL's.
    if (value.IsStringDataType() && !value.IsNull()) text = "'" + text + "'";
    return (node->IsParameter() ? "?" : "") + text + TypeLetter(value.DataType());
  }
  std::string text = OperatorCodeName(node->Operator()) + "(";
  // A null child shows as "-", so a missing operand keeps its place, as in "ADD(a,-)".
  for (int32_t i = 0; i < node->GetChildrenCount(); ++i) text += (i > 0 ? "," : "") + Shape(node->GetChild(i));
  return text + ")";
}

void ParseText(TVLRExpression& expression, const std::string& text, const TVLRSQLParams* params,
               bool value_expression) {
  TVLRLexer lexer(W(text), params);
  // Makes the first command current, which the parse calls below read from; commands after it are
  // left unread.
  lexer.GetNextCommand();
  if (value_expression) {
    expression.ParseForValueExpression(lexer);
  } else {
    expression.ParseForBooleanExpression(lexer);
  }
}

void CheckTextFailures(std::initializer_list<TTextFailure> cases, const TTextParse& parse) {
  for (const TTextFailure& c : cases) {
    SCOPED_TRACE(c.Text);
    // A new expression for each case, so the IsEmpty check below sees only what this parse left
    // behind.
    TVLRExpression expression(nullptr, nullptr);
    const auto [code, message] = test_util::Failure([&] {
      if (parse) {
        parse(expression, c.Text);
      } else {
        ParseText(expression, c.Text);
      }
    });
    EXPECT_EQ(code, c.Code);
    // Cuts at the last occurrence, and a message without that ending is compared whole.
    EXPECT_EQ(message.substr(0, message.rfind(" - Native error")), c.Message);
    EXPECT_TRUE(expression.IsEmpty());
  }
}

}  // namespace vlr::expressions_test
