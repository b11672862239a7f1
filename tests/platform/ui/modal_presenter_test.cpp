/*
 * Checks how a modal form gets its result from a presenter. ShowModal hands the form to the
 * presenter in force, which is either a script that plays queued actions and records a view of the
 * form, or a terminal that prints the form and reads choices from a stream. Both act on the same
 * question form, and in both, running out of input closes it with mrCancel.
 */
#include "platform/ui/modal_presenter.h"

#include <sstream>

#include <gtest/gtest.h>

#include "platform/ui/std_controls.h"

namespace {

// A question form: Yes (default), No, Cancel (cancel) and a check box.
class QuestionForm : public TForm {
 public:
  // The order of creation matters: the terminal numbers the buttons 1) Yes, 2) No, 3) Cancel in
  // this order.
  QuestionForm() {
    Caption = u"Question";
    Yes = &Add(u"ButtonYes", u"Yes", mrYes);
    Yes->Default = true;
    No = &Add(u"ButtonNo", u"No", mrNo);
    Cancel = &Add(u"ButtonCancel", u"Cancel", mrCancel);
    Cancel->Cancel = true;
    Box = &CreateComponent<TCheckBox>();
    Box->SetName(u"Remember");
    Box->Caption = u"Remember";
    Box->SetParent(this);
  }
  TButton& Add(const char16_t* name, const char16_t* caption, int32_t result) {
    TButton& b = CreateComponent<TButton>();
    b.SetName(name);
    b.Caption = caption;
    b.ModalResult = result;
    b.SetParent(this);
    return b;
  }
  // Plain pointers, because the form owns the controls through CreateComponent and frees them.
  TButton* Yes;
  TButton* No;
  TButton* Cancel;
  TCheckBox* Box;
};

TEST(ModalPresenterTest, ScriptedAnswersActAsAPersonWould) {
  struct Case {
    const char* name;
    std::vector<TModalAction> actions;
    bool focus_no;
    int32_t result;
    bool ticked;
  };
  const Case cases[] = {
      {"click", {TModalAction::Tick(u"Remember"), TModalAction::ClickOn(u"ButtonNo")}, false, mrNo, true},
      {"enter presses the default", {TModalAction::Press(TModalKey::Enter)}, false, mrYes, false},
      {"enter presses the focused button", {TModalAction::Press(TModalKey::Enter)}, true, mrNo, false},
      {"escape presses cancel", {TModalAction::Press(TModalKey::Escape)}, false, mrCancel, false},
      {"close", {TModalAction::CloseForm()}, false, mrCancel, false},
      {"unknown control does nothing, then closed", {TModalAction::ClickOn(u"Nope")}, false, mrCancel, false},
      {"actions after the result are ignored",
       {TModalAction::ClickOn(u"ButtonYes"), TModalAction::Tick(u"Remember")}, false, mrYes, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TScriptedPresenter script;
    // One Answer holds all the actions for one ShowModal. They are played in order until one gives
    // a result, so a Tick after the click on Yes leaves the box unticked.
    script.Answer(c.actions);
    QuestionForm form;
    // With the focus on No, Enter presses No although Yes is the default button.
    if (c.focus_no) form.No->SetFocus();
    EXPECT_EQ(form.ShowModal(), c.result);
    EXPECT_EQ(form.Box->Checked, c.ticked);
    EXPECT_FALSE(form.Visible);
    ASSERT_EQ(script.Shown.size(), 1u);
    EXPECT_EQ(script.Shown[0].Caption, u"Question");
  }
}

TEST(ModalPresenterTest, HiddenOrDisabledButtonsDoNotReact) {
  TScriptedPresenter script;
  // Each action meets a button that cannot react: No is hidden, Cancel, which Escape would press,
  // is disabled, and the default Yes is hidden.
  script.Answer({TModalAction::ClickOn(u"ButtonNo"), TModalAction::Press(TModalKey::Escape),
                 TModalAction::Press(TModalKey::Enter)});
  QuestionForm form;
  form.No->Visible = false;
  form.Cancel->Enabled = false;
  form.Yes->Visible = false;
  EXPECT_EQ(form.ShowModal(), mrCancel);  // nothing reacted: closed
}

TEST(ModalPresenterTest, ViewRecordsLayoutAndFocus) {
  TScriptedPresenter script;
  QuestionForm form;
  form.Height = 187;
  form.No->Left = 146;
  // The focus is set only while the form is being shown, so the recorded view must be taken after
  // OnShow has run.
  form.OnShow = [&form] { form.No->SetFocus(); };
  form.ShowModal();  // no answer left: closed
  const TFormView& view = script.Shown.at(0);
  EXPECT_EQ(view.Height, 187);
  // The lower-case name finds ButtonNo, so the search ignores case.
  const TControlView* no = view.Find(u"buttonno");
  ASSERT_NE(no, nullptr);
  EXPECT_EQ(no->Kind, u"TButton");
  EXPECT_EQ(no->Left, 146);
  EXPECT_TRUE(no->Focused);
  EXPECT_TRUE(view.Find(u"ButtonYes")->Default);
  EXPECT_EQ(view.Find(u"Missing"), nullptr);
}

TEST(ModalPresenterTest, TerminalPresenterReadsChoicesAndClosesAtEndOfInput) {
  struct Case {
    const char* input;
    int32_t result;
    bool ticked;
  };
  // "x" ticks the check box and "2" presses No; an empty line presses the default Yes. "9" matches
  // no button, and the end of input then closes the form.
  const Case cases[] = {{"x\n2\n", mrNo, true}, {"\n", mrYes, false}, {"esc\n", mrCancel, false},
                        {"9\n", mrCancel, false}, {"", mrCancel, false}, {"close\n", mrCancel, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::istringstream in(c.input);
    std::ostringstream out;
    TTerminalPresenter terminal(in, out);
    SetModalPresenter(&terminal);
    QuestionForm form;
    EXPECT_EQ(form.ShowModal(), c.result);
    // The presenter is a local of this pass, so it is withdrawn before it is destroyed.
    SetModalPresenter(nullptr);
    EXPECT_EQ(form.Box->Checked, c.ticked);
    EXPECT_NE(out.str().find("== Question =="), std::string::npos);
    EXPECT_NE(out.str().find("1) Yes  2) No  3) Cancel"), std::string::npos);
  }
}

}  // namespace
