// What the lexer's tests and its fuzz target share: a script read whole into
// its commands (or the error that stopped it), a short text form of tokens for
// tables of cases, and the check that ConvertQuestionMarkParams keeps a
// script's tokens.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/expressions/vlr_lexer.h"
#include "dbengine/foundation/vlr_constants.h"
#include "dbengine/foundation/vlr_exception.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"

namespace vlr::lexer_test {

struct TLexed {
  std::vector<std::vector<TToken>> Commands;
  int32_t ErrorCode = 0;  // 0 when the whole script was read
  WideString ErrorMessage;
};

inline TLexed LexScript(WideStringView script, const TVLRSQLParams* params = nullptr) {
  TLexed lexed;
  TVLRLexer lexer(script, params);
  try {
    while (lexer.GetNextCommand()) lexed.Commands.push_back(lexer.CurrentCommand().Tokens);
  } catch (const EVLRException& e) {
    lexed.ErrorCode = e.NativeError();
    lexed.ErrorMessage = e.Message();
  }
  return lexed;
}

inline const char* KindName(TTokenType kind) {
  switch (kind) {
    case tktNone: return "none";
    case tktString: return "W";
    case tktQuotedString: return "Q";
    case tktBracketedString: return "B";
    case tktInt: return "I";
    case tktFloat: return "F";
    case tktReservedWord: return "R";
    case tktParameter: return "P";
    case tktLeftParenthesis: return "(";
    case tktRightParenthesis: return ")";
    case tktComma: return ",";
    case tktDot: return ".";
    case tktBackQuotedString: return "BQ";
    case tktAssign: return "A";
  }
  return "?";
}

// "kind:text@line.column"; a keyword as "R(KEYWORD):text".
inline std::string Render(const TToken& token) {
  std::string kind = KindName(token.TokenType);
  if (token.TokenType == tktReservedWord) kind += "(" + U8(GetReservedWordText(token.ReservedWord)) + ")";
  return kind + ":" + U8(token.Text) + "@" + std::to_string(token.LineNum) + "." + std::to_string(token.ColumnNum);
}

// Tokens joined by blanks, commands by " ; ".
inline std::string Render(const TLexed& lexed) {
  std::string text;
  for (size_t c = 0; c < lexed.Commands.size(); ++c) {
    if (c > 0) text += " ; ";
    for (size_t t = 0; t < lexed.Commands[c].size(); ++t) {
      if (t > 0) text += " ";
      text += Render(lexed.Commands[c][t]);
    }
  }
  return text;
}

inline bool SameToken(const TToken& a, const TToken& b) {
  return a.TokenType == b.TokenType && a.Text == b.Text && a.ReservedWord == b.ReservedWord;
}

// True when `converted` (the result for `original`) reads as the original's
// tokens, command by command, with the n-th "?" word a parameter
// "VLR_MS_Param<n>". A hexadecimal number comes back as its decimal text: a
// float "$1E" as the integer 30, a negative value as "-" and its digits.
inline bool KeepsTokens(const TLexed& original, const TLexed& converted) {
  if (original.ErrorCode != 0 || converted.ErrorCode != 0) return false;
  if (original.Commands.size() != converted.Commands.size()) return false;
  int64_t param_no = 0;
  for (size_t c = 0; c < original.Commands.size(); ++c) {
    const std::vector<TToken>& want = original.Commands[c];
    const std::vector<TToken>& got = converted.Commands[c];
    size_t g = 0;
    for (const TToken& token : want) {
      if (g >= got.size()) return false;
      if (token.TokenType == tktString && token.Text == u"?") {
        if (got[g].TokenType != tktParameter || got[g].Text != u"VLR_MS_Param" + IntToStr(param_no++)) return false;
        ++g;
        continue;
      }
      const bool number = token.TokenType == tktInt || token.TokenType == tktFloat;
      const bool decimal = number && !token.Text.empty() && token.Text.find_first_not_of(u"-0123456789") == WideString::npos;
      if (!decimal) {
        if (!SameToken(token, got[g++])) return false;
        continue;
      }
      WideString digits = token.Text;
      if (digits[0] == u'-') {
        if (got[g].TokenType != tktString || got[g].Text != u"-") return false;
        ++g;
        digits.erase(0, 1);
        if (g >= got.size()) return false;
      }
      if (got[g].TokenType != tktInt || got[g].Text != digits) return false;
      ++g;
    }
    if (g != got.size()) return false;
  }
  return true;
}

}  // namespace vlr::lexer_test
