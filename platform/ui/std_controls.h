// The framework's standard controls, headless: buttons, labels, memos,
// radio buttons, check boxes, group boxes, panels, bevels and pictures.
#pragma once

#include <cstdint>
#include <functional>

#include "control.h"
#include "picture.h"

// A push button. Click runs OnClick and, when ModalResult is not 0, sets
// that result on the button's form (which ends a modal form).
class TButton : public TWinControl {
 public:
  const char* ClassName() const override { return "TButton"; }
  void Click();

  bool Default = false;  // pressed by Enter when no other button has the focus
  bool Cancel = false;   // pressed by Escape
  int32_t ModalResult = 0;
  std::function<void()> OnClick;
};

class TLabel : public TControl {
 public:
  const char* ClassName() const override { return "TLabel"; }
  bool WordWrap = false;
  bool AutoSize = true;
};

// A multi-line edit; its lines are its Text joined by CR LF.
class TMemo : public TWinControl {
 public:
  const char* ClassName() const override { return "TMemo"; }
};

class TRadioButton : public TWinControl {
 public:
  const char* ClassName() const override { return "TRadioButton"; }
  bool Checked = false;
};

class TCheckBox : public TWinControl {
 public:
  const char* ClassName() const override { return "TCheckBox"; }
  bool Checked = false;
};

class TGroupBox : public TWinControl {
 public:
  const char* ClassName() const override { return "TGroupBox"; }
};

class TPanel : public TWinControl {
 public:
  const char* ClassName() const override { return "TPanel"; }
};

// A line or frame; only its place matters headless.
class TBevel : public TControl {
 public:
  const char* ClassName() const override { return "TBevel"; }
};

// A picture control; headless it shows nothing: its place, its visibility
// and the picture it holds (whose own size picture.h reads) are all there is.
class TImage : public TControl {
 public:
  const char* ClassName() const override { return "TImage"; }
  bool Transparent = false;
  TPicture Picture;
};
