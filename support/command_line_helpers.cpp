/*
 * Finds switches among the parsed arguments and, separately, splits the raw command line by quote
 * rules of its own. The switch lookups start at index 1 because argument 0 is the program.
 */
#include "command_line_helpers.h"

#include "platform/rtl/sysutils.h"
#include "platform/win/command_line.h"

bool HasParam(WideStringView name) {
  const WideString wanted = WideString(u"-").append(name);
  for (int32_t i = 1; i <= ParamCount(); ++i) {
    if (ParamStr(i) == wanted) return true;
  }
  return false;
}

WideString GetParamValue(WideStringView name, WideStringView fallback) {
  const WideString wanted = WideString(u"-").append(name);
  WideString value(fallback);
  // Stops before the last argument so that ParamStr(i + 1) exists for every match.
  for (int32_t i = 1; i < ParamCount(); ++i) {
    if (ParamStr(i) == wanted) value = ParamStr(i + 1);
  }
  return value;
}

WideString GetCmdLineToken(int32_t index) {
  const WideString line = GetCommandLineW();
  int32_t count = 0;
  bool in_quotes = false;
  WideString token;
  bool token_has_text = false;
  for (const char16_t c : line) {
    if (c == u'"' || c == u'\'') in_quotes = !in_quotes;
    // Leading blanks collect in the token without ending it, so a run of blanks yields no empty
    // tokens; Trim drops them at the end.
    if (c == u' ' && !in_quotes && token_has_text) {
      if (count == index) return Trim(token);
      ++count;
      token.clear();
      token_has_text = false;
    }
    token += c;
    token_has_text = token_has_text || c != u' ';
  }
  return count == index ? Trim(token) : WideString();
}
