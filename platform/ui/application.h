// The application object: owns the forms created through it (and frees them
// at the end), knows the main form and the title.
#pragma once

#include "component.h"
#include "form.h"

class TApplication : public TComponent {
 public:
  const char* ClassName() const override { return "TApplication"; }

  // Creates a form owned by the application; the first one becomes the
  // main form.
  template <class T, class... Args>
  T& CreateForm(Args&&... args) {
    T& form = CreateComponent<T>(std::forward<Args>(args)...);
    if (!MainForm) MainForm = &form;
    return form;
  }
  // Frees a form (or other component) the application owns.
  void ReleaseComponent(TComponent* component);

  WideString Title;
  TForm* MainForm = nullptr;  // owned as a component; cleared when released
};

// The process's application object.
TApplication& Application();
