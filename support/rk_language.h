// TrkLanguage: the interface languages, their codes, display names and the
// tokens by which configuration texts name them, and the current and the
// automatic interface language.
//
// Codes are multiples of 10000: 0 "Auto", 10000 German, 20000 English, ...
// 230000 Bulgarian; 50000 is valid but has no name, token or texts. A
// language text is a code, a number below 100 (taken times 10000) or a
// token; numbers are read by the run-time library's integer conversion, so
// "$A" (hexadecimal 10) is 100000 as well. A ";"-list of languages may mix
// all three. Nothing here raises: texts that name no language give -1 or "".
//
// Not thread-safe: used on the UI thread.
#pragma once

#include <cstdint>

#include "platform/rtl/string_list.h"
#include "platform/rtl/types.h"

// English: the language of the fallback texts and of unknown systems.
inline constexpr int32_t kLanguageEnglish = 20000;

class TrkLanguage {
 public:
  // The code of a language text; -1 when it names no language.
  int32_t GetLanguage(WideStringView text) const;
  bool IsAValidLanguage(WideStringView text) const { return GetLanguage(text) >= 0; }
  // Both leave the code unchanged for a text that names no language.
  void SetLanguage(WideStringView text);
  void SetAutoLanguage(WideStringView text);

  // The current code when above 0, else the automatic one.
  int32_t GetMyLanguage10k() const { return i10kLanguage > 0 ? i10kLanguage : i10kAutoLanguage; }
  int32_t GetMyAutoLanguage10k() const { return i10kAutoLanguage; }
  // The start of the effective language's block of texts.
  int32_t GetMyLanguage2k() const { return GetMyLanguage10k() / 5; }
  int32_t GetMyLanguageSmall() const { return GetMyLanguage10k() / 10000; }
  WideString GetMyLanguageToken() const { return TokenOfLanguage(GetMyLanguage10k()); }
  WideString GetMyLanguageText() const { return GetLanguageName(GetMyLanguage10k()); }
  WideString GetLanguageText(WideStringView text) const;
  WideString GetLanguageToken(WideStringView text) const;
  // The code whose display name is exactly the text; 0 when none.
  int32_t Get10kLanguageFromLanguageText(WideStringView name) const;

  // n counts valid entries from 1; 0 when there are fewer.
  int32_t GetNthLanguageFromSet(int32_t n, WideStringView list) const;
  bool IsLanguageInSet(int32_t code, WideStringView list) const;
  // The only valid entry's code; 20000 without a valid entry, 0 with several.
  int32_t GetSingle10kLanguage(WideStringView list) const;
  void FillLanguagesFromSet(WideStringView list, TStringList& names) const;
  void FillLangnoFromLanguagelist(WideStringView list, TStringList& codes) const;
  // The 22 display names of 10000 to 230000 in code order.
  void FillStringListWithAllLanguages(TStringList& names) const;
  // Fills a list control's items (sorted) from the cache, which is filled
  // from the list first when empty; the index of the code's name, else of
  // "English", else 0; -1 when there are no items.
  int32_t FillLanguageComboStringlistAndReturnIdx(TStringList& items, int32_t code, TStringList& cache,
                                                  WideStringView list) const;
  // The first entry equal to the language's display name; -1 when none.
  int32_t GetIndexOfLanguage(WideStringView text, const TStringList& names) const;
  int32_t GetSelectedLanguage(const TStringList& names, int32_t index) const;
  // The tokens of the default (when valid) and of the valid entries, each
  // once and each followed by ";".
  WideString FitLanguages(WideStringView list, WideStringView default_language) const;

  int32_t i10kLanguage = 0;      // 0 = automatic
  int32_t i10kAutoLanguage = 0;

 private:
  static bool IsKnownLanguageCode(int32_t code);
  static WideString GetLanguageName(int32_t code);
  static WideString TokenOfLanguage(int32_t code);
  static WideString FirstTokenOf(WideStringView tokens);
  static int32_t LanguageFromToken(WideStringView text);
  static bool IsTokenInList(WideStringView text, WideStringView tokens);
};
