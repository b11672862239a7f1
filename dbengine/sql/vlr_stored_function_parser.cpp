/*
 * Parses the text of a CREATE FUNCTION or CREATE PROCEDURE statement into a TVLRStoredFunction,
 * and the arguments of a call into a parameter list. TRoutineParser reads the header, the optional
 * VAR section and the body in that order from one lexer, whose commands end at semicolons. The
 * current token is shared between its steps, so a step relies on where the one before it stopped.
 * Failures inside are raised as coded exceptions; the two entry points for routines turn them into
 * a null result and a message, while ParseCallParams lets them through.
 */
#include "dbengine/sql/vlr_stored_function_parser.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/expressions/vlr_expressions.h"
#include "dbengine/foundation/vlr_constants.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_field_types.h"
#include "dbengine/foundation/vlr_sql_params.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/sql/vlr_base_sql_processor.h"
#include "dbengine/sql/vlr_local_sql_processor.h"
#include "dbengine/sql/vlr_sql_command.h"
#include "dbengine/sql/vlr_stored_function.h"
#include "dbengine/sql/vlr_stored_function_messages.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"

namespace vlr {

// The enum's value is the index into the table, so the names have to stay in the order of
// TTokenType. A value past the end gives tktNone.
WideString TokenTypeName(TTokenType type) {
  static constexpr const char16_t* kNames[] = {
      u"tktNone",  u"tktString",    u"tktQuotedString",     u"tktBracketedString", u"tktInt",
      u"tktFloat", u"tktReservedWord", u"tktParameter",   u"tktLeftParenthesis", u"tktRightParenthesis",
      u"tktComma", u"tktDot",       u"tktBackQuotedString", u"tktAssign"};
  const auto index = static_cast<size_t>(type);
  return index < std::size(kNames) ? WideString(kNames[index]) : WideString(u"tktNone");
}

namespace stored_function_parser {

// Colons and equals signs arrive as one-character tktString tokens, the same kind as plain names.
// Code that accepts names must therefore test for the symbol first, as ParseDeclarations does with
// the colon.
bool IsSymbol(const TToken& token, char16_t symbol) {
  return token.TokenType == tktString && token.Text.size() == 1 && token.Text[0] == symbol;
}

// Restores the lexer's statement-end settings a parse changed.
class TEndSettingsScope {
 public:
  // The old checks are saved in the initialiser list, before the body overwrites them. The
  // destructor undoes both changes, also when a statement raises.
  TEndSettingsScope(TVLRLexer& lexer, bool checks) : FLexer(lexer), FChecks(lexer.StatementEndChecks()) {
    lexer.SetStatementEndChecks(checks);
    lexer.AddStatementEndWord(rwEND, 1);
  }
  ~TEndSettingsScope() {
    FLexer.AddStatementEndWord(rwEND, -1);
    FLexer.SetStatementEndChecks(FChecks);
  }
  TEndSettingsScope(const TEndSettingsScope&) = delete;
  TEndSettingsScope& operator=(const TEndSettingsScope&) = delete;

 private:
  TVLRLexer& FLexer;
  bool FChecks;
};

// Serves one parse. It works on the caller's lexer and token by reference, so both may have moved
// on even when the parse fails, and the options must outlive it.
class TRoutineParser {
 public:
  TRoutineParser(TVLRLexer& lexer, TToken& token, TVLRBaseSession* session, const TVLRRoutineParseOptions& options)
      : FLex(lexer), FToken(token), LSession(session), FOptions(options) {}

  std::shared_ptr<TVLRStoredFunction> Parse(bool from_statement);

 private:
  bool Next() { return FLex.GetNextToken(FToken); }
  // The next token, on in the following commands when this one ends.
  bool NextAcrossCommands();
  [[noreturn]] void RaiseAt(int32_t code, const char16_t* message) const {
    RaiseVLR(code, message, {FToken.TokenType == tktNone ? WideString() : FToken.Text, FToken.LineNum,
                             FToken.ColumnNum});
  }
  [[noreturn]] void RaiseEnd(int32_t code, const char16_t* message) const {
    RaiseVLR(code, message, {FToken.LineNum, FToken.ColumnNum});
  }
  [[noreturn]] void RaiseExpected(int32_t code, WideStringView expected) const {
    RaiseVLR(code, STokenExpected, {expected, FToken.TokenType == tktNone ? WideString() : FToken.Text,
                                    FToken.LineNum, FToken.ColumnNum});
  }
  [[noreturn]] void RaiseTokenType(int32_t code) const {
    RaiseVLR(code, SSfInvalidTokenType, {TokenTypeName(FToken.TokenType), FToken.Text, FToken.LineNum,
                                         FToken.ColumnNum});
  }
  // The declarations of a parenthesised list (after its "(") or of a VAR
  // section (after VAR), appended to FParams.
  void ParseDeclarations(bool var_section);
  // The type at the current token with its size and default, for names.
  void ParseTypeAndEntries(std::vector<WideString>& names);
  void AddEntry(WideStringView name, TVLRBaseFieldType type, int32_t size, const TToken* default_value);
  void ParseResultType();
  void ParseBody(TVLRStoredFunction& routine);

  TVLRLexer& FLex;
  TToken& FToken;
  TVLRBaseSession* LSession;
  const TVLRRoutineParseOptions& FOptions;
  // Stays null when the routine has neither a list nor a VAR section. Parameters come first and
  // variables after them, and ownership passes to the routine in Parse.
  std::unique_ptr<TVLRSQLParams> FParams;
  TVLRBaseFieldType FResultType = bftUnknown;
  int32_t FResultSize = 0;
};

// A semicolon inside a parenthesised list ends the lexer's command, so in (a: INTEGER; b: INTEGER)
// the step from INTEGER to b goes through GetNextCommand. Commands without a token are skipped by
// the loop.
bool TRoutineParser::NextAcrossCommands() {
  if (Next()) return true;
  while (FLex.GetNextCommand()) {
    if (FLex.GetCurrentToken(FToken)) return true;
  }
  return false;
}

std::shared_ptr<TVLRStoredFunction> TRoutineParser::Parse(bool from_statement) {
  if (!from_statement) {
    if (!FLex.GetNextCommand()) RaiseVLR(12021, SBlankSQLCommand);
    if (!FLex.GetCurrentToken(FToken)) RaiseVLR(12022, SBlankSQLCommand);
    if (!IsReservedWord(FToken, rwCREATE)) RaiseExpected(12023, u"CREATE");
    if (!Next()) RaiseEnd(12024, SUnexpectedEndOfCommand);
    if (!IsReservedWord(FToken, rwFUNCTION) && !IsReservedWord(FToken, rwPROCEDURE)) {
      RaiseExpected(12025, u"FUNCTION");
    }
  }
  if (!Next()) RaiseEnd(12026, SSfFunctionNameExpected);
  if (!IsNameToken(FToken)) RaiseTokenType(12027);
  const WideString function_name = FToken.Text;
  const TToken name_token = FToken;
  bool header_goes_on = Next();
  const bool something_after_name = header_goes_on;
  // A colon written against its type comes as one tktParameter token holding the type name, so
  // both forms mean that there is no list.
  if (header_goes_on && !IsSymbol(FToken, u':') && FToken.TokenType != tktParameter) {
    if (FToken.TokenType != tktLeftParenthesis) RaiseAt(12028, SSfLeftParenthesisExpected);
    ParseDeclarations(false);
    header_goes_on = Next();
  }
  // Counted before the VAR section is read, because variables go into the same list. With two
  // parameters and three variables the count stays 2 while the list grows to 5.
  const int32_t param_count = FParams == nullptr ? 0 : FParams->Count();
  if (header_goes_on) {
    if (IsSymbol(FToken, u':') || FToken.TokenType == tktParameter) {
      ParseResultType();
    } else if (Next()) {
      // One stray word after the list passes, as texts stored with it expect.
      RaiseAt(12061, SUnexpectedToken);
    }
  }
  if (something_after_name) {
    if (!FLex.GetNextCommand()) RaiseEnd(12063, SUnexpectedEndOfCommand);
    if (!FLex.GetCurrentToken(FToken)) RaiseEnd(12066, SUnexpectedEndOfCommand);
    if (IsReservedWord(FToken, rwVAR)) {
      ParseDeclarations(true);
    } else if (!IsReservedWord(FToken, rwBEGIN)) {
      RaiseExpected(12044, u"VAR");
    }
  } else {
    // The failed Next may have changed the token, so the name is put back to give error 12062 a
    // position. A VAR section is not accepted on this path: ParseBody asks for BEGIN.
    FToken = name_token;
    if (!FLex.GetNextCommand() || !FLex.GetCurrentToken(FToken)) RaiseEnd(12062, SSfFunctionBodyExpected);
  }
  auto routine =
      std::make_shared<TVLRStoredFunction>(function_name, std::move(FParams), param_count, FResultType, FResultSize);
  // The callback gets the routine before it has its commands. If the body then fails, Parse
  // returns nothing, but a pointer kept by the callback still refers to the routine without its
  // body.
  if (FOptions.OnCreated) FOptions.OnCreated(routine);
  ParseBody(*routine);
  return routine;
}

// Names are gathered until a type arrives, which then applies to all of them: a, b: INTEGER
// collects a and b and adds two entries. In a VAR section the method returns with the token on
// BEGIN, in a list with it on the closing parenthesis.
void TRoutineParser::ParseDeclarations(bool var_section) {
  if (FParams == nullptr) FParams = std::make_unique<TVLRSQLParams>();
  std::vector<WideString> names;
  for (;;) {
    bool have = Next();
    if (!have) {
      if (!var_section) {
        have = NextAcrossCommands();
      } else if (FLex.GetNextCommand() && FLex.GetCurrentToken(FToken)) {
        // BEGIN is looked for as the first token of a new command, so the last declaration must
        // end with a semicolon.
        if (IsReservedWord(FToken, rwBEGIN)) {
          if (!names.empty()) RaiseExpected(12032, u":");
          return;
        }
        have = true;
      }
    }
    if (!have) {
      if (var_section) RaiseEnd(12062, SSfFunctionBodyExpected);
      if (!names.empty()) RaiseExpected(12032, u":");
      RaiseVLR(12029, SSfRightParenthesisNotFound, {FToken.Text, FToken.LineNum, FToken.ColumnNum, 1, 0});
    }
    if (!var_section && FToken.TokenType == tktRightParenthesis) {
      if (!names.empty()) RaiseExpected(12032, u":");
      return;
    }
    if (FToken.TokenType == tktComma) continue;
    if (FToken.TokenType == tktParameter) {
      ParseTypeAndEntries(names);
      continue;
    }
    if (IsSymbol(FToken, u':')) {
      if (!NextAcrossCommands()) {
        // With the names entered and cleared, the next round reports the missing parenthesis or
        // body instead of a missing colon.
        for (const WideString& name : names) AddEntry(name, bftUnknown, 0, nullptr);
        names.clear();
        continue;
      }
      if (FToken.TokenType != tktString && FToken.TokenType != tktReservedWord &&
          FToken.TokenType != tktParameter) {
        RaiseAt(12031, SSfParamTypeExpected);
      }
      ParseTypeAndEntries(names);
      continue;
    }
    if (FToken.TokenType != tktString) RaiseTokenType(12030);
    names.push_back(FToken.Text);
  }
}

void TRoutineParser::ParseTypeAndEntries(std::vector<WideString>& names) {
  const TVLRBaseFieldType type = SQLNameToBaseFieldType(WideToAnsi(FToken.Text));
  int32_t size = 0;
  TToken look;
  // Size and default are optional, so they are looked at before being taken. A token that belongs
  // to neither stays unread for ParseDeclarations.
  if (FLex.LookNextToken(look) && look.TokenType == tktLeftParenthesis) {
    Next();
    if (!Next()) RaiseEnd(12033, SUnexpectedEndOfCommand);
    if (FToken.TokenType != tktInt) RaiseAt(12034, SSfParamSizeExpected);
    size = StrToIntDef(FToken.Text, 0);
    if (!Next()) RaiseEnd(12035, SUnexpectedEndOfCommand);
    if (FToken.TokenType != tktRightParenthesis) RaiseAt(12036, SSfRightParenthesisExpected);
  }
  TToken default_value;
  bool has_default = false;
  if (FLex.LookNextToken(look) && IsSymbol(look, u'=')) {
    Next();
    if (!Next()) RaiseAt(12038, SSfDefaultValueExpected);
    if (FToken.TokenType != tktQuotedString && FToken.TokenType != tktInt && FToken.TokenType != tktFloat) {
      RaiseAt(12039, SSfDefaultValueExpected);
    }
    default_value = FToken;
    has_default = true;
  }
  for (const WideString& name : names) AddEntry(name, type, size, has_default ? &default_value : nullptr);
  names.clear();
}

void TRoutineParser::AddEntry(WideStringView name, TVLRBaseFieldType type, int32_t size,
                              const TToken* default_value) {
  if (FParams->GetParamByName(name) != nullptr) RaiseVLR(12054, SSfIdentifierRedeclared, {WideString(name)});
  TVLRSQLParam* entry = FParams->AddCreated();
  entry->SetName(name);
  if (default_value == nullptr) {
    // The type kept here matters to later calls: ParseCallParams insists on an argument for a
    // left-out parameter if its type is bftUnknown, so a typed one may be omitted without a
    // default.
    entry->Clear(type);
  } else {
    // The default starts as text and is then cast, so = 5 for an INTEGER goes from the text 5 to a
    // number. String, CLOB and unknown types skip the cast and keep the wide text.
    entry->Clear(bftWideVarchar);
    entry->SetAsWideString(default_value->Text);
    if (type != bftUnknown && type != bftWideVarchar && !IsStringOrClobBaseFieldType(type)) entry->Cast(type);
  }
  if (size > 0) entry->SetMaxStrLen(size);
}

void TRoutineParser::ParseResultType() {
  if (FToken.TokenType != tktParameter && !Next()) RaiseEnd(12040, SUnexpectedEndOfCommand);
  if (UpperCaseWide(FToken.Text) == u"GUID") {
    FResultType = bftChar;
    FResultSize = 38;
    return;
  }
  FResultType = FToken.TokenType == tktString || FToken.TokenType == tktReservedWord ||
                        FToken.TokenType == tktParameter
                    ? SQLNameToBaseFieldType(WideToAnsi(FToken.Text))
                    : bftUnknown;
  if (FResultType == bftUnknown) RaiseAt(12041, SSfResultTypeExpected);
  if (Next()) {
    if (FToken.TokenType != tktLeftParenthesis) RaiseAt(12064, SSfLeftParenthesisExpected);
    if (!Next() || FToken.TokenType != tktInt) RaiseAt(12042, SSfResultSizeExpected);
    FResultSize = StrToIntDef(FToken.Text, 0);
    if (!Next() || FToken.TokenType != tktRightParenthesis) RaiseAt(12065, SSfRightParenthesisExpected);
    if (Next()) RaiseAt(12043, SUnexpectedToken);
  }
  // A string result without a usable size gets 1024: VARCHAR and VARCHAR(0) both end with 1024,
  // VARCHAR(20) keeps 20. Other types keep what was read, or 0 if no size was given.
  if (IsStringOrClobBaseFieldType(FResultType) && FResultSize <= 0) FResultSize = 1024;
}

void TRoutineParser::ParseBody(TVLRStoredFunction& routine) {
  if (!IsReservedWord(FToken, rwBEGIN)) RaiseExpected(12048, u"BEGIN");
  // END may follow at once, which gives a routine with an empty command list.
  if (!Next()) RaiseEnd(12049, SSfFunctionBodyExpected);
  std::vector<std::unique_ptr<TVLRSQLCommand>> commands;
  // How deep the body's statements nest: each call of the routine holds it.
  const int32_t base = FLex.ParseDepth();
  const int32_t outer_peak = FLex.ParseDepthPeak();
  // The peak is lowered to the current depth so that it measures this body alone. With base 2, an
  // outer peak of 5 and a body reaching 4, the body depth is 2 and the peak goes back to 5
  // afterwards.
  FLex.SetParseDepthPeak(base);
  if (!IsReservedWord(FToken, rwEND)) {
    // Lives as long as the statement loop, so its END setting is taken back before the final Next
    // reads what follows the body.
    TEndSettingsScope end_settings(FLex, FOptions.CheckStatementEnd);
    TVLRBaseSQLProcessor processor(&routine, LSession);
    processor.SetCheckStatementEnd(FOptions.CheckStatementEnd);
    for (;;) {
      TToken look;
      if (IsReservedWord(FToken, rwCREATE) && FLex.LookNextToken(look) &&
          (IsReservedWord(look, rwFUNCTION) || IsReservedWord(look, rwPROCEDURE))) {
        RaiseVLR(12113, SSfCreateInBody);
      }
      std::unique_ptr<TVLRSQLCommand> command = processor.ParseSQLCommand(FLex, FToken);
      if (command == nullptr) RaiseVLR(12238, SSfCannotParseCommand, {FToken.Text, FToken.LineNum, FToken.ColumnNum});
      commands.push_back(std::move(command));
      // An END right after the statement closes the body as its own command
      // would.
      if (FLex.GetCurrentToken(FToken) && IsReservedWord(FToken, rwEND)) break;
      if (!FLex.GetNextCommand()) RaiseEnd(12052, SSfMissingEnd);
      if (!FLex.GetCurrentToken(FToken)) RaiseEnd(12053, SSfMissingEnd);
      if (IsReservedWord(FToken, rwEND)) break;
    }
  }
  routine.SetCommands(std::move(commands));
  routine.SetBodyDepth(FLex.ParseDepthPeak() - base);
  FLex.SetParseDepthPeak(std::max(outer_peak, FLex.ParseDepthPeak()));
  // The statement that held the text goes on after END.
  Next();
}

}  // namespace stored_function_parser

std::shared_ptr<TVLRStoredFunction> TVLRStoredFunctionParser::InternalParseStoredFunction(
    bool from_statement, TVLRBaseSession* session, WideString& error_text, WideString& sql_script, TToken& token,
    TVLRLexer& lexer, const TVLRRoutineParseOptions& options) {
  error_text.clear();
  try {
    stored_function_parser::TRoutineParser parser(lexer, token, session, options);
    std::shared_ptr<TVLRStoredFunction> routine = parser.Parse(from_statement);
    // The capture is closed on both paths, so the caller gets the statement's text even when the
    // parse fails.
    if (from_statement) sql_script = lexer.StopSaveScript(true);
    return routine;
  } catch (const std::exception& error) {
    error_text = ExceptionMessage(error);
    if (from_statement) sql_script = lexer.StopSaveScript(true);
    return nullptr;
  }
}

std::shared_ptr<TVLRStoredFunction> TVLRStoredFunctionParser::ParseStoredFunctionText(
    TVLRBaseSession* session, WideStringView sql_script, WideString& error_text,
    const TVLRRoutineParseOptions& options) {
  error_text.clear();
  try {
    TVLRLexer lexer(sql_script);
    // A routine first used inside queries and calls nests no deeper than
    // they leave.
    lexer.SetBaseParseDepth(HeldParseLevels());
    TToken token;
    WideString unused;
    return InternalParseStoredFunction(false, session, error_text, unused, token, lexer, options);
  } catch (const std::exception& error) {
    // Covers the lexer's construction and the depth set-up, which lie outside the inner method's
    // own handler.
    error_text = ExceptionMessage(error);
    return nullptr;
  }
}

std::unique_ptr<TVLRStoredFunctionCallParams> TVLRStoredFunctionParser::ParseCallParams(
    TVLRBaseSession* session, TVLRLexer& lexer, IVLRStoredFunction& stored_function, TToken& token,
    IVLRStoredFunction* parent_function) {
  auto params = std::make_unique<TVLRStoredFunctionCallParams>();
  if (lexer.GetNextToken(token) && token.TokenType == tktLeftParenthesis) {
    TToken look;
    if (lexer.LookNextToken(look) && look.TokenType == tktRightParenthesis) {
      lexer.GetNextToken(token);
      lexer.GetNextToken(token);
    } else {
      for (;;) {
        if (!lexer.GetNextToken(token)) RaiseVLR(12091, SSfParamExpressionExpected, {token.LineNum, token.ColumnNum});
        TVLRExpression* argument = params->AddCreated(session, nullptr);
        argument->SetStoredFunction(parent_function);
        argument->ParseForValueExpression(lexer);
        if (!lexer.GetCurrentToken(token)) {
          RaiseVLR(12096, SSfParamExpressionExpected, {token.LineNum, token.ColumnNum});
        }
        if (token.TokenType == tktComma) continue;
        if (token.TokenType != tktRightParenthesis) {
          RaiseVLR(12098, SSfCommaOrParenthesisExpected, {token.Text, token.LineNum, token.ColumnNum});
        }
        // The result is ignored because a call may be the last thing in its command.
        lexer.GetNextToken(token);
        break;
      }
    }
  }
  const int32_t count = params->GetCount();
  const int32_t param_count = stored_function.ParamCount();
  if (count > param_count) {
    RaiseVLR(12119, SInvalidRoutineParamCount, {stored_function.FunctionName(), count, param_count});
  }
  if (count < param_count) {
    const std::unique_ptr<TVLRSQLParams> declared = stored_function.GetParams();
    // Arguments fill parameters from the left, so just the tail is checked. With 3 parameters and
    // 1 argument the loop looks at indexes 1 and 2, and an unknown type at index 1 is reported as
    // #2.
    for (int32_t i = count; i < param_count; ++i) {
      if (declared->Items(i).DataType() == bftUnknown) {
        RaiseVLR(12097, SSfMissingParameter,
                 {i + 1, stored_function.FunctionName(), param_count, token.LineNum, token.ColumnNum});
      }
    }
  }
  return params;
}

}  // namespace vlr
