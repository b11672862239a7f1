/*
 * Checks message boxes, message dialogs and the error form: which buttons they offer, which answer
 * they return and what they print. Scripted objects record each request and return queued answers,
 * or the default once none is left. Other tests capture the printed prompt, with input that either
 * is a terminal or is not, because that decides whether a question is asked at all.
 */
#include "platform/ui/message_box.h"

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/rtl/text.h"
#include "platform/ui/error_form.h"
#include "platform/ui/message_prompt.h"
#include "tests/platform/ui/support/prompt_capture.h"

namespace {

using ui_test::TPromptCapture;
using ui_test::TTerminal;

TEST(MessageBoxTest, BoxesOfferTheirButtonsAndDefaultToTheSafeAnswer) {
  const struct {
    uint32_t flags;
    std::vector<int32_t> buttons;
    int32_t default_answer;
  } cases[] = {
      {MB_OK | MB_ICONERROR, {IDOK}, IDOK},
      {MB_OKCANCEL, {IDOK, IDCANCEL}, IDCANCEL},
      {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, IDABORT},
      {MB_YESNOCANCEL | MB_ICONQUESTION, {IDYES, IDNO, IDCANCEL}, IDCANCEL},
      {MB_YESNO | MB_TOPMOST, {IDYES, IDNO}, IDNO},
      {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, IDCANCEL},
  };
  TScriptedMessageBoxes script;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    // Nothing has been queued yet, so each box returns its default, for example IDNO for a yes/no
    // box and IDABORT for abort/retry/ignore.
    EXPECT_EQ(ApplicationMessageBox(u"text", u"caption", c.flags), c.default_answer);
    const TMessageRequest& shown = script.Shown.back();
    EXPECT_EQ(shown.Buttons, c.buttons);
    // The flags are recorded whole, with the icon and topmost bits that have no influence on the
    // buttons.
    EXPECT_EQ(shown.Flags, c.flags);
    EXPECT_EQ(shown.Text, u"text");
    EXPECT_EQ(shown.Caption, u"caption");
  }
  script.Answer(IDYES);
  EXPECT_EQ(ApplicationMessageBox(u"sure?", u"c", MB_YESNO), IDYES);
  EXPECT_EQ(ApplicationMessageBox(u"sure?", u"c", MB_YESNO), IDNO);  // script used up
}

TEST(MessageBoxTest, MessageDialogsTakeTheirCaptionFromTheType) {
  const struct {
    TMsgDlgType type;
    TMsgDlgButtons buttons;
    const char16_t* caption;
    // The offered order does not follow the order in the braces: {mbNo, mbYes} gives IDYES, IDNO.
    // mbHelp yields no button.
    std::vector<int32_t> offered;
  } cases[] = {
      {mtConfirmation, {mbNo, mbYes}, u"Confirm", {IDYES, IDNO}},
      {mtWarning, {mbOK, mbCancel, mbHelp}, u"Warning", {IDOK, IDCANCEL}},
      {mtError, {mbAbort, mbRetry, mbIgnore}, u"Error", {IDABORT, IDRETRY, IDIGNORE}},
      {mtInformation, {mbOK}, u"Information", {IDOK}},
      {mtCustom, {mbYes, mbNo, mbAll, mbNoToAll, mbYesToAll}, u"", {IDYES, IDNO, IDALL, IDNOTOALL, IDYESTOALL}},
  };
  TScriptedMessageBoxes script;
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.caption));
    MessageDlg(u"m", c.type, c.buttons, 0);
    EXPECT_EQ(script.Shown.back().Caption, c.caption);
    EXPECT_EQ(script.Shown.back().Buttons, c.offered);
    EXPECT_EQ(script.Shown.back().DlgType, c.type);
  }
}

TEST(MessageBoxTest, TopMostsLoweredAroundABoxAreRecorded) {
  TScriptedMessageBoxes script;
  NormalizeTopMosts();
  NormalizeTopMosts();
  // Shown at level 2, after two calls to lower; the single restore that follows leaves level 1, so
  // the calls nest.
  ApplicationMessageBox(u"a", u"c", MB_OK);
  RestoreTopMosts();
  EXPECT_EQ(TopMostsNormalizedLevel(), 1);
  RestoreTopMosts();
  RestoreTopMosts();  // never below zero
  // The level went 1, 0, 0, so this box is recorded as not lowered.
  ApplicationMessageBox(u"b", u"c", MB_OK);
  EXPECT_TRUE(script.Shown[0].TopMostsNormalized);
  EXPECT_FALSE(script.Shown[1].TopMostsNormalized);
  EXPECT_EQ(TopMostsNormalizedLevel(), 0);
}

TEST(MessageBoxTest, WithoutATerminalTheDefaultAnswerComesAtOnce) {
  TPromptCapture prompt;
  prompt.Type("Yes\n");  // input that is no terminal is never read
  EXPECT_EQ(ApplicationMessageBox(u"Delete?", u"Hallvik", MB_YESNO), IDNO);
  EXPECT_EQ(prompt.Output(), "[Hallvik] Delete?\n  (Yes / No) -> No\n");
  EXPECT_EQ(ShowErrorFormModal({u"Fehler", u"#x1", {u"line 1", u""}, 2}), IDOK);
  // The earlier box is not in this text, so Output returns only what was written since the last
  // call. The empty second line still prints its indent.
  EXPECT_EQ(prompt.Output(), "[Fehler] Code: #x1\n  line 1\n  \n");
}

TEST(MessageBoxTest, OnATerminalTheAnswerIsAsked) {
  TTerminal terminal;
  TPromptCapture prompt(terminal.Input());
  // "maybe" names no button, so the question is repeated; " no " matches No although it has blanks
  // around it and another case.
  terminal.Type("maybe\n no \n");
  EXPECT_EQ(MessageDlg(u"Go on?", mtConfirmation, {mbYes, mbNo}, 0), IDNO);
  EXPECT_EQ(prompt.Output(), "[Confirm] Go on?\n  (Yes / No)? Answer one of the buttons: ");
  terminal.Type("\n");  // Enter takes the focused first button
  // Enter differs from the default used without a terminal: here it gives IDRETRY, where the table
  // above expects IDCANCEL.
  EXPECT_EQ(ApplicationMessageBox(u"Retry?", u"c", MB_RETRYCANCEL), IDRETRY);
  terminal.Type("\n");
  EXPECT_EQ(ShowErrorFormModal({u"Error", u"#1", {u"text"}, 3}), IDOK);
  // This comes last because the terminal has no more input to give afterwards.
  terminal.HangUp();  // end of input: the safe answer
  EXPECT_EQ(ApplicationMessageBox(u"Save?", u"c", MB_YESNOCANCEL), IDCANCEL);
}

TEST(ErrorFormTest, ScriptedFormsAreRecorded) {
  TScriptedErrorForms forms;
  EXPECT_EQ(ShowErrorFormModal({u"Interner Fehler", u"#hkfile006", {u"text"}, 4}), IDOK);
  ASSERT_EQ(forms.Shown.size(), 1u);
  EXPECT_EQ(forms.Shown[0].Caption, u"Interner Fehler");
  EXPECT_EQ(forms.Shown[0].ErrorCode, u"#hkfile006");
  EXPECT_EQ(forms.Shown[0].Lines, std::vector<WideString>{u"text"});
  EXPECT_EQ(forms.Shown[0].PictureIndex, 4);
}

}  // namespace
