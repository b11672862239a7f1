#include "application.h"

#include "message_box.h"
#include "message_loop.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/threads.h"
#include "platform/win/message_queue.h"

void TApplication::ReleaseComponent(TComponent* component) {
  if (component == MainForm) MainForm = nullptr;
  RemoveComponent(component);  // the returned owner frees it here
}

TApplication& Application() {
  static TApplication application;
  return application;
}

void TApplication::HandleException(TComponent* sender, const std::exception& error) {
  if (dynamic_cast<const EAbort*>(&error) != nullptr) return;
  try {
    if (OnException) {
      OnException(sender, error);
    } else {
      ApplicationMessageBox(ExceptionMessage(error), Title, MB_OK | MB_ICONERROR);
    }
  } catch (...) {
    // The last handler of the program: a failure here has nowhere to go.
  }
}

void TApplication::Initialize() { FTerminated.store(false); }

void TApplication::Run() {
  // Only the UI thread runs turns: elsewhere the loop would spin.
  if (Terminated() || !IsMainThread()) return;
  if (ShowMainForm && MainForm != nullptr) MainForm->Show();
  while (!Terminated()) {
    if (!RunMessageLoopTurn() && !Terminated()) WaitForMessageLoopWork();
  }
}

void TApplication::ProcessMessages() { RunMessageLoopTurn(); }

void TApplication::Terminate() {
  FTerminated.store(true);
  WakeMessageQueue();  // a loop waiting idle sees it at once
}
