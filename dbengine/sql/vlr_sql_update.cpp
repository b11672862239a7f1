#include "dbengine/sql/vlr_sql_update.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/sql/vlr_fields.h"
#include "dbengine/sql/vlr_sql_messages.h"
#include "dbengine/sql/vlr_sql_select.h"
#include "platform/rtl/text.h"

namespace vlr {

namespace sql_update {

TToken NewToken(TTokenType type, TReservedWord word, WideStringView text, const TToken& at) {
  TToken token;
  token.TokenType = type;
  token.ReservedWord = word;
  token.Text = WideString(text);
  token.LineNum = at.LineNum;
  token.ColumnNum = at.ColumnNum;
  return token;
}

// The query's own words, "select *", at the statement's first word.
void AddSelectAll(std::vector<TToken>& tokens, const TToken& at) {
  tokens.push_back(NewToken(tktReservedWord, rwSELECT, u"select", at));
  tokens.push_back(NewToken(tktString, rwNone, u"*", at));
}

}  // namespace sql_update

// ---- UPDATE ----

TVLRSQLUpdate::TVLRSQLUpdate(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                             TVLRStoredFunction* stored_function)
    : TVLRSQLCommand(lexer, database_params, stored_function),
      FFieldNames(std::make_unique<TVLRWideStringList>(0, 100, 10)) {
  if (LLex != nullptr) Parse();
}

TVLRSQLUpdate::~TVLRSQLUpdate() = default;

void TVLRSQLUpdate::Parse() {
  if (!ReadCurrentToken()) RaiseVLR(30216, SSqlBlankSQLCommand);
  ExpectNextToken(kNameOrKeywordKinds, 30217, SSqlTableNameExpected);
  ParseTableName();
  if (!IsWord(rwSET)) RaiseTokenExpected(30220, GetReservedWordText(rwSET));
  ParseAssignments();
  RewriteIntoQuery();
  FInternalSelecter = std::make_unique<TVLRSQLSelect>(LLex, FDatabaseParams, LStoredFunction, false, false);
  FInternalSelecter->SetLockTablesInWriteMode(true);
  CheckStatementEnd(kSqlTokensAfterUpdateCode);
}

// column = value {, column = value}, up to WHERE or the end.
void TVLRSQLUpdate::ParseAssignments() {
  if (!ReadNextToken()) RaiseEndOfCommand(30223);
  for (;;) {
    FFieldNames->Add(Token.Text);
    if (!ReadNextToken() || !IsTokenSymbol(Token, u"=")) RaiseTokenExpected(30221, u"=");
    if (!ReadNextToken()) RaiseEndOfCommand(30223);
    ParseValueInto(FFieldValues);
    if (!ReadCurrentToken() || IsWord(rwWHERE)) return;
    if (Token.TokenType != tktComma) RaiseTokenExpected(30222, u",");
    if (!ReadNextToken()) RaiseEndOfCommand(30223);
  }
}

void TVLRSQLUpdate::RewriteIntoQuery() {
  TSQLCommand& command = LLex->CurrentCommand();
  const TToken first = command.Tokens.front();
  std::vector<TToken> tokens;
  sql_update::AddSelectAll(tokens, first);
  tokens.push_back(sql_update::NewToken(tktReservedWord, rwFROM, u"from", first));
  if (FIntoMemory) tokens.push_back(sql_update::NewToken(tktReservedWord, rwMEMORY, u"MEMORY", first));
  // The database part stays for every target: a disk table named with its
  // database must not be read from the default one.
  if (!FDatabaseName.empty() && !(FIntoMemory && FDatabaseName == "MEMORY")) {
    tokens.push_back(sql_update::NewToken(tktString, rwNone, AnsiToWide(FDatabaseName), first));
    tokens.push_back(sql_update::NewToken(tktDot, rwNone, u".", first));
  }
  tokens.push_back(sql_update::NewToken(tktString, rwNone, FTableName, first));
  if (!FTableAlias.empty()) tokens.push_back(sql_update::NewToken(tktString, rwNone, FTableAlias, first));
  const size_t rest = static_cast<size_t>(std::min(LLex->GetCurrentTokenNo(), command.NumTokens()));
  tokens.insert(tokens.end(), command.Tokens.begin() + static_cast<std::ptrdiff_t>(rest), command.Tokens.end());
  LLex->SetNumTokensInCurrentCommand(static_cast<int32_t>(tokens.size()));
  command.Tokens = std::move(tokens);
  ReadCurrentToken();
}

void TVLRSQLUpdate::ExecSQL(bool /*is_root*/, bool /*request_live*/, bool& /*read_only*/) {
  TToken first;
  first.Text = u"UPDATE";
  RaiseNotAvailable(first);
}

void TVLRSQLUpdate::UpdateParams(TVLRSQLParams& sql_params) {
  SetParamNodeValues(FFieldValues, sql_params);
  if (FInternalSelecter != nullptr) FInternalSelecter->UpdateParams(sql_params);
}

void TVLRSQLUpdate::Clear() {
  FFieldNames->Clear();
  FFieldValues.Clear();
}

void TVLRSQLUpdate::UpdateExpressionParams() {
  RebindValues(FFieldValues);
  if (FInternalSelecter != nullptr) RebindInnerQuery(*FInternalSelecter);
}

std::unique_ptr<TVLRSQLCommand> TVLRSQLUpdate::CreateCopy() const {
  return std::make_unique<TVLRSQLUpdate>(nullptr, FDatabaseParams, LStoredFunction);
}

void TVLRSQLUpdate::Assign(const TVLRSQLCommand* source) {
  TVLRSQLCommand::Assign(source);
  const auto& update = static_cast<const TVLRSQLUpdate&>(*source);
  FTableAlias = update.FTableAlias;
  FFieldNames->Assign(*update.FFieldNames);
  FFieldValues.Assign(&update.FFieldValues);
  FInternalSelecter.reset();
  if (update.FInternalSelecter != nullptr) {
    FInternalSelecter = std::make_unique<TVLRSQLSelect>(nullptr, FDatabaseParams, LStoredFunction, false, false);
    FInternalSelecter->Assign(update.FInternalSelecter.get());
    FInternalSelecter->SetLockTablesInWriteMode(true);
  }
}

// ---- DELETE ----

TVLRSQLDelete::TVLRSQLDelete(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                             TVLRStoredFunction* stored_function)
    : TVLRSQLCommand(lexer, database_params, stored_function) {
  if (LLex != nullptr) Parse();
}

TVLRSQLDelete::~TVLRSQLDelete() = default;

// DELETE <rest> reads as "select * <rest>": the query of the rows to delete.
void TVLRSQLDelete::Parse() {
  TSQLCommand& command = LLex->CurrentCommand();
  if (command.NumTokens() == 0) RaiseEndOfCommand(30224);
  const TToken first = command.Tokens.front();
  std::vector<TToken> tokens;
  sql_update::AddSelectAll(tokens, first);
  tokens.insert(tokens.end(), command.Tokens.begin() + 1, command.Tokens.end());
  LLex->SetNumTokensInCurrentCommand(static_cast<int32_t>(tokens.size()));
  command.Tokens = std::move(tokens);
  FInternalSelecter = std::make_unique<TVLRSQLSelect>(LLex, FDatabaseParams, LStoredFunction, false, false);
  FInternalSelecter->SetLockTablesInWriteMode(true);
  CheckStatementEnd(kSqlTokensAfterUpdateCode);
  if (!FInternalSelecter->FromTables().empty()) {
    FTableName = FInternalSelecter->FromTables().front()->TableName;
  }
}

void TVLRSQLDelete::ExecSQL(bool /*is_root*/, bool /*request_live*/, bool& /*read_only*/) {
  TToken first;
  first.Text = u"DELETE";
  RaiseNotAvailable(first);
}

void TVLRSQLDelete::UpdateParams(TVLRSQLParams& sql_params) {
  if (FInternalSelecter != nullptr) FInternalSelecter->UpdateParams(sql_params);
}

void TVLRSQLDelete::UpdateExpressionParams() {
  if (FInternalSelecter != nullptr) RebindInnerQuery(*FInternalSelecter);
}

std::unique_ptr<TVLRSQLCommand> TVLRSQLDelete::CreateCopy() const {
  return std::make_unique<TVLRSQLDelete>(nullptr, FDatabaseParams, LStoredFunction);
}

void TVLRSQLDelete::Assign(const TVLRSQLCommand* source) {
  TVLRSQLCommand::Assign(source);
  const auto& statement = static_cast<const TVLRSQLDelete&>(*source);
  FFullDelete = statement.FFullDelete;
  FInternalSelecter.reset();
  if (statement.FInternalSelecter != nullptr) {
    FInternalSelecter = std::make_unique<TVLRSQLSelect>(nullptr, FDatabaseParams, LStoredFunction, false, false);
    FInternalSelecter->Assign(statement.FInternalSelecter.get());
    FInternalSelecter->SetLockTablesInWriteMode(true);
  }
}

}  // namespace vlr
