// The transaction statements, run on the session of the statement's
// context:
//   START TRANSACTION
//   COMMIT [FLUSH | WORK]     (FLUSH also flushes the file buffers)
//   ROLLBACK [WORK]
// Each ends where its grammar ends (30246). The session's own failures
// (not connected, already started, the temporary database) pass through.
//
// Not thread-safe: a statement belongs to one processor or routine.
#pragma once

#include <memory>

#include "dbengine/sql/vlr_sql_command.h"

namespace vlr {

class TVLRStartTransaction final : public TVLRSQLCommand {
 public:
  // Made with the lexer on START.
  TVLRStartTransaction(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                       TVLRStoredFunction* stored_function);

  void Parse() override;
  void ExecSQL(bool is_root, bool request_live, bool& read_only) override;
  std::unique_ptr<TVLRSQLCommand> CreateCopy() const override;
  const char* ClassName() const override { return "TVLRStartTransaction"; }
};

class TVLRCommit final : public TVLRSQLCommand {
 public:
  // Made with the lexer on COMMIT.
  TVLRCommit(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params, TVLRStoredFunction* stored_function);

  void Parse() override;
  void ExecSQL(bool is_root, bool request_live, bool& read_only) override;
  std::unique_ptr<TVLRSQLCommand> CreateCopy() const override;
  void Assign(const TVLRSQLCommand* source) override;
  const char* ClassName() const override { return "TVLRCommit"; }

  bool FlushFileBuffers() const { return FFlushFileBuffers; }

 private:
  bool FFlushFileBuffers = false;
};

class TVLRRollback final : public TVLRSQLCommand {
 public:
  // Made with the lexer on ROLLBACK.
  TVLRRollback(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params, TVLRStoredFunction* stored_function);

  void Parse() override;
  void ExecSQL(bool is_root, bool request_live, bool& read_only) override;
  std::unique_ptr<TVLRSQLCommand> CreateCopy() const override;
  const char* ClassName() const override { return "TVLRRollback"; }
};

// The session a statement runs on: 20462 "Nil pointer occured" when its
// context has none.
TVLRBaseSession& StatementSession(const TVLRSQLDatabaseParams& database_params);

}  // namespace vlr
