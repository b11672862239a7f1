// The application object: owns the forms created through it (and frees them
// at the end), knows the main form and the title, runs the message loop
// (Run, ProcessMessages, Terminate; the turn is message_loop.h), and is where
// exceptions that no operation handled end up (HandleException,
// OnException).
//
// Thread safety: the loop runs on the UI thread; Terminated may be read
// anywhere.
#pragma once

#include <atomic>
#include <exception>
#include <functional>

#include "component.h"
#include "form.h"
#include "platform/win/win_types.h"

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

  // Makes the application ready for a run: not terminated.
  void Initialize();
  // The message loop: shows the main form when ShowMainForm is set, then
  // runs turns, waiting while there is nothing to do, until Terminate. A
  // Terminate made before Run ends it at once, before anything is shown or
  // run. REQUIRES: the UI thread (elsewhere it returns at once).
  void Run();
  // One turn of the loop: what is waiting now is handled, nothing is waited
  // for. Nothing once terminated.
  void ProcessMessages();
  // Ends the loop after the message or step being handled; stays set until
  // Initialize.
  void Terminate();
  bool Terminated() const { return FTerminated.load(); }

  // The application's exception handler: EAbort (a silent exception) is
  // dropped; any other goes to OnException when one is installed, else its
  // message is shown in a message box captioned with the title. Never
  // throws, even when the installed handler does.
  void HandleException(TComponent* sender, const std::exception& error);
  TExceptionEvent OnException;

  WideString Title;
  TForm* MainForm = nullptr;  // owned as a component; cleared when released
  // Run shows the main form first.
  bool ShowMainForm = true;
  // The application's own window: none headless, so that what the program
  // does to it (its extended style, its icons) does nothing.
  HWND Handle = 0;

 private:
  std::atomic<bool> FTerminated{false};
};

// The process's application object.
TApplication& Application();
