/*
 * Keeps both ends of the parent link in step, a control's FParent and its parent's FControls, with
 * destructors that cut it from either side, and reaches a control's form by walking up those
 * links.
 */
#include "control.h"

#include <algorithm>

#include "form.h"
#include "platform/rtl/exception.h"

TControl::~TControl() { SetParent(nullptr); }

void TControl::SetParent(TWinControl* parent) {
  if (parent == FParent) return;
  if (FParent) {
    auto& list = FParent->FControls;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  FParent = parent;
  if (FParent) FParent->FControls.push_back(this);
}

TWinControl::~TWinControl() {
  if (TForm* form = GetParentForm(GetParent())) {
    if (form->ActiveControl == this) form->ActiveControl = nullptr;
  }
  // A child may outlive this parent; with FParent cleared, its own destructor does not reach into
  // the freed list.
  for (TControl* child : FControls) child->FParent = nullptr;
  FControls.clear();
}

TControl* TWinControl::Controls(int32_t index) const {
  CheckListIndex(index, ControlCount());
  return FControls[static_cast<size_t>(index)];
}

void TWinControl::SetFocus() {
  if (TForm* form = GetParentForm(this)) form->ActiveControl = this;
}

TForm* GetParentForm(TControl* control) {
  while (control) {
    if (auto* form = dynamic_cast<TForm*>(control)) return form;
    control = control->GetParent();
  }
  return nullptr;
}
