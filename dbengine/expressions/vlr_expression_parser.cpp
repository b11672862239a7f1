/*
 * Turns the lexer's tokens into the node tree of one expression, using explicit stacks for infix
 * chains and recursion for brackets, prefix operators and predicates. ParseChain reads operands
 * and operators in turn, and Reduce joins them through CombineOperands, which builds the nodes. An
 * operand passes through ParseOperand and ParsePrimary to ParsePostfix, which takes the predicates
 * that follow it. FToken mirrors the lexer's current token, and a trial read saves the position
 * and restores it when the form does not fit. Heights travel beside the nodes in TOperand, so the
 * depth of the tree is known while it grows.
 */
#include "dbengine/expressions/vlr_expression_parser.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "dbengine/expressions/vlr_expr_node_boolean.h"
#include "dbengine/expressions/vlr_expr_node_comparison.h"
#include "dbengine/expressions/vlr_expr_node_const.h"
#include "dbengine/expressions/vlr_expr_node_text.h"
#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/expressions/vlr_expressions_messages.h"
#include "dbengine/expressions/vlr_expression_parser_nodes_internal.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_variant_conversions.h"

namespace vlr {

namespace expression_parser {

// Depends on the order of the enumeration: the comparisons must stay together from doEQ to doLE.
// An operator inserted between them would be taken for a comparison by ParseQuantified.
bool IsComparison(TVLRDataOperator op) { return op >= doEQ && op <= doLE; }

// The predicates that follow their operand and take no right operand in
// the chain (their right side, if any, is read with them).
bool IsPostfixPredicate(TVLRDataOperator op) {
  switch (op) {
    case doISNULL: case doISNOTNULL: case doTRUE: case doFALSE: case doIN: case doNOTIN: case doBETWEEN:
    case doNOTBETWEEN: case doLIKE: case doNOTLIKE:
      return true;
    default:
      return false;
  }
}

// The operator a symbol token spells, doUNDEFINED for none. "=" and "<>"
// are read with what follows them by the caller. Told by the symbol's
// characters: it is asked after every operand.
TVLRDataOperator SymbolOperator(const TToken& token) {
  const WideString& text = token.Text;
  // The quoted token types are ruled out because their text alone can look like an operator: the
  // string '+' is an operand, not an addition. The longest symbol has two characters, so longer
  // text needs no look.
  if (text.empty() || text.size() > 2 || token.TokenType == tktQuotedString ||
      token.TokenType == tktBracketedString || token.TokenType == tktBackQuotedString) {
    return doUNDEFINED;
  }
  if (text.size() == 1) {
    switch (text[0]) {
      case u'=': return doEQ;
      case u'>': return doGT;
      case u'<': return doLT;
      case u'+': return doADD;
      case u'-': return doSUB;
      case u'^': return doXOR;
      case u'|': return doBitwiseOR;
      case u'*': return doMUL;
      case u'/': return doDIV;
      case u'%': return doMOD;
      case u'&': return doBitwiseAND;
      default: return doUNDEFINED;
    }
  }
  if (text == u"==") return doEQ;
  if (text == u"<>" || text == u"!=") return doNE;
  if (text == u">=") return doGE;
  if (text == u"<=") return doLE;
  // The symbol shares doOR with the keyword. CombineOperands decides by the operands' types
  // whether it becomes a concatenation.
  if (text == u"||") return doOR;
  if (text == u"<<") return doSHL;
  if (text == u">>") return doSHR;
  if (text == u"&&") return doAND;
  return doUNDEFINED;
}

// NOT and IS give doUNDEFINED here because the words after them decide the operator; ReadOperator
// handles both.
TVLRDataOperator KeywordOperator(TReservedWord word) {
  switch (word) {
    case rwAND: return doAND;
    case rwOR: return doOR;
    case rwXOR: return doXOR;
    case rwDIV: return doDIV;
    case rwMOD: return doMOD;
    case rwSHL: return doSHL;
    case rwSHR: return doSHR;
    case rwIN: return doIN;
    case rwBETWEEN: return doBETWEEN;
    case rwLIKE: return doLIKE;
    default: return doUNDEFINED;
  }
}

// The digits of 2^63, the magnitude of the lowest 64-bit number, which only
// a minus before it makes a number.
bool IsLowestInt64Magnitude(WideStringView digits) {
  // Leading zeros do not change the number, so they are skipped before comparing. A token of zeros
  // alone finds no first digit and is refused.
  const size_t first = digits.find_first_not_of(u'0');
  return first != WideStringView::npos && digits.substr(first) == u"9223372036854775808";
}

}  // namespace expression_parser

using namespace expression_parser;

// A higher number binds more tightly. AND and OR take the default 0, below the comparisons, so in
// a = 1 AND b = 2 both comparisons are finished before AND joins them.
int32_t GetOperatorPriority(TVLRDataOperator op) {
  switch (op) {
    case doEQ: case doNE: case doGT: case doLT: case doGE: case doLE: case doIN: case doNOTIN: case doBETWEEN:
    case doNOTBETWEEN: case doLIKE: case doNOTLIKE: case doISNULL: case doISNOTNULL: case doTRUE: case doFALSE:
      return 1;
    case doADD: case doSUB: case doXOR: case doBitwiseOR: case doCONCAT:
      return 2;
    case doMUL: case doDIV: case doMOD: case doBitwiseAND: case doSHL: case doSHR: case doBitwiseNOT:
      return 3;
    case doNOT:
      return 4;
    default:
      return 0;
  }
}

TVLRExpressionParser::TVLRExpressionParser(TVLRExpression& expression, TVLRLexer& lexer)
    : FExpr(expression), FLex(lexer) {
  // Loads the token the lexer already stands on without moving it, so parsing begins exactly where
  // the caller stopped.
  FLex.GetCurrentToken(FToken);
}

// Even a required chain gives null at a ")", because ParseChain tests for that before it looks at
// required. The caller has to handle the null.
TVLRExprNodePtr TVLRExpressionParser::ParseRequiredChain() { return ParseChain(true, {}); }

// ---- tokens ----------------------------------------------------------------------------------

bool TVLRExpressionParser::NextIsWord(TReservedWord word) const {
  TToken next;
  return FLex.LookNextToken(next) && IsReservedWord(next, word);
}

void TVLRExpressionParser::Next() { FLex.GetNextToken(FToken); }

// Refills FToken along with the move, so the parser and the lexer cannot disagree about the
// current token.
void TVLRExpressionParser::RestorePosition(int32_t position) { FLex.SetCurrentTokenNo(position, FToken); }

// ---- errors ----------------------------------------------------------------------------------

void TVLRExpressionParser::RaiseAt(int32_t code, WideStringView message) const {
  RaiseVLR(code, message, {FToken.LineNum, FToken.ColumnNum});
}

void TVLRExpressionParser::RaiseExpressionExpected(int32_t code) const { RaiseTokenMessage(code, SExpressionExpected); }

void TVLRExpressionParser::RaiseTokenExpected(int32_t code, WideStringView expected) const {
  RaiseVLR(code, STokenExpected, {expected, FToken.Text, FToken.LineNum, FToken.ColumnNum});
}

void TVLRExpressionParser::RaiseArgumentExpected(int32_t code, WideStringView function_name) const {
  RaiseVLR(code, SArgumentExpected, {function_name, FToken.LineNum, FToken.ColumnNum});
}

void TVLRExpressionParser::RaiseWithFunctionAndToken(int32_t code, WideStringView message,
                                                     WideStringView function_name) const {
  RaiseVLR(code, message, {function_name, FToken.Text, FToken.LineNum, FToken.ColumnNum});
}

void TVLRExpressionParser::RaiseTokenMessage(int32_t code, WideStringView message) const {
  RaiseVLR(code, message, {FToken.Text, FToken.LineNum, FToken.ColumnNum});
}

void TVLRExpressionParser::RaiseNotAvailable(WideStringView form, const TToken& at) const {
  RaiseVLR(20421, SFormNotAvailable, {form, at.LineNum, at.ColumnNum});
}

// Takes the position from a token the caller kept, for errors noticed after the parser has moved
// past the place they concern.
void TVLRExpressionParser::RaiseAtToken(int32_t code, WideStringView message, const TToken& at) const {
  RaiseVLR(code, message, {at.LineNum, at.ColumnNum});
}

void TVLRExpressionParser::ExpectWord(TReservedWord word, int32_t code) {
  if (!IsWord(word)) RaiseTokenExpected(code, GetReservedWordText(word));
  Next();
}

// ---- nesting ---------------------------------------------------------------------------------

TVLRExpressionParser::THeightScope::~THeightScope() {
  // Leaves the larger of the outer and the inner peak, so an enclosing scope still counts the
  // depth reached in here. As a destructor it also runs when the parse inside raises.
  FLexer.SetParseDepthPeak(std::max(FOuterPeak, FLexer.ParseDepthPeak()));
}

// ---- chains ----------------------------------------------------------------------------------

// Operands and operators are grouped with two stacks: an operator waits
// until one of lower or equal priority follows (equal priorities group from
// the left), so no recursion grows with the length of a chain. The stacks
// live on the heap and the steps in calls of their own: every level of
// nesting passes through this frame, which stays small.
TVLRExprNodePtr TVLRExpressionParser::ParseChain(bool required, TChainStop stop) {
  if (IsRightParen()) return nullptr;
  auto chain = std::make_unique<TChain>();
  chain->Stop = stop;
  if (!ReadChainOperand(0, stop, chain->Next)) {
    if (required) RaiseExpressionExpected(12525);
    return nullptr;
  }
  chain->Operands.push_back(std::move(chain->Next));
  while (ReadChainOperator(*chain)) {
    // An operator has been read by now, so a missing operand is an error whether or not the chain
    // itself was required.
    if (!ReadChainOperand(chain->OperandsRead++, stop, chain->Next)) RaiseMissingOperand(*chain);
    chain->Operands.push_back(std::move(chain->Next));
  }
  // The lowest possible limit empties the operator stack. Each step replaces two operands by one,
  // and there is one operand more than operators, so exactly one is left.
  Reduce(*chain, std::numeric_limits<int32_t>::min());
  return std::move(chain->Operands.front().Node);
}

// Reads the next infix operator and leaves it pending (true), applying
// postfix predicates on the way; false at the chain's end.
bool TVLRExpressionParser::ReadChainOperator(TChain& chain) {
  for (;;) {
    TToken at;
    const TVLRDataOperator op = ReadOperator(chain.Stop, at);
    if (op == doUNDEFINED) return false;
    // Runs before the postfix test so that the predicate meets a finished operand: in (a) + (b) IS
    // NULL the sum is built first and then tested for null.
    Reduce(chain, GetOperatorPriority(op));
    if (IsPostfixPredicate(op)) {
      // After a ")" (a primary took its own): it applies to what stands
      // before it once the operators binding at least as tightly are done.
      ApplyPostfix(chain.Operands.back(), op, at);
      continue;
    }
    chain.Operators.push_back({op, std::move(at)});
    return true;
  }
}

void TVLRExpressionParser::RaiseMissingOperand(TChain& chain) {
  const TPendingOperator& pending = chain.Operators.back();
  // The empty right operand is deliberate: the error then carries the code for this operator, its
  // name and the text of the left operand.
  CombineOperands(std::move(chain.Operands.back()), {}, pending.Op, pending.At);
  // CombineOperands raises for an infix operator without its right operand.
  RaiseExpressionExpected(12525);
}

bool TVLRExpressionParser::ReadChainOperand(size_t index, TChainStop stop, TOperand& operand) {
  THeightScope height(FLex);
  // A bracket that opens a sub-query is left to ParseOperand, since its content is a query and not
  // a chain.
  if (IsLeftParen() && !IsSubQueryStart()) {
    // "(" with no expression after it: the code tells which operand.
    operand.Node = ParseParenthesised(index == 0 ? 12524 : index == 1 ? 12535 : 12536);
  } else {
    operand.Node = ParseOperand(false, stop);
  }
  operand.Height = height.Height();
  return operand.Node != nullptr;
}

// In 1 + 2 * 3 = 7, "*" (3) does not release the waiting "+" (2), but "=" (1) releases first "*"
// and then "+", giving (1 + (2 * 3)) = 7. In 8 - 3 - 2 the second minus releases the first because
// equal priority is enough, giving (8 - 3) - 2.
void TVLRExpressionParser::Reduce(TChain& chain, int32_t min_priority) {
  while (!chain.Operators.empty() && GetOperatorPriority(chain.Operators.back().Op) >= min_priority) {
    TPendingOperator pending = std::move(chain.Operators.back());
    chain.Operators.pop_back();
    // The right operand was pushed last and comes off first. Swapping the two would turn a - b
    // into b - a.
    TOperand b = std::move(chain.Operands.back());
    chain.Operands.pop_back();
    TOperand a = std::move(chain.Operands.back());
    chain.Operands.pop_back();
    chain.Operands.push_back(CombineOperands(std::move(a), std::move(b), pending.Op, pending.At));
  }
}

// On success the parser stands on the first token after the operator, and at holds the operator's
// first token for messages. When the answer is doUNDEFINED the position is back where it was, so
// the caller can read the same tokens as something else.
TVLRDataOperator TVLRExpressionParser::ReadOperator(TChainStop stop, TToken& at) {
  if (!HasToken()) return doUNDEFINED;
  at = FToken;
  const int32_t start = SavePosition();
  TVLRDataOperator op = doUNDEFINED;
  if (FToken.TokenType == tktReservedWord) {
    op = KeywordOperator(FToken.ReservedWord);
    if (FToken.ReservedWord == rwNOT) {
      Next();
      // A NOT without IN, BETWEEN or LIKE after it is no infix operator. It stays doUNDEFINED, and
      // the restore below gives the NOT back.
      op = IsWord(rwIN) ? doNOTIN : IsWord(rwBETWEEN) ? doNOTBETWEEN : IsWord(rwLIKE) ? doNOTLIKE : doUNDEFINED;
    } else if (FToken.ReservedWord == rwIS && ReadIsForm(op)) {
      // ReadIsForm took the form whole.
      if (stop.PlusOnly) {
        RestorePosition(start);
        return doUNDEFINED;
      }
      return op;
    }
  } else {
    op = SymbolOperator(FToken);
    if (op == doEQ || op == doNE) {
      // "= NULL" and "= ''" are null tests; the NULL or '' belongs to them.
      TToken next;
      if (FLex.LookNextToken(next) && (IsReservedWord(next, rwNULL) || IsEmptyQuotedString(next))) {
        // Moves onto the NULL or the empty string, so the common step at the end passes it. Thus a
        // = NULL yields doISNULL and a <> '' yields doISNOTNULL, with no right operand to read.
        Next();
        op = op == doEQ ? doISNULL : doISNOTNULL;
      }
    }
  }
  // PlusOnly ends a LIKE pattern at anything but "+" or "||". AtIn leaves IN and NOT IN unread for
  // the caller that set it.
  const bool stopped = (stop.PlusOnly && !IsTokenSymbol(at, u"+") && !IsTokenSymbol(at, u"||")) ||
                       (stop.AtIn && (op == doIN || op == doNOTIN));
  if (op == doUNDEFINED || stopped) {
    RestorePosition(start);
    return doUNDEFINED;
  }
  // On each path that gets here the current token is the last one of the operator, so one step is
  // enough for NOT IN as well as for "+".
  Next();
  return op;
}

TVLRExpressionParser::TOperand TVLRExpressionParser::CombineOperands(TOperand a, TOperand b, TVLRDataOperator op,
                                                                     const TToken& at) {
  const bool ci = FExpr.CaseInsensitive();
  const bool pk = FExpr.PartialKey();
  TOperand result;
  // A new node over both; an operand appended to a flat node of a.
  result.Height = 1 + std::max(a.Height, b.Height);
  bool appended = false;
  switch (op) {
    case doEQ: case doNE: case doGT: case doLT: case doGE: case doLE:
      if (a.Node == nullptr || b.Node == nullptr) RaiseOperandsNotParsed(12528, a.Node.get(), b.Node.get(), op);
      result.Node = std::make_unique<TVLRExprNodeComparison>(&FExpr, op, std::move(a.Node), std::move(b.Node),
                                                             FExpr.ThreeValueLogic(), ci, pk);
      break;
    case doAND: case doOR:
      if (a.Node == nullptr || b.Node == nullptr) RaiseOperandsNotParsed(12530, a.Node.get(), b.Node.get(), op);
      if (op == doOR && (parser_nodes::IsTextOperand(*a.Node) || parser_nodes::IsTextOperand(*b.Node))) {
        result.Node = parser_nodes::MakeConcat(FExpr, std::move(a.Node), std::move(b.Node), ci, pk, appended);
      } else if (a.Node->Operator() == op && NodeAs<TVLRExprNodeBoolean>(a.Node.get()) != nullptr) {
        a.Node->AddChild(std::move(b.Node));
        result.Node = std::move(a.Node);
        appended = true;
      } else {
        result.Node = std::make_unique<TVLRExprNodeBoolean>(&FExpr, op, std::move(a.Node), std::move(b.Node), ci, pk);
      }
      break;
    case doADD: {
      if (a.Node == nullptr || b.Node == nullptr) RaiseOperandsNotParsed(12530, a.Node.get(), b.Node.get(), op);
      // SumType carries the type folded so far, so a growing sum is not asked for its type again
      // at each further term.
      const bool a_text = a.SumTypeKnown ? parser_nodes::IsTextType(a.SumType) : parser_nodes::IsTextOperand(*a.Node);
      if (a_text || parser_nodes::IsTextOperand(*b.Node)) {
        result.Node = parser_nodes::MakeConcat(FExpr, std::move(a.Node), std::move(b.Node), ci, pk, appended);
      } else {
        // A sum's type folds its terms' types in order: the next term
        // folds into the type so far.
        const TVLRAdvancedFieldType a_type = a.SumTypeKnown ? a.SumType : a.Node->GetDataType();
        result.SumType = GetCommonAdvancedFieldType(a_type, b.Node->GetDataType());
        result.Node = parser_nodes::MakeAdd(FExpr, std::move(a.Node), std::move(b.Node), ci, pk, appended);
        // MakeAdd may hand back a node with another operator. The folded type then no longer
        // describes it, and the next term asks the node itself.
        result.SumTypeKnown = result.Node->Operator() == doADD;
      }
      break;
    }
    case doSUB: case doMUL: case doDIV: case doMOD:
    case doBitwiseAND: case doBitwiseOR: case doSHL: case doSHR: case doXOR: {
      // Only selects the error code: 12546 for the bit operators, shifts and XOR, 12530 for the
      // four arithmetic ones.
      const bool bitwise = op != doSUB && op != doMUL && op != doDIV && op != doMOD;
      if (a.Node == nullptr || b.Node == nullptr) {
        RaiseOperandsNotParsed(bitwise ? 12546 : 12530, a.Node.get(), b.Node.get(), op);
      }
      std::vector<TVLRExprNodePtr> children;
      children.push_back(std::move(a.Node));
      children.push_back(std::move(b.Node));
      result.Node = parser_nodes::MakeArithmetic(FExpr, op, std::move(children), ci, pk);
      break;
    }
    case doISNULL: case doISNOTNULL:
      if (a.Node == nullptr) RaiseOperandsNotParsed(12532, nullptr, nullptr, op);
      result.Node = std::make_unique<TVLRExprNodeBoolean>(&FExpr, op, std::move(a.Node), ci, pk);
      break;
    // Adds no node: the operand itself is the result and keeps its height, which is why this case
    // returns before the height is worked out.
    case doTRUE:
      if (a.Node == nullptr) RaiseOperandsNotParsed(12529, nullptr, nullptr, op);
      result.Height = a.Height;
      result.Node = std::move(a.Node);
      return result;
    case doFALSE: case doNOT:
      if (a.Node == nullptr) RaiseOperandsNotParsed(12529, nullptr, nullptr, op);
      result.Node = std::make_unique<TVLRExprNodeBoolean>(&FExpr, doNOT, std::move(a.Node), ci, pk);
      break;
    default: {
      if (a.Node == nullptr) RaiseOperandsNotParsed(12545, nullptr, nullptr, op);
      std::vector<TVLRExprNodePtr> children;
      children.push_back(std::move(a.Node));
      result.Node = parser_nodes::MakeArithmetic(FExpr, doBitwiseNOT, std::move(children), ci, pk);
      break;
    }
  }
  // With terms of height 0, a + b has height 1, and appending c gives max(1, 1 + 0) = 1 rather
  // than 2. A long flat chain therefore does not count as deep nesting.
  if (appended) result.Height = std::max(a.Height, 1 + b.Height);
  NoteHeight(result.Height, at);
  return result;
}

void TVLRExpressionParser::RaiseOperandsNotParsed(int32_t code, const TVLRExprNode* a, const TVLRExprNode* b,
                                                  TVLRDataOperator op) const {
  RaiseVLR(code, SOperandsNotParsed,
           {GetExprNodeText(a), GetExprNodeText(b), GetOperatorName(op), FToken.Text, FToken.LineNum,
            FToken.ColumnNum});
}

void TVLRExpressionParser::ApplyPostfix(TOperand& operand, TVLRDataOperator op, const TToken& at) {
  switch (op) {
    case doIN: case doNOTIN: case doBETWEEN: case doNOTBETWEEN: case doLIKE: case doNOTLIKE: {
      // Saved first because ParsePredicate overwrites operand.Height with the height of the right
      // side; the larger of the two sides is needed afterwards.
      const int32_t left_height = operand.Height;
      operand.Node = ParsePredicate(operand, op);
      operand.Height = std::max(1 + left_height, operand.Height);
      NoteHeight(operand.Height, at);
      return;
    }
    default:
      operand = CombineOperands(std::move(operand), {}, op, at);
      return;
  }
}

// ---- operands --------------------------------------------------------------------------------

// Each form in a call of its own, so that the frames every level of
// nesting passes through stay small.
TVLRExprNodePtr TVLRExpressionParser::ParseOperand(bool required, TChainStop stop) {
  // An operand that is not there gives null unless required is set, so each caller can raise the
  // code of its own construct.
  if (AtArgumentEnd()) {
    if (required) RaiseExpressionExpected(12527);
    return nullptr;
  }
  if (IsWord(rwNOT) || IsSymbol(u"!")) return ParseNot(stop);
  if (IsSymbol(u"~")) return ParseBitwiseNot(stop);
  if (IsSymbol(u"+")) return ParseUnaryPlus(stop);
  if (IsSymbol(u"-")) return ParseNegation(stop);
  // Not in the chain's own place ("+" and ESCAPE take one operand): a
  // parenthesised chain is one too.
  if (IsLeftParen() && !IsSubQueryStart()) return ParseParenthesised(12524);
  return ParsePrimaryOperand(required, stop);
}

TVLRExprNodePtr TVLRExpressionParser::ParsePrimaryOperand(bool required, TChainStop stop) {
  TOperand primary;
  {
    // The inner block ends this scope before ParsePostfix runs, so the primary's height does not
    // take in the right side of a predicate that follows it.
    THeightScope height(FLex);
    primary.Node = ParsePrimary();
    primary.Height = height.Height();
  }
  if (primary.Node == nullptr) {
    if (required) RaiseExpressionExpected(12527);
    return nullptr;
  }
  return ParsePostfix(std::move(primary), stop);
}

// NOT and "~" take the rest of the group, whatever its operators.
TVLRExprNodePtr TVLRExpressionParser::ParseNot(TChainStop stop) {
  // NOT EXISTS is handed to ParseExists as one form, so no separate NOT node is built over it.
  if (NextIsWord(rwEXISTS)) {
    Next();
    return ParseExists(true);
  }
  TVLRParseLevel level(FLex, FToken);
  Next();
  // Reads a whole chain, so NOT a = 1 AND b = 2 negates the conjunction. PlusOnly is dropped for
  // this inner chain, while AtIn is passed on so that an IN still ends it for the outer caller.
  TVLRExprNodePtr chain = ParseChain(false, {false, stop.AtIn});
  if (chain == nullptr) RaiseExpressionExpected(12520);
  return std::make_unique<TVLRExprNodeBoolean>(&FExpr, doNOT, std::move(chain), FExpr.CaseInsensitive(),
                                               FExpr.PartialKey());
}

TVLRExprNodePtr TVLRExpressionParser::ParseBitwiseNot(TChainStop stop) {
  TVLRParseLevel level(FLex, FToken);
  Next();
  TVLRExprNodePtr chain = ParseChain(false, {false, stop.AtIn});
  if (chain == nullptr) RaiseExpressionExpected(12521);
  return MakeUnary(doBitwiseNOT, std::move(chain));
}

TVLRExprNodePtr TVLRExpressionParser::ParseUnaryPlus(TChainStop stop) {
  TVLRParseLevel level(FLex, FToken);
  Next();
  TVLRExprNodePtr operand = ParseOperand(false, stop);
  if (operand == nullptr) RaiseExpressionExpected(12522);
  // The sign leaves no node in the tree; +x is simply x.
  return operand;
}

TVLRExprNodePtr TVLRExpressionParser::ParseNegation(TChainStop stop) {
  TVLRParseLevel level(FLex, FToken);
  Next();
  TVLRExprNodePtr operand;
  if (FToken.TokenType == tktInt && IsLowestInt64Magnitude(FToken.Text)) {
    // The lowest 64-bit number has no positive form to negate: the sign and
    // the digits read as that number.
    TOperand lowest;
    lowest.Node = std::make_unique<TVLRExprNodeConst>(&FExpr);
    lowest.Node->Value().Clear(bftSignedInt64);
    lowest.Node->Value().SetAsInt64(std::numeric_limits<int64_t>::min());
    Next();
    // The constant goes through ParsePostfix like any primary, so a predicate such as BETWEEN can
    // follow it directly.
    return ParsePostfix(std::move(lowest), stop);
  }
  if (IsLeftParen() && !IsSubQueryStart()) {
    operand = ParseParenthesised(12537);
  } else {
    operand = ParseOperand(false, stop);
    if (operand == nullptr) RaiseExpressionExpected(12523);
  }
  // Negation is a doSUB node with a single child, where a subtraction has two.
  return MakeUnary(doSUB, std::move(operand));
}

// The arithmetic node of a prefix operator.
TVLRExprNodePtr TVLRExpressionParser::MakeUnary(TVLRDataOperator op, TVLRExprNodePtr operand) {
  std::vector<TVLRExprNodePtr> children;
  children.push_back(std::move(operand));
  return parser_nodes::MakeArithmetic(FExpr, op, std::move(children), FExpr.CaseInsensitive(), FExpr.PartialKey());
}

TVLRExprNodePtr TVLRExpressionParser::ParseParenthesised(int32_t empty_code) {
  TVLRParseLevel level(FLex, FToken);
  Next();
  // The chain in brackets starts without stops: limits set outside, such as the one for a LIKE
  // pattern, do not apply inside. For "()" it gives null, which raises the caller's code.
  TVLRExprNodePtr node = ParseChain(false, {});
  if (node == nullptr) RaiseExpressionExpected(empty_code);
  if (!IsRightParen()) RaiseTokenMessage(12518, SRightParenExpected);
  Next();
  return node;
}

// On true the whole form has been read and op is set. On false the position is restored and op is
// untouched, so callers may go on and try other forms.
bool TVLRExpressionParser::ReadIsForm(TVLRDataOperator& op) {
  if (!IsWord(rwIS)) return false;
  const int32_t start = SavePosition();
  Next();
  const bool negated = IsWord(rwNOT);
  if (negated) Next();
  if (IsWord(rwNULL) || IsWord(rwUNKNOWN)) {
    op = negated ? doISNOTNULL : doISNULL;
  } else if (IsWord(rwTRUE)) {
    op = negated ? doFALSE : doTRUE;
  } else if (IsWord(rwFALSE)) {
    op = negated ? doTRUE : doFALSE;
  } else {
    RestorePosition(start);
    return false;
  }
  Next();
  return true;
}

TVLRExprNodePtr TVLRExpressionParser::ParsePostfix(TOperand primary, TChainStop stop) {
  const TToken at = FToken;
  TVLRDataOperator op = doUNDEFINED;
  if (ReadIsForm(op)) return CombineOperands(std::move(primary), {}, op, at).Node;
  const int32_t start = SavePosition();
  const bool negated = IsWord(rwNOT);
  if (negated) Next();
  // Under AtIn the IN is not taken, and the restore below also gives back a NOT read before it.
  if (IsWord(rwIN) && !stop.AtIn) {
    op = negated ? doNOTIN : doIN;
  } else if (IsWord(rwBETWEEN)) {
    op = negated ? doNOTBETWEEN : doBETWEEN;
  } else if (IsWord(rwLIKE)) {
    op = negated ? doNOTLIKE : doLIKE;
  }
  if (op != doUNDEFINED) {
    Next();
    TOperand left = std::move(primary);
    const int32_t left_height = left.Height;
    TVLRExprNodePtr node = ParsePredicate(left, op);
    NoteHeight(std::max(1 + left_height, left.Height), at);
    return node;
  }
  // Gives back a NOT that led nowhere before the quantified form is tried. A plain comparison is
  // not read here at all: the primary returns alone and the chain picks up the operator.
  RestorePosition(start);
  if (TVLRExprNodePtr quantified = ParseQuantified(primary)) return quantified;
  return std::move(primary.Node);
}

// Reads the right side of a predicate over left; left.Height becomes the
// height its right side reaches (the predicate's level included).
TVLRExprNodePtr TVLRExpressionParser::ParsePredicate(TOperand& left, TVLRDataOperator op) {
  TVLRExprNodePtr node;
  {
    THeightScope height(FLex);
    TVLRParseLevel level(FLex, FToken);
    if (op == doIN || op == doNOTIN) {
      node = ParseIn(left.Node, op);
    } else if (op == doBETWEEN || op == doNOTBETWEEN) {
      node = ParseBetween(left.Node, op);
    } else {
      node = ParseLike(left.Node, op);
    }
    left.Height = height.Height();
  }
  if (node != nullptr) return node;
  // A null node means the right side was missing or incomplete, and the code tells which predicate
  // it was.
  RaiseExpressionExpected(op == doIN || op == doNOTIN ? 12538 : op == doBETWEEN || op == doNOTBETWEEN ? 12539 : 12540);
}

TVLRExprNodePtr TVLRExpressionParser::ParseIn(TVLRExprNodePtr& left, TVLRDataOperator op) {
  if (IsSubQueryStart()) {
    TVLRSubQueryForm form;
    form.Kind = doSubQueryIN;
    form.Not = op == doNOTIN;
    form.Left = std::move(left);
    return ParseSubQuery(std::move(form), u"SELECT", FToken);
  }
  if (!IsLeftParen()) return nullptr;
  Next();
  // An empty list is refused: the null makes ParsePredicate raise 12538.
  if (IsRightParen()) return nullptr;
  // The tested value is the first child and the list items follow in order.
  auto node = std::make_unique<TVLRExprNodeBoolean>(&FExpr, op, std::move(left), FExpr.CaseInsensitive(),
                                                    FExpr.PartialKey());
  for (;;) {
    TVLRExprNodePtr item = ParseChain(true, {});
    // Reached for a list such as (1, ), where the chain meets ")" and gives null although it is
    // required.
    if (item == nullptr) RaiseExpressionExpected(12538);
    node->AddChild(std::move(item));
    if (IsComma()) {
      Next();
      continue;
    }
    if (!IsRightParen()) RaiseTokenMessage(12518, SRightParenExpected);
    Next();
    return node;
  }
}

TVLRExprNodePtr TVLRExpressionParser::ParseBetweenBound(int32_t empty_code) {
  if (IsLeftParen() && !IsSubQueryStart()) return ParseParenthesised(empty_code);
  // A bound is one operand and not a chain, so the AND between the bounds is not swallowed. In x
  // BETWEEN 1 AND 5 AND y = 2 the bounds are 1 and 5, and the second AND goes back to the chain. A
  // sum as a bound needs brackets.
  return ParseOperand(false, {});
}

TVLRExprNodePtr TVLRExpressionParser::ParseBetween(TVLRExprNodePtr& left, TVLRDataOperator op) {
  TVLRExprNodePtr low = ParseBetweenBound(12533);
  if (low == nullptr || !IsWord(rwAND)) return nullptr;
  Next();
  TVLRExprNodePtr high = ParseBetweenBound(12534);
  if (high == nullptr) return nullptr;
  return std::make_unique<TVLRExprNodeBoolean>(&FExpr, op, std::move(left), std::move(low), std::move(high),
                                               FExpr.CaseInsensitive(), FExpr.PartialKey());
}

TVLRExprNodePtr TVLRExpressionParser::ParseLike(TVLRExprNodePtr& left, TVLRDataOperator op) {
  TVLRExprNodePtr pattern;
  if (IsLeftParen() && !IsSubQueryStart()) {
    pattern = ParseParenthesised(12544);
  } else {
    // PlusOnly lets name LIKE 'a' + 'b' AND x = 1 take 'a' + 'b' as the pattern and stop at AND.
    pattern = ParseChain(false, {true, false});
  }
  if (pattern == nullptr) return nullptr;
  TVLRExprNodePtr escape;
  if (IsWord(rwESCAPE)) {
    Next();
    // ESCAPE takes a single operand. Without the clause the node receives a null escape; with the
    // word but no operand the whole predicate fails.
    escape = ParseOperand(false, {});
    if (escape == nullptr) return nullptr;
  }
  return std::make_unique<TVLRExprNodeBoolean>(&FExpr, op, std::move(left), std::move(pattern), std::move(escape),
                                               FExpr.CaseInsensitive(), FExpr.PartialKey());
}

TVLRExprNodePtr TVLRExpressionParser::ParseQuantified(TOperand& left) {
  if (!HasToken()) return nullptr;
  const TVLRDataOperator op = SymbolOperator(FToken);
  if (!IsComparison(op)) return nullptr;
  const TToken at = FToken;
  const int32_t start = SavePosition();
  Next();
  const bool negated = IsWord(rwNOT);
  if (negated) Next();
  const TVLRDataOperator kind = IsWord(rwANY) || IsWord(rwSOME) ? doSubQueryANY
                                : IsWord(rwALL)                 ? doSubQueryALL
                                                                : doUNDEFINED;
  if (kind != doUNDEFINED) Next();
  if (kind == doUNDEFINED || !IsSubQueryStart()) {
    // For a > 5 nothing quantified follows, so the operator is given back. left must still be
    // whole here because ParsePostfix goes on to return its node; it is moved only once the
    // sub-query is certain.
    RestorePosition(start);
    return nullptr;
  }
  TVLRSubQueryForm form;
  form.Kind = kind;
  form.Not = negated;
  form.ComparisonOp = op;
  form.Left = std::move(left.Node);
  THeightScope height(FLex);
  TVLRExprNodePtr node = ParseSubQuery(std::move(form), u"SELECT", FToken);
  // Only the node of left has been moved away, so its height can still be read. The form stands
  // one level above the left operand.
  NoteHeight(std::max(1 + left.Height, height.Height()), at);
  return node;
}

}  // namespace vlr
