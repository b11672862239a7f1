/*
 * Brackets a test with the engine's start and stop, and parses a text by stepping the lexer to its
 * first command before the processor takes over.
 */
#include "tests/dbengine/sql/vlr_sql_test_engine.h"

#include "dbengine/codecs/vlr_codecs_startup.h"
#include "dbengine/components/vlr_components_startup.h"
#include "dbengine/expressions/vlr_expressions_startup.h"
#include "dbengine/foundation/vlr_engine_startup.h"
#include "dbengine/sql/vlr_sql_startup.h"
#include "dbengine/storage/vlr_storage_startup.h"
#include "dbengine/tables/vlr_tables_startup.h"

namespace vlr::sql_test {

TSQLEngineScope::TSQLEngineScope() {
  // Every unit is registered before StartEngine runs, the SQL layer's last.
  RegisterCodecsEngineUnits();
  RegisterStorageEngineUnits();
  RegisterTablesEngineUnits();
  RegisterExpressionsEngineUnits();
  RegisterComponentsEngineUnits();
  RegisterSQLEngineUnits();
  StartEngine();
}

TSQLEngineScope::~TSQLEngineScope() { StopEngine(); }

TParsedCommand ParseCommand(TVLRLocalSQLProcessor& processor, WideStringView text) {
  TParsedCommand parsed;
  // On the heap, so the lexer keeps its address when the result is moved.
  parsed.Lexer = std::make_unique<TVLRLexer>(text);
  parsed.Lexer->GetNextCommand();
  TToken token;
  parsed.Lexer->GetCurrentToken(token);
  parsed.Command = processor.ParseSQLCommand(*parsed.Lexer, token);
  return parsed;
}

// The processor lasts only for this call; a caller that needs it afterwards passes its own to the
// overload above.
TParsedCommand ParseCommand(WideStringView text) {
  TVLRLocalSQLProcessor processor;
  return ParseCommand(processor, text);
}

}  // namespace vlr::sql_test
