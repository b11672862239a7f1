// The screen as the program sees it, headless: no display is asked. The
// desktop work area (the desktop less the task bar: where a full-screen or
// maximized window goes) is a setting of the stand-in, 1920 by 1040 pixels
// at (0, 0) until set otherwise.
//
// Thread safety: the work area is read and set under a lock.
#pragma once

#include <cstdint>
#include <mutex>

struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  friend bool operator==(const TRect&, const TRect&) = default;
};

class TScreen {
 public:
  TRect WorkAreaRect() const;
  int32_t WorkAreaLeft() const { return WorkAreaRect().Left; }
  int32_t WorkAreaTop() const { return WorkAreaRect().Top; }
  int32_t WorkAreaWidth() const { return WorkAreaRect().Width(); }
  int32_t WorkAreaHeight() const { return WorkAreaRect().Height(); }
  // Taken as given (tests set the desktop they need).
  void SetWorkAreaRect(const TRect& rect);

 private:
  mutable std::mutex FLock;
  TRect FWorkArea{0, 0, 1920, 1040};  // guarded by FLock
};

// The process's screen.
TScreen& Screen();
