// Controls: components with a place on a parent, a caption (the control's
// text) and a hint; windowed controls hold child controls and can take the
// focus. The parent shows a control; the owner frees it. The two differ: a
// button on a panel is the panel's child but the form's component.
//
// Not thread-safe: controls live on the UI thread.
#pragma once

#include <cstdint>
#include <vector>

#include "component.h"

class TWinControl;
class TForm;

class TControl : public TComponent {
 public:
  TControl() = default;
  ~TControl() override;
  const char* ClassName() const override { return "TControl"; }

  TWinControl* GetParent() const { return FParent; }
  // Moves the control to another parent's child list; nullptr takes it off.
  virtual void SetParent(TWinControl* parent);

  // Caption and Text are one text, as in the framework.
  const WideString& GetText() const { return Caption; }
  void SetText(WideStringView text) { Caption = WideString(text); }
  // The place and size in one call; headless nothing else moves.
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    Left = left;
    Top = top;
    Width = width;
    Height = height;
  }

  WideString Caption;
  WideString Hint;
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  bool Visible = true;
  bool Enabled = true;

 private:
  friend class TWinControl;
  TWinControl* FParent = nullptr;
};

class TWinControl : public TControl {
 public:
  TWinControl() = default;
  ~TWinControl() override;
  const char* ClassName() const override { return "TWinControl"; }

  int32_t ControlCount() const { return static_cast<int32_t>(FControls.size()); }
  // REQUIRES: 0 <= index < ControlCount(); otherwise EListError.
  TControl* Controls(int32_t index) const;
  // Makes this control the active control of its form.
  void SetFocus();

 private:
  friend class TControl;
  std::vector<TControl*> FControls;  // not owned
};

// The form a control sits on (the control itself when it is a form);
// nullptr when it is on none.
TForm* GetParentForm(TControl* control);
