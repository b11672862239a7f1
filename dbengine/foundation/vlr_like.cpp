#include "vlr_like.h"

#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/locale.h"

namespace vlr {

namespace {

template <class Char>
std::basic_string_view<Char> UpToZero(std::basic_string_view<Char> text) {
  const size_t end = text.find(Char(0));
  return end == std::basic_string_view<Char>::npos ? text : text.substr(0, end);
}

// A pattern with its escapes resolved: the characters, and for each whether
// it was escaped (a literal, never a wildcard). Without an escape character
// the text is the caller's and no character is a literal.
template <class Char>
class TPattern {
 public:
  explicit TPattern(std::basic_string_view<Char> text) : FText(text) {}
  TPattern(const TPattern&) = delete;
  TPattern& operator=(const TPattern&) = delete;
  TPattern(std::basic_string_view<Char> text, Char escape) {
    for (size_t k = 0; k < text.size(); ++k) {
      const bool escaped = text[k] == escape && k + 1 < text.size();
      if (escaped) ++k;
      FOwn.push_back(text[k]);
      FLiteral.push_back(escaped);
    }
    FText = FOwn;
  }

  size_t size() const { return FText.size(); }
  Char operator[](size_t j) const { return FText[j]; }
  std::basic_string_view<Char> Rest(size_t j) const { return FText.substr(j); }
  bool IsLiteral(size_t j) const { return !FLiteral.empty() && FLiteral[j]; }
  bool IsPercent(size_t j) const { return FText[j] == Char('%') && !IsLiteral(j); }
  bool IsAnyOne(size_t j) const { return FText[j] == Char('_') && !IsLiteral(j); }

 private:
  std::basic_string_view<Char> FText;
  std::basic_string<Char> FOwn;
  std::vector<bool> FLiteral;
};

// Step 1 of the ANSI matcher: the rest is exactly "%".
class TAnsiRules {
 public:
  TAnsiRules(const TPattern<char>& pattern, bool case_insensitive)
      : FPattern(pattern), FCaseInsensitive(case_insensitive) {}

  bool RestIsPercent(size_t j) { return j + 1 == FPattern.size() && FPattern.IsPercent(j); }

  bool Equal(char a, char b) const {
    if (a == b) return true;
    return FCaseInsensitive && LocaleCompareAnsi(AnsiStringView(&a, 1), AnsiStringView(&b, 1), false) == 0;
  }

 private:
  const TPattern<char>& FPattern;
  bool FCaseInsensitive;
};

// Step 1 of the wide matcher asks the locale whether the rest equals "%".
// A rest holding a printable ASCII character other than "%", two "%", or an
// escaped character cannot (none of them is ignorable or a wildcard), so the
// collator is asked only about the few rests left, once each.
class TWideRules {
 public:
  TWideRules(const TPattern<char16_t>& pattern, bool case_insensitive)
      : FPattern(pattern), FCaseInsensitive(case_insensitive), FKnown(pattern.size() + 1, kUnknown) {
    bool other_ascii = false;
    int percents = 0;
    for (size_t j = pattern.size(); j-- > 0;) {
      const char16_t c = pattern[j];
      if (pattern.IsLiteral(j)) {
        other_ascii = true;
      } else if (c == u'%') {
        ++percents;
      } else if (c >= 0x20 && c <= 0x7E) {
        other_ascii = true;
      }
      if (other_ascii || percents > 1) {
        FKnown[j] = kNo;
      } else if (percents == 1 && j + 1 == pattern.size()) {
        FKnown[j] = kYes;
      }
    }
    FKnown[pattern.size()] = kNo;
  }

  bool RestIsPercent(size_t j) {
    if (FKnown[j] == kUnknown) FKnown[j] = LocaleCompareWide(FPattern.Rest(j), u"%", false) == 0 ? kYes : kNo;
    return FKnown[j] == kYes;
  }

  bool Equal(char16_t a, char16_t b) const {
    if (a == b) return true;
    return FCaseInsensitive && LocaleCompareWide(WideStringView(&a, 1), WideStringView(&b, 1), false) == 0;
  }

 private:
  static constexpr signed char kUnknown = -1, kNo = 0, kYes = 1;
  const TPattern<char16_t>& FPattern;
  bool FCaseInsensitive;
  std::vector<signed char> FKnown;
};

// The recursion of step 3 kept on an explicit stack. A "%" at pattern
// position j tries the starts i..n-1 of S for the rest after it. Only deeper
// "%"s are tried while it works, so when it is met again the earlier attempt
// has failed (a success ends the whole match) and every start from its first
// one on is known to fail: only the starts before that are tried. Each
// ("%", start) pair is thus tried once, which bounds the work by n x m.
template <class Char, class Rules>
bool Match(std::basic_string_view<Char> s, const TPattern<Char>& p, Rules& rules) {
  const size_t n = s.size();
  const size_t m = p.size();
  std::vector<size_t> percent_index(m, 0);
  size_t percents = 0;
  for (size_t j = 0; j < m; ++j) {
    if (p.IsPercent(j)) percent_index[j] = percents++;
  }
  // Per "%": the first start tried so far; every start from it on failed.
  std::vector<size_t> first_tried(percents, n);
  struct TFrame {
    size_t j;           // the "%"
    size_t next_start;  // the next start of S to try
    size_t stop;        // where the starts known to fail begin
  };
  std::vector<TFrame> frames;

  size_t i = 0;
  size_t j = 0;
  for (;;) {
    // Steps 1, 2, 4, 5 and 6 until a result, a mismatch or a "%".
    for (;;) {
      if (rules.RestIsPercent(j)) return true;
      if (i == n) {
        if (j == m) return true;
        break;
      }
      if (j == m) break;
      if (p.IsPercent(j)) {
        size_t& first = first_tried[percent_index[j]];
        if (i < first) {
          frames.push_back({j, i, first});
          first = i;
        }
        break;
      }
      if (!p.IsAnyOne(j) && !rules.Equal(s[i], p[j])) break;
      ++i;
      ++j;
    }
    // Step 3: the next start of the innermost "%" that has one left.
    while (!frames.empty() && frames.back().next_start == frames.back().stop) frames.pop_back();
    if (frames.empty()) return false;
    TFrame& frame = frames.back();
    i = frame.next_start++;
    j = frame.j + 1;
  }
}

}  // namespace

bool LikeCompareAnsi(AnsiStringView s, AnsiStringView pattern, bool case_insensitive) {
  const TPattern<char> p(UpToZero(pattern));
  TAnsiRules rules(p, case_insensitive);
  return Match(UpToZero(s), p, rules);
}

bool LikeCompareWide(WideStringView s, WideStringView pattern, bool case_insensitive) {
  const TPattern<char16_t> p(UpToZero(pattern));
  TWideRules rules(p, case_insensitive);
  return Match(UpToZero(s), p, rules);
}

bool LikeCompareAnsi(AnsiStringView s, AnsiStringView pattern, char escape, bool case_insensitive) {
  const TPattern<char> p(UpToZero(pattern), escape);
  TAnsiRules rules(p, case_insensitive);
  return Match(UpToZero(s), p, rules);
}

bool LikeCompareWide(WideStringView s, WideStringView pattern, char16_t escape, bool case_insensitive) {
  const TPattern<char16_t> p(UpToZero(pattern), escape);
  TWideRules rules(p, case_insensitive);
  return Match(UpToZero(s), p, rules);
}

}  // namespace vlr
