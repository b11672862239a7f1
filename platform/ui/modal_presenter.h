// Who answers a modal form. The user interface is headless: ShowModal hands
// the form, already laid out, to the installed presenter, which acts on it
// as a person would (click a button, tick a box, press Enter or Escape,
// close it) until the form has a modal result.
//
// The default presenter asks on the terminal when standard input and output
// are terminals; without a terminal it closes the form at once, so nothing
// ever waits for a person who is not there. Tests install a
// TScriptedPresenter with the answers and read back what was shown.
#pragma once

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <vector>

#include "form.h"

enum class TModalKey : uint8_t { Enter, Escape };

struct TModalAction {
  enum class Kind : uint8_t { Click, Check, Key, Close };

  static TModalAction ClickOn(WideStringView control) { return {Kind::Click, WideString(control), true, {}}; }
  static TModalAction Tick(WideStringView control, bool checked = true) {
    return {Kind::Check, WideString(control), checked, {}};
  }
  static TModalAction Press(TModalKey key) { return {Kind::Key, u"", true, key}; }
  static TModalAction CloseForm() { return {Kind::Close, u"", true, {}}; }

  Kind Action;
  WideString Control;  // the control's Name for Click and Check
  bool Checked;
  TModalKey Key;
};

// Does what a person can do: only visible, enabled buttons and check boxes
// react. Enter presses the focused button, else the default button; Escape
// the cancel button. False when nothing could be done.
bool ApplyModalAction(TForm& form, const TModalAction& action);

// What a form shows: every control the form owns, in creation order.
struct TControlView {
  WideString Name;
  WideString Kind;  // the class name
  WideString Caption;
  int32_t Left, Top, Width, Height;
  bool Visible, Enabled, Focused;
  bool Default, Cancel;  // buttons
  bool Checked;          // check boxes and radio buttons
};

struct TFormView {
  WideString Name;
  WideString Caption;
  int32_t Width, Height;
  std::vector<TControlView> Controls;

  // The control of that name; nullptr when the form has none.
  const TControlView* Find(WideStringView name) const;
};

TFormView DescribeForm(const TForm& form);

class TModalPresenter {
 public:
  virtual ~TModalPresenter() = default;
  // Acts on the shown form; may return without a modal result (closed).
  virtual void Run(TForm& form) = 0;
};

// The installed presenter, or the default one.
TModalPresenter& GetModalPresenter();
// Not owned; nullptr restores the default.
void SetModalPresenter(TModalPresenter* presenter);

// Shows the form as text on out and reads the person's choices from in:
// a button's number clicks it, "x" toggles the first check box, an empty
// line is Enter, "esc" Escape; "close" or the end of the input closes the
// form.
class TTerminalPresenter : public TModalPresenter {
 public:
  TTerminalPresenter(std::istream& in, std::ostream& out) : FIn(in), FOut(out) {}
  void Run(TForm& form) override;

 private:
  std::istream& FIn;
  std::ostream& FOut;
};

// Answers modal forms from a script, one answer (a list of actions) per
// ShowModal, and records what each form showed. Installs itself while it
// lives. A form shown when no answer is left is closed.
class TScriptedPresenter : public TModalPresenter {
 public:
  TScriptedPresenter();
  ~TScriptedPresenter() override;
  TScriptedPresenter(const TScriptedPresenter&) = delete;
  TScriptedPresenter& operator=(const TScriptedPresenter&) = delete;

  void Answer(std::vector<TModalAction> actions) { FAnswers.push_back(std::move(actions)); }
  void Run(TForm& form) override;

  std::vector<TFormView> Shown;

 private:
  TModalPresenter* FPrevious;
  std::deque<std::vector<TModalAction>> FAnswers;
};
