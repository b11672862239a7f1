/*
 * Searches, cuts, joins and rewrites texts, returning new strings or filling lists the caller
 * owns. The splitting routines walk from one separator to the next with a start index and drop an
 * empty rest, which is what lets them read back texts that end with a separator. Routines that
 * fill a list clear it first, so their input must not be a view into that same list. Apart from
 * the random generator behind two of the routines, no state is shared.
 */
#include "text_helpers.h"

#include <vector>

#include "platform/rtl/random.h"
#include "platform/rtl/sysutils.h"

WideString ReplaceAll(WideStringView text, WideStringView pattern, WideStringView replacement) {
  // An empty pattern would be found at the same place again and again, and the loop below would
  // not end.
  if (pattern.empty()) return WideString(text);
  WideString result;
  size_t from = 0;
  for (size_t at = text.find(pattern); at != WideStringView::npos; at = text.find(pattern, from)) {
    result.append(text.substr(from, at - from));
    result.append(replacement);
    from = at + pattern.size();
  }
  result.append(text.substr(from));
  return result;
}

WideString ReplaceAllWide(WideStringView text, WideStringView pattern, WideStringView replacement) {
  return ReplaceAll(text, pattern, replacement);
}

// "a;;b;" gives "a", "", "b": the empty part in the middle counts, the empty rest does not. With
// an empty separator the whole text is one entry.
bool SplitString(WideStringView text, WideStringView separator, TStringList& list) {
  list.Clear();
  size_t from = 0;
  if (!separator.empty()) {
    for (size_t at = text.find(separator); at != WideStringView::npos; at = text.find(separator, from)) {
      list.Add(WideString(text.substr(from, at - from)));
      from = at + separator.size();
    }
  }
  if (from < text.size()) list.Add(WideString(text.substr(from)));
  return true;
}

bool SplitLines(WideStringView text, TStringList& list) {
  list.Clear();
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\r') continue;
    list.Add(WideString(text.substr(start, i - start)));
    if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) list.Add(WideString(text.substr(start)));
  return true;
}

// The result ends with a separator too. If the separator is one character that occurs in no entry,
// SplitString restores the list, empty entries included.
WideString JoinStrings(WideStringView separator, const TStringList& list) {
  WideString result;
  for (int32_t i = 0; i < list.Count(); ++i) {
    result += list[i];
    result += separator;
  }
  return result;
}

// With "|" as separator, "a|b|c" gives the parts "a", "c" and the tag "b", and returns true. "a|b"
// gives the parts "a", "b" and returns false, because one separator leaves a tag open.
bool SplitTagged(WideStringView text, WideStringView separator, TStringList& parts, TStringList& tags) {
  parts.Clear();
  tags.Clear();
  bool in_tag = false;
  size_t from = 0;
  if (!separator.empty()) {
    for (size_t at = text.find(separator); at != WideStringView::npos; at = text.find(separator, from)) {
      (in_tag ? tags : parts).Add(WideString(text.substr(from, at - from)));
      in_tag = !in_tag;
      from = at + separator.size();
    }
  }
  if (from < text.size()) parts.Add(WideString(text.substr(from)));
  return !in_tag;
}

WideString RepeatText(WideStringView text, int32_t count) {
  WideString result;
  for (int32_t i = 0; i < count; ++i) result += text;
  return result;
}

WideString TextBefore(WideStringView text, WideStringView separator, WideStringView fallback) {
  const size_t at = text.find(separator);
  return WideString(at == WideStringView::npos ? fallback : text.substr(0, at));
}

WideString TextAfter(WideStringView text, WideStringView separator, WideStringView fallback) {
  const size_t at = text.find(separator);
  return WideString(at == WideStringView::npos ? fallback : text.substr(at + separator.size()));
}

// The end marker is searched only behind the start marker, so the two cannot overlap. "" stands
// for a missing marker as well as for nothing between them.
WideString TextBetween(WideStringView text, WideStringView start_marker, WideStringView end_marker) {
  const size_t start = text.find(start_marker);
  if (start == WideStringView::npos) return u"";
  const size_t from = start + start_marker.size();
  const size_t end = text.find(end_marker, from);
  if (end == WideStringView::npos) return u"";
  return WideString(text.substr(from, end - from));
}

WideString RightStr(WideStringView text, int32_t n) {
  if (n <= 0) return u"";
  if (static_cast<size_t>(n) >= text.size()) return WideString(text);
  return WideString(text.substr(text.size() - static_cast<size_t>(n)));
}

WideString PadText(WideStringView text, char16_t pad, int32_t width, bool on_the_left) {
  WideString result(text);
  // A negative width must be caught before the cast, which would turn it into a huge length.
  // Longer texts are returned whole, not cut.
  if (width <= 0 || result.size() >= static_cast<size_t>(width)) return result;
  const WideString padding(static_cast<size_t>(width) - result.size(), pad);
  return on_the_left ? padding + result : result + padding;
}

int32_t PosNth(WideStringView pattern, WideStringView text, int32_t n) {
  if (pattern.empty() || n <= 0) return 0;
  // Moving on by one character finds overlaps: "aa" occurs in "aaaa" at 1, 2 and 3.
  for (size_t at = text.find(pattern); at != WideStringView::npos; at = text.find(pattern, at + 1)) {
    if (--n == 0) return static_cast<int32_t>(at + 1);
  }
  return 0;
}

int32_t PosFromEnd(WideStringView pattern, WideStringView text, int32_t n) {
  if (pattern.empty() || n <= 0 || pattern.size() > text.size()) return 0;
  // Starts one past the last possible position and decrements after the comparison, so that index
  // 0 is still examined although the unsigned counter cannot go below zero.
  for (size_t at = text.size() - pattern.size() + 1; at-- > 0;) {
    if (text.compare(at, pattern.size(), pattern) == 0 && --n == 0) return static_cast<int32_t>(at + 1);
  }
  return 0;
}

void StringsFromArray(TStringList& list, std::initializer_list<WideStringView> texts) {
  list.Clear();
  for (WideStringView t : texts) list.Add(WideString(t));
}

int32_t SelectComboText(const TStringList& items, int32_t& item_index, WideStringView text) {
  for (int32_t i = 0; i < items.Count(); ++i) {
    if (items[i] == text) {
      item_index = i;
      return i;
    }
  }
  return -1;
}

bool IsPrintableAscii(uint32_t code) { return code >= 32 && code <= 126; }

// The inserted sequences contain none of the characters replaced here, so no pass alters what an
// earlier one wrote. An existing "%" is left alone.
WideString EscapeUrlText(WideStringView text) {
  WideString result = ReplaceAll(text, u"&", u"%26");
  result = ReplaceAll(result, u"\"", u"%22");
  result = ReplaceAll(result, u"\n", u"%0A");
  return ReplaceAll(result, u"\r", u"%0D");
}

// Dots go before the slashes are replaced: "../a.txt" loses its two dots and becomes "_a.txt",
// while ".." leaves nothing and gives the fallback.
WideString MakeSafeName(WideStringView text, WideStringView fallback) {
  WideString name = Trim(text);
  size_t begin = 0;
  size_t end = name.size();
  while (begin < end && name[begin] == u'.') ++begin;
  while (end > begin && name[end - 1] == u'.') --end;
  name = name.substr(begin, end - begin);
  for (char16_t& c : name) {
    if (c == u'\\' || c == u'/') c = u'_';
  }
  return name.empty() ? WideString(fallback) : name;
}

// Copies the entries to a pool, then draws one at a time and removes it, so each comes back
// exactly once and keeps its object. Removal shifts the later entries, so the cost grows with the
// square of the count.
void ShuffleStrings(TStringList& list) {
  struct Entry {
    WideString text;
    void* object;
  };
  std::vector<Entry> pool;
  for (int32_t i = 0; i < list.Count(); ++i) pool.push_back({list[i], list.Objects(i)});
  list.Clear();
  while (!pool.empty()) {
    const auto pick = static_cast<size_t>(Random(static_cast<int32_t>(pool.size())));
    list.AddObject(pool[pick].text, pool[pick].object);
    pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(pick));
  }
}

WideString RandomText(int32_t minimum, int32_t maximum) {
  const int32_t length = minimum + Random(maximum - minimum);
  WideString result;
  for (int32_t i = 0; i < length; ++i) result += static_cast<char16_t>(33 + Random(93));
  return result;
}

// Breaks behind the last blank among the first width characters, and that blank stays on its line.
// At width 5, "aaa bbb ccc" becomes "aaa ", "bbb ", "ccc". Each pass removes at least one
// character, so the loop ends.
WideString WrapText(WideStringView text, int32_t width) {
  WideString rest = Trim(text);
  if (width < 1) return rest;
  const auto w = static_cast<size_t>(width);
  WideString result;
  while (rest.size() > w) {
    size_t length = w;  // a hard break unless a blank ends the line earlier
    if (rest[w - 1] != u' ') {
      for (size_t p = w - 1; p >= 1; --p) {
        if (rest[p - 1] == u' ') {
          length = p;
          break;
        }
      }
    }
    if (!result.empty()) result += u"\r\n";
    result += rest.substr(0, length);
    rest = Trim(WideStringView(rest).substr(length));
  }
  if (!result.empty()) result += u"\r\n";
  return result + rest;
}

bool IsValidEmail(WideStringView text) {
  const size_t at = text.find(u'@');
  if (text.empty() || at == WideStringView::npos || text.find(u'.') == WideStringView::npos) return false;
  if (text.find(u'@', at + 1) != WideStringView::npos) return false;
  for (const char16_t c : text) {
    // From code 32 upwards this leaves the ASCII letters and digits, "-", ".", "_" and the single
    // "@".
    if ((c >= 32 && c <= 44) || (c >= 58 && c <= 63) || (c >= 91 && c <= 94) || c == u'/' || c == u'`' || c >= 123) {
      return false;
    }
  }
  const WideStringView local = text.substr(0, at);
  const WideStringView domain = text.substr(at + 1);
  if (local.empty() || domain.empty()) return false;
  return domain.front() != u'.' && domain.back() != u'.';
}

namespace {

bool InList(WideStringView text, std::initializer_list<WideStringView> words) {
  // Only the text is folded, so the words passed in must be lower case.
  const WideString folded = LowerCase(Trim(text));
  for (WideStringView w : words) {
    if (folded == w) return true;
  }
  return false;
}

}  // namespace

bool IsTrueText(WideStringView text) { return InList(text, {u"ja", u"j", u"yes", u"y", u"true", u"on", u"1", u"-1"}); }

bool IsFalseText(WideStringView text) { return InList(text, {u"nein", u"n", u"no", u"false", u"off", u"0"}); }

// A text such as "maybe" is neither true nor false, so a negative IsTrueText alone does not mean
// "no".
bool IsBoolText(WideStringView text) { return IsTrueText(text) || IsFalseText(text); }

WideString BoolToString(bool flag) { return flag ? u"true" : u"false"; }
