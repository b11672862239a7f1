/*
 * Tests LIKE matching on ANSI and wide text, with and without an escape character. Fixed cases pin
 * the odd corners, and random short texts are compared with two plain recursive references that
 * spell out the rules. Long texts with many % signs then check that the real matcher does not
 * share the exponential cost of those references.
 */
#include "dbengine/foundation/vlr_like.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/text.h"

namespace vlr {
namespace {

// The matching rules followed literally, by plain recursion (exponential on
// some patterns): the reference the memoised matcher must agree with.
bool Reference(const std::string& s, size_t i, const std::string& p, size_t j) {
  for (;;) {
    // Tested before the end of the text, so a single last % also matches nothing at all: "ab" LIKE
    // "ab%" holds.
    if (p.substr(j) == "%") return true;
    // Once the text is used up, any pattern left other than a lone % fails. That is why "ab" LIKE
    // "ab%%" is false, while "ab" LIKE "a%%" is true: there the first % takes nothing and the
    // second takes the b.
    if (i == s.size()) return j == p.size();
    if (j == p.size()) return false;
    if (p[j] == '%') {
      // k stops short of swallowing the whole rest. With no text left just a final % could match,
      // and k = 0 has already tried that.
      for (size_t k = 0; k < s.size() - i; ++k) {
        if (Reference(s, i + k, p, j + 1)) return true;
      }
      return false;
    }
    if (p[j] != '_' && p[j] != s[i]) return false;
    ++i;
    ++j;
  }
}

// The rules over a pattern whose escapes are resolved: each character with
// whether it is a literal.
using TResolved = std::vector<std::pair<char, bool>>;

// Turns "a!%c" into a, a literal % and c. An escape at the very end has nothing to escape and
// stands for itself, so "ab!" matches the text ab!.
TResolved Resolve(const std::string& p, char escape) {
  TResolved out;
  for (size_t k = 0; k < p.size(); ++k) {
    const bool escaped = p[k] == escape && k + 1 < p.size();
    if (escaped) ++k;
    out.push_back({p[k], escaped});
  }
  return out;
}

// Follows the same steps as Reference, except that % and _ act as wildcards only when they were
// not escaped.
bool ReferenceEscaped(const std::string& s, size_t i, const TResolved& p, size_t j) {
  for (;;) {
    if (j + 1 == p.size() && p[j].first == '%' && !p[j].second) return true;
    if (i == s.size()) return j == p.size();
    if (j == p.size()) return false;
    if (p[j].first == '%' && !p[j].second) {
      for (size_t k = 0; k < s.size() - i; ++k) {
        if (ReferenceEscaped(s, i + k, p, j + 1)) return true;
      }
      return false;
    }
    if (!(p[j].first == '_' && !p[j].second) && p[j].first != s[i]) return false;
    ++i;
    ++j;
  }
}

TEST(LikeTest, Cases) {
  const struct {
    const char* s;
    const char* pattern;
    bool case_insensitive;
    bool result;
  } cases[] = {
      {"abc", "a%", false, true},   {"abc", "%c", false, true},    {"abc", "_b_", false, true},
      {"abc", "a_", false, false},  {"", "%", false, true},        {"", "%%", false, false},
      {"ab", "ab%%", false, false}, {"ab", "ab%", false, true},    {"ab", "a%%", false, true},
      {"abc", "%b%", false, true},  {"abc", "%%c", false, true},   {"", "", false, true},
      {"a", "", false, false},      {"", "_", false, false},       {"ABC", "a%", true, true},
      {"ABC", "a%", false, false},  {"x\xC9t\xE9", "X\xE9T\xC9", true, true},  // Windows-1252 accents
      {"e", "\xE9", true, false},   {"a%c", "a%c", false, true},   {"abc", "abcd", false, false},
  };
  // The same cases go through both matchers, so ANSI and wide results must agree. Ignoring case
  // does not ignore accents: e does not match \xE9, though \xC9 does.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.s) + " LIKE " + c.pattern);
    EXPECT_EQ(LikeCompareAnsi(c.s, c.pattern, c.case_insensitive), c.result);
    EXPECT_EQ(LikeCompareWide(AnsiToWide(c.s), AnsiToWide(c.pattern), c.case_insensitive), c.result);
  }
}

// U+0125 has the low byte 0x25, which is the code of %. A matcher that narrowed characters to one
// byte would take it for a wildcard.
TEST(LikeTest, WideCharacters) {
  EXPECT_TRUE(LikeCompareWide(u"a\u0125c", u"a\u0125c", false));
  EXPECT_FALSE(LikeCompareWide(u"abbc", u"a\u0125c", false));  // U+0125 is no wildcard
  EXPECT_TRUE(LikeCompareWide(u"a\u0125c", u"a%c", false));
  EXPECT_TRUE(LikeCompareWide(u"\u0124\u0391", u"\u0125\u03B1", true));
  EXPECT_FALSE(LikeCompareWide(u"\u0124\u0391", u"\u0125\u03B1", false));
  EXPECT_TRUE(LikeCompareWide(u"x\U0001F600y", u"x__y", false));  // two code units
}

TEST(LikeTest, TextsEndAtTheirFirstZero) {
  // The explicit lengths keep the zero inside the strings, since a plain literal would already end
  // there. The first check cuts the text to ab, the second cuts the pattern to a%.
  EXPECT_TRUE(LikeCompareAnsi(std::string("ab\0cd", 5), "ab", false));
  EXPECT_TRUE(LikeCompareWide(u"ab", WideString(u"a%\0x", 4), false));
}

TEST(LikeTest, AgreesWithTheLiteralRules) {
  std::mt19937 random(7);
  const char alphabet[] = "ab%_";
  // The tiny alphabet makes matches frequent, and at most six characters on either side keep the
  // recursion of Reference short. The fixed seed repeats the same rounds on each run.
  for (int round = 0; round < 3000; ++round) {
    std::string s, p;
    for (int k = random() % 7; k > 0; --k) s += "ab"[random() % 2];
    for (int k = random() % 7; k > 0; --k) p += alphabet[random() % 4];
    SCOPED_TRACE("'" + s + "' LIKE '" + p + "'");
    const bool expected = Reference(s, 0, p, 0);
    ASSERT_EQ(LikeCompareAnsi(s, p, false), expected);
    ASSERT_EQ(LikeCompareWide(AnsiToWide(s), AnsiToWide(p), false), expected);
  }
}

TEST(LikeTest, ManyPercentsOnALongTextFinish) {
  // The plain recursion tries about n^8 splits here.
  const std::string text(4000, 'a');
  // Without a b in the text every way of sharing out the a characters fails, so none can be
  // skipped by an early success. There are just 4000 x 18 = 72000 pairs of text and pattern
  // positions to remember.
  EXPECT_FALSE(LikeCompareAnsi(text, "%a%a%a%a%a%a%a%a%b", false));
  EXPECT_TRUE(LikeCompareAnsi(text + "b", "%a%a%a%a%a%a%a%a%b", false));
  EXPECT_FALSE(LikeCompareWide(AnsiToWide(text), u"%a%a%a%a%a%a%a%a%b", true));
  // Escaped characters between the runs change nothing in the bound.
  EXPECT_FALSE(LikeCompareAnsi(text, "%!a%a%!a%a%a%!a%a%a%b", '!', false));
  EXPECT_FALSE(LikeCompareWide(AnsiToWide(text), u"%!a%a%!a%a%a%!a%a%a%b", u'!', true));
}

TEST(LikeTest, AnEscapedCharacterMatchesOnlyItself) {
  const struct {
    const char* s;
    const char* pattern;
    bool result;
  } cases[] = {
      {"a%c", "a!%c", true},  {"abc", "a!%c", false}, {"a_c", "a!_c", true},  {"abc", "a!_c", false},
      {"a!c", "a!!c", true},  {"a!!c", "a!!c", false}, {"100%", "%!%", true}, {"100", "%!%", false},
      {"ab!", "ab!", true},   {"ab", "ab!", false},    {"%", "!%", true},     {"", "!%", false},
      {"x%", "%!%", true},    {"ABC", "a!b%", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.s) + " LIKE " + c.pattern + " ESCAPE '!'");
    EXPECT_EQ(LikeCompareAnsi(c.s, c.pattern, '!', true), c.result);
    EXPECT_EQ(LikeCompareWide(AnsiToWide(c.s), AnsiToWide(c.pattern), u'!', true), c.result);
  }
  // Without the escape in the pattern the matchers agree with the plain ones.
  EXPECT_EQ(LikeCompareWide(u"a\u0125c", u"a%c", u'!', false), LikeCompareWide(u"a\u0125c", u"a%c", false));
}

TEST(LikeTest, EscapedPatternsAgreeWithTheLiteralRules) {
  std::mt19937 random(11);
  const char alphabet[] = "ab%_!";
  for (int round = 0; round < 3000; ++round) {
    std::string s, p;
    // The text may contain %, _ and ! as well, so that escaped characters in the pattern find
    // something to match.
    for (int k = random() % 7; k > 0; --k) s += "ab%_!"[random() % 5];
    for (int k = random() % 8; k > 0; --k) p += alphabet[random() % 5];
    SCOPED_TRACE("'" + s + "' LIKE '" + p + "' ESCAPE '!'");
    const bool expected = ReferenceEscaped(s, 0, Resolve(p, '!'), 0);
    ASSERT_EQ(LikeCompareAnsi(s, p, '!', false), expected);
    ASSERT_EQ(LikeCompareWide(AnsiToWide(s), AnsiToWide(p), u'!', false), expected);
  }
}

}  // namespace
}  // namespace vlr
