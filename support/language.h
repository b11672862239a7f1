// TLanguage: the interface texts. A text number (0 to 1999) names the same
// text in every interface language; the texts of language code c are the
// string resources c / 5 + n (German 2000 + n, English 4000 + n, ...), with
// English as the fallback. Texts may hold the line-break marker "\n", named
// variables ("$" + name, from `vars`) and numbered arguments ("$1".."$9").
// Forms are translated by the text numbers their components carry in Tag.
//
// One instance, oLanguage, lives from start-up until the main form closes.
// Not thread-safe: used on the UI thread. Nothing is cached: each look-up
// reads the string resources again.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "platform/rtl/types.h"
#include "support/named_vars.h"
#include "support/rk_language.h"

class TComponent;
class TForm;

class TLanguage {
 public:
  // Applies SetLanguage to the text and fills the Windows locale table.
  explicit TLanguage(WideStringView language);
  TLanguage(const TLanguage&) = delete;
  TLanguage& operator=(const TLanguage&) = delete;

  // The text in the current language; never raises, "" when there is none
  // (n below 0 or above 1999, no language yet, missing in English too).
  WideString GetString(int32_t n) const { return GetString(n, -1); }
  // With exp_language above 0 the text in that language: a value below
  // 10000 is a block start itself, 10000 or more a language code.
  WideString GetString(int32_t n, int32_t exp_language) const;
  // "$1".."$9" in the text become the arguments, in one pass: what an
  // argument brings in is not searched again. "$10" is argument 1 and "0".
  WideString GetString(int32_t n, std::initializer_list<WideString> args) const;
  // A text that overrides the resources; language 0 means every language
  // that has no custom text of its own for n.
  void SetCustomText(int32_t language, int32_t n, WideStringView text);

  // The form's caption and every component it owns.
  void TranslateForm(TForm* form);
  // One component and, for panels, list views and main menus, what they hold.
  void TranslateControl(TComponent* component);

  // The current code when above 0, else the automatic one.
  int32_t GetLanguage() const { return rklang.GetMyLanguage10k(); }
  // "0" or "auto" selects automatic mode; a text that names no language
  // changes nothing.
  void SetLanguage(WideStringView language) { rklang.SetLanguage(language); }
  int32_t GetAutoLanguage() const { return rklang.GetMyAutoLanguage10k(); }
  void SetAutoLanguage(int32_t code);
  // The interface language for a Windows language identifier in hexadecimal
  // (its last four characters count); English when it has none.
  int32_t GetLanguageFromWindowsLanguage(WideStringView lang_id) const;
  // The locale's English name; "" for an identifier not in the table.
  WideString GetTextForSystemLanguage(WideStringView lang_id) const;

  TNamedVars vars;       // "$" + name in a text becomes the value
  TNamedVars custom;     // custom texts by decimal (language + number)
  TNamedVars languages;  // Windows locale table: "0407" -> "German (Germany)--dt"
  TrkLanguage rklang;

 private:
  WideString LoadText(int32_t n, int32_t block, int32_t language) const;
  void FillLocaleTable();
  void TranslateByTag(TComponent& component, int32_t tag);
  void TranslateContents(TComponent& component);
};

// The process's texts object; created at start-up, freed when the main form
// closes.
extern std::unique_ptr<TLanguage> oLanguage;

// The start-up step right after oLanguage is created: the system's default
// language identifier decides the automatic language, and the log says which.
void ApplySystemAutoLanguage(TLanguage& language);
