#include "tests/dbengine/sql/vlr_sql_diff_reducer.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <regex>
#include <string>

namespace vlr::sql_diff {

namespace reducer {

// Each character's parenthesis depth before it, and whether it lies in a
// quoted text (quotes included).
struct TShape {
  std::vector<int32_t> Depth;
  std::vector<bool> Quoted;
};

TShape ShapeOf(const std::string& text) {
  TShape shape;
  shape.Depth.resize(text.size() + 1);
  shape.Quoted.resize(text.size() + 1);
  int32_t depth = 0;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    shape.Depth[i] = depth;
    shape.Quoted[i] = quoted || c == '\'';
    if (c == '\'') {
      quoted = !quoted;
    } else if (!quoted && c == '(') {
      ++depth;
    } else if (!quoted && c == ')') {
      --depth;
    }
  }
  shape.Depth[text.size()] = depth;
  return shape;
}

// Where word starts at depth outside quotes, from from on (npos: nowhere).
size_t FindAt(const std::string& text, const TShape& shape, const std::string& word, int32_t depth, size_t from = 0) {
  for (size_t at = text.find(word, from); at != std::string::npos; at = text.find(word, at + 1)) {
    if (!shape.Quoted[at] && shape.Depth[at] == depth) return at;
  }
  return std::string::npos;
}

bool HasAt(const std::string& text, const TShape& shape, const std::string& word, int32_t depth) {
  return FindAt(text, shape, word, depth) != std::string::npos;
}

// The matching ")" of the "(" at open.
size_t CloseOf(const std::string& text, const TShape& shape, size_t open) {
  for (size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == ')' && !shape.Quoted[i] && shape.Depth[i] == shape.Depth[open] + 1) return i;
  }
  return std::string::npos;
}

// The same edit in both texts: the piece of ours at [at, at + length) made
// replacement, and the same occurrence of that piece in theirs (the texts
// differ only in TOP and LIMIT, which hold no piece an edit takes).
std::optional<TDiffQuery> EditBoth(const TDiffQuery& query, size_t at, size_t length, const std::string& replacement) {
  const std::string piece = query.Ours.substr(at, length);
  int32_t before = 0;
  for (size_t p = query.Ours.find(piece); p != std::string::npos && p < at; p = query.Ours.find(piece, p + 1)) ++before;
  size_t theirs = query.Theirs.find(piece);
  for (; theirs != std::string::npos && before > 0; --before) theirs = query.Theirs.find(piece, theirs + 1);
  if (theirs == std::string::npos) return std::nullopt;
  TDiffQuery edited = query;
  edited.Ours.replace(at, length, replacement);
  edited.Theirs.replace(theirs, length, replacement);
  return edited;
}

// A part no step may drop: a grouped query's guard against groups of no
// rows, and an equality between two tables' columns (a join's ON, a
// correlation).
bool Protected(const std::string& part) {
  static const std::regex kEquality(R"(^(\w+)\.(\w+) = (\w+)\.(\w+)$)");
  std::smatch match;
  if (part == "COUNT(*) > 0") return true;
  return std::regex_match(part, match, kEquality) && match[1] != match[3];
}

// The parts of [begin, end) split at separators at depth outside quotes; an
// AND right after BETWEEN belongs to it. Each part with the separator before
// it ("" for the first).
struct TPart {
  std::string Separator;
  std::string Text;
};

std::vector<TPart> SplitAt(const std::string& text, const TShape& shape, size_t begin, size_t end, int32_t depth,
                           const std::vector<std::string>& separators) {
  std::vector<TPart> parts{{"", ""}};
  bool between = false;
  size_t start = begin;
  for (size_t i = begin; i < end; ++i) {
    if (shape.Quoted[i] || shape.Depth[i] != depth) continue;
    if (text.compare(i, 9, " BETWEEN ") == 0) between = true;
    for (const std::string& separator : separators) {
      if (text.compare(i, separator.size(), separator) != 0) continue;
      if (separator == " AND " && between) {
        between = false;
        break;
      }
      parts.back().Text = text.substr(start, i - start);
      parts.push_back({separator, ""});
      start = i + separator.size();
      i = start - 1;
      break;
    }
  }
  parts.back().Text = text.substr(start, end - start);
  return parts;
}

// The parts joined again without part drop (the first kept part loses its
// separator).
std::string JoinWithout(const std::vector<TPart>& parts, size_t drop) {
  std::string text;
  bool first = true;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i == drop) continue;
    text += (first ? "" : parts[i].Separator) + parts[i].Text;
    first = false;
  }
  return text;
}

bool EndsWith(const std::string& text, size_t end, const std::string& tail) {
  return end >= tail.size() && text.compare(end - tail.size(), tail.size(), tail) == 0;
}

void AddEdit(std::vector<TDiffQuery>& out, const TDiffQuery& query, size_t at, size_t length,
             const std::string& replacement) {
  if (std::optional<TDiffQuery> edited = EditBoth(query, at, length, replacement)) out.push_back(*edited);
}

// Steps inside each parenthesised group: a part of an AND/OR group, a NOT,
// an IN list's item.
void GroupSteps(const TDiffQuery& query, const TShape& shape, std::vector<TDiffQuery>& out) {
  const std::string& text = query.Ours;
  for (size_t open = 0; open < text.size(); ++open) {
    if (text[open] != '(' || shape.Quoted[open]) continue;
    const size_t close = CloseOf(text, shape, open);
    if (close == std::string::npos) continue;
    const int32_t inside = shape.Depth[open] + 1;
    const std::string content = text.substr(open + 1, close - open - 1);
    if (EndsWith(text, open, "IN ")) {
      const std::vector<TPart> items = SplitAt(text, shape, open + 1, close, inside, {", "});
      if (content.rfind("SELECT ", 0) == 0 || items.size() < 2) continue;
      for (size_t i = 0; i < items.size(); ++i) AddEdit(out, query, open + 1, close - open - 1, JoinWithout(items, i));
      continue;
    }
    // Calls, VALUES, USING lists and sub-queries are no condition groups.
    const char before = open > 0 ? text[open - 1] : ' ';
    const bool after_name = std::isalnum(static_cast<unsigned char>(before)) != 0 || before == '_';
    if (after_name || EndsWith(text, open, "VALUES ") || EndsWith(text, open, "USING ") ||
        content.rfind("SELECT ", 0) == 0) {
      continue;
    }
    const std::vector<TPart> parts = SplitAt(text, shape, open + 1, close, inside, {" AND ", " OR "});
    if (parts.size() < 2) {
      if (content.rfind("NOT (", 0) == 0) AddEdit(out, query, open, close - open + 1, content.substr(4));
      continue;
    }
    // NOT keeps a parenthesised condition after it.
    const bool after_not = EndsWith(text, open, "NOT ");
    for (size_t i = 0; i < parts.size(); ++i) {
      if (Protected(parts[i].Text)) continue;
      std::string kept = JoinWithout(parts, i);
      kept = parts.size() > 2 || after_not ? "(" + kept + ")" : kept;
      AddEdit(out, query, open, close - open + 1, kept);
    }
  }
}

// Each WHERE clause dropped, up to the end of its level.
void WhereSteps(const TDiffQuery& query, const TShape& shape, std::vector<TDiffQuery>& out) {
  static const char* const kEnds[] = {" ORDER BY ", " GROUP BY ", " HAVING ", " UNION", " INTERSECT ", " EXCEPT ",
                                      " LIMIT "};
  const std::string& text = query.Ours;
  for (size_t at = text.find(" WHERE "); at != std::string::npos; at = text.find(" WHERE ", at + 1)) {
    if (shape.Quoted[at]) continue;
    const int32_t depth = shape.Depth[at];
    size_t end = at + 7;
    for (; end < text.size(); ++end) {
      if (shape.Quoted[end]) continue;
      if (shape.Depth[end] < depth || (text[end] == ')' && shape.Depth[end] == depth)) break;
      if (shape.Depth[end] != depth) continue;
      bool stop = false;
      for (const char* word : kEnds) stop = stop || text.compare(end, std::char_traits<char>::length(word), word) == 0;
      if (stop) break;
    }
    // A lone equality keeps a scalar sub-query at one row.
    if (!Protected(text.substr(at + 7, end - at - 7))) AddEdit(out, query, at, end - at, "");
  }
}

// A list between head and the first of ends at depth 0, each item dropped
// while two or more remain.
void ListSteps(const TDiffQuery& query, const TShape& shape, size_t begin, const std::vector<std::string>& ends,
               std::vector<TDiffQuery>& out) {
  const std::string& text = query.Ours;
  size_t end = text.size();
  for (const std::string& word : ends) end = std::min(end, FindAt(text, shape, word, 0, begin));
  const std::vector<TPart> items = SplitAt(text, shape, begin, end, 0, {", "});
  if (items.size() < 2) return;
  for (size_t i = 0; i < items.size(); ++i) AddEdit(out, query, begin, end - begin, JoinWithout(items, i));
}

}  // namespace reducer

std::vector<TDiffQuery> ClauseCandidates(const TDiffQuery& query) {
  using namespace reducer;
  std::vector<TDiffQuery> out;
  const std::string& text = query.Ours;
  const TShape shape = ShapeOf(text);
  // TOP in ours is LIMIT in theirs: they go together.
  static const std::regex kTop(R"( TOP \d+(, \d+)?)");
  static const std::regex kLimit(R"( LIMIT \d+( OFFSET \d+)?)");
  const bool limited = std::regex_search(text, kTop);
  if (limited) {
    TDiffQuery edited = query;
    edited.Ours = std::regex_replace(query.Ours, kTop, "", std::regex_constants::format_first_only);
    edited.Theirs = std::regex_replace(query.Theirs, kLimit, "", std::regex_constants::format_first_only);
    out.push_back(edited);
  }
  const size_t order = FindAt(text, shape, " ORDER BY ", 0);
  const size_t their_order = query.Theirs.rfind(" ORDER BY ");
  if (order != std::string::npos && their_order != std::string::npos && !limited) {
    // ORDER BY ends both texts.
    TDiffQuery edited = query;
    edited.Ours.erase(order);
    edited.Theirs.erase(their_order);
    edited.Order.clear();
    out.push_back(edited);
  }
  for (size_t at = text.find("SELECT DISTINCT "); at != std::string::npos; at = text.find("SELECT DISTINCT ", at + 1)) {
    AddEdit(out, query, at, 16, "SELECT ");
  }
  WhereSteps(query, shape, out);
  GroupSteps(query, shape, out);
  for (const char* join : {" LEFT JOIN ", " RIGHT JOIN ", " FULL JOIN ", " INNER JOIN "}) {
    for (size_t at = text.find(join); at != std::string::npos; at = text.find(join, at + 1)) {
      if (!shape.Quoted[at]) AddEdit(out, query, at, std::char_traits<char>::length(join), " JOIN ");
    }
  }
  // Select-list items move no ORDER BY position and pair with no other list.
  const bool set_operation =
      HasAt(text, shape, " UNION", 0) || HasAt(text, shape, " INTERSECT ", 0) || HasAt(text, shape, " EXCEPT ", 0);
  if (text.rfind("SELECT ", 0) == 0 && order == std::string::npos && !set_operation && !limited) {
    ListSteps(query, shape, text.rfind("SELECT DISTINCT ", 0) == 0 ? 16 : 7, {" FROM "}, out);
  }
  if (text.rfind("UPDATE ", 0) == 0) {
    const size_t set = FindAt(text, shape, " SET ", 0);
    if (set != std::string::npos) ListSteps(query, shape, set + 5, {" WHERE "}, out);
  }
  return out;
}

TDiffQuery ReduceClauses(const TDiffQuery& query, const std::function<bool(const TDiffQuery&)>& differs,
                         int32_t max_tries) {
  TDiffQuery best = query;
  // Candidates in turn; after a step the list is made again and the turn
  // goes on where it was, until a whole turn changes nothing.
  size_t next = 0;
  bool changed = false;
  for (int32_t tries = 0; tries < max_tries;) {
    const std::vector<TDiffQuery> candidates = ClauseCandidates(best);
    if (next >= candidates.size()) {
      if (!changed) break;
      next = 0;
      changed = false;
      continue;
    }
    ++tries;
    if (differs(candidates[next])) {
      best = candidates[next];
      changed = true;
    } else {
      ++next;
    }
  }
  return best;
}

}  // namespace vlr::sql_diff
