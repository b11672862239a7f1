// Controls of the component pack the forms use besides the framework's own:
// a transparent graphic button, a label, office-style radio buttons and
// check boxes, and a glow button. Headless they are plain controls of their
// own kinds; form translation tells them apart by kind.
#pragma once

#include "control.h"

class TTransparentGraphicButton : public TControl {
 public:
  const char* ClassName() const override { return "TTransparentGraphicButton"; }
};

class TPackLabel : public TControl {
 public:
  const char* ClassName() const override { return "TPackLabel"; }
};

class TOfficeRadioButton : public TWinControl {
 public:
  const char* ClassName() const override { return "TOfficeRadioButton"; }
  bool Checked = false;
};

class TOfficeCheckBox : public TWinControl {
 public:
  const char* ClassName() const override { return "TOfficeCheckBox"; }
  bool Checked = false;
};

class TGlowButton : public TWinControl {
 public:
  const char* ClassName() const override { return "TGlowButton"; }
};
