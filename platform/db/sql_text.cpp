/*
 * Reads two facts out of a SELECT without fully parsing it: the single table it draws on, and the
 * index that would match its ORDER BY. Both functions first cut the text into tokens, dropping
 * blanks and comments and noting how deep in parentheses each token stands, then walk the tokens
 * by position. Depth 0 marks the outermost command, so clauses of subselects are passed over. When
 * the text has a form they don't handle, they answer with an empty name or a null index rather
 * than a partial result.
 */
#include "platform/db/sql_text.h"

#include <cstddef>
#include <vector>

#include "platform/db/data_set.h"
#include "platform/rtl/sysutils.h"

namespace sql_text {

enum class TTokenKind { Word, QuotedName, String, Number, Symbol };

// A quoted name has its own kind so that "order" in quotes is not taken for the keyword.
struct TToken {
  TTokenKind Kind;
  WideString Text;  // a quoted name or string without its quotes
  // Both parentheses of a pair carry the outer depth: in "a (b) c" the depths are 0, 0, 1, 0, 0.
  int32_t Depth;    // parentheses around the token
};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// Letters of any script, digits, "_", "$", "#", "@" run on in a word.
bool IsWordChar(char16_t c) {
  return IsDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u'$' ||
         c == u'#' || c == u'@' || c >= 0x80;
}

// The text from i + 1 up to close (a doubled close stands for one); sets i
// past the close, or to the end when it never closes.
WideString ReadQuoted(WideStringView sql, size_t& i, char16_t close) {
  WideString text;
  for (++i; i < sql.size(); ++i) {
    if (sql[i] != close) {
      text += sql[i];
    } else if (i + 1 < sql.size() && sql[i + 1] == close) {
      text += close;
      ++i;
    } else {
      ++i;
      return text;
    }
  }
  return text;
}

// The tokens of the first command (up to a ";" outside parentheses).
std::vector<TToken> Tokens(WideStringView sql) {
  std::vector<TToken> tokens;
  int32_t depth = 0;
  size_t i = 0;
  while (i < sql.size()) {
    const char16_t c = sql[i];
    const char16_t next = i + 1 < sql.size() ? sql[i + 1] : u'\0';
    if (IsBlank(c)) {
      ++i;
    } else if ((c == u'-' && next == u'-') || (c == u'/' && next == u'/')) {
      const size_t end = sql.find(u'\n', i);
      i = end == WideStringView::npos ? sql.size() : end + 1;
    } else if (c == u'/' && next == u'*') {
      const size_t end = sql.find(u"*/", i + 2);
      i = end == WideStringView::npos ? sql.size() : end + 2;
    } else if (c == u'\'') {
      tokens.push_back({TTokenKind::String, ReadQuoted(sql, i, u'\''), depth});
    } else if (c == u'"' || c == u'`' || c == u'[') {
      const char16_t close = c == u'[' ? u']' : c;
      tokens.push_back({TTokenKind::QuotedName, ReadQuoted(sql, i, close), depth});
    } else if (IsDigit(c)) {
      const size_t start = i;
      while (i < sql.size() && (IsDigit(sql[i]) || sql[i] == u'.')) ++i;
      tokens.push_back({TTokenKind::Number, WideString(sql.substr(start, i - start)), depth});
    } else if (IsWordChar(c)) {
      const size_t start = i;
      while (i < sql.size() && IsWordChar(sql[i])) ++i;
      tokens.push_back({TTokenKind::Word, WideString(sql.substr(start, i - start)), depth});
    } else {
      // A ";" inside parentheses becomes an ordinary symbol token.
      if (c == u';' && depth == 0) break;
      // A ")" without a partner leaves the depth at 0, which keeps it from going negative.
      if (c == u')' && depth > 0) --depth;
      // Pushed after the decrease and before the increase, which gives both parentheses the depth
      // outside them.
      tokens.push_back({TTokenKind::Symbol, WideString(1, c), depth});
      if (c == u'(') ++depth;
      ++i;
    }
  }
  return tokens;
}

bool IsWord(const std::vector<TToken>& tokens, size_t i, WideStringView word) {
  // Out-of-range positions give false, so callers may look past the last token without a check of
  // their own.
  return i < tokens.size() && tokens[i].Kind == TTokenKind::Word && SameText(tokens[i].Text, word);
}

bool IsSymbol(const std::vector<TToken>& tokens, size_t i, char16_t symbol) {
  return i < tokens.size() && tokens[i].Kind == TTokenKind::Symbol && tokens[i].Text[0] == symbol;
}

// Keywords are words too, so callers must rule out those that can stand in the same place.
bool IsName(const std::vector<TToken>& tokens, size_t i) {
  return i < tokens.size() && (tokens[i].Kind == TTokenKind::Word || tokens[i].Kind == TTokenKind::QuotedName);
}

bool IsOneOf(const std::vector<TToken>& tokens, size_t i, std::initializer_list<WideStringView> words) {
  for (WideStringView word : words) {
    if (IsWord(tokens, i, word)) return true;
  }
  return false;
}

// Words that begin the clauses after a FROM list: what follows the table is
// no alias.
bool EndsFromList(const std::vector<TToken>& tokens, size_t i) {
  return i >= tokens.size() ||
         IsOneOf(tokens, i, {u"WHERE", u"GROUP", u"HAVING", u"ORDER", u"FOR", u"LIMIT", u"TOP", u"INTO"});
}

bool StartsJoin(const std::vector<TToken>& tokens, size_t i) {
  return IsSymbol(tokens, i, u',') ||
         IsOneOf(tokens, i, {u"JOIN", u"INNER", u"LEFT", u"RIGHT", u"FULL", u"OUTER", u"CROSS", u"NATURAL"});
}

}  // namespace sql_text

// Example: "SELECT * FROM Orders o WHERE x = 1" gives Orders; "FROM a, b", a join, a subselect or
// a name with a dot gives an empty string.
WideString GetTableNameFromSQL(WideStringView sql) {
  using namespace sql_text;
  const std::vector<TToken> tokens = Tokens(sql);
  if (!IsWord(tokens, 0, u"SELECT")) return WideString();
  // 0 can stand for "not found" because token 0 is SELECT.
  size_t from = 0;
  for (size_t i = 1; i < tokens.size(); ++i) {
    if (tokens[i].Depth != 0) continue;
    // The scan goes on after FROM is found, as a set operator further on means the rows don't come
    // from one table.
    if (IsOneOf(tokens, i, {u"UNION", u"EXCEPT", u"MINUS", u"INTERSECT"})) return WideString();
    if (from == 0 && IsWord(tokens, i, u"FROM")) from = i;
  }
  size_t i = from + 1;
  if (from == 0 || !IsName(tokens, i)) return WideString();
  const WideString name = tokens[i++].Text;
  if (IsSymbol(tokens, i, u'.')) return WideString();
  // An alias, with or without AS.
  if (IsWord(tokens, i, u"AS")) {
    // After AS, a word is taken as the alias even if it is a keyword; without AS, clause and join
    // words are excluded.
    if (!IsName(tokens, ++i)) return WideString();
    ++i;
  } else if (IsName(tokens, i) && !EndsFromList(tokens, i) && !StartsJoin(tokens, i)) {
    ++i;
  }
  // After the table and alias, the text must end or a known clause must begin; anything else gives
  // no name.
  if (StartsJoin(tokens, i) || (i < tokens.size() && !EndsFromList(tokens, i))) return WideString();
  return name;
}

std::unique_ptr<TIndexDef> GetIndexForOrderBy(WideStringView sql, const TDataSet& data_set) {
  using namespace sql_text;
  const std::vector<TToken> tokens = Tokens(sql);
  // The last ORDER BY of the outermost level orders the rows.
  size_t order = tokens.size();
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    // A later match replaces an earlier one, and an ORDER BY inside parentheses is passed over by
    // its depth.
    if (tokens[i].Depth == 0 && IsWord(tokens, i, u"ORDER") && IsWord(tokens, i + 1, u"BY")) order = i;
  }
  if (order == tokens.size()) return nullptr;
  auto index = std::make_unique<TIndexDef>();
  // Joins names with ";", so "ORDER BY a, b DESC" gives Fields "a;b" and DescFields "b".
  auto add = [](WideString& list, const WideString& name) {
    if (!list.empty()) list += u';';
    list += name;
  };
  size_t i = order + 2;
  while (true) {
    WideString column;
    if (i < tokens.size() && tokens[i].Kind == TTokenKind::Number) {
      // Column positions count from 1, so "ORDER BY 2" names Fields()[1]. Text that is no integer,
      // such as "1.5", becomes 0 and is refused.
      const int32_t position = StrToIntDef(tokens[i].Text, 0);
      if (position < 1 || position > data_set.FieldCount()) return nullptr;
      column = data_set.Fields()[position - 1]->FieldName();
      ++i;
    } else if (IsName(tokens, i) && !(IsWord(tokens, i, u"INDEX") && IsName(tokens, i + 1))) {
      column = tokens[i++].Text;
      // Of a qualified name just the last part is kept: "t.Name" gives Name.
      while (IsSymbol(tokens, i, u'.') && IsName(tokens, i + 1)) {
        column = tokens[i + 1].Text;
        i += 2;
      }
      // A function call or an operator: an expression.
      if (i < tokens.size() && tokens[i].Kind == TTokenKind::Symbol && !IsSymbol(tokens, i, u',') &&
          !IsSymbol(tokens, i, u')')) {
        return nullptr;
      }
    } else {
      return nullptr;
    }
    add(index->Fields, column);
    // Modifiers may come in any order and number: "a NOCASE DESC" puts a in both lists. ASC adds
    // nothing, since ascending is what a column absent from DescFields means.
    for (;; ++i) {
      if (IsOneOf(tokens, i, {u"DESC", u"DESCENDING"})) {
        add(index->DescFields, column);
      } else if (IsWord(tokens, i, u"NOCASE")) {
        add(index->CaseInsFields, column);
      } else if (!IsOneOf(tokens, i, {u"ASC", u"ASCENDING"})) {
        break;
      }
    }
    // Without a comma the list is over, and whatever follows it is not examined.
    if (!IsSymbol(tokens, i, u',')) break;
    ++i;
  }
  return index;
}
