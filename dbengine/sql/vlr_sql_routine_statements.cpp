/*
 * Implements the statements that create, drop, alter and execute stored functions. Parse reads
 * names, script text or arguments into the members, and ExecSQL later passes them to the session,
 * which does the actual work. What is kept between the two is mainly names and text, so a routine
 * is looked up when the statement runs. A constructor without a lexer skips parsing, and the copy
 * gets its contents from Assign. CREATE and EXECUTE need a local session even to parse, because
 * the session itself reads that part of the text.
 */
#include "dbengine/sql/vlr_sql_routine_statements.h"

#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/expressions/vlr_expressions.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_sql_params.h"
#include "dbengine/sql/vlr_sql_messages.h"
#include "dbengine/sql/vlr_stored_function.h"
#include "dbengine/sql/vlr_stored_function_messages.h"
#include "dbengine/sql/vlr_stored_function_parser.h"
#include "dbengine/tables/vlr_advanced_table_data.h"

namespace vlr {

namespace sql_routine_statements {

// The statement's session, which must be the local engine's: no session
// gives missing_code, another kind not_local_code.
TVLRBaseSession& LocalSession(const TVLRSQLDatabaseParams& database_params, int32_t missing_code,
                              int32_t not_local_code) {
  // Tested apart from the cast: dynamic_cast of a null pointer gives null too, so a missing
  // session would otherwise be reported under the wrong code.
  if (database_params.Session == nullptr) RaiseVLR(missing_code, SSfNoActiveSession);
  if (dynamic_cast<IVLRLocalSession*>(database_params.Session) == nullptr) {
    RaiseVLR(not_local_code, SSfNoActiveSession);
  }
  return *database_params.Session;
}

// Reports the token's type, text and position. It does not return, so the code after a failed name
// test can rely on having a name.
[[noreturn]] void RaiseTokenType(int32_t code, const TToken& token) {
  RaiseVLR(code, SSfInvalidTokenType, {TokenTypeName(token.TokenType), token.Text, token.LineNum, token.ColumnNum});
}

// Script text may come in either kind of quotes.
bool IsScriptToken(const TToken& token) {
  return token.TokenType == tktQuotedString || token.TokenType == tktBackQuotedString;
}

}  // namespace sql_routine_statements

// ---- CREATE ----

TVLRCreateStoredFunction::TVLRCreateStoredFunction(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                                                   TVLRStoredFunction* stored_function)
    : TVLRSQLCommand(lexer, database_params, stored_function) {
  if (LLex != nullptr) Parse();
}

TVLRCreateStoredFunction::~TVLRCreateStoredFunction() = default;

// The session fills both the parsed routine and its script text. The codes differ from those in
// ExecSQL, so an error tells whether the session was unsuitable at parsing or at running.
void TVLRCreateStoredFunction::Parse() {
  TVLRBaseSession& session = sql_routine_statements::LocalSession(FDatabaseParams, 12102, 12106);
  ReadCurrentToken();
  session.ParseStoredFunction(*LLex, Token, LCreateStoredFunction, FSQLScript);
  CheckStatementEnd(kTokensAfterProceduralStatementCode);
}

void TVLRCreateStoredFunction::ExecSQL(bool /*is_root*/, bool /*request_live*/, bool& /*read_only*/) {
  TVLRBaseSession& session = sql_routine_statements::LocalSession(FDatabaseParams, 12108, 12109);
  // The parsed routine is absent in a copy and after an earlier successful run. It is then built
  // again from FSQLScript, and a text that no longer parses gives 12103 with the parser's message.
  if (LCreateStoredFunction == nullptr) {
    WideString error;
    LCreateStoredFunction = TVLRStoredFunctionParser::ParseStoredFunctionText(&session, FSQLScript, error);
    if (LCreateStoredFunction == nullptr) RaiseVLR(12103, SSfErrorParsing, {error, FSQLScript});
  }
  session.CreateStoredFunction(LCreateStoredFunction, FSQLScript);
  // The parsed object serves one creation, so a second run parses the script afresh. The line is
  // not reached when the session throws.
  LCreateStoredFunction.reset();
}

std::unique_ptr<TVLRSQLCommand> TVLRCreateStoredFunction::CreateCopy() const {
  return std::make_unique<TVLRCreateStoredFunction>(nullptr, FDatabaseParams, LStoredFunction);
}

// Takes over the script alone. Dropping any parsed routine makes the copy build its own in ExecSQL
// instead of sharing the source's.
void TVLRCreateStoredFunction::Assign(const TVLRSQLCommand* source) {
  TVLRSQLCommand::Assign(source);
  FSQLScript = static_cast<const TVLRCreateStoredFunction&>(*source).FSQLScript;
  LCreateStoredFunction.reset();
}

// ---- DROP ----

TVLRDropStoredFunction::TVLRDropStoredFunction(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                                               TVLRStoredFunction* stored_function)
    : TVLRSQLCommand(lexer, database_params, stored_function) {
  if (LLex != nullptr) Parse();
}

// Starts on the word just before the name. The name is not looked up here, so a script can be
// parsed before the function it drops exists.
void TVLRDropStoredFunction::Parse() {
  ReadCurrentToken();
  if (!ReadNextToken()) RaiseVLR(12165, SSfFunctionNameExpected, {Token.LineNum, Token.ColumnNum});
  if (!IsNameToken(Token)) sql_routine_statements::RaiseTokenType(12162, Token);
  FFunctionName = Token.Text;
  // The name may be the last token, so a failed read is no error; the end check decides.
  ReadNextToken();
  CheckStatementEnd(kTokensAfterProceduralStatementCode);
}

void TVLRDropStoredFunction::ExecSQL(bool /*is_root*/, bool /*request_live*/, bool& /*read_only*/) {
  // The session is checked again at run time, under codes of its own.
  sql_routine_statements::LocalSession(FDatabaseParams, 12163, 12164).DropStoredFunction(FFunctionName);
}

std::unique_ptr<TVLRSQLCommand> TVLRDropStoredFunction::CreateCopy() const {
  return std::make_unique<TVLRDropStoredFunction>(nullptr, FDatabaseParams, LStoredFunction);
}

void TVLRDropStoredFunction::Assign(const TVLRSQLCommand* source) {
  TVLRSQLCommand::Assign(source);
  FFunctionName = static_cast<const TVLRDropStoredFunction&>(*source).FFunctionName;
}

// ---- ALTER ----

TVLRAlterStoredFunction::TVLRAlterStoredFunction(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                                                 TVLRStoredFunction* stored_function)
    : TVLRSQLCommand(lexer, database_params, stored_function) {
  if (LLex != nullptr) Parse();
}

// Accepts three forms after the name: MODIFY with a quoted script, RENAME TO with a new name, or
// the quoted script alone. For function f, "f MODIFY '...'" and "f '...'" leave the same members
// set. The script is stored unparsed, so mistakes in it do not show up here.
void TVLRAlterStoredFunction::Parse() {
  using sql_routine_statements::IsScriptToken;
  ReadCurrentToken();
  if (!ReadNextToken()) RaiseVLR(12210, SSfFunctionNameExpected, {Token.LineNum, Token.ColumnNum});
  if (!IsNameToken(Token)) sql_routine_statements::RaiseTokenType(12211, Token);
  FFunctionName = Token.Text;
  if (!ReadNextToken()) RaiseVLR(12212, SSfAlterTypeExpectedAt, {Token.LineNum, Token.ColumnNum});
  // The position of the word after the name, kept because ExecSQL has no token left to point at if
  // it must raise 12229.
  FErrLine = Token.LineNum;
  FErrColumn = Token.ColumnNum;
  if (IsWord(rwMODIFY)) {
    if (!ReadNextToken()) RaiseAtToken(12227, SSfNewScriptExpected);
    if (!IsScriptToken(Token)) RaiseAtToken(12228, SSfNewScriptExpected);
    FAlterType = atModifyFunction;
    FNewScript = Token.Text;
  } else if (IsWord(rwRENAME)) {
    // A missing token and a wrong word share one code here, and likewise for the new name below.
    if (!ReadNextToken() || !IsWord(rwTO)) RaiseAtToken(12213, SSfAlterTypeExpected);
    if (!ReadNextToken() || !IsNameToken(Token)) RaiseAtToken(12216, SSfNewNameExpected);
    FAlterType = atRenameFunction;
    FNewFunctionName = Token.Text;
  } else if (IsScriptToken(Token)) {
    // The string right after the name is the new text.
    FAlterType = atModifyFunction;
    FNewScript = Token.Text;
  } else if (Token.TokenType == tktReservedWord) {
    // Both remaining cases are refused with the same message; the code tells a reserved word
    // (12214) from other tokens (12215).
    RaiseAtToken(12214, SSfAlterTypeExpected);
  } else {
    RaiseAtToken(12215, SSfAlterTypeExpected);
  }
  ReadNextToken();
  CheckStatementEnd(kTokensAfterProceduralStatementCode);
}

// Asks for a session but, unlike CREATE and DROP, does not test that it is a local one. FAlterType
// selects which of the two new values is used.
void TVLRAlterStoredFunction::ExecSQL(bool /*is_root*/, bool /*request_live*/, bool& /*read_only*/) {
  if (FDatabaseParams.Session == nullptr) RaiseVLR(12217, SSqlNilPointerOccured);
  switch (FAlterType) {
    case atModifyFunction:
      FDatabaseParams.Session->AlterStoredFunction(FFunctionName, FNewScript);
      break;
    case atRenameFunction:
      FDatabaseParams.Session->AlterStoredFunctionRename(FFunctionName, FNewFunctionName);
      break;
    default:
      RaiseVLR(12229, SSfAlterTypeNotParsed, {FErrLine, FErrColumn});
  }
}

std::unique_ptr<TVLRSQLCommand> TVLRAlterStoredFunction::CreateCopy() const {
  return std::make_unique<TVLRAlterStoredFunction>(nullptr, FDatabaseParams, LStoredFunction);
}

// The error position is copied too, so a copy that raises 12229 still points into the source text.
void TVLRAlterStoredFunction::Assign(const TVLRSQLCommand* source) {
  TVLRSQLCommand::Assign(source);
  const auto& alter = static_cast<const TVLRAlterStoredFunction&>(*source);
  FFunctionName = alter.FFunctionName;
  FNewScript = alter.FNewScript;
  FNewFunctionName = alter.FNewFunctionName;
  FAlterType = alter.FAlterType;
  FErrLine = alter.FErrLine;
  FErrColumn = alter.FErrColumn;
}

// ---- EXECUTE ----

TVLRExecuteStoredFunction::TVLRExecuteStoredFunction(TVLRLexer* lexer,
                                                     const TVLRSQLDatabaseParams& database_params,
                                                     TVLRStoredFunction* stored_function)
    : TVLRSQLCommand(lexer, database_params, stored_function) {
  if (LLex != nullptr) Parse();
}

TVLRExecuteStoredFunction::~TVLRExecuteStoredFunction() = default;

void TVLRExecuteStoredFunction::Parse() {
  ReadCurrentToken();
  if (!ReadNextToken()) RaiseVLR(12178, SSfFunctionNameExpected, {Token.LineNum, Token.ColumnNum});
  if (!IsNameToken(Token)) sql_routine_statements::RaiseTokenType(12179, Token);
  // Kept because Token is handed to the session's parser below, while the errors must still name
  // the routine and where it stood.
  const TToken name = Token;
  TVLRBaseSession* session = FDatabaseParams.Session;
  if (session == nullptr || dynamic_cast<IVLRLocalSession*>(session) == nullptr) {
    RaiseVLR(12181, SSfNoDefaultSession, {name.Text, name.LineNum, name.ColumnNum});
  }
  // The routine must be found already at parsing, otherwise 12180. LStoredFunction is the routine
  // this statement stands in, not the one being called.
  TVLRStoredFunctionRef routine = session->ParseStoredFunctionParams(*LLex, LStoredFunction, Token, FParams);
  if (routine == nullptr) RaiseVLR(12180, SSfCallNotParsed, {name.Text, name.LineNum, name.ColumnNum});
  // Keeps the name as the routine itself gives it, not as typed, and lets go of the routine.
  FFunctionName = routine->FunctionName();
  CheckStatementEnd(kTokensAfterProceduralStatementCode);
}

void TVLRExecuteStoredFunction::UpdateParams(const TVLRSQLParams& sql_params) {
  // Without an argument list there are no parameter nodes to fill.
  if (FParams != nullptr) SetParamNodeValues(*FParams, sql_params);
}

void TVLRExecuteStoredFunction::ExecSQL(bool /*is_root*/, bool /*request_live*/, bool& /*read_only*/) {
  TVLRBaseSession* session = FDatabaseParams.Session;
  if (session == nullptr) RaiseVLR(12182, SSqlNilPointerOccured);
  if (FParams != nullptr) TakeQueryParamValues(*FParams);
  // Found again each run: the routine may have been dropped or altered
  // since the statement was parsed.
  const TVLRStoredFunctionRef routine = session->GetStoredFunctionByName(FFunctionName);
  if (routine == nullptr) RaiseVLR(12472, SCannotFindFunction, {FFunctionName});
  const int32_t argument_count = FParams == nullptr ? 0 : FParams->GetCount();
  // The count can be out of date if the routine was altered after parsing: three parsed arguments
  // against two parameters now raise 12119. Fewer arguments than parameters are passed on to Call.
  if (argument_count > routine->ParamCount()) {
    RaiseVLR(12119, SInvalidRoutineParamCount, {routine->FunctionName(), argument_count, routine->ParamCount()});
  }
  // Arguments are evaluated when Call asks for them, not beforehand. The function captures locals
  // by reference, so it must not be used after Call returns, and it expects i below
  // argument_count: with no argument list FParams is null.
  routine->Call(
      session, argument_count,
      [&](int32_t i) {
        TVLRExpression* argument = FParams->GetValue(i);
        // Set for each argument at run time, since Assign passes neither session nor parameters to
        // the copied list.
        argument->SetSession(session);
        argument->SetParams(LParams);
        return static_cast<const TVLRVariant*>(argument->GetValue(true));
      },
      nullptr);
}

// Binds the arguments to the routine that contains this statement, so names in them are resolved
// there and not in the called routine.
void TVLRExecuteStoredFunction::UpdateExpressionParams() {
  if (FParams == nullptr) return;
  for (int32_t i = 0; i < FParams->GetCount(); ++i) {
    TVLRExpression* argument = FParams->GetValue(i);
    argument->SetStoredFunction(LStoredFunction);
    argument->SetSession(FDatabaseParams.Session);
    argument->SetParams(LParams);
    argument->UpdateExpressionParams();
  }
}

// Looks at the arguments alone; a call without any can run again.
bool TVLRExecuteStoredFunction::CanRunAgain() const {
  for (int32_t i = 0; FParams != nullptr && i < FParams->GetCount(); ++i) {
    if (!KeepsNoRunState(FParams->GetValue(i))) return false;
  }
  return true;
}

// Clears what the arguments kept from the last run, after the base class has reset its own state.
void TVLRExecuteStoredFunction::ResetForNextRun() {
  TVLRSQLCommand::ResetForNextRun();
  for (int32_t i = 0; FParams != nullptr && i < FParams->GetCount(); ++i) FParams->GetValue(i)->ResetRunningState();
}

std::unique_ptr<TVLRSQLCommand> TVLRExecuteStoredFunction::CreateCopy() const {
  return std::make_unique<TVLRExecuteStoredFunction>(nullptr, FDatabaseParams, LStoredFunction);
}

// The argument list is duplicated so that two copies of the statement can evaluate theirs
// separately. The earlier list is dropped first, so a source without arguments leaves none here.
// The source must be an EXECUTE statement, as the cast is unchecked.
void TVLRExecuteStoredFunction::Assign(const TVLRSQLCommand* source) {
  TVLRSQLCommand::Assign(source);
  const auto& execute = static_cast<const TVLRExecuteStoredFunction&>(*source);
  FFunctionName = execute.FFunctionName;
  FParams.reset();
  if (execute.FParams != nullptr) {
    FParams = std::make_unique<TVLRStoredFunctionCallParams>();
    FParams->Assign(execute.FParams.get());
  }
}

}  // namespace vlr
