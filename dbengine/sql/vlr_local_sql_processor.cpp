#include "dbengine/sql/vlr_local_sql_processor.h"

#include "dbengine/expressions/vlr_lexer.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_undo_on_failure.h"
#include "dbengine/sql/vlr_sql_command.h"
#include "dbengine/sql/vlr_sql_messages.h"
#include "dbengine/tables/vlr_cursor.h"

namespace vlr {

TVLRLocalSQLProcessor::TVLRLocalSQLProcessor(bool case_insensitive) : TVLRBaseSQLProcessor(nullptr, nullptr) {
  FCaseInsensitive = case_insensitive;
}

TVLRLocalSQLProcessor::~TVLRLocalSQLProcessor() = default;

TVLRCursor* TVLRLocalSQLProcessor::OpenQuery(TVLRWideStringList* table_names) {
  TVLRSQLProcessor::OpenQuery(table_names);
  FCursor = nullptr;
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

TVLRCursor* TVLRLocalSQLProcessor::CompleteCommand(TVLRSQLCommand& command, TVLRWideStringList* /*table_names*/) {
  FRowsAffected += command.RowsAffected();
  TVLRCursor* result = command.GetResultCursor();
  if (result != nullptr) result->InternalFirst();
  return result;
}

}  // namespace vlr
