// TVLRExpression's parse entry points; the grammar is TVLRExpressionParser's.
#include <utility>

#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/expressions/vlr_expressions_messages.h"
#include "dbengine/expressions/vlr_expression_parser.h"
#include "dbengine/expressions/vlr_lexer.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_undo_on_failure.h"
#include "dbengine/tables/vlr_cursor.h"

namespace vlr {

// The old tree goes first, so a parse that raises leaves no root instead of the former condition.
// Tokens after the chain stay in the lexer for the caller to judge.
void TVLRExpression::ParseChainAt(TVLRLexer& lexer, int32_t missing_token_code) {
  FRootExprNode.reset();
  TToken token;
  if (!lexer.GetCurrentToken(token)) RaiseVLR(missing_token_code, SUnexpectedEndOfCommand, {token.LineNum, token.ColumnNum});
  TVLRExpressionParser parser(*this, lexer);
  FRootExprNode = parser.ParseRequiredChain();
  // Flattening (a AND b) AND c leaves one root with the children c, a, b, since a dissolved
  // group's parts go to the end.
  MoveAndNodesToRoot();
  if (LCursor != nullptr && FRootExprNode != nullptr) FRootExprNode->PrepareConstTypes();
}

// Differs from the value form only in the error code; whether the result is logical is not checked
// here.
void TVLRExpression::ParseForBooleanExpression(TVLRLexer& lexer) { ParseChainAt(lexer, 30118); }

void TVLRExpression::ParseForValueExpression(TVLRLexer& lexer) { ParseChainAt(lexer, 30136); }

void TVLRExpression::ParseForFilter(TVLRCursor& cursor, WideStringView filter, bool case_insensitive,
                                    bool partial_key) {
  FRootExprNode.reset();
  // The cursor must be set before parsing: column nodes receive it, and constants are prepared
  // only when there is one.
  AssignCursor(&cursor);
  FCaseInsensitive = case_insensitive || cursor.CaseInsensitive();
  FPartialKey = partial_key;
  TVLRLexer lexer(filter, LParams);
  if (!lexer.GetNextCommand()) RaiseVLR(30119, SBlankSQLCommand);
  ParseForBooleanExpression(lexer);
  // A filter is one condition: "x = 1 y = 2" must not filter by x = 1. A
  // further command that fails to tokenise fails the filter as well.
  TUndoOnFailure forget_condition([this] { FRootExprNode.reset(); });
  TToken rest;
  // Looks for a token left in this command, then for one in the next command.
  if (lexer.GetCurrentToken(rest) || (lexer.GetNextCommand() && lexer.GetCurrentToken(rest))) {
    RaiseVLR(20423, SUnexpectedToken, {rest.Text, rest.LineNum, rest.ColumnNum});
  }
  // From here on the condition is kept; a raise before this line drops it.
  forget_condition.Dismiss();
}

}  // namespace vlr
