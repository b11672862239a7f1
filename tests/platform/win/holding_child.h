// Test helper: another process that takes hold of something (a file open,
// a lock, a mutex) and keeps it until it is killed, as a program that dies
// without letting go does.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

class THoldingChild {
 public:
  // Forks a child that runs hold and, when it answers true, holds on until
  // killed. Returns once the child holds or has given up.
  explicit THoldingChild(const std::function<bool()>& hold) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    FPid = ::fork();
    if (FPid == 0) {
      ::close(ready[0]);
      if (!hold()) ::_exit(1);
      (void)!::write(ready[1], "x", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    FHolds = FPid > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  ~THoldingChild() { Kill(); }
  THoldingChild(const THoldingChild&) = delete;
  THoldingChild& operator=(const THoldingChild&) = delete;

  // Whether the child took hold.
  bool Holds() const { return FHolds; }
  // Kills the child and waits for its end, which lets go of what it held;
  // false when there was no child to end.
  bool Kill() {
    if (FPid <= 0) return false;
    ::kill(FPid, SIGKILL);
    const bool reaped = ::waitpid(FPid, nullptr, 0) == FPid;
    FPid = -1;
    return reaped;
  }

 private:
  pid_t FPid = -1;
  bool FHolds = false;
};
