// TVLRLexer: the SQL lexer every parser of the engine reads. It cuts a script
// (one wide text that may hold several commands) into commands at ";" outside
// parentheses and each command, whole, into TToken records, so that parsers
// can move back and forth inside the current command by token number.
//
// Tokens:
//   kind                  made from
//   tktString             a plain word, an operator ("<=", "||", "!", ...),
//                         any other unquoted text
//   tktQuotedString       '...' or "..." (a doubled closing quote is one)
//   tktBracketedString    [...] (a doubled "]" is one)
//   tktBackQuotedString   `...` (a doubled back quote is one)
//   tktInt, tktFloat      digits; ".", "E" or "e" make a float; "$1F" and
//                         "0x1F" are hexadecimal and hold their decimal value
//   tktReservedWord       a plain word that is a keyword (never a quoted one)
//   tktParameter          ":name", ": name", ":'name'" (the name without ":")
//   tktLeftParenthesis .. tktDot   "(" ")" "," "."
//   tktAssign             ":="
// Comments ("--" and "//" to the end of the line, "/* ... */") and blanks
// separate tokens. An operator token ends with its operator, so "x<5" is three
// tokens; inside a word "&&" and "!" are part of the word.
//
// Positions: lines count from 1 through the whole script; columns count from
// 1 at the start of each command, a carriage return taking no column.
//
// Commands: an empty command (";;", a leading ";") is skipped; GetNextCommand
// answers false only at the end of the script.
//
// Errors (EVLRException, raised by GetNextCommand; the lexer's command is then
// incomplete and the caller drops the lexer):
//   30059  a "(" left open at the end of a command (its position)
//   30060  a ")" without its "(" (its position)
//   30061  a quote left open at the end of the script (its position)
//   30062  a character a number cannot hold, a hexadecimal number without
//          digits or beyond 64 bits (the character and its position)
//
// Nesting: every parser that reads a lexer (expressions, statements,
// sub-queries, routines) counts its nested constructs on it, so that all the
// parsers of one text stop at one limit, kMaxParseDepth, with 20420 instead
// of running out of stack (TVLRParseLevel).
//
// Not thread-safe: one parser (and the parsers it calls) reads a lexer at a
// time. Parameter values are copies taken while the command is tokenised.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/foundation/vlr_constants.h"
#include "dbengine/foundation/vlr_sql_params.h"
#include "dbengine/foundation/vlr_variant.h"
#include "platform/rtl/types.h"

namespace vlr {

// The deepest nesting the parsers of one text may build. Evaluating, copying
// and freeing a parsed tree recurse once per level, so the limit bounds their
// stack as well. At the limit the expression parser's deepest forms (nested
// CASE) take under 4 MB of stack under the sanitizers, well within the 8 MB
// a thread gets by default; a parser whose level costs more stack counts more
// than one level for it.
inline constexpr int32_t kMaxParseDepth = 1000;

enum TTokenType : uint8_t {
  tktNone = 0,
  tktString = 1,
  tktQuotedString = 2,
  tktBracketedString = 3,
  tktInt = 4,
  tktFloat = 5,
  tktReservedWord = 6,
  tktParameter = 7,
  tktLeftParenthesis = 8,
  tktRightParenthesis = 9,
  tktComma = 10,
  tktDot = 11,
  tktBackQuotedString = 12,
  tktAssign = 13,
};

// One token, copied by value between the lexer and the parsers.
struct TToken {
  TTokenType TokenType = tktNone;
  // 1 when the token was begun by ":" and a name.
  uint8_t Parameter = 0;
  // The keyword of a tktReservedWord token, rwNone otherwise.
  TReservedWord ReservedWord = rwNone;
  // Quoted forms without their quotes; a parameter's name; a hexadecimal
  // number's decimal value.
  WideString Text;
  // A parameter token's value when the lexer has a parameter list: a copy of
  // the parameter of that name, or a null when the list has none. Shared, so
  // a token a parser keeps stays whole after the lexer moves on.
  std::shared_ptr<const TVLRVariant> ParamValue;
  int32_t LineNum = 0;
  int32_t ColumnNum = 0;
};

struct TSQLCommand {
  std::vector<TToken> Tokens;
  // 0-based; may stand one or more past the last token.
  int32_t CurrentTokenNo = 0;

  int32_t NumTokens() const { return static_cast<int32_t>(Tokens.size()); }
};

class TVLRLexer {
 public:
  // sql_params (not owned, may be null) must outlive the lexer.
  explicit TVLRLexer(WideStringView sql_script, const TVLRSQLParams* sql_params = nullptr);
  // The query parameters the lexer was made with (may be null).
  const TVLRSQLParams* SQLParams() const { return FSQLParams; }
  TVLRLexer(const TVLRLexer&) = delete;
  TVLRLexer& operator=(const TVLRLexer&) = delete;

  // Tokenises the next command that holds a token and moves to its first
  // token; false at the end of the script.
  bool GetNextCommand();

  // Copies token CurrentTokenNo; past the end answers false and sets only the
  // copy's TokenType to tktNone.
  bool GetCurrentToken(TToken& token) const;
  // The token after the current one, without moving.
  bool LookNextToken(TToken& token) const;
  // LookNextToken, then one token on whatever the answer.
  bool GetNextToken(TToken& token);
  int32_t GetCurrentTokenNo() const { return FCurrentCommand.CurrentTokenNo; }
  // Moves to token_no (parsers go back to a saved number), then
  // GetCurrentToken.
  bool SetCurrentTokenNo(int32_t token_no, TToken& token);
  // Resizes the current command (new tokens are empty) and moves to its
  // first token: statements that rewrite their own command write the tokens
  // through CurrentCommand.
  void SetNumTokensInCurrentCommand(int32_t new_num_tokens);
  TSQLCommand& CurrentCommand() { return FCurrentCommand; }
  const TSQLCommand& CurrentCommand() const { return FCurrentCommand; }
  // -1 before the first command.
  int32_t CurrentCommandNo() const { return FCurrentCommandNo; }

  // Source capture: StartSaveScript marks where the next command's text
  // begins (past ";" and blanks; nothing while a capture runs); StopSaveScript
  // ends the capture and, with get_result, gives the text from the mark to
  // the end of the commands read since, with a ";" and a carriage return
  // after it when they follow. Empty when no capture runs.
  void StartSaveScript();
  WideString StopSaveScript(bool get_result);

  // The current token is AND, BETWEEN, IN, IS, LIKE, OR or a comparison
  // symbol; NOT counts when LIKE follows it.
  bool VLRIsBoooleanOperator() const;

  const WideString& SQL() const { return FSQL; }

  // ---- nesting of the parsers reading this lexer ----
  // One level deeper; past kMaxParseDepth raises 20420 at the token `at`
  // (the one that opens the construct). Parsers pair it with LeaveParseLevel
  // through TVLRParseLevel.
  void EnterParseLevel(const TToken& at);
  void LeaveParseLevel() { --FParseDepth; }
  // A text parsed while the parsers of other texts are at work (a view that
  // a running query opens) starts depth levels deep, so that every text of
  // the chain counts toward one limit.
  void SetBaseParseDepth(int32_t depth) {
    FParseDepth = depth;
    FParseDepthPeak = depth;
  }
  int32_t ParseDepth() const { return FParseDepth; }
  // The deepest level reached since the peak was last set. A parser learns
  // how deep the tree of a construct is by setting the peak to the current
  // depth before the construct and reading it afterwards.
  int32_t ParseDepthPeak() const { return FParseDepthPeak; }
  void SetParseDepthPeak(int32_t value) { FParseDepthPeak = value; }
  // A construct that builds height levels of tree at the current depth
  // without nesting a parser call (a chain of operators): 20420 at `at` when
  // it passes the limit, else the peak takes it in.
  void NoteParseHeight(int32_t height, const TToken& at);

  // ---- where statements read from this lexer end ----
  // With end checks on (the default) a statement raises on words left after
  // it; a text stored before the checks existed (a view's, a routine's) is
  // read with them off. A word counted here also ends a statement: ELSE after
  // the statement of IF's THEN, END after one inside BEGIN ... END.
  bool StatementEndChecks() const { return FStatementEndChecks; }
  void SetStatementEndChecks(bool value) { FStatementEndChecks = value; }
  void AddStatementEndWord(TReservedWord word, int32_t delta) {
    (word == rwELSE ? FElseEndsStatement : FEndEndsStatement) += delta;
  }
  // The token is a word that ends a statement here.
  bool EndsStatement(const TToken& token) const;

 private:
  class TScanner;

  // 64-bit: the number after the current one must not wrap.
  bool TokenAt(int64_t token_no, TToken& token) const;

  WideString FSQL;
  const TVLRSQLParams* FSQLParams;
  int32_t FSQLScriptLength;
  // Where tokenising of the next command starts (0-based).
  int32_t FCurrentPos = 0;
  int32_t FCurrentCommandNo = -1;
  TSQLCommand FCurrentCommand;
  bool FSaveScript = false;
  int32_t FSaveScriptStart = -1;
  // Runs on through the whole script.
  int32_t FLine = 1;
  int32_t FParseDepth = 0;
  int32_t FParseDepthPeak = 0;
  bool FStatementEndChecks = true;
  int32_t FElseEndsStatement = 0;
  int32_t FEndEndsStatement = 0;
};

// One level of a parser's nesting for the life of the object.
class TVLRParseLevel {
 public:
  TVLRParseLevel(TVLRLexer& lexer, const TToken& at) : FLexer(lexer) { lexer.EnterParseLevel(at); }
  ~TVLRParseLevel() { FLexer.LeaveParseLevel(); }
  TVLRParseLevel(const TVLRParseLevel&) = delete;
  TVLRParseLevel& operator=(const TVLRParseLevel&) = delete;

 private:
  TVLRLexer& FLexer;
};

// The token is a keyword, and word itself unless word is rwNone.
bool IsReservedWord(const TToken& token, TReservedWord word);
bool IsEmptyQuotedString(const TToken& token);
// A plain word or any quoted, bracketed or back-quoted text.
bool IsNameToken(const TToken& token);
bool IsQuotedToken(const TToken& token);
// The text is symbol and the token is no quoted, bracketed or back-quoted text.
bool IsTokenSymbol(const TToken& token, WideStringView symbol);
// The IsTokenSymbol compares this thread made: a test seam.
int64_t TokenSymbolCompares();
// Tab, carriage return, line feed or space.
bool IsWhitespaceChar(char16_t c);
// Text quoted so that the lexer reads it back whole as one token: opening
// ("'", '"', "[" or "`"), the text with its closing character doubled, the
// closing character.
WideString LexerQuoted(WideStringView text, char16_t opening);

// Rewrites a script with "?" parameters into one with named parameters
// ":VLR_MS_Param0", ":VLR_MS_Param1", ... in order. The result is the
// script's tokens, each followed by a blank, its commands joined by "; ";
// quoted texts and parameter names are quoted again with their closing
// character doubled, so the result means what the script meant. A script
// without a "?" word comes back unchanged. Raises the lexer's errors.
WideString ConvertQuestionMarkParams(WideStringView sql);

}  // namespace vlr
