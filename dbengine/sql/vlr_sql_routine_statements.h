// The statements that make, change and run stored routines, through the
// statement's session and its database's stored-function manager:
//   CREATE FUNCTION|PROCEDURE ...          (the routine's whole text)
//   DROP FUNCTION|PROCEDURE name
//   ALTER FUNCTION|PROCEDURE name MODIFY 'text' | 'text' | RENAME TO name
//   EXECUTE FUNCTION|PROCEDURE name [(arguments)]
// Each is made with the lexer on FUNCTION or PROCEDURE and ends where its
// grammar ends (20522).
//
// A CREATE hands its parsed routine to the manager when it runs; run again,
// or as a copy, it parses its text anew, so no two statements share a
// routine. EXECUTE finds its routine by name each time it runs (one dropped
// since: 12472), as a call in an expression does.
//
// Not thread-safe: a statement belongs to one processor or routine.
#pragma once

#include <memory>

#include "dbengine/sql/vlr_ddl_alter_table.h"
#include "dbengine/sql/vlr_sql_command.h"

namespace vlr {

class TVLRStoredFunctionCallParams;

// TAlterType (atModifyFunction, atRenameFunction; atAdd until parsed) is
// the ALTER statements' shared enumeration.

class TVLRCreateStoredFunction final : public TVLRSQLCommand {
 public:
  TVLRCreateStoredFunction(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                           TVLRStoredFunction* stored_function);
  ~TVLRCreateStoredFunction() override;

  // 12102/12106 without a local session; 12103/12112 from the parse.
  void Parse() override;
  // 12108/12109 without a local session; 12175 for a name in use.
  void ExecSQL(bool is_root, bool request_live, bool& read_only) override;
  std::unique_ptr<TVLRSQLCommand> CreateCopy() const override;
  // The text only.
  void Assign(const TVLRSQLCommand* source) override;
  const char* ClassName() const override { return "TVLRCreateStoredFunction"; }

  const WideString& SQLScript() const { return FSQLScript; }
  bool HoldsRoutine() const { return LCreateStoredFunction != nullptr; }

 private:
  TVLRStoredFunctionRef LCreateStoredFunction;
  WideString FSQLScript;
};

class TVLRDropStoredFunction final : public TVLRSQLCommand {
 public:
  TVLRDropStoredFunction(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                         TVLRStoredFunction* stored_function);

  // 12165 without a name, 12162 for a token that is none.
  void Parse() override;
  // 12163/12164 without a local session; 12085 for an unknown name.
  void ExecSQL(bool is_root, bool request_live, bool& read_only) override;
  std::unique_ptr<TVLRSQLCommand> CreateCopy() const override;
  void Assign(const TVLRSQLCommand* source) override;
  const char* ClassName() const override { return "TVLRDropStoredFunction"; }

 private:
  WideString FFunctionName;
};

class TVLRAlterStoredFunction final : public TVLRSQLCommand {
 public:
  TVLRAlterStoredFunction(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                          TVLRStoredFunction* stored_function);

  // 12210-12228 as the form goes wrong (see the .cpp).
  void Parse() override;
  // 12217 without a session; 12229 for a form not parsed.
  void ExecSQL(bool is_root, bool request_live, bool& read_only) override;
  std::unique_ptr<TVLRSQLCommand> CreateCopy() const override;
  void Assign(const TVLRSQLCommand* source) override;
  const char* ClassName() const override { return "TVLRAlterStoredFunction"; }

 private:
  WideString FFunctionName;
  WideString FNewScript;
  WideString FNewFunctionName;
  TAlterType FAlterType = atAdd;
  int32_t FErrLine = 0;
  int32_t FErrColumn = 0;
};

class TVLRExecuteStoredFunction final : public TVLRSQLCommand {
 public:
  TVLRExecuteStoredFunction(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                            TVLRStoredFunction* stored_function);
  ~TVLRExecuteStoredFunction() override;

  // 12178 without a name, 12179 for a token that is none, 12180 when no
  // routine has it, 12181 without a local session; the arguments' errors.
  void Parse() override;
  // The arguments' parameter nodes.
  void UpdateParams(const TVLRSQLParams& sql_params) override;
  // 12182 without a session, 12472 when no routine has the name now, 12119
  // for more arguments than it has parameters now, 12118 for a function.
  void ExecSQL(bool is_root, bool request_live, bool& read_only) override;
  void UpdateExpressionParams() override;
  std::unique_ptr<TVLRSQLCommand> CreateCopy() const override;
  void Assign(const TVLRSQLCommand* source) override;
  const char* ClassName() const override { return "TVLRExecuteStoredFunction"; }
  bool CanRunAgain() const override;
  void ResetForNextRun() override;

 private:
  WideString FFunctionName;
  std::unique_ptr<TVLRStoredFunctionCallParams> FParams;
};

}  // namespace vlr
