// The application object: owns the forms created through it (and frees them
// at the end), knows the main form and the title, and is where exceptions
// that no operation handled end up (HandleException, OnException).
#pragma once

#include <exception>
#include <functional>

#include "component.h"
#include "form.h"

// sender: the component whose work failed, or nullptr.
using TExceptionEvent = std::function<void(TComponent* sender, const std::exception& error)>;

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

  // The application's exception handler: EAbort (a silent exception) is
  // dropped; any other goes to OnException when one is installed, else its
  // message is shown in a message box captioned with the title. Never
  // throws, even when the installed handler does.
  void HandleException(TComponent* sender, const std::exception& error);
  TExceptionEvent OnException;

  WideString Title;
  TForm* MainForm = nullptr;  // owned as a component; cleared when released
};

// The process's application object.
TApplication& Application();
