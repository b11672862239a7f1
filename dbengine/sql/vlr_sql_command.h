// TVLRSQLCommand: the base of every SQL statement. A statement is made over
// the lexer standing on its first word and parses itself when it is made
// (each concrete statement class parses at the end of its own constructor,
// so that its fields exist while it parses); ExecSQL runs it. The base holds
// the token helpers and the clause parsers several statements share (table
// names, name lists, column lists) and the copying of statements
// (MakeCopy: a parsed statement kept for re-execution or by a routine).
//
// Not thread-safe: a statement belongs to one processor or routine.
#pragma once

#include <cstdint>
#include <memory>
#include <initializer_list>

#include "dbengine/expressions/vlr_lexer.h"
#include "dbengine/sql/vlr_fields.h"
#include "dbengine/tables/vlr_base_session.h"
#include "platform/rtl/types.h"

namespace vlr {

class TVLRCursor;
class TVLRDataSet;
class TVLRExpression;
class TVLRExpressions;
class TVLRStoredFunction;
class TVLRTable;
class TVLRWideStringList;

// Kinds of token the helpers accept (bit per TTokenType).
using TVLRTokenKinds = uint32_t;
constexpr TVLRTokenKinds TokenKind(TTokenType kind) { return TVLRTokenKinds{1} << kind; }
inline constexpr TVLRTokenKinds kNameKinds = TokenKind(tktString) | TokenKind(tktQuotedString) |
                                             TokenKind(tktBracketedString) | TokenKind(tktBackQuotedString);
inline constexpr TVLRTokenKinds kNameOrKeywordKinds = kNameKinds | TokenKind(tktReservedWord);
inline constexpr TVLRTokenKinds kNameKeywordOrNumberKinds = kNameOrKeywordKinds | TokenKind(tktInt);
inline constexpr TVLRTokenKinds kNameKeywordOrParenKinds = kNameOrKeywordKinds | TokenKind(tktLeftParenthesis);
inline bool IsTokenOfKinds(const TToken& token, TVLRTokenKinds kinds) {
  return (kinds & TokenKind(token.TokenType)) != 0;
}

// A token as a query text rebuilt from tokens writes it: quoted forms in
// their quotes (doubled inside), a parameter as ":" and its quoted name.
WideString WrittenTokenText(const TToken& token);

class TVLRSQLCommand {
 public:
  // Copies the context and keeps the lexer (null for a copy) and routine.
  TVLRSQLCommand(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params, TVLRStoredFunction* stored_function);
  virtual ~TVLRSQLCommand();
  TVLRSQLCommand(const TVLRSQLCommand&) = delete;
  TVLRSQLCommand& operator=(const TVLRSQLCommand&) = delete;

  // ---- virtual operations, in slot order ----
  // ExecSQL (as root) with FReopen set, which reuses what the last run built.
  virtual void ReExecSQL(bool request_live, bool& read_only);
  // Every parameter node the statement holds takes the value of the
  // parameter of its name; its sub-queries run again.
  virtual void UpdateParams(const TVLRSQLParams& sql_params);
  // A new table component without owner for the statement's table
  // (SetupTableComponent).
  virtual std::unique_ptr<TVLRTable> CreateTableComponent();
  virtual void Parse() {}
  virtual void ExecSQL(bool is_root, bool request_live, bool& read_only) = 0;
  virtual TVLRCursor* GetResultCursor() { return nullptr; }
  virtual void UpdateExpressionParams() {}
  // An empty statement of the same class over no lexer, same routine and
  // context; null where a class keeps no copies.
  virtual std::unique_ptr<TVLRSQLCommand> CreateCopy() const { return nullptr; }
  // 12184 for null, 12185 for another class; copies the INTO and table names.
  virtual void Assign(const TVLRSQLCommand* source);
  // The class name Assign compares.
  virtual const char* ClassName() const { return "TVLRSQLCommand"; }
  // Whether a copy may run again, once ResetForNextRun has run, as a new
  // copy would: it keeps nothing from one run to the next but what that
  // clears (no table, cursor, result or sub-query). False here.
  virtual bool CanRunAgain() const { return false; }
  // What a run leaves for the next is cleared, as in a new copy.
  virtual void ResetForNextRun() { FRowsAffected = 0; }
  // Whether every run sets the statement's parameter nodes from params
  // itself, so that UpdateParams with them adds nothing. False here.
  virtual bool TakesParamsEachRun(const TVLRSQLParams& /*params*/) const { return false; }
  // Whether an evaluation of the expression leaves nothing for the next
  // but its nodes' values and running totals (null: nothing to keep).
  static bool KeepsNoRunState(const TVLRExpression* expression);

  // CreateCopy; its parameter values local_params; its context from session
  // when given, else this statement's; Assign; UpdateExpressionParams.
  std::unique_ptr<TVLRSQLCommand> MakeCopy(TVLRBaseSession* session, TVLRSQLParams* local_params) const;
  // Copies MakeCopy made in the process (test seam).
  static int64_t CopiesMade();

  int32_t RowsAffected() const { return FRowsAffected; }
  // Whether the statement runs with query parameters (its lexer's or, for a
  // routine's copy, its own): such a statement is kept and run again with
  // new values, so what it builds at a run stays for the next.
  bool HasQueryParams() const;
  const TVLRSQLDatabaseParams& DatabaseParams() const { return FDatabaseParams; }
  void SetDatabaseParams(const TVLRSQLDatabaseParams& value) { FDatabaseParams = value; }
  TVLRSQLParams* Params() const { return LParams; }
  void SetParams(TVLRSQLParams* value) { LParams = value; }
  TVLRStoredFunction* StoredFunction() const { return LStoredFunction; }
  bool IntoMemory() const { return FIntoMemory; }
  const AnsiString& IntoDatabase() const { return FIntoDatabase; }
  const WideString& IntoTable() const { return FIntoTable; }
  const AnsiString& DatabaseName() const { return FDatabaseName; }
  const WideString& TableName() const { return FTableName; }
  const WideString& TableAlias() const { return FTableAlias; }

  // The statement's in-memory flag, database and session names and, for a
  // table component, its table name.
  // A structure change comes next: the tables the session keeps open for
  // INSERT statements, and the queries its processors hold without
  // parameters, close first.
  void CloseKeptTables() const;
  // Whether the statement's table lies in the database of the statement's
  // session.
  bool InDefaultDatabase() const;
  void SetupTableComponent(TVLRDataSet& table) const;

  // ---- the context's defaults ----
  bool GetDefaultInMemory() const;
  AnsiString GetDefaultDatabaseName() const;
  AnsiString GetDefaultSessionName() const;

 protected:
  bool ReadCurrentToken();
  bool ReadNextToken();
  // Moves to the next token. Without one: false when code is -1, else 30161
  // at the last token. With one: true when kinds is 0 or holds its kind,
  // else false when code is -1, else code with message and the token.
  bool ExpectNextToken(TVLRTokenKinds kinds, int32_t code, const char16_t* message);
  // Raises code with message and the current token's text and position.
  [[noreturn]] void RaiseAtToken(int32_t code, const char16_t* message) const;
  // "Token '%s' expected, but '%s' found": code naming what was expected.
  [[noreturn]] void RaiseTokenExpected(int32_t code, WideStringView expected) const;
  WideString TokenText() const;
  // 30161 at the current (last read) token.
  [[noreturn]] void RaiseEndOfCommand(int32_t code = 30161) const;
  bool IsWord(TReservedWord word) const { return IsReservedWord(Token, word); }
  // A statement ends where its grammar ends: code (30246, "Unexpected
  // token") when the command holds a token past it.
  void CheckStatementEnd(int32_t code = 30246);

  // [MEMORY] [db.]table [[AS] alias] at the current token into the table
  // names; the token after them is read.
  void ParseTableName();
  // Names separated by "," at the current token, appended to list.
  void ParseNameList(std::unique_ptr<TVLRWideStringList>& list);
  // "(" names [")"] after the current token (USING, CORRESPONDING BY) into
  // list; code when no "(" follows.
  void ParseParenthesisedNameList(int32_t code, std::unique_ptr<TVLRWideStringList>& list);
  // Single-column expressions separated by "," appended to fields.
  void ParseFieldList(TVLRFields& fields);
  // An expression with the statement's context, owned by the caller.
  std::unique_ptr<TVLRExpression> NewExpression();
  // A value expression at the current token, appended to values.
  void ParseValueInto(TVLRExpressions& values);
  // The values take the statement's routine, session and parameters.
  void RebindValues(TVLRExpressions& values);
  // A query inside the statement takes its parameters and context.
  void RebindInnerQuery(TVLRSQLCommand& query);
  // The parameter nodes of the expression (or list) take the values the
  // query's parameters have for this run; its sub-queries run again.
  void TakeQueryParamValues(TVLRExpression* expression) const;
  void TakeQueryParamValues(const TVLRExpressions& expressions) const;

  TVLRLexer* LLex;
  bool FLexerHasParams = false;
  // The query parameters the statement was parsed with: the processor's own
  // list, which holds each run's values when the run starts (null without).
  const TVLRSQLParams* LQueryParams = nullptr;
  TToken Token;
  int32_t FRowsAffected = 0;
  bool FReopen = false;
  TVLRStoredFunction* LStoredFunction;
  TVLRSQLParams* LParams = nullptr;
  bool FIntoMemory = false;
  AnsiString FIntoDatabase;
  WideString FIntoTable;
  AnsiString FDatabaseName;
  WideString FTableName;
  WideString FTableAlias;
  TVLRSQLDatabaseParams FDatabaseParams;
};

}  // namespace vlr
