/*
 * Lets a terminal or a script act on a modal form in place of a person. A presenter takes a
 * snapshot of the form with DescribeForm, chooses an action from the typed line or the script, and
 * applies it through the same rules for what can react. The form's ModalResult carries the
 * outcome: the presenters stop acting once it is no longer mrNone. One atomic pointer holds the
 * installed presenter, and null selects the built-in fallback.
 */
#include "modal_presenter.h"

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <string>

#include <unistd.h>

#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "std_controls.h"

namespace {

std::atomic<TModalPresenter*> g_modal_presenter{nullptr};

// Accepts null, so callers can pass the result of a failed dynamic_cast or lookup straight in.
bool CanReact(const TControl* control) { return control && control->Visible && control->Enabled; }

// The flag is a pointer to member, so one search serves both Default and Cancel. The first match
// in component order wins, and a hidden or disabled button is passed over in favour of a later
// one.
TButton* FindButton(const TForm& form, bool TButton::*flag) {
  for (int32_t i = 0; i < form.ComponentCount(); ++i) {
    auto* button = dynamic_cast<TButton*>(form.Components(i));
    if (CanReact(button) && button->*flag) return button;
  }
  return nullptr;
}

// Enter falls back to the default button when the focus is on another kind of control, on nothing,
// or on a button that cannot react.
bool PressKey(TForm& form, TModalKey key) {
  TButton* button = nullptr;
  if (key == TModalKey::Enter) {
    button = dynamic_cast<TButton*>(form.ActiveControl);
    if (!CanReact(button)) button = FindButton(form, &TButton::Default);
  } else {
    button = FindButton(form, &TButton::Cancel);
  }
  if (!button) return false;
  button->Click();
  return true;
}

// Without a terminal nobody can answer: the form is closed.
class TDefaultPresenter : public TModalPresenter {
 public:
  void Run(TForm& form) override {
    // Both ends must be terminals, or a question could go unseen or an answer never come.
    // Otherwise this returns with the form's modal result untouched.
    if (::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)) {
      TTerminalPresenter terminal(std::cin, std::cout);
      terminal.Run(form);
    }
  }
};

// Compares the exact class name, so a derived control that reports its own name is not listed.
std::vector<TControlView> VisibleOfKind(const TFormView& view, WideStringView kind) {
  std::vector<TControlView> result;
  for (const TControlView& c : view.Controls) {
    if (c.Visible && c.Kind == kind) result.push_back(c);
  }
  return result;
}

}  // namespace

bool ApplyModalAction(TForm& form, const TModalAction& action) {
  switch (action.Action) {
    case TModalAction::Kind::Click: {
      auto* button = dynamic_cast<TButton*>(form.FindComponent(action.Control));
      if (!CanReact(button)) return false;
      button->Click();
      return true;
    }
    case TModalAction::Kind::Check: {
      auto* box = dynamic_cast<TCheckBox*>(form.FindComponent(action.Control));
      if (!CanReact(box)) return false;
      box->Checked = action.Checked;
      return true;
    }
    case TModalAction::Kind::Key:
      return PressKey(form, action.Key);
    case TModalAction::Kind::Close:
      form.Close();
      return true;
  }
  return false;
}

const TControlView* TFormView::Find(WideStringView name) const {
  for (const TControlView& c : Controls) {
    if (SameText(c.Name, name)) return &c;
  }
  return nullptr;
}

// The view holds copies, so a recorded view keeps what the form showed even after actions change
// the form.
TFormView DescribeForm(const TForm& form) {
  TFormView view{form.GetName(), form.Caption, form.Width, form.Height, {}};
  for (int32_t i = 0; i < form.ComponentCount(); ++i) {
    const auto* control = dynamic_cast<const TControl*>(form.Components(i));
    if (!control) continue;
    TControlView c{control->GetName(), Utf8ToWide(control->ClassName()), control->Caption, control->Left, control->Top,
                   control->Width, control->Height, control->Visible, control->Enabled,
                   form.ActiveControl == control, false, false, false};
    if (const auto* button = dynamic_cast<const TButton*>(control)) {
      c.Default = button->Default;
      c.Cancel = button->Cancel;
    } else if (const auto* box = dynamic_cast<const TCheckBox*>(control)) {
      c.Checked = box->Checked;
    } else if (const auto* radio = dynamic_cast<const TRadioButton*>(control)) {
      c.Checked = radio->Checked;
    }
    view.Controls.push_back(std::move(c));
  }
  return view;
}

TModalPresenter& GetModalPresenter() {
  static TDefaultPresenter fallback;
  TModalPresenter* presenter = g_modal_presenter.load();
  return presenter ? *presenter : fallback;
}

void SetModalPresenter(TModalPresenter* presenter) { g_modal_presenter.store(presenter); }

void TTerminalPresenter::Run(TForm& form) {
  // The form is described again each round, because the last action may have changed captions,
  // ticks or visibility without ending the form.
  while (form.ModalResult == mrNone) {
    const TFormView view = DescribeForm(form);
    FOut << "== " << WideToUtf8(view.Caption) << " ==\n";
    for (const TControlView& label : VisibleOfKind(view, u"TLabel")) FOut << WideToUtf8(label.Caption) << "\n";
    for (const TControlView& box : VisibleOfKind(view, u"TCheckBox")) {
      FOut << (box.Checked ? "[x] " : "[ ] ") << WideToUtf8(box.Caption) << "  (x)\n";
    }
    const std::vector<TControlView> buttons = VisibleOfKind(view, u"TButton");
    for (size_t i = 0; i < buttons.size(); ++i) FOut << "  " << i + 1 << ") " << WideToUtf8(buttons[i].Caption);
    FOut << "\n> " << std::flush;
    std::string line;
    // The end of input must leave the loop, since every later read would fail as well.
    if (!std::getline(FIn, line) || line == "close") {
      form.Close();
      return;
    }
    if (line.empty()) {
      PressKey(form, TModalKey::Enter);
    } else if (line == "esc") {
      PressKey(form, TModalKey::Escape);
    } else if (line == "x") {
      const std::vector<TControlView> boxes = VisibleOfKind(view, u"TCheckBox");
      if (!boxes.empty()) ApplyModalAction(form, TModalAction::Tick(boxes.front().Name, !boxes.front().Checked));
    } else {
      // Text that is no number gives 0 and is ignored. Entering 2 clicks buttons[1]; a disabled
      // button is listed too, but the click is refused and the question is asked again.
      const size_t number = std::strtoul(line.c_str(), nullptr, 10);
      if (number >= 1 && number <= buttons.size()) {
        ApplyModalAction(form, TModalAction::ClickOn(buttons[number - 1].Name));
      }
    }
  }
}

// Remembers the presenter it replaces and puts it back on destruction, so nested scripted
// presenters must end in reverse order of their creation.
TScriptedPresenter::TScriptedPresenter() : FPrevious(g_modal_presenter.load()) { SetModalPresenter(this); }

TScriptedPresenter::~TScriptedPresenter() { SetModalPresenter(FPrevious); }

void TScriptedPresenter::Run(TForm& form) {
  Shown.push_back(DescribeForm(form));
  if (FAnswers.empty()) return;
  // The answer leaves the queue before its actions run, so a second form shown by a click handler
  // takes the next answer, not this one again.
  const std::vector<TModalAction> actions = std::move(FAnswers.front());
  FAnswers.pop_front();
  for (const TModalAction& action : actions) {
    // Actions left over once the form has a result are dropped, not kept for the next form.
    if (form.ModalResult != mrNone) break;
    ApplyModalAction(form, action);
  }
}
