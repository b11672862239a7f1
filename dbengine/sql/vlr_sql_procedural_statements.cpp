/*
 * Parses and runs three procedural statements: the assignment, the BEGIN ... END block and IF. A
 * constructor given a lexer parses at once; one given null makes an empty shell for Assign to
 * fill, which is what CreateCopy relies on. Block and IF hand their inner statements to a
 * temporary processor on the same lexer, and tell the lexer for that stretch which word may close
 * a statement. The result is a tree of owned commands, and running, parameter updates, copying and
 * resetting walk down it. Expressions get their session and parameters again just before they are
 * evaluated, so a copy works with its own.
 */
#include "dbengine/sql/vlr_sql_procedural_statements.h"

#include "dbengine/expressions/vlr_expr_node_variable.h"
#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/sql/vlr_base_sql_processor.h"
#include "dbengine/sql/vlr_sql_messages.h"
#include "dbengine/sql/vlr_stored_function.h"
#include "dbengine/sql/vlr_stored_function_messages.h"

namespace vlr {

namespace sql_procedural_statements {

// A word that ends a statement while the object lives.
class TEndWordScope {
 public:
  // The 1 added here is matched by the -1 of the destructor, also when a parse error is thrown
  // through the scope. Nested scopes on the same word therefore balance out.
  TEndWordScope(TVLRLexer& lexer, TReservedWord word) : FLexer(lexer), FWord(word) {
    lexer.AddStatementEndWord(word, 1);
  }
  ~TEndWordScope() { FLexer.AddStatementEndWord(FWord, -1); }
  // A copy would take the word away twice after adding it once.
  TEndWordScope(const TEndWordScope&) = delete;
  TEndWordScope& operator=(const TEndWordScope&) = delete;

 private:
  // Held by reference, so the scope has to end before the lexer does.
  TVLRLexer& FLexer;
  TReservedWord FWord;
};

// A processor of the statements inside a compound statement: same routine,
// session and end checks.
std::unique_ptr<TVLRSQLCommand> ParseInner(TVLRLexer& lexer, TToken& token, TVLRStoredFunction* routine,
                                           const TVLRSQLDatabaseParams& database_params) {
  // The processor lives for this call, while the parsed command passes to the caller. The result
  // may be null, which both callers turn into error 12239.
  TVLRBaseSQLProcessor processor(routine, database_params.Session);
  processor.DefaultDatabaseParams() = database_params;
  processor.SetCaseInsensitive(database_params.CaseInsensitive);
  processor.SetCheckStatementEnd(lexer.StatementEndChecks());
  return processor.ParseSQLCommand(lexer, token);
}

}  // namespace sql_procedural_statements

// ---- name := expression ----

TVLRSQLAssign::TVLRSQLAssign(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                             TVLRStoredFunction* stored_function)
    : TVLRSQLCommand(lexer, database_params, stored_function) {
  if (LLex != nullptr) Parse();
}

TVLRSQLAssign::~TVLRSQLAssign() = default;

void TVLRSQLAssign::Parse() {
  if (!ReadCurrentToken()) RaiseEndOfCommand(12056);
  if (Token.TokenType != tktString && !IsWord(rwRESULT)) RaiseAtToken(12057, SSfVariableNameExpected);
  // Copied, because the reads that follow overwrite Token while the name is still needed for the
  // lookup and its error.
  const TToken name = Token;
  if (!ReadNextToken()) RaiseEndOfCommand(12058);
  if (Token.TokenType != tktAssign) RaiseTokenExpected(12059, u":=");
  if (!ReadNextToken()) RaiseEndOfCommand(12060);
  // Made before the variable, whose node takes this expression as its first argument. Its text is
  // parsed after the target is settled, so an undeclared name gives 12055 even if the right side
  // is faulty too.
  FExpression = NewExpression();
  // "@total" is taken as a session variable: it needs no routine and gets index -1. The empty test
  // comes first because name.Text[0] is read next.
  if (!name.Text.empty() && name.Text[0] == u'@') {
    FVariable = std::make_unique<TVLRExprNodeVariable>(FExpression.get(), name.Text, nullptr, -1);
  } else {
    // Outside a routine the index stays -1, so there a plain name ends in 12055. RESULT goes
    // through this same lookup.
    const int32_t index = LStoredFunction == nullptr ? -1 : LStoredFunction->GetParamIndex(name.Text);
    if (index < 0) RaiseVLR(12055, SSfVariableNotDefined, {name.Text});
    FVariable = std::make_unique<TVLRExprNodeVariable>(FExpression.get(), name.Text, LStoredFunction, index);
  }
  FExpression->ParseForValueExpression(*LLex);
  CheckStatementEnd(kTokensAfterProceduralStatementCode);
}

void TVLRSQLAssign::UpdateParams(const TVLRSQLParams& sql_params) { SetParamNodeValues(FExpression.get(), sql_params); }

// The right side is evaluated before the target is touched. With i at 4, "i := i + 1" reads the
// old 4, gets 5 and then stores it.
void TVLRSQLAssign::ExecSQL(bool /*is_root*/, bool /*request_live*/, bool& /*read_only*/) {
  TakeQueryParamValues(FExpression.get());
  FExpression->SetSession(FDatabaseParams.Session);
  FExpression->SetParams(LParams);
  TVLRVariant* value = FExpression->GetValue(true);
  TVLRVariant* target = FVariable->GetDataValue();
  if (value == nullptr) {
    // An expression that yields no value empties the variable instead of leaving its earlier
    // contents.
    target->Clear(bftUnknown);
  } else {
    target->Assign(value, true);
  }
}

void TVLRSQLAssign::UpdateExpressionParams() {
  // A shell from CreateCopy has no expression until Assign has run.
  if (FExpression == nullptr) return;
  FExpression->SetStoredFunction(LStoredFunction);
  FExpression->SetParams(LParams);
  FExpression->SetSession(FDatabaseParams.Session);
  FExpression->UpdateExpressionParams();
}

std::unique_ptr<TVLRSQLCommand> TVLRSQLAssign::CreateCopy() const {
  return std::make_unique<TVLRSQLAssign>(nullptr, FDatabaseParams, LStoredFunction);
}

// The source must be a TVLRSQLAssign that has been parsed or filled: the cast is unchecked and
// both of its members are dereferenced.
void TVLRSQLAssign::Assign(const TVLRSQLCommand* source) {
  TVLRSQLCommand::Assign(source);
  const auto& assign = static_cast<const TVLRSQLAssign&>(*source);
  // The old node was made for the old expression, so it goes before that expression is replaced.
  FVariable.reset();
  FExpression = std::make_unique<TVLRExpression>(FDatabaseParams.Session, LParams);
  FExpression->Assign(*assign.FExpression, true);
  // The copied node is bound to the new expression, not to the one the source owns.
  FVariable = assign.FVariable->MakeCopy(FExpression.get());
}

// The answer depends on the expression alone; the target variable is not asked.
bool TVLRSQLAssign::CanRunAgain() const { return KeepsNoRunState(FExpression.get()); }

void TVLRSQLAssign::ResetForNextRun() {
  TVLRSQLCommand::ResetForNextRun();
  if (FExpression != nullptr) FExpression->ResetRunningState();
}

// ---- BEGIN ... END ----

TVLRRSQLBeginEndCommandsBlock::TVLRRSQLBeginEndCommandsBlock(TVLRLexer* lexer,
                                                             const TVLRSQLDatabaseParams& database_params,
                                                             TVLRStoredFunction* stored_function)
    : TVLRSQLCommand(lexer, database_params, stored_function) {
  if (LLex != nullptr) Parse();
}

TVLRRSQLBeginEndCommandsBlock::~TVLRRSQLBeginEndCommandsBlock() = default;

void TVLRRSQLBeginEndCommandsBlock::Parse() {
  ReadCurrentToken();
  if (!IsWord(rwBEGIN)) RaiseTokenExpected(12240, u"BEGIN");
  // Stays in force until Parse returns, so a single registration serves this block and the blocks
  // flattened into it.
  sql_procedural_statements::TEndWordScope end_word(*LLex, rwEND);
  // Each open BEGIN is one level toward the parsers' limit.
  std::vector<std::unique_ptr<TVLRParseLevel>> levels;
  levels.push_back(std::make_unique<TVLRParseLevel>(*LLex, Token));
  // The next token, in the next command when this one ends.
  auto next_token = [this] {
    if (ReadNextToken()) return;
    if (!LLex->GetNextCommand() || !ReadCurrentToken()) RaiseEndOfCommand(12245);
  };
  next_token();
  // The depth of levels decides when the block ends. For "BEGIN a := 1; BEGIN b := 2; END; END" it
  // goes 1, 2, 1, 0, and FCommands ends up with the two assignments in text order. A nested BEGIN
  // met here makes no command of its own.
  while (!levels.empty()) {
    if (IsWord(rwBEGIN)) {
      levels.push_back(std::make_unique<TVLRParseLevel>(*LLex, Token));
      next_token();
    } else if (IsWord(rwEND)) {
      levels.pop_back();
      // After the balancing END nothing more is required. Reading on here regardless would raise
      // 12245 for a block that is the last thing in the text.
      if (!levels.empty()) next_token();
    } else {
      std::unique_ptr<TVLRSQLCommand> command =
          sql_procedural_statements::ParseInner(*LLex, Token, LStoredFunction, FDatabaseParams);
      if (command == nullptr) RaiseAtToken(12239, SSfCannotParseCommand);
      FCommands.push_back(std::move(command));
      // The inner statement may have used up its command, up to the separator. The loop needs a
      // token to look at, so it moves to the next command, and running out of text here means END
      // is missing.
      if (!ReadCurrentToken()) {
        if (!LLex->GetNextCommand() || !ReadCurrentToken()) RaiseEndOfCommand(12245);
      }
    }
  }
  // The result is ignored since the text may end after END; the check below judges whatever token
  // does follow.
  ReadNextToken();
  CheckStatementEnd(kTokensAfterProceduralStatementCode);
}

// Runs the commands in order with the same read_only flag passed to each. An exception from one
// leaves the later ones unrun.
void TVLRRSQLBeginEndCommandsBlock::ExecSQL(bool is_root, bool request_live, bool& read_only) {
  for (const std::unique_ptr<TVLRSQLCommand>& command : FCommands) {
    if (command == nullptr) RaiseVLR(12241, SSqlNilPointerOccured);
    command->ExecSQL(is_root, request_live, read_only);
    // Sums over the block: from 0, commands that affect 3 and 2 rows give 5.
    FRowsAffected += command->RowsAffected();
  }
}

void TVLRRSQLBeginEndCommandsBlock::UpdateParams(const TVLRSQLParams& sql_params) {
  for (const std::unique_ptr<TVLRSQLCommand>& command : FCommands) command->UpdateParams(sql_params);
}

void TVLRRSQLBeginEndCommandsBlock::UpdateExpressionParams() {
  for (const std::unique_ptr<TVLRSQLCommand>& command : FCommands) command->UpdateExpressionParams();
}

std::unique_ptr<TVLRSQLCommand> TVLRRSQLBeginEndCommandsBlock::CreateCopy() const {
  return std::make_unique<TVLRRSQLBeginEndCommandsBlock>(nullptr, FDatabaseParams, LStoredFunction);
}

// Copies deeply: each command is duplicated with this block's session and LParams, so the two
// blocks share no command objects. The source must be a block, as the cast is unchecked.
void TVLRRSQLBeginEndCommandsBlock::Assign(const TVLRSQLCommand* source) {
  TVLRSQLCommand::Assign(source);
  const auto& block = static_cast<const TVLRRSQLBeginEndCommandsBlock&>(*source);
  FCommands.clear();
  for (const std::unique_ptr<TVLRSQLCommand>& command : block.FCommands) {
    FCommands.push_back(command->MakeCopy(FDatabaseParams.Session, LParams));
  }
}

// One command that cannot be repeated, or a null entry, rules out the whole block. An empty block
// can run again.
bool TVLRRSQLBeginEndCommandsBlock::CanRunAgain() const {
  for (const std::unique_ptr<TVLRSQLCommand>& command : FCommands) {
    if (command == nullptr || !command->CanRunAgain()) return false;
  }
  return true;
}

void TVLRRSQLBeginEndCommandsBlock::ResetForNextRun() {
  TVLRSQLCommand::ResetForNextRun();
  for (const std::unique_ptr<TVLRSQLCommand>& command : FCommands) command->ResetForNextRun();
}

// ---- IF ... THEN ... ELSE ----

TVLRSQLIfThenElse::TVLRSQLIfThenElse(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                                     TVLRStoredFunction* stored_function)
    : TVLRSQLCommand(lexer, database_params, stored_function) {
  if (LLex != nullptr) Parse();
}

TVLRSQLIfThenElse::~TVLRSQLIfThenElse() = default;

// Parses one branch from the current token. It never returns null, so a branch that was parsed is
// present.
std::unique_ptr<TVLRSQLCommand> TVLRSQLIfThenElse::ParseInnerStatement() {
  std::unique_ptr<TVLRSQLCommand> command =
      sql_procedural_statements::ParseInner(*LLex, Token, LStoredFunction, FDatabaseParams);
  if (command == nullptr) RaiseAtToken(12239, SSfCannotParseCommand);
  return command;
}

void TVLRSQLIfThenElse::Parse() {
  if (!ReadCurrentToken()) RaiseEndOfCommand(12231);
  if (!IsWord(rwIF)) RaiseTokenExpected(12232, u"IF");
  // Held until Parse returns, so an IF inside either branch counts as one level deeper.
  TVLRParseLevel level(*LLex, Token);
  if (!ReadNextToken()) RaiseEndOfCommand(12233);
  FIfCondition = NewExpression();
  FIfCondition->ParseForBooleanExpression(*LLex);
  ReadCurrentToken();
  if (!IsWord(rwTHEN)) RaiseTokenExpected(12234, u"THEN");
  if (!ReadNextToken()) RaiseEndOfCommand(12242);
  {
    // The braces end this scope before the ELSE branch is parsed. In "IF a THEN IF b THEN x ELSE y
    // ELSE z" the inner IF takes the first ELSE, and y can still stop at the second because the
    // outer scope is open; the outer IF then takes z.
    sql_procedural_statements::TEndWordScope else_word(*LLex, rwELSE);
    FThenCommand = ParseInnerStatement();
  }
  // Having no token left is fine here, because ELSE is optional.
  if (ReadCurrentToken() && IsWord(rwELSE)) {
    if (!ReadNextToken()) RaiseEndOfCommand(12235);
    FElseCommand = ParseInnerStatement();
  }
}

void TVLRSQLIfThenElse::UpdateParams(const TVLRSQLParams& sql_params) {
  SetParamNodeValues(FIfCondition.get(), sql_params);
  if (FThenCommand != nullptr) FThenCommand->UpdateParams(sql_params);
  if (FElseCommand != nullptr) FElseCommand->UpdateParams(sql_params);
}

// Runs at most one branch and takes over its row count. A condition that is not true with no ELSE
// branch runs nothing and is no error.
void TVLRSQLIfThenElse::ExecSQL(bool is_root, bool request_live, bool& read_only) {
  if (FIfCondition == nullptr) RaiseVLR(12243, SSqlNilPointerOccured);
  TakeQueryParamValues(FIfCondition.get());
  FIfCondition->SetSession(FDatabaseParams.Session);
  FIfCondition->SetParams(LParams);
  if (FIfCondition->GetResult()) {
    if (FThenCommand == nullptr) RaiseVLR(12244, SSqlNilPointerOccured);
    FThenCommand->ExecSQL(is_root, request_live, read_only);
    FRowsAffected = FThenCommand->RowsAffected();
  } else if (FElseCommand != nullptr) {
    FElseCommand->ExecSQL(is_root, request_live, read_only);
    FRowsAffected = FElseCommand->RowsAffected();
  }
}

// Rebinds both branches, not just the one that will run, since the choice is made in ExecSQL.
void TVLRSQLIfThenElse::UpdateExpressionParams() {
  if (FIfCondition != nullptr) {
    FIfCondition->SetSession(FDatabaseParams.Session);
    FIfCondition->SetStoredFunction(LStoredFunction);
    FIfCondition->SetParams(LParams);
    FIfCondition->UpdateExpressionParams();
  }
  if (FThenCommand != nullptr) FThenCommand->UpdateExpressionParams();
  if (FElseCommand != nullptr) FElseCommand->UpdateExpressionParams();
}

std::unique_ptr<TVLRSQLCommand> TVLRSQLIfThenElse::CreateCopy() const {
  return std::make_unique<TVLRSQLIfThenElse>(nullptr, FDatabaseParams, LStoredFunction);
}

void TVLRSQLIfThenElse::Assign(const TVLRSQLCommand* source) {
  TVLRSQLCommand::Assign(source);
  const auto& condition = static_cast<const TVLRSQLIfThenElse&>(*source);
  // Cleared first so that a source without a condition leaves none behind from an earlier Assign.
  FIfCondition.reset();
  if (condition.FIfCondition != nullptr) {
    FIfCondition = std::make_unique<TVLRExpression>(FDatabaseParams.Session, LParams);
    FIfCondition->Assign(*condition.FIfCondition, true);
  }
  FThenCommand = condition.FThenCommand == nullptr ? nullptr
                                                   : condition.FThenCommand->MakeCopy(FDatabaseParams.Session, LParams);
  FElseCommand = condition.FElseCommand == nullptr ? nullptr
                                                   : condition.FElseCommand->MakeCopy(FDatabaseParams.Session, LParams);
}

// Both branches must be repeatable, because the next run may choose the other one.
bool TVLRSQLIfThenElse::CanRunAgain() const {
  return KeepsNoRunState(FIfCondition.get()) && (FThenCommand == nullptr || FThenCommand->CanRunAgain()) &&
         (FElseCommand == nullptr || FElseCommand->CanRunAgain());
}

// Resets the branch that did not run as well; which of them ran is not recorded.
void TVLRSQLIfThenElse::ResetForNextRun() {
  TVLRSQLCommand::ResetForNextRun();
  if (FIfCondition != nullptr) FIfCondition->ResetRunningState();
  if (FThenCommand != nullptr) FThenCommand->ResetForNextRun();
  if (FElseCommand != nullptr) FElseCommand->ResetForNextRun();
}

}  // namespace vlr
