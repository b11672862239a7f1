// Helpers of the expression parser's tests: a text that shows a tree's
// whole structure, and parsing in one call.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "dbengine/expressions/vlr_expr_node.h"
#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/foundation/vlr_sql_params.h"

namespace vlr::expressions_test {

// A tree's structure: a column "t.c" or "c", a session variable its name,
// a routine variable "?index", a constant its value with a letter for its
// type family ("1i", "1.5f", "'a's", "truel", "NULLi", "2000-01-01d", "?p"
// for a parameter), any other node its operator's code name and children,
// "SUB(a,b)", with the class's short name where one operator has several
// classes ("CONCAT", "NOT", ...).
std::string Shape(const TVLRExprNode* node);
inline std::string Shape(const TVLRExpression& expression) { return Shape(expression.RootExprNode()); }

// The code name of an operator ("ADD", "SubQueryIN").
std::string OperatorCodeName(TVLRDataOperator op);

// Parses text (its first command) as a condition into expression; the
// lexer gets params.
void ParseText(TVLRExpression& expression, const std::string& text, const TVLRSQLParams* params = nullptr,
               bool value_expression = false);

// A text that fails to parse: the code and the message without its
// " - Native error" end.
struct TTextFailure {
  const char* Text;
  int32_t Code;
  const char* Message;
};
using TTextParse = std::function<void(TVLRExpression& expression, const std::string& text)>;
// Each text parsed (by ParseText unless parse is given) into a new
// expression, which must stay empty.
void CheckTextFailures(std::initializer_list<TTextFailure> cases, const TTextParse& parse = {});

}  // namespace vlr::expressions_test
