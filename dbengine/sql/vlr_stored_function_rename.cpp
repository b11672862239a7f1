/*
 * Puts a new name into the CREATE FUNCTION or CREATE PROCEDURE text of a routine without parsing
 * the rest. The header is walked word by word, with blanks and comments between the words skipped,
 * until the name's start and end are known. The text around that span is copied unchanged, so uses
 * of the old name inside the body remain as they are.
 */
#include "dbengine/sql/vlr_stored_function_rename.h"

#include "dbengine/expressions/vlr_lexer.h"
#include "dbengine/foundation/vlr_utils.h"

namespace vlr {

namespace stored_function_rename {

// Past blanks, comments and empty commands from pos.
size_t SkipSeparators(WideStringView text, size_t pos) {
  while (pos < text.size()) {
    if (IsWhitespaceChar(text[pos]) || text[pos] == u';') {
      ++pos;
    } else if (text.substr(pos, 2) == u"--" || text.substr(pos, 2) == u"//") {
      while (pos < text.size() && text[pos] != u'\n') ++pos;
    } else if (text.substr(pos, 2) == u"/*") {
      // The search starts two characters on, so the star of the opening mark cannot also close the
      // comment. An unclosed comment runs to the end of the text.
      const size_t end = text.find(u"*/", pos + 2);
      pos = end == WideStringView::npos ? text.size() : end + 2;
    } else {
      break;
    }
  }
  return pos;
}

bool IsWordChar(char16_t c) {
  // Slash and minus end a word so that a comment written against it, as in f--note, is not taken
  // into the name.
  return !IsWhitespaceChar(c) && c != u'(' && c != u')' && c != u':' && c != u';' && c != u',' && c != u'\'' &&
         c != u'"' && c != u'[' && c != u'`' && c != u'/' && c != u'-';
}

// The end of the name token at pos, or npos.
size_t NameEnd(WideStringView text, size_t pos) {
  if (pos >= text.size()) return WideStringView::npos;
  char16_t closing = 0;
  switch (text[pos]) {
    case u'[': closing = u']'; break;
    case u'\'': closing = u'\''; break;
    case u'"': closing = u'"'; break;
    case u'`': closing = u'`'; break;
    default: break;
  }
  if (closing == 0) {
    size_t end = pos;
    while (end < text.size() && IsWordChar(text[end])) ++end;
    return end == pos ? WideStringView::npos : end;
  }
  for (size_t i = pos + 1; i < text.size(); ++i) {
    if (text[i] != closing) continue;
    // A doubled closing mark stands for one inside the name: in [a]]b] the pair at indexes 2 and 3
    // is passed over and the end returned is 6.
    if (i + 1 < text.size() && text[i + 1] == closing) {
      ++i;
      continue;
    }
    return i + 1;
  }
  return WideStringView::npos;
}

// The word at pos, upper-cased, and where it ends.
WideString WordAt(WideStringView text, size_t pos, size_t& end) {
  end = pos;
  while (end < text.size() && IsWordChar(text[end])) ++end;
  return UpperCaseWide(text.substr(pos, end - pos));
}

// new_name as the lexer reads it back as one name.
WideString NameAsToken(WideStringView new_name) {
  TVLRLexer lexer(new_name);
  TToken token;
  TToken next;
  // A name such as my proc gives two tokens, and a reserved word another token kind, so both are
  // written in brackets.
  if (lexer.GetNextCommand() && lexer.GetCurrentToken(token) && !lexer.LookNextToken(next) &&
      token.TokenType == tktString && token.Text == new_name) {
    return WideString(new_name);
  }
  return LexerQuoted(new_name, u'[');
}

}  // namespace stored_function_rename

WideString ReplaceRoutineTextName(WideStringView text, WideStringView new_name) {
  using namespace stored_function_rename;
  size_t end = 0;
  size_t pos = SkipSeparators(text, 0);
  if (WordAt(text, pos, end) != u"CREATE") return WideString(text);
  pos = SkipSeparators(text, end);
  const WideString kind = WordAt(text, pos, end);
  if (kind != u"FUNCTION" && kind != u"PROCEDURE") return WideString(text);
  pos = SkipSeparators(text, end);
  end = NameEnd(text, pos);
  if (end == WideStringView::npos) return WideString(text);
  WideString result(text.substr(0, pos));
  try {
    result += NameAsToken(new_name);
  } catch (...) {
    result += LexerQuoted(new_name, u'[');
  }
  result += text.substr(end);
  return result;
}

}  // namespace vlr
