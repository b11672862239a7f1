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
  FQuery.reset();
  FCursor = nullptr;
  // Any failure forgets the parsed commands: the next run parses again.
  TUndoOnFailure forget([this] {
    FQuery.reset();
    FCursor = nullptr;
    FNeverOpened = true;
  });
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
    FRowsAffected += FQuery->RowsAffected();
    result = FQuery->GetResultCursor();
    if (result != nullptr) result->InternalFirst();
  }
  FNeverOpened = false;
  FCursor = result;
  forget.Dismiss();
  return result;
}

}  // namespace vlr
