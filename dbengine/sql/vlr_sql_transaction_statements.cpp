/*
 * Parses the three transaction statements and runs each as one call on the session found in its
 * database parameters. A constructor given a lexer parses at once; CreateCopy passes null instead,
 * so the new object stays unparsed and Assign brings over the state. Only COMMIT has state of its
 * own, the flush flag, which goes from Parse through ExecSQL to the session.
 */
#include "dbengine/sql/vlr_sql_transaction_statements.h"

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/sql/vlr_sql_messages.h"

namespace vlr {

TVLRBaseSession& StatementSession(const TVLRSQLDatabaseParams& database_params) {
  if (database_params.Session == nullptr) RaiseVLR(kSqlNoSessionCode, SSqlNilPointerOccured);
  return *database_params.Session;
}

// ---- START TRANSACTION ----

TVLRStartTransaction::TVLRStartTransaction(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                                           TVLRStoredFunction* stored_function)
    : TVLRSQLCommand(lexer, database_params, stored_function) {
  if (LLex != nullptr) Parse();
}

void TVLRStartTransaction::Parse() {
  ReadCurrentToken();
  // START with nothing after it raises 10845, START with a word other than TRANSACTION 10846.
  if (!ReadNextToken()) RaiseEndOfCommand(10845);
  if (!IsWord(rwTRANSACTION)) RaiseAtToken(10846, SSqlSQLTokenExpected);
  ReadNextToken();
  CheckStatementEnd();
}

void TVLRStartTransaction::ExecSQL(bool /*is_root*/, bool /*request_live*/, bool& /*read_only*/) {
  StatementSession(FDatabaseParams).StartTransaction();
}

std::unique_ptr<TVLRSQLCommand> TVLRStartTransaction::CreateCopy() const {
  return std::make_unique<TVLRStartTransaction>(nullptr, FDatabaseParams, LStoredFunction);
}

// ---- COMMIT ----

TVLRCommit::TVLRCommit(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                       TVLRStoredFunction* stored_function)
    : TVLRSQLCommand(lexer, database_params, stored_function) {
  if (LLex != nullptr) Parse();
}

void TVLRCommit::Parse() {
  ReadCurrentToken();
  // At the end of the command ReadNextToken gives false and the flag keeps its default. COMMIT
  // FLUSH sets it to true, COMMIT WORK to false.
  if (ReadNextToken() && (IsWord(rwFLUSH) || IsWord(rwWORK))) {
    // Taken before the next read, which replaces the token being tested.
    FFlushFileBuffers = IsWord(rwFLUSH);
    ReadNextToken();
  }
  CheckStatementEnd();
}

void TVLRCommit::ExecSQL(bool /*is_root*/, bool /*request_live*/, bool& /*read_only*/) {
  StatementSession(FDatabaseParams).Commit(FFlushFileBuffers);
}

std::unique_ptr<TVLRSQLCommand> TVLRCommit::CreateCopy() const {
  return std::make_unique<TVLRCommit>(nullptr, FDatabaseParams, LStoredFunction);
}

// The cast is unchecked: source must be a TVLRCommit.
void TVLRCommit::Assign(const TVLRSQLCommand* source) {
  TVLRSQLCommand::Assign(source);
  FFlushFileBuffers = static_cast<const TVLRCommit&>(*source).FFlushFileBuffers;
}

// ---- ROLLBACK ----

TVLRRollback::TVLRRollback(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                           TVLRStoredFunction* stored_function)
    : TVLRSQLCommand(lexer, database_params, stored_function) {
  if (LLex != nullptr) Parse();
}

void TVLRRollback::Parse() {
  ReadCurrentToken();
  // WORK changes nothing in the run; it is only stepped over so that CheckStatementEnd finds the
  // end.
  if (ReadNextToken() && IsWord(rwWORK)) ReadNextToken();
  CheckStatementEnd();
}

void TVLRRollback::ExecSQL(bool /*is_root*/, bool /*request_live*/, bool& /*read_only*/) {
  StatementSession(FDatabaseParams).Rollback();
}

std::unique_ptr<TVLRSQLCommand> TVLRRollback::CreateCopy() const {
  return std::make_unique<TVLRRollback>(nullptr, FDatabaseParams, LStoredFunction);
}

}  // namespace vlr
