#include "locale.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <unicode/coleitr.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/tblcoll.h>
#include <unicode/ucol.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uniset.h>
#include <unicode/usetiter.h>

#include "exception.h"
#include "text.h"

TFormatSettings& FormatSettings() {
  static TFormatSettings settings;
  return settings;
}

namespace {

// ICU collators are not to be shared between threads while in use; each
// thread keeps its own pair.
struct Collators {
  std::unique_ptr<icu::Collator> tertiary;
  std::unique_ptr<icu::Collator> secondary;
};

std::unique_ptr<icu::Collator> MakeCollator(icu::Collator::ECollationStrength strength) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale("en", "US"), status));
  if (U_FAILURE(status) || !collator) throw Exception(u"ICU collator for en-US is not available");
  collator->setAttribute(UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, status);
  collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
  collator->setStrength(strength);
  if (U_FAILURE(status)) throw Exception(u"ICU collator attributes could not be set");
  return collator;
}

icu::Collator& GetCollator(bool case_sensitive) {
  thread_local Collators collators;
  auto& slot = case_sensitive ? collators.tertiary : collators.secondary;
  if (!slot) slot = MakeCollator(case_sensitive ? icu::Collator::TERTIARY : icu::Collator::SECONDARY);
  return *slot;
}

}  // namespace

int LocaleCompareWide(WideStringView a, WideStringView b, bool case_sensitive) {
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult r =
      GetCollator(case_sensitive)
          .compare(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()),
                   status);
  if (U_FAILURE(status)) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  return r == UCOL_LESS ? -1 : (r == UCOL_EQUAL ? 0 : 1);
}

std::string LocaleSortKeyWide(WideStringView text, bool case_sensitive) {
  icu::Collator& collator = GetCollator(case_sensitive);
  const auto length = static_cast<int32_t>(text.size());
  std::string key(static_cast<size_t>(length) * 4 + 16, '\0');
  int32_t needed = collator.getSortKey(text.data(), length, reinterpret_cast<uint8_t*>(key.data()),
                                       static_cast<int32_t>(key.size()));
  if (needed > static_cast<int32_t>(key.size())) {
    key.resize(static_cast<size_t>(needed));
    needed = collator.getSortKey(text.data(), length, reinterpret_cast<uint8_t*>(key.data()),
                                 static_cast<int32_t>(key.size()));
  }
  // The key ends with its zero byte, which every key shares.
  key.resize(needed > 0 ? static_cast<size_t>(needed) - 1 : 0);
  return key;
}

namespace {

// Eight bytes at a time: keys are checked at every comparison.
bool IsAsciiText(AnsiStringView text) {
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  uint64_t any = 0;
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    any |= word;
  }
  for (; i < text.size(); ++i) any |= static_cast<unsigned char>(text[i]);
  return (any & kHighBits) == 0;
}

// The primary weight of each ASCII character as a rank among them (equal
// ranks for equal weights), read from the collator itself; 0 for a
// character that is not one plain weight of its own: ignorable, expanding
// or part of a contraction. Both strengths share the primary weights.
using TAsciiRanks = std::array<uint16_t, 128>;

TAsciiRanks ReadAsciiRanks() {
  TAsciiRanks ranks{};
  std::unique_ptr<icu::Collator> collator = MakeCollator(icu::Collator::PRIMARY);
  auto* rules = dynamic_cast<icu::RuleBasedCollator*>(collator.get());
  if (rules == nullptr) return ranks;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeSet contractions;
  icu::UnicodeSet expansions;
  ucol_getContractionsAndExpansions(rules->toUCollator(), contractions.toUSet(), expansions.toUSet(), true, &status);
  if (U_FAILURE(status)) return ranks;
  std::array<bool, 128> plain{};
  for (int c = 0; c < 128; ++c) {
    const icu::UnicodeString text(static_cast<UChar>(c));
    std::unique_ptr<icu::CollationElementIterator> it(rules->createCollationElementIterator(text));
    if (!it) return ranks;
    int32_t count = 0;
    bool weighted = true;
    for (int32_t element = it->next(status); U_SUCCESS(status) && element != icu::CollationElementIterator::NULLORDER;
         element = it->next(status)) {
      ++count;
      if (icu::CollationElementIterator::primaryOrder(element) == 0) weighted = false;
    }
    if (U_FAILURE(status)) return TAsciiRanks{};
    plain[static_cast<size_t>(c)] = weighted && count == 1 && !expansions.contains(c);
  }
  // A contraction may take in an ASCII character only after ASCII ones:
  // the texts ordered here agree in ASCII up to the pair that decides.
  icu::UnicodeSetIterator strings(contractions);
  while (strings.next()) {
    const icu::UnicodeString& text = strings.getString();
    for (int32_t i = 0; i < text.length() && text[i] < 128; ++i) plain[text[i]] = false;
  }
  std::vector<UChar> order;
  for (int c = 0; c < 128; ++c) {
    if (plain[static_cast<size_t>(c)]) order.push_back(static_cast<UChar>(c));
  }
  const auto compare = [&](UChar x, UChar y) { return collator->compare(&x, 1, &y, 1, status); };
  std::stable_sort(order.begin(), order.end(), [&](UChar x, UChar y) { return compare(x, y) == UCOL_LESS; });
  uint16_t rank = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    if (i == 0 || compare(order[i - 1], order[i]) != UCOL_EQUAL) ++rank;
    ranks[order[i]] = rank;
  }
  if (U_FAILURE(status)) return TAsciiRanks{};
  return ranks;
}

const TAsciiRanks& AsciiRanks() {
  static const TAsciiRanks ranks = ReadAsciiRanks();
  return ranks;
}

// The order of two texts that agree byte for byte in ASCII up to a pair of
// ASCII characters of different primary weight (or up to the end of one,
// the other going on with a weighted character): that pair decides at the
// first level, whatever follows. Nothing when the collator must decide.
std::optional<int> AsciiPrimaryOrder(AnsiStringView a, AnsiStringView b) {
  const TAsciiRanks& ranks = AsciiRanks();
  const size_t common = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < common && a[i] == b[i]) {
    if (static_cast<unsigned char>(a[i]) >= 128) return std::nullopt;
    ++i;
  }
  const auto rank_at = [&](AnsiStringView text) -> uint16_t {
    const auto c = static_cast<unsigned char>(text[i]);
    return c < 128 ? ranks[c] : 0;
  };
  if (i == common) {
    if (a.size() == b.size()) return 0;
    if (a.size() > b.size()) return rank_at(a) != 0 ? std::optional<int>(1) : std::nullopt;
    return rank_at(b) != 0 ? std::optional<int>(-1) : std::nullopt;
  }
  const uint16_t rank_a = rank_at(a);
  const uint16_t rank_b = rank_at(b);
  if (rank_a == 0 || rank_b == 0 || rank_a == rank_b) return std::nullopt;
  return rank_a < rank_b ? -1 : 1;
}

}  // namespace

TLocaleOrderPrefix LocaleAnsiOrderPrefix(AnsiStringView text) {
  const TAsciiRanks& ranks = AsciiRanks();
  // Seven bits a digit: a table of more ranks gives no prefix (there are
  // fewer weighted ASCII characters than that).
  static const bool fits = *std::max_element(ranks.begin(), ranks.end()) < 128;
  TLocaleOrderPrefix prefix;
  if (!fits) return prefix;
  for (int32_t i = 0; i < kLocaleOrderPrefixChars; ++i) {
    uint64_t digit = 0;
    if (static_cast<size_t>(i) < text.size()) {
      const auto c = static_cast<unsigned char>(text[static_cast<size_t>(i)]);
      digit = c < 128 ? ranks[c] : 0;
      if (digit == 0) break;
    }
    prefix.Bits |= digit << (64 - 7 * (i + 1));
    prefix.DecidingChars = i + 1;
  }
  return prefix;
}

int LocaleCompareAnsi(AnsiStringView a, AnsiStringView b, bool case_sensitive) {
  // Most keys an index search meets differ first in two ASCII characters
  // of different weight, which order the texts without the collator.
  if (const std::optional<int> order = AsciiPrimaryOrder(a, b)) return *order;
  // Index searches compare text keys by the million: ASCII texts, which are
  // their own UTF-8, go to the collator as they are instead of being
  // widened into two new strings per comparison.
  if (IsAsciiText(a) && IsAsciiText(b)) {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r = GetCollator(case_sensitive)
                                   .compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                                icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_SUCCESS(status)) return r == UCOL_LESS ? -1 : (r == UCOL_EQUAL ? 0 : 1);
  }
  return LocaleCompareWide(AnsiToWide(a), AnsiToWide(b), case_sensitive);
}

char16_t LocaleUpperChar(char16_t c) {
  // ASCII maps only its letters: names and keywords take no table look-up.
  if (c < 0x80) return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  const UChar32 u = u_toupper(c);
  return u <= 0xFFFF ? static_cast<char16_t>(u) : c;
}

char16_t LocaleLowerChar(char16_t c) {
  if (c < 0x80) return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  const UChar32 u = u_tolower(c);
  return u <= 0xFFFF ? static_cast<char16_t>(u) : c;
}

WideString LocaleUpperCaseWide(WideStringView text) {
  WideString out(text);
  for (char16_t& c : out) c = LocaleUpperChar(c);
  return out;
}

WideString LocaleLowerCaseWide(WideStringView text) {
  WideString out(text);
  for (char16_t& c : out) c = LocaleLowerChar(c);
  return out;
}

namespace {

AnsiString MapAnsi(AnsiStringView text, char16_t (*map)(char16_t)) {
  AnsiString out(text);
  for (char& c : out) {
    unsigned char mapped;
    if (WideCharToAnsi(map(AnsiCharToWide(static_cast<unsigned char>(c))), mapped)) {
      c = static_cast<char>(mapped);
    }
  }
  return out;
}

template <class S>
S MapAscii(S text, bool upper) {
  for (auto& c : text) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<typename S::value_type>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<typename S::value_type>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

AnsiString LocaleUpperCaseAnsi(AnsiStringView text) { return MapAnsi(text, LocaleUpperChar); }
AnsiString LocaleLowerCaseAnsi(AnsiStringView text) { return MapAnsi(text, LocaleLowerChar); }

WideString AsciiUpperCase(WideStringView text) { return MapAscii(WideString(text), true); }
WideString AsciiLowerCase(WideStringView text) { return MapAscii(WideString(text), false); }
AnsiString AsciiUpperCase(AnsiStringView text) { return MapAscii(AnsiString(text), true); }
AnsiString AsciiLowerCase(AnsiStringView text) { return MapAscii(AnsiString(text), false); }
