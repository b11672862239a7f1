#include "application.h"

void TApplication::ReleaseComponent(TComponent* component) {
  if (component == MainForm) MainForm = nullptr;
  RemoveComponent(component);  // the returned owner frees it here
}

TApplication& Application() {
  static TApplication application;
  return application;
}
