#include "application.h"

#include "message_box.h"
#include "platform/rtl/exception.h"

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
