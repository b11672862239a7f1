// TVLRBaseSQLProcessor: the processor's statement dispatch. ParseSQLCommand
// recognises a command by its first word (or two) and makes the statement
// of that kind, which parses itself.
//
// A query (SELECT, GET, "(") must end where its text ends (20440) while
// CheckStatementEnd is on; a stored view's text is parsed with it off. An
// identifier (or RESULT) before ":=" is an assignment; BEGIN, IF and the
// FUNCTION and PROCEDURE forms of CREATE, DROP, ALTER and EXECUTE are the
// procedural statements.
//
// Not thread-safe: a processor serves one query component, session or
// routine.
#pragma once

#include <memory>

#include "dbengine/expressions/vlr_lexer.h"
#include "dbengine/tables/vlr_sql_processor.h"

namespace vlr {

class TVLRSQLCommand;
class TVLRStoredFunction;

class TVLRBaseSQLProcessor : public TVLRSQLProcessor {
 public:
  // A processor for session or for the body of stored_function: the
  // context carries the session only.
  TVLRBaseSQLProcessor(TVLRStoredFunction* stored_function, TVLRBaseSession* session);

  // The statement at token, the current (first) token of the lexer's
  // current command; the lexer is left after it.
  std::unique_ptr<TVLRSQLCommand> ParseSQLCommand(TVLRLexer& lexer, TToken& token);

  TVLRStoredFunction* StoredFunction() const { return LStoredFunction; }

 protected:
  TVLRStoredFunction* LStoredFunction;
};

}  // namespace vlr
