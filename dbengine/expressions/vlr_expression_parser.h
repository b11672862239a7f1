// TVLRExpressionParser: turns the tokens of the SQL lexer into the node tree
// of one TVLRExpression: search conditions, values, defaults, constraints,
// function arguments and the expressions of stored routines. Statement
// parsers position the lexer at an expression and call
// TVLRExpression::ParseForBooleanExpression or ParseForValueExpression; the
// parser stops at the first token that cannot continue the expression and
// leaves the lexer there. It goes back by token number only.
//
// Grammar. A chain is operands joined by infix operators of these
// priorities; higher binds first, equal ones group from the left:
//   3  * / DIV % MOD & << SHL >> SHR
//   2  + - ^ XOR |
//   1  = == <> != > < >= <=, the postfix predicates
//   0  AND && OR ||
// AND and OR bind alike, so a OR b AND c is (a OR b) AND c. The postfix
// predicates IS [NOT] NULL | UNKNOWN | TRUE | FALSE, [NOT] IN, [NOT] BETWEEN
// and [NOT] LIKE bind to the operand just read when it is a primary; after a
// ")" they apply, as operators of priority 1 without a right operand, to
// what stands before them. "= NULL", "= ''" read as IS NULL and "<> NULL",
// "<> ''" as IS NOT NULL; IS TRUE and IS NOT FALSE are the operand itself,
// IS FALSE and IS NOT TRUE its NOT. Prefix NOT (also "!") and "~" cover the
// rest of their parenthesis group; "-" and "+" one operand, or with "-" a
// parenthesised chain. OR, "||" and "+" concatenate when an operand is text
// or a text function (LENGTH, POS and ASCII give numbers).
// "+" chains and one-operator AND or OR chains give one node each.
// Keywords are column names only in brackets or back quotes; "..." is text.
//
// Nesting: "(", a prefix operator, a function call, CASE, a sub-query and a
// predicate's right side add a level on the lexer (TVLRParseLevel), and a
// chain adds the height of the tree it builds (a - b - c nests one level per
// operator); past kMaxParseDepth the parse fails with 20420, so evaluating,
// copying and freeing the tree stay within that depth.
//
// Failures raise EVLRException with the current token's line and column; a
// failed parse frees what it built. The code of each function form (all
// positions of a form share its codes):
//   form                          "("    punctuation  ")"     argument
//   ABS .. RADIANS, MOD, POWER,   11639  ',' 11641    11644   11640, second
//   ATAN2, ROUND, TRUNCATE, HEX,                              11642 (11643
//   LOG, RANDOM, PI                                           when optional);
//                                                             CUMSUM/CUMPROD 11769
//   UPPER LOWER LTRIM RTRIM       30076  -            30078   30081; TRIM (x)
//   LENGTH TRIM                                               30092 (text)
//   TRIM (LEADING .. x FROM y)    30076  FROM 12454   12456   x 12453, y 12455
//   SUBSTRING                     30083  30084        30086   30094
//   POSITION POS                  30089  30090        30091   30099
//   ASCII CHR                     12478  -            12478   12477
//   CONCAT                        12480  12480        12480   12479
//   REPEAT                        12482  12482        12482   12481
//   REPLACE                       12484  12484        12484   12483
//   TOSTRING                      30093  30095        30097   30101, format 30096
//   TODATE                        30098  30100        30103   30102, format 30109
//   YEAR .. MSECOND               30104  -            30105   30107
//   EXTRACT                       11601  11602        11605   11604, part 11603
//   DATEADD                       12439  12435 12437  12440   12441, number 12436
//   DATEDIFF                      12443  12444 12445  12447   12446, end 12448
//   TOBLOB                        11345  -            11348   text 11346, format 11347
//   CAST                          30073  size ')'     30075   30079, size 12466,
//                                        30074                type 30077
//   LAST_AUTOINC                  30080  30082        30334   -
//   ISNULL                        11597  -            11599   11598
//   NULLIF                        12467  12470        12470   12468, 12469
//   COALESCE IFNULL               12403  -            -       none 12410, empty
//                                                             12412, inner 12406;
//                                                             the text ends after
//                                                             "(" 12404, an argument
//                                                             12405, "," 12407
//   COUNT .. GROUP_CONCAT         30106  -            30108   30085
//   CASE: WHEN 12414, THEN 12418, END 12417; nothing after CASE 12411; a
//   missing operand 12413, condition or ELSE value 12416, result 12420; the
//   text ends after WHEN or ELSE 12415, after THEN 12419; inner 12409.
// "Argument expected" is raised where an argument is due and the current
// token is ")" or the text ends; another token that begins no expression
// fails in the argument's own chain (12525). The text of "Argument expected"
// of NULLIF names the function "unknown", as its operator text reads.
// A prefix or postfix operator always has its operand by the time it is
// combined and operands are never required one by one, so no text reaches
// 12529, 12532, 12545 (a unary operator without operand) or 12527.
//
// Not thread-safe: a parser works for one expression in one thread.
#pragma once

#include <cstdint>
#include <vector>

#include "dbengine/expressions/vlr_expr_node.h"
#include "dbengine/expressions/vlr_lexer.h"
#include "dbengine/expressions/vlr_expression_parser_hooks.h"
#include "platform/rtl/exception.h"

namespace vlr {

class TVLRExpression;

// The operator's priority in a chain (see above); 2 for doCONCAT, 3 for
// doBitwiseNOT, 4 for doNOT, 0 for codes that are no chain operators.
int32_t GetOperatorPriority(TVLRDataOperator op);

class TVLRExpressionParser {
 public:
  // Reads lexer from its current token. The nodes belong to expression and
  // take its case, partial-key and three-valued-logic flags; columns are
  // bound to its cursor when it has one.
  TVLRExpressionParser(TVLRExpression& expression, TVLRLexer& lexer);
  TVLRExpressionParser(const TVLRExpressionParser&) = delete;
  TVLRExpressionParser& operator=(const TVLRExpressionParser&) = delete;

  // A chain at the current token; null when that is ")" (or the text has
  // ended), else 12525 when no operand begins there.
  TVLRExprNodePtr ParseRequiredChain();

 private:
  // A node and the height of its tree in levels (a leaf is 0).
  struct TOperand {
    TVLRExprNodePtr Node;
    int32_t Height = 0;
    // The type of a sum the chain built (its children's common type, kept
    // as it grows, so that a long sum is not walked again for each term);
    // aftUnknown with SumTypeKnown false for any other operand.
    TVLRAdvancedFieldType SumType = aftUnknown;
    bool SumTypeKnown = false;
  };
  // Where a chain stops besides the tokens that cannot continue it:
  // PlusOnly at every operator but "+" and "||" (LIKE patterns), AtIn at IN
  // (the first argument of POSITION).
  struct TChainStop {
    bool PlusOnly = false;
    bool AtIn = false;
  };
  struct TPendingOperator {
    TVLRDataOperator Op;
    TToken At;
  };
  // A chain being read: operands and operators waiting for their right
  // operand, and the operand being read.
  struct TChain {
    std::vector<TOperand> Operands;
    std::vector<TPendingOperator> Operators;
    TOperand Next;
    size_t OperandsRead = 1;
    TChainStop Stop;
  };

  // ---- tokens (vlr_expression_parser.cpp) ----
  bool HasToken() const { return FToken.TokenType != tktNone; }
  bool IsWord(TReservedWord word) const { return IsReservedWord(FToken, word); }
  bool IsSymbol(WideStringView symbol) const { return HasToken() && IsTokenSymbol(FToken, symbol); }
  bool IsLeftParen() const { return FToken.TokenType == tktLeftParenthesis; }
  bool IsRightParen() const { return FToken.TokenType == tktRightParenthesis; }
  bool IsComma() const { return FToken.TokenType == tktComma; }
  // The current token is ")" or the text has ended: no argument follows.
  bool AtArgumentEnd() const { return !HasToken() || IsRightParen(); }
  bool NextIsWord(TReservedWord word) const;
  void Next();
  int32_t SavePosition() const { return FLex.GetCurrentTokenNo(); }
  // The token of number no in the current command (forms keep numbers,
  // not copies, for messages and nodes: every copy would sit in a frame
  // that each level of nesting repeats).
  const TToken& TokenNo(int32_t no) const { return FLex.CurrentCommand().Tokens.at(static_cast<size_t>(no)); }
  void RestorePosition(int32_t position);

  // ---- errors ----
  [[noreturn]] void RaiseAt(int32_t code, WideStringView message) const;
  [[noreturn]] void RaiseExpressionExpected(int32_t code) const;
  [[noreturn]] void RaiseTokenExpected(int32_t code, WideStringView expected) const;
  [[noreturn]] void RaiseArgumentExpected(int32_t code, WideStringView function_name) const;
  [[noreturn]] void RaiseWithFunctionAndToken(int32_t code, WideStringView message,
                                              WideStringView function_name) const;
  [[noreturn]] void RaiseTokenMessage(int32_t code, WideStringView message) const;
  [[noreturn]] void RaiseNotAvailable(WideStringView form, const TToken& at) const;
  [[noreturn]] void RaiseAtToken(int32_t code, WideStringView message, const TToken& at) const;
  [[noreturn]] void RaiseWrapped(int32_t code, int32_t form_at, const Exception& inner) const;
  [[noreturn]] void RaiseInvalidFloat() const;
  [[noreturn]] void RaiseCannotConvertTo(TVLRAdvancedFieldType type) const;
  void ExpectWord(TReservedWord word, int32_t code);

  // ---- nesting ----
  // Measures, for its life, how many levels below the current depth the
  // tree of what is parsed meanwhile reaches (a plain scope, not a call, so
  // that a level of nesting costs as little stack as it can).
  class THeightScope {
   public:
    explicit THeightScope(TVLRLexer& lexer)
        : FLexer(lexer), FBase(lexer.ParseDepth()), FOuterPeak(lexer.ParseDepthPeak()) {
      lexer.SetParseDepthPeak(FBase);
    }
    ~THeightScope();
    THeightScope(const THeightScope&) = delete;
    THeightScope& operator=(const THeightScope&) = delete;
    int32_t Height() const { return FLexer.ParseDepthPeak() - FBase; }

   private:
    TVLRLexer& FLexer;
    int32_t FBase;
    int32_t FOuterPeak;
  };
  // A node of height levels built here: 20420 past the limit.
  void NoteHeight(int32_t height, const TToken& at) { FLex.NoteParseHeight(height, at); }

  // ---- chains and operands ----
  TVLRExprNodePtr ParseChain(bool required, TChainStop stop);
  // Operand number index of a chain: "(" chain ")" or an operand; false when
  // none begins here.
  bool ReadChainOperand(size_t index, TChainStop stop, TOperand& operand);
  bool ReadChainOperator(TChain& chain);
  // The pending operator has no right operand: 12528, 12530 or 12546.
  [[noreturn]] void RaiseMissingOperand(TChain& chain);
  // Combines the pending operators of at least min_priority with their
  // operands.
  void Reduce(TChain& chain, int32_t min_priority);
  // The operator at the current token, taken whole; doUNDEFINED (position
  // kept) when none, or when stop ends the chain there.
  TVLRDataOperator ReadOperator(TChainStop stop, TToken& at);
  // An infix node of a and b, or a unary one of a when b is null.
  TOperand CombineOperands(TOperand a, TOperand b, TVLRDataOperator op, const TToken& at);
  [[noreturn]] void RaiseOperandsNotParsed(int32_t code, const TVLRExprNode* a, const TVLRExprNode* b,
                                          TVLRDataOperator op) const;
  // A postfix predicate of priority 1 on operand (its right side read here).
  void ApplyPostfix(TOperand& operand, TVLRDataOperator op, const TToken& at);
  // One operand with its prefix and postfix forms; 12527 when required and
  // none begins here.
  TVLRExprNodePtr ParseOperand(bool required, TChainStop stop);
  TVLRExprNodePtr ParsePrimaryOperand(bool required, TChainStop stop);
  TVLRExprNodePtr ParseNot(TChainStop stop);
  TVLRExprNodePtr ParseBitwiseNot(TChainStop stop);
  TVLRExprNodePtr ParseUnaryPlus(TChainStop stop);
  TVLRExprNodePtr ParseNegation(TChainStop stop);
  TVLRExprNodePtr MakeUnary(TVLRDataOperator op, TVLRExprNodePtr operand);
  // "(" chain ")" with code for a "(" followed by no expression.
  TVLRExprNodePtr ParseParenthesised(int32_t empty_code);
  // The postfix forms after a primary.
  TVLRExprNodePtr ParsePostfix(TOperand primary, TChainStop stop);
  bool ReadIsForm(TVLRDataOperator& op);
  TVLRExprNodePtr ParsePredicate(TOperand& left, TVLRDataOperator op);
  TVLRExprNodePtr ParseIn(TVLRExprNodePtr& left, TVLRDataOperator op);
  TVLRExprNodePtr ParseBetween(TVLRExprNodePtr& left, TVLRDataOperator op);
  TVLRExprNodePtr ParseLike(TVLRExprNodePtr& left, TVLRDataOperator op);
  TVLRExprNodePtr ParseBetweenBound(int32_t empty_code);

  // ---- primaries (vlr_expression_parser_primaries.cpp) ----
  TVLRExprNodePtr ParsePrimary();
  TVLRExprNodePtr ParseNumber();
  TVLRExprNodePtr ParseParameter();
  TVLRExprNodePtr ParseQuotedString();
  TVLRExprNodePtr ParseStoredFunctionCall();
  TVLRExprNodePtr ParseVariable();
  TVLRExprNodePtr ParseColumnReference();
  bool IsSubQueryStart() const;
  // The hook's sub-query at the current token; 20421 naming the form
  // written at `at` without a hook.
  TVLRExprNodePtr ParseSubQuery(TVLRSubQueryForm form, WideStringView form_name, const TToken& at);
  TVLRExprNodePtr ParseExists(bool negated);
  // Comparison then [NOT] ANY, SOME or ALL then a sub-query over left
  // (taken only when the form matches).
  TVLRExprNodePtr ParseQuantified(TOperand& left);
  TVLRExprNodePtr ParseIsNullFunction();
  TVLRExprNodePtr ParseNullIf();
  TVLRExprNodePtr ParseCoalesce();
  TVLRExprNodePtr ParseCase();
  // A chain inside COALESCE or CASE: a failure inside is raised again as
  // code with form's position and the inner message (nesting and
  // availability failures pass unchanged).
  TVLRExprNodePtr ParseWrappedChain(int32_t code, int32_t form_at);

  // ---- function forms (vlr_expression_parser_functions.cpp) ----
  TVLRExprNodePtr ParseKeywordFunction();
  TVLRExprNodePtr ParseNumericFunction(TVLRDataOperator op);
  TVLRExprNodePtr ParseStringFunction(TVLRDataOperator op);
  TVLRExprNodePtr ParseTrim();
  TVLRExprNodePtr ParseSubstring();
  TVLRExprNodePtr ParsePosition();
  TVLRExprNodePtr ParseToString();
  TVLRExprNodePtr ParseToDate();
  TVLRExprNodePtr ParseDatePartFunction(TVLRDataOperator op);
  TVLRExprNodePtr ParseExtract();
  TVLRExprNodePtr ParseDateAddOrDiff(bool add);
  TVLRExprNodePtr ParseToBlob();
  TVLRExprNodePtr ParseCast();
  TVLRExprNodePtr ParseLastAutoinc();
  TVLRExprNodePtr ParseAggregate(TVLRDataOperator op);
  // An argument: ")" or the text's end raises code, else a required chain.
  TVLRExprNodePtr ParseArgument(int32_t code, WideStringView function_name);
  TVLRExprNodePtr ParseArgument(int32_t code, WideStringView function_name, TChainStop stop);

  TVLRExpression& FExpr;
  TVLRLexer& FLex;
  TToken FToken;
};

}  // namespace vlr
