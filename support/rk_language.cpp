/*
 * Translates between language codes, names and short tokens by one constant table, in which a code
 * is the entry's index times 10000. GetLanguage is the centre: it turns a number or token into a
 * known code or -1, and the name and token look-ups pass that -1 on as "". The methods that take a
 * ";"-list first run it through ValidCodes, which drops unknown entries, and then work on codes
 * alone. The object's own state is the chosen and the automatic language, which their setters
 * change only for a valid text.
 */
#include "rk_language.h"

#include <vector>

#include "platform/rtl/sysutils.h"
#include "support/text_helpers.h"

namespace {

struct TLanguageEntry {
  const char16_t* Name;
  // Alternatives in one text; TokenOfLanguage gives out the first, while IsTokenInList accepts
  // each of them.
  const char16_t* Tokens;
};

// Indexed by code / 10000. 50000 has neither name nor tokens.
constexpr TLanguageEntry kLanguages[] = {
    {u"Auto", u"auto"},
    {u"Deutsch", u"de;dt"},
    {u"English", u"en;us;uk"},
    {u"Fran\u00e7ais", u"fr"},
    {u"Italiano", u"it"},
    {u"", u""},
    {u"Portugu\u00eas", u"por;br;pt"},
    {u"Nederlands", u"nl"},
    {u"Svenska", u"se;sw"},
    {u"Espa\u00f1ol", u"es"},
    {u"Norsk", u"no;nor"},
    {u"Dansk", u"dk;dan"},
    {u"Srpski", u"rs;srb"},
    {u"\u010ce\u0161tina", u"cs;cz"},
    {u"Polski", u"pl;pol"},
    {u"T\u00fcrkiye", u"tr"},
    {u"Chinese simple", u"chs"},
    {u"Chinese traditional", u"cht"},
    {u"Greek", u"gr"},
    {u"Lithuanian", u"lith"},
    {u"Japanese", u"jp"},
    {u"Russian", u"ru;rus"},
    {u"Tieng Viet", u"vi;vie"},
    {u"Bulgarian", u"bg;bul"},
};
// Also the upper limit for codes: 24 entries make 230000 the highest. An entry inserted in the
// middle would shift every code after it, including those already stored in settings.
constexpr int32_t kLanguageCount = sizeof(kLanguages) / sizeof(kLanguages[0]);

bool IsTokenDelimiter(char16_t c) { return c == u' ' || c == u';' || c == u','; }

}  // namespace

// Accepts 0 (automatic) and 50000 as well, so a known code can still have an empty name.
bool TrkLanguage::IsKnownLanguageCode(int32_t code) {
  return code >= 0 && code % 10000 == 0 && code / 10000 < kLanguageCount;
}

WideString TrkLanguage::GetLanguageName(int32_t code) {
  return IsKnownLanguageCode(code) ? WideString(kLanguages[code / 10000].Name) : WideString();
}

WideString TrkLanguage::TokenOfLanguage(int32_t code) {
  return IsKnownLanguageCode(code) ? FirstTokenOf(kLanguages[code / 10000].Tokens) : WideString();
}

WideString TrkLanguage::FirstTokenOf(WideStringView tokens) {
  // The separators are tried by rank, not by position: "a b;c" is cut at the semicolon and gives
  // "a b".
  for (char16_t separator : {u';', u' ', u','}) {
    const size_t at = tokens.find(separator);
    if (at != WideStringView::npos) return WideString(tokens.substr(0, at));
  }
  return WideString(tokens);
}

bool TrkLanguage::IsTokenInList(WideStringView text, WideStringView tokens) {
  // An empty text would otherwise match the empty token list of 50000.
  if (text.empty() || text.size() > tokens.size()) return false;
  for (size_t at = 0; at + text.size() <= tokens.size(); ++at) {
    if (!SameText(tokens.substr(at, text.size()), text)) continue;
    const size_t end = at + text.size();
    // A hit counts only as a whole token: in "en;us;uk" the text "u" is found at position 3, but
    // an "s" follows it, so the search goes on.
    const bool starts = at == 0 || IsTokenDelimiter(tokens[at - 1]);
    const bool ends = end == tokens.size() || IsTokenDelimiter(tokens[end]);
    if (starts && ends) return true;
  }
  return false;
}

int32_t TrkLanguage::LanguageFromToken(WideStringView text) {
  if (SameText(text, u"auto")) return 0;
  int32_t code = -1;
  for (int32_t i = 0; i < kLanguageCount; ++i) {
    if (IsTokenInList(text, kLanguages[i].Tokens)) code = i * 10000;  // a later list wins
  }
  return code;
}

int32_t TrkLanguage::GetLanguage(WideStringView text) const {
  int32_t code = -1;
  // The run-time library's conversion: blanks before, a sign, and the
  // hexadecimal forms "$A" and "0xA" are accepted too.
  if (TryStrToInt(text, code) && code >= 0) {
    // Small numbers are table indexes: "2" becomes 20000, while "20000" stays as it is. The check
    // at the end turns "150", no multiple of 10000, and "99", beyond the table, into -1.
    if (code < 100) code *= 10000;
  } else {
    code = LanguageFromToken(text);
  }
  return IsKnownLanguageCode(code) ? code : -1;
}

void TrkLanguage::SetLanguage(WideStringView text) {
  const int32_t code = GetLanguage(text);
  // An unknown text keeps the previous language, so a caller learns nothing of the refusal here.
  if (code >= 0) i10kLanguage = code;
}

void TrkLanguage::SetAutoLanguage(WideStringView text) {
  const int32_t code = GetLanguage(text);
  if (code >= 0) i10kAutoLanguage = code;
}

WideString TrkLanguage::GetLanguageText(WideStringView text) const { return GetLanguageName(GetLanguage(text)); }

WideString TrkLanguage::GetLanguageToken(WideStringView text) const { return TokenOfLanguage(GetLanguage(text)); }

int32_t TrkLanguage::Get10kLanguageFromLanguageText(WideStringView name) const {
  // The comparison is exact, case included. Starting at 1 makes "Auto" give 0, the same answer as
  // an unknown name, and the test for an empty name keeps it from matching the nameless entry
  // 50000.
  for (int32_t i = 1; i < kLanguageCount; ++i) {
    if (!name.empty() && name == kLanguages[i].Name) return i * 10000;
  }
  return 0;
}

namespace {

// The codes of the valid entries of a ";"-list, in list order.
std::vector<int32_t> ValidCodes(const TrkLanguage& table, WideStringView list) {
  TStringList entries;
  SplitString(list, u";", entries);
  std::vector<int32_t> codes;
  // List order and duplicates are kept: "de;xx;en;de" gives 10000, 20000, 10000.
  for (int32_t i = 0; i < entries.Count(); ++i) {
    const int32_t code = table.GetLanguage(entries[i]);
    if (code >= 0) codes.push_back(code);
  }
  return codes;
}

}  // namespace

int32_t TrkLanguage::GetNthLanguageFromSet(int32_t n, WideStringView list) const {
  const std::vector<int32_t> codes = ValidCodes(*this, list);
  // n counts from 1 over the valid entries only. Out of range gives 0, which is also the code for
  // automatic.
  return n >= 1 && static_cast<size_t>(n) <= codes.size() ? codes[static_cast<size_t>(n - 1)] : 0;
}

bool TrkLanguage::IsLanguageInSet(int32_t code, WideStringView list) const {
  for (int32_t valid : ValidCodes(*this, list)) {
    if (valid == code) return true;
  }
  return false;
}

int32_t TrkLanguage::GetSingle10kLanguage(WideStringView list) const {
  const std::vector<int32_t> codes = ValidCodes(*this, list);
  // No valid entry means English, exactly one means that language, and several mean 0: "de" gives
  // 10000, "de;en" gives 0. Duplicates count, so "de;de" gives 0 too.
  if (codes.empty()) return kLanguageEnglish;
  return codes.size() == 1 ? codes.front() : 0;
}

void TrkLanguage::FillLanguagesFromSet(WideStringView list, TStringList& names) const {
  // Appends to what names already holds; a caller that wants a fresh list clears it first.
  for (int32_t code : ValidCodes(*this, list)) names.Add(GetLanguageName(code));
}

void TrkLanguage::FillLangnoFromLanguagelist(WideStringView list, TStringList& codes) const {
  for (int32_t code : ValidCodes(*this, list)) codes.Add(IntToStr(code));
}

void TrkLanguage::FillStringListWithAllLanguages(TStringList& names) const {
  names.Clear();
  for (int32_t i = 1; i < kLanguageCount; ++i) {
    // Leaves out the nameless 50000; the loop's start at 1 leaves out "Auto".
    if (kLanguages[i].Name[0] != u'\0') names.Add(kLanguages[i].Name);
  }
}

int32_t TrkLanguage::FillLanguageComboStringlistAndReturnIdx(TStringList& items, int32_t code, TStringList& cache,
                                                             WideStringView list) const {
  items.Clear();
  // The list is read only while the cache is empty. For a different list the caller must clear the
  // cache, or the old names come back.
  if (cache.Count() == 0) FillLanguagesFromSet(list, cache);
  for (int32_t i = 0; i < cache.Count(); ++i) items.Add(cache[i]);
  items.Sort();
  if (items.Count() == 0) return -1;
  // Looked up after sorting, since sorting moves the names. A language that is missing from the
  // items falls back to English, then to the first item; -1 is left for an empty list.
  int32_t index = GetIndexOfLanguage(IntToStr(code), items);
  if (index < 0) index = GetIndexOfLanguage(IntToStr(kLanguageEnglish), items);
  return index < 0 ? 0 : index;
}

int32_t TrkLanguage::GetIndexOfLanguage(WideStringView text, const TStringList& names) const {
  const WideString name = GetLanguageText(text);
  if (name.empty()) return -1;
  for (int32_t i = 0; i < names.Count(); ++i) {
    if (names[i] == name) return i;
  }
  return -1;
}

int32_t TrkLanguage::GetSelectedLanguage(const TStringList& names, int32_t index) const {
  if (index < 0 || index >= names.Count()) return 0;
  return GetLanguage(names[index]);
}

WideString TrkLanguage::FitLanguages(WideStringView list, WideStringView default_language) const {
  std::vector<WideString> tokens;
  auto add = [&tokens](const WideString& token) {
    for (const WideString& known : tokens) {
      if (SameText(known, token)) return;
    }
    tokens.push_back(token);
  };
  const int32_t fallback = GetLanguage(default_language);
  // The default goes in first, so it leads the result even if the list names it later or not at
  // all. With default "de", the list "en;de;xx;us" becomes "de;en;": "xx" is unknown, and "us"
  // turns into "en", which is already there.
  if (fallback >= 0) tokens.push_back(TokenOfLanguage(fallback));
  for (int32_t code : ValidCodes(*this, list)) add(TokenOfLanguage(code));
  WideString result;
  // Every token gets its semicolon, the last one too; with no valid entry and no valid default the
  // result is "".
  for (const WideString& token : tokens) result += token + u";";
  return result;
}
