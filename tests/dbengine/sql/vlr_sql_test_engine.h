// The engine started for a test's scope with the SQL layer's units, the SQL
// layer's processors installed for a scope, and the statement a text
// dispatches to.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "dbengine/expressions/vlr_lexer.h"
#include "dbengine/sql/vlr_local_sql_processor.h"
#include "dbengine/sql/vlr_sql_command.h"
#include "dbengine/tables/vlr_engine_factories.h"
#include "platform/rtl/types.h"

namespace vlr::sql_test {

class TSQLEngineScope {
 public:
  TSQLEngineScope();
  ~TSQLEngineScope();
  TSQLEngineScope(const TSQLEngineScope&) = delete;
  TSQLEngineScope& operator=(const TSQLEngineScope&) = delete;
};

// The SQL layer's processors as the query components' factory for the
// scope, as the engine's start-up installs them (for tests that start the
// engine without the SQL layer's units).
class TLocalProcessors {
 public:
  TLocalProcessors()
      : FPrevious(SetSQLProcessorFactory(
            []() -> std::unique_ptr<TVLRSQLProcessor> { return std::make_unique<TVLRLocalSQLProcessor>(); })) {}
  ~TLocalProcessors() { SetSQLProcessorFactory(std::move(FPrevious)); }
  TLocalProcessors(const TLocalProcessors&) = delete;
  TLocalProcessors& operator=(const TLocalProcessors&) = delete;

 private:
  TVLRSQLProcessorFactory FPrevious;
};

// The statement the processor makes of the first command of text; the
// lexer stays with it, as the statement's tokens came from it.
struct TParsedCommand {
  std::unique_ptr<TVLRLexer> Lexer;
  std::unique_ptr<TVLRSQLCommand> Command;
};
TParsedCommand ParseCommand(TVLRLocalSQLProcessor& processor, WideStringView text);
TParsedCommand ParseCommand(WideStringView text);

// An engine error's message as the exception carries it (the code in five
// digits).
inline std::string NativeMessage(const std::string& text, int32_t code) {
  std::string digits = std::to_string(code);
  if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');
  return text + " - Native error: " + digits;
}

}  // namespace vlr::sql_test
