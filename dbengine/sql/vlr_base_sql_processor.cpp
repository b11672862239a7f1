/*
 * Turns the first word or two of a command into the matching statement object. ParseSQLCommand
 * receives the lexer and its current token, picks a class, and hands that class's constructor the
 * same lexer, the default database parameters and the stored function. For CREATE, DROP, ALTER,
 * EXECUTE and EMPTY the second word is read first, so those statements start with the lexer on it.
 * After construction the function checks that the text is used up, then passes the new current
 * token back to the caller. FDefaultDatabaseParams is shared state: its session is set once in the
 * constructor, its case setting anew for each command.
 */
#include "dbengine/sql/vlr_base_sql_processor.h"

#include <initializer_list>

#include "dbengine/foundation/vlr_constants.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/sql/vlr_ddl_alter_table.h"
#include "dbengine/sql/vlr_ddl_index_statements.h"
#include "dbengine/sql/vlr_ddl_table_statements.h"
#include "dbengine/sql/vlr_ddl_view_statements.h"
#include "dbengine/sql/vlr_database_management.h"
#include "dbengine/sql/vlr_sql_insert.h"
#include "dbengine/sql/vlr_sql_transaction_statements.h"
#include "dbengine/sql/vlr_sql_update.h"
#include "dbengine/sql/vlr_sql_command.h"
#include "dbengine/sql/vlr_sql_messages.h"
#include "dbengine/sql/vlr_sql_procedural_statements.h"
#include "dbengine/sql/vlr_sql_routine_statements.h"
#include "dbengine/sql/vlr_sql_union.h"

namespace vlr {

namespace base_sql_processor {

// The token's text, line and column fill the message's placeholders, so the error points at the
// offending word. It never returns, which lets callers go on without handling a bad token.
[[noreturn]] void RaiseAt(int32_t code, const char16_t* message, const TToken& token) {
  RaiseVLR(code, message, {token.Text, token.LineNum, token.ColumnNum});
}

// The second word of a two-word command: missing raises end_code at the
// first word, one outside words raises keyword_code naming it.
void ReadSecondWord(TVLRLexer& lexer, TToken& token, std::initializer_list<TReservedWord> words, int32_t keyword_code,
                    int32_t end_code) {
  // On success token now holds the second word, replacing the first. Callers rely on this when
  // they branch on token.ReservedWord afterwards.
  if (!lexer.GetNextToken(token)) RaiseVLR(end_code, SSqlUnexpectedEndOfCommand, {token.LineNum, token.ColumnNum});
  for (TReservedWord word : words) {
    if (IsReservedWord(token, word)) return;
  }
  RaiseAt(keyword_code, SSqlObjectTypeKeywordExpected, token);
}

}  // namespace base_sql_processor

// The parameters are reset to their defaults before the session is put in, so nothing but the
// session is preset for the statements made later.
TVLRBaseSQLProcessor::TVLRBaseSQLProcessor(TVLRStoredFunction* stored_function, TVLRBaseSession* session)
    : LStoredFunction(stored_function) {
  FDefaultDatabaseParams = TVLRSQLDatabaseParams{};
  FDefaultDatabaseParams.Session = session;
}

std::unique_ptr<TVLRSQLCommand> TVLRBaseSQLProcessor::ParseSQLCommand(TVLRLexer& lexer, TToken& token) {
  using base_sql_processor::ReadSecondWord;
  // Copied on every call, because the setting may have changed since the last command and the
  // statement gets it only through these parameters.
  FDefaultDatabaseParams.CaseInsensitive = FCaseInsensitive;
  const TToken first = token;
  std::unique_ptr<TVLRSQLCommand> query;
  // RESULT is a reserved word but can also be an assignment target, so it is sent here and kept
  // out of the switch.
  if (token.TokenType != tktReservedWord || token.ReservedWord == rwRESULT) {
    TToken next;
    // Only looks ahead, so the lexer stays on the target name and the assignment can read it
    // itself. For "x := 5" the current token is still x when TVLRSQLAssign is made.
    if (lexer.LookNextToken(next) && next.TokenType == tktAssign) {
      query = std::make_unique<TVLRSQLAssign>(&lexer, FDefaultDatabaseParams, LStoredFunction);
    } else {
      // Without ":=" only an opening parenthesis can start a command here, as in "(SELECT ...)
      // UNION ...". A plain name, or RESULT alone, raises 30154.
      if (token.TokenType != tktLeftParenthesis) base_sql_processor::RaiseAt(30154, SSqlSQLTokenExpected, token);
      query = std::make_unique<TVLRSQLUnion>(&lexer, FDefaultDatabaseParams, LStoredFunction, false);
    }
  } else {
    switch (token.ReservedWord) {
      case rwSELECT:
      case rwGET:
        // TVLRSQLUnion is the entry for every query, including a single SELECT with no UNION in
        // it.
        query = std::make_unique<TVLRSQLUnion>(&lexer, FDefaultDatabaseParams, LStoredFunction, false);
        break;
      case rwSTART:
        query = std::make_unique<TVLRStartTransaction>(&lexer, FDefaultDatabaseParams, LStoredFunction);
        break;
      case rwCOMMIT:
        query = std::make_unique<TVLRCommit>(&lexer, FDefaultDatabaseParams, LStoredFunction);
        break;
      case rwROLLBACK:
        query = std::make_unique<TVLRRollback>(&lexer, FDefaultDatabaseParams, LStoredFunction);
        break;
      case rwINSERT:
        query = std::make_unique<TVLRSQLInsert>(&lexer, FDefaultDatabaseParams, LStoredFunction);
        break;
      case rwUPDATE:
        query = std::make_unique<TVLRSQLUpdate>(&lexer, FDefaultDatabaseParams, LStoredFunction);
        break;
      case rwDELETE:
        query = std::make_unique<TVLRSQLDelete>(&lexer, FDefaultDatabaseParams, LStoredFunction);
        break;
      case rwIF:
        query = std::make_unique<TVLRSQLIfThenElse>(&lexer, FDefaultDatabaseParams, LStoredFunction);
        break;
      case rwBEGIN:
        query = std::make_unique<TVLRRSQLBeginEndCommandsBlock>(&lexer, FDefaultDatabaseParams, LStoredFunction);
        break;
      case rwCREATE:
        // This list must match the branches below: the final else takes whatever is left, which is
        // FUNCTION or PROCEDURE. A word added here without its own branch would be parsed as a
        // routine.
        ReadSecondWord(lexer, token, {rwTABLE, rwUNIQUE, rwINDEX, rwVIEW, rwDATABASE, rwFUNCTION, rwPROCEDURE},
                       30147, 30148);
        if (token.ReservedWord == rwTABLE) {
          query = std::make_unique<TVLRDDLCreateTable>(&lexer, FDefaultDatabaseParams, LStoredFunction);
        } else if (token.ReservedWord == rwUNIQUE || token.ReservedWord == rwINDEX) {
          // CREATE UNIQUE and CREATE INDEX share one class. The lexer is still on UNIQUE or INDEX,
          // so the statement can tell them apart.
          query = std::make_unique<TVLRDDLCreateIndex>(&lexer, FDefaultDatabaseParams, LStoredFunction);
        } else if (token.ReservedWord == rwVIEW) {
          query = std::make_unique<TVLRDDLCreateView>(&lexer, FDefaultDatabaseParams, LStoredFunction);
        } else if (token.ReservedWord == rwDATABASE) {
          query = std::make_unique<TVLRCreateDatabase>(&lexer, FDefaultDatabaseParams, LStoredFunction);
        } else {
          query = std::make_unique<TVLRCreateStoredFunction>(&lexer, FDefaultDatabaseParams, LStoredFunction);
        }
        break;
      case rwDROP:
        ReadSecondWord(lexer, token, {rwTABLE, rwVIEW, rwINDEX, rwDATABASE, rwFUNCTION, rwPROCEDURE}, 30149, 30150);
        if (token.ReservedWord == rwTABLE) {
          query = std::make_unique<TVLRDDLDropTable>(&lexer, FDefaultDatabaseParams, LStoredFunction);
        } else if (token.ReservedWord == rwINDEX) {
          query = std::make_unique<TVLRDDLDropIndex>(&lexer, FDefaultDatabaseParams, LStoredFunction);
        } else if (token.ReservedWord == rwVIEW) {
          query = std::make_unique<TVLRDDLDropView>(&lexer, FDefaultDatabaseParams, LStoredFunction);
        } else if (token.ReservedWord == rwDATABASE) {
          query = std::make_unique<TVLRDropDatabase>(&lexer, FDefaultDatabaseParams, LStoredFunction);
        } else {
          query = std::make_unique<TVLRDropStoredFunction>(&lexer, FDefaultDatabaseParams, LStoredFunction);
        }
        break;
      case rwALTER:
        ReadSecondWord(lexer, token, {rwTABLE, rwFUNCTION, rwPROCEDURE}, 30151, 30152);
        // With TABLE excluded, only FUNCTION or PROCEDURE can remain, as ReadSecondWord has
        // already refused other words.
        if (token.ReservedWord != rwTABLE) {
          query = std::make_unique<TVLRAlterStoredFunction>(&lexer, FDefaultDatabaseParams, LStoredFunction);
        } else {
          query = std::make_unique<TVLRDDLAlterTable>(&lexer, FDefaultDatabaseParams, LStoredFunction);
        }
        break;
      case rwEXECUTE:
        ReadSecondWord(lexer, token, {rwFUNCTION, rwPROCEDURE}, 12176, 12177);
        query = std::make_unique<TVLRExecuteStoredFunction>(&lexer, FDefaultDatabaseParams, LStoredFunction);
        break;
      case rwEMPTY:
        ReadSecondWord(lexer, token, {rwTABLE}, 12459, 12460);
        query = std::make_unique<TVLRDDLEmptyTable>(&lexer, FDefaultDatabaseParams, LStoredFunction);
        break;
      case rwRENAME:
        if (!lexer.GetNextToken(token)) RaiseVLR(30353, SSqlUnexpectedEndOfCommand, {token.LineNum, token.ColumnNum});
        // TABLE is optional, and skipping it brings both forms to the same place: "RENAME TABLE a
        // TO b" and "RENAME a TO b" both reach the statement with the lexer on a. The result is
        // not tested here; the statement's Parse raises 30354 if it cannot read a current token.
        if (IsReservedWord(token, rwTABLE)) lexer.GetNextToken(token);
        query = std::make_unique<TVLRDDLRenameTable>(&lexer, FDefaultDatabaseParams, LStoredFunction);
        break;
      default:
        base_sql_processor::RaiseAt(30153, SSqlSQLTokenExpected, token);
    }
  }
  // A query ends where its command ends: a word left over (a misspelt
  // WHERE, an unknown LIMIT) must not be taken silently.
  TToken rest;
  // The constructors above have already parsed their text, so the current token is the first one
  // they did not take. Both the processor's own switch and the lexer's must be on for the check to
  // run.
  if (FCheckStatementEnd && lexer.StatementEndChecks() && lexer.GetCurrentToken(rest) && !lexer.EndsStatement(rest)) {
    RaiseVLR(kSqlTokensAfterQueryCode, SUnexpectedToken, {rest.Text, rest.LineNum, rest.ColumnNum});
  }
  // The caller's token still holds the command's first or second word, so it is refreshed to where
  // the lexer now stands.
  lexer.GetCurrentToken(token);
  return query;
}

}  // namespace vlr
