/*
 * Turns text numbers into texts of the chosen language and puts them on forms. GetString picks the
 * block, LoadText searches the custom texts, that block and then English, and line breaks and
 * variables are resolved last. TranslateForm hands each component to TranslateControl, which takes
 * a positive Tag as the text number. The list languages, filled by the constructor, maps Windows
 * language ids to names and tokens, from which ApplySystemAutoLanguage derives the automatic
 * language.
 */
#include "language.h"

#include <exception>
#include <vector>

#include "platform/rtl/exception.h"
#include "platform/rtl/sysutils.h"
#include "platform/ui/form.h"
#include "platform/ui/list_view.h"
#include "platform/ui/menus.h"
#include "platform/ui/pack_controls.h"
#include "platform/ui/std_controls.h"
#include "platform/win/locale_info.h"
#include "platform/win/os_info.h"
#include "platform/win/string_resources.h"
#include "support/language_locales.h"
#include "support/log_calls.h"
#include "support/text_helpers.h"

std::unique_ptr<TLanguage> oLanguage;

namespace {

// What the custom-text look-ups answer when there is no custom text.
constexpr char16_t kNoCustomText[] = u"#_*##";
constexpr int32_t kEnglishBlock = 4000;
constexpr int32_t kLastTextNumber = 1999;

// "\n" markers become CR LF; a text without markers gets CR LF for a bare LF.
WideString ResolveLineBreaks(const WideString& text) {
  if (text.find(u"\\n") != WideString::npos) return ReplaceAll(text, u"\\n", u"\r\n");
  return ReplaceAll(text, u"\n", u"\r\n");
}

// One pass over the template: "$" and a digit 1..9 within the arguments
// takes that argument; nothing inserted is looked at again.
WideString PutArguments(const WideString& text, const std::vector<WideString>& args) {
  WideString result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // With the arguments "$2" and "x", the template "$1 of $3" becomes "$2 of $3": the inserted
    // "$2" is not expanded, and "$3" stays because there is no third argument. Only one digit
    // counts, so "$12" is argument 1 followed by "2".
    if (text[i] == u'$' && i + 1 < text.size() && text[i + 1] >= u'1' && text[i + 1] <= u'9') {
      const size_t index = static_cast<size_t>(text[i + 1] - u'1');
      if (index < args.size()) {
        result += args[index];
        ++i;
        continue;
      }
    }
    result += text[i];
  }
  return result;
}

}  // namespace

TLanguage::TLanguage(WideStringView language) {
  SetLanguage(language);
  FillLocaleTable();
}

void TLanguage::FillLocaleTable() {
  for (const TLocaleLanguage& locale : WindowsLocaleTable()) {
    // An entry has a key such as 0407 and the value name--token. Both look-ups split at the first
    // "--"; a locale without a token has no marker and leads to English.
    WideString value = GetLocaleEnglishName(locale.LangId);
    if (locale.Token[0] != u'\0') value += WideString(u"--") + locale.Token;
    languages.Add()->SetVar(LowerCase(IntToHex(locale.LangId, 4)), value);
  }
}

WideString TLanguage::LoadText(int32_t n, int32_t block, int32_t language) const {
  // Custom texts are keyed by language plus number, as SetCustomText stores them: language 4000
  // and text 12 give 4012. The bare number 12 comes next and serves every language. The sum is
  // 64-bit so that a large code cannot overflow.
  WideString text = custom.GetVal(IntToStr(static_cast<int64_t>(n) + language), kNoCustomText);
  if (text == kNoCustomText) text = custom.GetVal(IntToStr(n), kNoCustomText);
  if (text != kNoCustomText) return text;
  text = LoadStr(static_cast<uint32_t>(block + n));
  // A number with no text in the language's block shows the English one instead of nothing.
  if (text.empty()) text = LoadStr(static_cast<uint32_t>(kEnglishBlock + n));
  return text;
}

WideString TLanguage::GetString(int32_t n, int32_t exp_language) const {
  // Text numbers end at 1999: a larger one would read the next language's block.
  if (n < 0 || n > kLastTextNumber) return u"";
  try {
    int32_t block = rklang.GetMyLanguage2k();
    int32_t language = GetLanguage();
    if (exp_language > 0) {
      // A code below 10000 is itself the start of a block. From 10000 on, the integer division
      // drops the last four digits first: 30001 gives 3, then block 6000. The full code still
      // serves as the key for custom texts.
      block = exp_language < 10000 ? exp_language : exp_language / 10000 * 2000;
      language = exp_language;
    }
    // A block of 1000 or less counts as no language, and then not even custom texts are consulted.
    if (block <= 1000) return u"";
    WideString text = ResolveLineBreaks(LoadText(n, block, language));
    if (text.find(u'$') != WideString::npos) text = vars.ReplaceAllInString(text, u"$");
    return text;
  } catch (const std::exception&) {
    return u"";  // a text is never worth an exception to the caller
  }
}

WideString TLanguage::GetString(int32_t n, std::initializer_list<WideString> args) const {
  std::vector<WideString> resolved;
  resolved.reserve(args.size());
  // GetString resolves markers only in the template, so those in the arguments are resolved here.
  // Variables are also replaced before the arguments go in, so a "$" in an argument is not taken
  // for one.
  for (const WideString& arg : args) resolved.push_back(ReplaceAll(arg, u"\\n", u"\r\n"));
  return PutArguments(GetString(n), resolved);
}

void TLanguage::SetCustomText(int32_t language, int32_t n, WideStringView text) {
  // An empty text counts as a custom text too, because only kNoCustomText means that there is
  // none.
  custom.SetVar(IntToStr(static_cast<int64_t>(language) + n), text);
}

void TLanguage::SetAutoLanguage(int32_t code) { rklang.SetAutoLanguage(IntToStr(code)); }

int32_t TLanguage::GetLanguageFromWindowsLanguage(WideStringView lang_id) const {
  // Only the last four digits count, so 00000407 and 0407 find the same entry.
  const WideString value = languages.GetVal(LowerCase(RightStr(lang_id, 4)), kNoCustomText);
  if (value == kNoCustomText) return kLanguageEnglish;
  const size_t marker = value.find(u"--");
  if (marker == WideString::npos) return kLanguageEnglish;
  // Adding 2 skips the "--" itself; a token that yields no positive code falls back to English.
  const int32_t code = rklang.GetLanguage(WideStringView(value).substr(marker + 2));
  return code > 0 ? code : kLanguageEnglish;
}

WideString TLanguage::GetTextForSystemLanguage(WideStringView lang_id) const {
  const WideString value = languages.GetVal(LowerCase(RightStr(lang_id, 4)), kNoCustomText);
  if (value == kNoCustomText) return u"";
  // Without a marker find gives npos, and substr then returns the whole value, which is just the
  // name.
  return value.substr(0, value.find(u"--"));
}

void TLanguage::TranslateForm(TForm* form) {
  if (!form) return;
  try {
    LogDebug(u"Translating " + IntToStr(form->ComponentCount()) + u" components of form " + form->GetName());
    // TranslateControl catches its own exceptions, so one failing component does not stop the
    // others.
    for (int32_t i = 0; i < form->ComponentCount(); ++i) TranslateControl(form->Components(i));
    if (form->Tag > 0) form->Caption = GetString(form->Tag);
  } catch (const std::exception& error) {
    LogError(u"Error in TrnslateForm(" + form->GetName() + u"): " + ExceptionMessage(error));
  }
}

void TLanguage::TranslateControl(TComponent* component) {
  if (!component) return;
  try {
    // A Tag of 0 keeps the component's own text, but its contents are still walked.
    if (component->Tag > 0) TranslateByTag(*component, component->Tag);
    TranslateContents(*component);
  } catch (const std::exception& error) {
    LogError(u"Error in TranslateControl: " + ExceptionMessage(error));
  }
}

void TLanguage::TranslateByTag(TComponent& component, int32_t tag) {
  // For a component that is no TControl this is null, and dynamic_cast of a null pointer gives
  // null again, so the control tests fail and only the menu item test at the end can match.
  auto* control = dynamic_cast<TControl*>(&component);
  // Caption and hint from the text and the next one: buttons and memos.
  if (dynamic_cast<TButton*>(control) || dynamic_cast<TTransparentGraphicButton*>(control) ||
      dynamic_cast<TMemo*>(control)) {
    // Tag 100 takes its text from 100 and its hint from 101, so the number after such a Tag
    // belongs to the hint.
    control->SetText(GetString(tag));
    control->Hint = GetString(tag + 1);
  }
  // Labels show "&" as a character, not as an accelerator.
  if (dynamic_cast<TLabel*>(control) || dynamic_cast<TPackLabel*>(control)) {
    control->Caption = ReplaceAll(GetString(tag), u"&", u"&&");
    control->Hint = GetString(tag);
  }
  if (dynamic_cast<TRadioButton*>(control) || dynamic_cast<TOfficeRadioButton*>(control) ||
      dynamic_cast<TCheckBox*>(control) || dynamic_cast<TOfficeCheckBox*>(control)) {
    control->Caption = GetString(tag);
    control->Hint = GetString(tag);
  }
  if (dynamic_cast<TGlowButton*>(control) || dynamic_cast<TGroupBox*>(control) || dynamic_cast<TForm*>(control)) {
    control->Caption = GetString(tag);
  }
  if (auto* item = dynamic_cast<TMenuItem*>(&component)) {
    item->Caption = GetString(tag);
    item->Hint = GetString(tag);
  }
}

// Containers are walked whatever their own Tag: a panel's child controls, a
// list view's columns (a column with Tag 0 gets text 0) and a main menu's
// top-level items (not their sub-items).
void TLanguage::TranslateContents(TComponent& component) {
  if (auto* panel = dynamic_cast<TPanel*>(&component)) {
    // A control that the form owns and a panel holds is reached twice; the texts come from the
    // Tag, not from the present caption, so the second pass sets the same ones.
    for (int32_t i = 0; i < panel->ControlCount(); ++i) TranslateControl(panel->Controls(i));
  } else if (auto* list = dynamic_cast<TListView*>(&component)) {
    for (int32_t i = 0; i < list->ColumnCount(); ++i) list->Column(i).Caption = GetString(list->Column(i).Tag);
  } else if (auto* menu = dynamic_cast<TMainMenu*>(&component)) {
    for (int32_t i = 0; i < menu->Items().Count(); ++i) TranslateControl(menu->Items().Items(i));
  }
}

void ApplySystemAutoLanguage(TLanguage& language) {
  const WideString lang_id = IntToHex(OsInfo().SystemDefaultLangID, 4);
  // The automatic language is set before the log line, which reads it back through
  // GetAutoLanguage.
  language.SetAutoLanguage(language.GetLanguageFromWindowsLanguage(lang_id));
  LogInfo(u"System Language is " + lang_id + u" " + language.GetTextForSystemLanguage(lang_id) +
          u". Auto language would be " + language.rklang.GetLanguageToken(IntToStr(language.GetAutoLanguage())) +
          u".");
}
