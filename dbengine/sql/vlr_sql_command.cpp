/*
 * Gives the statement classes their common ground: a current token with helpers that read on or
 * raise at its position, parsers for clauses several statements share, and the copying and
 * rebinding of parsed statements. Token is the shared state of the parsing half; a clause parser
 * starts on the clause's first token and leaves Token on the first one it did not use, so the next
 * parser can go on from there. The database context in FDatabaseParams supplies the defaults for
 * names and the in-memory flag, and counts only while ParamsSet is true. A copy gets its
 * parameters and context first, then the source's fields, and last updates its expressions.
 */
#include "dbengine/sql/vlr_sql_command.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "dbengine/components/vlr_local_session.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/expressions/vlr_expr_node.h"
#include "dbengine/expressions/vlr_expr_node_stored_function.h"
#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/expressions/vlr_expressions.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_sql_params.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/sql/vlr_local_sql_processor.h"
#include "dbengine/sql/vlr_sql_messages.h"
#include "dbengine/sql/vlr_stored_function.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"

namespace vlr {

// The kind of token decides the quote: a parameter named a b comes out as :'a b', while words,
// numbers and signs keep their text as it is.
WideString WrittenTokenText(const TToken& token) {
  switch (token.TokenType) {
    case tktQuotedString: return LexerQuoted(token.Text, u'\'');
    case tktBracketedString: return LexerQuoted(token.Text, u'[');
    case tktBackQuotedString: return LexerQuoted(token.Text, u'`');
    case tktParameter: return WideString(u":").append(LexerQuoted(token.Text, u'\''));
    default: return token.Text;
  }
}

// LQueryParams is set from FLexerHasParams, and members are initialised in the order the class
// declares them, so FLexerHasParams must stay declared before it. A lexer with an empty parameter
// list counts as having none.
TVLRSQLCommand::TVLRSQLCommand(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                               TVLRStoredFunction* stored_function)
    : LLex(lexer),
      FLexerHasParams(lexer != nullptr && lexer->SQLParams() != nullptr && lexer->SQLParams()->Count() > 0),
      LQueryParams(FLexerHasParams ? lexer->SQLParams() : nullptr),
      LStoredFunction(stored_function),
      FDatabaseParams(database_params) {}

TVLRSQLCommand::~TVLRSQLCommand() = default;

// The guard object clears FReopen on each way out, also when ExecSQL throws. Were the flag left
// set, a later plain ExecSQL would take itself for a repeat run.
void TVLRSQLCommand::ReExecSQL(bool request_live, bool& read_only) {
  FReopen = true;
  struct TClearReopen {
    bool& Flag;
    ~TClearReopen() { Flag = false; }
  } clear_reopen{FReopen};
  ExecSQL(true, request_live, read_only);
}

void TVLRSQLCommand::UpdateParams(const TVLRSQLParams& /*sql_params*/) {}

std::unique_ptr<TVLRTable> TVLRSQLCommand::CreateTableComponent() {
  auto table = std::make_unique<TVLRTable>();
  SetupTableComponent(*table);
  return table;
}

// Queries held by the session's processors go before the session's own kept tables. The second
// step applies to a TVLRLocalSession only; for another kind of session, or null, the cast gives
// null and the step is skipped.
void TVLRSQLCommand::CloseKeptTables() const {
  TVLRLocalSQLProcessor::LetGoOfPlainQueries(FDatabaseParams.Session);
  if (auto* session = dynamic_cast<TVLRLocalSession*>(FDatabaseParams.Session)) session->CloseKeptTables();
}

// The in-memory flag is compared before the names, so a table on the other side is foreign even
// under an equal name. Without a name the table is the session's own; with a name but no context
// there is nothing to compare, and the answer is false.
bool TVLRSQLCommand::InDefaultDatabase() const {
  if (FIntoMemory != GetDefaultInMemory()) return false;
  if (FDatabaseName.empty()) return true;
  // The parser wrote the session's own database name in when none was
  // given: a name differing from that one, in more than case, is another
  // database's.
  if (!FDatabaseParams.ParamsSet) return false;
  return FDatabaseName == FDatabaseParams.DatabaseName ||
         SameText(AnsiToWide(FDatabaseName), AnsiToWide(FDatabaseParams.DatabaseName));
}

// A table marked as in memory but without a database name gets no database name here, since the
// session's default may name a database on disk. The table name is set for a TVLRTable only; other
// data sets still get the rest.
void TVLRSQLCommand::SetupTableComponent(TVLRDataSet& table) const {
  table.SetInMemory(GetDefaultInMemory() || FIntoMemory);
  if (!FDatabaseName.empty()) {
    table.SetDatabaseName(FDatabaseName);
  } else if (!FIntoMemory) {
    table.SetDatabaseName(GetDefaultDatabaseName());
  }
  if (auto* table_component = dynamic_cast<TVLRTable*>(&table)) table_component->SetTableName(FTableName);
  table.SetSessionName(GetDefaultSessionName());
}

// Overrides call this first: the comparison of class names is what lets them cast source to their
// own class afterwards.
void TVLRSQLCommand::Assign(const TVLRSQLCommand* source) {
  if (source == nullptr) RaiseVLR(12184, SSqlNilPointerOccured);
  if (std::strcmp(source->ClassName(), ClassName()) != 0) {
    RaiseVLR(12185, SSqlInvalidSourceClass, {ClassName(), source->ClassName()});
  }
  FIntoMemory = source->FIntoMemory;
  FIntoDatabase = source->FIntoDatabase;
  FIntoTable = source->FIntoTable;
  FDatabaseName = source->FDatabaseName;
  FTableName = source->FTableName;
  FLexerHasParams = source->FLexerHasParams;
  // Only the pointer is copied, so the copy reads the same list as its source and sees each run's
  // new values; the list must outlive both.
  LQueryParams = source->LQueryParams;
}

namespace sql_command {

// Atomic because the count is shared by the whole process, while each statement belongs to one
// processor or routine.
std::atomic<int64_t> gCopiesMade{0};

// Node classes whose evaluation keeps nothing but the node's value (and a
// running total ResetRunningState clears): their answer depends only on
// the children, the parameters and the called routines of this run.
bool IsRunFreeNode(const TVLRExprNode& node) {
  // This is a list of admitted classes, compared by exact name: a node class added later counts as
  // keeping state until it is entered here. Enter one only if its evaluation leaves nothing behind
  // but its value or a running total.
  static constexpr const char* kRunFree[] = {
      "TVLRExprNode",         "TVLRExprNodeArithmetic",       "TVLRExprNodeBoolean",
      "TVLRExprNodeCase",     "TVLRExprNodeCast",             "TVLRExprNodeCoalesceFunction",
      "TVLRExprNodeComparison", "TVLRExprNodeConst",          "TVLRExprNodeNullIfFunction",
      "TVLRExprNodeVariable", "TVLRExprNodeStoredFunction"};
  const char* name = node.ClassName();
  bool known = false;
  for (const char* run_free : kRunFree) known = known || std::strcmp(name, run_free) == 0;
  if (!known) return false;
  // The arguments of a stored function call are reached through its Params rather than as child
  // nodes, so they need a walk of their own. It goes back through KeepsNoRunState, which accepts
  // empty arguments and descends into nested calls.
  if (const auto* call = NodeAs<TVLRExprNodeStoredFunction>(&node); call != nullptr) {
    const TVLRStoredFunctionCallParams* arguments = call->Params();
    for (int32_t i = 0; arguments != nullptr && i < arguments->GetCount(); ++i) {
      if (!TVLRSQLCommand::KeepsNoRunState(arguments->GetValue(i))) return false;
    }
  }
  for (int32_t i = 0; i < node.GetChildrenCount(); ++i) {
    if (!IsRunFreeNode(*node.GetChild(i))) return false;
  }
  return true;
}

}  // namespace sql_command

bool TVLRSQLCommand::KeepsNoRunState(const TVLRExpression* expression) {
  return expression == nullptr || expression->RootExprNode() == nullptr ||
         sql_command::IsRunFreeNode(*expression->RootExprNode());
}

int64_t TVLRSQLCommand::CopiesMade() { return sql_command::gCopiesMade.load(); }

bool TVLRSQLCommand::HasQueryParams() const { return FLexerHasParams || (LParams != nullptr && LParams->Count() > 0); }

// The order matters: UpdateExpressionParams comes last because the expressions need the
// parameters, the context and whatever Assign brought over. The copy holds local_params as a plain
// pointer, so the caller keeps that list alive. A class without copies yields null and is not
// counted.
std::unique_ptr<TVLRSQLCommand> TVLRSQLCommand::MakeCopy(TVLRBaseSession* session, TVLRSQLParams* local_params) const {
  std::unique_ptr<TVLRSQLCommand> copy = CreateCopy();
  if (copy == nullptr) return nullptr;
  ++sql_command::gCopiesMade;
  copy->LParams = local_params;
  if (session != nullptr) {
    session->SetDatabaseParams(copy->FDatabaseParams);
  } else {
    copy->FDatabaseParams = FDatabaseParams;
  }
  copy->Assign(this);
  copy->UpdateExpressionParams();
  return copy;
}

bool TVLRSQLCommand::GetDefaultInMemory() const { return FDatabaseParams.ParamsSet && FDatabaseParams.InMemory; }

// The statement's own database name wins; the context's name stands in only when there is none.
// Without a context the result is empty.
AnsiString TVLRSQLCommand::GetDefaultDatabaseName() const {
  if (!FDatabaseName.empty() || !FDatabaseParams.ParamsSet) return FDatabaseName;
  return FDatabaseParams.DatabaseName;
}

AnsiString TVLRSQLCommand::GetDefaultSessionName() const {
  return FDatabaseParams.ParamsSet ? FDatabaseParams.SessionName : AnsiString();
}

bool TVLRSQLCommand::ReadCurrentToken() { return LLex->GetCurrentToken(Token); }

bool TVLRSQLCommand::ReadNextToken() { return LLex->GetNextToken(Token); }

// The token has already moved when the check fails. A caller passing -1 to probe therefore finds
// Token on the token that did not match, not on the one before it.
bool TVLRSQLCommand::ExpectNextToken(TVLRTokenKinds kinds, int32_t code, const char16_t* message) {
  if (!ReadNextToken()) {
    if (code == -1) return false;
    RaiseEndOfCommand();
  }
  if (kinds == 0 || IsTokenOfKinds(Token, kinds)) return true;
  if (code == -1) return false;
  RaiseAtToken(code, message);
}

// Past the end of the command the token names nothing, at the position of
// the last token read.
WideString TVLRSQLCommand::TokenText() const { return Token.TokenType == tktNone ? WideString() : Token.Text; }

void TVLRSQLCommand::RaiseAtToken(int32_t code, const char16_t* message) const {
  RaiseVLR(code, message, {TokenText(), Token.LineNum, Token.ColumnNum});
}

void TVLRSQLCommand::RaiseTokenExpected(int32_t code, WideStringView expected) const {
  RaiseVLR(code, STokenExpected, {expected, TokenText(), Token.LineNum, Token.ColumnNum});
}

// A token past the end keeps the text and position of the last one read.
void TVLRSQLCommand::RaiseEndOfCommand(int32_t code) const {
  RaiseVLR(code, SSqlUnexpectedEndOfCommand, {Token.LineNum, Token.ColumnNum});
}

// A word after a complete statement (a misspelt clause, a second action)
// must not be dropped silently.
void TVLRSQLCommand::CheckStatementEnd(int32_t code) {
  // The lexer can switch this check off; the rest of the command is then left unread and
  // unreported.
  if (!LLex->StatementEndChecks()) return;
  if (ReadCurrentToken() && !LLex->EndsStatement(Token)) RaiseAtToken(code, SUnexpectedToken);
}

// For MEMORY db.t AS x the flag is set, db is first taken as the table name, the dot moves it to
// FDatabaseName, t becomes the table name and x the alias.
void TVLRSQLCommand::ParseTableName() {
  if (!IsTokenOfKinds(Token, kNameOrKeywordKinds)) RaiseAtToken(30230, SSqlTableNameExpected);
  if (IsWord(rwMEMORY)) {
    FIntoMemory = true;
    ExpectNextToken(kNameOrKeywordKinds, 30231, SSqlTableNameExpected);
  }
  FTableName = Token.Text;
  if (ReadNextToken() && Token.TokenType == tktDot) {
    TToken after_dot;
    // Looks ahead without moving: if no name follows the dot, Token stays on the dot, the first
    // word remains the table name and the caller deals with the dot.
    if (LLex->LookNextToken(after_dot) && IsTokenOfKinds(after_dot, kNameOrKeywordKinds)) {
      FDatabaseName = WideToAnsi(FTableName);
      ReadNextToken();
      FTableName = Token.Text;
      ReadNextToken();
    }
  }
  if (IsWord(rwAS)) {
    ExpectNextToken(kNameKinds, 12430, SSqlFieldPseudonymExpected);
    FTableAlias = Token.Text;
    // Without AS, reserved words are not taken as an alias; otherwise the keyword that opens the
    // next clause would be swallowed as one.
    ReadNextToken();
  } else if (IsTokenOfKinds(Token, kNameKinds)) {
    FTableAlias = Token.Text;
    ReadNextToken();
  }
  // The flag takes its default before the comparison below. For MEMORY t in a session on disk the
  // two flags differ, so the database name stays empty instead of becoming that of the disk
  // database.
  if (!FIntoMemory && GetDefaultInMemory()) FIntoMemory = true;
  if (GetDefaultInMemory() == FIntoMemory && FDatabaseName.empty()) FDatabaseName = GetDefaultDatabaseName();
}

// An existing list is extended, not replaced. For a, b) it gains two names and Token ends on the
// parenthesis; a comma with no name after it raises.
void TVLRSQLCommand::ParseNameList(std::unique_ptr<TVLRWideStringList>& list) {
  if (!IsTokenOfKinds(Token, kNameKinds)) RaiseAtToken(10408, SSqlFieldNameExpected);
  if (list == nullptr) list = std::make_unique<TVLRWideStringList>(0, 100, 10);
  for (;;) {
    list->Add(Token.Text);
    if (!ReadNextToken() || Token.TokenType != tktComma) return;
    ExpectNextToken(kNameKinds, 10406, SUnexpectedToken);
  }
}

void TVLRSQLCommand::ParseParenthesisedNameList(int32_t code, std::unique_ptr<TVLRWideStringList>& list) {
  if (!ReadNextToken() || Token.TokenType != tktLeftParenthesis) RaiseTokenExpected(code, u"(");
  if (!ReadNextToken()) RaiseEndOfCommand();
  ParseNameList(list);
  // The closing parenthesis is skipped if present and not demanded; otherwise Token stays on
  // whatever follows the last name.
  if (Token.TokenType == tktRightParenthesis) ReadNextToken();
}

std::unique_ptr<TVLRExpression> TVLRSQLCommand::NewExpression() {
  auto expression = std::make_unique<TVLRExpression>(FDatabaseParams.Session, LParams);
  expression->SetSQLCommand(this);
  expression->SetStoredFunction(LStoredFunction);
  expression->SetInMemory(GetDefaultInMemory());
  expression->SetDatabaseName(GetDefaultDatabaseName());
  expression->SetSessionName(GetDefaultSessionName());
  expression->SetCaseInsensitive(FDatabaseParams.CaseInsensitive);
  return expression;
}

// The new slot is the last one, so both later calls address it by count less one. The expression
// gets the statement's context before it parses.
void TVLRSQLCommand::ParseValueInto(TVLRExpressions& values) {
  values.AddCreated(FDatabaseParams.Session, LParams);
  values.SetValue(values.GetCount() - 1, NewExpression());
  values.GetValue(values.GetCount() - 1)->ParseForValueExpression(*LLex);
}

void TVLRSQLCommand::RebindValues(TVLRExpressions& values) {
  for (int32_t i = 0; i < values.GetCount(); ++i) {
    RebindExpression(values.GetValue(i), LStoredFunction, FDatabaseParams.Session, LParams);
  }
}

// The parameters and context must be in place before UpdateExpressionParams, which passes them on
// to the inner query's expressions.
void TVLRSQLCommand::RebindInnerQuery(TVLRSQLCommand& query) {
  query.SetParams(LParams);
  query.SetDatabaseParams(FDatabaseParams);
  query.UpdateExpressionParams();
}

void TVLRSQLCommand::TakeQueryParamValues(TVLRExpression* expression) const {
  if (LQueryParams != nullptr) SetParamNodeValues(expression, *LQueryParams);
}

void TVLRSQLCommand::TakeQueryParamValues(const TVLRExpressions& expressions) const {
  if (LQueryParams != nullptr) SetParamNodeValues(expressions, *LQueryParams);
}

// Each item is parsed as a full expression and then must prove to be a plain field: a, t.b gives
// two items, the second with table t, while a + 1 raises 10409. The first token is kept because
// the error is reported at the item's start.
void TVLRSQLCommand::ParseFieldList(TVLRFields& fields) {
  for (;;) {
    const TToken item_start = Token;
    std::unique_ptr<TVLRExpression> expression = NewExpression();
    expression->ParseForValueExpression(*LLex);
    if (!expression->IsField()) {
      RaiseVLR(10409, SSqlFieldNameExpected, {item_start.Text, item_start.LineNum, item_start.ColumnNum});
    }
    TVLRSelectListItem item;
    expression->GetFieldInfo(item.TableName, item.FieldName);
    fields.Append(std::move(item));
    // The expression parser moved the lexer on, not Token, so Token is brought level with it
    // before the test for a comma.
    if (!ReadCurrentToken() || Token.TokenType != tktComma) return;
    ExpectNextToken(kNameOrKeywordKinds, 10410, SUnexpectedToken);
  }
}

}  // namespace vlr
