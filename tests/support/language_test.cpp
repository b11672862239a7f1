/*
 * Tests how TLanguage finds an interface text, fills it in and puts it on controls. A text number
 * is added to the start of the language's block of resources, and a missing or empty text is
 * looked up in English; custom texts take precedence over the resources. Line break markers,
 * variables and arguments are replaced in the text that was found. A control's Tag carries the
 * number of its text, and TranslateForm applies this to a form and what it holds.
 */
#include "support/language.h"

#include <gtest/gtest.h>

#include "platform/ui/form.h"
#include "platform/ui/list_view.h"
#include "platform/ui/menus.h"
#include "platform/ui/pack_controls.h"
#include "platform/ui/std_controls.h"
#include "platform/win/os_info.h"
#include "platform/win/string_resources.h"
#include "support/interface_texts.h"
#include "tests/support/recording_log.h"

namespace {

std::string Narrow(WideStringView text) { return std::string(text.begin(), text.end()); }

// Resources of a test build: English 4000+, German 2000+, French 6000+.
class LanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The id is the block start plus the text number: 2005 is German text 5, 4005 the English one.
    // 5999 holds number 1999, the last of the English block, and 6000 is French text 0.
    static const TStringResource kTexts[] = {
        {4005, u"five"},        {2005, u"fuenf"},       {4100, u"hundred"},       {2100, u"hundert"},
        {6100, u"cent"},        {4120, u"Save & Exit"}, {4121, u"Saves, then exits"}, {4122, u"Two\\nlines"},
        {4123, u"bare\nLF"},    {4124, u"both\\nand\nLF"}, {4125, u"$2 $1"},    {4126, u"$1 $10 $3"},
        {4127, u"made by $product for $user"}, {6127, u""}, {4000, u"zero"},   {5999, u"last"},
        {6000, u"French zero"},
    };
    RegisterStringResources(kTexts);
  }
  TStringResourceScope FResources;
};

TEST_F(LanguageTest, LookUpChainFallsBackAsDocumented) {
  struct Case {
    const char* name;
    const char16_t* language;
    int32_t auto_language;
    int32_t n;
    int32_t explicit_language;
    const char16_t* expected;
  };
  // Codes 10000, 20000 and 30000 select German, English and French, and an explicit language of -1
  // means the current one. French text 5 would be 6005, which is not registered, so 4005 answers.
  // English 2000 would compute to 6000 and has to be refused instead.
  const Case cases[] = {
      {"own block", u"10000", 0, 100, -1, u"hundert"},
      {"missing in French, English instead", u"fr", 0, 5, -1, u"five"},
      {"empty resource counts as missing", u"fr", 0, 127, -1, u"made by $product for $user"},
      {"explicit language code", u"de", 0, 100, 20000, u"hundred"},
      {"explicit block start", u"de", 0, 100, 4000, u"hundred"},
      {"explicit French", u"de", 0, 100, 30000, u"cent"},
      {"explicit value without block", u"de", 0, 100, 1000, u""},
      {"automatic before the automatic language is set", u"0", 0, 100, -1, u""},
      {"automatic language", u"auto", 20000, 100, -1, u"hundred"},
      {"nameless 50000 has no texts of its own", u"5", 0, 100, -1, u"hundred"},
      {"negative number", u"en", 0, -1, -1, u""},
      {"unknown number", u"en", 0, 999, -1, u""},
      {"number 0", u"en", 0, 0, -1, u"zero"},
      {"number 1999", u"en", 0, 1999, -1, u"last"},
      // Numbers end at 1999: 2000 in English must not read French text 0.
      {"number 2000 is missing", u"en", 0, 2000, -1, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLanguage texts(c.language);
    // Matters only to a language of 0 or auto, which finds no text as long as the automatic
    // language is 0.
    texts.SetAutoLanguage(c.auto_language);
    EXPECT_EQ(texts.GetString(c.n, c.explicit_language), c.expected);
  }
}

TEST_F(LanguageTest, CustomTextsWinOverResources) {
  TLanguage texts(u"en");
  texts.SetCustomText(20000, 100, u"custom English");
  // Language 0 means all languages: its text beats the resources but yields to a custom text of
  // the language itself.
  texts.SetCustomText(0, 5, u"custom for all");
  texts.SetCustomText(10000, 5, u"eigener Text");
  EXPECT_EQ(texts.GetString(100), u"custom English");
  EXPECT_EQ(texts.GetString(5), u"custom for all");
  EXPECT_EQ(texts.GetString(100, 10000), u"hundert");
  EXPECT_EQ(texts.GetString(5, 10000), u"eigener Text");
  EXPECT_EQ(texts.GetString(5, 30000), u"custom for all");
  // An explicit block start is its own key: 4000 + 100, not 20000 + 100.
  EXPECT_EQ(texts.GetString(100, 4000), u"hundred");
  texts.SetCustomText(20000, 100, u"replaced");
  EXPECT_EQ(texts.GetString(100), u"replaced");
  texts.SetCustomText(0, 2500, u"beyond the block");
  // The limit of 1999 holds for custom texts too.
  EXPECT_EQ(texts.GetString(2500), u"");
}

TEST_F(LanguageTest, LineBreakMarkersAndVariables) {
  TLanguage texts(u"en");
  // The resource contains a backslash and an n, not a line feed. A bare line feed becomes CR LF
  // only if the text has no such marker, so the one in text 124 stays as it is.
  EXPECT_EQ(texts.GetString(122), u"Two\r\nlines");
  EXPECT_EQ(texts.GetString(123), u"bare\r\nLF");
  EXPECT_EQ(texts.GetString(124), u"both\r\nand\nLF");
  texts.vars.SetVar(u"product", u"X");
  // A variable without a value stays in the text as written.
  EXPECT_EQ(texts.GetString(127), u"made by X for $user");
  texts.vars.SetVar(u"user", u"$product");  // later variables are not replaced in earlier values
  EXPECT_EQ(texts.GetString(127), u"made by X for $product");
}

TEST_F(LanguageTest, ArgumentsArePutInInOnePass) {
  TLanguage texts(u"en");
  EXPECT_EQ(texts.GetString(125, {u"A", u"B"}), u"B A");
  // What an argument brings in is never replaced again.
  EXPECT_EQ(texts.GetString(125, {u"$2", u"$1"}), u"$1 $2");
  EXPECT_EQ(texts.GetString(125, {u"A"}), u"$2 A");
  EXPECT_EQ(texts.GetString(125, {u"one\\ntwo", u"B"}), u"B one\r\ntwo");
  // Placeholders have one digit: $10 is $1 followed by a 0, giving a0, even though a tenth
  // argument is passed.
  EXPECT_EQ(texts.GetString(126, {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i", u"j"}), u"a a0 c");
  EXPECT_EQ(texts.GetString(999, {u"A"}), u"");
}

TEST_F(LanguageTest, TranslateControlByKind) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TControl>()> make;
    const char16_t* caption;
    const char16_t* hint;
  };
  // With Tag 120 the caption is text 120, and the hint is text 121, text 120 or unchanged,
  // depending on the class. Labels double the ampersand in the caption, where a single one would
  // mark an access key; the hint keeps it single. Panels and bevels are left alone.
  const Case cases[] = {
      {"button", [] { return std::make_unique<TButton>(); }, u"Save & Exit", u"Saves, then exits"},
      {"transparent button", [] { return std::make_unique<TTransparentGraphicButton>(); }, u"Save & Exit",
       u"Saves, then exits"},
      {"label", [] { return std::make_unique<TLabel>(); }, u"Save && Exit", u"Save & Exit"},
      {"pack label", [] { return std::make_unique<TPackLabel>(); }, u"Save && Exit", u"Save & Exit"},
      {"memo", [] { return std::make_unique<TMemo>(); }, u"Save & Exit", u"Saves, then exits"},
      {"radio button", [] { return std::make_unique<TRadioButton>(); }, u"Save & Exit", u"Save & Exit"},
      {"office radio button", [] { return std::make_unique<TOfficeRadioButton>(); }, u"Save & Exit",
       u"Save & Exit"},
      {"check box", [] { return std::make_unique<TCheckBox>(); }, u"Save & Exit", u"Save & Exit"},
      {"office check box", [] { return std::make_unique<TOfficeCheckBox>(); }, u"Save & Exit", u"Save & Exit"},
      {"glow button", [] { return std::make_unique<TGlowButton>(); }, u"Save & Exit", u"old hint"},
      {"group box", [] { return std::make_unique<TGroupBox>(); }, u"Save & Exit", u"old hint"},
      {"owned form", [] { return std::make_unique<TForm>(); }, u"Save & Exit", u"old hint"},
      {"panel", [] { return std::make_unique<TPanel>(); }, u"old caption", u"old hint"},
      {"bevel", [] { return std::make_unique<TBevel>(); }, u"old caption", u"old hint"},
  };
  TLanguage texts(u"en");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TControl> control = c.make();
    control->Caption = u"old caption";
    control->Hint = u"old hint";
    control->Tag = 120;
    texts.TranslateControl(control.get());
    EXPECT_EQ(control->Caption, c.caption);
    EXPECT_EQ(control->Hint, c.hint);
    // Tag 0 means no text number, so the caption a control already has is kept.
    control->Tag = 0;
    control->Caption = u"kept";
    texts.TranslateControl(control.get());
    EXPECT_EQ(control->Caption, u"kept");
  }
  TMenuItem item;
  item.Tag = 120;
  texts.TranslateControl(&item);
  EXPECT_EQ(item.Caption, u"Save & Exit");
  EXPECT_EQ(item.Hint, u"Save & Exit");
  texts.TranslateControl(nullptr);
}

TEST_F(LanguageTest, TranslateFormWalksPanelsListViewsAndMainMenus) {
  TRecordingLog log;
  TLanguage texts(u"de");
  TForm form;
  form.SetName(u"FormMain");
  form.Tag = 100;
  TPanel& panel = form.CreateComponent<TPanel>();
  TButton& on_panel = form.CreateComponent<TButton>();
  on_panel.Tag = 5;
  on_panel.SetParent(&panel);
  TListView& list = form.CreateComponent<TListView>();
  list.AddColumn().Tag = 100;
  // Columns are translated even with Tag 0, unlike controls: this caption is overwritten by text
  // 0, which German lacks, so 4000 supplies "zero".
  list.AddColumn().Caption = u"no text 0 in German, the English one";
  TMainMenu& menu = form.CreateComponent<TMainMenu>();
  TMenuItem& top = form.CreateComponent<TMenuItem>();
  TMenuItem& sub = form.CreateComponent<TMenuItem>();
  menu.Items().Add(&top);
  top.Add(&sub);
  top.Tag = 5;
  sub.Tag = 100;
  // Not owned by the form: reached only through the panel, main menu or
  // not at all.
  TButton loose;
  loose.Tag = 5;
  loose.SetParent(&panel);
  TMenuItem loose_sub;
  loose_sub.Tag = 5;
  // The form does not own loose_sub, and the walk through the main menu goes to the top items
  // only, so nothing reaches it; sub is found as a component of the form.
  top.Add(&loose_sub);

  texts.TranslateForm(&form);
  EXPECT_EQ(form.Caption, u"hundert");
  EXPECT_EQ(on_panel.Caption, u"fuenf");
  EXPECT_EQ(loose.Caption, u"fuenf");
  EXPECT_EQ(list.Column(0).Caption, u"hundert");
  EXPECT_EQ(list.Column(1).Caption, u"zero");
  EXPECT_EQ(top.Caption, u"fuenf");
  EXPECT_EQ(sub.Caption, u"hundert");  // owned by the form
  EXPECT_EQ(loose_sub.Caption, u"");   // menus are walked one level only
  // Panel, button, list view, menu and two menu items are the form's own; the loose ones are not
  // counted.
  EXPECT_TRUE(log.Has(u"Translating 6 components of form FormMain"));
  EXPECT_EQ(log.Lines.at(0).type, kLogTypeDebug);
  texts.TranslateForm(nullptr);
}

TEST_F(LanguageTest, WindowsLanguagesMapToInterfaceLanguages) {
  struct Case {
    const char16_t* lang_id;
    int32_t code;
    const char16_t* name;
  };
  // The id is hexadecimal text. An entry may carry a token for an interface language; without one,
  // or with an unknown id, the code is 20000 for English, while the name is still found for a
  // known id.
  const Case cases[] = {
      {u"0407", 10000, u"German (Germany)"},
      {u"0C0A", 90000, u"Spanish (Spain)"},
      {u"0x0c0a", 90000, u"Spanish (Spain)"},  // the last four characters count
      {u"0409", 20000, u"English (United States)"},
      {u"0419", 210000, u"Russian (Russia)"},
      {u"0402", 20000, u"Bulgarian (Bulgaria)"},  // no token
      {u"041c", 20000, u"Albanian (Albania)"},
      {u"0804", 160000, u"Chinese (China)"},
      {u"0404", 170000, u"Chinese (Traditional, Taiwan)"},
      {u"1234", 20000, u""},
      {u"", 20000, u""},
  };
  TLanguage texts(u"0");
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.lang_id));
    EXPECT_EQ(texts.GetLanguageFromWindowsLanguage(c.lang_id), c.code);
    EXPECT_EQ(texts.GetTextForSystemLanguage(c.lang_id), c.name);
  }
  int32_t with_token = 0;
  for (int32_t i = 0; i < texts.languages.Count(); ++i) {
    const TNamedVar* entry = texts.languages.GetItem(i);
    EXPECT_EQ(entry->VarName.size(), 4u);
    EXPECT_FALSE(entry->Value.empty()) << Narrow(entry->VarName);
    // An entry's value may end in two hyphens and a language token, so the token starts two
    // characters after the marker.
    const size_t marker = entry->Value.find(u"--");
    if (marker == WideString::npos) continue;
    ++with_token;
    EXPECT_GT(texts.GetLanguageFromWindowsLanguage(entry->VarName), 0);
    EXPECT_GE(texts.rklang.GetLanguage(entry->Value.substr(marker + 2)), 10000) << Narrow(entry->VarName);
  }
  // 110 of the 206 entries have a token, and the other 96 fall back to English. Adding an entry
  // means changing these counts.
  EXPECT_EQ(texts.languages.Count(), 206);
  EXPECT_EQ(with_token, 110);
}

TEST_F(LanguageTest, SystemLanguageSetsTheAutomaticLanguage) {
  struct Case {
    uint16_t lang_id;
    int32_t auto_code;
    const char16_t* line;
  };
  // An id that is not in the table has an empty name, which leaves a blank before the full stop.
  const Case cases[] = {
      {0x0407, 10000, u"System Language is 0407 German (Germany). Auto language would be de."},
      {0x0C0A, 90000, u"System Language is 0C0A Spanish (Spain). Auto language would be es."},
      {0x0402, 20000, u"System Language is 0402 Bulgarian (Bulgaria). Auto language would be en."},
      {0x7777, 20000, u"System Language is 7777 . Auto language would be en."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang_id);
    TOsInfoScope os;
    // Set before ApplySystemAutoLanguage, which takes the id from here and logs it as four
    // upper-case hex digits.
    OsInfo().SystemDefaultLangID = c.lang_id;
    TRecordingLog log;
    // With 0 the language in use follows the automatic one, so both getters give the same code.
    TLanguage texts(u"0");
    ApplySystemAutoLanguage(texts);
    EXPECT_EQ(texts.GetAutoLanguage(), c.auto_code);
    EXPECT_EQ(texts.GetLanguage(), c.auto_code);
    ASSERT_EQ(log.Lines.size(), 1u);
    EXPECT_EQ(log.Lines[0].type, kLogTypeInfo);
    EXPECT_EQ(log.Lines[0].text, c.line);
    // A stored language applied afterwards wins; 0 keeps the automatic one.
    texts.SetLanguage(u"30000");
    EXPECT_EQ(texts.GetLanguage(), 30000);
    texts.SetLanguage(u"0");
    EXPECT_EQ(texts.GetLanguage(), c.auto_code);
  }
}

TEST(InterfaceTextsTest, CompiledInEnglishTexts) {
  TStringResourceScope resources;
  RegisterInterfaceTexts();
  TLanguage texts(u"de");  // no German texts: English for every number
  EXPECT_EQ(texts.GetString(1227), u"Error");
  EXPECT_EQ(texts.GetString(1795), u"Version");
  EXPECT_EQ(texts.GetString(1461), u"Return to menu");
  EXPECT_EQ(texts.GetString(1993, {u"Video"}), u"Video files are not supported by this application!");
  EXPECT_EQ(texts.GetString(1216),
            u"PowerPoint Viewer is required to display the content. Install the PowerPoint Viewer.\r\nDownload it now?");
  EXPECT_NE(texts.GetString(1225).find(u"file.\r\n\r\nContact"), WideString::npos);
  EXPECT_EQ(texts.GetString(1580, {u"Sample"}), u"Sample");  // the caption is the product name
  // The ids have to stay in the English block, numbers 0 to 1999; from 6000 on they would count as
  // French.
  for (const TStringResource& entry : InterfaceTexts()) {
    EXPECT_GE(entry.Id, 4000u);
    EXPECT_LE(entry.Id, 5999u);
  }
  // This count has to change along with the table of texts.
  EXPECT_EQ(InterfaceTexts().size(), 26u);
}

}  // namespace
