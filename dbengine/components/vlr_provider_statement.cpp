/*
 * Reads SQL into tokens with the lexer and writes them back as text, either to translate a
 * provider's statement or to find its table. Both paths share TokenText, which restores the
 * quoting around a token's bare text. Lexer errors leave the translation but are caught in the
 * table lookup.
 */
#include "dbengine/components/vlr_provider_statement.h"

#include <vector>

#include "dbengine/expressions/vlr_lexer.h"
#include "platform/db/sql_text.h"
#include "platform/rtl/exception.h"

namespace vlr {

namespace provider_statement {

// A parameter name the lexer reads back after a bare ":".
bool IsPlainParameterName(WideStringView name) {
  // The loop below would accept an empty name.
  if (name.empty()) return false;
  for (char16_t c : name) {
    const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                       c == u'_' || c >= 0x80;
    if (!plain) return false;
  }
  return true;
}

bool IsNameQuote(const TToken& token) { return token.TokenType == tktString && token.Text == u"@"; }

WideString TokenText(const TToken& token) {
  switch (token.TokenType) {
    case tktNone:
      return {};
    case tktQuotedString:
      return LexerQuoted(token.Text, u'"');
    case tktBracketedString:
      return LexerQuoted(token.Text, u'[');
    case tktBackQuotedString:
      return LexerQuoted(token.Text, u'`');
    case tktParameter:
      return IsPlainParameterName(token.Text) ? u":" + token.Text : u":" + LexerQuoted(token.Text, u'\'');
    default:
      return token.Text;
  }
}

}  // namespace provider_statement

WideString TranslateProviderStatement(WideStringView text) {
  WideString result;
  TVLRLexer lexer(text);
  while (lexer.GetNextCommand()) {
    const std::vector<TToken>& tokens = lexer.CurrentCommand().Tokens;
    for (size_t i = 0; i < tokens.size(); ++i) {
      const TToken& token = tokens[i];
      if (provider_statement::IsNameQuote(token) && i + 1 < tokens.size()) {
        // The token after the mark is taken whatever its type, so "@ Order @ x" gives "[Order] x".
        result += LexerQuoted(tokens[i + 1].Text, u'[');
        ++i;
        if (i + 1 < tokens.size() && provider_statement::IsNameQuote(tokens[i + 1])) ++i;
      } else {
        result += provider_statement::TokenText(token);
      }
      result += u' ';
    }
    result += u";\r\n";
  }
  return result;
}

TProviderTable ProviderTableOfSQL(WideStringView sql) {
  std::vector<TToken> tokens;
  try {
    TVLRLexer lexer(sql);
    if (lexer.GetNextCommand()) tokens = lexer.CurrentCommand().Tokens;
  } catch (const Exception&) {
    // No tokens means no FROM, which leads to the framework's reading below.
    tokens.clear();
  }
  // The token count stands for "not found" and also keeps the loop running.
  size_t from = tokens.size();
  int32_t depth = 0;
  for (size_t i = 0; i < tokens.size() && from == tokens.size(); ++i) {
    if (tokens[i].TokenType == tktLeftParenthesis) {
      ++depth;
    } else if (tokens[i].TokenType == tktRightParenthesis) {
      --depth;
    } else if (depth == 0 && IsReservedWord(tokens[i], rwFROM)) {
      from = i;
    }
  }
  // A token must follow MEMORY: with FROM at index 2 of four tokens, 2 + 2 >= 4 and the word is
  // not treated as a marker.
  if (from + 2 >= tokens.size() || !IsReservedWord(tokens[from + 1], rwMEMORY)) {
    return {GetTableNameFromSQL(sql), false};
  }
  // The framework reads the command again without the word.
  WideString text;
  for (size_t i = 0; i < tokens.size(); ++i) {
    // Only the MEMORY after that FROM is dropped; the same word elsewhere stays.
    if (i != from + 1) text += provider_statement::TokenText(tokens[i]) + u' ';
  }
  return {GetTableNameFromSQL(text), true};
}

}  // namespace vlr
