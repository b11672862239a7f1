// The primaries of the expression grammar: literals, parameters, calls of
// stored functions, variables, column references, sub-queries and the null
// and conditional forms (ISNULL, NULLIF, COALESCE, CASE). The function forms
// are in vlr_expression_parser_functions.cpp.
#include "dbengine/expressions/vlr_expression_parser.h"

#include <cfloat>
#include <cmath>
#include <utility>

#include "dbengine/expressions/vlr_expr_node_const.h"
#include "dbengine/expressions/vlr_expr_node_field.h"
#include "dbengine/expressions/vlr_expr_node_stored_function.h"
#include "dbengine/expressions/vlr_expr_node_variable.h"
#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/expressions/vlr_expressions_messages.h"
#include "dbengine/expressions/vlr_expression_parser_nodes_internal.h"
#include "dbengine/expressions/vlr_expressions.h"
#include "dbengine/foundation/vlr_crc.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/tables/vlr_advanced_table_data.h"
#include "dbengine/tables/vlr_base_session.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"
#include "platform/rtl/sysutils.h"

namespace vlr {

namespace expression_parser_primaries {

// A parameter's value makes it a primary when it is null, logical,
// numeric, bytes, text, a BLOB or a date, time or date-time.
bool IsParameterTypeAccepted(const TVLRVariant* value) {
  // The pointer is tested first, since a parameter may carry no value object at all; it is then
  // treated like a null value.
  if (value == nullptr || value->IsNull()) return true;
  const TVLRBaseFieldType type = value->DataType();
  return type == bftLogical || type == bftBytes || IsNumericBaseFieldType(type) ||
         IsStringOrClobBaseFieldType(type) || IsBLOBBaseFieldType(type) || IsDateTimeBaseFieldType(type);
}

// A name of a column or table: a word, a bracketed or back-quoted text, or
// a keyword (a column only when it is not the last name).
bool IsColumnNameToken(const TToken& token) {
  // Keywords pass here so that one can serve as a table name before a dot; ParseColumnReference
  // refuses a keyword as the last name.
  return token.TokenType == tktString || token.TokenType == tktBracketedString ||
         token.TokenType == tktBackQuotedString || token.TokenType == tktReservedWord;
}

}  // namespace expression_parser_primaries

using namespace expression_parser_primaries;

// Dispatches on the current token. A null result, rather than an exception, tells the caller that
// the token starts no primary, as for a "(" that is not followed by SELECT.
TVLRExprNodePtr TVLRExpressionParser::ParsePrimary() {
  switch (FToken.TokenType) {
    case tktInt: case tktFloat:
      return ParseNumber();
    case tktParameter:
      return ParseParameter();
    case tktQuotedString:
      return ParseQuotedString();
    case tktLeftParenthesis:
      return IsSubQueryStart() ? ParseSubQuery({}, u"SELECT", FToken) : nullptr;
    case tktString: case tktBracketedString: case tktBackQuotedString: {
      // The order decides what a name means: a routine's parameter hides a column of the same
      // name. A bracketed or back-quoted name is no variable for ParseVariable, so [Price] can
      // still reach the column.
      if (TVLRExprNodePtr call = ParseStoredFunctionCall()) return call;
      if (TVLRExprNodePtr variable = ParseVariable()) return variable;
      return ParseColumnReference();
    }
    case tktReservedWord:
      break;
    default:
      return nullptr;
  }
  switch (FToken.ReservedWord) {
    case rwNULL: {
      auto node = std::make_unique<TVLRExprNodeConst>(&FExpr);
      // The constant stays null but is given a type, signed 32-bit integer, because a bare NULL
      // names none.
      node->Value().Clear(bftSignedInt32);
      Next();
      return node;
    }
    case rwTRUE: case rwFALSE: {
      auto node = std::make_unique<TVLRExprNodeConst>(&FExpr);
      node->Value().Clear(bftLogical);
      // The word has to be tested before Next replaces the current token.
      node->Value().SetAsBoolean(IsWord(rwTRUE));
      Next();
      return node;
    }
    case rwEXISTS:
      return ParseExists(false);
    case rwISNULL:
      return ParseIsNullFunction();
    case rwNULLIF:
      return ParseNullIf();
    // IFNULL is read as COALESCE, so it accepts one or more arguments, while ISNULL takes one or
    // two.
    case rwCOALESCE: case rwIFNULL:
      return ParseCoalesce();
    case rwCASE:
      return ParseCase();
    case rwRESULT:
      // RESULT is a variable only if the current routine has a parameter of that name; otherwise
      // it is treated below like any other keyword.
      if (TVLRExprNodePtr variable = ParseVariable()) return variable;
      break;
    default:
      break;
  }
  // A keyword is a table name before "."; else it begins a sub-query or a
  // function form.
  if (TVLRExprNodePtr column = ParseColumnReference()) return column;
  if (IsWord(rwSELECT)) return ParseSubQuery({}, u"SELECT", FToken);
  return ParseKeywordFunction();
}

TVLRExprNodePtr TVLRExpressionParser::ParseNumber() {
  auto node = std::make_unique<TVLRExprNodeConst>(&FExpr);
  // A whole number is not retried as a float: one beyond the signed 64-bit range, such as
  // 9223372036854775808, does not fall back to a double.
  if (FToken.TokenType == tktInt) {
    // "12abc" is one number token: the conversion refuses it.
    const int64_t value = StrToInt64(FToken.Text);
    node->Value().Clear(bftSignedInt64);
    node->Value().SetAsInt64(value);
  } else {
    long double value = 0;
    // The decimal separator is fixed, so a literal does not depend on regional settings.
    if (!TryStrToFloat(FToken.Text, value, u'.')) RaiseInvalidFloat();
    // A long double can be wider than a double, so 1e400 may convert and still not fit. The check
    // comes before the cast because converting a value outside the range of double is undefined;
    // the test for infinity covers platforms where both types are equally wide.
    if (!std::isfinite(value) || std::fabs(value) > DBL_MAX) throw EOverflow(WideString(SOverflow));
    node->Value().Clear(bftDouble);
    node->Value().SetAsDouble(static_cast<double>(value));
  }
  Next();
  return node;
}

// This is a plain conversion error without a native code or a position. Inside COALESCE or CASE,
// ParseWrappedChain adds both.
void TVLRExpressionParser::RaiseInvalidFloat() const {
  throw EConvertError(Format(WideStringView(SInvalidFloat), {FToken.Text}));
}

TVLRExprNodePtr TVLRExpressionParser::ParseParameter() {
  const TVLRVariant* value = FToken.ParamValue.get();
  // A value of another type makes this no primary: null is returned and the token stays current.
  if (!IsParameterTypeAccepted(value)) return nullptr;
  auto node = std::make_unique<TVLRExprNodeConst>(&FExpr);
  // The value belongs to the current token, so it is used before Next. Without a value the node
  // carries just the parameter's name.
  if (value != nullptr) node->SetDataValue(*value);
  node->SetParameter(FToken.Text);
  Next();
  return node;
}

TVLRExprNodePtr TVLRExpressionParser::ParseQuotedString() {
  auto node = std::make_unique<TVLRExprNodeConst>(&FExpr);
  node->Value().Clear(bftWideVarchar);
  node->Value().SetAsWideString(FToken.Text);
  // The literal is stored as wide text first and narrowed only if the value finds no need for
  // Unicode, so two literals can end up with different types.
  node->Value().ConvertWideStringToAnsiStringIfNotUnicode();
  Next();
  return node;
}

// Only the local engine's session finds routines; the session parses the
// call's arguments itself and leaves the lexer after the call. The node
// keeps the routine's declared name and finds the routine again whenever it
// runs.
TVLRExprNodePtr TVLRExpressionParser::ParseStoredFunctionCall() {
  TVLRBaseSession* session = FExpr.Session();
  if (session == nullptr || dynamic_cast<IVLRLocalSession*>(session) == nullptr) return nullptr;
  const int32_t at = SavePosition();
  // Trying the call can raise the recorded peak depth. A failed attempt puts it back, so that a
  // plain column name is not charged for nesting it does not have.
  const int32_t peak = FLex.ParseDepthPeak();
  std::unique_ptr<TVLRStoredFunctionCallParams> params;
  TVLRStoredFunctionRef routine;
  {
    // The block ends the level before the peak and the position are restored below.
    TVLRParseLevel level(FLex, TokenNo(at));
    TToken token = FToken;
    routine = session->ParseStoredFunctionParams(FLex, FExpr.StoredFunction(), token, params);
  }
  if (routine == nullptr) {
    FLex.SetParseDepthPeak(peak);
    RestorePosition(at);
    return nullptr;
  }
  // The session advanced the lexer directly, so FToken is out of date until it is read again.
  FLex.GetCurrentToken(FToken);
  return std::make_unique<TVLRExprNodeStoredFunction>(&FExpr, routine->FunctionName(), std::move(params));
}

TVLRExprNodePtr TVLRExpressionParser::ParseVariable() {
  if (FToken.TokenType == tktString && !FToken.Text.empty() && FToken.Text[0] == u'@') {
    // An "@" name is accepted without a check that it exists; the null routine and index -1 set it
    // apart from a routine's parameter, which carries both.
    auto node = std::make_unique<TVLRExprNodeVariable>(&FExpr, FToken.Text, nullptr, -1);
    Next();
    return node;
  }
  IVLRStoredFunction* routine = FExpr.StoredFunction();
  if (routine == nullptr || (FToken.TokenType != tktString && !IsWord(rwRESULT))) return nullptr;
  const int32_t index = routine->GetParamIndex(FToken.Text);
  // The routine has no such parameter; the token is left unread so that the name can be tried as a
  // column.
  if (index < 0) return nullptr;
  auto node = std::make_unique<TVLRExprNodeVariable>(&FExpr, FToken.Text, routine, index);
  Next();
  return node;
}

// Reads name or table.name: Orders.Id gives the column Id with table Orders, while Id alone leaves
// the table name empty. At most one dot is consumed. When the tokens do not form a column, all of
// them are given back.
TVLRExprNodePtr TVLRExpressionParser::ParseColumnReference() {
  if (!IsColumnNameToken(FToken)) return nullptr;
  const int32_t start = SavePosition();
  TToken name = FToken;
  WideString table_name;
  Next();
  if (FToken.TokenType == tktDot) {
    Next();
    if (!IsColumnNameToken(FToken)) {
      RestorePosition(start);
      return nullptr;
    }
    table_name = name.Text;
    name = FToken;
    Next();
  }
  // Before "(" the name is a function's; a keyword is a column only quoted.
  if (IsLeftParen() || name.TokenType == tktReservedWord) {
    // Returning to the first name lets ParsePrimary try the same word as a sub-query or function
    // form.
    RestorePosition(start);
    return nullptr;
  }
  return std::make_unique<TVLRExprNodeField>(&FExpr, FExpr.Cursor(), name.Text, table_name);
}

// ---- sub-queries -----------------------------------------------------------------------------

bool TVLRExpressionParser::IsSubQueryStart() const {
  // Looks one token past a single "(", so "((SELECT" is not recognised at its first parenthesis.
  return IsWord(rwSELECT) || (IsLeftParen() && NextIsWord(rwSELECT));
}

TVLRExprNodePtr TVLRExpressionParser::ParseSubQuery(TVLRSubQueryForm form, WideStringView form_name,
                                                    const TToken& at) {
  const TVLRSubQueryParser parser = GetSubQueryParser();
  // Tested before anything is read, so the message names the form and its own position.
  if (!parser) RaiseNotAvailable(form_name, at);
  TVLRParseLevel level(FLex, FToken);
  TVLRExprNodePtr node = parser(FExpr, FLex, std::move(form));
  // ParsePrimary passes FToken itself as at, so this call overwrites at as well; it must not be
  // used after this point.
  FLex.GetCurrentToken(FToken);
  return node;
}

TVLRExprNodePtr TVLRExpressionParser::ParseExists(bool negated) {
  // Saved before Next, so that messages point at EXISTS and not at what follows it.
  const int32_t at = SavePosition();
  Next();
  TVLRSubQueryForm form;
  form.Kind = doSubQueryEXISTS;
  form.Not = negated;
  return ParseSubQuery(std::move(form), u"EXISTS", TokenNo(at));
}

// ---- null and conditional forms --------------------------------------------------------------

TVLRExprNodePtr TVLRExpressionParser::ParseIsNullFunction() {
  const int32_t at = SavePosition();
  Next();
  if (!IsLeftParen()) RaiseTokenMessage(11597, SLeftParenExpected);
  // The level lasts until the method returns, so that forms inside the arguments count as nested
  // deeper.
  TVLRParseLevel level(FLex, TokenNo(at));
  Next();
  TVLRExprNodePtr operand = ParseArgument(11598, u"ISNULL");
  TVLRExprNodePtr replacement;
  // ISNULL(x) leaves replacement null; ISNULL(x, 0) fills it. A second comma is not taken and
  // fails the check for ")".
  if (IsComma()) {
    Next();
    replacement = ParseArgument(11598, u"ISNULL");
  }
  if (!IsRightParen()) RaiseAt(11599, SMissingRightParenthesis);
  Next();
  return parser_nodes::MakeIsNullFunction(FExpr, std::move(operand), std::move(replacement));
}

TVLRExprNodePtr TVLRExpressionParser::ParseNullIf() {
  const int32_t at = SavePosition();
  // Its operator has no text of its own: messages name it "unknown".
  const WideString name = GetOperatorName(doNULLIFFUNCTION);
  Next();
  if (!IsLeftParen()) RaiseTokenMessage(12467, SLeftParenExpected);
  TVLRParseLevel level(FLex, TokenNo(at));
  Next();
  TVLRExprNodePtr a = ParseArgument(12468, name);
  // Tested before the comma, so that NULLIF(x) is reported as lacking an argument and not a
  // parenthesis.
  if (IsRightParen()) RaiseArgumentExpected(12469, name);
  if (!IsComma()) RaiseAt(12470, SMissingRightParenthesis);
  Next();
  TVLRExprNodePtr b = ParseArgument(12469, name);
  if (!IsRightParen()) RaiseAt(12470, SMissingRightParenthesis);
  Next();
  return parser_nodes::MakeNullIf(FExpr, std::move(a), std::move(b));
}

// Parses one expression inside COALESCE or CASE and raises a failure again under the form's code
// and position, with the inner message in its text. Nested forms wrap in turn, so the outermost
// message contains the inner ones.
TVLRExprNodePtr TVLRExpressionParser::ParseWrappedChain(int32_t code, int32_t form_at) {
  try {
    return ParseChain(false, {});
  } catch (const EVLRException& e) {
    // The limit and a missing layer are no faults of the form.
    if (e.NativeError() == 20420 || e.NativeError() == 20421) throw;
    RaiseWrapped(code, form_at, e);
  } catch (const Exception& e) {
    RaiseWrapped(code, form_at, e);
  }
}

void TVLRExpressionParser::RaiseWrapped(int32_t code, int32_t form_at, const Exception& inner) const {
  const TToken& form = TokenNo(form_at);
  // Every code but 12406 gets the CASE text, so another form using this method needs a choice of
  // its own here.
  RaiseVLR(code, code == 12406 ? WideStringView(SCoalesceParamsError) : WideStringView(SCaseError),
           {form.LineNum, form.ColumnNum, inner.Message()});
}

// The arguments end at ")"; a "," after an argument is taken, none needed.
TVLRExprNodePtr TVLRExpressionParser::ParseCoalesce() {
  const int32_t at = SavePosition();
  Next();
  if (!IsLeftParen()) RaiseTokenMessage(12403, SLeftParenExpected);
  TVLRParseLevel level(FLex, TokenNo(at));
  Next();
  std::vector<TVLRExprNodePtr> arguments;
  // What the text's end follows: "(" 12404, an argument 12405, "," 12407.
  int32_t end_code = 12404;
  while (HasToken() && !IsRightParen()) {
    TVLRExprNodePtr argument = ParseWrappedChain(12406, at);
    // The node receives the list as it is, so no null pointer may enter it.
    if (argument == nullptr) RaiseVLR(12412, SExprNilPointerOccured);
    arguments.push_back(std::move(argument));
    end_code = 12405;
    if (IsComma()) {
      Next();
      end_code = 12407;
    }
  }
  // Only a command whose parentheses do not match ends inside them, and the
  // lexer refuses such a command: no text reaches these.
  if (!HasToken()) RaiseArgumentExpected(end_code, GetReservedWordText(TokenNo(at).ReservedWord));
  // COALESCE() gets here, as the loop ends at once on the ")".
  if (arguments.empty()) RaiseAtToken(12410, SCoalesceParamsMissed, TokenNo(at));
  // The loop and the check above leave ")" as the only possible token, so it is skipped without
  // another test.
  Next();
  return parser_nodes::MakeCoalesce(FExpr, std::move(arguments));
}

TVLRExprNodePtr TVLRExpressionParser::ParseCase() {
  const int32_t at = SavePosition();
  Next();
  TVLRParseLevel level(FLex, TokenNo(at));
  if (!HasToken()) RaiseAtToken(12411, SCaseParamsMissed, TokenNo(at));
  std::vector<TVLRExprNodePtr> children;
  // Anything but WHEN after CASE is an operand: CASE x WHEN 1 is the simple form, CASE WHEN x = 1
  // the searched one. MakeCase needs the flag to know whether the first child is that operand.
  const bool simple_form = !IsWord(rwWHEN);
  if (simple_form) {
    TVLRExprNodePtr operand = ParseWrappedChain(12409, at);
    if (operand == nullptr) RaiseVLR(12413, SExprNilPointerOccured);
    children.push_back(std::move(operand));
  }
  int32_t num_when = 0;
  while (IsWord(rwWHEN)) {
    Next();
    // Tested before parsing, so that an empty condition is reported as a lacking argument and not
    // as a null node.
    if (AtArgumentEnd()) RaiseArgumentExpected(12415, u"CASE");
    TVLRExprNodePtr condition = ParseWrappedChain(12409, at);
    if (condition == nullptr) RaiseVLR(12416, SExprNilPointerOccured);
    ExpectWord(rwTHEN, 12418);
    if (AtArgumentEnd()) RaiseArgumentExpected(12419, u"CASE");
    TVLRExprNodePtr result = ParseWrappedChain(12409, at);
    if (result == nullptr) RaiseVLR(12420, SExprNilPointerOccured);
    // Both are added only once both are parsed, which keeps num_when equal to the number of
    // complete pairs.
    children.push_back(std::move(condition));
    children.push_back(std::move(result));
    ++num_when;
  }
  // After CASE x, an END or the end of the text is reported as lacking parameters, at CASE itself;
  // any other token is reported as an expected WHEN.
  if (num_when == 0) {
    if (!HasToken() || IsWord(rwEND)) RaiseAtToken(12411, SCaseParamsMissed, TokenNo(at));
    RaiseTokenExpected(12414, GetReservedWordText(rwWHEN));
  }
  if (IsWord(rwELSE)) {
    Next();
    if (AtArgumentEnd()) RaiseArgumentExpected(12415, u"CASE");
    TVLRExprNodePtr else_value = ParseWrappedChain(12409, at);
    if (else_value == nullptr) RaiseVLR(12416, SExprNilPointerOccured);
    children.push_back(std::move(else_value));
  }
  // A WHEN or a second ELSE after the ELSE value fails here, since END is the only word accepted.
  ExpectWord(rwEND, 12417);
  return parser_nodes::MakeCase(FExpr, simple_form, num_when, std::move(children));
}

}  // namespace vlr
