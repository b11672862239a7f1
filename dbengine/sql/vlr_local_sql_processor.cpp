#include "dbengine/sql/vlr_local_sql_processor.h"

#include "dbengine/expressions/vlr_lexer.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_undo_on_failure.h"
#include "dbengine/expressions/vlr_expressions_messages.h"
#include "dbengine/sql/vlr_ao.h"
#include "dbengine/sql/vlr_sql_command.h"
#include "dbengine/sql/vlr_sql_cursor_command.h"
#include "dbengine/sql/vlr_sql_messages.h"
#include "dbengine/tables/vlr_cursor.h"

namespace vlr {

TVLRLocalSQLProcessor::TVLRLocalSQLProcessor(bool case_insensitive) : TVLRBaseSQLProcessor(nullptr, nullptr) {
  FCaseInsensitive = case_insensitive;
}

TVLRLocalSQLProcessor::~TVLRLocalSQLProcessor() = default;

namespace local_sql_processor {

// The parser levels of the queries and routine calls this thread is in.
thread_local int32_t gQueryNestingDepth = 0;

}  // namespace local_sql_processor

int32_t HeldParseLevels() { return local_sql_processor::gQueryNestingDepth; }

void SetHeldParseLevels(int32_t levels) { local_sql_processor::gQueryNestingDepth = levels; }

TVLRHeldParseLevels::TVLRHeldParseLevels(int32_t levels) : FOuter(local_sql_processor::gQueryNestingDepth) {
  local_sql_processor::gQueryNestingDepth = FOuter + levels;
}

TVLRHeldParseLevels::~TVLRHeldParseLevels() { local_sql_processor::gQueryNestingDepth = FOuter; }

TVLRCursor* TVLRLocalSQLProcessor::OpenQuery(TVLRWideStringList* table_names) {
  TVLRSQLProcessor::OpenQuery(table_names);
  FCursor = nullptr;
  // A query opened by one being parsed or run (a view over a view): a
  // cycle of views in a hostile file ends here.
  if (HeldParseLevels() + kQueryNestingLevels > kMaxParseDepth) RaiseVLR(20420, SNestedTooDeeply, {1, 1});
  const TVLRHeldParseLevels nesting(kQueryNestingLevels);
  // Any failure forgets the parsed commands: the next run parses again.
  TUndoOnFailure forget([this] {
    FQuery.reset();
    FQueryList.clear();
    FHoldCommands = false;
    FCursor = nullptr;
    FNeverOpened = true;
  });
  TVLRCursor* result = !FNeverOpened && FHoldCommands ? RunHeldCommands(table_names) : RunScript(table_names);
  FNeverOpened = false;
  FCursor = result;
  forget.Dismiss();
  return result;
}

void TVLRLocalSQLProcessor::UpdateParams() {
  for (const std::unique_ptr<TVLRSQLCommand>& command : FQueryList) command->UpdateParams(*FSQLParams);
  TVLRSQLProcessor::UpdateParams();
}

TVLRCursor* TVLRLocalSQLProcessor::RunScript(TVLRWideStringList* table_names) {
  FQuery.reset();
  FQueryList.clear();
  FHoldCommands = FSQLParams->Count() > 0;
  TVLRLexer lexer(FSqlText, FSQLParams.get());
  // The texts of one chain of queries share the parsers' limit.
  lexer.SetBaseParseDepth(HeldParseLevels() - kQueryNestingLevels);
  lexer.SetStatementEndChecks(FCheckStatementEnd);
  lexer.StartSaveScript();
  TVLRCursor* result = nullptr;
  while (lexer.GetNextCommand()) {
    FQuery.reset();
    TToken token;
    if (!lexer.GetCurrentToken(token)) RaiseVLR(30146, SSqlBlankSQLCommand);
    FQuery = ParseSQLCommand(lexer, token);
    lexer.StopSaveScript(false);
    lexer.StartSaveScript();
    FQuery->ExecSQL(true, FRequestLive, FReadOnly);
    result = CompleteCommand(*FQuery, table_names);
    if (FHoldCommands) FQueryList.push_back(std::move(FQuery));
  }
  return result;
}

TVLRCursor* TVLRLocalSQLProcessor::RunHeldCommands(TVLRWideStringList* table_names) {
  TVLRCursor* result = nullptr;
  for (const std::unique_ptr<TVLRSQLCommand>& command : FQueryList) {
    command->ReExecSQL(FRequestLive, FReadOnly);
    result = CompleteCommand(*command, table_names);
  }
  return result;
}

TVLRCursor* TVLRLocalSQLProcessor::CompleteCommand(TVLRSQLCommand& command, TVLRWideStringList* table_names) {
  FRowsAffected += command.RowsAffected();
  auto* query = dynamic_cast<TVLRSQLCursorCommand*>(&command);
  if (query != nullptr && table_names != nullptr && query->RootAO() != nullptr) {
    query->RootAO()->GetTableNames(FDefaultDatabaseParams.Session, *table_names);
  }
  TVLRCursor* result = command.GetResultCursor();
  if (result != nullptr) result->InternalFirst();
  return result;
}

TVLRSQLCommand* TVLRLocalSQLProcessor::LastCommand() const {
  if (FQuery != nullptr) return FQuery.get();
  return FQueryList.empty() ? nullptr : FQueryList.back().get();
}

std::unique_ptr<TVLRCursor> TVLRLocalSQLProcessor::ResetRootAOCursorInResultDataset() {
  auto* query = dynamic_cast<TVLRSQLCursorCommand*>(LastCommand());
  if (query == nullptr || query->RootAO() == nullptr) return nullptr;
  FCursor = nullptr;
  return query->RootAO()->ResetRootAOCursorInResultDataset();
}

}  // namespace vlr
