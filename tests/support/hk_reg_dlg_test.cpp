/*
 * Drives a question dialog whose answer can be remembered in the registry. Tests either prepare a
 * TFormHkDialog by InitDialog and press its buttons directly, or queue user actions in the
 * scripted presenter and then call the question, since a modal call uses up a queued answer and
 * records the form it showed. A stored answer of 0 means that nothing is remembered, which is why
 * tests reset to 0 between cases.
 */
#include "support/hk_reg_dlg.h"

#include <gtest/gtest.h>

#include "platform/ui/modal_presenter.h"
#include "support/form_hk_dialog.h"
#include "tests/platform/win/registry_sandbox.h"

namespace {

constexpr char16_t kKey[] = u"SOFTWARE\\Quorvel\\Kestrova\\6\\Dialogs";

// The sandbox is declared first, so it exists before the question is built and outlives it; Init
// runs only after all members are constructed.
class HkRegDlgTest : public ::testing::Test {
 protected:
  HkRegDlgTest() : question(kKey, u"AskSave", 0) { question.Init(); }

  static std::vector<TModalAction> TickAnd(const char16_t* button) {
    return {TModalAction::Tick(u"CheckBoxAskNeverAgain"), TModalAction::ClickOn(button)};
  }

  TRegistrySandbox sandbox;
  TScriptedPresenter script;
  THkRegDlg question;
};

TEST_F(HkRegDlgTest, InitSetsTheDefaults) {
  THkRegDlg fresh(kKey, u"Other", 0);
  EXPECT_EQ(fresh.sTextOk, u"");  // nothing before Init
  fresh.Init();
  EXPECT_EQ(fresh.sTextOk, u"Ok");
  EXPECT_EQ(fresh.sTextCancel, u"Abbruch");
  EXPECT_EQ(fresh.sTextYes, u"Ja");
  EXPECT_EQ(fresh.sTextNo, u"Nein");
  EXPECT_EQ(fresh.sTextCaption, u"Hallvik");
  EXPECT_EQ(fresh.sTextInfo, u"Are you sure?");
  EXPECT_EQ(fresh.sTextAskAgain, u"Antwort merken und nicht mehr anzeigen");
  EXPECT_EQ(fresh.iFocusOn, 1);
  EXPECT_TRUE(fresh.bAllowByeBye);
  // -2 equals no answer a dialog can give, not even the -1 of a missing button, so neither
  // restriction applies.
  EXPECT_EQ(fresh.iAllowPermanentOnlyAnswer, -2);
  EXPECT_EQ(fresh.iNotAllowPermanentAnswer, -2);
  EXPECT_EQ(fresh.GetFieldType(), ftInteger);
}

TEST_F(HkRegDlgTest, AnswerByButtonAndDialogType) {
  // Rows are buttons 1 to 3, columns are dialog types 0 to 3. Type 3 reads down as 3, 4, 2 for
  // Yes, No and Cancel; -1 marks a button that the type does not have.
  const int32_t expected[3][4] = {{1, 3, 1, 3}, {-1, 4, 2, 4}, {-1, -1, -1, 2}};
  for (int32_t type = 0; type <= 4; ++type) {
    for (int32_t button = 1; button <= 3; ++button) {
      SCOPED_TRACE(testing::Message() << "type " << type << " button " << button);
      question.iDialogType = type;
      question.bAllowByeBye = true;
      TFormHkDialog form;
      form.InitDialog(question);
      form.CheckBoxAskNeverAgain->Checked = true;
      // Clears what the previous round stored, so a leftover cannot pass for this round's answer.
      question.SetAsInteger(0);
      form.DoAnswer(button);
      // Type 4 has no column in the table, so it is caught before the index is used.
      const int32_t answer = type <= 3 ? expected[button - 1][type] : -1;
      EXPECT_EQ(form.iAnswer, answer);
      EXPECT_EQ(question.GetAsInteger(), answer > 0 ? answer : 0);  // a non-answer is never stored
    }
  }
}

TEST_F(HkRegDlgTest, LayoutByDialogType) {
  struct Case {
    int32_t type;
    std::vector<std::pair<const char16_t*, int32_t>> buttons;  // caption, left
  };
  // Buttons line up from the right in steps of 84: the last one sits at 230, the one before it at
  // 146, the first of three at 62.
  const Case cases[] = {
      {0, {{u"Ok", 230}}},
      {1, {{u"Ja", 146}, {u"Nein", 230}}},
      {2, {{u"Ok", 146}, {u"Abbruch", 230}}},
      {3, {{u"Ja", 62}, {u"Nein", 146}, {u"Abbruch", 230}}},
      {4, {}},
      {-1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    question.iDialogType = c.type;
    TFormHkDialog form;
    EXPECT_EQ(form.InitDialog(question), 0);
    TButton* const buttons[] = {form.Button1, form.Button2, form.Button3};
    for (size_t i = 0; i < 3; ++i) {
      const bool shown = i < c.buttons.size();
      EXPECT_EQ(buttons[i]->Visible, shown);
      if (!shown) continue;
      EXPECT_EQ(buttons[i]->Caption, c.buttons[i].first);
      EXPECT_EQ(buttons[i]->Left, c.buttons[i].second);
      EXPECT_EQ(buttons[i]->Top, 96);
      // Enter goes to the first button and Escape to the last visible one. With a single button i
      // is 0 and i + 1 is 1, so it takes both roles.
      EXPECT_EQ(buttons[i]->Default, i == 0);
      EXPECT_EQ(buttons[i]->Cancel, i + 1 == c.buttons.size());
    }
  }
}

TEST_F(HkRegDlgTest, InfoWithoutCheckBoxIsSmallWithOneButton) {
  // Queued first, because Info does not return until the dialog is answered.
  script.Answer({TModalAction::Press(TModalKey::Enter)});
  EXPECT_EQ(question.Info(u"Note", u"Done.", false), kAnswerOk);
  const TFormView& view = script.Shown.at(0);
  EXPECT_EQ(view.Caption, u"Note");
  EXPECT_EQ(view.Height, 155);
  EXPECT_EQ(view.Find(u"LabelPrompt")->Caption, u"Done.");
  EXPECT_FALSE(view.Find(u"CheckBoxAskNeverAgain")->Visible);
  EXPECT_FALSE(view.Find(u"BevelPart")->Visible);
  EXPECT_TRUE(view.Find(u"Button1")->Visible);
  EXPECT_EQ(view.Find(u"Button1")->Left, 230);
  EXPECT_TRUE(view.Find(u"Button1")->Focused);
  EXPECT_FALSE(view.Find(u"Button2")->Visible);
  EXPECT_TRUE(view.Find(u"ImageInfo")->Visible);
  EXPECT_EQ(view.Find(u"ImageInfo")->Left, 12);
  EXPECT_EQ(view.Find(u"ImageInfo")->Top, 10);
  EXPECT_EQ(question.GetAsInteger(), 0);
}

TEST_F(HkRegDlgTest, PicturesOfTheShortForms) {
  script.Answer({TModalAction::ClickOn(u"Button1")});
  script.Answer({TModalAction::ClickOn(u"Button1")});
  script.Answer({TModalAction::ClickOn(u"Button1")});
  question.Warn(u"W", u"w", true);
  question.Error(u"E", u"e", true);
  question.QuestionYes(u"Q", u"q", true);
  const char16_t* const pictures[] = {u"ImageWarn", u"ImageError", u"ImageQuestion"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Counting over all four pictures proves that the expected one is not shown beside another.
    int32_t shown = 0;
    for (const char16_t* name : {u"ImageInfo", u"ImageQuestion", u"ImageWarn", u"ImageError"}) {
      if (script.Shown[i].Find(name)->Visible) ++shown;
    }
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(script.Shown[i].Find(pictures[i])->Visible);
    EXPECT_EQ(script.Shown[i].Height, 187);
    EXPECT_TRUE(script.Shown[i].Find(u"CheckBoxAskNeverAgain")->Visible);
  }
}

TEST_F(HkRegDlgTest, ATickedYesIsRememberedAndAnsweredSilently) {
  script.Answer(TickAnd(u"Button1"));
  EXPECT_TRUE(question.QuestionYes(u"Save", u"Save the file?", true));
  EXPECT_EQ(question.GetAsInteger(), kAnswerYes);
  // No answer is queued for this call; it has to be served from the stored Yes, and the count of
  // shown forms stays at 1.
  EXPECT_TRUE(question.QuestionYes(u"Save", u"Save the file?", true));
  EXPECT_EQ(script.Shown.size(), 1u);
  // Without allow_bye the dialog shows again, without the check box.
  script.Answer({TModalAction::ClickOn(u"Button2")});
  EXPECT_FALSE(question.QuestionYes(u"Save", u"Save the file?", false));
  ASSERT_EQ(script.Shown.size(), 2u);
  EXPECT_FALSE(script.Shown[1].Find(u"CheckBoxAskNeverAgain")->Visible);
  EXPECT_EQ(question.GetAsInteger(), kAnswerYes);
}

TEST_F(HkRegDlgTest, PermanentAnswerRestrictions) {
  struct Case {
    const char* name;
    int32_t only;
    int32_t never;
    const char16_t* button;
    int32_t stored;
  };
  // The field only names the one answer that may be stored, never the one that may not, and -2
  // switches either off. The check box is ticked in each case, so a stored 0 comes from the
  // restriction alone.
  const Case cases[] = {
      {"not allowed answer", -2, kAnswerNo, u"Button2", 0},
      {"other answer with a forbidden one", -2, kAnswerNo, u"Button1", kAnswerYes},
      {"only Yes, No pressed", kAnswerYes, -2, u"Button2", 0},
      {"only Yes, Yes pressed", kAnswerYes, -2, u"Button1", kAnswerYes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the Yes kept by the second case would answer the third silently, and its queued
    // click would be left over.
    question.SetAsInteger(0);
    question.iAllowPermanentOnlyAnswer = c.only;
    question.iNotAllowPermanentAnswer = c.never;
    script.Answer(TickAnd(c.button));
    question.QuestionYes(u"Q", u"q", true);
    EXPECT_EQ(question.GetAsInteger(), c.stored);
  }
  // A not stored answer asks again.
  const size_t shown = script.Shown.size();
  question.SetAsInteger(0);
  question.iAllowPermanentOnlyAnswer = -2;
  question.iNotAllowPermanentAnswer = kAnswerNo;
  script.Answer(TickAnd(u"Button2"));
  script.Answer({TModalAction::ClickOn(u"Button2")});
  question.QuestionYes(u"Q", u"q", true);
  question.QuestionYes(u"Q", u"q", true);
  // Both calls showed the dialog, as the ticked No of the first was refused storage.
  EXPECT_EQ(script.Shown.size(), shown + 2);
}

TEST_F(HkRegDlgTest, KeysCloseAndFocus) {
  struct Case {
    const char* name;
    int32_t type;
    int32_t focus;
    std::vector<TModalAction> actions;
    int32_t answer;
    const char16_t* focused;
  };
  // Escape acts as the last button and Enter as the focused one. A wanted focus of 3 on a Yes/No
  // dialog, or of 9, falls back to Button1; a dialog without buttons answers Cancel with nothing
  // focused.
  const Case cases[] = {
      {"escape on OK Cancel", 2, 1, {TModalAction::Press(TModalKey::Escape)}, kAnswerCancel, u"Button1"},
      {"escape on Yes No", 1, 1, {TModalAction::Press(TModalKey::Escape)}, kAnswerNo, u"Button1"},
      {"enter on the focused second button", 3, 2, {TModalAction::Press(TModalKey::Enter)}, kAnswerNo, u"Button2"},
      {"focus on a hidden button", 1, 3, {TModalAction::Press(TModalKey::Enter)}, kAnswerYes, u"Button1"},
      {"focus out of range", 2, 9, {TModalAction::Press(TModalKey::Enter)}, kAnswerOk, u"Button1"},
      // Closed without a button: the closed form's result, nothing stored.
      {"closed", 1, 1, {TModalAction::Tick(u"CheckBoxAskNeverAgain"), TModalAction::CloseForm()}, kAnswerCancel,
       u"Button1"},
      {"no buttons for an unknown type", 7, 1, {TModalAction::Press(TModalKey::Enter)}, kAnswerCancel, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    question.SetAsInteger(0);
    question.iDialogType = c.type;
    question.iImageType = 1;
    question.iFocusOn = c.focus;
    script.Answer(c.actions);
    EXPECT_EQ(question.DoRequester(true), c.answer);
    EXPECT_EQ(question.GetAsInteger(), 0);
    const TFormView& view = script.Shown.back();
    for (const char16_t* name : {u"Button1", u"Button2", u"Button3"}) {
      // The test for null comes first because a string view must not be built from a null pointer.
      EXPECT_EQ(view.Find(name)->Focused, c.focused && WideStringView(name) == c.focused);
    }
  }
}

TEST_F(HkRegDlgTest, UnknownPictureShowsNone) {
  question.iImageType = 4;
  TFormHkDialog form;
  form.InitDialog(question);
  for (TImage* image : {form.ImageInfo, form.ImageQuestion, form.ImageWarn, form.ImageError}) {
    EXPECT_FALSE(image->Visible);
  }
  TForm parent;
  question.frmParent = &parent;
  // InitDialog is run again to take over the parent, which it hands to the form as PopupParent.
  form.InitDialog(question);
  EXPECT_EQ(form.PopupParent, &parent);
}

}  // namespace
