#include "locale.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>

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

}  // namespace

int LocaleCompareAnsi(AnsiStringView a, AnsiStringView b, bool case_sensitive) {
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
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  const UChar32 u = u_toupper(c);
  return u <= 0xFFFF ? static_cast<char16_t>(u) : c;
}

char16_t LocaleLowerChar(char16_t c) {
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
