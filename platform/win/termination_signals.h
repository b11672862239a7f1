// The requests to end that a program gets from outside (SIGTERM, SIGHUP at
// the end of its terminal or session, SIGINT from the keyboard), turned into
// a call a program can answer as it answers its own ending, as the
// platform's console control handler does.
//
// While a TTerminationSignals lives, the first of these signals calls the
// handler on a thread of its own, never inside the signal handler, and the
// three signals get their default action back: a second one ends a program
// that does not end by itself. Started programs get the default actions
// (handlers do not pass an exec). One object at a time per process.
//
// Thread safety: the handler runs on the object's thread; Received may be
// read from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

class TTerminationSignals {
 public:
  explicit TTerminationSignals(std::function<void(int signal)> on_signal);
  // Restores the actions the signals had and ends the thread.
  ~TTerminationSignals();
  TTerminationSignals(const TTerminationSignals&) = delete;
  TTerminationSignals& operator=(const TTerminationSignals&) = delete;

  // The signal that came; 0 while none did.
  int Received() const { return FReceived.load(); }

 private:
  void Watch();

  std::function<void(int)> FOnSignal;
  std::atomic<int> FReceived{0};
  std::thread FThread;
};

// Ends the process by the signal, with its default action, as if the
// program had never caught it (the status its parent sees says so).
[[noreturn]] void EndBySignal(int signal);
