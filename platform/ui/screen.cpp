/*
 * Keeps one screen, made on first use, whose work area is copied under a lock.
 */
#include "platform/ui/screen.h"

TRect TScreen::WorkAreaRect() const {
  std::lock_guard guard(FLock);
  return FWorkArea;
}

void TScreen::SetWorkAreaRect(const TRect& rect) {
  std::lock_guard guard(FLock);
  FWorkArea = rect;
}

TScreen& Screen() {
  static TScreen screen;
  return screen;
}
