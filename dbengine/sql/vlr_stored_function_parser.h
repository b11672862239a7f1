// The stored-routine language: a routine's text (its whole CREATE FUNCTION
// or CREATE PROCEDURE statement) parsed into a TVLRStoredFunction, and the
// arguments of a call.
//
//   CREATE FUNCTION|PROCEDURE name [ ( declarations ) ] [ : type [ (size) ] ];
//   [ VAR declarations; ... ]
//   BEGIN [ statement; ... ]
//   END;
//
// Declarations are one or more names, ":", a type name, an optional
// "(size)" and an optional "= default"; commas between them are optional.
// The body's statements are parsed by a statement processor made for the
// routine, so they resolve its parameters and variables.
//
// Not thread-safe: a parse reads one lexer.
#pragma once

#include <functional>
#include <memory>

#include "dbengine/expressions/vlr_lexer.h"
#include "dbengine/tables/vlr_stored_function_interface.h"
#include "platform/rtl/types.h"

namespace vlr {

class TVLRBaseSession;
class TVLRStoredFunction;
class TVLRStoredFunctionCallParams;

struct TVLRRoutineParseOptions {
  // Statements of the body must end where their grammar ends. A text stored
  // before that check existed is parsed without it.
  bool CheckStatementEnd = true;
  // Called with the routine once its header is complete, before its body is
  // parsed: a body that calls its own routine finds it through this.
  std::function<void(const std::shared_ptr<TVLRStoredFunction>&)> OnCreated;
};

class TVLRStoredFunctionParser {
 public:
  // Never raises: on failure answers null with the failure's message in
  // error_text. from_statement: the lexer stands on FUNCTION or PROCEDURE of
  // a CREATE statement and sql_script takes the statement's captured text;
  // otherwise the text is read from the lexer's next command.
  static std::shared_ptr<TVLRStoredFunction> InternalParseStoredFunction(bool from_statement,
                                                                        TVLRBaseSession* session,
                                                                        WideString& error_text,
                                                                        WideString& sql_script, TToken& token,
                                                                        TVLRLexer& lexer,
                                                                        const TVLRRoutineParseOptions& options = {});
  // A routine from its text (a new lexer over it).
  static std::shared_ptr<TVLRStoredFunction> ParseStoredFunctionText(TVLRBaseSession* session,
                                                                    WideStringView sql_script,
                                                                    WideString& error_text,
                                                                    const TVLRRoutineParseOptions& options = {});
  // The arguments of a call of stored_function at its name (token): "(" and
  // value expressions to ")", or none. The lexer is left after the call.
  // 12091/12096 at the end of the command, 12098 for another separator,
  // 12119 for more arguments than parameters, 12097 for a missing one of
  // unknown type.
  static std::unique_ptr<TVLRStoredFunctionCallParams> ParseCallParams(TVLRBaseSession* session, TVLRLexer& lexer,
                                                                       IVLRStoredFunction& stored_function,
                                                                       TToken& token,
                                                                       IVLRStoredFunction* parent_function);
};

// The name of a token kind as the routine texts' errors give it.
WideString TokenTypeName(TTokenType type);

}  // namespace vlr
