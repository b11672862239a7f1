// The procedural statements of scripts and routine bodies:
//   name := expression      (a routine's parameter, variable or RESULT, or
//                            a session variable "@name")
//   BEGIN statement; ... END (nested blocks add their statements to one
//                            list)
//   IF condition THEN statement [ELSE statement]
// A statement that IF's THEN holds may end at its ELSE, one inside a block
// at the block's END; otherwise each ends where its grammar ends (20522).
// Nested blocks and IFs count toward the parsers' depth limit (20420).
//
// Not thread-safe: a statement belongs to one processor or routine; a
// routine runs a copy of each per call.
#pragma once

#include <memory>
#include <vector>

#include "dbengine/expressions/vlr_expr_node.h"
#include "dbengine/sql/vlr_sql_command.h"

namespace vlr {

class TVLRExpression;

class TVLRSQLAssign final : public TVLRSQLCommand {
 public:
  // Made with the lexer on the variable's name.
  TVLRSQLAssign(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params, TVLRStoredFunction* stored_function);
  ~TVLRSQLAssign() override;

  // 12056/12058/12060 at the end of the command, 12057 for no name, 12055
  // for a name the routine does not declare, 12059 without ":=".
  void Parse() override;
  void UpdateParams(const TVLRSQLParams& sql_params) override;
  // The variable takes a copy of the value, its type included.
  void ExecSQL(bool is_root, bool request_live, bool& read_only) override;
  void UpdateExpressionParams() override;
  std::unique_ptr<TVLRSQLCommand> CreateCopy() const override;
  void Assign(const TVLRSQLCommand* source) override;
  const char* ClassName() const override { return "TVLRSQLAssign"; }
  bool CanRunAgain() const override;
  void ResetForNextRun() override;

 private:
  TVLRExprNodePtr FVariable;
  std::unique_ptr<TVLRExpression> FExpression;
};

class TVLRRSQLBeginEndCommandsBlock final : public TVLRSQLCommand {
 public:
  // Made with the lexer on BEGIN.
  TVLRRSQLBeginEndCommandsBlock(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                                TVLRStoredFunction* stored_function);
  ~TVLRRSQLBeginEndCommandsBlock() override;

  void UpdateParams(const TVLRSQLParams& sql_params) override;
  // 12240 without BEGIN, 12239 for a statement that cannot be parsed, 12245
  // when the text ends before the balancing END.
  void Parse() override;
  void ExecSQL(bool is_root, bool request_live, bool& read_only) override;
  void UpdateExpressionParams() override;
  std::unique_ptr<TVLRSQLCommand> CreateCopy() const override;
  void Assign(const TVLRSQLCommand* source) override;
  const char* ClassName() const override { return "TVLRRSQLBeginEndCommandsBlock"; }
  bool CanRunAgain() const override;
  void ResetForNextRun() override;

 private:
  std::vector<std::unique_ptr<TVLRSQLCommand>> FCommands;
};

class TVLRSQLIfThenElse final : public TVLRSQLCommand {
 public:
  // Made with the lexer on IF.
  TVLRSQLIfThenElse(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                    TVLRStoredFunction* stored_function);
  ~TVLRSQLIfThenElse() override;

  // The condition's and both branches' parameter nodes.
  void UpdateParams(const TVLRSQLParams& sql_params) override;
  // 12231/12233/12235/12242 at the end of the command, 12232 without IF,
  // 12234 without THEN.
  void Parse() override;
  void ExecSQL(bool is_root, bool request_live, bool& read_only) override;
  void UpdateExpressionParams() override;
  std::unique_ptr<TVLRSQLCommand> CreateCopy() const override;
  void Assign(const TVLRSQLCommand* source) override;
  const char* ClassName() const override { return "TVLRSQLIfThenElse"; }
  bool CanRunAgain() const override;
  void ResetForNextRun() override;

 private:
  std::unique_ptr<TVLRSQLCommand> ParseInnerStatement();

  std::unique_ptr<TVLRExpression> FIfCondition;
  std::unique_ptr<TVLRSQLCommand> FThenCommand;
  std::unique_ptr<TVLRSQLCommand> FElseCommand;
};

}  // namespace vlr
