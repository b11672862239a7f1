#include "dbengine/sql/vlr_local_sql_processor.h"

#include <algorithm>
#include <mutex>

#include "dbengine/components/vlr_local_session.h"
#include "dbengine/expressions/vlr_lexer.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_undo_on_failure.h"
#include "dbengine/expressions/vlr_expressions_messages.h"
#include "dbengine/sql/vlr_ao.h"
#include "dbengine/sql/vlr_sql_command.h"
#include "dbengine/sql/vlr_sql_cursor_command.h"
#include "dbengine/sql/vlr_sql_messages.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_database_data.h"

namespace vlr {

TVLRLocalSQLProcessor::TVLRLocalSQLProcessor(bool case_insensitive) : TVLRBaseSQLProcessor(nullptr, nullptr) {
  FCaseInsensitive = case_insensitive;
}

TVLRLocalSQLProcessor::~TVLRLocalSQLProcessor() { SetHeldPlainQuery(false); }

namespace local_sql_processor {

// The processors holding a query without parameters, of every session.
std::mutex gPlainQueriesLock;
std::vector<TVLRLocalSQLProcessor*> gPlainQueries;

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
    SetHeldPlainQuery(false);
    FCursor = nullptr;
    FNeverOpened = true;
  });
  // A held query without parameters is built again once the catalog moved:
  // any change of a definition, by any session or process, may change it.
  const bool held = !FNeverOpened && FHoldCommands && (!FHeldPlainQuery || CatalogChangeCount() == FHeldCatalogCount);
  TVLRCursor* result = held ? RunHeldCommands(table_names) : RunScript(table_names);
  FNeverOpened = false;
  FCursor = result;
  forget.Dismiss();
  return result;
}

void TVLRLocalSQLProcessor::UpdateParams() {
  for (const std::unique_ptr<TVLRSQLCommand>& command : FQueryList) {
    // A query's tree run again sets its parameter nodes from the list it
    // gathered at its first run: walking the tree for them here too would
    // set them twice.
    auto* query = dynamic_cast<TVLRSQLCursorCommand*>(command.get());
    if (query != nullptr && query->RootAO() != nullptr) continue;
    command->UpdateParams(*FSQLParams);
  }
  TVLRSQLProcessor::UpdateParams();
}

// The commands are parsed again only after an open that watched: the copy
// of the parameters is fresh whenever a list that needs it is held.
bool TVLRLocalSQLProcessor::WatchesParams() const {
  if (FNeverOpened || !HoldsCommands()) return true;
  for (const std::unique_ptr<TVLRSQLCommand>& command : FQueryList) {
    if (!command->TakesParamsEachRun(*FSQLParams)) return true;
  }
  return false;
}

TVLRCursor* TVLRLocalSQLProcessor::RunScript(TVLRWideStringList* table_names) {
  FQuery.reset();
  FQueryList.clear();
  FHoldCommands = FSQLParams->Count() > 0;
  SetHeldPlainQuery(false);
  // Read before anything is built: a change meanwhile builds again.
  const bool hold_plain = !FHoldCommands && FHoldPlainQuery;
  const uint32_t catalog_count = hold_plain ? CatalogChangeCount() : 0;
  int32_t commands = 0;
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
    auto* plain_query = hold_plain && ++commands == 1 && catalog_count != 0
                            ? dynamic_cast<TVLRSQLCursorCommand*>(FQuery.get())
                            : nullptr;
    if (plain_query != nullptr) plain_query->SetHoldPlainTree(true);
    FQuery->ExecSQL(true, FRequestLive, FReadOnly);
    result = CompleteCommand(*FQuery, table_names);
    if (FHoldCommands) FQueryList.push_back(std::move(FQuery));
  }
  // A lone query whose tree stays built is held as a script with
  // parameters is.
  if (hold_plain && commands == 1) {
    auto* query = dynamic_cast<TVLRSQLCursorCommand*>(FQuery.get());
    if (query != nullptr && query->TreeHeld()) {
      FHoldCommands = true;
      FHeldCatalogCount = catalog_count;
      FQueryList.push_back(std::move(FQuery));
      SetHeldPlainQuery(true);
    }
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

void TVLRLocalSQLProcessor::SetHeldPlainQuery(bool value) {
  if (value == FHeldPlainQuery) return;
  const std::lock_guard<std::mutex> guard(local_sql_processor::gPlainQueriesLock);
  std::vector<TVLRLocalSQLProcessor*>& held = local_sql_processor::gPlainQueries;
  if (value) {
    held.push_back(this);
  } else {
    held.erase(std::remove(held.begin(), held.end(), this), held.end());
  }
  FHeldPlainQuery = value;
}

void TVLRLocalSQLProcessor::LetGoOfPlainQueries(const TVLRBaseSession* session) {
  if (session == nullptr) return;
  std::vector<std::unique_ptr<TVLRSQLCommand>> released;
  {
    const std::lock_guard<std::mutex> guard(local_sql_processor::gPlainQueriesLock);
    std::vector<TVLRLocalSQLProcessor*>& held = local_sql_processor::gPlainQueries;
    for (auto it = held.begin(); it != held.end();) {
      TVLRLocalSQLProcessor& processor = **it;
      if (processor.FDefaultDatabaseParams.Session != session || processor.FResultInUse) {
        ++it;
        continue;
      }
      for (std::unique_ptr<TVLRSQLCommand>& command : processor.FQueryList) released.push_back(std::move(command));
      processor.FQueryList.clear();
      processor.FHoldCommands = false;
      processor.FHeldPlainQuery = false;
      processor.FCursor = nullptr;
      it = held.erase(it);
    }
  }
  // The trees close their tables outside the lock.
  released.clear();
}

uint32_t TVLRLocalSQLProcessor::CatalogChangeCount() const {
  auto* session = dynamic_cast<TVLRLocalSession*>(FDefaultDatabaseParams.Session);
  if (session == nullptr || session->DatabaseData() == nullptr) return 0;
  return session->DatabaseData()->CatalogChangeCount();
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
